/*
 * Connects an embedded control to its host in both directions: verbs and dispatch calls come in,
 * and events go out to the advised sinks. An activation verb makes the window, whose messages
 * enter through the message map; the input handlers turn them into stock events and then call
 * Default(). Those events pass through FireEvent, which pairs the derived class's event map with
 * the connection point added in the constructor. Two button masks carry press state from one mouse
 * message to the next. Property pages work separately: Activate builds a window and its items from
 * a dialog resource, and Deactivate drops them.
 */
#include "comctl/OleControl.h"

#include <memory>

#include "com/ComApi.h"
#include "comwnd/PropertyFrame.h"

using vq::com::EventArg;
using vq::com::ModuleState;

BEGIN_MESSAGE_MAP(COleControl, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_LBUTTONDOWN, OnMouseButton)
ON_MESSAGE(WM_LBUTTONUP, OnMouseButton)
ON_MESSAGE(WM_LBUTTONDBLCLK, OnMouseButton)
ON_MESSAGE(WM_RBUTTONDOWN, OnMouseButton)
ON_MESSAGE(WM_RBUTTONUP, OnMouseButton)
ON_MESSAGE(WM_RBUTTONDBLCLK, OnMouseButton)
ON_MESSAGE(WM_MBUTTONDOWN, OnMouseButton)
ON_MESSAGE(WM_MBUTTONUP, OnMouseButton)
ON_MESSAGE(WM_MBUTTONDBLCLK, OnMouseButton)
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_MESSAGE(WM_CHAR, OnChar)
END_MESSAGE_MAP()

COleControl::COleControl(vq::com::ComModule& module, REFIID dispatchIid, REFIID eventsIid)
    : ComObject(module), module_(module), dispatchIid_(dispatchIid), eventsIid_(eventsIid), points_(module) {
    points_.Add(eventsIid_, this);
}

COleControl::~COleControl() {
    // The derived part is already destroyed here, so virtual calls made while DestroyWindow sends
    // its messages resolve to this class and not to an override.
    points_.Detach();
    // Gone while the most derived parts still hear nothing: the window's last messages reach this map.
    if (m_hWnd) DestroyWindow();
}

// ---- IDispatch ----------------------------------------------------------------------------------

HRESULT COleControl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT COleControl::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    AFX_MANAGE_STATE(module_);
    if (!info) return E_POINTER;
    *info = nullptr;
    // Index 0 is the one valid index, matching the count of 1 from GetTypeInfoCount. It is checked
    // before the library is looked up, so a bad index gets its own error even when no library is
    // registered.
    if (index != 0) return DISP_E_BADINDEX;
    vq::com::ComPtr<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(GetTypeLibID(), 1, 0, lcid, lib.Put());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(dispatchIid_, info);
}

HRESULT COleControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    AFX_MANAGE_STATE(module_);
    return GetDispatchMap().GetIDsOfNames(names, count, ids);
}

HRESULT COleControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                            UINT* argError) {
    AFX_MANAGE_STATE(module_);
    vq::com::ComPtr<IUnknown> keep(Unknown()); // a handler may let the host release the control
    // Handlers cast the void pointer back to a concrete class. It therefore has to come from
    // DispatchObject(), because with several bases the address of a base part can differ from that
    // of the whole object.
    return GetDispatchMap().Invoke(DispatchObject(), id, flags, params, result, argError);
}

// ---- Connection points --------------------------------------------------------------------------

HRESULT COleControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT COleControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return points_.Find(iid, point);
}

HRESULT COleControl::FireEvent(DISPID id, std::initializer_list<EventArg> args) {
    vq::com::ConnectionPoint* point = points_.Point(eventsIid_);
    if (!point) return E_UNEXPECTED;
    return vq::com::FireEvent(GetEventMap(), *point, id, args);
}

