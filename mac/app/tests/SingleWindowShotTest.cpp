// Two single-camera windows as a person sees them, mirrored into real windows by the Qt backend on
// an X server of its own (Xvfb): one plays the media sender's stream, the other was stopped with
// its play button and stands idle; the pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "MainWindowShots.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "testsupport/Udp.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

using test::expectLayout;
using test::inPass;
using test::mirror;

TEST(SingleWindowShot, OneWindowPlayingAndOneIdle) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    vq::test::UdpSocket nowhere; // the idle camera's media address: nothing is sent there
    ASSERT_TRUE(nowhere.bound());
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panels stay out of the shot
    rig.camera->deviceName = std::string("Hall");
    auto idle = sdk::TermDevice::create();
    idle->isOnline = true;
    idle->deviceNumber = std::string("VQ0005678");
    idle->deviceName = std::string("Porch");
    idle->platform = std::string("A2000");
    ASSERT_TRUE(idle->receiver->setLocalVideoAddress("127.0.0.1", 0));
    ASSERT_TRUE(idle->receiver->setLocalAudioAddress("127.0.0.1", 0));

    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    c->setIsInSingleVideoType(true);
    inPass(rig, [&] { c->onSingleVideoWindowOpenCameraInNewWindow(rig.camera); });
    ASSERT_EQ(c->videoViewWindowArray().size(), 1u);
    auto playing = c->videoViewWindowArray()[0];
    VQVideoViewController* view = playing->getVideoViewController()->controller();
    ASSERT_NE(view, nullptr);
    sdk::Dict attributes;
    attributes["width"] = std::string("176");
    attributes["height"] = std::string("144");
    attributes["quality"] = std::string("3");
    attributes["bitrate"] = std::string("512");
    attributes["Forward-Flags"] = std::string("False");
    rig.answerOpen(attributes);
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 20; }));

    // The second window opens its camera, then its play button stops it.
    inPass(rig, [&] { c->onSingleVideoWindowOpenCameraInNewWindow(idle); });
    ASSERT_EQ(c->videoViewWindowArray().size(), 2u);
    auto stopped = c->videoViewWindowArray()[1];
    sdk::Dict idleAnswer;
    idleAnswer["videoip"] = std::string("127.0.0.1");
    idleAnswer["videoport"] = std::to_string(nowhere.port());
    idleAnswer["audioip"] = std::string("127.0.0.1");
    idleAnswer["audioport"] = std::to_string(nowhere.port());
    idleAnswer["Forward-Flags"] = std::string("True");
    idle->connectionState = 5;
    idle->onOpenSuccess(idleAnswer);
    ASSERT_TRUE(rig.pumpUntil([&] { return stopped->downBoxPlayButton->state() == ui::ButtonState::On; }, 5000));
    inPass(rig, [&] { stopped->playVideo(stopped->downBoxPlayButton); });
    inPass(rig, [&] {
        idle->connectionState = 0;
        idle->onCloseSuccess(nullptr);
    });
    mirror(rig, *backend);

    ui::Window* pw = playing->window();
    ui::Window* iw = stopped->window();
    ASSERT_TRUE(pw && iw);
    expectLayout(*backend, *pw);
    expectLayout(*backend, *iw);
    EXPECT_EQ(pw->title(), "Hall");
    EXPECT_EQ(iw->title(), "Porch");
    EXPECT_EQ(playing->downBoxPlayButton->state(), ui::ButtonState::On);
    EXPECT_EQ(stopped->downBoxPlayButton->state(), ui::ButtonState::Off);
    EXPECT_EQ(playing->p2pImageView->imageName(), "NetworkStyle-P2P.png");
    EXPECT_EQ(playing->networkQualityImageView->imageName(), "NetworkQuality-Five.png");
    EXPECT_EQ(stopped->p2pImageView->imageName(), "");
    EXPECT_EQ(stopped->networkQualityImageView->imageName(), "");
    EXPECT_TRUE(playing->networkQualityTimerArmed());
    EXPECT_FALSE(stopped->networkQualityTimerArmed());
    QWidget* picture = backend->widgetFor(*view->videoPlayImageView);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    // The live view lies under the page, both filling the content view.
    for (auto* w : {playing.get(), stopped.get()}) {
        const auto& subs = w->window()->contentView().subviews();
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0].get(), w->getVideoViewController()->view());
        EXPECT_EQ(subs[1].get(), w->targetView);
    }
    // Each picture with its window in front, the two a little apart.
    inPass(rig, [&] {
        iw->setFrame({60, 80, iw->frame().width, iw->frame().height});
        pw->setFrame({20, 40, pw->frame().width, pw->frame().height});
        pw->makeKeyAndOrderFront();
    });
    mirror(rig, *backend);
    expectLayout(*backend, *pw);
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *pw), "single-playing.png");
    inPass(rig, [&] { iw->makeKeyAndOrderFront(); });
    mirror(rig, *backend);
    expectLayout(*backend, *iw);
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *iw), "single-idle.png");

    view->stopVideo();
    rig.answerClose();
    rig.sender->stop();
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

} // namespace
} // namespace vq::app
