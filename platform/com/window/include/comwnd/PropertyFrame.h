// Property frames: the pages of objects shown in a frame window of their own, kept open as models
// until closed.
#pragma once

#include <string>
#include <vector>

#include "com/Ole.h"
#include "comwnd/WndApi.h"

// Creates each page (CoCreateInstance), gives it the objects, and shows it in a new frame window
// owned by owner whose title is caption and " Properties". The frame stays open until
// ClosePropertyFrame; a page that cannot be made fails the call and leaves nothing open.
VQ_WND_C_API HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                            IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID lcid,
                                            DWORD reserved, LPVOID reserved2);

namespace vq::com {

struct PropertyFrameInfo {
    HWND frame = nullptr;
    HWND owner = nullptr;
    std::string title;
    std::vector<std::string> pageTitles;
    std::vector<HWND> pageWindows;
};

// The frames open now, oldest first.
VQ_WND_API std::vector<PropertyFrameInfo> OpenPropertyFrames();
// Ends a frame as its OK (apply) or Cancel button would, on the frame's thread: the pages apply
// when asked, are deactivated and released, and the frame window goes. E_INVALIDARG for no open frame.
VQ_WND_API HRESULT ClosePropertyFrame(HWND frame, bool apply);

} // namespace vq::com
