// The cloud property window end to end on loopback: the gSOAP cloud service answers the device
// tab's record query and takes its renames, with the main window as the connection's delegate
// routing the answers to the window that asked; a listed camera (sipp behind kamailio, stund, the
// media sender) plays in the grid through the real signalling adapter, and the video and audio
// tabs' reads and writes reach it as MESSAGE bodies its scenario checks whole, the answers coming
// back through the live view and the grid window. Every peer runs on free ports and is stopped by
// its pid.
#include <gtest/gtest.h>

#include <signal.h>

#include "CameraRoute.h"
#include "ListedCameraCloud.h"
#include "VideoRig.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

namespace vq::app {
namespace {

using C = VQInternetProtertySettingWindowController;

// The main window's side of the window as its dialog will be: a cloud request under way makes the
// window the receiver of the cloud answers; the other messages are kept.
class RoutingDelegate : public VQInternetProtertySettingWindowControllerDelegate {
public:
    explicit RoutingDelegate(VQMultiVideoWindowController& main) : main_(main) {}
    bool respondsToSelector(ui::appkit::Selector) const override { return true; }
    void onCanConnectionMSGSendWindow(C* w) override { main_.setCanConnectionMSGSendWindow(w); }
    void onInternetProtertyWindowDone(C*) override { got.push_back("done"); }
    void onInternetProtertyWindowCancel(C*) override { got.push_back("cancel"); }
    void onInternetProtertyWindowClose(C*) override { got.push_back("close"); }
    std::vector<std::string> got;

private:
    VQMultiVideoWindowController& main_;
};

class PropertyDialog : public CameraDialog {
public:
    explicit PropertyDialog(std::shared_ptr<C> w) : w_(std::move(w)) {}
    CameraDialogKind kind() const override { return CameraDialogKind::CloudProperty; }
    sdk::TermDeviceRef termDevice() const override { return w_->getTermDevice(); }
    void bringToFront() override {}
    C* cloudPropertyWindow() const override { return w_.get(); }

private:
    std::shared_ptr<C> w_;
};

bool logged(const vq::test::Sipp& camera, const std::string& what) {
    return vq::test::readFile(camera.dir() + "/camera.log").find(what) != std::string::npos;
}

// The requests of one operation at the service, oldest first.
std::vector<vq::test::CloudService::Request> requestsOf(const vq::test::CloudService& cloud, const std::string& op) {
    std::vector<vq::test::CloudService::Request> out;
    for (const auto& r : cloud.requests())
        if (r.field("TransactionName") == op) out.push_back(r);
    return out;
}

TEST(CloudPropertyPeers, DeviceTabAtTheServiceVideoAndAudioTabsAtAPlayingCamera) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    auto rig = std::make_unique<test::VideoRig>(peers::SenderOptions{}, false, false);

    vq::test::Sipp camera;
    vq::test::Sipp::Run run;
    run.calls = 0;
    run.timeoutSec = 0;
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
    run.values = {{"@AUDIOPORT@", std::to_string(audioSink.port())},
                  {"@VIDEOPORT@", std::to_string(rig->sender->port())},
                  {"@SECURITY@", "None"}};
    ASSERT_TRUE(camera.startWith("camera_media_config", run)) << camera.log();
    auto kamailio = test::kamailioTo(camera);
    ASSERT_TRUE(kamailio->start()) << kamailio->log();
    test::adapterOnLoopback();
    auto adapter = sdk::SipAdapter::adapter();
    ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

