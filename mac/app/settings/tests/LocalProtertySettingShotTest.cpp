// The LAN camera settings window as a person sees it: mirrored into a real window by the Qt
// backend on an X server of its own (Xvfb), filled from the simulated camera, on the name tab, the
// audio tab, the date and time tab and the video tab, the IP address, Wi-Fi and equipment tabs, and
// the alarm tab with its capture sub-window; the pictures are written where VQ_SCREENSHOT_DIR points.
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
#include <functional>

#include "SettingsRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "ui/qt/QtBackend.h"
#include "ui/services/Alerts.h"

namespace vq::app::test {
namespace {

// Drives the settings window through its own actions and then reads the Qt widgets that mirror it,
// so a fault in the filling, the mirroring or the visibility of a control shows up as a failed
// check. In each test a display is opened first, then the simulator gets its configuration, the
// backend is attached to the rig's model, and the controller is opened and its name read settled.
// Each later tab follows the same path: an action posted to the loop, a wait for the clients that
// read, one more loop pass to mirror the filled values, and Qt's own events. The backend is
// dropped at the end while the controller still exists.
class LocalProtertyShot : public SettingsFixture {};

// One window is taken through four tabs in turn, so besides the values this also checks that the
// widgets of a tab that was left are gone from the backend.
TEST_F(LocalProtertyShot, TheNameAndAudioTabsFilledFromTheCameraInARealWindow) {
    // Without a display the test ends here, before a backend or a widget has been made.
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    // One configuration serves all four tabs, because each tab's read takes its own keys from it.
    // The values are texts, as the camera sends them, also for numbers and switches.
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
    // The first mirroring is asked for outright. The later tab switches leave it to the end of a
    // loop pass instead.
    backend->syncAll();
    // Qt handles its queued events here, so that showing and layout are done before visibility is
    // checked and the picture is taken.
    QApplication::processEvents();

    QWidget* top = backend->widgetFor(*c->window());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    // The title starts with the serial number although the name read has already brought "Garden":
    // the reply fills the name field and leaves the title as it was set when the window loaded.
    EXPECT_EQ(top->windowTitle().toStdString(), "SN1" + text("kIpcamLocalProtertyWindowTitle"));
    // The cast gives null both for a view without a widget and for a widget of another class, so
    // the one assertion below covers both. The later casts work the same way.
    auto* name = dynamic_cast<QLineEdit*>(backend->widgetFor(*c->nameViewDeviceName));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Garden");
    EXPECT_TRUE(name->isVisible());
    auto* version = dynamic_cast<QLabel*>(backend->widgetFor(*c->nameViewCurrentHardwareVersion));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "6930.2.1.0");
    ui::qt::shots::savePicture(*top, "mac_settings_name_tab.png");