// The Fire helpers drop FireEvent's result, so a control whose event map leaves out a stock event
// still handles the input, and sinks hear nothing.
void COleControl::FireClick() {
    FireEvent(DISPID_CLICK, {});
}
void COleControl::FireDblClick() {
    FireEvent(DISPID_DBLCLICK, {});
}
void COleControl::FireMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
    FireEvent(DISPID_MOUSEDOWN,
              {EventArg::Short(button), EventArg::Short(shift), EventArg::Long(x), EventArg::Long(y)});
}
void COleControl::FireMouseUp(SHORT button, SHORT shift, LONG x, LONG y) {
    FireEvent(DISPID_MOUSEUP, {EventArg::Short(button), EventArg::Short(shift), EventArg::Long(x), EventArg::Long(y)});
}
void COleControl::FireMouseMove(SHORT button, SHORT shift, LONG x, LONG y) {
    FireEvent(DISPID_MOUSEMOVE,
              {EventArg::Short(button), EventArg::Short(shift), EventArg::Long(x), EventArg::Long(y)});
}
// The key code travels by reference, so the event map entry needs VT_I2 | VT_BYREF, and the
// pointer must stay valid while the sinks run.
void COleControl::FireKeyDown(SHORT* keyCode, SHORT shift) {
    FireEvent(DISPID_KEYDOWN, {EventArg::ShortRef(keyCode), EventArg::Short(shift)});
}
void COleControl::FireKeyUp(SHORT* keyCode, SHORT shift) {
    FireEvent(DISPID_KEYUP, {EventArg::ShortRef(keyCode), EventArg::Short(shift)});
}
void COleControl::FireKeyPress(SHORT* keyAscii) {
    FireEvent(DISPID_KEYPRESS, {EventArg::ShortRef(keyAscii)});
}

// ---- IOleObject, IOleWindow ---------------------------------------------------------------------

HRESULT COleControl::DoVerb(LONG verb, LPMSG, IUnknown*, LONG, HWND parent, LPCRECT rect) {
    AFX_MANAGE_STATE(module_);
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE:
        // Repeated activation succeeds before parent and rect are looked at: they may then be
        // null, and a different rect does not move the existing window.
        if (m_hWnd) return S_OK;
        if (!parent || !rect) return E_INVALIDARG;
        return CreateControlWindow(parent, *rect) ? S_OK : E_FAIL;
    case OLEIVERB_PROPERTIES:
        return OnProperties(parent);
    default:
        return OLEOBJ_E_INVALIDVERB;
    }
}

HRESULT COleControl::Close(DWORD) {
    AFX_MANAGE_STATE(module_);
    if (m_hWnd) DestroyWindow();
    return S_OK;
}

HRESULT COleControl::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = GetClassID();
    return S_OK;
}

HRESULT COleControl::GetMiscStatus(DWORD aspect, DWORD* status) {
    // The parameterless overload supplies the derived class's bits, which describe the content
    // aspect; another aspect reports 0.
    if (!status) return E_POINTER;
    *status = aspect == DVASPECT_CONTENT ? GetMiscStatus() : 0;
    return S_OK;
}

HRESULT COleControl::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
}

// Turns the rect's edges into a position and a size: {10, 10, 110, 60} gives a 100 x 50 window at
// (10, 10). The class name is left null, and a derived PreCreateWindow can put in a system class
// to superclass.
BOOL COleControl::CreateControlWindow(HWND parent, const RECT& rect) {
    return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, parent, nullptr);
}

