// The live view as a person sees it: mirrored into a real window by the Qt backend on an X server of its own (Xvfb)
// while the media sender's stream plays, with the stream password view up, as a selected grid pane framed around its
// wide picture, as an idle pane with its advertisement, zoomed, and moved by a real drag (xdotool); the pictures are
// written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Xvfb.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"

namespace vq::app {
namespace {

sdk::Dict clipAttributes(const char* width = "176", const char* height = "144") {
    sdk::Dict d;
    d["width"] = std::string(width);
    d["height"] = std::string(height);
    return d;
}

void expectLayout(const ui::qt::QtBackend& backend, ui::Window& w) {
    for (const std::string& m : ui::qt::shots::layoutMismatches(backend, w))
        ADD_FAILURE() << "layout: " << m;
}

// Work on the model as one pass of its loop, which the mirror follows at the pass's end.
void inPass(test::VideoRig& rig, std::function<void()> fn) {
    rig.loop->post(std::move(fn));
    rig.loop->runReady();
}

// The model's pending work, then the mirror and Qt's paints.
void mirror(test::VideoRig& rig, ui::qt::QtBackend& backend) {
    for (int i = 0; i < 3; ++i) {
        rig.loop->runReady();
        backend.syncAll();
        QApplication::processEvents();
    }
    ui::qt::shots::settle();
}

// Opens a stream of the clip at the given picture size and waits for its last picture.
void play(test::VideoRig& rig, const test::Clip& clip, const char* width, const char* height) {
    rig.open(clipAttributes(width, height));
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
}

QImage rgb(const QImage& i) {
    return i.convertToFormat(QImage::Format_RGB888);
}

// A w x h RGB picture as a QImage of its own.
QImage imageOf(const std::vector<uint8_t>& bytes, int w, int h) {
    return QImage(bytes.data(), w, h, w * 3, QImage::Format_RGB888).copy();
}

// Every channel within tolerance of the colour.
bool near(QColor got, int r, int g, int b, int tolerance = 8) {
    return std::abs(got.red() - r) <= tolerance && std::abs(got.green() - g) <= tolerance &&
           std::abs(got.blue() - b) <= tolerance;
}

// xdotool against the test's display while the model and Qt keep running; its exit code.
int xdo(test::VideoRig& rig, const std::vector<std::string>& args) {
    vq::test::ChildProcess p;
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.start(argv)) return -1;
    for (int i = 0; i < 2000; ++i) {
        rig.loop->runReady();
        QApplication::processEvents();
        const int code = p.wait(5);
        if (code >= 0) {
            ui::qt::shots::settle(60);
            rig.loop->runReady();
            QApplication::processEvents();
            return code;
        }
    }
    p.stop();
    return -1;
}

TEST(VideoShot, APlayingViewShowsTheSourcePicture) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.open(clipAttributes());
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    rig.loop->runReady();
    backend->syncAll();
    QApplication::processEvents();

