// The LAN camera settings window as a person sees it: mirrored into a real window by the Qt
// backend on an X server of its own (Xvfb), filled from the simulated camera, on the name tab, the
// audio tab, the date and time tab and the video tab; the pictures are written where VQ_SCREENSHOT_DIR
// points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <cstdlib>

#include "SettingsRig.h"
#include "ShotCheck.h"
#include "ui/qt/QtBackend.h"

namespace vq::app::test {
namespace {

// The windows show on an X server of the test's own (Xvfb), through Qt's xcb platform.
bool openDisplay() {
    std::string why;
    const bool ok = vq::ui::qt::shots::OpenDisplay(&why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

void save(QWidget& top, const char* file) {
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(top.grab().toImage().save(QString::fromUtf8(dir) + "/" + file));
    }
}

class LocalProtertyShot : public SettingsFixture {};

TEST_F(LocalProtertyShot, TheNameAndAudioTabsFilledFromTheCameraInARealWindow) {
    ASSERT_TRUE(openDisplay());
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "yes", "CONFIG_AUDIO_ALLAVAILABLE": "no",
                "CONFIG_AUDIO_INPUTGAIN": "60", "CONFIG_AUDIO_OUTPUT_ENABLE": "yes",
                "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE": "yes", "CONFIG_AUDIO_OUTPUTGAIN": "35",
                "CONFIG_DATETIME_TIMEZONE": "8",
                "CONFIG_VIDEO_FORMAT": "H264", "CONFIG_VIDEO_WIDTH": "1280", "CONFIG_VIDEO_FPS": "25",
                "CONFIG_VIDEO_QUALITY": "4", "CONFIG_VIDEO_BANDWIDTH": "1024", "CONFIG_VIDEO_RATECONTROL": "quality",
                "CONFIG_VIDEO_FREQ": "50", "CONFIG_VIDEO_INPUTOSDENABLE": "yes",
                "CONFIG_VIDEO_ENABLE_RTPAUHEADER": "no", "CONFIG_VIDEO_ENABLE_DELAYOPT": "yes",
                "CONFIG_VIDEO_MFLIP": "2"}, "time": "0")");
    auto backend = std::make_unique<ui::qt::QtBackend>(*rig.model);
    auto c = open(camera("ZEP6930"));
    settle(*c->nameViewLocalSetting);
    backend->syncAll();
    QApplication::processEvents();

    QWidget* top = backend->widgetFor(*c->window());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle().toStdString(), "SN1" + text("kIpcamLocalProtertyWindowTitle"));
    auto* name = dynamic_cast<QLineEdit*>(backend->widgetFor(*c->nameViewDeviceName));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Garden");
    EXPECT_TRUE(name->isVisible());
    auto* version = dynamic_cast<QLabel*>(backend->widgetFor(*c->nameViewCurrentHardwareVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "6930.2.1.0");
    save(*top, "mac_settings_name_tab.png");

    // As a click would: the switch in one pass of the loop, mirrored at its end.
    rig.loop->post([&] { c->showAudioSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->audioViewLocalSetting);
    rig.loop->post([] {});
    rig.loop->runReady();
    QApplication::processEvents();
    auto* input = dynamic_cast<QAbstractButton*>(backend->widgetFor(*c->audioViewEnableAudioInput));
    auto* inputAll = dynamic_cast<QAbstractButton*>(backend->widgetFor(*c->audioViewEnableAllAccessAudioInput));
    auto* gain = dynamic_cast<QSlider*>(backend->widgetFor(*c->audioViewAudioOutputSlider));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(inputAll, nullptr);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(input->isVisible());
    EXPECT_TRUE(input->isChecked());
    EXPECT_FALSE(inputAll->isChecked());
    EXPECT_GT(gain->value(), gain->minimum()); // 35 of 100, in whatever steps the mirror uses
    EXPECT_LT(gain->value(), gain->maximum());
    // The name tab's view left the content area, and its widgets with it.
    EXPECT_EQ(backend->widgetFor(*c->nameViewDeviceName), nullptr);
    save(*top, "mac_settings_audio_tab.png");

    // The date and time tab: the camera's clock 0 in its zone +8.
    rig.loop->post([&] { c->showTimeSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->timeViewLocalSetting);
    settle(*c->timeViewTimeZoneLocalSetting);
    rig.loop->post([] {});
    rig.loop->runReady();
    QApplication::processEvents();
    const std::pair<ui::TextField*, const char*> shown[] = {{c->timeViewYear, "1970"}, {c->timeViewMonth, "1"},
                                                            {c->timeViewDay, "1"},     {c->timeViewHour, "8"},
                                                            {c->timeViewMinute, "0"},  {c->timeViewSecond, "0"}};
    for (const auto& [field, value] : shown) {
        auto* edit = dynamic_cast<QLineEdit*>(backend->widgetFor(*field));
        ASSERT_NE(edit, nullptr) << field->name();
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text().toStdString(), value) << field->name();
    }
    auto* zone = dynamic_cast<QComboBox*>(backend->widgetFor(*c->timeViewTimezonePopUpButton));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->currentText().toStdString(), "UTC+8");
    save(*top, "mac_settings_time_tab.png");

    // The video tab with its advanced panel shown, as its button does it.
    rig.loop->post([&] { c->showVideoSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->videoViewLocalSetting);
    rig.loop->post([&] {
        auto* advanced = dynamic_cast<ui::Button*>(c->videoSettingView->findDescendant("videoViewShowAdvanceSetting"));
        ASSERT_NE(advanced, nullptr);
        EXPECT_TRUE(advanced->performClick());
    });
    rig.loop->runReady();
    QApplication::processEvents();
    auto* fps = dynamic_cast<QLineEdit*>(backend->widgetFor(*c->videoViewMaxFps));
    auto* band = dynamic_cast<QComboBox*>(backend->widgetFor(*c->videoViewBandPopUpButton));
    auto* flip = dynamic_cast<QComboBox*>(backend->widgetFor(*c->videoViewConvertCameraPopUpButton));
    auto* delay = dynamic_cast<QAbstractButton*>(backend->widgetFor(*c->videoViewInitDelayEffect));
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(flip, nullptr);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(fps->text().toStdString(), "25");
    EXPECT_TRUE(band->isVisible()); // inside the advanced panel
    EXPECT_EQ(band->currentText().toStdString(), "1024 kbit/s");
    EXPECT_EQ(flip->currentText().toStdString(), "Flip");
    EXPECT_TRUE(flip->isEnabled());
    EXPECT_TRUE(delay->isChecked());
    EXPECT_EQ(backend->widgetFor(*c->timeViewYear), nullptr);
    save(*top, "mac_settings_video_tab.png");
    backend.reset();
}

} // namespace
} // namespace vq::app::test
