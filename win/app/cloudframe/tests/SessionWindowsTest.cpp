// The session's real windows in turn, on the shipped skins over the recording CloudAcct, IdleGate,
// DevSetup and UdpLink fakes: a log-in shows the cloud device window with the account's cameras,
// its return shows a new login window with the remembered values that does not log in by itself,
// removing the account's last camera leaves an empty remembered credential behind; LAN mode and its
// return replace each other the same way; the login window's buttons open the real registration
// and recovery windows, the cloud device window's "BtnAdd" the real add-camera dialog, and both
// device windows' command 664 the About box.
#include <gtest/gtest.h>

#include "SkinTestRig.h"
#include "apptest/FakeCloudAcct.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "cloudframe/InternetFrame.h"
#include "cloudframe/SessionWindows.h"
#include "com/Registry.h"
#include "lists/About.h"
#include "lists/AccountDialogs.h"
#include "lists/SessionChain.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;

namespace {

// Gathers the handles first and lets callers act afterwards, so nothing is posted or cast while
// the enumeration is running. The callback captures nothing, as a Win32 callback must, so the
// vector travels through the LPARAM.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            // FALSE would stop the enumeration after the first window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
// The living windows of a class (hidden and parked ones too).
template <class T> std::vector<T*> Living() {
    std::vector<T*> out;
    // FromHandlePermanent gives null for a handle without a lasting CWnd object, and dynamic_cast
    // passes that null on, so foreign windows drop out here. Windows of a class derived from T
    // count too.
    for (HWND hwnd : ThreadWindows())
        if (auto* w = dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd))) out.push_back(w);
    return out;
}
// Takes the first visible match in enumeration order, or null. Callers assert the result before
// using it.
template <class T> T* Visible() {
    for (T* w : Living<T>())
        if (::IsWindowVisible(w->GetSafeHwnd())) return w;
    return nullptr;
}

