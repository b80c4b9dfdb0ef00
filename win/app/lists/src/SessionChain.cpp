#include "lists/SessionChain.h"

#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"

namespace app {

SessionChain::SessionChain(vq::ui::CredentialStore* credentials, DeviceSessionMaker makeDevices)
    : credentials_(credentials), makeDevices_(std::move(makeDevices)) {}

SessionChain::~SessionChain() {
    End();
}

void SessionChain::End() {
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    if (devices_) devices_->Close();
    devices_.reset();
    if (login_ && login_->GetSafeHwnd()) login_->DestroyWindow();
    login_.reset();
}

void SessionChain::Start(const LoginValues& values, std::function<void(CUserLogin&)> prepare) {
    prepare_ = std::move(prepare);
    openLogin(values);
}

void SessionChain::openLogin(const LoginValues& values) {
    login_ = std::make_unique<CUserLogin>();
    ++loginsMade_;
    CUserLogin& login = *login_;
    login.m_nRememberUser = values.remember ? 1 : 0;
    login.m_nAutoLogin = values.autoLogin ? 1 : 0;
    login.m_nAutoLoginNow = values.autoLoginNow ? 1 : 0;
    if (values.remember) {
        login.m_strUserName = values.userName;
        login.m_strPassword = values.password;
    }
    login.m_pCredentials = credentials_;
    // The device window follows once the login window's session has ended and its window is gone
    // (so it is owned by nothing that goes before it).
    auto next = std::make_shared<int>(-1);
    login.m_runCloudDevices = [next] { *next = int(DeviceKind::Cloud); };
    login.m_runLanDevices = [next] { *next = int(DeviceKind::Lan); };
    if (prepare_) prepare_(login);
    std::weak_ptr<bool> alive = alive_;
    login.DoModal([this, alive, next](INT_PTR result) {
        const auto still = alive.lock();
        if (!still || !*still || result == -1 || *next < 0) return;
        openDevices(DeviceKind(*next));
    });
}

void SessionChain::openDevices(DeviceKind kind) {
    devices_ = makeDevices_ ? makeDevices_(kind) : nullptr;
    if (!devices_) return;
    std::weak_ptr<bool> alive = alive_;
    devices_->Open([this, alive](bool back) {
        const auto still = alive.lock();
        if (!still || !*still || !back) return;
        backToLogin();
    });
}

void SessionChain::backToLogin() {
    // The device window's session is over (its window gone): it and the old login window go first,
    // so the new login window is the only one of its kind.
    if (devices_) devices_->Close();
    devices_.reset();
    if (login_ && login_->GetSafeHwnd()) login_->DestroyWindow();
    login_.reset();
    EndCloudSession();
    const RememberedLogin r = ReadRememberedLogin(credentials_);
    LoginValues values;
    values.remember = r.remember != 0;
    values.autoLogin = r.autoLogin != 0;
    values.userName = r.userName;
    values.password = r.password;
    openLogin(values); // a login window shown after a return never logs in by itself
}

} // namespace app
