// What the tests of both player windows share: the live window opened on a camera entry as the
// device windows open it, and the stream key prompts open on this thread.
#pragma once

#include <vector>

#include "lists/AuthVideoEncrypt.h"
#include "lists/DeviceEntry.h"
#include "video/ShowVideo.h"

namespace videorig {

// The live window of camera e over parent, marked open in the entry; the caller keeps the window.
inline CWnd* OpenLiveVideoOf(CWnd* parent, DeviceEntry& e, bool cloud) {
    LiveVideoSetup setup;
    setup.entry = &e;
    setup.sipAccount = cloud ? e.account : e.serial;
    setup.name = e.name;
    setup.serial = e.serial;
    setup.cloud = cloud;
    setup.localAddress = e.address;
    setup.localPort = e.port;
    e.videoOpen = 1;
    return OpenLiveVideoWindow(parent, setup);
}

inline std::vector<CAuthVideoEncrypt*> KeyPrompts() {
    std::vector<CAuthVideoEncrypt*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* p = dynamic_cast<CAuthVideoEncrypt*>(CWnd::FromHandlePermanent(hwnd)))
                reinterpret_cast<std::vector<CAuthVideoEncrypt*>*>(out)->push_back(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace videorig