// Wires a session chain to the fakes and an in-memory credential store. A test sets the service's
// answers, starts the chain, pumps, and then drives whichever window is up. Windows replace one
// another, so each is looked up again after a click that may have ended the previous one.
class SessionWindows : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        vq::com::RegistryTree::Instance().Open(folder.path());
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        // Each id gets a text that carries its own number, so a wrong string is recognisable in a
        // failure.
        for (uint32_t id : {104u, 119u, 297u, 381u, 382u, 413u, 414u, 415u, 437u, 377u, 703u, 705u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[kTextYes] = "Yes";
        strings->table.byId[kTextNo] = "No";
        strings->table.byId[kTextOK] = "OK";
        SetResourceStrings(strings);
        app::UseAccountWindows();
        // The opener is registered by address and is a member of this fixture, so TearDown has to
        // unregister it before the fixture goes.
        SetDeviceWindowOpener(&opener);
        app::SessionWindowsSetup setup;
        // The device windows and the chain share one store, so a log-in emptied from a device
        // window is what the next login window reads.
        setup.credentials = &store;
        chain = std::make_unique<app::SessionChain>(&store, app::DeviceWindowsOf(setup));
    }
    void TearDown() override {
        // The chain goes first, then the windows still left are closed and pumped out while the
        // opener and the session are still in place. Resetting those earlier would leave closing
        // windows without them.
        chain.reset();
        // WM_CLOSE is posted, not sent, so no window is destroyed while the loop walks the
        // handles. The Pump below carries the closing out.
        for (HWND hwnd : ThreadWindows())
            if (::IsWindow(hwnd) && CWnd::FromHandlePermanent(hwnd)) ::PostMessageA(hwnd, WM_CLOSE, 0, 0);
        Pump();
        SetDeviceWindowOpener(nullptr);
        CUserLogin::SetRegistrationMaker(nullptr);
        CUserLogin::SetRecoveryMaker(nullptr);
        app::EndCloudSession();
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    // The log-in reply with the account's cameras.
    void Account(const std::vector<std::pair<std::string, std::string>>& cameras) {
        // These answers must be in place before LogIn, because the device window builds its list
        // from the log-in reply.
        cloud.answers[0x200000b] = "session-1";
        cloud.answers[0x200000f] = "2"; // no bulletin
        cloud.answers[0x2000023] = "owner@example";
        cloud.answers[kCloudDeviceCountKey] = std::to_string(cameras.size());
        for (size_t i = 0; i < cameras.size(); ++i) {
            // Each camera has a block of 64 keys: camera 0 starts at the list base, camera 1 at
            // base + 64, and the field constants are offsets inside the block.
            const uint32_t k = kCloudLoginListBase + 64 * uint32_t(i);
            cloud.answers[k + DEVICE_FIELD_EQUIP_NO] = cameras[i].first;
            cloud.answers[k + DEVICE_FIELD_NAME] = cameras[i].second;
            cloud.answers[k + DEVICE_FIELD_ONLINE] = "1";
        }
    }
    // True when the quit message came.
    bool Click(CSkinDialog& window, const char* name) {
        // The control is looked up without a null check, so the name must exist in the window's
        // skin. The click may destroy the window, so the caller must not use the reference
        // afterwards unless the window is known to stay.
        ClickAt(CentreOnScreen(window.GetSafeHwnd(), window.Control(name)->GetPos()));
        return Pump();
    }
    // Needs the chain started and pumped, so that a login window exists. On success that window is
    // gone when this returns.
    void LogIn() {
        CUserLogin& login = *chain->Login();
        login.Control("EditUserName")->SetText("alice");
        login.Control("EditPassword")->SetText("secret");
        EXPECT_FALSE(Click(login, "BtnLogin")) << "the login window that handed over ends nothing";
    }
    std::string StoredKey() {
        // A missing entry and one that holds something other than a string both come back as an
        // empty string.
        auto it = store.items.find(app::kUserKeyCredential);
        const std::string* text = it == store.items.end() ? nullptr : std::get_if<std::string>(&it->second);
        return text ? *text : std::string();
    }

    vq::test::TempDir folder{"vq_session_windows"};
    vq::apptest::FakeCloudAcct cloud;
    vq::apptest::FakeIdleGate idle;
    vq::apptest::FakeDevSetup dev;
    vq::apptest::FakeUdpLink udp;
    // Declared before the chain, which keeps a pointer to it, so it is also destroyed after it.
    vq::ui::MemoryCredentialStore store;
    app::ProgramDeviceWindows opener;
    std::unique_ptr<app::SessionChain> chain;
};

TEST_F(SessionWindows, ALogInShowsTheCloudDeviceWindowAndItsReturnANewLoginWindow) {
    Account({{"SN-1", "porch"}, {"SN-2", "garage"}});
    app::LoginValues start;
    chain->Start(start);
    Pump();
    LogIn();
    CInternetFrame* frame = Visible<CInternetFrame>();
    ASSERT_NE(frame, nullptr) << "the cloud device window follows the log-in";
    // Living counts hidden windows as well, so zero means the login window was destroyed and not
    // just hidden.
    EXPECT_EQ(Living<CUserLogin>().size(), 0u);
    ASSERT_EQ(frame->List()->GetRowCount(), 2);
    // Column 1 holds the camera's name and column 2 its serial number.
    EXPECT_EQ(frame->GetItemText(frame->List(), 0, 1), "porch");
    EXPECT_EQ(frame->GetItemText(frame->List(), 1, 2), "SN-2");
    EXPECT_EQ(frame->Control("TextUserName")->GetText(), "owner@example");
    // "BtnBack": logged out on the session's endpoint, and a new login window with the remembered
    // values that does not log in by itself.
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, true, "alice", "secret"));
    EXPECT_FALSE(Click(*frame, "BtnBack")) << "no quit";
    EXPECT_EQ(cloud.callsOf("RemoteServiceInit").back().args[1], "3") << "the log-out";
    EXPECT_EQ(Living<CInternetFrame>().size(), 0u);
    ASSERT_EQ(Living<CUserLogin>().size(), 1u);
    CUserLogin* second = chain->Login();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsWindowVisible());
    EXPECT_EQ(second->Control("EditUserName")->GetText(), "alice");
    EXPECT_EQ(second->m_nAutoLogin, 1);
    EXPECT_EQ(second->m_nSessionKind, 0) << "not logged in by itself";
    // One call for the log-in and one for the log-out; a third would mean the new window had
    // logged in by itself despite the remembered automatic log-in.
    EXPECT_EQ(cloud.callsOf("RemoteServiceInit").size(), 2u);
    EXPECT_TRUE(app::Session().sessionId.empty());
}

TEST_F(SessionWindows, RemovingTheLastCameraEmptiesTheRememberedLogInAndReturns) {
    Account({{"SN-1", "porch"}});
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, false, "alice", "secret"));
    chain->Start({});
    Pump();
    LogIn();
    CInternetFrame* frame = Visible<CInternetFrame>();
    ASSERT_NE(frame, nullptr);
    // The row's tag carries the pointer to its entry. The entry is made current first, since the
    // action is given no camera of its own.
    frame->SetCurrentEntry(reinterpret_cast<DeviceEntry*>(frame->List()->GetRowAt(0)->GetTag()));
    frame->RunDeviceAction(DeviceAction::Delete);
    Pump();
    CMessageHint* question = Visible<CMessageHint>();
    ASSERT_NE(question, nullptr) << "the only camera is asked for";
    ::PostMessageA(question->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
    Pump();
    // User name and password are joined by a colon, both empty here. The byte 0x3A is 00111010,
    // which splits into 001110 (14, "O") and 100000 (32, "g"), followed by two padding signs.
    EXPECT_EQ(StoredKey(), "Og==") << "the Base64 of \":\"";
    EXPECT_EQ(Living<CInternetFrame>().size(), 0u);
    ASSERT_NE(chain->Login(), nullptr);
    EXPECT_TRUE(chain->Login()->IsWindowVisible());
    EXPECT_EQ(chain->Login()->Control("EditUserName")->GetText(), "") << "the account is gone";
}

