// A recording live view, and one that listens and talks with the talk button held, as a person
// sees them, mirrored by the Qt backend on the test's own X server; written where
// VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "ShotCheck.h"
#include "VideoRig.h"
#include "app/speak/VQSpeakButton.h"
#include "sound/AudioQueue.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

// Both tests build a rig, mirror its model through a Qt backend, bring the view into a state, and
// compare the Qt widgets with the model before grabbing a picture. Model changes reach the widgets
// in a fixed order: the loop runs its ready work, syncAll() mirrors the model, settle() follows,
// and only then are widgets read. The first test plays a clip and records it. The second sends no
// video and works the sound flags and the talk button instead.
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
    // Recording starts only on a playing view, so the clip's twentieth picture is awaited first;
    // it also gives the shot something to show.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    rig.view->record();
    ASSERT_TRUE(rig.view->isVideoRecordInRuning());
    // The label already reads 00:00:01 when record() returns, so two one-second steps bring it to
    // 00:00:03.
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
    // The value above is the model's; this one is the text the Qt widget holds. A widget of
    // another class skips the comparison.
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
    // The recording ends before its stream does, and the backend goes last but while rig.model,
    // which it was built on, still exists.
    rig.view->stopRecord();
    rig.view->stopVideo();
    backend.reset();
}

TEST(VideoRecordShot, AListeningViewWithTheTalkButtonHeld) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    sound::SetSoundDevice(sound::SoundDevice{});
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
    sdk::Dict size;
    size["width"] = std::string("176");
    size["height"] = std::string("144");
    rig.open(size);
    // The button is 40 by 40, so the point {20, 20} used for the press and the release is its
    // centre.
    auto button = std::make_shared<VQSpeakButton>(ui::Rect{180, 240, 40, 40});
    rig.window->contentView().addSubview(button);
    // The button is made in code and not loaded from a nib, so the wake-up call has to be made by
    // hand.
    button->awakeFromNib();
    auto& v = *rig.view;
    ASSERT_TRUE(v.listen());
    // The window's walkie-talkie talk: the button held.
    rig.model.mouse(ui::EventType::MouseDown, rig.window->convertToScreen(button->convertToWindow({20, 20})));
    v.speakInWalkieTalkieFormat();
    rig.loop->post([] {}); // a pass, mirrored at its end
    rig.loop->runReady();
    backend->syncAll();
    ui::qt::shots::settle();
    EXPECT_EQ(button->image(), kSpeakPressedImage);
    EXPECT_TRUE(backend->widgetFor(*v.videoSpeakFlagImage)->isVisible());
    EXPECT_FALSE(backend->widgetFor(*v.videoListenFlagImage)->isVisible()); // muted while held
    EXPECT_TRUE(backend->widgetFor(*button)->isVisible());
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *rig.window).empty());
    // Grabbed now, because the release below changes both the button and the flags; it is saved at
    // the end with the second picture.
    const QImage held = ui::qt::shots::grab(*backend, *rig.window);
    rig.model.mouse(ui::EventType::MouseUp, rig.window->convertToScreen(button->convertToWindow({20, 20})));
    v.stopSpeakInWalkieTalkieFormat();
    rig.loop->post([] {}); // a pass, mirrored at its end
    rig.loop->runReady();
    backend->syncAll();
    ui::qt::shots::settle();
    EXPECT_EQ(button->image(), kSpeakReleasedImage);
    // The listening flag returns without another listen(): holding the button only hid it for a
    // while.
    EXPECT_TRUE(backend->widgetFor(*v.videoListenFlagImage)->isVisible());
    EXPECT_FALSE(backend->widgetFor(*v.videoSpeakFlagImage)->isVisible());
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(held.save(QString::fromUtf8(dir) + "/mac_app_live_view_talk_held.png"));
        EXPECT_TRUE(ui::qt::shots::grab(*backend, *rig.window)
                        .save(QString::fromUtf8(dir) + "/mac_app_live_view_listening.png"));
    }
    v.stopListen();
    rig.view->stopVideo();
    backend.reset();
}

} // namespace
} // namespace vq::app
