// The paint manager: the window's messages to controls, focus and capture among them, timers, and
// notifications sent at once or queued behind a posted message.
#include "skin/PaintManager.h"

#include <algorithm>
#include <mutex>

#include "SkinValues.h"
#include "gdi/wingdi.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/services/Resources.h"
#include "ui/w32hooks/W32WindowMirror.h"

namespace DuiLib {

namespace {

// One skin source for the whole process. The mutex covers opening and reading as well as the two
// strings, and a null archive means the next LoadResource has to open it.
struct ResourcePlace {
    std::mutex m;
    std::string path, zip;
    std::unique_ptr<vq::ui::SkinArchive> archive; // opened on first use
};
// Created on the first call and never freed, so it can still be used while other static objects
// are being destroyed at exit.
ResourcePlace& place() {
    static ResourcePlace* p = new ResourcePlace;
    return *p;
}

// The macros keep the sign of each half, so a point left of or above the client area stays
// negative: a low word of 0xFFFB gives x = -5.
POINT pointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// The window timer of the tooltip delay, below the ids the controls' timers get.
constexpr UINT_PTR kToolTipTimer = 0x3FF0;
constexpr const char* kToolTipClass = "VQSkinToolTip";
// A COLORREF holds blue, green, red from high to low, so this is red 0xFF, green 0xFF, blue 0xE1:
// a pale yellow.
constexpr DWORD kToolTipColour = 0x00E1FFFF;

// The model's mirror of this thread when it has a window for hwnd.
vq::ui::W32WindowMirror* mirrorFor(HWND hwnd) {
    // A null result means that there is nothing to mirror, and callers then skip their model work.
    // The application is checked first, so the mirror is not asked for on a thread without one.
    if (!hwnd || !vq::ui::Application::current()) return nullptr;
    vq::ui::W32WindowMirror* mirror = vq::ui::W32WindowMirror::current();
    return mirror && mirror->windowFor(hwnd) ? mirror : nullptr;
}

// The tip's text is the window's own text, so showToolTip only has to set that before showing it.
// Painting goes through GetDC, not BeginPaint, and therefore ends with ValidateRect; without it
// WM_PAINT would keep coming. HTTRANSPARENT lets the mouse through to the window of the same
// thread below the tip.
LRESULT toolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        HDC dc = GetDC(hwnd);
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(kToolTipColour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        char text[512];
        const int n = GetWindowTextA(hwnd, text, sizeof text);
        RECT inner{r.left + 4, r.top, r.right - 4, r.bottom};
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0);
        DrawTextA(dc, text, n, &inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ReleaseDC(hwnd, dc);
        ValidateRect(hwnd, nullptr);
        return 0;
    }
    if (msg == WM_NCHITTEST) return HTTRANSPARENT;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

CPaintManagerUI::CPaintManagerUI() = default;

// The model's window lets go of the root's view before the controls are deleted. m_pRoot is
// cleared ahead of the delete, so a control that calls FindControl from its destructor gets null
// and not a half-destroyed tree.
CPaintManagerUI::~CPaintManagerUI() {
    if (m_hwndTooltip && IsWindow(m_hwndTooltip)) DestroyWindow(m_hwndTooltip);
    if (m_pRoot && m_pRoot->GetView())
        if (vq::ui::W32WindowMirror* mirror = mirrorFor(m_hWndPaint)) mirror->setContent(m_hWndPaint, nullptr);
    for (const Timer& t : m_timers)
        if (m_hWndPaint && IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, t.windowId);
    m_timers.clear();
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
}

void CPaintManagerUI::Init(HWND hWnd) {
    m_hWndPaint = hWnd;
}

// Takes ownership of root and deletes the tree attached before; a null root changes nothing.
// SetManager comes first so that controls can reach the manager during layout, and NeedUpdate runs
// before attachViews so that the views are built from rectangles already set.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root) return false;
    delete m_pRoot;
    m_pFocus = m_pCapture = nullptr;
    m_pRoot = root;
    m_pHover = m_pTipShown = nullptr;
    root->SetManager(this, nullptr);
    NeedUpdate();
    attachViews();
    // The window's first steps run once the handler that built it has returned.
    SendNotify(root, "windowinit", 0, 0, true);
    return true;
}

// Notifiers are not owned. Null and duplicates are refused, so a notifier hears each message once
// and a single RemoveNotifier is enough.
bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (!notifier || std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) return false;
    m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    return std::erase(m_notifiers, notifier) > 0;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (!filter || std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end()) return false;
    m_filters.push_back(filter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    return std::erase(m_filters, filter) > 0;
}

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
    return m_pRoot ? m_pRoot->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr;
}

