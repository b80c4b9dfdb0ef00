// The main window end to end on loopback with real live views: the connection logs in to the
// gSOAP cloud service, the window loads with the logged-in images and tells its panel; the listed
// camera (sipp behind kamailio, stund, the media sender) plays in cell 0's view through the real
// signalling adapter; the toolbar shows sipp's answer; closing the window while it plays stops it
// (BYE), closing it idle logs the account out at the service. Every peer runs on free ports and is
// stopped by its pid.
#include <gtest/gtest.h>

#include <signal.h>

#include "CameraRoute.h"
#include "ListedCameraCloud.h"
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

class RecordingPanel : public VQUserViewController {
public:
    void loginSuccess() override { calls.push_back("loginSuccess"); }
    std::vector<std::string> calls;
};

int logouts(const vq::test::CloudService& cloud) {
    int n = 0;
    for (const auto& r : cloud.requests())
        n += r.raw.find("UserLogout") != std::string::npos;
    return n;
}

TEST(MainWindowPeers, ALoggedInWindowPlaysAListedCameraStopsItAtCloseAndLogsOutOnceItClosed) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    auto rig = std::make_unique<test::VideoRig>(peers::SenderOptions{}, false, false);

    vq::test::Sipp camera;
    vq::test::Sipp::Run run = test::cameraRun(audioSink, rig->sender->port());
    ASSERT_TRUE(camera.startWith("camera_media", run)) << camera.log();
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
    ASSERT_EQ(test::loginAsViewer(*connection, login, *rig), "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 1u);
    const sdk::TermDeviceRef listed = connection->getDeviceArray()[0];

    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        auto panel = std::make_shared<RecordingPanel>();
        c->setUserViewController(panel);
        c->setCamConnection(connection.get());
        int searches = 0;
        c->setLocalSearch([&] { ++searches; });
        ui::Window* w = c->window();
        ASSERT_NE(w, nullptr) << c->loadResult().failure;
        w->makeKeyAndOrderFront();
        EXPECT_EQ(panel->calls, std::vector<std::string>{"loginSuccess"});
        EXPECT_EQ(panel->camConnection(), connection.get());
        EXPECT_EQ(c->upBoxUserButton->image(), "User_5.png");
        EXPECT_EQ(c->upBoxDeviceButton->image(), "ShowDevice_2.png");
        EXPECT_EQ(searches, 1);

        // The listed camera in cell 0's real view.
        GridVideoView* cell = c->videoViewControllerArray().at(0).get();
        VQVideoViewController* view = cell->controller();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->view()->superview(), c->videoTargetView);
        view->setTermDevice(listed);
        view->playVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return !view->configureDict().empty(); }, 15000)) << camera.log();
        rig->sender->start(rig->sender->packetise(clip.frames));
        ASSERT_TRUE(rig->pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 20; }));
        c->videoViewHasSelected(cell);
        EXPECT_EQ(w->title(), "Hall");
        EXPECT_EQ(c->frameSizePupUpButton->list().selectedTag(), 1);    // sipp's 640
        EXPECT_EQ(c->videoQualityPopUpButton->list().selectedTag(), 2); // quality 3
        EXPECT_EQ(c->videoBitRatePopUpButton->list().selectedTag(), 4); // 512 kbit/s
        EXPECT_EQ(c->yunTaiSpeedPopUpButton->list().selectedTag(), 2);
        EXPECT_EQ(c->p2pImageView->imageName(), "NetworkStyle-P2P.png");
        EXPECT_EQ(c->downBoxPlayButton->state(), ui::ButtonState::On);

        // Closing while it plays stops the view (BYE); its close result, with every view closed and
        // the window closing, starts the logout at the service.
        const int byes = adapter->stats().byesQueued;
        w->close();
        EXPECT_TRUE(c->windowIsClose());
        EXPECT_FALSE(view->isPlaying());
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << camera.log();
        ASSERT_TRUE(rig->pumpUntil([&] { return logouts(cloud) == 1; }, 15000));
        rig->sender->stop();
        view->setTermDevice(nullptr);
        c->releaseWindow();
    }
    connection.reset();
    rig.reset();
    adapter.reset();
    test::endCameraRoute(kamailio, camera, stund);
}

} // namespace
} // namespace vq::app
