// The parts of the OLE control interfaces the hosts of this tree call: an embedded object's verbs
// and window, and property pages shown in a property frame. Frames are headless models: opening
// one makes its window and pages and returns; the frame stays open as state until it is closed.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"

#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLEIVERB_PROPERTIES (-7)
#define OLEOBJ_E_INVALIDVERB ((HRESULT)0x80040181u)
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1
#define DVASPECT_CONTENT 1

inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct VQ_COM_API IOleObject : IUnknown {
    static constexpr const IID& kIid = IID_IOleObject;
    // OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW and OLEIVERB_PRIMARY make the object's window a child
    // of parent over rect (once); OLEIVERB_PROPERTIES opens its property pages with parent as owner.
    virtual HRESULT DoVerb(LONG verb, LPMSG msg, IUnknown* site, LONG index, HWND parent, LPCRECT rect) = 0;
    // Destroys the object's window.
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;

protected:
    ~IOleObject() = default;
};

struct VQ_COM_API IOleWindow : IUnknown {
    static constexpr const IID& kIid = IID_IOleWindow;
    // E_FAIL while the object has no window.
    virtual HRESULT GetWindow(HWND* hwnd) = 0;

protected:
    ~IOleWindow() = default;
};

struct PROPPAGEINFO {
    std::string title;  // ANSI
    int cx = 0, cy = 0; // dialog units
};

struct VQ_COM_API IPropertyPage : IUnknown {
    static constexpr const IID& kIid = IID_IPropertyPage;
    // The objects whose properties the page shows (kept until the next call).
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // Makes the page's window inside parent.
    virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT Apply() = 0;
    // The page's window while it is active.
    virtual HWND PageWindow() = 0;

protected:
    ~IPropertyPage() = default;
};