    // As a click would: the switch in one pass of the loop, mirrored at its end.
    rig.loop->post([&] { c->showAudioSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->audioViewLocalSetting);
    // The reply filled the controls during the wait above. This empty step gives the loop one more
    // pass, at whose end the new values reach the widgets; without it the checks could read the
    // state from before the reply.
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
    ui::qt::shots::savePicture(*top, "mac_settings_audio_tab.png");

    // The date and time tab: the camera's clock 0 in its zone +8.
    rig.loop->post([&] { c->showTimeSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->timeViewLocalSetting);
    // The tab reads with two clients, the clock first and then the zone, so they are waited for in
    // that order. The hour below needs both answers.
    settle(*c->timeViewTimeZoneLocalSetting);
    rig.loop->post([] {});
    rig.loop->runReady();
    QApplication::processEvents();
    // Worked through: clock 0 is midnight UTC on 1 January 1970, and zone 8 adds 8 * 3600 = 28800
    // seconds, which gives 08:00:00 on the same day. The fields carry plain numbers without
    // leading zeros, so the hour is "8" and the minute "0".
    const std::pair<ui::TextField*, const char*> shown[] = {{c->timeViewYear, "1970"}, {c->timeViewMonth, "1"},
                                                            {c->timeViewDay, "1"},     {c->timeViewHour, "8"},
                                                            {c->timeViewMinute, "0"},  {c->timeViewSecond, "0"}};
    for (const auto& [field, value] : shown) {
        auto* edit = dynamic_cast<QLineEdit*>(backend->widgetFor(*field));
        // The field's name goes into the message because the same line runs for six fields.
        ASSERT_NE(edit, nullptr) << field->name();
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text().toStdString(), value) << field->name();
    }
    auto* zone = dynamic_cast<QComboBox*>(backend->widgetFor(*c->timeViewTimezonePopUpButton));
    ASSERT_NE(zone, nullptr);
    // The zone's number "8" from the configuration selects the item with this title.
    EXPECT_EQ(zone->currentText().toStdString(), "UTC+8");
    ui::qt::shots::savePicture(*top, "mac_settings_time_tab.png");

    // The video tab with its advanced panel shown, as its button does it.
    rig.loop->post([&] { c->showVideoSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->videoViewLocalSetting);
    rig.loop->post([&] {
        auto* advanced = dynamic_cast<ui::Button*>(c->videoSettingView->findDescendant("videoViewShowAdvanceSetting"));
        // Inside the lambda a failed assertion leaves only the lambda. The failure is recorded,
        // but the test body goes on after the loop pass.
        ASSERT_NE(advanced, nullptr);
        // The click runs the button's own action, so the link from the button to the panel is
        // tested along with the panel.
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
    // The configuration holds the bare number 1024; the unit belongs to the title of the pop-up's
    // item.
    EXPECT_EQ(band->currentText().toStdString(), "1024 kbit/s");
    EXPECT_EQ(flip->currentText().toStdString(), "Flip");
    // This pop-up depends on the platform: it is enabled for the ZEP6930 opened here, and the
    // window test finds it disabled for a P1.
    EXPECT_TRUE(flip->isEnabled());
    EXPECT_TRUE(delay->isChecked());
    EXPECT_EQ(backend->widgetFor(*c->timeViewYear), nullptr);
    ui::qt::shots::savePicture(*top, "mac_settings_video_tab.png");
    // The backend goes first by hand. As a local declared before the controller it would otherwise
    // be destroyed after it, and so outlive the views it mirrors.
    backend.reset();
}

// The IP address tab, the Wi-Fi tab with a survey list and the equipment tab with the restart
// countdown running, each filled from the simulated camera.
TEST_F(LocalProtertyShot, TheNetworkAndEquipmentTabsFilledFromTheCameraInARealWindow) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    // The address is static for Ethernet and automatic for Wi-Fi, so both the enabled and the
    // disabled state of address fields can be seen. The second network has markup in its name and
    // no encryption keys.
    startSim(R"("config": {"CONFIG_ETHERNET_IP_STATIC": "yes", "CONFIG_ETHERNET_STATIC_IPADDR": "192.168.1.20",
                "CONFIG_ETHERNET_STATIC_NETMASK": "255.255.255.0", "CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY": "192.168.1.1",
                "CONFIG_ETHERNET_DNS_STATIC": "yes", "CONFIG_ETHERNET_STATIC_DNS1": "8.8.8.8",
                "CONFIG_WIFI_ENABLE": "yes", "CONFIG_WIFI_SSID": "home", "CONFIG_WIFI_SECURITY_OPTION": "WPA-PSK",
                "CONFIG_WIFI_SECURITY_PASSWORD": "never-shown", "CONFIG_WIFI_IP_STATIC": "no",
                "CONFIG_WIFI_DNS_STATIC": "no"},
                "networks": [{"essid": "home", "bEncryptionEnable": "yes", "bWpa2Enable": "yes", "linkQuality": "82"},
                             {"essid": "<b>cafe</b>", "linkQuality": "47"},
                             {"essid": "office", "bEncryptionEnable": "yes", "bWpaEnable": "yes", "linkQuality": "15"}])");
    auto backend = std::make_unique<ui::qt::QtBackend>(*rig.model);
    auto c = open(camera("ZEP6930"));
    settle(*c->nameViewLocalSetting);
    backend->syncAll();
    QApplication::processEvents();
    QWidget* top = backend->widgetFor(*c->window());
    ASSERT_NE(top, nullptr);
    // As clicks would: each step in one pass of the loop, mirrored at its end.
    auto step = [&](const std::function<void()>& fn, lan::LocalSetting* client) {
        rig.loop->post(fn);
        rig.loop->runReady();
        // A null client stands for a step after which no reply is waited for, such as selecting a
        // row.
        if (client) settle(*client);
        rig.loop->post([] {});
        rig.loop->runReady();
        QApplication::processEvents();
    };
    // A missing widget comes back as a marker text instead of a null access. The comparison then
    // fails with a message that tells it from an empty field, and the test goes on.
    auto lineText = [&](ui::View* v) {
        auto* e = dynamic_cast<QLineEdit*>(backend->widgetFor(*v));
        return e ? e->text().toStdString() : std::string("<no widget>");
    };

    step([&] { c->showipAddrSettingView(nullptr); }, c->ipAddrLocalSetting.get());
    EXPECT_EQ(lineText(c->ipAddrViewIpaddr), "192.168.1.20");
    EXPECT_EQ(lineText(c->ipAddrViewFirstServerAddr), "8.8.8.8");
    auto* address = backend->widgetFor(*c->ipAddrViewIpaddr);
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->isVisible());
    // Editable because the configuration makes the Ethernet address static. The Wi-Fi gateway
    // below is the opposite case.
    EXPECT_TRUE(address->isEnabled());
    ui::qt::shots::savePicture(*top, "mac_settings_ip_tab.png");

    step([&] { c->showWIFISettingView(nullptr); }, c->wifiAddrLocalSetting.get());
    // The survey has a client of its own, apart from the one that read the tab's settings, so it
    // is a second step with its own wait.
    step([&] { c->wifiViewSearchAgain(nullptr); }, c->searchWifiLocalSetting.get());
    // Rows count from 0, so row 2 is the third network, "office". Selecting it puts its name in
    // the field in place of the configured "home".
    step([&] { c->wifiViewTableView->selectRow(2); }, nullptr);
    EXPECT_EQ(lineText(c->wifiViewESSIDName), "office");
    auto* key = dynamic_cast<QLineEdit*>(backend->widgetFor(*c->wifiViewWIFIPassword));
    ASSERT_NE(key, nullptr);
    // The masking is a property of the Qt field, so it is checked on the widget and not on the
    // view behind it.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->text().toStdString(), "");
    auto* gateway = backend->widgetFor(*c->wifiViewDefaultGateway);
    ASSERT_NE(gateway, nullptr);
    EXPECT_FALSE(gateway->isEnabled()); // an automatic address
    const char* names[] = {"home", "<b>cafe</b>", "office"};
    for (int row = 0; row < 3; ++row) {
        ui::View* cell = c->wifiViewTableView->cellView("ESSID", row);
        ASSERT_NE(cell, nullptr) << row;
        auto* label = dynamic_cast<QLabel*>(backend->widgetFor(*cell));
        ASSERT_NE(label, nullptr) << row;
        EXPECT_TRUE(label->isVisible()) << row;
        EXPECT_EQ(label->text().toStdString(), names[row]); // the markup as text
        // The text check alone would not be enough: a QLabel returns its raw string even when it
        // draws it as rich text, and its default format guesses from the content. Only the plain
        // format ensures that the tags are drawn as characters.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << row;
    }
    auto* number = dynamic_cast<QLabel*>(backend->widgetFor(*c->wifiViewTableView->cellView("num", 0)));
    ASSERT_NE(number, nullptr);
    // The number column counts from 1 while the rows count from 0.
    EXPECT_EQ(number->text().toStdString(), "1");
    ui::qt::shots::savePicture(*top, "mac_settings_wifi_tab.png");

    // The reference stays valid after the temporary pointer is gone because the rig's services
    // hold the object.
    auto& alerts = *std::dynamic_pointer_cast<ui::ScriptedAlerts>(rig.services.alerts);
    // The answer is laid down before the restart is requested, so that it is ready when the alert
    // comes up.
    alerts.answerAlert(0);
    step([&] { c->showEquipmentSettingView(nullptr); }, nullptr);
    step([&] { c->equipmentViewRestart(nullptr); }, c->equipmentLocalSetting.get());
    // The loop's clock is moved forward by 43 seconds. The label then shows 137, which fits a
    // countdown that starts at 180 and loses one each second: 180 - 43 = 137.
    rig.loop->runForSec(43);
    // An empty step, so that the last change of the label is mirrored before it is read.
    step([] {}, nullptr);
    auto* left = dynamic_cast<QLabel*>(backend->widgetFor(*c->restartTimeLabel));
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(left->text().toStdString(), "137");
    // This view is still in the tab and has a widget, but a hidden one. A view that has left the
    // window has no widget at all.
    EXPECT_FALSE(backend->widgetFor(*c->updatingView)->isVisible());
    ui::qt::shots::savePicture(*top, "mac_settings_equipment_tab.png");
    backend.reset();
}

// Covers the window with a second one open beside it, on the P1 platform, and the enabling of
// controls that depend on other controls.
TEST_F(LocalProtertyShot, TheAlarmTabAndItsCaptureSubWindowFilledFromTheCameraInRealWindows) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    // Motion raises the alarm, the digital input does not: its level pop-up is disabled, the
    // reactions are not.
    startSim(R"("config": {"CONFIG_ALARM_ENABLE": "yes", "CONFIG_ALARM_BYDIDO": "no",
                "CONFIG_DIDO_INPUTACTIVELEVEL": "1", "CONFIG_ALARM_BYMOTION": "yes",
                "CONFIG_MOTION_SENSITIVITY": "7", "CONFIG_DIDO_BEGINHOUR": "8", "CONFIG_DIDO_BEGINMIN": "30",
                "CONFIG_DIDO_ENDHOUR": "18", "CONFIG_DIDO_ENDMIN": "00", "CONFIG_DIDO_OUTPUTENABLE": "yes",
                "CONFIG_SNAPSHOT_VIDEOENABLE": "no", "CONFIG_SNAPSHOT_IMAGEENABLE": "yes",
                "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE": "no", "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE": "yes",
                "CONFIG_IMAGE_SEND_BYFTP": "no", "CONFIG_IMAGE_SEND_BYEMAIL": "yes",
                "CONFIG_SNAPSHOT_IMAGE_WIDTH": "320", "CONFIG_SNAPSHOT_IMAGE_QUALITY": "4",
                "CONFIG_SNAPSHOT_IMAGE_PREALARM": "2", "CONFIG_SNAPSHOT_IMAGE_POSTALARM": "3",
                "CONFIG_SNAPSHOT_IMAGE_MAXSIZE": "1024", "CONFIG_SNAPSHOT_INPUTOSDENABLE": "yes"})");
    auto backend = std::make_unique<ui::qt::QtBackend>(*rig.model);
    auto c = open(camera("P1"));
    settle(*c->nameViewLocalSetting);
    // As a click would: the switch in one pass of the loop, mirrored at its end.
    rig.loop->post([&] { c->showAlarmSettingView(nullptr); });
    rig.loop->runReady();
    settle(*c->alarmLocalSetting);
    // The answer to the first alarm read starts the second, so waiting in the other order could
    // find the second client with nothing under way.
    settle(*c->secondAlarmLocalSetting);
    rig.loop->post([] {});
    rig.loop->runReady();
    QApplication::processEvents();

