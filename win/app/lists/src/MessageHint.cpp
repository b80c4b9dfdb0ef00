/*
 * Shows message boxes that do not block the caller and passes their answers back to the window
 * that opened them. Windows enter a handler in a table keyed by HWND; a box looks its owner up
 * there when it opens, when it is answered and again after its own window is destroyed. The caller
 * makes the box with new, sets its kind and action before creating the window, then calls
 * ShowMessage. OK and No post WM_CLOSE and then run the action; onClose destroys the box, lowers
 * the owner's count and enables the owner again at zero.
 */
#include "lists/MessageHint.h"

#include <map>

#include "lists/AppMessages.h"
#include "shell/Texts.h"

namespace {
std::map<HWND, MessageBoxOwner*>& owners() {
    static std::map<HWND, MessageBoxOwner*> table;
    return table;
}
// An owner goes with its window, even one that forgot to unregister.
void ownerGone(HWND hwnd) {
    owners().erase(hwnd);
}
// Counts objects, not visible windows: up in the constructor, down in the destructor.
int g_alive = 0;

// Kinds whose boxes hold the owner disabled from opening to closing. Kinds 7 to 9 fall between the
// two ranges, so 6 is counted here and 7 is not.
bool ownerCounted(int32_t kind) {
    return (kind >= 2 && kind <= 6) || (kind >= 10 && kind <= 15);
}
} // namespace

void RegisterBoxOwner(HWND owner, MessageBoxOwner* handler) {
    // The initialiser of a function static runs once, so the hook is added on the first
    // registration and not again.
    static const bool hooked = (W32AddWindowGoneHook(ownerGone), true);
    (void)hooked;
    if (owner && handler) owners()[owner] = handler;
}

void UnregisterBoxOwner(HWND owner) {
    owners().erase(owner);
}

MessageBoxOwner* FindBoxOwner(HWND owner) {
    // A handle whose window is gone finds nothing, even if an entry for it is still in the table.
    if (!owner || !::IsWindow(owner)) return nullptr;
    auto it = owners().find(owner);
    return it == owners().end() ? nullptr : it->second;
}

// For the two device kinds the box does not raise the count on opening, yet onClose lowers it when
// counted is true. So counted may be set only where the count was raised elsewhere.
bool BoxCountsOwner(int32_t kind, bool counted) {
    return ownerCounted(kind) || ((kind == kBoxCloudDevice || kind == kBoxLanDevice) && counted);
}

bool BoxDisablesOwnerOnOpen(int32_t kind) {
    return ownerCounted(kind);
}

int BoxRaisesParents(int32_t kind) {
    if (kind == kBoxPropertySheet) return 2;
    if ((kind >= 2 && kind <= 6) || kind == kBoxLanLogin) return 1;
    return 0;
}

CMessageHint::CMessageHint(CWnd* owner)
    : CSkinDialog(*FindSkinDialog("CMessageHint"), owner), m_hOwner(owner ? owner->GetSafeHwnd() : nullptr) {
    m_bModeless = true;
    ++g_alive;
}

CMessageHint::~CMessageHint() {
    --g_alive;
}

int CMessageHint::Alive() {
    return g_alive;
}

HWND CMessageHint::ownerWindow() const {
    return m_hOwner && ::IsWindow(m_hOwner) ? m_hOwner : nullptr;
}

void CMessageHint::OnInitSkinDialog() {
    for (const char* button : {"BtnOKYes", "BtnNo", "BtnCancel"})
        if (DuiLib::CControlUI* c = Control(button)) c->SetVisible(false);
    if (DuiLib::CControlUI* yes = Control("BtnOKYes")) yes->SetFocus();
    // Without a CWnd owner the handle is taken from the created window, so that onClose later
    // finds the same owner as the lookup below.
    if (!m_hOwner) m_hOwner = ::GetWindow(m_hWnd, GW_OWNER);
    MessageBoxOwner* owner = FindBoxOwner(m_hOwner);
    if (!owner) return;
    // The kind is read here, during creation. Setting it later would skip the raise while onClose
    // still lowers the count.
    if (BoxDisablesOwnerOnOpen(m_nOwnerKind)) {
        owner->RaiseBoxCount();
        owner->EnableOwner(false);
    }
    if (int generations = BoxRaisesParents(m_nOwnerKind)) owner->BringParentsToTop(generations);
}

// Returns 0 at once, not the answer. It only makes buttons visible, so it relies on
// OnInitSkinDialog having hidden them.
int CMessageHint::ShowMessage(HWND, const std::string& text, const std::string& caption, UINT style) {
    m_text = text;
    m_caption = caption;
    m_style = style;
    if (DuiLib::CControlUI* title = Control("TxtTitle")) title->SetText(caption);
    if (DuiLib::CControlUI* message = Control("TxtMsg")) message->SetText(text);
    DuiLib::CControlUI* yes = Control("BtnOKYes");
    DuiLib::CControlUI* no = Control("BtnNo");
    DuiLib::CControlUI* cancel = Control("BtnCancel");
    // The low four bits choose the buttons and the icon bits are masked off: style 48 gives 48 &
    // 0xF = 0, so the default branch shows a single OK.
    switch (style & 0xF) {
    case MB_YESNO:
        if (yes) yes->SetText(LoadResString(kTextYes)), yes->SetVisible(true);
        if (no) no->SetText(LoadResString(kTextNo)), no->SetVisible(true);
        break;
    case MB_YESNOCANCEL:
        if (yes) yes->SetText(LoadResString(kTextYes)), yes->SetVisible(true);
        if (no) no->SetText(LoadResString(kTextNo)), no->SetVisible(true);
        if (cancel) cancel->SetText(LoadResString(kTextCancel)), cancel->SetVisible(true);
        break;
    default:
        if (yes) yes->SetText(LoadResString(kTextOK)), yes->SetVisible(true);
        break;
    }
    if (!m_hWnd) return 0;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    ShowWindow(SW_SHOW);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
    return 0;
}

