// The add-camera windows: the checks of the cloud window in their order with their focus, the
// logged-out case, the LAN window handing on what was typed; and the cloud window end to end
// against the gSOAP cloud service peer on loopback.
#include <map>

#include "ClientWindowsRig.h"
#include "CloudService.h"
#include "crypto/Crypto.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "settings/VQAddDeviceWindowController.h"

namespace vq::app::test {
namespace {

using AddWindow = VQAddDeviceWindowController;
using LanWindow = VQAddLocalDeviceWindowController;

// Both callbacks write into one list, so a test can check their order as well as their number.
struct RecordingAddDelegate : VQAddDeviceWindowDelegate {
    std::vector<std::string> calls;
    void onAddDeviceWindowCancel() override { calls.push_back("cancel"); }
    void onAddDeviceWindowClose() override { calls.push_back("close"); }
};

// dicts grows only with "done", so its entries line up with the "done" calls and not with calls as
// a whole.
struct RecordingLanDelegate : VQAddLocalDeviceWindowDelegate {
    std::vector<std::string> calls;
    std::vector<std::map<std::string, std::string>> dicts;
    void onAddLocalDeviceWindowDone(const std::map<std::string, std::string>& d) override {
        calls.push_back("done");
        dicts.push_back(d);
    }
    void onAddLocalDeviceWindowCancel() override { calls.push_back("cancel"); }
    void onAddLocalDeviceWindowClose() override { calls.push_back("close"); }
};

// What the main window does with the connection's outcomes: on success it closes the add window
// and refreshes the list with 15 s; on failure it shows the cloud error message.
struct MainWindowDouble : sdk::CamConnectionDelegate {
    std::vector<std::string> events;
    // Weak, so that the double keeps neither the window nor the connection alive; each callback
    // locks them and skips the step if they are gone.
    std::weak_ptr<AddWindow> addWindow;
    std::weak_ptr<sdk::CamConnection> connection;
    void onAddDeviceSuccess() override {
        events.push_back("onAddDeviceSuccess");
        if (auto w = addWindow.lock()) w->window()->orderOut();
        sdk::SdkError e = 0;
        // Holds what the refresh call returned, that is, whether the request was taken, not
        // whether a list arrived.
        if (auto c = connection.lock()) refreshed = c->refreshNetworkDeviceList(kAddDeviceTimeoutSec, &e);
    }
    // Passes the code on to the window, which looks up its message in the table set by SetUp.
    void onAddDeviceFail(int64_t code) override {
        events.push_back("onAddDeviceFail " + std::to_string(code));
        if (auto w = addWindow.lock()) w->handleComConnectionError(sdk::SdkError(code));
    }
    bool refreshed = false;
};

// The service settings and the error table are shared beyond one test, so SetUp saves or replaces
// them and TearDown puts them back.
class AddDevice : public ClientWindowsFixture {
protected:
    void SetUp() override {
        // The account panel's table stands in as a recording table of two rows.
        setCloudErrorKeys([this](sdk::SdkError code) -> std::optional<std::string> {
            // Records each code looked up, including those without a message, so a test can tell a
            // lookup that found nothing from no lookup at all.
            asked.push_back(code);
            if (code == -39) return "kIPCAMErrorPending";
            if (code == sdk::kSdkErrAddDevice409) return "kIPCAMErrorAddDeviceInUse"; // the service's -409
            return std::nullopt;
        });
        sdk::SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        sdk::SipAdapter::setOperationSettings(s);
        // Copied before the first change below, since TearDown restores from it.
        saved = sdk::soapServiceSettings();
        sdk::soapServiceSettings().endpointUrl = "http://127.0.0.1:9/ipcam/soapservice"; // nothing listens
        sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
        // Created after the listening address and the service settings are in place.
        connection = sdk::CamConnection::init();
    }
    void TearDown() override {
        // Windows go first, then the connection, and the loop then runs what they left queued
        // while the test's settings still hold. The error table goes last; its function captures
        // this fixture and must not outlive it.
        windows.clear();
        connection.reset();
        rig.runLoop.runUntilIdle();
        sdk::soapServiceSettings() = saved;
        setCloudErrorKeys(nullptr);
    }
    // The window gets the connection held at this moment, so a test that replaces the connection
    // has to do so before the call. The list keeps the window alive until TearDown.
    std::shared_ptr<AddWindow> openAdd() {
        auto w = open<AddWindow>(addDelegate);
        w->setCamConnection(connection);
        windows.push_back(w);
        return w;
    }
    static void fill(AddWindow& w, const std::string& serial, const std::string& code) {
        w.deviceNO->setValue(serial);
        w.deviceVerifyCode->setValue(code);
    }