HRESULT COleControl::OnProperties(HWND owner) {
    const std::vector<CLSID> pages = GetPropPageIDs();
    // A missing type name gives an empty caption and does not stop the frame from opening.
    const std::string* name = module_.Resources().String(GetUserTypeNameID());
    vq::com::Bstr caption = vq::com::Bstr::FromAnsi(name ? name->c_str() : "");
    IUnknown* self = Unknown();
    return OleCreatePropertyFrame(owner, 0, 0, caption.Get(), 1, &self, static_cast<ULONG>(pages.size()), pages.data(),
                                  LOCALE_USER_DEFAULT, 0, nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------

void COleControl::InvalidateControl() {
    if (m_hWnd) Invalidate(TRUE);
}

// Passes the DC in wParam, so the superclass paints into the DC that OnPaint already got from
// BeginPaint. Without a superclass procedure or a window it does nothing.
void COleControl::DoSuperclassPaint(HDC dc, const RECT&) {
    if (m_pfnSuper && m_hWnd) m_pfnSuper(m_hWnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
}

void COleControl::OnDraw(HDC dc, const RECT& bounds, const RECT&) {
    if (IsSubclassedControl()) DoSuperclassPaint(dc, bounds);
}

// BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
// OnDraw gets the whole client area as bounds and the part that needs painting separately.
void COleControl::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT bounds{};
    GetClientRect(&bounds);
    OnDraw(dc, bounds, ps.rcPaint);
    EndPaint(m_hWnd, &ps);
}

// ---- Stock events from input ----------------------------------------------------------------------

SHORT COleControl::ShiftState() {
    SHORT shift = 0;
    // GetKeyState sets the high bit while a key is down, which makes the SHORT negative; the low
    // toggle bit does not affect this test.
    if (GetKeyState(VK_SHIFT) < 0) shift |= SHIFT_MASK;
    if (GetKeyState(VK_CONTROL) < 0) shift |= CTRL_MASK;
    if (GetKeyState(VK_MENU) < 0) shift |= ALT_MASK;
    return shift;
}

LRESULT COleControl::OnMouseButton(WPARAM, LPARAM lParam) {
    const UINT message = GetCurrentMessage()->message;
    // Relies on the message numbers running left, right, middle, each as down, up, double click,
    // so an upper bound is enough to pick the button.
    const SHORT button = message <= WM_LBUTTONDBLCLK   ? LEFT_BUTTON
                         : message <= WM_RBUTTONDBLCLK ? RIGHT_BUTTON
                                                       : MIDDLE_BUTTON;
    // For example, WM_RBUTTONUP lies 4 above WM_LBUTTONDOWN, and 4 % 3 = 1 means up.
    const int kind = (message - WM_LBUTTONDOWN) % 3; // 0 down, 1 up, 2 double click
    const LONG x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const SHORT shift = ShiftState();
    if (kind == 1) {
        // Remembered before the bit is cleared, since the click is decided after MouseUp has
        // fired. A press that began outside the control leaves the bit unset, so its release fires
        // MouseUp without a click.
        const bool pressedHere = (buttonsDown_ & button) != 0;
        buttonsDown_ = static_cast<SHORT>(buttonsDown_ & ~button);
        FireMouseUp(button, shift, x, y);
        // The release of a double click's press is no click of its own.
        if (pressedHere && !(doubleClicked_ & button)) FireClick();
        doubleClicked_ = static_cast<SHORT>(doubleClicked_ & ~button);
    } else {
        // A double click also counts as a press: it fires MouseDown, then DblClick, and its
        // release later fires just MouseUp.
        buttonsDown_ = static_cast<SHORT>(buttonsDown_ | button);
        FireMouseDown(button, shift, x, y);
        if (kind == 2) {
            doubleClicked_ = static_cast<SHORT>(doubleClicked_ | button);
            FireDblClick();
        }
    }
    return Default();
}

void COleControl::OnMouseMove(UINT flags, CPoint point) {
    // The MK_ flags need translating because they are numbered differently: MK_MBUTTON is 0x10,
    // while MIDDLE_BUTTON is 4.
    SHORT buttons = 0;
    if (flags & MK_LBUTTON) buttons |= LEFT_BUTTON;
    if (flags & MK_RBUTTON) buttons |= RIGHT_BUTTON;
    if (flags & MK_MBUTTON) buttons |= MIDDLE_BUTTON;
    FireMouseMove(buttons, ShiftState(), point.x, point.y);
    Default();
}

void COleControl::OnKeyDown(UINT key, UINT, UINT) {
    SHORT code = static_cast<SHORT>(key);
    FireKeyDown(&code, ShiftState());
    Default();
}

void COleControl::OnKeyUp(UINT key, UINT, UINT) {
    SHORT code = static_cast<SHORT>(key);
    FireKeyUp(&code, ShiftState());
    Default();
}

LRESULT COleControl::OnChar(WPARAM wParam, LPARAM) {
    SHORT ascii = static_cast<SHORT>(wParam);
    FireKeyPress(&ascii);
    return Default();
}

// ---- Property pages -----------------------------------------------------------------------------

COlePropertyPage::COlePropertyPage(vq::com::ComModule& module, UINT dialogId, UINT captionId)
    : ComObject(module), module_(module), dialog_(module.Resources().Dialog(dialogId)) {
    // Either lookup may find nothing. The caption then becomes empty, and a null dialog_ makes a
    // page of size 0 without items. dialog_ is not owned, so the module's resources must outlive
    // the page.
    const std::string* caption = module.Resources().String(captionId);
    caption_ = caption ? *caption : std::string();
}

COlePropertyPage::~COlePropertyPage() {
    // Called from a destructor, this runs the base version even when a derived page overrides
    // Deactivate.
    Deactivate();
}

HRESULT COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    // A count of 0 may come with a null array and just empties the list; otherwise the new objects
    // replace the old ones.
    if (count && !objects) return E_POINTER;
    objects_.clear();
    for (ULONG i = 0; i < count; ++i)
        objects_.emplace_back(objects[i]);
    return S_OK;
}

HRESULT COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    info->title = caption_;
    info->cx = dialog_ ? dialog_->cx : 0;
    info->cy = dialog_ ? dialog_->cy : 0;
    return S_OK;
}

