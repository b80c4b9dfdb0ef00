// The main window as a person sees it, mirrored into a real window by the Qt backend on an X server
// of its own (Xvfb): the 4-grid with one camera playing the media sender's stream and the toolbars
// shown, then the 9-grid; the pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <functional>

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

TEST(MainWindowShot, TheFourGridWithOneCameraPlayingAndTheToolbarsThenTheNineGrid) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panel stays out of the shot

    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    ui::Window* w = nullptr;
    inPass(rig, [&] {
        w = c->window();
        if (w) w->makeKeyAndOrderFront();
    });
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    GridVideoView* cell = c->videoViewControllerArray().at(0).get();
    VQVideoViewController* view = cell->controller();
    ASSERT_NE(view, nullptr);
    view->setTermDevice(rig.camera);
    view->playVideo();
    sdk::Dict attributes;
    attributes["width"] = std::string("176");
    attributes["height"] = std::string("144");
    attributes["quality"] = std::string("3");
    attributes["bitrate"] = std::string("512");
    attributes["Forward-Flags"] = std::string("False"); // the direct link's image in the title bar
    rig.answerOpen(attributes);
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 20; }));
    inPass(rig, [&] {
        c->videoViewHasSelected(cell);
        c->onMouseEnteredTrackView(c->upTrackView);
        c->onMouseEnteredTrackView(c->downTrackView);
        c->onMouseEnteredTrackView(c->yuntaiTargetView);
        c->onMouseEnteredTrackView(c->yunTaiUpTrackView); // the pad's up area under the mouse
        c->showAdvancedSettingView(nullptr);
    });
    mirror(rig, *backend);
    expectLayout(*backend, *w);
    QWidget* picture = backend->widgetFor(*view->videoPlayImageView);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(w->title(), "VQ0001234");
    EXPECT_EQ(c->yunTaiImageView->imageName(), "YuntaiUp_2.png");
    EXPECT_EQ(c->p2pImageView->imageName(), "NetworkStyle-P2P.png");
    // The toolbars and the pad show their pictures, not empty buttons.
    for (ui::Button* b :
         {c->upBoxUserButton, c->upBoxDeviceButton, c->upBoxHighDefinitionButton, c->upBoxAdancedSettingButton,
          c->downBoxPlayButton, c->downBoxlistenButton, c->downBoxVideoRecordButton, c->downBoxSeperateButton,
          c->yunTaiMAXButton, c->yunTaiOnePositionButton, c->shareTwitterExpandButton}) {
        auto* shown = qobject_cast<QAbstractButton*>(backend->widgetFor(*b));
        ASSERT_NE(shown, nullptr) << b->name();
        EXPECT_FALSE(shown->icon().isNull()) << b->name();
    }
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *w), "main-grid4.png");

    inPass(rig, [&] {
        c->showAdvancedSettingView(nullptr);
        c->onMouseExitedTrackView(c->yunTaiUpTrackView);
        c->onMouseEnteredTrackView(c->yunTaiLeftTrackView);
        c->setVideoLayoutType(9);
        c->videoViewLayout();
    });
    mirror(rig, *backend);
    expectLayout(*backend, *w);
    EXPECT_EQ(c->videoViewControllerArray().size(), 9u);
    EXPECT_EQ(c->videoViewControllerArray().at(0)->controller(), view); // the playing view kept first
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *w), "main-grid9.png");

    view->stopVideo();
    rig.answerClose();
    rig.sender->stop();
    view->setTermDevice(nullptr);
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

} // namespace
} // namespace vq::app
