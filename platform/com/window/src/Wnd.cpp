// CWnd: the handle map, the default window class and the message map dispatch.
#include "comwnd/Wnd.h"

#include <dlfcn.h>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

constexpr const char* kDefaultClass = "AfxWnd";

// Finds the object of a window for any thread. The pointers are not owned: an entry is removed
// when its window or its object ends, or when the window is unsubclassed.
struct HandleMap {
    std::mutex m;
    std::unordered_map<HWND, CWnd*> objects;
};
// Never freed, because a CWnd with static lifetime may still have to detach its window while the
// program ends.
HandleMap& handleMap() {
    static HandleMap* h = new HandleMap;
    return *h;
}

// Sets the handle before publishing the object, so a lookup that finds the object also finds its
// handle filled in.
void attach(CWnd* wnd, HWND hwnd) {
    wnd->m_hWnd = hwnd;
    std::lock_guard<std::mutex> lk(handleMap().m);
    handleMap().objects[hwnd] = wnd;
}

void detach(HWND hwnd) {
    std::lock_guard<std::mutex> lk(handleMap().m);
    handleMap().objects.erase(hwnd);
}

// The object whose CreateEx is making a window on this thread, until the window's first message.
thread_local CWnd* creating = nullptr;
// The message being handled, innermost first.
thread_local const MSG* currentMessage = nullptr;

// Asks the loader which module holds this very function and uses its load address as the instance.
// Window classes registered under it stay apart from system classes of the same name, which have a
// null instance.
HINSTANCE layerInstance() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&layerInstance), &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

} // namespace

// The procedure of every window that has a CWnd. It finds the object by handle, hands it the
// message, and unbinds the two at WM_NCDESTROY, the last message a window gets.
LRESULT CWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && creating) {
        // CreateWindowExA sends messages before it returns a handle, so the object is bound here
        // at the first of them. Emptying creating at once matters: if a handler then makes a plain
        // window of the default class, that window must not be taken for the same object.
        wnd = std::exchange(creating, nullptr);
        attach(wnd, hwnd);
    }
    if (!wnd) return DefWindowProcA(hwnd, message, wParam, lParam);
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The object is unbound before PostNcDestroy, so an override sees a null handle. Nothing
        // here touches wnd afterwards, which leaves an override free to delete the object.
        detach(hwnd);
        wnd->m_hWnd = nullptr;
        wnd->PostNcDestroy();
    }
    return result;
}

