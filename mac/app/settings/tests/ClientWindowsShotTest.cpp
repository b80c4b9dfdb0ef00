// The client settings window, the add-cloud-camera window and the SMTP sub-window as a person
// sees them: mirrored into real windows by the Qt backend on an X server of its own (Xvfb); the
// pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ClientWindowsRig.h"
#include "ShotCheck.h"
#include "settings/VQAddDeviceWindowController.h"
#include "settings/VQSoftwareSettingWindowController.h"
#include "ui/qt/QtBackend.h"

namespace vq::app::test {
namespace {

namespace shots = vq::ui::qt::shots;

// Hands the outcome back as well as recording it, so a test can wrap the call in ASSERT_TRUE and
// stop before it builds any widget. The reason filled in by OpenDisplay goes into the failure
// message.
bool openDisplay() {
    std::string why;
    const bool ok = shots::OpenDisplay(&why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

void save(const QImage& picture, const char* file) {
    // With the variable unset, getenv gives null and no picture is written, while the checks of
    // the test still count. When it is set, a picture that cannot be written fails the test;
    // QImage::save does not create a missing directory.
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(picture.save(QString::fromUtf8(dir) + "/" + file));
    }
}

// The mirror of one rig's model.
struct Mirror {
    // The backend is built on the model of the rig, so a Mirror has to be gone before its rig is.
    explicit Mirror(MainLoopRig& r) : rig(r), backend(std::make_unique<ui::qt::QtBackend>(*r.model)) {}
    // What ran outside the loop reaches the mirror at the end of a pass.
    void sync() {
        // The empty task gives the loop a pass to run even when nothing else is queued. Only after
        // that pass are the widgets brought up to date and settled, so call this before reading
        // any widget.
        rig.loop->post([] {});
        rig.loop->runReady();
        backend->syncAll();
        shots::settle();
    }
    // Null when the view is mirrored by something other than a line edit, so pass it text fields
    // only.
    QLineEdit* edit(ui::View* v) { return dynamic_cast<QLineEdit*>(backend->widgetFor(*v)); }
    // The window's mirror agrees with the model and is drawn.
    QImage check(ui::Window& w) {
        // The mismatches are worked out a second time only when the check fails, because gtest
        // evaluates the streamed message on failure alone.
        EXPECT_TRUE(shots::layoutMismatches(*backend, w).empty())
            << ::testing::PrintToString(shots::layoutMismatches(*backend, w));
        QWidget* top = backend->widgetFor(w);
        EXPECT_NE(top, nullptr);
        // The function returns a value, so the fatal ASSERT macros cannot be used here. A missing
        // widget is recorded by the EXPECT above and answered with a null image.
        if (!top) return {};
        EXPECT_TRUE(top->isVisible());
        EXPECT_EQ(top->windowTitle().toStdString(), w.title());
        return shots::grab(*backend, w);
    }
    // Takes the first visible window that has a "message" view, in the model's window order. Null
    // means that no such window is shown, or that its message is not mirrored by a QLabel.
    QLabel* promptLabel() {
        for (ui::Window* w : rig.model->orderedWindows())
            if (ui::View* m = w->findView("message"); m && w->isVisible())
                return dynamic_cast<QLabel*>(backend->widgetFor(*m));
        return nullptr;
    }
    MainLoopRig& rig;
    std::unique_ptr<ui::qt::QtBackend> backend;
};

class ClientShot : public ClientWindowsFixture {
protected:
    // Drops the mirror while the rig of the base fixture still exists. TearDown also runs after a
    // failed ASSERT, so the order holds there too.
    void TearDown() override { mirror.reset(); }
    std::unique_ptr<Mirror> mirror;
};

TEST_F(ClientShot, TheClientSettingsWindowWithARefusedLength) {
    ASSERT_TRUE(openDisplay());
    mirror = std::make_unique<Mirror>(rig);
    // Stored before the window is opened, so that it can load them. The 500 expected in the disk
    // space field below is not among these values.
    defaults().values = {{kStoreFilePathKey, "/srv/camera/pictures"},
                         {kRecordLimitTimeKey, "30"},
                         {kVoiceFormatKey, kVoiceFormatWalkieTalkie}};
    auto w = open<VQSoftwareSettingWindowController>(std::make_shared<VQSoftwareSettingWindowDelegate>());
    // Typing and pressing Done happen inside a loop pass. Capturing by reference works because
    // runReady runs the task before this scope ends.
    rig.loop->post([&] {
        w->recordTime->setValue("61");
        w->done(nullptr);
    });
    rig.loop->runReady();
    mirror->sync();
    const QImage picture = mirror->check(*w->window());
    EXPECT_EQ(mirror->edit(w->filePath)->text().toStdString(), "/srv/camera/pictures");
    EXPECT_EQ(mirror->edit(w->recordTime)->text().toStdString(), "61");
    EXPECT_EQ(mirror->edit(w->hardDiskSpace)->text().toStdString(), "500");
    // The refused 61 stays in its field and the refusal is shown in a prompt window of its own,
    // hence the second picture.
    QLabel* message = mirror->promptLabel();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), rig.services.strings->text("softwareSettingWindowRecordTime"));
    save(picture, "mac_client_settings.png");
    save(message->window()->grab().toImage(), "mac_client_settings_prompt.png");
}

TEST_F(ClientShot, TheAddCloudCameraWindow) {
    ASSERT_TRUE(openDisplay());
    mirror = std::make_unique<Mirror>(rig);
    auto w = open<VQAddDeviceWindowController>(std::make_shared<VQAddDeviceWindowDelegate>());
    rig.loop->post([&] {
        w->deviceNO->setValue("CAM01X");
        w->deviceVerifyCode->setValue("ab12cd");
    });
    rig.loop->runReady();
    mirror->sync();
    const QImage picture = mirror->check(*w->window());
    EXPECT_EQ(mirror->edit(w->deviceNO)->text().toStdString(), "CAM01X");
    EXPECT_EQ(mirror->edit(w->deviceVerifyCode)->text().toStdString(), "ab12cd");
    save(picture, "mac_add_cloud_camera.png");
}

class SmtpShot : public SettingsFixture {};

TEST_F(SmtpShot, TheSmtpSubWindowWithAuthenticationOn) {
    ASSERT_TRUE(openDisplay());
    const std::map<std::string, std::string> config = {
        {"CONFIG_EMAIL_SMTP_SERVER", "smtp.example.net"}, {"CONFIG_EMAIL_SMTP_PORT", "587"},
        {"CONFIG_EMAIL_RECV_ADDR", "me@example.net"},     {"CONFIG_EMAIL_SEND_NAME", "Garden camera"},
        {"CONFIG_EMAIL_SEND_ADDR", "cam@example.net"},    {"CONFIG_EMAIL_SMTP_AUTH", "yes"},
        {"CONFIG_EMAIL_SEND_LOGIN", "camlogin"},          {"CONFIG_EMAIL_SEND_PASSWORD", "smtp-secret"}};
    // startSim gets a bare JSON member without outer braces: the raw string supplies the key and
    // dump() the object.
    startSim(R"("config": )" + nlohmann::json(config).dump());
    Mirror m(rig);
    auto c = open(camera());
    // The window's first read has to be answered before the sub-window is asked for, and the
    // sub-window's own read before the mirror is synced.
    settle(*c->nameViewLocalSetting);
    rig.loop->post([&] { c->alarmViewSmtpSetting(nullptr); });
    rig.loop->runReady();
    settle(*c->smtpLocalSetting);
    m.sync();
    const QImage picture = m.check(*c->SMTPSettingWindow);
    EXPECT_EQ(m.edit(c->smtpServerIPAddr)->text().toStdString(), "smtp.example.net");
    EXPECT_EQ(m.edit(c->smtpServerUsename)->text().toStdString(), "camlogin");
    EXPECT_EQ(m.edit(c->smtpServerPassword)->echoMode(), QLineEdit::Password);
    // text() of a line edit returns the real password in any echo mode; displayText() is what is
    // drawn, so that is what must not contain it.
    EXPECT_EQ(m.edit(c->smtpServerPassword)->displayText().toStdString().find("smtp-secret"), std::string::npos);
    auto* box = dynamic_cast<QAbstractButton*>(m.backend->widgetFor(*c->smtpServerNeedAuthen));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    save(picture, "mac_smtp_subwindow.png");
}

} // namespace
} // namespace vq::app::test
