// The paint manager: the window's messages to controls, focus and capture among them, timers, and
// notifications sent at once or queued behind a posted message.
#include "skin/PaintManager.h"

#include <algorithm>
#include <mutex>

#include "SkinValues.h"
#include "ui/services/Resources.h"

namespace DuiLib {

namespace {

struct ResourcePlace {
    std::mutex m;
    std::string path, zip;
    std::unique_ptr<vq::ui::SkinArchive> archive; // opened on first use
};
ResourcePlace& place() {
    static ResourcePlace* p = new ResourcePlace;
    return *p;
}

POINT pointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

} // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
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

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root) return false;
    delete m_pRoot;
    m_pFocus = m_pCapture = nullptr;
    m_pRoot = root;
    root->SetManager(this, nullptr);
    NeedUpdate();
    // The window's first steps run once the handler that built it has returned.
    SendNotify(root, "windowinit", 0, 0, true);
    return true;
}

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

bool CPaintManagerUI::SetWindowAttribute(const std::string& name, const std::string& value) {
    if (name == "caption") return ParseRect(value, m_rcCaption);
    if (name == "roundcorner") return ParseSize(value, m_szRoundCorner);
    if (name == "size") return ParseSize(value, m_szInitWindowSize);
    if (name == "mininfo" || name == "maxinfo" || name == "sizebox" || name == "showdirty" || name == "alpha" ||
        name == "bktrans" || name == "defaultfontcolor" || name == "selectedcolor" || name == "disabledfontcolor")
        return true;
    return false;
}

void CPaintManagerUI::NeedUpdate() {
    if (!m_pRoot || !m_hWndPaint) return;
    RECT client{};
    if (!GetClientRect(m_hWndPaint, &client)) return;
    m_pRoot->SetPos(client);
}

void CPaintManagerUI::Paint() {
    if (!m_pRoot || !m_hWndPaint) return;
    RECT client{};
    GetClientRect(m_hWndPaint, &client);
    if (m_pRoot->IsVisible()) m_pRoot->DoPaint(client);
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
    for (INotifyUI* n : notifiers)
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(msg);
}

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
    if (control && m_pFocus == control) {
        if (m_hWndPaint && ::GetFocus() != m_hWndPaint) ::SetFocus(m_hWndPaint);
        TEventUI e;
        e.Type = UIEVENT_SETFOCUS;
        e.pSender = old;
        control->DoEvent(e);
    }
}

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

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const std::string& group) const {
    auto it = m_groups.find(group);
    return it == m_groups.end() ? std::vector<CControlUI*>{} : it->second;
}

void CPaintManagerUI::ReapControl(CControlUI* control) {
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pCapture == control) m_pCapture = nullptr;
    KillTimer(control);
    std::erase_if(m_posted, [&](const TNotifyUI& n) { return n.pSender == control; });
    for (auto& [group, list] : m_groups)
        std::erase(list, control);
}

bool CPaintManagerUI::pointerEvent(UIEventType type, LPARAM lParam, WPARAM wParam) {
    const POINT pt = pointOf(lParam);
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
    target->DoEvent(e);
    return true;
}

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
        TNotifyUI msg = m_posted.front();
        m_posted.pop_front();
        deliver(msg);
        return true;
    }
    case WM_SIZE:
        NeedUpdate();
        return false;
    case WM_PAINT:
        Paint();
        ValidateRect(m_hWndPaint, nullptr);
        return true;
    case WM_LBUTTONDOWN:
        return pointerEvent(UIEVENT_BUTTONDOWN, lParam, wParam);
    case WM_LBUTTONDBLCLK:
        return pointerEvent(UIEVENT_DBLCLICK, lParam, wParam);
    case WM_LBUTTONUP:
        return pointerEvent(UIEVENT_BUTTONUP, lParam, wParam);
    case WM_RBUTTONDOWN:
        return pointerEvent(UIEVENT_RBUTTONDOWN, lParam, wParam);
    case WM_MOUSEMOVE:
        return pointerEvent(UIEVENT_MOUSEMOVE, lParam, wParam);
    case WM_MOUSEWHEEL: {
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
        for (const Timer& t : m_timers)
            if (t.windowId == wParam) {
                TEventUI e;
                e.Type = UIEVENT_TIMER;
                e.pSender = t.control;
                e.wParam = t.id;
                t.control->DoEvent(e);
                return true;
            }
        return false;
    default:
        return false;
    }
}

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
