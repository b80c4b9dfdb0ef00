// The grid split into single windows as a person sees it, mirrored into real windows by the Qt
// backend on an X server of its own (Xvfb), whose screen the facade takes as its own: a 4-grid with
// cameras playing in cells 0 and 3, each fed by a media sender of its own, is split; the two
// windows stand tiled two by two over the screen's visible frame, the second with its pad and
// bottom toolbar shown. The pictures go where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include "MainWindowShots.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "ui/appkit/Coordinates.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"

namespace vq::app {
namespace {

using test::expectLayout;
using test::inPass;
using test::mirror;

// Windows of a size two of which fit side by side on the X server's screen, as a person may have
// sized them.
class SmallSingleWindow : public VQSingleVideoWindowController {
public:
    void windowDidLoad() override {
        VQSingleVideoWindowController::windowDidLoad();
        window_->setFrame({0, 0, 600, 392});
    }
};

TEST(SingleSplitShot, TheTwoWindowsOfASplitFourGridTiledOneWithItsPad) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 30, 10));
    test::VideoRig rig;
    rig.model.setScreens(ui::qt::QtScreens().screens()); // the facade's screen is the X server's
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panels stay out of the shot
    rig.window->orderOut(); // the rig's own pane window stays out of the screen's picture
    rig.camera->deviceName = std::string("Hall");
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    peers::CameraMediaSender porchSender(o);
    ASSERT_TRUE(porchSender.open());
    auto porch = sdk::TermDevice::create();
    porch->isOnline = true;
    porch->deviceNumber = std::string("VQ0005678");
    porch->deviceName = std::string("Porch");
    porch->platform = std::string("ZEP6930");
    ASSERT_TRUE(porch->receiver->setLocalVideoAddress("127.0.0.1", 0));
    ASSERT_TRUE(porch->receiver->setLocalAudioAddress("127.0.0.1", 0));

    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    c->setSingleWindowMaker([] { return std::make_shared<SmallSingleWindow>(); });
    ui::Window* main = nullptr;
    inPass(rig, [&] {
        main = c->window();
        if (main) main->makeKeyAndOrderFront();
    });
    ASSERT_NE(main, nullptr) << c->loadResult().failure;
    ASSERT_EQ(c->videoLayoutType(), 4);
    VQVideoViewController* hall = c->videoViewControllerArray().at(0)->controller();
    VQVideoViewController* porchView = c->videoViewControllerArray().at(3)->controller();
    ASSERT_TRUE(hall && porchView);
    sdk::Dict attributes;
    attributes["width"] = std::string("176");
    attributes["height"] = std::string("144");
    attributes["Forward-Flags"] = std::string("False");
    inPass(rig, [&] {
        hall->setTermDevice(rig.camera);
        hall->playVideo();
        porchView->setTermDevice(porch);
        porchView->playVideo();
    });
    rig.answerOpen(attributes);
    sdk::Dict porchAnswer = attributes;
    porchAnswer["videoip"] = std::string("127.0.0.1");
    porchAnswer["videoport"] = std::to_string(porchSender.port());
    porchAnswer["audioip"] = std::string("127.0.0.1");
    porchAnswer["audioport"] = std::to_string(porchSender.port());
    porch->connectionState = 5;
    porch->onOpenSuccess(porchAnswer);
    rig.sender->start(rig.sender->packetise(clip.frames));
    porchSender.start(porchSender.packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] {
        return hall->videoPlayImageView->frameCounter() >= 20 && porchView->videoPlayImageView->frameCounter() >= 20;
    }));

    inPass(rig, [&] { c->separateMultiWindow(nullptr); });
    ASSERT_EQ(c->videoViewWindowArray().size(), 2u);
    auto first = c->videoViewWindowArray()[0];
    auto second = c->videoViewWindowArray()[1];
    inPass(rig, [&] {
        second->onMouseEnteredTrackView(second->yunTaiTrackView);
        second->onMouseEnteredTrackView(second->downTrackView);
        second->onMouseEnteredTrackView(second->yunTaiUpTrackView);
    });
    rig.loop->runForSec(0.3);
    mirror(rig, *backend);

    EXPECT_FALSE(main->isVisible());
    ui::Window* fw = first->window();
    ui::Window* sw = second->window();
    ASSERT_TRUE(fw && sw);
    EXPECT_EQ(fw->title(), "Hall");
    EXPECT_EQ(sw->title(), "Porch");
    expectLayout(*backend, *fw);
    expectLayout(*backend, *sw);
    // Tiled over the X server's visible frame: cell 0 top left, cell 3 bottom right.
    const ui::Rect visible = ui::appkit::visibleFrameOf(rig.model.mainScreen());
    for (auto [w, cell] : {std::pair{fw, 0}, std::pair{sw, 3}}) {
        ui::Point want{};
        ASSERT_TRUE(ui::appkit::tiledOriginForCell(cell, {600, 392}, visible, want)) << visible.width;
        const ui::Rect f = ui::appkit::frameOf(*w);
        EXPECT_EQ(f.x, want.x) << cell;
        EXPECT_EQ(f.y, want.y) << cell;
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_LT(ui::appkit::frameOf(*fw).x, ui::appkit::frameOf(*sw).x);
    EXPECT_GT(ui::appkit::frameOf(*fw).y, ui::appkit::frameOf(*sw).y);
    // The pictures are in their windows; the second shows its pad, its up area lit.
    EXPECT_EQ(porchView->view()->superview(), &sw->contentView());
    EXPECT_EQ(second->yunTaiView->alpha(), 1.0);
    EXPECT_EQ(second->downBox->alpha(), 1.0);
    EXPECT_EQ(first->yunTaiView->alpha(), 0.0);
    EXPECT_EQ(second->yunTaiImageView->imageName(), "YuntaiUp_2.png");
    EXPECT_EQ(second->p2pImageView->imageName(), "NetworkStyle-P2P.png");
    for (auto* v : {hall, porchView}) {
        QWidget* picture = backend->widgetFor(*v->videoPlayImageView);
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->isVisible());
    }
    QWidget* pad = backend->widgetFor(*second->yunTaiImageView);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->isVisible());

    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *fw), "single-split-hall.png");
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *sw), "single-split-porch-pad.png");
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
    ui::qt::shots::savePicture(screen, "single-split-screen.png");

    inPass(rig, [&] {
        hall->stopVideo();
        porchView->stopVideo();
    });
    rig.answerClose();
    porch->connectionState = 0;
    porch->onCloseSuccess(nullptr);
    rig.sender->stop();
    porchSender.stop();
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

} // namespace
} // namespace vq::app