    std::shared_ptr<sdk::CamConnection> connection;
    std::shared_ptr<RecordingAddDelegate> addDelegate = std::make_shared<RecordingAddDelegate>();
    std::vector<sdk::SdkError> asked;
    std::vector<std::shared_ptr<ui::appkit::WindowController>> windows;
    sdk::SoapServiceSettings saved;
};

// The connection is left as created, not logged in. Empty, malformed and acceptable fields all end
// in the same message, which shows that the login is checked before the fields.
TEST_F(AddDevice, LoggedOutShowsItsMessageAndCancelsWhateverTheFieldsHold) {
    auto w = openAdd();
    EXPECT_EQ(w->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
    for (const auto& [serial, code] :
         std::vector<std::pair<std::string, std::string>>{{"", ""}, {"AB-1", "x y"}, {"ABC123", "code1"}}) {
        SCOPED_TRACE(serial);
        // Cleared for each row, so the single "cancel" expected below belongs to this click.
        addDelegate->calls.clear();
        fill(*w, serial, code);
        auto* ok = dynamic_cast<ui::Button*>(w->window()->findView("addDeviceDone"));
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(ok->performClick());
        EXPECT_EQ(takePrompts(), texts({"kIpcamAddDeviceUserIsNotLogin"}));
        EXPECT_EQ(addDelegate->calls, std::vector<std::string>{"cancel"});
        // The refusal leaves the typed number in its field.
        EXPECT_EQ(w->deviceNO->value(), serial);
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(AddDevice, TheChecksInOrderWithTheirFocus) {
    connection->setIsLoggedIn(true);
    auto w = openAdd();
    struct Row {
        const char *serial, *code, *key;
        ui::TextField* AddWindow::*focus; // null: unchanged
    };
    // Each row fails at one check, and several also hold a later fault to prove the order: an
    // empty number is reported although "x-y" is a bad code too. Hyphen, space, underscore and
    // bytes above 127 are refused, while "AB12" passes as a number.
    const Row rows[] = {
        {"", "x-y", "kIpcamDeviceNOIsEmpty", nullptr},
        {"AB-12", "", "kIpcamDeviceNOIsWrong", &AddWindow::deviceNO}, // before the code is looked at
        {"AB 12", "x-y", "kIpcamDeviceNOIsWrong", &AddWindow::deviceNO},
        {"AB\xc3\xa9", "x", "kIpcamDeviceNOIsWrong", &AddWindow::deviceNO}, // above 127: not in the default locale
        {"AB12", "", "kIpcamDeviceVerifyCodeIsEmpty", nullptr},
        {"AB12", "ab_c", "kIpcamDeviceVerifyCodeIsWrong", &AddWindow::deviceVerifyCode},
        {"AB12", "ab c", "kIpcamDeviceVerifyCodeIsWrong", &AddWindow::deviceVerifyCode},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.serial) + " / " + r.code);
        fill(*w, r.serial, r.code);
        // Focus is taken away first, so that the field from the previous row cannot pass for one
        // focused by this row.
        w->window()->makeFirstResponder(nullptr);
        const ui::Responder* before = w->window()->firstResponder();
        w->addDeviceDone(nullptr);
        EXPECT_EQ(takePrompts(), texts({r.key}));
        // A null member pointer means the check must not move the focus; otherwise the window's
        // own field is looked up through it.
        EXPECT_EQ(w->window()->firstResponder(), r.focus ? (*w).*r.focus : before);
        EXPECT_EQ(w->deviceNO->value(), r.serial);
        EXPECT_EQ(w->deviceVerifyCode->value(), r.code);
    }
    EXPECT_TRUE(addDelegate->calls.empty());
    EXPECT_EQ(connection->opTimer(), nullptr); // nothing was sent
}

TEST_F(AddDevice, ARequestThatCannotStartShowsTheCloudMessageOfItsCode) {
    connection->setIsLoggedIn(true);
    auto w = openAdd();
    fill(*w, "ABC123", "code1");
    // The first request goes out (to a port where nothing listens); a second one while it is
    // pending is refused with -39, Return in the code field as OK.
    w->addDeviceDone(nullptr);
    // The timer shows that the first request is still pending, which the refusal of the second
    // depends on.
    EXPECT_NE(connection->opTimer(), nullptr);
    EXPECT_TRUE(takePrompts().empty());
    pressReturn("addDevice/deviceVerifyCode");
    // Exactly one lookup: the first request, still pending, has not reported an error.
    EXPECT_EQ(asked, std::vector<sdk::SdkError>{-39});
    EXPECT_EQ(takePrompts(), texts({"kIPCAMErrorPending"}));
    // A code without a row shows nothing.
    w->handleComConnectionError(-2);
    EXPECT_TRUE(prompts().empty());
    auto* cancel = dynamic_cast<ui::Button*>(w->window()->findView("addDeviceCancel"));
    ASSERT_TRUE(cancel && cancel->performClick());
    EXPECT_EQ(addDelegate->calls, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(w->window()->performClose());
    // Cancel alone does not report "close"; that comes from closing the window.
    EXPECT_EQ(addDelegate->calls, (std::vector<std::string>{"cancel", "close"}));
    // The pending request is dropped, and the loop then runs one second past the request's time
    // limit, so that leftover timers expire inside this test.
    connection->cancel();
    rig.loop->runForSec(kAddDeviceTimeoutSec + 1);
}

TEST_F(AddDevice, EndToEndAgainstTheCloudService) {
    vq::test::CloudService peer;
    ASSERT_TRUE(peer.running());
    // Replaces the dead address from SetUp before the new connection is made.
    sdk::soapServiceSettings().endpointUrl = peer.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    connection.reset(); // one connection at a time: it owns the signalling adapter
    connection = sdk::CamConnection::init();
    auto main = std::make_shared<MainWindowDouble>();
    connection->setDelegate(main);
    main->connection = connection;
    connection->setIsLoggedIn(true);
    // Opened after the swap, so the window works with the new connection.
    auto w = openAdd();
    main->addWindow = w;

    // Counts events from the start of the test, not since the last wait: wait(2) needs the failure
    // and the success together.
    const auto wait = [&](size_t n) { return rig.runLoop.runUntil([&] { return main->events.size() >= n; }, 10.0); };
    // The service's -409 reaches the delegate as kSdkErrAddDevice409, for which SetUp has a
    // message.
    peer.setAnswer("<WSResponse><ErrorInfo><Code>-409</Code><Description>d</Description></ErrorInfo></WSResponse>");
    fill(*w, "Cam01", "Secret7");
    w->addDeviceDone(nullptr);
    ASSERT_TRUE(wait(1));
    EXPECT_EQ(main->events, std::vector<std::string>{"onAddDeviceFail " + std::to_string(sdk::kSdkErrAddDevice409)});
    EXPECT_EQ(takePrompts(), texts({"kIPCAMErrorAddDeviceInUse"}));
    // The window stays open after a failure, and the next attempt sends the same fields without
    // typing them again.
    EXPECT_TRUE(w->window()->isVisible());

    peer.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo></WSResponse>");
    w->addDeviceDone(nullptr);
    ASSERT_TRUE(wait(2));
    EXPECT_EQ(main->events.back(), "onAddDeviceSuccess");
    EXPECT_FALSE(w->window()->isVisible());
    EXPECT_TRUE(main->refreshed);
    // The timer now belongs to the list refresh that the double started on success.
    ASSERT_NE(connection->opTimer(), nullptr);

    const auto requests = peer.requests();
    // At least two, since the list refresh may already have reached the peer as well; the two add
    // requests come first.
    ASSERT_GE(requests.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].field("EquipNo"), "Cam01");
        // The code goes as the lower-case hex of its MD5.
        EXPECT_EQ(requests[i].field("EquipAuthenticationCode"), crypto::md5Hex("Secret7"));
        const std::string hex = *requests[i].field("EquipAuthenticationCode");
        // MD5 gives 16 bytes, which makes 32 hex digits.
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    connection->cancel();
    rig.loop->runForSec(kAddDeviceTimeoutSec + 1);
    connection.reset();
}

TEST_F(AddDevice, TheLanWindowHandsOnWhatWasTyped) {
    auto lan = std::make_shared<RecordingLanDelegate>();
    auto w = open<LanWindow>(lan);
    EXPECT_EQ(w->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
    struct Row {
        const char *addr, *port, *key;
    };
    // With both fields empty the address is reported, so it is checked before the port.
    const Row rows[] = {{"", "80", "kIpcamAddLocalDeviceIpAddrIsEmpty"},
                        {"", "", "kIpcamAddLocalDeviceIpAddrIsEmpty"},
                        {"10.0.0.2", "", "kIpcamAddLocalDeviceIpPortIsEmpty"}};
    for (const auto& r : rows) {
        w->ipAddr->setValue(r.addr);
        w->ipPort->setValue(r.port);
        w->addLocalDeviceDone(nullptr);
        EXPECT_EQ(takePrompts(), texts({r.key}));
    }
    EXPECT_TRUE(lan->calls.empty());
    // Only emptiness is checked in this window: an impossible address and a port of letters are
    // handed on unchanged.
    w->ipAddr->setValue("999.1.1.1");
    w->ipPort->setValue("abc");
    auto* ok = dynamic_cast<ui::Button*>(w->window()->findView("addLocalDeviceDone"));
    ASSERT_TRUE(ok && ok->performClick());
    // The spaces around the address must arrive as typed.
    w->ipAddr->setValue(" 10.0.0.9 ");
    pressReturn("addLocalDevice/ipPort"); // Return in either field
    pressReturn("addLocalDevice/ipAddr");
    EXPECT_TRUE(takePrompts().empty());
    using D = std::map<std::string, std::string>;
    // One entry from the button and two from Return, once in each field.
    EXPECT_EQ(lan->dicts, (std::vector<D>{{{"ipAddr", "999.1.1.1"}, {"ipPort", "abc"}},
                                          {{"ipAddr", " 10.0.0.9 "}, {"ipPort", "abc"}},
                                          {{"ipAddr", " 10.0.0.9 "}, {"ipPort", "abc"}}}));
    auto* cancel = dynamic_cast<ui::Button*>(w->window()->findView("addLocalDeviceCancel"));
    ASSERT_TRUE(cancel && cancel->performClick());
    EXPECT_TRUE(w->window()->performClose());
    EXPECT_EQ(lan->calls, (std::vector<std::string>{"done", "done", "done", "cancel", "close"}));
}

} // namespace
} // namespace vq::app::test
