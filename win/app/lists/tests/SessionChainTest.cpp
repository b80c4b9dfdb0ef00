// The session's windows in turn, with recording doubles of the two device windows on their shipped
// skins: a log-in hands over to the cloud device window and "BtnLocalMag" to the LAN one once the
// login window has gone; a return destroys the device window and the old login window and shows a
// new login window that never logs in by itself; the quit message ends what is open and nothing
// follows; fifty log-in and log-out cycles, cloud and LAN alternating, leave one login window alive
// at a time and the window count flat.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes the program holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "SkinTestRig.h"
#include "apptest/FakeCloudAcct.h"
#include "com/Registry.h"
#include "lists/SessionChain.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;

namespace {

// Every window of the thread, hidden and parked ones too.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
template <class T> int Living() {
    int n = 0;
    for (HWND hwnd : ThreadWindows())
        if (dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd))) ++n;
    return n;
}

class DeviceWindow : public CSkinDialog {
public:
    using CSkinDialog::CSkinDialog;
};

// A device window that records what the chain asked of it; the user's return is LogOut.
class DeviceDouble : public app::DeviceSession {
public:
    DeviceDouble(app::DeviceKind kind, std::vector<std::string>& log, int& alive)
        : kind_(kind), log_(log), alive_(alive) {
        ++alive_;
    }
    ~DeviceDouble() override { --alive_; }
    void Open(std::function<void(bool)> ended) override {
        log_.push_back(std::string("open ") + name());
        window_ = std::make_unique<DeviceWindow>(
            *FindSkinDialog(kind_ == app::DeviceKind::Cloud ? "CInternetFrame" : "CLocalFrame"));
        window_->DoModal([this, ended](INT_PTR r) {
            log_.push_back(std::string("ended ") + name() + " " + std::to_string(r));
            ended(r == IDOK);
        });
    }
    void Close() override {
        log_.push_back(std::string("close ") + name());
        if (window_ && window_->GetSafeHwnd()) window_->DestroyWindow();
    }
    void LogOut() { window_->EndDialog(IDOK); }
    DeviceWindow* Window() const { return window_.get(); }

private:
    const char* name() const { return kind_ == app::DeviceKind::Cloud ? "cloud" : "lan"; }
    app::DeviceKind kind_;
    std::vector<std::string>& log_;
    int& alive_;
    std::unique_ptr<DeviceWindow> window_;
};

class SessionChainTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        vq::com::RegistryTree::Instance().Open(folder.path());
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {381u, 382u, 413u, 414u, 415u, 437u, 377u})
            strings->table.byId[id] = "text " + std::to_string(id);
        SetResourceStrings(strings);
        cloud.answers = {{0x200000b, "session-1"}, {0x200000f, "2"}}; // no bulletin
        chain = std::make_unique<app::SessionChain>(&store, [this](app::DeviceKind kind) {
            auto d = std::make_unique<DeviceDouble>(kind, log, devicesAlive);
            current = d.get();
            return d;
        });
    }
    void TearDown() override {
        chain.reset();
        Pump();
        app::EndCloudSession();
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    void Click(CUserLogin& login, const char* name) {
        ClickAt(CentreOnScreen(login.GetSafeHwnd(), login.Control(name)->GetPos()));
        Pump();
    }
    void LogIn(const char* user) {
        CUserLogin& login = *chain->Login();
        login.Control("EditUserName")->SetText(user);
        login.Control("EditPassword")->SetText("secret");
        Click(login, "BtnLogin");
    }

    vq::test::TempDir folder{"vq_session_chain"};
    vq::apptest::FakeCloudAcct cloud;
    vq::ui::MemoryCredentialStore store;
    std::vector<std::string> log;
    int devicesAlive = 0;
    DeviceDouble* current = nullptr;
    std::unique_ptr<app::SessionChain> chain;
};

TEST_F(SessionChainTest, AReturnEndsTheDeviceWindowAndTheOldLoginWindowAndShowsANewOne) {
    app::LoginValues start;
    start.autoLogin = start.autoLoginNow = true;
    start.remember = true;
    start.userName = "alice";
    start.password = "secret";
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, true, "alice", "secret"));
    chain->Start(start);
    Pump();
    // Auto-login at start: the cloud device window follows once the login window has gone.
    EXPECT_EQ(log, std::vector<std::string>{"open cloud"});
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(::IsWindowVisible(current->Window()->GetSafeHwnd()));
    EXPECT_EQ(Living<CUserLogin>(), 0) << "the old login window's window is gone";
    EXPECT_EQ(::GetWindow(current->Window()->GetSafeHwnd(), GW_OWNER), nullptr);
    CUserLogin* first = chain->Login();
    current->LogOut();
    Pump();
    EXPECT_EQ(log, (std::vector<std::string>{"open cloud", "ended cloud 1", "close cloud"}));
    EXPECT_EQ(devicesAlive, 0);
    EXPECT_EQ(chain->LoginsMade(), 2);
    ASSERT_NE(chain->Login(), nullptr);
    EXPECT_NE(chain->Login(), first);
    EXPECT_EQ(Living<CUserLogin>(), 1);
    // The new login window has the remembered values and does not log in by itself.
    EXPECT_EQ(chain->Login()->Control("EditUserName")->GetText(), "alice");
    EXPECT_EQ(chain->Login()->m_nAutoLoginNow, 0);
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 1u);
    EXPECT_EQ(app::Session().sessionId, "") << "the cloud session ended with the return";
    // LAN mode from the new login window, and the quit message from there: nothing follows.
    Click(*chain->Login(), "BtnLocalMag");
    EXPECT_EQ(log.back(), "open lan");
    EXPECT_EQ(AfxEndModalSessions(), 1);
    Pump();
    EXPECT_EQ(log.back(), "ended lan -1");
    EXPECT_EQ(chain->LoginsMade(), 2);
    EXPECT_EQ(Living<CUserLogin>(), 0);
}

TEST_F(SessionChainTest, FiftyLogInAndLogOutCyclesLeaveOneLoginWindowAndTheCountsFlat) {
    chain->Start({});
    Pump();
    size_t windowsAfterFirst = 0;
#if defined(__SANITIZE_ADDRESS__)
    size_t bytesAfterTen = 0;
#endif
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_NE(chain->Login(), nullptr);
        EXPECT_EQ(Living<CUserLogin>(), 1);
        if (cycle % 2 == 0) {
            LogIn("alice");
        } else {
            Click(*chain->Login(), "BtnLocalMag");
        }
        ASSERT_EQ(devicesAlive, 1);
        EXPECT_EQ(log.back(), cycle % 2 == 0 ? "open cloud" : "open lan");
        EXPECT_EQ(Living<CUserLogin>(), 0);
        EXPECT_EQ(Living<DeviceWindow>(), 1);
        current->LogOut();
        Pump();
        EXPECT_EQ(devicesAlive, 0);
        EXPECT_EQ(Living<DeviceWindow>(), 0);
        if (cycle == 0) windowsAfterFirst = ThreadWindows().size();
        EXPECT_EQ(ThreadWindows().size(), windowsAfterFirst);
#if defined(__SANITIZE_ADDRESS__)
        if (cycle == 10) bytesAfterTen = __sanitizer_get_current_allocated_bytes();
#endif
    }
    EXPECT_EQ(chain->LoginsMade(), 51);
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 25u);
#if defined(__SANITIZE_ADDRESS__)
    const size_t bytes = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(bytes, bytesAfterTen + 256 * 1024) << "memory stays flat over forty cycles";
#endif
}

} // namespace
