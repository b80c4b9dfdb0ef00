#include "lists/AccountDialogs.h"

#include "lists/AppMessages.h"
#include "lists/UserLogin.h"
#include "shell/CloudLogIn.h"
#include "shell/Texts.h"

namespace {

std::string textOf(DuiLib::CControlUI* c) {
    return c ? c->GetText() : std::string();
}

// The login window's own slots: one flag of each kind in the process, whichever opener opened it.
ModelessChildSlot& registrationSlot() {
    return CUserLogin::RegistrationWindow();
}
ModelessChildSlot& recoverySlot() {
    return CUserLogin::RecoveryWindow();
}
ModelessChildSlot& addDeviceSlot() {
    static ModelessChildSlot slot;
    return slot;
}

// A check's refusal: caption title + 119, warning style.
app::AccountOutcome refusal(uint32_t titleId, uint32_t textId) {
    app::AccountOutcome out;
    out.text = LoadResString(textId);
    out.caption = LoadResString(titleId) + LoadResString(119);
    out.style = app::kBoxWarning;
    return out;
}

} // namespace

// ---- CAccountDialog ------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CAccountDialog, CSkinDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAccountDialog::CAccountDialog(const char* dialogClass, int32_t boxKind, CWnd* parent)
    : CSkinDialog(*FindSkinDialog(dialogClass), parent), m_nBoxKind(boxKind) {}

CAccountDialog::~CAccountDialog() {
    if (m_hWnd) UnregisterBoxOwner(m_hWnd);
}

void CAccountDialog::OnDestroy() {
    UnregisterBoxOwner(m_hWnd);
    CSkinDialog::OnDestroy();
}

HWND CAccountDialog::OpenerWindow() const {
    const HWND owner = m_hWnd ? ::GetWindow(m_hWnd, GW_OWNER) : nullptr;
    return owner && ::IsWindow(owner) ? owner : nullptr;
}