namespace {

// A class of the system class's name under this layer, routing to the objects; the system class's
// procedure, or NULL when there is no such system class.
WNDPROC registerSuperclass(const char* name) {
    WNDCLASSA system{};
    if (!GetClassInfoA(nullptr, name, &system) || !system.lpfnWndProc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WNDCLASSA wc{};
    // Looks for the layer's own class first, so the second window of a given system class reuses
    // the one registered for the first.
    if (!GetClassInfoA(layerInstance(), name, &wc)) {
        // Copying the whole description keeps the style and the extra window bytes, which the
        // system class's procedure may rely on. Only the procedure, instance and name are
        // replaced.
        wc = system;
        wc.lpfnWndProc = CWndProc;
        wc.hInstance = layerInstance();
        wc.lpszClassName = name;
        // An existing class counts as success: another thread may have registered it after the
        // lookup above.
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    }
    return system.lpfnWndProc;
}

bool registerDefaultClass() {
    // The static initializer runs once even with several threads, and its outcome is kept, so a
    // failed registration is not tried again.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = CWndProc;
        wc.hInstance = layerInstance();
        wc.lpszClassName = kDefaultClass;
        return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

CWnd::CWnd() = default;

// Destroying the window sends its last messages back through CWndProc while this destructor runs.
// The derived part is already gone by then, so virtual calls end in CWnd's versions and a derived
// PostNcDestroy does not run. A class that needs its own handlers at the end must call
// DestroyWindow earlier.
CWnd::~CWnd() {
    if (m_hWnd) {
        const HWND hwnd = m_hWnd;
        if (!::DestroyWindow(hwnd)) {
            // Another thread's window: the object is gone, so its messages go to default processing.
            detach(hwnd);
            m_hWnd = nullptr;
        }
    }
}

// Turns the rectangle's edges into position and size: {3, 3, 639, 479} becomes 636 by 476 at 3, 3.
// The id travels in the menu argument, which the system reads as the control id for a child
// window.
BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID context) {
    return CreateEx(0, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER); // one window per object
        return FALSE;
    }
    CREATESTRUCTA cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    cs.hInstance = layerInstance();
    // Runs before the class is chosen, because an override may change any field, the class name
    // included. A refusal here leaves no class registered and no window made.
    if (!PreCreateWindow(cs)) return FALSE;
    const char* windowClass = kDefaultClass;
    if (cs.lpszClass) {
        // Has to be set before the window exists: messages sent during creation already reach
        // DefWindowProc, which passes them to this procedure.
        m_pfnSuper = registerSuperclass(cs.lpszClass);
        if (!m_pfnSuper) return FALSE;
        windowClass = cs.lpszClass;
    } else if (!registerDefaultClass()) {
        return FALSE;
    }
    // The previous value is kept because creations can nest, when a handler running inside one
    // CreateEx makes another CWnd. Putting it back also clears this object if creation failed
    // before a first message claimed it.
    CWnd* outer = std::exchange(creating, this);
    HWND hwnd = CreateWindowExA(cs.dwExStyle, windowClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                                cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    creating = outer;
    if (!hwnd) {
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Takes over an existing window that has no CWnd yet; the object must not have a window either.
// Messages the map does not handle go on to the window's former procedure.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (m_hWnd || !hwnd || !IsWindow(hwnd) || FromHandlePermanent(hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED); // a procedure runs on its window's thread only
        return FALSE;
    }
    // Attached before the procedure is switched, so the first message to arrive at CWndProc finds
    // its object.
    attach(this, hwnd);
    // SetWindowLongPtrA does not clear the last error itself. Clearing it here keeps an old code
    // from being read as the reason for a null result.
    SetLastError(ERROR_SUCCESS);
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndProc)));
    if (!previous) {
        detach(hwnd);
        m_hWnd = nullptr;
        return FALSE;
    }
    m_pfnSuper = previous;
    return TRUE;
}

// Gives the window back to its former procedure and frees the object for another window; the
// window itself lives on and its handle is returned. Without a former procedure there is nothing
// to go back to, and the result is null.
HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd || !m_pfnSuper) return nullptr;
    // If someone else has since put a procedure on top, restoring the former one would cut theirs
    // out of the chain, so the call is refused and nothing changes.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) != &CWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HWND hwnd = m_hWnd;
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    detach(hwnd);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return hwnd;
}

// On success CWndProc has cleared m_hWnd by the time this returns, since WM_NCDESTROY is sent
// during the call. A second call therefore gives FALSE.
BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA&) {
    return TRUE;
}

// The lock covers the lookup only. The pointer is not owned and is good as long as the object
// lives.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    std::lock_guard<std::mutex> lk(handleMap().m);
    auto it = handleMap().objects.find(hwnd);
    return it == handleMap().objects.end() ? nullptr : it->second;
}

// Null means either no parent or a parent window without a CWnd.
CWnd* CWnd::GetParent() const {
    HWND parent = ::GetParent(m_hWnd);
    return parent ? FromHandlePermanent(parent) : nullptr;
}

// A null newParent makes the window top-level. The result is the former parent, or null if that
// has no CWnd.
CWnd* CWnd::SetParent(CWnd* newParent) {
    HWND old = ::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr);
    return old ? FromHandlePermanent(old) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}

void CWnd::SetWindowText(LPCSTR text) {
    ::SetWindowTextA(m_hWnd, text);
}