TEST_F(SessionWindows, LanModeAndItsReturnReplaceEachOther) {
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, true, "alice", "secret"));
    // Starts with default values, so the automatic log-in stored above does not act on this first
    // window; it shows up in the second one, after the return from LAN mode.
    chain->Start({});
    Pump();
    EXPECT_FALSE(Click(*chain->Login(), "BtnLocalMag")) << "no quit";
    CLocalFrame* lan = Visible<CLocalFrame>();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(Living<CUserLogin>().size(), 0u);
    EXPECT_EQ(udp.count("InitUdpSocketIntf"), 1u);
    EXPECT_FALSE(Click(*lan, "BtnReturn")) << "no quit";
    EXPECT_EQ(Living<CLocalFrame>().size(), 0u);
    ASSERT_EQ(Living<CUserLogin>().size(), 1u);
    CUserLogin* second = chain->Login();
    EXPECT_TRUE(second->IsWindowVisible());
    EXPECT_EQ(second->Control("EditUserName")->GetText(), "alice");
    EXPECT_EQ(second->m_nAutoLogin, 1);
    EXPECT_EQ(second->m_nSessionKind, 0) << "not logged in by itself";
    // Matches the single InitUdpSocketIntf above: leaving LAN mode releases the socket interface
    // once.
    EXPECT_EQ(udp.count("DeinitUdpSocketIntf"), 1u);
    // Covers the whole test: neither login window nor LAN mode sent a cloud request.
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    // Its close button ends the program.
    EXPECT_TRUE(Click(*second, "BtnClose"));
}

TEST_F(SessionWindows, TheLoginWindowsButtonsOpenTheRegistrationAndRecoveryWindows) {
    chain->Start({});
    Pump();
    CUserLogin& login = *chain->Login();
    Click(login, "BtnRegisterNew");
    ASSERT_EQ(Living<CRegNewAccount>().size(), 1u);
    EXPECT_TRUE(IsRegNewAccountOpen()) << "one flag, whichever opener";
    Click(login, "BtnRegisterNew");
    EXPECT_EQ(Living<CRegNewAccount>().size(), 1u) << "a second click activates the open one";
    // SendMessage returns after the window has handled the close; the Pump then delivers whatever
    // was posted meanwhile, before the flag is read.
    Living<CRegNewAccount>()[0]->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_FALSE(IsRegNewAccountOpen());
    Click(login, "BtnGetPassword");
    ASSERT_EQ(Living<CGetPassward>().size(), 1u);
    EXPECT_TRUE(IsGetPasswardOpen());
    Living<CGetPassward>()[0]->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_FALSE(IsGetPasswardOpen());
}

TEST_F(SessionWindows, TheDeviceWindowsOpenTheAddCameraDialogAndTheAboutBox) {
    Account({{"SN-1", "porch"}});
    chain->Start({});
    Pump();
    LogIn();
    CInternetFrame* frame = Visible<CInternetFrame>();
    ASSERT_NE(frame, nullptr);
    Click(*frame, "BtnAdd");
    ASSERT_EQ(Living<CAddInternetDevice>().size(), 1u);
    // The frame's own pointer and the living window must be the same object.
    EXPECT_EQ(frame->AddCameraWindow(), Living<CAddInternetDevice>()[0]);
    EXPECT_FALSE(frame->Control("BtnRefresh")->IsEnabled()) << "disabled while it is open";
    Living<CAddInternetDevice>()[0]->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_TRUE(frame->Control("BtnRefresh")->IsEnabled());
    // The cloud device window's About is modeless, one at a time.
    frame->SendMessage(WM_COMMAND, kAboutCommand, 0);
    Pump();
    EXPECT_TRUE(IsAboutOpen());
    EXPECT_FALSE(frame->Control("BtnRefresh")->IsEnabled());
    frame->SendMessage(WM_COMMAND, kAboutCommand, 0);
    Pump();
    // Alive counts objects, not windows, so this also rules out a second box that was created but
    // never shown.
    EXPECT_EQ(CAbout::Alive(), 1);
    Living<CAbout>()[0]->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_FALSE(IsAboutOpen());
    EXPECT_TRUE(frame->Control("BtnRefresh")->IsEnabled());
    // The LAN device window's About is modal over it.
    Click(*frame, "BtnBack");
    // The login window is fetched from the chain again, because "BtnBack" has just destroyed the
    // cloud device window and made a new login window.
    Click(*chain->Login(), "BtnLocalMag");
    CLocalFrame* lan = Visible<CLocalFrame>();
    ASSERT_NE(lan, nullptr);
    // Returns although the box is modal: the modality is kept as state, not as a nested loop that
    // would block the test here.
    lan->SendMessage(WM_COMMAND, kAboutCommand, 0);
    Pump();
    ASSERT_EQ(CAbout::Alive(), 1);
    EXPECT_FALSE(lan->IsWindowEnabled()) << "modal over the LAN window";
    Living<CAbout>()[0]->SendMessage(WM_COMMAND, IDOK, 0);
    Pump();
    // The object is freed when the modal state ends, and the LAN window accepts input again.
    EXPECT_EQ(CAbout::Alive(), 0);
    EXPECT_TRUE(lan->IsWindowEnabled());
}

} // namespace
