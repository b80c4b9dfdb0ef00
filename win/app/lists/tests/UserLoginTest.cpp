// The login window on the shipped skin with the recording CloudAcct fake: the checks' boxes (and
// nothing sent), a log-in that remembers, shows the bulletin and then hands over to the cloud
// device window, the auto-login at start and never after a log-out, and LAN mode.
#include <gtest/gtest.h>

#include "SkinTestRig.h"
#include "apptest/FakeCloudAcct.h"
#include "com/Registry.h"
#include "lists/UserLogin.h"
#include "shell/Bulletin.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;

namespace {

template <class T> std::vector<T*> Open() {
    std::vector<T*> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* w = dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<T*>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class UserLoginTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        vq::com::RegistryTree::Instance().Open(folder.path());
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {381u, 382u, 383u, 384u, 385u, 386u, 417u, 414u, 415u, 437u, 413u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[264] = "Login";
        strings->table.byId[119] = " - prompt";
        strings->table.byId[377] = "OK";
        SetResourceStrings(strings);
    }
    void TearDown() override {
        for (CMessageHint* box : Open<CMessageHint>())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
        app::EndCloudSession();
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    void Type(CUserLogin& login, const std::string& user, const std::string& password) {
        login.Control("EditUserName")->SetText(user);
        login.Control("EditPassword")->SetText(password);
    }
    void Click(CUserLogin& login, const char* name) {
        ClickAt(CentreOnScreen(login.GetSafeHwnd(), login.Control(name)->GetPos()));
        Pump();
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (CMessageHint* box : Open<CMessageHint>())
            texts.push_back(box->Text() + " / " + box->Caption());
        return texts;
    }
    void CloseBoxes() {
        for (CMessageHint* box : Open<CMessageHint>())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
    }

    vq::test::TempDir folder{"vq_user_login"};
    vq::apptest::FakeCloudAcct cloud;
    vq::ui::MemoryCredentialStore store;
};

TEST_F(UserLoginTest, ARefusedInputShowsItsBoxAndSendsNothing) {
    CUserLogin login;
    std::vector<INT_PTR> ended;
    ASSERT_EQ(login.DoModal([&](INT_PTR r) { ended.push_back(r); }), 0);
    Pump();
    const struct {
        std::string user, password, text;
    } cases[] = {
        {"", "pw", "text 381"}, {"a&b", "pw", "text 385"}, {"alice", "", "text 382"}, {"alice", "p&w", "text 386"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Type(login, c.user, c.password);
        Click(login, "BtnLogin");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text + " / Login - prompt"});
        EXPECT_EQ(login.BoxCount(), 1);
        CloseBoxes();
        EXPECT_EQ(login.BoxCount(), 0);
        EXPECT_EQ(login.m_strUserName, c.user) << "the typed values stay";
    }
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    // The fields take the 64 characters the checks allow, and no more.
    Type(login, std::string(65, 'u'), std::string(65, 'p'));
    EXPECT_EQ(login.Control("EditUserName")->GetText(), std::string(64, 'u'));
    EXPECT_EQ(login.Control("EditPassword")->GetText(), std::string(64, 'p'));
    // A service refusal: its text, and the window stays for another try.
    cloud.willReturn("RemoteServiceExecute", {-1});
    cloud.errorCode = 1;
    cloud.answers[0x200000d] = "-406";
    Type(login, "alice", "secret");
    Click(login, "BtnLogin");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 417 / Login - prompt"});
    CloseBoxes();
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(login.m_nSessionKind, 0);
    login.EndDialog(IDCANCEL);
    Pump();
}

TEST_F(UserLoginTest, ALogInRemembersShowsTheBulletinAndThenTheCloudDeviceWindow) {
    cloud.answers = {{0x200000b, "session-1"}, {0x200000f, "1"}, {0x2000010, "maintenance tonight"}};
    CUserLogin login;
    login.m_pCredentials = &store;
    std::vector<std::string> order;
    login.m_runCloudDevices = [&] { order.push_back("cloud devices"); };
    ASSERT_EQ(login.DoModal([&](INT_PTR r) { order.push_back("login " + std::to_string(r)); }), 0);
    Pump();
    Type(login, "alice", "secret");
    dynamic_cast<DuiLib::COptionUI*>(login.Control("ChkRememberUser"))->Selected(true, false);
    Click(login, "BtnLogin");
    EXPECT_EQ(login.m_nSessionKind, 1);
    EXPECT_EQ(app::Session().sessionId, "session-1");
    const auto bulletins = Open<CBulletin>();
    ASSERT_EQ(bulletins.size(), 1u);
    EXPECT_EQ(bulletins[0]->ShownText(), "maintenance tonight");
    EXPECT_TRUE(order.empty()) << "the session waits for the bulletin";
    ClickAt(CentreOnScreen(bulletins[0]->GetSafeHwnd(), bulletins[0]->Control("BtnOKYes")->GetPos()));
    Pump();
    EXPECT_EQ(order, (std::vector<std::string>{"cloud devices", "login 2"}));
    // Remembered: the flags in the registry, the credential in the store.
    const app::RememberedLogin r = app::ReadRememberedLogin(&store);
    EXPECT_EQ(r.remember, 1u);
    EXPECT_EQ(r.userName, "alice");
    EXPECT_EQ(r.password, "secret");
}

TEST_F(UserLoginTest, AutoLoginRunsAtStartOnlyAndLanModeHandsOver) {
    {
        // Start-up with auto-login but nothing remembered: 381 at once.
        CUserLogin login;
        login.m_nAutoLogin = login.m_nAutoLoginNow = 1;
        ASSERT_EQ(login.DoModal(), 0);
        Pump();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 381 / Login - prompt"});
        CloseBoxes();
        login.EndDialog(IDCANCEL);
        Pump();
    }
    {
        // After a log-out: the remembered values, but no log-in by itself.
        CUserLogin login;
        login.m_nAutoLogin = 1;
        login.m_strUserName = "alice";
        login.m_strPassword = "secret";
        std::vector<std::string> order;
        login.m_runLanDevices = [&] { order.push_back("lan devices"); };
        ASSERT_EQ(login.DoModal([&](INT_PTR r) { order.push_back("login " + std::to_string(r)); }), 0);
        Pump();
        EXPECT_EQ(login.Control("EditUserName")->GetText(), "alice");
        EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
        EXPECT_TRUE(BoxTexts().empty());
        Click(login, "BtnLocalMag");
        EXPECT_EQ(login.m_nSessionKind, 2);
        EXPECT_EQ(order, (std::vector<std::string>{"lan devices", "login 2"}));
    }
}

// A stand-in for the registration and recovery windows, on their shipped skins.
class ChildWindow : public CSkinDialog {
public:
    using CSkinDialog::CSkinDialog;
};
// The login window's click handler in reach, for a click its disabled controls would not take.
class ClickableLogin : public CUserLogin {
public:
    using CUserLogin::OnSkinClick;
};

TEST_F(UserLoginTest, RegistrationAndRecoveryOpenModelessOnceEachInTheProcess) {
    int made = 0;
    CUserLogin::SetRegistrationMaker([&] {
        ++made;
        return std::make_unique<ChildWindow>(*FindSkinDialog("CRegNewAccount"));
    });
    CUserLogin::SetRecoveryMaker([&] {
        ++made;
        return std::make_unique<ChildWindow>(*FindSkinDialog("CGetPassward"));
    });
    {
        ClickableLogin login;
        ASSERT_EQ(login.DoModal(), 0);
        Pump();
        Click(login, "BtnRegisterNew");
        ASSERT_TRUE(CUserLogin::RegistrationWindow().IsOpen());
        CSkinDialog* registration = CUserLogin::RegistrationWindow().OpenChild();
        EXPECT_TRUE(::IsWindowVisible(registration->GetSafeHwnd()));
        EXPECT_EQ(::GetWindow(registration->GetSafeHwnd(), GW_OWNER), login.GetSafeHwnd());
        EXPECT_EQ(registration->Spec().templateId, 124u);
        EXPECT_EQ(login.OpenChildCount(), 1);
        // Open already: activated, not made again; the other window has a flag of its own.
        ::SetActiveWindow(login.GetSafeHwnd());
        ASSERT_TRUE(login.OnSkinClick("BtnRegisterNew"));
        EXPECT_EQ(made, 1);
        EXPECT_EQ(::GetActiveWindow(), registration->GetSafeHwnd());
        ASSERT_TRUE(login.OnSkinClick("BtnGetPassword"));
        ASSERT_TRUE(CUserLogin::RecoveryWindow().IsOpen());
        EXPECT_EQ(CUserLogin::RecoveryWindow().OpenChild()->Spec().templateId, 126u);
        EXPECT_EQ(made, 2);
        EXPECT_EQ(login.OpenChildCount(), 2);
        // Closing each lowers the count; the flag clears and the next click makes a new one.
        ::SendMessageA(registration->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
        EXPECT_FALSE(CUserLogin::RegistrationWindow().IsOpen());
        EXPECT_EQ(login.OpenChildCount(), 1);
        ASSERT_TRUE(login.OnSkinClick("BtnRegisterNew"));
        EXPECT_EQ(made, 3);
        EXPECT_EQ(login.OpenChildCount(), 2);
        // The login window going takes its children with it, and the flags clear.
        login.EndDialog(IDCANCEL);
        Pump();
    }
    EXPECT_FALSE(CUserLogin::RegistrationWindow().IsOpen());
    EXPECT_FALSE(CUserLogin::RecoveryWindow().IsOpen());
    CUserLogin::SetRegistrationMaker(nullptr);
    CUserLogin::SetRecoveryMaker(nullptr);
}

} // namespace
