// Single windows with LAN cameras end to end on loopback: the camera simulator's LAN module
// answers the main window's search with a camera whose SIP port is a sipp camera's (invited
// directly, its media from its own sender); after a login stand-in that accepts it plays in a
// single window; a second LAN camera asked for from that window while it plays opens in a new
// window through its own sipp; and a property window stand-in of the playing camera gets the answer to a
// video settings read (sipp's answer to the MESSAGE) through the live view, the single window and
// the main window. Every peer runs on free ports and is stopped by its pid.
#include <gtest/gtest.h>

#include "CameraRoute.h"
#include "SettingsRig.h"
#include "VideoRig.h"
#include "app/lan/LanSettings.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "lanconfig/LocalSetting.h"
#include "session/SipAdapter.h"
#include "testsupport/Sipp.h"
#include "testsupport/Udp.h"

namespace vq::app {
namespace {

using Calls = std::vector<std::string>;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

class RecordingPropertyWindow : public VQInternetProtertySettingWindowController {
public:
    void videoViewRefreshSuccess(const sdk::Dict& a) override {
        calls.push_back("videoViewRefreshSuccess:" + sdk::optTextFor(a, "CONFIG_VIDEO_BRIGHTNESS").value_or("?"));
    }
    void videoViewRefreshFail(int64_t e) override { calls.push_back("videoViewRefreshFail:" + std::to_string(e)); }
    Calls calls;
};

// The login window stand-in accepts at once; the property window stand-in records its results.
class StandIn : public CameraDialog {
public:
    explicit StandIn(const CameraDialogRequest& r) : request(r) {
        if (r.kind == CameraDialogKind::CloudProperty) {
            window = std::make_shared<RecordingPropertyWindow>();
            window->setTermDevice(r.device);
        }
    }
    CameraDialogKind kind() const override { return request.kind; }
    sdk::TermDeviceRef termDevice() const override { return request.device; }
    void bringToFront() override {}
    std::shared_ptr<sdk::Dict> nextAction() const override { return request.nextAction; }
    VQInternetProtertySettingWindowController* cloudPropertyWindow() const override { return window.get(); }
    void authentication() override {
        request.device->localUsername = std::string("admin");
        request.device->localPassword = std::string("pw");
        if (auto o = request.owner.lock()) o->cameraDialogLoggedIn(*this, request.nextAction);
    }
    CameraDialogRequest request;
    std::shared_ptr<RecordingPropertyWindow> window;
};

// A LAN camera: sipp answering its INVITE and its configuration MESSAGE, its own media sender.
struct LanCamera {
    vq::test::Sipp sipp;
    std::unique_ptr<peers::CameraMediaSender> sender;
    bool start(const vq::test::UdpSocket& audioSink, const std::string& config) {
        peers::SenderOptions o;
        o.payloadType = sdk::kPayloadTypeFirstStream;
        sender = std::make_unique<peers::CameraMediaSender>(o);
        if (!sender->open()) return false;
        vq::test::Sipp::Run run = test::cameraRun(audioSink, sender->port());
        run.values["@CONFIG@"] = config;
        return sipp.startWith("camera_lan_config", run);
    }
    void stop() {
        if (sender) sender->stop();
        sipp.stop();
    }
};

TEST(SingleWindowLanPeers, SearchedCameraPlaysASecondOpensInANewWindowAndPropertyAnswersComeThrough) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 30, 10));
    auto rig = std::make_unique<test::VideoRig>(peers::SenderOptions{}, false, false);

    const std::string config = kDecl + "<ipcam><operation><method>get</method><name>config</name><params>"
                                       "<entry ID=\"1\">CONFIG_VIDEO_BRIGHTNESS</entry><value ID=\"1\">57</value>"
                                       "</params></operation></ipcam>";
    LanCamera first, second;
    ASSERT_TRUE(first.start(audioSink, config)) << first.sipp.log();
    ASSERT_TRUE(second.start(audioSink, config)) << second.sipp.log();
    test::adapterOnLoopback();
    auto adapter = sdk::SipAdapter::adapter();
    ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

    // The simulator's camera gives the first sipp's port as its SIP port.
    test::CamSim sim(R"("search": {"port": ")" + std::to_string(first.sipp.port()) + R"("})");
    ASSERT_NE(sim.port(), 0);
    const LanSettings savedLan = lanSettings();
    setLanSettings({"127.0.0.1", sim.port()});
    auto loopback = [] { return lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}; };
    {
        std::vector<std::shared_ptr<StandIn>> standIns;
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->localcamConnection()->setInterfaceSource(loopback);
        c->setCameraDialogMaker([&](const CameraDialogRequest& r) {
            standIns.push_back(std::make_shared<StandIn>(r));
            return standIns.back();
        });
        // Loading with an empty list searches.
        ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
        c->setIsInSingleVideoType(true);
        auto& list = c->localDeviceList();
        ASSERT_TRUE(rig->pumpUntil([&] { return !list.empty(); }, 10000));
        const sdk::TermDeviceRef searched = list[0];
        ASSERT_EQ(searched->deviceNumber, "SN1");

        // The login stand-in accepts; the camera plays in a window of its own.
        c->onSingleVideoWindowOpenCameraInNewWindow(searched);
        ASSERT_EQ(standIns.size(), 1u);
        EXPECT_TRUE(c->localAuthenWindowArray().empty());
        ASSERT_EQ(c->videoViewWindowArray().size(), 1u);
        auto w1 = c->videoViewWindowArray()[0];
        VQVideoViewController* v1 = w1->getVideoViewController()->controller();
        ASSERT_NE(v1, nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return !v1->configureDict().empty(); }, 15000)) << first.sipp.log();
        first.sender->start(first.sender->packetise(clip.frames));
        ASSERT_TRUE(rig->pumpUntil([&] { return v1->videoPlayImageView->frameCounter() >= 20; }));
        EXPECT_EQ(w1->window()->title(), "Garden");
        EXPECT_EQ(w1->downBoxPlayButton->state(), ui::ButtonState::On);

        // A second LAN camera, as a search enters it (at the same address as the first, on the
        // second sipp's port), asked for from the playing window: a new window after its login.
        auto added = sdk::TermDevice::create();
        added->isLocalDevice = true;
        added->deviceNumber = std::string("SN2");
        added->localIp = std::string("127.0.0.1");
        added->localAttribute = {
            {"sn", "SN2"}, {"port", std::to_string(second.sipp.port())}, {"searchsourceip", "127.0.0.1"}};
        list.push_back(added);
        w1->OpenDevice(added);
        ASSERT_EQ(standIns.size(), 2u);
        ASSERT_EQ(c->videoViewWindowArray().size(), 2u);
        auto w2 = c->videoViewWindowArray()[1];
        VQVideoViewController* v2 = w2->getVideoViewController()->controller();
        ASSERT_NE(v2, nullptr);
        EXPECT_EQ(v1->getTerDevice(), searched);
        EXPECT_EQ(v2->getTerDevice(), added);
        ASSERT_TRUE(rig->pumpUntil([&] { return !v2->configureDict().empty(); }, 15000)) << second.sipp.log();
        second.sender->start(second.sender->packetise(clip.frames));
        ASSERT_TRUE(rig->pumpUntil([&] { return v2->videoPlayImageView->frameCounter() >= 20; }));
        EXPECT_EQ(w2->window()->title(), "SN2");
        EXPECT_TRUE(v1->isPlaying());

        // The property window stand-in reads the playing camera's video settings.
        c->setInternetDeviceProterty(searched);
        ASSERT_EQ(standIns.size(), 3u);
        RecordingPropertyWindow& property = *standIns.back()->window;
        const std::vector<std::string> names{"CONFIG_VIDEO_BRIGHTNESS"};
        sdk::SdkError err = 0;
        ASSERT_TRUE(searched->getGeneralConfig(&names, 10, sdk::Value(kVideoPropertyTag), &err)) << err;
        ASSERT_TRUE(rig->pumpUntil([&] { return !property.calls.empty(); }, 15000)) << first.sipp.log();
        EXPECT_EQ(property.calls, Calls{"videoViewRefreshSuccess:57"});

        // Both stop with their BYEs.
        const int byes = adapter->stats().byesQueued;
        v1->stopVideo();
        v2->stopVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 2; }));
        rig->pumpUntil([&] { return searched->state() == sdk::kTermClosed && added->state() == sdk::kTermClosed; },
                       5000);
        c->releaseWindow();
    }
    rig.reset();
    adapter.reset();
    sdk::SipAdapter::destroyEverything();
    setLanSettings(savedLan);
    first.stop();
    second.stop();
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app