    test::ListedCameraCloud world(kamailio->port(0), stund.ip(), stund.port());
    vq::test::CloudService& cloud = world.service;
    ASSERT_TRUE(cloud.running());
    auto connection = sdk::CamConnection::init();
    auto login = std::make_shared<test::LoginRecorder>();
    connection->setDelegate(login);
    sdk::SdkError err = 0;
    ASSERT_TRUE(connection->login(std::string("viewer"), std::string("secret"), 10, &err)) << err;
    ASSERT_TRUE(rig->pumpUntil([&] { return !login->outcome.empty(); }, 15000));
    ASSERT_EQ(login->outcome, "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 1u);
    const sdk::TermDeviceRef listed = connection->getDeviceArray()[0];
    // The record query's answer, also taken by the renames: the serial number, the name (with
    // characters markup would take) and the firmware version.
    const std::string record = "<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                               "<EquipNO>VQ0009876</EquipNO><Name>&lt;b&gt;Hall&lt;/b&gt; &amp; porch</Name>"
                               "<CurrentFirmwareVersion>3.2.1</CurrentFirmwareVersion></WSResponse>";
    cloud.setAnswer(record);

    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setCamConnection(connection.get());
        c->setLocalSearch([] {});
        c->takeCamConnectionResults();
        ui::Window* mw = c->window();
        ASSERT_NE(mw, nullptr) << c->loadResult().failure;
        mw->makeKeyAndOrderFront();
        GridVideoView* cell = c->videoViewControllerArray().at(0).get();
        VQVideoViewController* view = cell->controller();
        ASSERT_NE(view, nullptr);
        view->setTermDevice(listed);
        view->playVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return !view->configureDict().empty(); }, 15000)) << camera.log();

        // The window as the main window sets it up; it opens on the device tab, queried at once.
        auto w = std::make_shared<C>();
        RoutingDelegate routing(*c);
        w->setCamconnection(connection.get());
        w->setDelegate(&routing);
        w->setTermDevice(listed);
        c->internetProtertyWindowArray().push_back(std::make_shared<PropertyDialog>(w));
        ASSERT_NE(w->window(), nullptr) << w->loadResult().failure;
        w->window()->makeKeyAndOrderFront();
        ASSERT_TRUE(rig->pumpUntil([&] { return !w->equipNO->value().empty(); }, 15000));
        EXPECT_EQ(w->equipNO->value(), "VQ0009876");
        EXPECT_EQ(w->equipName->value(), "<b>Hall</b> & porch");
        EXPECT_EQ(w->currentVersion->value(), "3.2.1");
        auto queries = requestsOf(cloud, "QueryDeviceInfo");
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].field("EquipNo"), "VQ0009876");

        // The video tab: read through the camera's command channel, the answer through the live
        // view and the grid; then a new frame rate written.
        w->showVideoView(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return w->videoProtertyDict.size() == 10; }, 15000)) << camera.log();
        EXPECT_EQ(w->videoViewCompressPupUpButton->list().selectedTag(), 1);
        EXPECT_EQ(w->videoViewResolutionPopUpButton->list().selectedTag(), 2);
        EXPECT_EQ(w->videoViewMaxFrameRate->value(), "15");
        EXPECT_EQ(w->videoViewBandwidthPopUpButton->list().selectedTag(), 4);
        EXPECT_EQ(w->videoViewQualityPopUpButton->list().selectedTag(), 2);
        EXPECT_EQ(w->videoViewPowerFrequencyPopUpButton->list().selectedTag(), 0);
        EXPECT_EQ(w->videoViewVariableCodeStream->selectedRow(), 1);
        EXPECT_EQ(w->showTimeLabel->state(), ui::ButtonState::On);
        EXPECT_EQ(w->startAccessUnit->state(), ui::ButtonState::Off);
        EXPECT_EQ(w->startVideoDelayedEffect->state(), ui::ButtonState::On);
        w->videoViewMaxFrameRate->setValue("26"); // refused at 50 Hz: nothing goes out
        w->videoViewApply(nullptr);
        w->videoViewMaxFrameRate->setValue("20");
        w->videoViewApply(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return w->videoProtertyDict.at("CONFIG_VIDEO_FPS") == "20"; }, 15000))
            << camera.log();
        EXPECT_TRUE(logged(camera, "message video_set;"));

        // The audio tab likewise.
        w->showAudioView(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return w->audioProtertyDict.size() == 6; }, 15000)) << camera.log();
        EXPECT_EQ(w->enableAudioInput->state(), ui::ButtonState::On);
        EXPECT_EQ(w->enableAllAccessAudioInput->state(), ui::ButtonState::Off);
        EXPECT_DOUBLE_EQ(w->audioInputSlider->value(), 60);
        EXPECT_DOUBLE_EQ(w->audioOutputSlider->value(), 35);
        w->audioInputSlider->setValue(75);
        w->audioViewApply(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return w->audioProtertyDict.at("CONFIG_AUDIO_INPUTGAIN") == "75"; }, 15000))
            << camera.log();
        EXPECT_TRUE(logged(camera, "message audio_set;"));

        // Back on the device tab, read again; an empty name is sent as it is, by Apply and by Done.
        w->showUserView(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return requestsOf(cloud, "QueryDeviceInfo").size() == 2; }, 15000));
        ASSERT_TRUE(rig->pumpUntil([&] { return !connection->opTimer(); }, 15000));
        w->equipName->setValue("");
        w->userProtertyViewApply(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return w->userProtertyDict.at("Name").empty(); }, 15000));
        auto renames = requestsOf(cloud, "ConfigureDeviceInfo");
        ASSERT_EQ(renames.size(), 1u);
        EXPECT_EQ(renames[0].field("EquipNo"), "VQ0009876");
        EXPECT_EQ(renames[0].field("Name").value_or("absent"), "");
        // The refresh of the list after a change, then Done.
        ASSERT_TRUE(rig->pumpUntil([&] { return !connection->opTimer(); }, 20000));
        w->userProtertyViewDone(nullptr);
        EXPECT_EQ(routing.got, std::vector<std::string>{"done"});
        ASSERT_TRUE(rig->pumpUntil([&] { return requestsOf(cloud, "ConfigureDeviceInfo").size() == 2; }, 15000));
        EXPECT_EQ(requestsOf(cloud, "ConfigureDeviceInfo")[1].field("Name").value_or("absent"), "");
        ASSERT_TRUE(rig->pumpUntil([&] { return !connection->opTimer(); }, 20000));

        // Stop: the BYE ends the camera's scenario.
        c->internetProtertyWindowArray().clear();
        c->setCanConnectionMSGSendWindow(nullptr);
        const int byes = adapter->stats().byesQueued;
        c->videoViewHasSelected(cell);
        c->playVideo(nullptr);
        EXPECT_FALSE(view->isPlaying());
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << camera.log();
        // The camera took the four bodies in order, each once, and nothing else.
        const std::string log = vq::test::readFile(camera.dir() + "/camera.log");
        std::vector<std::string> messages;
        for (size_t at = log.find("message "); at != std::string::npos; at = log.find("message ", at + 1))
            messages.push_back(log.substr(at + 8, log.find(';', at) - at - 8));
        EXPECT_EQ(messages, (std::vector<std::string>{"video_get", "video_set", "audio_get", "audio_set"})) << log;
        rig->sender->stop();
        view->setTermDevice(nullptr);
        c->releaseWindow();
    }
    connection.reset();
    rig.reset();
    adapter.reset();
    sdk::SipAdapter::destroyEverything();
    ::kill(-kamailio->pid(), SIGCONT);
    kamailio->stop();
    camera.stop();
    stund.stop();
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app
