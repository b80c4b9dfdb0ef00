// A single window that took over a playing grid view, as a person sees it through the Qt backend
// on an X server of its own (Xvfb): its menus show the stream's settings at once; then the same
// window after a logout from its own panel, empty and titled "Vistelo". The pictures are written
// where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "MainWindowShots.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

using test::expectLayout;
using test::inPass;
using test::mirror;

TEST(SingleWindowTakeOverShot, TakenOverWithItsMenusThenEmptyAfterItsOwnLogout) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panel stays out of the first shot
    rig.camera->deviceName = std::string("Hall");

    // The grid plays the camera.
    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    c->setIsInSingleVideoType(false);
    ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
    inPass(rig, [&] { c->OpenDevice(rig.camera); });
    GridVideoView* gridView = c->seletedVideoViewController();
    ASSERT_NE(gridView, nullptr);
    VQVideoViewController* view = gridView->controller();
    ASSERT_NE(view, nullptr);
    sdk::Dict attributes;
    attributes["width"] = std::string("320");
    attributes["height"] = std::string("240");
    attributes["quality"] = std::string("4");
    attributes["bitrate"] = std::string("768");
    attributes["Forward-Flags"] = std::string("False"); // no relay warning over the shot
    rig.answerOpen(attributes);
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 20; }));

    // A single window takes the playing view over, as the split does.
    std::shared_ptr<GridVideoView> taken;
    for (auto& v : c->videoViewControllerArray())
        if (v.get() == gridView) taken = v;
    auto w = std::make_shared<VQSingleVideoWindowController>();
    inPass(rig, [&] {
        w->setDelegate(c.get());
        w->setIdleCameraDelegate(c->idleCameraDelegate());
        w->setVideoViewController(taken);
        w->setTermDevice(rig.camera);
        w->showWindow();
        w->prepareForSingleViewWindow({});
    });
    mirror(rig, *backend);
    ui::Window* win = w->window();
    ASSERT_NE(win, nullptr);
    expectLayout(*backend, *win);
    EXPECT_EQ(win->title(), "Hall");
    EXPECT_EQ(w->frameScalePopupButton->list().selectedTag(), 2);
    EXPECT_EQ(w->frameQualityPopupButton->list().selectedTag(), 3);
    EXPECT_EQ(w->bitRatePopupButton->list().selectedTag(), 5);
    EXPECT_EQ(w->downBoxPlayButton->state(), ui::ButtonState::On);
    EXPECT_EQ(w->p2pImageView->imageName(), "NetworkStyle-P2P.png");
    EXPECT_EQ(w->networkQualityImageView->imageName(), "NetworkQuality-Five.png");
    EXPECT_TRUE(w->networkQualityTimerArmed());
    QWidget* picture = backend->widgetFor(*view->videoPlayImageView);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    // The toolbars in sight for the picture.
    inPass(rig, [&] {
        w->upBox->setAlpha(1.0);
        w->downBox->setAlpha(1.0);
        win->makeKeyAndOrderFront();
    });
    mirror(rig, *backend);
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *win), "single-taken-over.png");

    // Its own panel logs out: the cloud camera stops and the window stays, empty. (With automatic
    // log-in on, the logged-out panel would try again at once and show its empty-name message.)
    rig.services.defaults->setText(kAutoLoginDefault, "no");
    inPass(rig, [&] {
        w->userLogout();
        w->logoutSuccess();
    });
    rig.answerClose();
    ASSERT_TRUE(rig.pumpUntil([&] { return !view->isPlaying(); }));
    rig.sender->stop();
    mirror(rig, *backend);
    expectLayout(*backend, *win);
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->title(), "Vistelo");
    EXPECT_EQ(w->downBoxCaptureImageView->imageName(), "logo.jpg");
    EXPECT_EQ(w->downBoxPlayButton->state(), ui::ButtonState::Off);
    EXPECT_FALSE(w->networkQualityTimerArmed());
    EXPECT_EQ(w->getVideoViewController()->getTerDevice(), nullptr);
    EXPECT_EQ(w->upBoxUserButton->image(), "User_1.png");
    EXPECT_EQ(w->p2pImageView->imageName(), "");
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *win), "single-after-logout.png");

    w->releaseWindow();
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

} // namespace
} // namespace vq::app
