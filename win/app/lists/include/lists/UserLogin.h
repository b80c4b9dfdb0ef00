// CUserLogin: the first window of the Windows application and the root of each session. It takes
// the account's user name and password, logs in to the cloud service, remembers the log-in when
// asked, shows the bulletin, and hands over to the cloud device window; "BtnLocalMag" hands over
// to the LAN device window. The device windows are reached through hooks the program sets (their
// windows are their own), each called once the login window's session has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lists/MessageHint.h"
#include "shell/SkinWindows.h"
#include "ui/services/CredentialStore.h"

class CUserLogin : public CSkinDialog, public MessageBoxOwner {
public:
    explicit CUserLogin(CWnd* parent = nullptr);
    ~CUserLogin() override;

    int m_nAutoLoginNow = 0; // set by start-up alone
    int m_nSessionKind = 0;  // 0 none, 1 cloud, 2 LAN
    std::string m_strUserName;
    std::string m_strPassword;
    int m_nAutoLogin = 0;
    int m_nRememberUser = 0;

    // Where the remembered credential goes (null: none is stored).
    vq::ui::CredentialStore* m_pCredentials = nullptr;
    // The session's next window, after this one's session ended: the cloud device window after a
    // log-in (and its bulletin), the LAN device window after "BtnLocalMag".
    std::function<void()> m_runCloudDevices;
    std::function<void()> m_runLanDevices;

    int32_t BoxCount() const { return m_nBoxes; }
    // A login window that handed over (a log-in, LAN mode) is destroyed by the session's chain
    // without ending the program.
    bool QuitsWhenDestroyed() const override { return m_nSessionKind == 0; }

    // The registration and recovery windows, opened modeless over the login window (their classes
    // are their own; the program sets how each is made, once). At most one of each is open in the
    // process: its slot is the process-wide flag. Without a maker the button does nothing.
    using ChildWindowMaker = std::function<std::unique_ptr<CSkinDialog>()>;
    static void SetRegistrationMaker(ChildWindowMaker make);
    static void SetRecoveryMaker(ChildWindowMaker make);
    static ModelessChildSlot& RegistrationWindow();
    static ModelessChildSlot& RecoveryWindow();

    // MessageBoxOwner
    void RaiseBoxCount() override { ++m_nBoxes; }
    int32_t LowerBoxCount() override { return m_nBoxes > 0 ? --m_nBoxes : 0; }
    void EnableOwner(bool enable) override { EnableWindow(enable); }
    void BringOwnerToTop() override;
    void BringParentsToTop(int) override {}
    void RunBoxAction(int32_t, bool) override {}

protected:
    void OnInitSkinDialog() override;
    bool OnSkinClick(const std::string& name) override;
    void OnOK() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void exchange(bool save);
    void showBox(const std::string& text);
    // The window leaves the screen and the task bar while the session runs elsewhere.
    void park();
    void runBulletinThenDevices();

    int32_t m_nBoxes = 0;
};