    QWidget* top = backend->widgetFor(*c->window());
    ASSERT_NE(top, nullptr);
    // Uses EXPECT because a lambda that returns a value cannot hold an ASSERT. The view's name is
    // reported here, where it is still known.
    auto widget = [&](ui::View* v) {
        QWidget* w = backend->widgetFor(*v);
        EXPECT_NE(w, nullptr) << v->name();
        return w;
    };
    auto* motion = dynamic_cast<QAbstractButton*>(widget(c->alarmViewMoveAlarm));
    auto* input = dynamic_cast<QAbstractButton*>(widget(c->alarmViewExternalAlarm));
    auto* level = dynamic_cast<QComboBox*>(widget(c->alarmViewSensorTypePopUpButton));
    auto* sensitivity = dynamic_cast<QLineEdit*>(widget(c->alarmViewSensitivity));
    auto* endMinute = dynamic_cast<QLineEdit*>(widget(c->alarmViewEndMunite));
    // Also catches a widget of the wrong class, which passes the check in the lambda but becomes
    // null in the cast.
    ASSERT_TRUE(motion && input && level && sensitivity && endMinute);
    EXPECT_TRUE(motion->isVisible());
    EXPECT_TRUE(motion->isChecked());
    EXPECT_FALSE(input->isChecked());
    EXPECT_TRUE(input->isEnabled());
    EXPECT_FALSE(level->isEnabled()); // the cascade of the digital input switched off
    EXPECT_TRUE(sensitivity->isEnabled());
    EXPECT_EQ(sensitivity->text().toStdString(), "7");
    // The minute keeps both its digits, so it is shown as the camera's text and not turned into a
    // number and back.
    EXPECT_EQ(endMinute->text().toStdString(), "00");
    for (ui::View* reaction : c->alarmViewReactionControls())
        EXPECT_TRUE(widget(reaction)->isEnabled()) << reaction->name();
    ui::qt::shots::savePicture(*top, "mac_settings_alarm_tab.png");

