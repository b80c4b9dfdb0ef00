/*
 * Takes the user from the login window to the device window. OnInitSkinDialog fills the controls
 * and may log in at once; OnOK reads them back, tries the cloud login and, on success, stores the
 * remembered values, parks the window and shows the bulletin if there is one. The LAN button skips
 * the login. On both paths the dialog session is ended before the device callback runs. The
 * registration and recovery windows come from makers set from outside and live in slots shared by
 * the login windows.
 */
#include "lists/UserLogin.h"

#include "shell/Bulletin.h"
#include "shell/CloudLogIn.h"
#include "shell/LoginChecks.h"
#include "shell/RememberedLogin.h"

namespace {
constexpr UINT kWarningStyle = 48;

const SkinDialogSpec& LoginSpec() {
    static const SkinDialogSpec* spec = FindSkinDialog("CUserLogin");
    return *spec;
}

// Held in a function static, so a maker can be set regardless of static initialisation order.
// While it is empty, the button's click does nothing.
CUserLogin::ChildWindowMaker& registrationMaker() {
    static CUserLogin::ChildWindowMaker make;
    return make;
}
CUserLogin::ChildWindowMaker& recoveryMaker() {
    static CUserLogin::ChildWindowMaker make;
    return make;
}

std::string textOf(DuiLib::CControlUI* c) {
    return c ? c->GetText() : std::string();
}
bool checked(DuiLib::CControlUI* c) {
    auto* option = dynamic_cast<DuiLib::COptionUI*>(c);
    return option && option->IsSelected();
}
} // namespace

BEGIN_MESSAGE_MAP(CUserLogin, CSkinDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CUserLogin::SetRegistrationMaker(ChildWindowMaker make) {
    registrationMaker() = std::move(make);
}
void CUserLogin::SetRecoveryMaker(ChildWindowMaker make) {
    recoveryMaker() = std::move(make);
}
// One slot per process, not per login window, so it outlives the CUserLogin that opened the child.
ModelessChildSlot& CUserLogin::RegistrationWindow() {
    static ModelessChildSlot slot;
    return slot;
}
ModelessChildSlot& CUserLogin::RecoveryWindow() {
    static ModelessChildSlot slot;
    return slot;
}

CUserLogin::CUserLogin(CWnd* parent) : CSkinDialog(LoginSpec(), parent) {}

// A window destroyed first was already unregistered by OnDestroy; this covers an object deleted
// while its handle is still set.
CUserLogin::~CUserLogin() {
    if (m_hWnd) UnregisterBoxOwner(m_hWnd);
}

void CUserLogin::OnDestroy() {
    UnregisterBoxOwner(m_hWnd);
    CSkinDialog::OnDestroy();
}

void CUserLogin::BringOwnerToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// With save true the controls are read into the members, with false the members fill the controls.
// On reading, a missing control gives an empty string or 0.
void CUserLogin::exchange(bool save) {
    DuiLib::CControlUI* user = Control("EditUserName");
    DuiLib::CControlUI* password = Control("EditPassword");
    auto* remember = dynamic_cast<DuiLib::COptionUI*>(Control("ChkRememberUser"));
    auto* autoLogin = dynamic_cast<DuiLib::COptionUI*>(Control("ChkAutoLogin"));
    if (save) {
        m_strUserName = textOf(user);
        m_strPassword = textOf(password);
        m_nRememberUser = checked(remember) ? 1 : 0;
        m_nAutoLogin = checked(autoLogin) ? 1 : 0;
        return;
    }
    if (user) user->SetText(m_strUserName);
    if (password) password->SetText(m_strPassword);
    if (remember) remember->Selected(m_nRememberUser != 0, false);
    if (autoLogin) autoLogin->Selected(m_nAutoLogin != 0, false);
}

void CUserLogin::OnInitSkinDialog() {
    m_nSessionKind = 0;
    // Registering and filling must come before OnOK: it reads the values back from the controls,
    // and a refused login opens a box that looks up this owner.
    RegisterBoxOwner(m_hWnd, this);
    exchange(false);
    if (m_nAutoLogin && m_nAutoLoginNow) OnOK();
}

bool CUserLogin::OnSkinClick(const std::string& name) {
    if (name == "BtnLogin") {
        OnOK();
        return true;
    }
    if (name == "BtnRegisterNew" || name == "BtnGetPassword") {
        const bool registration = name == "BtnRegisterNew";
        const ChildWindowMaker& make = registration ? registrationMaker() : recoveryMaker();
        if (make) (registration ? RegistrationWindow() : RecoveryWindow()).Show(*this, make);
        return true;
    }
    if (name == "BtnLocalMag") {
        park();
        m_nSessionKind = 2;
        EndDialog(IDCANCEL);
        if (m_runLanDevices) m_runLanDevices();
        return true;
    }
    return CSkinDialog::OnSkinClick(name);
}

void CUserLogin::showBox(const std::string& text) {
    auto* box = new CMessageHint(this);
    // Set before Create, because the box reads its kind while its window is being initialised.
    box->m_nOwnerKind = kBoxLogin;
    if (!box->Create(266, this)) return;
    box->ShowMessage(nullptr, text, app::LoginBoxCaption(), kWarningStyle);
}

// As a hidden child of HWND_MESSAGE the window leaves the screen but keeps its handle, so its
// session can still be ended later.
void CUserLogin::park() {
    ShowWindow(SW_HIDE);
    ::SetParent(m_hWnd, HWND_MESSAGE);
}

void CUserLogin::OnOK() {
    exchange(true);
    W32BeginWaitCursor();
    const app::LogInOutcome outcome = app::AttemptCloudLogIn(m_strUserName, m_strPassword);
    if (!outcome.loggedIn) {
        // An empty failure text ends the attempt without a box.
        if (!outcome.failureText.empty()) showBox(outcome.failureText);
        W32EndWaitCursor();
        return; // the typed values stay for another try
    }
    // Written only after a successful login, so refused values do not replace the stored ones.
    app::WriteRememberedLogin(m_pCredentials, m_nRememberUser != 0, m_nAutoLogin != 0, m_strUserName, m_strPassword);
    m_nSessionKind = 1;
    park();
    runBulletinThenDevices();
    W32EndWaitCursor();
}

void CUserLogin::runBulletinThenDevices() {
    // Copied so that it can be called after EndDialog without reading a member of this window.
    std::function<void()> devices = m_runCloudDevices;
    if (!app::ShowsBulletin(app::Session())) {
        EndDialog(IDCANCEL);
        if (devices) devices();
        return;
    }
    // The bulletin is modal state too, over this window while it is parked: this window's session
    // ends, and the device window follows, once the bulletin is closed.
    auto* bulletin = new CBulletin(this);
    bulletin->m_strMessage = app::Session().bulletinText;
    // The bulletin has to be a heap object, since it is freed in its own completion callback.
    bulletin->DoModal([this, bulletin, devices](INT_PTR) {
        delete bulletin;
        EndDialog(IDCANCEL);
        if (devices) devices();
    });
}
