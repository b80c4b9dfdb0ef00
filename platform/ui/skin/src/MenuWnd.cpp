/*
 * Opens a popup menu built from a skin at a clicked point and closes it on a chosen item, Escape
 * or loss of focus. Init creates the window, and the WM_CREATE branch of HandleMessage runs inside
 * that call, building the controls and setting the final size and place. A click on an item comes
 * back through Notify, which queues the item's name with the owner's manager. The object must come
 * from new, since OnFinalMessage deletes it.
 */
#include "skin/MenuWnd.h"

#include <algorithm>

namespace DuiLib {

POINT PlaceMenu(POINT click, SIZE size, RECT work) {
    // A menu that would pass the far edge is moved back to end on it: a click at 1900 with length
    // 200 and high 1920 gives 1720.
    auto axis = [](LONG at, LONG length, LONG low, LONG high) {
        if (at + length <= high) return at;
        return std::max(high - length, low); // taller (wider) than the area: its top (left)
    };
    return POINT{axis(click.x, size.cx, work.left, work.right), axis(click.y, size.cy, work.top, work.bottom)};
}

bool CMenuWndBase::Init(CControlUI* pOwner, POINT ptScreen) {
    if (!pOwner || !pOwner->GetManager()) return false;
    m_pOwner = pOwner;
    m_ptClick = ptScreen;
    HWND ownerWindow = pOwner->GetManager()->GetPaintWindow();
    if (!Create(ownerWindow, "", WS_POPUP, WS_EX_TOOLWINDOW, ptScreen.x, ptScreen.y, 0, 0)) return false;
    // Showing or focusing can already close the menu and delete this object, so from here on only
    // local variables are used.
    HWND self = m_hWnd;
    ShowWindow(true, true);
    if (IsWindow(self)) ::SetFocus(self);
    // The owner's window keeps its active look while its menu is up.
    HWND ownerTop = GetAncestor(ownerWindow, GA_ROOT);
    if (ownerTop) ::SendMessageA(ownerTop, WM_NCACTIVATE, TRUE, 0);
    return true;
}

void CMenuWndBase::Notify(TNotifyUI& msg) {
    if (msg.sType == "itemclick" && msg.pSender) {
        // Asynchronous: the owner hears it after the handler it is in now.
        if (m_pOwner && m_pOwner->GetManager())
            m_pOwner->GetManager()->SendNotify(m_pOwner, msg.pSender->GetName(), 0, 0, true);
        Close();
    } else if (msg.sType == "itemselect" && ClosesOnItemSelect()) {
        Close();
    }
}

LRESULT CMenuWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE: {
        // The manager needs its window before AttachDialog, which lays out the controls and queues
        // "windowinit". The notifier added afterwards still hears that message.
        m_pm.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(GetSkinFile(), "", GetBuilderCallback(), &m_pm);
        if (!root) {
            m_fault = builder.GetLastFault();
            return -1;
        }
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        SIZE size = m_pm.GetInitSize();
        if (size.cx <= 0 || size.cy <= 0) size = SIZE{root->GetFixedWidth(), root->GetFixedHeight()};
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (GetMonitorInfoA(MonitorFromPoint(m_ptClick, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
        const POINT at = PlaceMenu(m_ptClick, size, work);
        SetWindowPos(m_hWnd, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // The window owns the region once it is set, so it is not deleted here.
        SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, size.cx + 1, size.cy + 1, kMenuCornerSize, kMenuCornerSize),
                     TRUE);
        return 0;
    }
    case WM_KILLFOCUS: {
        HWND to = reinterpret_cast<HWND>(wParam);
        // Focus moving to a child window of the menu keeps it open.
        if (to != m_hWnd && !(to && GetAncestor(to, GA_ROOT) == m_hWnd)) Close();
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            Close();
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        return 0; // the menu does not scroll
    case WM_NCACTIVATE:
        return TRUE;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWndBase::OnFinalMessage(HWND) {
    delete this;
}

} // namespace DuiLib