void CMessageHint::OnSkinWindowInit() {
    layoutButtons();
}

void CMessageHint::layoutButtons() {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int w = int(window.right - window.left);
    // Moves a float button so that its centre is at x of the window; top, bottom and width stay.
    auto centreAt = [](DuiLib::CControlUI* button, int x) {
        if (!button) return;
        const RECT f = button->GetFloatPos();
        const int width = int(f.right - f.left);
        const int parentLeft = button->GetParent() ? int(button->GetParent()->GetPos().left) : 0;
        // x counts from the window's left edge but the float position from the parent's, so the
        // parent's left is taken off. With x 100, width 80 and a parent at 10, left is 100 - 40 -
        // 10 = 50 and right is 130.
        const int left = x - width / 2 - parentLeft;
        button->SetAttribute("pos", std::to_string(left) + "," + std::to_string(f.top) + "," +
                                        std::to_string(left + width) + "," + std::to_string(f.bottom));
        if (button->GetManager()) button->GetManager()->NeedUpdate();
    };
    switch (m_style & 0xF) {
    case MB_YESNO:
        centreAt(Control("BtnOKYes"), w / 3);
        centreAt(Control("BtnNo"), 2 * w / 3);
        break;
    case MB_YESNOCANCEL:
        break; // the skin's places
    default:
        centreAt(Control("BtnOKYes"), w / 2);
        break;
    }
}

bool CMessageHint::OnSkinClick(const std::string& name) {
    if (name == "BtnOKYes") {
        // Posted, so the click handler has returned before the box is destroyed and deletes
        // itself.
        PostMessage(WM_COMMAND, IDOK, 0);
        return true;
    }
    if (name == "BtnNo") {
        PostMessage(WM_COMMAND, IDNO, 0);
        return true;
    }
    if (name == "BtnCancel" || name == "BtnClose") {
        PostMessage(WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

void CMessageHint::OnOK() {
    const int32_t kind = m_nOwnerKind, action = m_nAction;
    const HWND owner = ownerWindow();
    // The box closes after this handler: an action runs while the box still counts.
    PostMessage(WM_CLOSE, 0, 0);
    if (!owner) return;
    MessageBoxOwner* handler = FindBoxOwner(owner);
    switch (kind) {
    case kBoxCloudDevice:
        // This answer goes to the window itself and needs no registered handler. It is posted
        // after the box's own WM_CLOSE.
        if (action == kActionDeleteDevice)
            ::PostMessageA(owner, WM_DELETE_DEVICE_CONFIRMED, 0, 0);
        else if (action == kActionRefreshList && handler)
            handler->RunBoxAction(action, true);
        break;
    case kBoxLanDevice:
        if (action == kActionRefreshList && handler) handler->RunBoxAction(action, true);
        break;
    case kBoxProgramSetting:
        if (action == kActionCloseSettings) ::PostMessageA(owner, WM_CLOSE, 0, 0);
        break;
    case kBoxPropertySheet:
        if (handler && (action == kActionFormatCard || action == kActionFactoryReset || action == kActionRestart ||
                        action == kActionSaveSheet))
            handler->RunBoxAction(action, true);
        break;
    case kBoxPlayer:
        if (handler && (action == kActionLostPacketsOff || action == kActionRepairNetwork))
            handler->RunBoxAction(action, true);
        break;
    default:
        break;
    }
}

void CMessageHint::onNo() {
    const int32_t kind = m_nOwnerKind, action = m_nAction;
    PostMessage(WM_CLOSE, 0, 0);
    // The save question is the one case where No has an effect; false tells the handler that the
    // user declined.
    if (kind == kBoxPropertySheet && action == kActionSaveSheet)
        if (MessageBoxOwner* handler = FindBoxOwner(ownerWindow())) handler->RunBoxAction(action, false);
}

void CMessageHint::OnCancel() {
    PostMessage(WM_CLOSE, 0, 0);
}

// Every button ends here, once: the window goes, then the owner is uncounted.
void CMessageHint::onClose() {
    // A WM_CLOSE that arrives while the window is being destroyed must not lower the owner's count
    // a second time.
    if (m_bClosed) return;
    m_bClosed = true;
    // Copied because the members are gone after DestroyWindow: PostNcDestroy deletes the object.
    const int32_t kind = m_nOwnerKind, action = m_nAction;
    const bool counted = m_nCounted != 0;
    const HWND ownerHwnd = m_hOwner;
    DestroyWindow(); // deletes this
    MessageBoxOwner* owner = FindBoxOwner(ownerHwnd);
    if (!owner || !BoxCountsOwner(kind, counted)) return;
    // With two counted boxes open, the first close lowers 2 to 1 and stops here, so the owner
    // stays disabled until the second.
    if (owner->LowerBoxCount() != 0) return;
    owner->EnableOwner(true);
    if (kind == kBoxCloudDevice || kind == kBoxLanDevice) return;
    if (kind == kBoxPropertySheet && action == kActionSaveSheet) return;
    owner->BringOwnerToTop();
}

LRESULT CMessageHint::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        onClose();
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDNO) {
        onNo();
        return 0;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CMessageHint::PostNcDestroy() {
    delete this;
}
