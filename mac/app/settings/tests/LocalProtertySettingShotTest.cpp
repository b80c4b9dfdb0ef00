// The LAN camera settings window as a person sees it: mirrored into a real window by the Qt
// backend on an X server of its own (Xvfb), filled from the simulated camera, on the name tab and on the
// audio tab; the pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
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
                "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE": "yes", "CONFIG_AUDIO_OUTPUTGAIN": "35"})");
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
    backend.reset();
}

} // namespace
} // namespace vq::app::test
