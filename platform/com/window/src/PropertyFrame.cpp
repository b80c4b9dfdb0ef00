// Property frames as models: the frame window and its pages, kept open until closed.
#include <algorithm>
#include <memory>
#include <mutex>

#include "com/Bstr.h"
#include "com/ComApi.h"
#include "comwnd/PropertyFrame.h"
#include "comwnd/Wnd.h"

namespace vq::com {
namespace {

// Members are destroyed in reverse order, so the page references go before the window the pages
// were activated in.
struct Frame {
    PropertyFrameInfo info;
    std::unique_ptr<CWnd> window;
    std::vector<ComPtr<IPropertyPage>> pages;
};

// m guards open. A frame is listed from its successful opening until ClosePropertyFrame takes it
// out.
struct Frames {
    std::mutex m;
    std::vector<std::shared_ptr<Frame>> open;
};
// Allocated on first use and never freed, so the list can still be used while static objects are
// being destroyed.
Frames& frames() {
    static Frames* f = new Frames;
    return *f;
}

// Each page is deactivated first and then told to let go of its objects with an empty list.
// Clearing the vector drops the references, so a second call finds nothing to end.
void endPages(Frame& frame, bool apply) {
    for (auto& page : frame.pages) {
        if (apply) page->Apply();
        page->Deactivate();
        page->SetObjects(0, nullptr);
    }
    frame.pages.clear();
}

} // namespace

// Copies the descriptions under the lock, so the caller's list is a snapshot that does not follow
// later openings or closings.
std::vector<PropertyFrameInfo> OpenPropertyFrames() {
    std::lock_guard<std::mutex> lk(frames().m);
    std::vector<PropertyFrameInfo> out;
    for (const auto& f : frames().open)
        out.push_back(f->info);
    return out;
}

// Takes the frame out of the list under the lock but ends its pages after releasing it: page code
// that calls back into these functions would otherwise wait on a mutex its own thread holds. A
// handle that is not listed, such as one already closed, gives E_INVALIDARG.
HRESULT ClosePropertyFrame(HWND frameWindow, bool apply) {
    std::shared_ptr<Frame> frame;
    {
        std::lock_guard<std::mutex> lk(frames().m);
        for (auto it = frames().open.begin(); it != frames().open.end(); ++it) {
            if ((*it)->info.frame != frameWindow) continue;
            frame = *it;
            frames().open.erase(it);
            break;
        }
    }
    if (!frame) return E_INVALIDARG;
    endPages(*frame, apply);
    // The window goes last because the pages were activated inside it.
    frame->window.reset();
    return S_OK;
}

} // namespace vq::com

using namespace vq::com;

VQ_WND_C_API HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                            IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID, DWORD,
                                            LPVOID) {
    // A null array is accepted only together with a count of zero.
    if ((pageCount && !pages) || (objectCount && !objects)) return E_POINTER;
    auto frame = std::make_shared<Frame>();
    frame->info.owner = owner;
    frame->info.title = AnsiFromOle(caption) + " Properties";
    int width = 0, height = 0;
    for (ULONG i = 0; i < pageCount; ++i) {
        ComPtr<IPropertyPage> page;
        HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.PutVoid());
        if (FAILED(hr)) return hr;
        hr = page->SetObjects(objectCount, objects);
        if (FAILED(hr)) return hr;
        PROPPAGEINFO info;
        hr = page->GetPageInfo(&info);
        if (FAILED(hr)) return hr;
        frame->info.pageTitles.push_back(info.title);
        // Dialog units in pixels at an 8-point font's base units (6 x 13 pixels for 4 x 8 units).
        width = std::max(width, info.cx * 3 / 2);
        // Multiplying before dividing keeps the fraction until the end: 100 units high give 1300 /
        // 8 = 162 pixels. The maximum is taken for width and height separately, so the frame holds
        // the widest and the tallest page.
        height = std::max(height, info.cy * 13 / 8);
        frame->pages.push_back(page);
    }
    frame->window = std::make_unique<CWnd>();
    if (!frame->window->CreateEx(0, nullptr, frame->info.title.c_str(), WS_POPUP | WS_VISIBLE, static_cast<int>(x),
                                 static_cast<int>(y), width, height, nullptr, nullptr)) {
        endPages(*frame, false);
        return HRESULT_FROM_WIN32(GetLastError());
    }
    frame->info.frame = frame->window->m_hWnd;
    // All pages share one area, as large as the frame window and starting at its corner.
    const RECT area{0, 0, width, height};
    for (auto& page : frame->pages) {
        HRESULT hr = page->Activate(frame->info.frame, &area, TRUE);
        if (FAILED(hr)) {
            endPages(*frame, false);
            return hr;
        }
        // Filled in the same order as pageTitles, so one index names the title and the window of
        // the same page.
        frame->info.pageWindows.push_back(page->PageWindow());
    }
    // The frame is listed only after every page is active. On an earlier return the local pointer
    // is its last owner, and the window is destroyed with it.
    std::lock_guard<std::mutex> lk(frames().m);
    frames().open.push_back(frame);
    return S_OK;
}
