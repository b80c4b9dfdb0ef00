// The main window's toolbar end to end on loopback: a listed camera (sipp behind kamailio, stund,
// the media sender) plays in the grid through the real signalling adapter; the frame size menu's
// request reaches the camera, whose scenario checks its whole body, and the camera's answer
// refreshes the menu; the snapshot button writes a picture the expanded share strip shows first;
// the record button twice leaves a movie ffprobe reads; the home button asks the shell for the home
// page. Every peer runs on free ports and is stopped by its pid.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "CameraRoute.h"
#include "ListedCameraCloud.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

TEST(MainWindowToolbarPeers, FrameSizeSnapshotRecordingAndHomePageOnAPlayingCamera) {
    vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    vq::test::UdpSocket audioSink;
    ASSERT_TRUE(audioSink.bound());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 90, 10));
    peers::SenderOptions o;
    o.gapUs = 40000; // about a picture each 40 ms, as a camera sends them
    auto rig = std::make_unique<test::VideoRig>(o, false, false);

    vq::test::Sipp camera;
    vq::test::Sipp::Run run = test::cameraRun(audioSink, rig->sender->port());
    test::logScenario(run, camera);
    ASSERT_TRUE(camera.startWith("camera_media_framesize", run)) << camera.log();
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
    const std::string store = rig->dir.file("store");
    rig->services.defaults->setText("qorv_ipcam_storeFilePath", store);

    {
        auto c = std::make_shared<VQMultiVideoWindowController>();
        c->setCamConnection(connection.get());
        c->setLocalSearch([] {});
        ui::Window* w = c->window();
        ASSERT_NE(w, nullptr) << c->loadResult().failure;
        w->makeKeyAndOrderFront();

        GridVideoView* cell = c->videoViewControllerArray().at(0).get();
        VQVideoViewController* view = cell->controller();
        ASSERT_NE(view, nullptr);
        view->setTermDevice(listed);
        view->playVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return !view->configureDict().empty(); }, 15000)) << camera.log();
        rig->sender->start(rig->sender->packetise(clip.frames));
        ASSERT_TRUE(rig->pumpUntil([&] { return view->isCanRecordNow() && view->isCanCaptureNow(); }));
        c->videoViewHasSelected(cell);
        ASSERT_EQ(c->frameSizePupUpButton->list().selectedTag(), 1); // the camera's 640

        // The frame size menu: 320 goes to the camera; its 200 brings the menu to the new value.
        const std::string log = camera.dir() + "/camera.log";
        EXPECT_EQ(test::countOf(vq::test::readFile(log), "info framesize="), 0);
        ASSERT_TRUE(c->frameSizePupUpButton->list().selectTag(2));
        c->setFrameSize(nullptr);
        ASSERT_TRUE(rig->pumpUntil([&] { return view->configureDict().at("width") == "320"; }, 15000)) << camera.log();
        EXPECT_EQ(c->frameSizePupUpButton->list().selectedTag(), 2);
        EXPECT_TRUE(
            rig->pumpUntil([&] { return test::countOf(vq::test::readFile(log), "info framesize=") > 0; }, 5000));
        const std::string logged = vq::test::readFile(log);
        EXPECT_EQ(test::countOf(logged, "info framesize=2;"), 1) << logged;
        EXPECT_EQ(test::countOf(logged, "info framesize="), 1) << logged; // nothing else, nothing refused

        // The snapshot button: the picture is the expanded strip's newest, in its leftmost slot.
        c->expandShareTwitterView(nullptr);
        ASSERT_EQ(c->shareTwitterViewArray().size(), size_t(c->shareTwitterExpandView->frame().width) / 120);
        c->capture(nullptr);
        const std::string snapshot = view->captureImagePath();
        ASSERT_EQ(snapshot.rfind(store + "/Ipcam/VQ0009876/VQ0009876-", 0), 0u) << snapshot;
        const auto& leftmost = c->shareTwitterViewArray().back();
        EXPECT_TRUE(rig->pumpUntil([&] { return leftmost->imageURL().value_or("") == snapshot; }, 5000));
        EXPECT_EQ(leftmost->imageView->imageName(), snapshot);
        EXPECT_FALSE(c->shareTwitterViewArray().front()->imageURL().has_value());

        // The record button twice: a movie of the stream.
        c->record(nullptr);
        ASSERT_TRUE(view->isVideoRecordInRuning());
        view->recording().setSilenceFilling(true); // nobody listens: silence keeps the audio going
        EXPECT_EQ(c->downBoxVideoRecordButton->state(), ui::ButtonState::On);
        const std::string movie = view->moviePath();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        rig->pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, 3000);
        c->record(nullptr);
        EXPECT_FALSE(view->isVideoRecordInRuning());
        EXPECT_EQ(c->downBoxVideoRecordButton->state(), ui::ButtonState::Off);
        const auto streams = testmedia::probeStreams(movie);
        ASSERT_EQ(streams.size(), 2u) << movie;
        EXPECT_EQ(streams[1].at("codec_name"), "h264");
        EXPECT_EQ(streams[1].at("width"), std::to_string(view->videoWidth()));
        EXPECT_GT(std::stoi(streams[1].at("nb_frames")), 5);

        // The home button.
        c->upBoxGoHomePage(nullptr);
        auto* shell = dynamic_cast<ui::RecordingShell*>(rig->services.shell.get());
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->opened, std::vector<std::string>{VQMultiVideoWindowController::homePageAddress()});

        // Stop: the BYE.
        const int byes = adapter->stats().byesQueued;
        c->playVideo(nullptr);
        EXPECT_FALSE(view->isPlaying());
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->stats().byesQueued == byes + 1; })) << camera.log();
        EXPECT_EQ(c->downBoxPlayButton->state(), ui::ButtonState::Off);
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