// Returns false for an unknown name or a value that does not parse. The names in the long list are
// accepted without any effect, so skins that carry them still load.
bool CPaintManagerUI::SetWindowAttribute(const std::string& name, const std::string& value) {
    if (name == "caption") return ParseRect(value, m_rcCaption);
    if (name == "roundcorner") return ParseSize(value, m_szRoundCorner);
    if (name == "size") return ParseSize(value, m_szInitWindowSize);
    if (name == "mininfo" || name == "maxinfo" || name == "sizebox" || name == "showdirty" || name == "alpha" ||
        name == "bktrans" || name == "defaultfontcolor" || name == "selectedcolor" || name == "disabledfontcolor")
        return true;
    return false;
}

// Lays the whole tree out at once, not on a later message. The client rectangle starts at 0,0, so
// the controls' positions are in client coordinates, as mouse points are.
void CPaintManagerUI::NeedUpdate() {
    if (!m_pRoot || !m_hWndPaint) return;
    RECT client{};
    if (!GetClientRect(m_hWndPaint, &client)) return;
    m_pRoot->SetPos(client);
}

void CPaintManagerUI::attachViews() {
    vq::ui::W32WindowMirror* mirror = mirrorFor(m_hWndPaint);
    if (!mirror) return;
    m_pRoot->BuildViews(nullptr);
    mirror->setContent(m_hWndPaint, m_pRoot->GetViewRef());
    // The skin gives the corner as the width and height of an ellipse while the model wants a
    // radius, hence the half: 8,6 gives 6 / 2.0 = 3.0.
    if (m_szRoundCorner.cx > 0 && m_szRoundCorner.cy > 0)
        mirror->windowFor(m_hWndPaint)->setCornerRadius(std::min(m_szRoundCorner.cx, m_szRoundCorner.cy) / 2.0);
}

void CPaintManagerUI::Paint() {
    // A set m_hDcPaint means a paint is already running, so a nested call returns instead of
    // replacing and releasing the outer call's device context.
    if (!m_pRoot || !m_hWndPaint || m_hDcPaint) return;
    RECT client{};
    GetClientRect(m_hWndPaint, &client);
    if (!m_pRoot->IsVisible()) return;
    m_hDcPaint = GetDC(m_hWndPaint);
    m_pRoot->DoPaint(client);
    if (m_hDcPaint) ReleaseDC(m_hWndPaint, m_hDcPaint);
    m_hDcPaint = nullptr;
}

void CPaintManagerUI::UpdateMaximiseButtons() {
    // The paint window may be a child, so the top-level window is the one asked. With no window,
    // zoomed is false and "maxbtn" is the button shown.
    const bool zoomed = m_hWndPaint && IsZoomed(GetAncestor(m_hWndPaint, GA_ROOT));
    if (CControlUI* max = FindControl("maxbtn")) max->SetVisible(!zoomed);
    if (CControlUI* restore = FindControl("restorebtn")) restore->SetVisible(zoomed);
}

std::string CPaintManagerUI::GetShownToolTip() const {
    if (!m_hwndTooltip || !IsWindowVisible(m_hwndTooltip)) return {};
    char text[512];
    const int n = GetWindowTextA(m_hwndTooltip, text, sizeof text);
    return std::string(text, static_cast<size_t>(std::max(n, 0)));
}

// Runs on each mouse move. The tip's delay starts when the pointer enters another control and is
// not restarted by moves within it, but m_ptHover follows each move, so the tip appears at the
// latest point.
void CPaintManagerUI::hoverAt(POINT pt) {
    if (!m_bTrackingLeave && m_hWndPaint) {
        // The system drops a leave request once it has sent WM_MOUSELEAVE, so m_bTrackingLeave is
        // cleared there and the next move asks again.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWndPaint, 0};
        m_bTrackingLeave = TrackMouseEvent(&track) != FALSE;
    }
    CControlUI* over = FindControl(pt);
    m_ptHover = pt;
    if (over == m_pHover) return;
    m_pHover = over;
    hideToolTip();
    if (m_hWndPaint) ::KillTimer(m_hWndPaint, kToolTipTimer);
    if (over && !over->GetToolTip().empty()) ::SetTimer(m_hWndPaint, kToolTipTimer, kToolTipDelayMs, nullptr);
}