int CWnd::GetWindowText(LPSTR text, int maxCount) const {
    return ::GetWindowTextA(m_hWnd, text, maxCount);
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(LPPOINT point) const {
    ::ClientToScreen(m_hWnd, point);
}

// Converts the two corners one by one: {0, 0, 636, 476} in a client area at 103, 53 becomes {103,
// 53, 739, 529}.
void CWnd::ClientToScreen(LPRECT rect) const {
    POINT topLeft{rect->left, rect->top}, bottomRight{rect->right, rect->bottom};
    ::ClientToScreen(m_hWnd, &topLeft);
    ::ClientToScreen(m_hWnd, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// Centers a child in its parent's client coordinates and any other window in screen coordinates,
// as SetWindowPos expects for each. Without a visible owner or alternate, a window that is not a
// child goes to the middle of the work area.
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT own{};
    ::GetWindowRect(m_hWnd, &own);
    const bool child = (GetWindowLongA(m_hWnd, GWL_STYLE) & WS_CHILD) != 0;
    HWND around = alternateOwner ? alternateOwner->m_hWnd : (child ? ::GetParent(m_hWnd) : GetWindow(m_hWnd, GW_OWNER));
    RECT area{};
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        if (around && around != parent) { // another window's place, in the parent's coordinates
            ::GetWindowRect(around, &area);
            POINT topLeft{area.left, area.top}, bottomRight{area.right, area.bottom};
            ::ScreenToClient(parent, &topLeft);
            ::ScreenToClient(parent, &bottomRight);
            area = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        } else {
            ::GetClientRect(parent, &area);
        }
    } else if (around && ::IsWindowVisible(around)) {
        ::GetWindowRect(around, &area);
    } else if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        return;
    }
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    // A window larger than the area hangs over both sides equally: 500 wide in an area 400 wide
    // starting at 100 gives 100 + (-100) / 2 = 50.
    const LONG x = area.left + (area.right - area.left - width) / 2;
    const LONG y = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Activates the top-level window that contains this one, since a child cannot be the active
// window.
void CWnd::BringWindowToTop() {
    ::SetActiveWindow(GetAncestor(m_hWnd, GA_ROOT));
}

CWnd* CWnd::SetActiveWindow() {
    HWND previous = ::SetActiveWindow(m_hWnd);
    return previous ? FromHandlePermanent(previous) : nullptr;
}

CWnd* CWnd::SetFocus() {
    HWND previous = ::SetFocus(m_hWnd);
    return previous ? FromHandlePermanent(previous) : nullptr;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Offers the message to the objects from the target window upward until one takes it. Windows
// without a CWnd are passed over, and a message with no window gives FALSE.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    // Bounded by the depth of the window tree; a window found twice would be a cycle.
    constexpr int kMaxDepth = 256;
    int depth = 0;
    for (HWND hwnd = msg->hwnd; hwnd && depth < kMaxDepth; hwnd = ::GetParent(hwnd), ++depth) {
        CWnd* wnd = FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        // Tested after the offer, so stop itself still gets its turn. If stop is not among the
        // ancestors, the walk goes on to the top.
        if (hwnd == stop) break;
    }
    return FALSE;
}

// Points into the WindowProc call that is running on this thread, so it must not be kept after the
// handler returns. Outside a handler it is null.
const MSG* CWnd::GetCurrentMessage() {
    return currentMessage;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// The end of each map chain: no base map, and a single entry whose null function ends the search
// loops.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

// Records the message for GetCurrentMessage and Default, then tries the maps and falls back to
// default processing. A handler that sends another message enters here again, so the outer message
// is put back before returning.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    const MSG* outer = std::exchange(currentMessage, &msg);
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    currentMessage = outer;
    return result;
}

// Command entries of the whole chain come before plain message entries. An id entry in a base
// class thus wins over a derived class's entry for WM_COMMAND itself.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND && OnCommand(wParam, lParam)) {
        *result = 0;
        return TRUE;
    }
    // Starts at the most derived map and moves to the bases, so the first match found overrides
    // those further down.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            // Skips command entries, which would otherwise run for a WM_COMMAND whose id is not
            // theirs.
            if (e->nMessage != message || e->bCommand) continue;
            *result = e->pfn(this, wParam, lParam);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The id is the low word. The high word, a control's notification code, is not compared, so
    // one entry serves all notifications of its id; the handler can read the code from wParam.
    const UINT id = LOWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (!e->bCommand || e->nMessage != WM_COMMAND || e->nID != id) continue;
            e->pfn(this, wParam, lParam);
            return TRUE;
        }
    }
    return FALSE;
}

// A superclassed or subclassed window falls back to the procedure it had before, which keeps the
// built-in behavior of a control. Others get the system's default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Repeats the current message with its original parameters, whatever the handler made of its own
// arguments. Outside a handler there is no message and the result is 0.
LRESULT CWnd::Default() {
    const MSG* msg = currentMessage;
    return msg ? DefWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}