    QPointer<QWidget> top = backend->widgetFor(*rig.window);
    ASSERT_NE(top, nullptr);
    QWidget* picture = backend->widgetFor(*rig.view->videoPlayImageView);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_FALSE(backend->widgetFor(*rig.view->videoPasswordView)->isVisible());
    // The picture as drawn, against the source's last frame scaled to the same box.
    const QImage drawn = picture->grab().toImage().convertToFormat(QImage::Format_RGB888);
    const auto source = test::lastSourcePicture(clip.frames, 176, 144);
    const QImage sourceImage = QImage(source.data(), 176, 144, 176 * 3, QImage::Format_RGB888)
                                   .scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<uint8_t> a, b;
    for (int y = 0; y < drawn.height(); ++y) {
        a.insert(a.end(), drawn.constScanLine(y), drawn.constScanLine(y) + drawn.width() * 3);
        b.insert(b.end(), sourceImage.constScanLine(y), sourceImage.constScanLine(y) + drawn.width() * 3);
    }
    EXPECT_GT(test::psnr(a, b), 20.0); // the two scalers differ; another picture or none is below 12
    ui::qt::shots::savePicture(top->grab().toImage(), "mac_app_live_view.png");
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoShot, TheStreamPasswordViewStandsOverTheIdlePicture) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    peers::SenderOptions o;
    o.desKey = test::senderKeyFor("right");
    test::VideoRig rig(o);
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    const std::string info = test::securityInfoFor("right");
    rig.loop->post([&] { rig.open(clipAttributes(), &info); }); // one pass, mirrored at its end
    rig.loop->runReady();
    backend->syncAll();
    QApplication::processEvents();

    QPointer<QWidget> top = backend->widgetFor(*rig.window);
    ASSERT_NE(top, nullptr);
    QWidget* passwordView = backend->widgetFor(*rig.view->videoPasswordView);
    ASSERT_NE(passwordView, nullptr);
    EXPECT_TRUE(passwordView->isVisible());
    EXPECT_TRUE(backend->widgetFor(*rig.view->videoPasswordString)->isVisible());
    EXPECT_FALSE(backend->widgetFor(*rig.view->errorPasswordLabel)->isVisible());
    EXPECT_FALSE(backend->widgetFor(*rig.view->videoImageTargetView)->isVisible());
    ui::qt::shots::savePicture(top->grab().toImage(), "mac_app_live_view_password.png");
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoShot, ASelectedGridPaneIsFramedInBlueAroundItsWidePicture) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    rig.view->setIsInSingleType(false);
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    play(rig, clip, "320", "180"); // 16:9
    inPass(rig, [&] { rig.view->videoViewIsSelected(); });
    mirror(rig, *backend);
    expectLayout(*backend, *rig.window);
    const QImage shot = rgb(ui::qt::shots::grab(*backend, *rig.window));
    ASSERT_EQ(shot.size(), QSize(400, 304));
    // The frame: two pixels of the selection blue on each side, the picture right inside it.
    for (QPoint p : {QPoint(0, 150), QPoint(1, 150), QPoint(399, 150), QPoint(398, 150), QPoint(200, 0), QPoint(200, 1),
                     QPoint(200, 303), QPoint(200, 302)})
        EXPECT_TRUE(near(shot.pixelColor(p), 0, 186, 238)) << p.x() << "," << p.y();
    // The picture takes the whole pane.
    const QImage inside = shot.copy(2, 2, 396, 300);
    const QImage source = imageOf(test::lastSourcePicture(clip.frames, 320, 180), 320, 180);
    const QImage expected =
        rgb(source.scaled(400, 304, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)).copy(2, 2, 396, 300);
    EXPECT_GT(ui::qt::shots::psnr(inside, expected), 20.0);
    ui::qt::shots::savePicture(shot, "mac_app_live_view_selected_wide.png");
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoShot, AnIdlePaneShowsItsAdvertisementsInTurn) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    inPass(rig, [&] {
        rig.view->setIsInSingleType(false);
        rig.view->videoViewIsNotSelected();
        rig.view->layoutImageView();
    });
    mirror(rig, *backend);
    expectLayout(*backend, *rig.window);
    EXPECT_FALSE(backend->widgetFor(*rig.view->videoImageTargetView)->isVisible());
    // The logo's area in the pane: 400 x 300 from x = -2 and 4 from the top (its y of 0 counts
    // from the bottom), less the frame over its edges.
    auto logoPart = [](const QImage& shot) { return shot.copy(2, 4, 396, 298); };
    auto advertisement = [](const char* name) {
        const QImage a = rgb(QImage(QString::fromStdString(resourceFolder() + "/" + name + ".png")));
        return a.copy(4, 0, 396, 298); // the same part of the picture
    };
    const QImage first = rgb(ui::qt::shots::grab(*backend, *rig.window));
    EXPECT_GT(ui::qt::shots::psnr(logoPart(first), advertisement("advertisement1")), 30.0);
    EXPECT_TRUE(near(first.pixelColor(0, 150), 128, 128, 128)) << "the system grey frame";
    ui::qt::shots::savePicture(first, "mac_app_live_view_idle.png");
    rig.advance(10.0);
    mirror(rig, *backend);
    const QImage second = rgb(ui::qt::shots::grab(*backend, *rig.window));
    EXPECT_GT(ui::qt::shots::psnr(logoPart(second), advertisement("advertisement2")), 30.0);
    EXPECT_LT(ui::qt::shots::psnr(logoPart(second), advertisement("advertisement1")), 20.0);
    ui::qt::shots::savePicture(second, "mac_app_live_view_idle_second.png");
    backend.reset();
}

