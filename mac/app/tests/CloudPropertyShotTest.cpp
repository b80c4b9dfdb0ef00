// The cloud property window as a person sees it: mirrored into real windows by the Qt backend on
// an X server of its own (Xvfb), its three tabs filled from the peers (the cloud service's record,
// the playing camera's video and audio settings); the pictures are written where VQ_SCREENSHOT_DIR
// points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include "CloudPropertyWorld.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

TEST(CloudPropertyShot, TheThreeTabsFilledFromThePeers) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::CloudPropertyWorld p;
    ASSERT_TRUE(p.start());
    auto backend = std::make_unique<ui::qt::QtBackend>(p.rig->model);
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(p.openWindow());
    auto& w = *p.window;
    // A pass of the loop, mirrored at its end.
    auto mirror = [&] {
        p.rig->loop->post([] {});
        p.rig->loop->runReady();
        backend->syncAll();
        ui::qt::shots::settle();
    };
    mirror();
    QWidget* top = backend->widgetFor(*w.window());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle().toStdString(), "Hall" + p.rig->services.strings->text("kIpcamProtertyWindowTitle"));
    auto* name = dynamic_cast<QLineEdit*>(backend->widgetFor(*w.equipName));
    auto* version = dynamic_cast<QLineEdit*>(backend->widgetFor(*w.currentVersion));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text().toStdString(), "<b>Hall</b> & porch"); // shown as it came, not as markup
    EXPECT_EQ(version->text().toStdString(), "3.2.1");
    EXPECT_TRUE(version->isReadOnly());
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *w.window()).empty());
    ui::qt::shots::savePicture(*top, "mac_cloud_property_device_tab.png");

    // The video tab with its advanced part, as the tab button and the advanced button do it.
    p.rig->loop->post([&] { w.showVideoView(nullptr); });
    ASSERT_TRUE(p.pumpUntil([&] { return w.videoProtertyDict.size() == 10; }));
    p.rig->loop->post([&] {
        auto* advanced = dynamic_cast<ui::Button*>(w.videoProtertyView->findDescendant("videoViewShowAdancedView"));
        ASSERT_NE(advanced, nullptr);
        EXPECT_TRUE(advanced->performClick());
    });
    mirror();
    auto* fps = dynamic_cast<QLineEdit*>(backend->widgetFor(*w.videoViewMaxFrameRate));
    auto* codec = dynamic_cast<QComboBox*>(backend->widgetFor(*w.videoViewCompressPupUpButton));
    auto* band = dynamic_cast<QComboBox*>(backend->widgetFor(*w.videoViewBandwidthPopUpButton));
    auto* delay = dynamic_cast<QAbstractButton*>(backend->widgetFor(*w.startVideoDelayedEffect));
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(codec, nullptr);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(fps->text().toStdString(), "15");
    EXPECT_EQ(codec->currentText().toStdString(), "H.264");
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->currentText().toStdString(), "512 kbit/s");
    EXPECT_TRUE(delay->isChecked());
    EXPECT_EQ(backend->widgetFor(*w.equipName), nullptr); // the device tab left the content area
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *w.window()).empty());
    ui::qt::shots::savePicture(*top, "mac_cloud_property_video_tab.png");

    // The audio tab.
    p.rig->loop->post([&] { w.showAudioView(nullptr); });
    ASSERT_TRUE(p.pumpUntil([&] { return w.audioProtertyDict.size() == 6; }));
    mirror();
    auto* input = dynamic_cast<QAbstractButton*>(backend->widgetFor(*w.enableAudioInput));
    auto* inputAll = dynamic_cast<QAbstractButton*>(backend->widgetFor(*w.enableAllAccessAudioInput));
    auto* gain = dynamic_cast<QSlider*>(backend->widgetFor(*w.audioOutputSlider));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(inputAll, nullptr);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(input->isVisible());
    EXPECT_TRUE(input->isChecked());
    EXPECT_FALSE(inputAll->isChecked());
    EXPECT_GT(gain->value(), gain->minimum()); // 35 of 100, in whatever steps the mirror uses
    EXPECT_LT(gain->value(), gain->maximum());
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *w.window()).empty());
    ui::qt::shots::savePicture(*top, "mac_cloud_property_audio_tab.png");

    p.stopWindows();
    backend.reset();
}

} // namespace
} // namespace vq::app
