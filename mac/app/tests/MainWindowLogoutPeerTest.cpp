// The grid window's logout end to end on loopback: a cloud camera (sipp behind kamailio, stund,
// its media sender) listed by the gSOAP cloud service and a LAN camera (a second sipp invited
// directly, its own media sender) play side by side; the account's logout at the service stops
// the cloud view with its BYE while the LAN view's frames keep coming. Every peer runs on free
// ports and is stopped by its pid.
#include <gtest/gtest.h>

#include "CameraRoute.h"
#include "CloudService.h"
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

namespace vq::app {
namespace {

// Counts the requests whose raw text contains UserLogout; each comparison adds 0 or 1, so log-in
// requests in the same list add nothing.
int logouts(const vq::test::CloudService& cloud) {
    int n = 0;
    for (const auto& r : cloud.requests())
        n += r.raw.find("UserLogout") != std::string::npos;
    return n;
}

TEST(MainWindowLogoutPeers, ALogoutStopsTheCloudCameraWithItsByeWhileTheLanCameraPlaysOn) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 60, 10));
    // The LAN camera first sends 30 of the 60 frames, which keeps 30 back to prove that its view
    // still receives after the logout.
    const std::vector<peers::EncodedFrame> firstHalf(clip.frames.begin(), clip.frames.begin() + 30);
    // Held by pointer so that the rig can be destroyed at a chosen point in the teardown, before
    // the adapter.
    auto rig = std::make_unique<test::VideoRig>(peers::SenderOptions{}, false, false);

    test::MediaCamera cloudCam, lanCam;
    ASSERT_TRUE(cloudCam.start(audioSink, true)) << cloudCam.sipp.log();
    ASSERT_TRUE(lanCam.start(audioSink, false)) << lanCam.sipp.log();
    test::adapterOnLoopback();
    auto adapter = sdk::SipAdapter::adapter();
    // The local port stays 0 until the adapter has one, so nothing that needs signalling starts
    // before this.
    ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

    // A copy, because the accessor returns a reference to shared settings that the next lines
    // overwrite; the copy is put back at the end.
    const sdk::SoapServiceSettings savedSoap = sdk::soapServiceSettings();
    vq::test::CloudService cloud;
    ASSERT_TRUE(cloud.running());
    sdk::soapServiceSettings().endpointUrl = cloud.url();
    sdk::soapServiceSettings().hostHeader = "cloud.test";
    sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
    const int sipPort = cloudCam.kamailio->port(0);
    // The same SIP server is given twice, once for the account and once for the camera, and both
    // name the port of the cloud camera's kamailio.
    cloud.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                    "<SessionID>S-3</SessionID><UserConfigInfo>" +
                    test::sipServerXml(sipPort) +
                    "</UserConfigInfo><UserDeviceList><Item><EquipNo>VQ0000001</EquipNo><Name>Hall</Name>"
                    "<Account>cam-VQ0000001</Account><Online>1</Online><Platform>A2000</Platform>" +
                    test::sipServerXml(sipPort) + "<StunServer><Server>" + stund.ip() + "</Server><Port>" +
                    std::to_string(stund.port()) + "</Port></StunServer></Item></UserDeviceList></WSResponse>");
    auto connection = sdk::CamConnection::init();
    auto login = std::make_shared<test::LoginRecorder>();
    ASSERT_EQ(test::loginAsViewer(*connection, login, *rig), "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 1u);
    const sdk::TermDeviceRef listed = connection->getDeviceArray()[0];

    // The LAN camera is not in the cloud's device list, so it is built by hand. Its port attribute
    // is that of its own sipp, with no proxy between.
    auto lan = sdk::TermDevice::create();
    lan->isLocalDevice = true;
    lan->deviceNumber = std::string("SN0001");
    lan->localIp = std::string("127.0.0.1");
    lan->localUsername = std::string("admin");
    lan->localPassword = std::string("pw");
    lan->localAttribute = {
        {"sn", "SN0001"}, {"port", std::to_string(lanCam.sipp.port())}, {"searchsourceip", "127.0.0.1"}};

    {
        // The window's controller is given a raw pointer to the connection, so this scope ends its
        // use before the connection is reset.
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setCamConnection(connection.get());
        c->takeCamConnectionResults();
        // Set before window() loads the window, so that loading it starts no real search for
        // cameras.
        c->setLocalSearch([] {});
        ui::Window* w = c->window();
        ASSERT_NE(w, nullptr) << c->loadResult().failure;
        w->makeKeyAndOrderFront();
        // Two cameras side by side need the grid; cells 0 and 1 are used below.
        ASSERT_FALSE(c->isInSingleVideoType());
        VQVideoViewController* cloudView = c->videoViewControllerArray().at(0)->controller();
        VQVideoViewController* lanView = c->videoViewControllerArray().at(1)->controller();
        ASSERT_NE(cloudView, nullptr);
        ASSERT_NE(lanView, nullptr);
        cloudView->setTermDevice(listed);
        cloudView->playVideo();
        lanView->setTermDevice(lan);
        lanView->playVideo();
        // Media is sent only after both views hold their camera's answer. If either call fails to
        // open, both sipp logs are printed.
        ASSERT_TRUE(rig->pumpUntil(
            [&] { return !cloudView->configureDict().empty() && !lanView->configureDict().empty(); }, 20000))
            << cloudCam.sipp.log() << lanCam.sipp.log();
        // The cloud camera gets the whole clip, the LAN camera only its first half.
        cloudCam.sender->start(cloudCam.sender->packetise(clip.frames));
        lanCam.sender->start(lanCam.sender->packetise(firstHalf));
        ASSERT_TRUE(rig->pumpUntil([&] {
            // 20 frames out of the 30 sent to the LAN view leave room for some that are not shown.
            return cloudView->videoPlayImageView->frameCounter() >= 20 &&
                   lanView->videoPlayImageView->frameCounter() >= 20;
        }));

        // The logout at the service; its result stops the cloud view only.
        const int byes = adapter->stats().byesQueued;
        sdk::SdkError err = 0;
        ASSERT_TRUE(connection->logout(5.0, &err)) << err;
        ASSERT_TRUE(rig->pumpUntil([&] { return !cloudView->isPlaying(); }, 15000));
        EXPECT_EQ(logouts(cloud), 1);
        // The view can stop playing before its BYE is queued, so the count is waited for. The
        // match is exact: a BYE for the LAN call as well would make it byes + 2.
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << cloudCam.sipp.log();
        EXPECT_EQ(c->upBoxUserButton->image(), "User_1.png");
        EXPECT_TRUE(lanView->isPlaying());

        // The LAN camera's second half arrives in its view; the cloud view gets nothing more.
        const uint64_t cloudFrames = cloudView->videoPlayImageView->frameCounter();
        const uint64_t before = lanView->videoPlayImageView->frameCounter();
        // The second half is cut from the packets of the whole clip, so it carries on from the
        // first half instead of starting a new sequence. If the first 30 frames filled 40 packets,
        // sending would resume at all[40].
        const auto all = lanCam.sender->packetise(clip.frames);
        const size_t sent = lanCam.sender->packetise(firstHalf).size();
        lanCam.sender->stop(); // the first half went out; the sender keeps the view's address
        lanCam.sender->start(std::vector<std::vector<uint8_t>>(all.begin() + long(sent), all.end()));
        ASSERT_TRUE(rig->pumpUntil([&] { return lanView->videoPlayImageView->frameCounter() >= before + 20; }))
            << lanView->videoPlayImageView->frameCounter();
        EXPECT_TRUE(lanView->isPlaying());
        // The cloud camera's sender has not been stopped by the test, so an unchanged counter
        // shows that the view itself takes no more frames.
        EXPECT_EQ(cloudView->videoPlayImageView->frameCounter(), cloudFrames);
        // Checked again after the LAN stream has run on, to catch a BYE queued late.
        EXPECT_EQ(adapter->stats().byesQueued, byes + 1);

        lanView->stopVideo();
        // The LAN call's own BYE is the second one, sent only when its view is stopped.
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 2; }));
        // Gives the camera up to 5 seconds to reach its closed state; the result is not asserted.
        rig->pumpUntil([&] { return lan->state() == sdk::kTermClosed; }, 5000);
        c->releaseWindow();
    }
    // The connection, the rig and the test's adapter reference go before the adapter itself is
    // destroyed. The peers stop last, so they are still there to answer while the client side
    // shuts down.
    connection.reset();
    rig.reset();
    adapter.reset();
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = savedSoap;
    cloudCam.stop();
    lanCam.stop();
    stund.stop();
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

} // namespace
} // namespace vq::app