    // The capture sub-window, opened by its button and filled by its own read.
    rig.loop->post([&] { c->alarmViewCaptureSettingButton->performClick(); });
    rig.loop->runReady();
    // The sub-window reads with its own client, and only after its button was clicked, so the
    // waits for the tab's two reads do not cover it.
    settle(*c->captureLocalSetting);
    rig.loop->post([] {});
    rig.loop->runReady();
    QApplication::processEvents();
    // The sub-window is a separate top-level widget, so it is looked up by its own window and gets
    // its own picture.
    QWidget* capture = backend->widgetFor(*c->CaptureSettingWindow);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->isVisible());
    auto* size = dynamic_cast<QComboBox*>(widget(c->captureSizePopUpButton));
    auto* quality = dynamic_cast<QComboBox*>(widget(c->captureQualityPopUpButton));
    auto* storage = dynamic_cast<QComboBox*>(widget(c->captureMaxStoragePopUpButton));
    auto* overlay = dynamic_cast<QAbstractButton*>(widget(c->captureShowTimeLabel));
    ASSERT_TRUE(size && quality && storage && overlay);
    EXPECT_EQ(size->currentText().toStdString(), "320");
    // The configured quality is 4 and the pop-up's items count from 0, so level 4 is index 3.
    EXPECT_EQ(quality->currentIndex(), 3);
    EXPECT_EQ(storage->currentText().toStdString(), "1024 MB");
    EXPECT_TRUE(overlay->isChecked());
    ui::qt::shots::savePicture(*capture, "mac_settings_capture_window.png");
    backend.reset();
}

} // namespace
} // namespace vq::app::test
