// The device outline end to end on loopback: the gSOAP cloud service on a free port lists the
// account's three cameras after a log-in; removing one (confirmed in the scripted alert) sends
// RemoveDevice and the refresh that follows lists two; a name edited in a row goes out in
// ConfigureDeviceInfo; the group's refresh waits 5 s. The camera simulator's LAN module answers a
// search, and its camera is the LAN group's row. Both peers are stopped by their pids.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AppRig.h"
#include "CloudService.h"
#include "SettingsRig.h"
#include "app/account/VQUserViewController.h"
#include "app/outline/VQOutlineView.h"
#include "app/outline/VQTableCellViews.h"
#include "foundation/NetInterfaces.h"
#include "foundation/UrlLoader.h"
#include "lanconfig/LocalSetting.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/services/Alerts.h"

namespace vq::app::test {
namespace {

// One body serves log-in, removal and refresh alike, since it carries the session, the SIP server
// and the device list together. Names go in unescaped, so they must already be valid XML text.
std::string listOf(const std::vector<std::tuple<const char*, const char*, int>>& cameras) {
    std::string items;
    for (const auto& [serial, name, online] : cameras)
        items += std::string("<Item><EquipNo>") + serial + "</EquipNo><Name>" + name + "</Name><Account>a-" + serial +
                 "</Account><Online>" + std::to_string(online) + "</Online><Platform>A2000</Platform></Item>";
    return "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
           "<SessionID>S-1</SessionID><UserConfigInfo><SipServer><Name>sip</Name><Domain>127.0.0.1</Domain>"
           "<IP>127.0.0.1</IP><Port>9</Port></SipServer></UserConfigInfo><UserDeviceList>" +
           items + "</UserDeviceList></WSResponse>";
}

// Notes each outcome as a word, with the error code added on failure. Waiting for "login"
// therefore does not accept "login 5"; a failed operation shows up as a wait that runs out.
class Outcomes : public sdk::CamConnectionDelegate {
public:
    void onLoginSuccess() override { events.push_back("login"); }
    void onLoginFail(int64_t e) override { events.push_back("login " + std::to_string(e)); }
    void onRefreshNetworkDeviceListSuccess() override { events.push_back("refresh"); }
    void onRefreshNetworkDeviceListFail(int64_t e) override { events.push_back("refresh " + std::to_string(e)); }
    void onRemoveDeviceSuccess() override { events.push_back("remove"); }
    void onRemoveDeviceFail(int64_t e) override { events.push_back("remove " + std::to_string(e)); }
    void onConfigureDeviceInfoSuccess() override { events.push_back("configure"); }
    void onConfigureDeviceInfoFail(int64_t e) override { events.push_back("configure " + std::to_string(e)); }
    std::vector<std::string> events;
};

// Keeps the found cameras after the callback returns, so the test can hand them to the panel
// later.
class Search : public lan::LocalSettingDelegate {
public:
    void onSearchCameraFinished(lan::LocalSetting&, const std::vector<sdk::TermDeviceRef>& list) override {
        found = list;
        done = true;
    }
    std::vector<sdk::TermDeviceRef> found;
    bool done = false;
};

TEST(DeviceOutlinePeer, TheCloudGroupFollowsTheServiceAndTheLanGroupTheSimulatorsSearch) {
    vq::net::setLanInterfaceNames("vq-none"); // the log-in's LAN probe belongs in the lab
    AppRig rig;
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    // The settings are shared and handed out by reference, so this copy is what the last step puts
    // back for later tests.
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    // The service is given the MD5 of the password in hex while login() gets the plain text, so
    // the two must be changed together.
    cloud.setUsers({{"viewer", urlauth::md5Hex("Secret42")}});
    cloud.setAnswer(listOf({{"VQ0000001", "Porch", 0}, {"VQ0000002", "Hall", 1}, {"VQ0000003", "Shed", 0}}));

    auto connection = sdk::CamConnection::init();
    auto outcomes = std::make_shared<Outcomes>();
    // The connection reports to the recorder, not to the panel. That is why the test calls the
    // panel's success methods itself after each outcome.
    connection->setDelegate(outcomes);
    // Runs both the rig's loop and the main loop before testing the condition, and tests the
    // condition before the deadline, so a result that arrives in the last turn still counts. The
    // 15 s are real time.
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
    auto outcome = [&](const std::string& e) {
        return pump(
            [&] { return std::find(outcomes->events.begin(), outcomes->events.end(), e) != outcomes->events.end(); });
    };
    // Seconds left on the connection's operation timer, or -1 when there is none. Read it straight
    // after starting an operation, before pumping: a timer due 15,000,000 microseconds ahead gives
    // 15.
    auto pendingTimeout = [&] {
        const auto& t = connection->opTimer();
        return t ? (t->fireAtUs() - RunLoop::main().clock().nowUs()) / 1e6 : -1;
    };
    auto& alerts = *std::dynamic_pointer_cast<ui::ScriptedAlerts>(rig.services.alerts);
    auto text = [&](const char* key) { return rig.services.strings->text(key); };

    auto panel = std::make_shared<VQUserViewController>();
    // The panel gets a bare pointer, so the connection must outlive it.
    panel->setCamConnection(connection.get());
    ASSERT_NE(panel->view(), nullptr) << panel->loadResult().failure;
    ui::Window window("panelWindow", {100, 100, 240, 520}, 0);
    window.contentView().addSubview(panel->view()->shared_from_this());
    window.makeKeyAndOrderFront();
    panel->willShowDeviceView();
    VQOutlineView* o = panel->outline();
    ASSERT_NE(o, nullptr);
    // Rows are looked up by the item's address, so the group must be the panel's own string,
    // passed by reference. A copy with the same text would not be found.
    auto heading = [&](const std::string& group) {
        auto* g = dynamic_cast<VQTableGroupCellView*>(o->rowView(o->rowForItem(&group))->subviews().front().get());
        return g->expandButton->title();
    };
    // Looks the camera up afresh on each call, because the list changes: index 0 is Porch before
    // the removal and Hall after it.
    auto cloudCell = [&](size_t i) {
        const auto& cams = panel->internetDevices();
        return i < cams.size()
                   ? dynamic_cast<VQTableCellView*>(o->rowView(o->rowForItem(cams[i].get()))->subviews().front().get())
                   : nullptr;
    };

    // 1. The log-in lists three cameras, one online.
    sdk::SdkError error = 0;
    // A true result means only that the request was started; the outcome arrives through the
    // delegate once the loops run.
    ASSERT_TRUE(connection->login(std::string("viewer"), std::string("Secret42"), 5.0, &error)) << error;
    ASSERT_TRUE(outcome("login"));
    panel->loginSuccess(); // as the window passes it on
    // The heading counts online cameras against all of them; only Hall is online, hence 1/3.
    EXPECT_EQ(heading(panel->internetTopTerm), text("kIpcamInternetTermDevices") + "  (1/3)");
    ASSERT_EQ(panel->internetDevices().size(), 3u);
    EXPECT_EQ(cloudCell(1)->deviceName->value(), "Hall");

    // 2. Removing the first (confirmed): RemoveDevice with its serial, 15 s; once removed the
    //    refresh (15 s) lists two.
    const size_t before = cloud.requests().size();
    // The answer must be queued before the click, since the confirmation is asked and the
    // removal's timer started within performClick().
    alerts.answerAlert(0, text("kIpcamWillDeleteTermDevice"));
    VQTableCellView* porch = cloudCell(0);
    porch->thirdButton->setHidden(false); // as the hover leaves it
    porch->thirdButton->performClick();
    EXPECT_NEAR(pendingTimeout(), 15.0, 0.5);
    ASSERT_TRUE(outcome("remove"));
    ASSERT_GT(cloud.requests().size(), before);
    // Copied before the panel is told of the removal, because that starts a refresh, whose request
    // would then be the last one.
    const std::string removal = cloud.requests().back().raw;
    EXPECT_NE(removal.find("RemoveDevice"), std::string::npos);
    EXPECT_NE(removal.find("VQ0000001"), std::string::npos);
    // The shorter list must be in place before deleteDeviceSuccess() asks for the refresh, or the
    // removed camera would be listed again.
    cloud.setAnswer(listOf({{"VQ0000002", "Hall", 1}, {"VQ0000003", "Shed", 0}}));
    panel->deleteDeviceSuccess();
    EXPECT_NEAR(pendingTimeout(), 15.0, 0.5);
    ASSERT_TRUE(outcome("refresh"));
    panel->refreshSuccess();
    EXPECT_EQ(panel->internetDevices().size(), 2u);
    EXPECT_EQ(heading(panel->internetTopTerm), text("kIpcamInternetTermDevices") + "  (1/2)");
    EXPECT_EQ(o->numberOfRows(), 4); // two groups, no LAN cameras yet, two cloud rows

    // 3. A name edited in a row goes to the service as typed, the connection encoding it.
    VQTableCellView* hall = cloudCell(0);
    hall->deviceName->setValue("Hall & <Stairs>");
    // Setting the value does not send it; this call does. It is given only the field, so the panel
    // has to find the camera from it.
    panel->changeInternetDeviceName(hall->deviceName);
    EXPECT_NEAR(pendingTimeout(), 15.0, 0.5);
    ASSERT_TRUE(outcome("configure"));
    const std::string rename = cloud.requests().back().raw;
    EXPECT_NE(rename.find("ConfigureDeviceInfo"), std::string::npos);
    // The text must be encoded exactly once. If the panel encoded it as well, the ampersands would
    // be encoded again and this search would fail.
    EXPECT_NE(rename.find("Hall &amp; &lt;Stairs&gt;"), std::string::npos) << rename;

    // 4. The group's own refresh waits 5 s.
    outcomes->events.clear();
    auto* group = dynamic_cast<VQTableGroupCellView*>(
        o->rowView(o->rowForItem(&panel->internetTopTerm))->subviews().front().get());
    group->refreshButton->performClick();
    EXPECT_NEAR(pendingTimeout(), 5.0, 0.5);
    ASSERT_TRUE(outcome("refresh"));

    // 5. The LAN group: the simulator's camera from a search on loopback.
    CamSim sim;
    ASSERT_NE(sim.port(), 0);
    auto search = std::make_shared<Search>();
    auto lanSetting = lan::LocalSetting::create();
    // The search is given a single made-up interface on loopback, so it does not depend on the
    // machine's own network.
    lanSetting->setInterfaceSource([] { return lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}; });
    lanSetting->setCameraPort(sim.port());
    lanSetting->setTargetAddr("127.0.0.1");
    lanSetting->setDelegate(search);
    sdk::SdkError searchError = 0;
    ASSERT_TRUE(lanSetting->searchIPCam(nullptr, 2, &searchError)) << searchError;
    // The reply comes over a real socket, so it is awaited before the rig's clock is moved.
    // Advancing the clock first could end the search with nothing found.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return lanSetting->stats().datagramsReceived >= 1; }, 5.0));
    // The search reports at its time-out.
    ASSERT_TRUE(pump([&] {
        // Each turn moves the rig's clock by 0.1 s, so the search's time-out is reached in a few
        // short turns instead of real seconds.
        rig.clock.advanceSec(0.1);
        return search->done;
    }));
    panel->onLocalSearchIpcamSuccess(search->found);
    ASSERT_EQ(panel->localDevices().size(), 1u);
    EXPECT_EQ(heading(panel->localTopTerm), text("kipcamLocalTermDevices") + "  (1)");
    auto* lanCell = dynamic_cast<VQLocalTableCellView*>(
        o->rowView(o->rowForItem(panel->localDevices()[0].get()))->subviews().front().get());
    ASSERT_NE(lanCell, nullptr);
    EXPECT_EQ(lanCell->deviceNO->text(), "SN1");
    EXPECT_EQ(lanCell->deviceName->value(), "Garden");
    EXPECT_FALSE(lanCell->playButton->isHidden());
    // Waits until every worker the search started has ended, so none is still running when the
    // test tears things down.
    EXPECT_TRUE(pump([&] { return lanSetting->stats().workersEnded == lanSetting->stats().workersStarted; }));

    // An answer left over would mean that the removal never asked for confirmation.
    EXPECT_EQ(alerts.unusedAnswers(), 0u);
    // The panel goes first because it holds the bare connection pointer; the SIP side is torn down
    // once the connection is released.
    panel.reset();
    connection.reset();
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
}

} // namespace
} // namespace vq::app::test