void CPaintManagerUI::showToolTip() {
    if (!m_pHover || m_pHover->GetToolTip().empty() || !IsWindowVisible(m_hWndPaint)) return;
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = toolTipProc;
        wc.lpszClassName = kToolTipClass;
        RegisterClassA(&wc);
    });
    const std::string& text = m_pHover->GetToolTip();
    // The tip window is kept hidden between uses. It is owned by the top-level window and
    // destroyed along with it, so the stored handle is tested before reuse.
    if (!m_hwndTooltip || !IsWindow(m_hwndTooltip))
        m_hwndTooltip = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kToolTipClass, "", WS_POPUP, 0, 0, 0, 0,
                                        GetAncestor(m_hWndPaint, GA_ROOT), nullptr, nullptr, nullptr);
    if (!m_hwndTooltip) return;
    SetWindowTextA(m_hwndTooltip, text.c_str());
    SIZE size{0, 0};
    HDC dc = GetDC(m_hwndTooltip);
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ReleaseDC(m_hwndTooltip, dc);
    // The 8 leaves the 4 pixels on each side that toolTipProc insets. Text 13 high is raised to
    // 16, giving a height of 20.
    const int width = size.cx + 8, height = std::max<int>(size.cy, 16) + 4;
    // Below the pointer, moved back inside the work area of its monitor.
    POINT at = m_ptHover;
    ClientToScreen(m_hWndPaint, &at);
    at.y += 20;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& work = info.rcWork;
        if (at.x + width > work.right) at.x = work.right - width;
        // Undoes the 20 added above and puts the tip over the pointer. With the pointer at y 1060,
        // height 20 and bottom 1080, at.y goes from 1080 to 1036, so the tip ends 4 pixels above
        // the pointer.
        if (at.y + height > work.bottom) at.y = at.y - 20 - height - 4;
        // The left and top limits come last, so a tip larger than the work area keeps its
        // beginning in view.
        at.x = std::max(at.x, work.left);
        at.y = std::max(at.y, work.top);
    }
    SetWindowPos(m_hwndTooltip, HWND_TOPMOST, at.x, at.y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    m_pTipShown = m_pHover;
}

void CPaintManagerUI::hideToolTip() {
    m_pTipShown = nullptr;
    if (m_hwndTooltip && IsWindow(m_hwndTooltip) && IsWindowVisible(m_hwndTooltip)) ShowWindow(m_hwndTooltip, SW_HIDE);
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, const std::string& type, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = pControl;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

// A queued message is stored here and matched by one empty posted message, which MessageHandler
// answers by delivering the front entry. Without a window nothing could be posted, so even an
// asynchronous message is then delivered at once. The timestamp is that of sending, not of
// delivery.
void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool bAsync) {
    msg.dwTimestamp = GetTickCount();
    if (bAsync && m_hWndPaint) {
        m_posted.push_back(msg);
        PostMessageA(m_hWndPaint, WMU_SKIN_NOTIFY, 0, 0);
        return;
    }
    deliver(msg);
}

void CPaintManagerUI::deliver(TNotifyUI& msg) {
    // A notifier may remove itself (or close the window) while it is told.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    // A notifier removed by an earlier one in this round is skipped, and one added during the
    // round first hears the next message.
    for (INotifyUI* n : notifiers)
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(msg);
}

// Null clears the focus; a hidden or disabled control is refused and the old focus stays. In each
// event pSender is the other side: the control gaining focus for UIEVENT_KILLFOCUS, the one that
// lost it for UIEVENT_SETFOCUS.
void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == m_pFocus) return;
    if (control && (!control->IsVisible() || !control->IsEnabled())) return;
    CControlUI* old = m_pFocus;
    m_pFocus = control;
    if (old) {
        TEventUI e;
        e.Type = UIEVENT_KILLFOCUS;
        e.pSender = control;
        old->DoEvent(e);
    }
    // The handler of the lost focus may have moved the focus again or reaped this control; then it
    // must not be told that it has focus.
    if (control && m_pFocus == control) {
        if (m_hWndPaint && ::GetFocus() != m_hWndPaint) ::SetFocus(m_hWndPaint);
        TEventUI e;
        e.Type = UIEVENT_SETFOCUS;
        e.pSender = old;
        control->DoEvent(e);
    }
}

