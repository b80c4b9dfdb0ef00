// A recording live view as a person sees it, mirrored by the Qt backend on the test's own X
// server: the picture with the recording indicators and the running time; written where
// VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "ShotCheck.h"
#include "VideoRig.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

TEST(VideoRecordShot, ARecordingViewShowsItsIndicatorsAndRunningTime) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
    sdk::Dict size;
    size["width"] = std::string("176");
    size["height"] = std::string("144");
    rig.open(size);
    rig.sender->start(rig.sender->packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    rig.view->record();
    ASSERT_TRUE(rig.view->isVideoRecordInRuning());
    rig.advance(1.0);
    rig.advance(1.0);
    rig.loop->runReady();
    backend->syncAll();
    ui::qt::shots::settle();

    auto& v = *rig.view;
    for (ui::View* indicator : std::initializer_list<ui::View*>{v.videoRecordImage, v.videoRecordFlagImage,
                                                                v.videoRecordShowTimeImage, v.videoRecordTimeString}) {
        QWidget* w = backend->widgetFor(*indicator);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_EQ(v.videoRecordTimeString->value(), "00:00:03");
    if (auto* field = qobject_cast<QLineEdit*>(backend->widgetFor(*v.videoRecordTimeString))) {
        EXPECT_EQ(field->text().toStdString(), "00:00:03");
    }
    EXPECT_TRUE(backend->widgetFor(*v.videoPlayImageView)->isVisible());
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *rig.window).empty());
    const QImage shot = ui::qt::shots::grab(*backend, *rig.window);
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/mac_app_live_view_recording.png"));
    }
    rig.view->stopRecord();
    rig.view->stopVideo();
    backend.reset();
}

} // namespace
} // namespace vq::app
