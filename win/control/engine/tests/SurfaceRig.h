// What the player surface's tests share: a control window that toggles full screen as the control
// does, the control's per-pane records (session states, pane mutexes, frame lists, decoders), and
// frames appended as the frame assembly appends them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/PlayerSurface.h"
#include "testsupport/Udp.h"

#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

namespace vq::test {

constexpr int kBoundMs = 10000;
constexpr size_t kFramePadding = 256; // zero bytes behind each frame, not counted in its length

class ToggleControl : public CWnd {
public:
    CCamPlayerSurface* surface = nullptr;
    int toggles = 0;

protected:
    // The control's handler: a pane's double click or Escape flips the mode.
    LRESULT OnToggle(WPARAM, LPARAM) {
        ++toggles;
        if (surface) surface->SetWindowedMode(surface->InFullScreen() ? 1 : 0);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

inline const AFX_MSGMAP* ToggleControl::GetMessageMap() const {
    return GetThisMessageMap();
}
inline const AFX_MSGMAP* ToggleControl::GetThisMessageMap() {
    using ThisClass = ToggleControl;
    static const AFX_MSGMAP_ENTRY entries[] = {
        {WM_CAM_TOGGLE_FULLSCREEN,
         [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { return static_cast<ThisClass*>(w)->OnToggle(wp, lp); }},
        {0, nullptr}};
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, entries};
    return &map;
}

// A frame list entry: the bytes and 256 zero bytes behind them.
inline void AppendFrame(FifoList* list, const std::vector<uint8_t>& bytes, uint32_t completionTick,
                        uint32_t presentationTick) {
    auto* data = static_cast<uint8_t*>(calloc(bytes.size() + kFramePadding, 1));
    ASSERT_NE(data, nullptr);
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    ASSERT_NE(ListAppendEx(list, data, static_cast<int32_t>(bytes.size()), completionTick, presentationTick), nullptr);
}

// The control's side of a surface with paneCount panes.
struct SurfaceRig {
    explicit SurfaceRig(int paneCount = 1) : states(static_cast<size_t>(paneCount)) {
        for (auto& s : states) {
            memset(&s, 0, sizeof s);
            s.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        }
        mutexes.assign(static_cast<size_t>(paneCount), nullptr);
        for (auto& m : mutexes)
            m = CreateMutexA(nullptr, FALSE, nullptr);
        lists.assign(static_cast<size_t>(paneCount), nullptr);
        for (auto& l : lists)
            l = ListCreate();
        decoders.assign(static_cast<size_t>(paneCount), nullptr);
        surface = std::make_unique<CCamPlayerSurface>();
        surface->SetSessionStates(states.data());
        surface->SetPaneMutexes(mutexes.data());
        surface->SetFrameLists(lists.data());
        surface->SetDecoders(decoders.data());
        control.surface = surface.get();
    }
    ~SurfaceRig() {
        surface.reset();
        for (auto* l : lists) {
            ListClear(l);
            CloseHandle(l->mutex);
            free(l);
        }
        for (auto d : decoders)
            if (d) UnInitVDecode(d);
        for (auto m : mutexes)
            if (m) CloseHandle(m);
        for (auto& s : states)
            CloseHandle(s.mutex);
    }
    // The control window at (100, 50) and the surface in it; the decoder output size set from the
    // pane size as the control's Init does, decoder ready.
    void Create(int width, int height, int paneCount, bool border) {
        ASSERT_TRUE(control.CreateEx(0, nullptr, "", WS_VISIBLE, 100, 50, width, height, nullptr, nullptr));
        surface->SetBorderMode(border ? 1 : 0);
        ASSERT_EQ(surface->Create(&control, width, height, static_cast<uint8_t>(paneCount)), 0);
        int32_t w = 0, h = 0;
        surface->GetPaneSize(&w, &h);
        for (auto& s : states) {
            s.decoderWidth = w;
            s.decoderHeight = h;
            s.decoderReady = 1;
        }
    }
    SessionStateRecord& state(int i = 0) { return states[static_cast<size_t>(i)]; }

    ToggleControl control;
    std::vector<SessionStateRecord> states;
    std::vector<HANDLE> mutexes;
    std::vector<FifoList*> lists;
    std::vector<VDEC_HANDLE> decoders;
    std::unique_ptr<CCamPlayerSurface> surface; // goes first
};

// Serves what other threads send this one until done() holds; false when the bound ran out.
template <class Done> bool PumpUntil(Done done, int boundMs = kBoundMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    MSG m;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
    }
    return true;
}

// An auto-reset event for the display thread to set after each pass (SetPassEvent).
struct PassEvent {
    PassEvent() : handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~PassEvent() { CloseHandle(handle); }
    PassEvent(const PassEvent&) = delete;
    PassEvent& operator=(const PassEvent&) = delete;
    HANDLE handle;
};

// Waits for n more passes of the display thread (its pass event), serving sent messages.
inline bool WaitPasses(HANDLE passEvent, int n) {
    for (int i = 0; i < n; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        for (;;) {
            const DWORD r = MsgWaitForMultipleObjects(1, &passEvent, FALSE, 100, QS_SENDMESSAGE);
            if (r == WAIT_OBJECT_0) break;
            MSG m;
            PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }
    return true;
}

// The debug log into a loopback receiver for the length of a test.
class LogCapture {
public:
    LogCapture() {
        WSADATA wsa;
        started_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        ok_ = started_ && SetDebugLogDestination("127.0.0.1", receiver_.port(), 1) == 0;
    }
    ~LogCapture() {
        CloseDebugLog();
        if (started_) WSACleanup();
    }
    bool ok() const { return ok_; }
    // The next line that starts with prefix (other lines are passed over); "" when none came.
    std::string next(const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            const std::string line = receiver_.receive(kBoundMs).value_or("");
            if (line.empty() || line.rfind(prefix, 0) == 0) return line;
        }
        return "";
    }

private:
    UdpSocket receiver_;
    bool started_ = false;
    bool ok_ = false;
};

} // namespace vq::test