// Controls choose their own ids, so two may both use 1. Each pair of control and id gets its own
// window timer id, which WM_TIMER maps back. Setting a pair again reuses its window id and so
// restarts that timer with the new interval.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapseMs) {
    if (!control || !m_hWndPaint) return false;
    for (const Timer& t : m_timers)
        if (t.control == control && t.id == id) return ::SetTimer(m_hWndPaint, t.windowId, elapseMs, nullptr) != 0;
    const UINT_PTR windowId = m_nextTimer++;
    if (!::SetTimer(m_hWndPaint, windowId, elapseMs, nullptr)) return false;
    m_timers.push_back(Timer{control, id, windowId});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->control == control && it->id == id) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->windowId);
            m_timers.erase(it);
            return true;
        }
    return false;
}

// Stops every timer of one control. ReapControl relies on it, since a remaining entry would send
// WM_TIMER to a deleted control.
void CPaintManagerUI::KillTimer(CControlUI* control) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->control == control) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->windowId);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::AddOptionGroup(const std::string& group, CControlUI* option) {
    auto& list = m_groups[group];
    if (std::find(list.begin(), list.end(), option) == list.end()) list.push_back(option);
}

void CPaintManagerUI::RemoveOptionGroup(const std::string& group, CControlUI* option) {
    auto it = m_groups.find(group);
    if (it != m_groups.end()) std::erase(it->second, option);
}

// Returns a copy, so a caller can walk the group while options join or leave it; an unknown group
// gives an empty list.
std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const std::string& group) const {
    auto it = m_groups.find(group);
    return it == m_groups.end() ? std::vector<CControlUI*>{} : it->second;
}

// Has to run before a control's memory goes: hover, tip, focus, capture, timers, queued messages
// and option groups all hold plain pointers to it.
void CPaintManagerUI::ReapControl(CControlUI* control) {
    if (m_pHover == control || m_pTipShown == control) {
        hideToolTip();
        m_pHover = nullptr;
        if (m_hWndPaint && IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, kToolTipTimer);
    }
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pCapture == control) m_pCapture = nullptr;
    KillTimer(control);
    // The window messages already posted for these entries still arrive. WMU_SKIN_NOTIFY finds the
    // queue shorter, or empty, and copes with that.
    std::erase_if(m_posted, [&](const TNotifyUI& n) { return n.pSender == control; });
    for (auto& [group, list] : m_groups)
        std::erase(list, control);
}

bool CPaintManagerUI::pointerEvent(UIEventType type, LPARAM lParam, WPARAM wParam) {
    const POINT pt = pointOf(lParam);
    // A release goes to the control that was pressed, even if the pointer has since moved off it.
    // Moves are not redirected and go to the control under the pointer.
    CControlUI* target = type == UIEVENT_BUTTONUP && m_pCapture ? m_pCapture : FindControl(pt);
    if (type == UIEVENT_BUTTONUP) m_pCapture = nullptr;
    if (!target) return false;
    if (type == UIEVENT_BUTTONDOWN || type == UIEVENT_DBLCLICK) m_pCapture = target;
    TEventUI e;
    e.Type = type;
    e.pSender = target;
    e.ptMouse = pt;
    e.wParam = wParam;
    e.wKeyState = static_cast<WORD>(wParam);
    e.dwTimestamp = GetTickCount();
    // The handler may delete the target, so the capture is settled beforehand and the target is
    // not touched afterwards.
    target->DoEvent(e);
    return true;
}