TEST(VideoShot, AZoomedPictureShowsItsMiddleAtTwiceTheSize) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    rig.view->setIsInSingleType(true); // no frame: the picture is all there is to see
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    play(rig, clip, "320", "180");
    inPass(rig, [&] { rig.view->zoomOut(); });
    mirror(rig, *backend);
    expectLayout(*backend, *rig.window);
    const QImage shot = rgb(ui::qt::shots::grab(*backend, *rig.window));
    const QImage source = imageOf(test::lastSourcePicture(clip.frames, 320, 180), 320, 180);
    // The middle half of the picture, each way, scaled to the pane; the whole picture is far off.
    const QImage middle =
        rgb(source.copy(80, 45, 160, 90).scaled(400, 304, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QImage whole = rgb(source.scaled(400, 304, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const double zoomed = ui::qt::shots::psnr(shot, middle);
    EXPECT_GT(zoomed, 20.0);
    EXPECT_GT(zoomed, ui::qt::shots::psnr(shot, whole) + 3.0);
    ui::qt::shots::savePicture(shot, "mac_app_live_view_zoomed.png");
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoShot, ADragOnThePaneMovesItsRealWindow) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    if (!vq::test::ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    test::VideoRig rig;
    rig.model.setScreens(ui::qt::QtScreens().screens()); // the facade's screen coordinates are the X server's
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    mirror(rig, *backend);
    ui::Window& w = *rig.window;
    const ui::Rect start = w.frame();
    const ui::View& track = *rig.view->mouseDownTrackView;
    const ui::Point grab = w.convertToScreen(track.convertToWindow({60, 60}));
    ASSERT_EQ(xdo(rig, {"mousemove", "--sync", std::to_string(int(grab.x)), std::to_string(int(grab.y))}), 0);
    ASSERT_EQ(xdo(rig, {"mousedown", "1"}), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(xdo(rig, {"mousemove_relative", "--sync", "20", "10"}), 0);
    ASSERT_EQ(xdo(rig, {"mouseup", "1"}), 0);
    mirror(rig, *backend);
    EXPECT_EQ(w.frame(), (ui::Rect{start.x + 60, start.y + 30, start.width, start.height}));
    QWidget* top = backend->widgetFor(w);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->geometry(), QRect(int(start.x) + 60, int(start.y) + 30, int(start.width), int(start.height)));
    // One press reported to the window; the release ended the drag and is not.
    EXPECT_EQ(rig.delegate.got, std::vector<std::string>{"onMouseDownOnVideoView:"});
    // The screen as a person sees it: the pane at its new place.
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
    const QImage pane = rgb(ui::qt::shots::grab(*backend, w));
    EXPECT_GT(ui::qt::shots::psnr(screen.copy(int(start.x) + 60, int(start.y) + 30, 400, 304), pane), 40.0);
    // Where it stood, only the bare screen is left.
    EXPECT_TRUE(near(screen.pixelColor(int(start.x) + 30, int(start.y) + 10), 0, 0, 0));
    ui::qt::shots::savePicture(screen, "mac_app_live_view_dragged.png");
    backend.reset();
}

} // namespace
} // namespace vq::app
