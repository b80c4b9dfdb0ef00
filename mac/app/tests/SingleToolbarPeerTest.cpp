// Splitting the grid and the single window's toolbar end to end on loopback: a listed camera (sipp
// with a pan/tilt head behind kamailio, stund, the media sender) plays in the grid through the real
// signalling adapter; the split moves its live view into a single window without hanging up and
// the pictures keep coming; the window's pad sends its move to the camera, whose scenario matches
// the INFO body; the snapshot button fills the window's share strip and the folder button opens
// that snapshot at the shell. Every peer runs on free ports and is stopped by its pid.
#include <gtest/gtest.h>

#include <signal.h>

#include "CameraRoute.h"
#include "ListedCameraCloud.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

TEST(SingleToolbarPeers, TheSplitKeepsTheCameraPlayingAndTheWindowsPadSnapshotAndFolderReachTheirPeers) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 80, 10));
    const std::vector<peers::EncodedFrame> firstHalf(clip.frames.begin(), clip.frames.begin() + 40);
    peers::SenderOptions o;
    o.gapUs = 40000; // about a picture each 40 ms, as a camera sends them
    auto rig = std::make_unique<test::VideoRig>(o, false, false);

    vq::test::Sipp camera;
    vq::test::Sipp::Run run = test::cameraRun(audioSink, rig->sender->port());
    test::logScenario(run, camera);
    run.values["@MFLIP@"] = "0";
    ASSERT_TRUE(camera.startWith("camera_media_pan", run)) << camera.log();
    auto kamailio = test::kamailioTo(camera);
    ASSERT_TRUE(kamailio->start()) << kamailio->log();
    test::adapterOnLoopback();
    auto adapter = sdk::SipAdapter::adapter();
    ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

    test::ListedCameraCloud world(kamailio->port(0), stund.ip(), stund.port());
    ASSERT_TRUE(world.service.running());
    auto connection = sdk::CamConnection::init();
    auto login = std::make_shared<test::LoginRecorder>();
    ASSERT_EQ(test::loginAsViewer(*connection, login, *rig), "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 1u);
    const sdk::TermDeviceRef listed = connection->getDeviceArray()[0];
    const std::string store = rig->dir.file("store");
    rig->services.defaults->setText("qorv_ipcam_storeFilePath", store);

    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setCamConnection(connection.get());
        c->setLocalSearch([] {});
        ui::Window* main = c->window();
        ASSERT_NE(main, nullptr) << c->loadResult().failure;
        main->makeKeyAndOrderFront();

        // The camera plays in the grid's first cell.
        const std::shared_ptr<GridVideoView> cell = c->videoViewControllerArray().at(0);
        VQVideoViewController* view = cell->controller();
        ASSERT_NE(view, nullptr);
        view->setTermDevice(listed);
        view->playVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return !view->configureDict().empty(); }, 15000)) << camera.log();
        rig->sender->start(rig->sender->packetise(firstHalf));
        ASSERT_TRUE(rig->pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 20; }));

        // The split: the view moves into a window of its own, still playing, nothing hung up.
        const int byes = adapter->stats().byesQueued;
        c->showVideoTypeChooseView(nullptr);
        EXPECT_FALSE(main->isVisible());
        ASSERT_EQ(c->videoViewWindowArray().size(), 1u);
        const std::shared_ptr<VQSingleVideoWindowController> w = c->videoViewWindowArray()[0];
        EXPECT_EQ(w->getVideoViewController(), cell);
        EXPECT_TRUE(view->isPlaying());
        EXPECT_TRUE(view->isInSingleType());
        EXPECT_EQ(view->view()->superview(), &w->window()->contentView());
        EXPECT_TRUE(w->window()->isVisible());
        EXPECT_EQ(w->window()->title(), "Hall");
        EXPECT_EQ(w->frameScalePopupButton->list().selectedTag(), 1); // the camera's 640
        EXPECT_EQ(rig->services.defaults->text("qorv_ipcam_isSingleType").value_or(""), "YES");
        const uint64_t before = view->videoPlayImageView->frameCounter();
        const auto all = rig->sender->packetise(clip.frames);
        const size_t sent = rig->sender->packetise(firstHalf).size();
        rig->sender->stop(); // the first half went out; the sender keeps the view's address
        rig->sender->start(std::vector<std::vector<uint8_t>>(all.begin() + long(sent), all.end()));
        ASSERT_TRUE(rig->pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= before + 20; }))
            << view->videoPlayImageView->frameCounter();
        EXPECT_EQ(adapter->stats().byesQueued, byes);

        // The window's pad: a press on its up area sends the move to the camera.
        const std::string log = camera.dir() + "/camera.log";
        EXPECT_EQ(test::countOf(vq::test::readFile(log), "info pan="), 0);
        w->onMouseDownTrackView(w->yunTaiUpTrackView);
        EXPECT_EQ(w->yunTaiImageView->imageName(), "YuntaiUp_3.png");
        EXPECT_TRUE(rig->pumpUntil([&] { return test::countOf(vq::test::readFile(log), "info pan=") > 0; }, 15000))
            << camera.log();
        const std::string logged = vq::test::readFile(log);
        EXPECT_EQ(test::countOf(logged, "info pan=top "), 1) << logged;
        EXPECT_EQ(test::countOf(logged, "info pan="), 1) << logged; // the one move, nothing else

        // The snapshot: the window's strip shows it, the folder button opens it.
        auto* shell = dynamic_cast<ui::RecordingShell*>(rig->services.shell.get());
        ASSERT_NE(shell, nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return view->isCanCaptureNow(); }));
        w->capture(nullptr);
        const std::string snapshot = view->captureImagePath();
        ASSERT_EQ(snapshot.rfind(store + "/Ipcam/VQ0009876/VQ0009876-", 0), 0u) << snapshot;
        ASSERT_TRUE(rig->pumpUntil([&] { return w->captureImageUrl().has_value(); }, 5000));
        ASSERT_EQ(w->shareImageViewArray().size(), 1u);
        EXPECT_EQ(w->shareImageViewArray()[0]->imageURL().value_or(""), snapshot);
        EXPECT_EQ(w->shareImageViewArray()[0]->imageView->imageName(), snapshot);
        w->showImageFolder(nullptr);
        EXPECT_EQ(shell->opened, std::vector<std::string>{ui::FileUri(snapshot)});

        // The window's play button stops the camera: now the BYE.
        w->playVideo(nullptr);
        EXPECT_FALSE(view->isPlaying());
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << camera.log();
        rig->pumpUntil([&] { return listed->state() == sdk::kTermClosed; }, 5000);
        rig->sender->stop();
        c->releaseWindow();
    }
    connection.reset();
    rig.reset();
    adapter.reset();
    test::endCameraRoute(kamailio, camera, stund);
}

} // namespace
} // namespace vq::app