// True means the message is finished and lRes is its result; false lets the window go on with its
// own handling. Filters come first, and the first one that sets handled ends the search.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    lRes = 0;
    const std::vector<IMessageFilterUI*> filters = m_filters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    switch (uMsg) {
    case WMU_SKIN_NOTIFY: {
        // One queued notification per posted message, in order.
        if (m_posted.empty()) return true;
        // Copied and removed before delivery, because a handler may queue more messages or reap
        // controls, and both change m_posted.
        TNotifyUI msg = m_posted.front();
        m_posted.pop_front();
        deliver(msg);
        return true;
    }
    case WM_SIZE:
        hideToolTip();
        NeedUpdate();
        UpdateMaximiseButtons();
        return false;
    case WM_PAINT:
        Paint();
        // Paint draws through GetDC and may return early without drawing; validating here in
        // either case stops WM_PAINT from repeating.
        ValidateRect(m_hWndPaint, nullptr);
        return true;
    case WM_LBUTTONDOWN:
        hideToolTip();
        return pointerEvent(UIEVENT_BUTTONDOWN, lParam, wParam);
    case WM_LBUTTONDBLCLK:
        return pointerEvent(UIEVENT_DBLCLICK, lParam, wParam);
    case WM_LBUTTONUP:
        return pointerEvent(UIEVENT_BUTTONUP, lParam, wParam);
    case WM_RBUTTONDOWN:
        hideToolTip();
        return pointerEvent(UIEVENT_RBUTTONDOWN, lParam, wParam);
    case WM_MOUSEMOVE:
        hoverAt(pointOf(lParam));
        return pointerEvent(UIEVENT_MOUSEMOVE, lParam, wParam);
    case WM_NCMOUSEMOVE: // over the caption band: the pointer left the controls
    case WM_MOUSELEAVE:
        if (uMsg == WM_MOUSELEAVE) m_bTrackingLeave = false;
        m_pHover = nullptr;
        ::KillTimer(m_hWndPaint, kToolTipTimer);
        hideToolTip();
        return false;
    case WM_KILLFOCUS:
        hideToolTip();
        return false;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages here, so the
        // point is converted before the lookup.
        POINT pt = pointOf(lParam);
        ScreenToClient(m_hWndPaint, &pt);
        CControlUI* target = FindControl(pt);
        if (!target) return false;
        TEventUI e;
        e.Type = UIEVENT_SCROLLWHEEL;
        e.pSender = target;
        e.ptMouse = pt;
        e.wParam = wParam;
        target->DoEvent(e);
        return true;
    }
    case WM_CHAR:
    case WM_KEYDOWN: {
        // Keys go to the focused control alone; with none, the window handles them itself.
        if (!m_pFocus) return false;
        TEventUI e;
        e.Type = uMsg == WM_CHAR ? UIEVENT_CHAR : UIEVENT_KEYDOWN;
        e.pSender = m_pFocus;
        e.chKey = static_cast<int>(wParam);
        e.wParam = wParam;
        m_pFocus->DoEvent(e);
        return true;
    }
    case WM_TIMER:
        // Window timers repeat, so this one is killed at its first tick and the tip is shown once
        // per hover.
        if (wParam == kToolTipTimer) {
            ::KillTimer(m_hWndPaint, kToolTipTimer);
            showToolTip();
            return true;
        }
        for (const Timer& t : m_timers)
            if (t.windowId == wParam) {
                TEventUI e;
                e.Type = UIEVENT_TIMER;
                e.pSender = t.control;
                e.wParam = t.id;
                // The handler may add or kill timers, which can invalidate t and the loop, so the
                // function returns straight after it.
                t.control->DoEvent(e);
                return true;
            }
        return false;
    default:
        return false;
    }
}

// Dropping the archive makes the next LoadResource open the new place; SetResourceZip does the
// same.
void CPaintManagerUI::SetResourcePath(const std::string& path) {
    ResourcePlace& p = place();
    std::lock_guard<std::mutex> lk(p.m);
    p.path = path;
    p.archive.reset();
}

const std::string& CPaintManagerUI::GetResourcePath() {
    return place().path;
}

void CPaintManagerUI::SetResourceZip(const std::string& zipName) {
    ResourcePlace& p = place();
    std::lock_guard<std::mutex> lk(p.m);
    p.zip = zipName;
    p.archive.reset();
}

const std::string& CPaintManagerUI::GetResourceZip() {
    return place().zip;
}

// A failed open stores nothing, so a later call tries again. With a zip name set, the archive is
// looked for under the path: "res" and "skin.zip" give "res/skin.zip". With none, the path itself
// is opened as a folder.
bool CPaintManagerUI::LoadResource(const std::string& name, std::string& bytes) {
    ResourcePlace& p = place();
    std::lock_guard<std::mutex> lk(p.m);
    if (!p.archive) {
        auto archive = std::make_unique<vq::ui::SkinArchive>();
        const vq::ui::ResourceError e =
            p.zip.empty() ? archive->openFolder(p.path) : archive->openZip(p.path + "/" + p.zip);
        if (e != vq::ui::ResourceError::Ok) return false;
        p.archive = std::move(archive);
    }
    return p.archive->entry(name, bytes) == vq::ui::ResourceError::Ok;
}

} // namespace DuiLib
