// The account panel end to end on loopback: the gSOAP cloud service on a free port (stopped by its
// pid) receives the log-in, change, log-out, registration, recovery and reset the panel starts,
// with the texts as typed; a second start while one is pending is refused with its message; a
// log-in made before the grid window loads fills the panel's logged-in face through the window.
// No password is left in the settings, the data folder or the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AppRig.h"
#include "CloudService.h"
#include "app/account/VQUserViewController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "foundation/UrlLoader.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {
namespace {

namespace fs = std::filesystem;

// Drives one VQUserViewController through six cloud operations in a row against a local service
// and checks them from both ends. The panel's done methods start an operation on the shared
// CamConnection, pump turns the loops until Outcomes has noted the delegate call, and the raw
// request kept by the service is searched for the typed texts. The order matters: the waits count
// the outcomes so far, and the later forms need the logged-out face. At the end the log, the
// settings and the data folder are searched for both passwords, and the process-wide settings are
// put back.
const std::string kOk = "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                        "<SessionID>S-1</SessionID><UserConfigInfo><SipServer><Name>sip</Name><Domain>127.0.0.1"
                        "</Domain><IP>127.0.0.1</IP><Port>9</Port></SipServer></UserConfigInfo>"
                        "<UserDeviceList></UserDeviceList></WSResponse>";

// Writes down each outcome in order of arrival: the bare word for a success, the word and the code
// for a failure. An e of -10 at log-in gives "login -10", which differs from the expected "login"
// and so shows the code in the failed comparison.
class Outcomes : public sdk::CamConnectionDelegate {
public:
    void onLoginSuccess() override { events.push_back("login"); }
    void onLoginFail(int64_t e) override { events.push_back("login " + std::to_string(e)); }
    void onLogoutSuccess() override { events.push_back("logout"); }
    void onLogoutFail(int64_t e) override { events.push_back("logout " + std::to_string(e)); }
    void onRegisterDeviceSuccess() override { events.push_back("register"); }
    void onRegisterDeviceFail(int64_t e) override { events.push_back("register " + std::to_string(e)); }
    void onClaimPasswordSuccess() override { events.push_back("claim"); }
    void onClaimPasswordFail(int64_t e) override { events.push_back("claim " + std::to_string(e)); }
    void onModifyLoginInfoSuccess() override { events.push_back("modify"); }
    void onModifyLoginInfoFail(int64_t e) override { events.push_back("modify " + std::to_string(e)); }
    void onResetLoginInfoSuccess() override { events.push_back("reset"); }
    void onResetLoginInfoFail(int64_t e) override { events.push_back("reset " + std::to_string(e)); }
    // Not cleared during the test. The waits compare its size with 2 up to 6, so one outcome too
    // many would upset the waits after it.
    std::vector<std::string> events;
};

// Reads the whole file as bytes, so a text inside a binary file is found as well. A file that
// cannot be opened reads as empty and gives false.
bool fileHolds(const fs::path& p, const std::string& text) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
}

