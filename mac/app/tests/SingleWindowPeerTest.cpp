// The single-camera windows end to end on loopback: the connection logs in to the gSOAP cloud
// service, which lists two cameras, each a sipp camera behind a kamailio of its own with stund and
// a media sender of its own; the main window opens each in a single window through the real
// signalling adapter and both play. Closing one sends its BYE, the other window hears the close
// and the main window forgets the closed one; back to the grid, the other view keeps receiving
// pictures across the move and no BYE goes out. Every peer runs on free ports and is stopped by
// its pid.
#include <gtest/gtest.h>

#include "CameraRoute.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

#include "CloudService.h"

namespace vq::app {
namespace {

class HearingWindow : public VQSingleVideoWindowController {
public:
    void onMainWindowNotification(const ui::appkit::Notification& n) override { heard.push_back(n.name); }
    std::vector<std::string> heard;
};

std::string listedCamera(const std::string& serial, const std::string& name, int sipPort, const std::string& stunIp,
                         int stunPort) {
    return "<Item><EquipNo>" + serial + "</EquipNo><Name>" + name + "</Name><Account>cam-" + serial +
           "</Account><Online>1</Online><Platform>A2000</Platform>" + test::sipServerXml(sipPort) +
           "<StunServer><Server>" + stunIp + "</Server><Port>" + std::to_string(stunPort) +
           "</Port></StunServer></Item>";
}

TEST(SingleWindowPeers, TwoWindowsPlayTwoCamerasOneClosesWithItsByeAndTheOtherKeepsPlayingInTheGrid) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 60, 10));
    const std::vector<peers::EncodedFrame> firstHalf(clip.frames.begin(), clip.frames.begin() + 30);
    auto rig = std::make_unique<test::VideoRig>(peers::SenderOptions{}, false, false);

    test::MediaCamera one, two;
    ASSERT_TRUE(one.start(audioSink)) << one.sipp.log();
    ASSERT_TRUE(two.start(audioSink)) << two.sipp.log();
    test::adapterOnLoopback();
    auto adapter = sdk::SipAdapter::adapter();
    ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

    const sdk::SoapServiceSettings savedSoap = sdk::soapServiceSettings();
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    cloud.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                    "<SessionID>S-2</SessionID><UserConfigInfo>" +
                    test::sipServerXml(one.kamailio->port(0)) + "</UserConfigInfo><UserDeviceList>" +
                    listedCamera("VQ0000001", "Hall", one.kamailio->port(0), stund.ip(), stund.port()) +
                    listedCamera("VQ0000002", "Porch", two.kamailio->port(0), stund.ip(), stund.port()) +
                    "</UserDeviceList></WSResponse>");
    auto connection = sdk::CamConnection::init();
    auto login = std::make_shared<test::LoginRecorder>();
    ASSERT_EQ(test::loginAsViewer(*connection, login, *rig), "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 2u);

    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setCamConnection(connection.get());
        c->setLocalSearch([] {});
        c->setSingleWindowMaker([] { return std::make_shared<HearingWindow>(); });
        ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
        c->setIsInSingleVideoType(true); // the hidden hub of the single windows
        for (const auto& camera : connection->getDeviceArray())
            c->onSingleVideoWindowOpenCameraInNewWindow(camera);
        ASSERT_EQ(c->videoViewWindowArray().size(), 2u);
        auto first = std::static_pointer_cast<HearingWindow>(c->videoViewWindowArray()[0]);
        auto second = std::static_pointer_cast<HearingWindow>(c->videoViewWindowArray()[1]);
        VQVideoViewController* view1 = first->getVideoViewController()->controller();
        VQVideoViewController* view2 = second->getVideoViewController()->controller();
        ASSERT_TRUE(view1 && view2);
        EXPECT_EQ(first->window()->title(), "Hall");
        EXPECT_EQ(second->window()->title(), "Porch");
        ASSERT_TRUE(
            rig->pumpUntil([&] { return !view1->configureDict().empty() && !view2->configureDict().empty(); }, 20000))
            << one.sipp.log() << two.sipp.log();
        one.sender->start(one.sender->packetise(clip.frames));
        two.sender->start(two.sender->packetise(firstHalf));
        ASSERT_TRUE(rig->pumpUntil([&] {
            return view1->videoPlayImageView->frameCounter() >= 20 && view2->videoPlayImageView->frameCounter() >= 20;
        }));
        // Both open results reached their windows and, through the main window, each other.
        EXPECT_TRUE(first->networkQualityTimerArmed());
        EXPECT_EQ(second->downBoxPlayButton->state(), ui::ButtonState::On);
        EXPECT_EQ(first->frameScalePopupButton->list().selectedTag(), 1); // sipp's 640
        EXPECT_EQ(std::count(first->heard.begin(), first->heard.end(), "openTermDeviceSuccessNotification"), 2);

        // Closing the first: its BYE, then its close result, then the main window forgets it.
        const int byes = adapter->stats().byesQueued;
        first->window()->close();
        EXPECT_TRUE(first->windowWillReleaseFlag());
        EXPECT_EQ(c->videoViewWindowArray().size(), 2u);
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << one.sipp.log();
        ASSERT_TRUE(rig->pumpUntil([&] { return c->videoViewWindowArray().size() == 1u; }));
        EXPECT_EQ(c->videoViewWindowArray()[0], second);
        EXPECT_EQ(second->heard.back(), "closeTermDeviceSuccessNotification");
        EXPECT_TRUE(view2->isPlaying());

        // Back to the grid: the second view moves and keeps receiving; nothing is hung up.
        const std::shared_ptr<GridVideoView> moved = second->getVideoViewController();
        const uint64_t before = view2->videoPlayImageView->frameCounter();
        c->onSingleVideoWindowSetMultiWindowVideoView();
        EXPECT_TRUE(c->videoViewControllerArray().front() == moved);
        EXPECT_EQ(view2->view()->superview(), c->videoTargetView);
        EXPECT_TRUE(c->window()->isVisible());
        EXPECT_FALSE(second->window()->isVisible());
        const auto all = two.sender->packetise(clip.frames);
        const size_t sent = two.sender->packetise(firstHalf).size();
        two.sender->stop(); // the first half went out; the sender keeps the view's address
        two.sender->start(std::vector<std::vector<uint8_t>>(all.begin() + long(sent), all.end()));
        ASSERT_TRUE(rig->pumpUntil([&] { return view2->videoPlayImageView->frameCounter() >= before + 20; }))
            << view2->videoPlayImageView->frameCounter();
        EXPECT_TRUE(view2->isPlaying());
        EXPECT_EQ(adapter->stats().byesQueued, byes + 1);

        // Stopped the grid's way at the end.
        view2->stopVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 2; }));
        rig->pumpUntil([&] { return view2->getTerDevice()->state() == sdk::kTermClosed; }, 5000);
        c->releaseWindow();
    }
    connection.reset();
    rig.reset();
    adapter.reset();
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = savedSoap;
    one.stop();
    two.stop();
    stund.stop();
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app
