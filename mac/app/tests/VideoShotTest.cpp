// The live view as a person sees it: mirrored into a real window by the Qt backend on an X server of its own (Xvfb)
// while the media sender's stream plays, and with the stream password view up; the pictures are written where
// VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdlib>

#include "ShotCheck.h"
#include "VideoRig.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

// The windows show on an X server of the test's own (Xvfb), through Qt's xcb platform.
bool openDisplay() {
    std::string why;
    const bool ok = vq::ui::qt::shots::OpenDisplay(&why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

void save(const QImage& shot, const char* file) {
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/" + file));
    }
}

sdk::Dict clipAttributes() {
    sdk::Dict d;
    d["width"] = std::string("176");
    d["height"] = std::string("144");
    return d;
}

TEST(VideoShot, APlayingViewShowsTheSourcePicture) {
    ASSERT_TRUE(openDisplay());
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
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
    save(top->grab().toImage(), "mac_app_live_view.png");
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoShot, TheStreamPasswordViewStandsOverTheIdlePicture) {
    ASSERT_TRUE(openDisplay());
    peers::SenderOptions o;
    o.desKey = test::senderKeyFor("right");
    test::VideoRig rig(o);
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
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
    save(top->grab().toImage(), "mac_app_live_view_password.png");
    rig.view->stopVideo();
    backend.reset();
}

} // namespace
} // namespace vq::app