TEST(UserPanelPeer, EveryFormReachesTheServiceAndNoPasswordIsKept) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    AppRig rig;
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    // A copy, not a reference: the lines below change the one object shared by the whole process,
    // and this copy is written back at the end for the tests that run after this one.
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    // The same answer serves all six operations, so what tells them apart is the request the
    // service received and the word that Outcomes noted.
    cloud.setAnswer(kOk);
    // The account signs with the digest of its password; a camera with its verification code.
    cloud.setUsers({{"viewer", urlauth::md5Hex("Secret42")}, {"VQ0001234", "code77"}});
    ::testing::internal::CaptureStderr();

    // Made after the capture of stderr began, so whatever the connection writes from its creation
    // on is in the text searched at the end.
    auto connection = sdk::CamConnection::init();
    auto outcomes = std::make_shared<Outcomes>();
    connection->setDelegate(outcomes);
    // Each pass turns both the rig's loop and the main loop, where the connection's timers run,
    // and only then tries the predicate. The 15 s limit is real time and is looked at last, so at
    // least one pass is made and an outcome that arrives in the final pass still counts.
    auto pump = [&](const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            rig.loop->runReady();
            RunLoop::main().runUntilIdle();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // Gathers the message texts of the visible windows; a window without a label called "message"
    // is passed over. Each hit goes to the front, so windows given as A, B come out as B, A.
    auto prompts = [&] {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    };
    // Gives an empty text before the first request, so that a search in it fails as a plain
    // expectation instead of back() being called on an empty list.
    auto last = [&] { return cloud.requests().empty() ? std::string() : cloud.requests().back().raw; };
    const std::string password = "Secret42";
    const std::string newPassword = "Changed77";

    auto panel = std::make_shared<VQUserViewController>();
    // Has to come before the first view() call, which loads the panel and runs its set-up.
    panel->setCamConnection(connection.get());
    ASSERT_NE(panel->view(), nullptr) << panel->loadResult().failure;

    // Log in, remembering; a second start while it is pending is refused.
    panel->loginViewUsername->setValue("viewer");
    panel->loginViewPassword->setValue(password);
    // With remembering on, the log-in has to store the name and the password somewhere, which
    // gives the search for leaked passwords something to find and the final check of the stored
    // name its value.
    panel->isRememberInfo->setState(ui::ButtonState::On);
    panel->loginViewDone(nullptr);
    panel->userLoginViewGetPwd(nullptr);
    panel->GetPwdViewUsername->setValue("viewer");
    // No loop has been turned since loginViewDone, so the log-in is still pending at this point.
    panel->getPwdViewDone(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{rig.services.strings->text("kIPCAMErrorOperationInProgress")});
    ASSERT_TRUE(pump([&] { return !outcomes->events.empty(); })) << "no log-in outcome";
    ASSERT_EQ(outcomes->events.back(), "login");
    EXPECT_TRUE(connection->isLoggedIn());
    EXPECT_EQ(cloud.requests().back().user, "viewer"); // its digest made with the typed password
    for (const auto& r : cloud.requests())             // the refused recovery sent nothing
        EXPECT_NE(r.raw.find("<TransactionName>UserLogin<"), std::string::npos);

    // The grid window tells its panel of the log-in at load: the logged-in face shows the name.
    {
        // This second panel is new and Outcomes, not the panel, is the connection's delegate, so
        // the name can reach it only through the grid. Panel and connection are both set before
        // window(), which loads the grid.
        auto grid = std::make_shared<VQMultiVideoWindowController>();
        auto gridPanel = std::make_shared<VQUserViewController>();
        grid->setUserViewController(gridPanel);
        grid->setCamConnection(connection.get());
        grid->setLocalSearch([] {});
        ui::Window* w = grid->window();
        ASSERT_NE(w, nullptr) << grid->loadResult().failure;
        ASSERT_NE(gridPanel->userLogoutViewUserName, nullptr);
        EXPECT_EQ(gridPanel->userLogoutViewUserName->text(), "viewer");
        gridPanel->willShowUserView();
        EXPECT_TRUE(gridPanel->isUserViewShow());
        EXPECT_EQ(gridPanel->userLogonView->superview(), gridPanel->view());
        grid->releaseWindow();
    }

    // Change the password and e-mail, then log out.
    panel->willShowUserView();
    panel->modifyViewModifyUser(nullptr);
    panel->modifyUserOldPwd->setValue(password);
    panel->modifyUserNewPwd->setValue(newPassword);
    panel->modifyUserVerifyPwd->setValue(newPassword);
    panel->modifyUserEmail->setValue("viewer@example.com");
    panel->modifyUserInfoViewDone(nullptr);
    // Two outcomes: the log-in and this change. Outcomes does not pass the success on to
    // modifyUserInfoSuccess, which would start a log-out by itself, so the log-out below is
    // started by hand.
    ASSERT_TRUE(pump([&] { return outcomes->events.size() == 2; }));
    EXPECT_EQ(outcomes->events.back(), "modify");
    // The opening tag is joined to the typed text, so "<OldPassword>Secret42" is found only if
    // that password begins its own element; old and new swapped would fail.
    for (const std::string& t :
         {std::string("<OldPassword>") + password, "<NewPassword>" + newPassword, std::string("viewer@example.com")})
        EXPECT_NE(last().find(t), std::string::npos) << t;
    panel->logoutViewLogout(nullptr);
    ASSERT_TRUE(pump([&] { return outcomes->events.size() == 3; }));
    EXPECT_EQ(outcomes->events.back(), "logout");
    EXPECT_NE(last().find("UserLogout"), std::string::npos);
    // Set by hand so that the next willShowUserView brings back the logged-out face, whatever the
    // log-out itself left in the flag.
    connection->setIsLoggedIn(false);

    // Register, recover and reset (logged out).
    panel->willShowUserView();
    panel->userLoginViewRegister(nullptr);
    // Serial and code are the second pair given to setUsers. No account exists yet to sign with,
    // so the camera's pair is used.
    panel->registerViewDeviceNO->setValue("VQ0001234");
    panel->registerViewVerifyCode->setValue("code77");
    panel->registerViewUsername->setValue("newviewer");
    panel->registerViewPwd->setValue(password);
    panel->registerViewVerifyPwd->setValue(password);
    panel->registerViewEmail->setValue("new@example.com");
    panel->registerViewDone(nullptr);
    ASSERT_TRUE(pump([&] { return outcomes->events.size() == 4; }));
    EXPECT_EQ(outcomes->events.back(), "register");
    for (const std::string& t :
         {std::string("<UserName>newviewer"), "<Password>" + password, std::string("new@example.com")})
        EXPECT_NE(last().find(t), std::string::npos) << t;

    panel->userLoginViewGetPwd(nullptr);
    panel->GetPwdViewUsername->setValue("newviewer");
    panel->getPwdViewDone(nullptr);
    ASSERT_TRUE(pump([&] { return outcomes->events.size() == 5; }));
    EXPECT_EQ(outcomes->events.back(), "claim");
    EXPECT_NE(last().find("<UserName>newviewer"), std::string::npos);

    panel->userLoginViewReset(nullptr);
    panel->resetAccountViewDeviceNO->setValue("VQ0001234");
    panel->resetAccountViewVerifyCode->setValue("code77");
    panel->resetAccountViewPwd->setValue(newPassword);
    panel->resetAccountViewConfirmPwd->setValue(newPassword);
    panel->resetAccountViewEmail->setValue("reset@example.com");
    panel->resetViewDone(nullptr);
    ASSERT_TRUE(pump([&] { return outcomes->events.size() == 6; }));
    EXPECT_EQ(outcomes->events.back(), "reset");
    // The serial typed in the form travels as EquipNo, and the new password must again start its
    // own element.
    for (const std::string& t :
         {std::string("<EquipNo>VQ0001234"), "<NewPassword>" + newPassword, std::string("reset@example.com")})
        EXPECT_NE(last().find(t), std::string::npos) << t;
    EXPECT_TRUE(prompts().empty() || prompts().size() == 1u); // only the early refusal may linger

    // Nothing kept the passwords but the credential store.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Both are looked for because both were typed: the first at log-in, change and registration,
    // the second at change and reset.
    for (const std::string& secret : {password, newPassword}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
        // kPasswordCredential is a key of the credential store, but it is looked up in the plain
        // settings too, in case the password was written there. A missing key reads as empty and
        // so differs from both passwords.
        for (const char* key : {kRememberFlagDefault, kAutoLoginFlagDefault, kUsernameDefault, kPasswordCredential})
            EXPECT_NE(rig.services.defaults->text(key).value_or(""), secret) << key;
        for (const auto& e : fs::recursive_directory_iterator(rig.dir.path()))
            if (e.is_regular_file()) {
                EXPECT_FALSE(fileHolds(e.path(), secret)) << e.path();
            }
    }
    // Shows that the settings were written at all; without it the checks above would also pass for
    // a log-in that stored nothing.
    EXPECT_EQ(rig.services.defaults->text(kUsernameDefault).value_or(""), "viewer");

    // The panel was handed a bare pointer to the connection, so it is let go first. The SIP
    // adapter is torn down after the test has released its connection.
    panel.reset();
    connection.reset();
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app::test