void CAccountDialog::BringOwnerToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CAccountDialog::BringParentsToTop(int generations) {
    HWND parent = OpenerWindow();
    for (int i = 0; i < generations && parent; ++i) {
        ::SetWindowPos(parent, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        parent = ::GetWindow(parent, GW_OWNER);
    }
}

void CAccountDialog::OnInitSkinDialog() {
    RegisterBoxOwner(m_hWnd, this);
    if (DuiLib::CControlUI* ok = Control("BtnOK")) ok->SetFocus();
    CenterWindow();
}

BOOL CAccountDialog::PreTranslateMessage(MSG* msg) {
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    if (msg->message == WM_KEYDOWN && mine && msg->wParam == VK_TAB) {
        moveFocusToNextSkinControl();
        return TRUE;
    }
    return CSkinDialog::PreTranslateMessage(msg);
}

bool CAccountDialog::OnSkinClick(const std::string& name) {
    if (name == "BtnOK") {
        SendMessage(WM_COMMAND, IDOK); // runs OnOK
        return true;
    }
    if (name == "BtnCancel") {
        // Closing the skin window sends the dialog WM_CLOSE; "BtnClose" does the same by default.
        if (CSkinWnd* skin = GetSkinWindow()) skin->Close(IDCANCEL);
        return true;
    }
    return CSkinDialog::OnSkinClick(name);
}

void CAccountDialog::OnCancel() {
    // A modeless window goes as its close does, so its slot clears the flag and the opener's count.
    if (m_bModeless) {
        SendMessage(WM_CLOSE);
        return;
    }
    CSkinDialog::OnCancel();
}

void CAccountDialog::ShowBox(CWnd* owner, const std::string& text, const std::string& caption, uint32_t style) {
    auto* box = new CMessageHint(owner);
    box->m_nOwnerKind = m_nBoxKind;
    if (!box->Create(266, owner)) return;
    box->ShowMessage(nullptr, text, caption, style);
}

void CAccountDialog::CloseAfterSuccess(const app::AccountOutcome& outcome, bool boxToOpener) {
    if (!m_bModeless) {
        if (boxToOpener) ShowOutcome(outcome);
        EndDialog(IDOK);
        return;
    }
    const HWND opener = OpenerWindow();
    const int32_t kind = m_nBoxKind;
    SendMessage(WM_CLOSE); // this object is gone now
    // The box is shown after the opener was enabled again, so it keeps the opener disabled until
    // it is closed; shown over this window it would go with it at once.
    CWnd* openerWnd = opener && ::IsWindow(opener) ? CWnd::FromHandlePermanent(opener) : nullptr;
    if (!boxToOpener || !openerWnd) return;
    auto* box = new CMessageHint(openerWnd);
    box->m_nOwnerKind = kind;
    if (!box->Create(266, openerWnd)) return;
    box->ShowMessage(nullptr, outcome.text, outcome.caption, outcome.style);
}

// ---- CRegNewAccount -----------------------------------------------------------------------------------
CRegNewAccount::CRegNewAccount(CWnd* parent) : CAccountDialog("CRegNewAccount", kBoxRegister, parent) {}

void CRegNewAccount::OnOK() {
    m_strAuthCode = textOf(Control("EditAuthCode"));
    m_strConfirmPassword = textOf(Control("EditConfirmPassword"));
    m_strEmail = textOf(Control("EditEmail"));
    m_strEquipNo = textOf(Control("EditEquipNo"));
    m_strPassword = textOf(Control("EditPassword"));
    m_strUserName = textOf(Control("EditUserName"));
    const app::RegistrationInput in{m_strEquipNo,  m_strAuthCode,        m_strUserName,
                                    m_strPassword, m_strConfirmPassword, m_strEmail};
    if (const uint32_t refused = app::RegistrationInputTextId(in)) {
        ShowOutcome(refusal(137, refused));
        return;
    }
    W32BeginWaitCursor();
    const app::AccountOutcome outcome = app::RegisterAccount(in);
    W32EndWaitCursor();
    if (!outcome.requestMade) return; // no handle: nothing is shown, the window stays
    if (!outcome.succeeded) {
        ShowOutcome(outcome); // the input stays for another try
        return;
    }
    CloseAfterSuccess(outcome, true);
}

// ---- CGetPassward -------------------------------------------------------------------------------------
CGetPassward::CGetPassward(CWnd* parent) : CAccountDialog("CGetPassward", kBoxPasswordClaim, parent) {}

void CGetPassward::OnInitSkinDialog() {
    CAccountDialog::OnInitSkinDialog();
    if (DuiLib::CControlUI* name = Control("EditUserName")) name->SetText(m_strUserName);
}

int32_t CGetPassward::RequestPassword() {
    m_strUserName = textOf(Control("EditUserName"));
    if (const uint32_t refused = app::RecoveryInputTextId(m_strUserName)) {
        ShowOutcome(refusal(140, refused));
        return -1;
    }
    W32BeginWaitCursor();
    const app::AccountOutcome outcome = app::ClaimPassword(m_strUserName);
    W32EndWaitCursor();
    if (!outcome.requestMade) return -1;
    if (!outcome.succeeded) {
        ShowOutcome(outcome);
        return -1;
    }
    CloseAfterSuccess(outcome, true);
    return 0;
}

void CGetPassward::OnOK() {
    // On success the window has closed already (a modal one ended with IDOK).
    RequestPassword();
}

// ---- CAddInternetDevice -------------------------------------------------------------------------------
CAddInternetDevice::CAddInternetDevice(CWnd* parent)
    : CAccountDialog("CAddInternetDevice", kBoxAddCloudDevice, parent) {}

void CAddInternetDevice::OnOK() {
    m_strSerialNum = textOf(Control("EditSerialNum"));
    m_strAuthCode = textOf(Control("EditAuthCode"));
    if (const uint32_t refused = app::AddDeviceInputTextId(m_strSerialNum, m_strAuthCode)) {
        ShowOutcome(refusal(134, refused));
        return;
    }
    const app::AccountOutcome outcome = app::AddCloudDevice(m_strSerialNum, m_strAuthCode, app::Session().sessionId);
    if (!outcome.requestMade) return;
    if (!outcome.succeeded) {
        ShowOutcome(outcome);
        return;
    }
    const HWND parent = OpenerWindow();
    // The cloud device window shows the news with its own box; one here would go with this window.
    CloseAfterSuccess(outcome, !m_bModeless);
    if (parent && ::IsWindow(parent)) ::PostMessageA(parent, WM_DEVICE_ADDED, 0, 0);
}

// ---- The openers ----------------------------------------------------------------------------------------
CSkinDialog* OpenRegNewAccount(CSkinDialog& login) {
    return registrationSlot().Show(login, [] { return std::make_unique<CRegNewAccount>(); });
}
CSkinDialog* OpenGetPassward(CSkinDialog& login) {
    return recoverySlot().Show(login, [] { return std::make_unique<CGetPassward>(); });
}
CSkinDialog* OpenAddInternetDevice(CSkinDialog& cloudDevices) {
    return addDeviceSlot().Show(cloudDevices, [] { return std::make_unique<CAddInternetDevice>(); });
}
bool IsRegNewAccountOpen() {
    return registrationSlot().IsOpen();
}
bool IsGetPasswardOpen() {
    return recoverySlot().IsOpen();
}
bool IsAddInternetDeviceOpen() {
    return addDeviceSlot().IsOpen();
}