namespace {
// Dialog units in pixels at an 8-point font's base units (6 x 13 pixels for 4 x 8 units).
int unitsX(int x) {
    // Integer division rounds down: 3 units give 4 pixels here, and 14 units give 22 in unitsY.
    return x * 3 / 2;
}
int unitsY(int y) {
    return y * 13 / 8;
}
} // namespace

HRESULT COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    AFX_MANAGE_STATE(module_);
    if (!parent || !rect) return E_INVALIDARG;
    if (window_) return S_OK;
    // Window and items stay in locals until everything has been made, so a failure part way leaves
    // the page inactive and a later Activate can start again.
    auto window = std::make_unique<CWnd>();
    if (!window->CreateEx(0, nullptr, caption_.c_str(), WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                          rect->right - rect->left, rect->bottom - rect->top, parent, nullptr))
        return E_FAIL;
    // Declared after window, so on an early return the items are destroyed before their parent.
    std::vector<std::unique_ptr<CWnd>> items;
    // The conditional yields a copy of the items, which the loop keeps alive until it ends;
    // without a dialog it is an empty list.
    for (const auto& item : dialog_ ? dialog_->items : std::vector<vq::com::DialogItem>{}) {
        auto control = std::make_unique<CWnd>();
        // Converts edges, not widths, so neighbouring items still meet after rounding. With x = 3
        // and cx = 3 the edges are 4 and 9, and an item starting at 6 also begins at 9.
        const RECT r{unitsX(item.x), unitsY(item.y), unitsX(item.x + item.cx), unitsY(item.y + item.cy)};
        if (!control->Create(item.windowClass.c_str(), item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style, r,
                             window.get(), static_cast<UINT>(item.id)))
            return E_FAIL;
        items.push_back(std::move(control));
    }
    DoDataExchange(false);
    window_ = std::move(window);
    items_ = std::move(items);
    return S_OK;
}

HRESULT COlePropertyPage::Deactivate() {
    // Items go before the window that is their parent. The objects from SetObjects are kept, so
    // the page can be activated again with them.
    items_.clear();
    window_.reset();
    return S_OK;
}

HRESULT COlePropertyPage::Apply() {
    DoDataExchange(true);
    return S_OK;
}

HWND COlePropertyPage::PageWindow() {
    return window_ ? window_->m_hWnd : nullptr;
}

// Does nothing by default, so Apply on a plain page succeeds without touching its objects.
void COlePropertyPage::DoDataExchange(bool) {}
