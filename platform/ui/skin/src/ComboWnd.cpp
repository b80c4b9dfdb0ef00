// A combo's drop-down: a pop-up tool window under the combo holding one row per shown item.
#include <algorithm>

#include "skin/PaintManager.h"
#include "skin/WindowWnd.h"

namespace DuiLib {

// Shows a combo's shown items in a borderless pop-up and passes the clicked one back to the combo.
// DropDown creates the window object and Open sizes, places and shows it; WM_CREATE builds the
// rows, and a row's click arrives in Notify, which ends in SelectItem. The combo's m_pDropWnd and
// the window's weak reference are the two links between them, and either side may go first.
// Placement prefers below the box: with a work area ending at 1080, a box from 1000 to 1024 and a
// height of 102, 1126 crosses the edge, so the list starts at 898.
RECT PlaceDropDown(RECT comboScreen, int height, RECT work) {
    const LONG width = comboScreen.right - comboScreen.left;
    LONG top = comboScreen.bottom;
    if (top + height > work.bottom) top = comboScreen.top - height; // above the box
    if (top < work.top) top = work.top;
    LONG left = comboScreen.left;
    if (left + width > work.right) left = work.right - width;
    left = std::max(left, work.left);
    return RECT{left, top, left + width, top + height};
}

namespace {

// A row of the drop-down: the item's text; a click chooses the item at index.
class CComboItemUI : public CButtonUI {
public:
    // index is the item's place in the combo's full list, not the row's position: with items 0, 2
    // and 5 shown, the second row holds 2.
    explicit CComboItemUI(int index) : m_iItem(index) {}
    std::string GetClass() const override { return "ListLabelElementUI"; }
    int GetItem() const { return m_iItem; }

private:
    int m_iItem;
};

constexpr DWORD kDropColour = 0x00FFFFFF;
constexpr DWORD kDropBorderColour = 0x00808080;

} // namespace

// Must be created with new, because OnFinalMessage deletes it once its window is gone.
class CComboWnd : public CWindowWnd, public INotifyUI {
public:
    explicit CComboWnd(CComboUI* owner) : m_pOwner(owner), m_owner(owner->AliveRef()) {}

    bool Open() {
        CPaintManagerUI* manager = m_pOwner->GetManager();
        HWND paint = manager ? manager->GetPaintWindow() : nullptr;
        if (!paint) return false;
        const std::vector<int> shown = m_pOwner->GetShownItems();
        RECT box = m_pOwner->GetPos();
        POINT topLeft{box.left, box.top}, bottomRight{box.right, box.bottom};
        ClientToScreen(paint, &topLeft);
        ClientToScreen(paint, &bottomRight);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // The primary screen's full size stands in when the monitor query fails.
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (GetMonitorInfoA(MonitorFromPoint(topLeft, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
        // The extra 2 pixels make room for the 1-pixel inset at top and bottom: five rows of 20
        // give 102.
        const int height = static_cast<int>(shown.size()) * m_pOwner->GetItemHeight() + 2;
        const RECT at = PlaceDropDown(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}, height, work);
        if (!Create(paint, "", WS_POPUP, WS_EX_TOOLWINDOW, at)) return false;
        // Showing and focusing send messages that may close the window and delete this object, so
        // the steps after use only local handles.
        HWND self = m_hWnd;
        ShowWindow(true, true);
        // Without the focus, Escape would not arrive here and no WM_KILLFOCUS would close the
        // list.
        if (IsWindow(self)) ::SetFocus(self);
        // The combo's window keeps its active look while the drop-down is up, as with a menu.
        if (HWND top = GetAncestor(paint, GA_ROOT)) ::SendMessageA(top, WM_NCACTIVATE, TRUE, 0);
        return IsWindow(self) != FALSE;
    }

    void Notify(TNotifyUI& msg) override {
        if (msg.sType != "click") return;
        auto* row = dynamic_cast<CComboItemUI*>(msg.pSender);
        if (!row) return;
        const int item = row->GetItem();
        Close();
        if (auto alive = m_owner.lock(); alive && *alive) m_pOwner->SelectItem(item);
    }

protected:
    const char* GetWindowClassName() const override { return "ComboWnd"; }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        switch (uMsg) {
        case WM_CREATE: {
            m_pm.Init(m_hWnd);
            auto* root = new CVerticalLayoutUI;
            root->SetBkColor(kDropColour);
            root->SetBorderColor(kDropBorderColour);
            root->SetAttribute("inset", "1,1,1,1");
            for (int index : m_pOwner->GetShownItems()) {
                CControlUI* item = m_pOwner->GetItemAt(index);
                auto* row = new CComboItemUI(index);
                row->SetName(item->GetName());
                row->SetText(item->GetText());
                row->SetFixedHeight(m_pOwner->GetItemHeight());
                if (index == m_pOwner->GetCurSel()) row->SetBkColor(0x00F0D8C0);
                root->Add(row);
            }
            m_pm.AttachDialog(root);
            m_pm.AddNotifier(this);
            return 0;
        }
        case WM_KILLFOCUS: {
            HWND to = reinterpret_cast<HWND>(wParam);
            // Focus moving to a child of this window keeps the list open; a null handle, meaning
            // no window gets the focus, closes it.
            if (to != m_hWnd && !(to && GetAncestor(to, GA_ROOT) == m_hWnd)) Close();
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                Close();
                return 0;
            }
            break;
        case WM_NCACTIVATE:
            return TRUE;
        default:
            break;
        }
        LRESULT lRes = 0;
        if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

    void OnFinalMessage(HWND) override {
        // The combo is checked for life before m_pOwner is dereferenced, and the link is cleared
        // only if it still names this window.
        if (auto alive = m_owner.lock(); alive && *alive && m_pOwner->m_pDropWnd == this)
            m_pOwner->m_pDropWnd = nullptr;
        delete this;
    }

private:
    CPaintManagerUI m_pm;
    CComboUI* m_pOwner;
    std::weak_ptr<CControlUI*> m_owner; // null once the combo is gone
};

CComboUI::~CComboUI() {
    CloseDropDown();
}

bool CComboUI::DropDown() {
    if (!IsEnabled() || !IsVisible() || m_pDropWnd || !m_pManager) return false;
    // Sent at once, before the items are counted, so a handler can still fill the list.
    m_pManager->SendNotify(this, "dropdown");
    if (GetShownItems().empty()) return false;
    auto* drop = new CComboWnd(this);
    m_pDropWnd = drop;
    // Create sends WM_CREATE; a window that fails to come up has deleted the object already.
    if (!drop->Open()) {
        // A deleted window has already cleared m_pDropWnd, so that comparison must come first; it
        // keeps drop from being read after deletion. Only an object that never got a window is
        // deleted here.
        if (m_pDropWnd == drop && !drop->GetHWND()) delete drop;
        m_pDropWnd = nullptr;
        return false;
    }
    return true;
}

void CComboUI::CloseDropDown() {
    if (!m_pDropWnd) return;
    HWND hwnd = m_pDropWnd->GetHWND();
    CComboWnd* drop = m_pDropWnd;
    // Cleared before the window is destroyed, so a nested call returns at once and OnFinalMessage
    // leaves the combo alone.
    m_pDropWnd = nullptr;
    if (hwnd && IsWindow(hwnd))
        DestroyWindow(hwnd); // its final message deletes it
    else
        delete drop;
}

HWND CComboUI::GetDropWindow() const {
    return m_pDropWnd ? m_pDropWnd->GetHWND() : nullptr;
}

} // namespace DuiLib
