// The camera administrator windows as a person sees them: mirrored into real windows by the Qt
// backend on an X server of its own (Xvfb), against the simulated camera; the pictures are
// written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

#include "AdminRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "ui/qt/QtBackend.h"

namespace vq::app::test {
namespace {

namespace shots = vq::ui::qt::shots;

// Puts a Qt mirror of the rig's window model on top of the administrator rig. Each test drives the
// controllers, calls mirror() to bring the widgets up to date, and only then compares widgets with
// the model and takes pictures.
class AdminShot : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // The backend is given a reference to the model, so it can be made only after the base
        // SetUp has run.
        backend = std::make_unique<ui::qt::QtBackend>(*rig.model);
    }
    void TearDown() override {
        // The mirror goes first. The base TearDown releases the windows, moves the clock on and
        // runs the loop, and none of that should reach a backend that still holds widgets for
        // them.
        backend.reset();
        AdminFixture::TearDown();
    }
    // What ran outside the loop reaches the mirror at the end of a pass.
    void mirror() {
        // The empty task gives runReady a pass to make even when nothing else is queued.
        rig.loop->post([] {});
        rig.loop->runReady();
        backend->syncAll();
        shots::settle();
    }
    // Null when the view is mirrored by some other kind of widget than a line edit.
    QLineEdit* edit(ui::View* v) { return dynamic_cast<QLineEdit*>(backend->widgetFor(*v)); }
    // The window's mirror agrees with the model and is drawn.
    QImage check(ui::Window& w) {
        EXPECT_TRUE(shots::layoutMismatches(*backend, w).empty())
            << ::testing::PrintToString(shots::layoutMismatches(*backend, w));
        // A window without a widget fails the test here, and the empty image returned lets the
        // caller go on without a null pointer being read.
        QWidget* top = backend->widgetFor(w);
        EXPECT_NE(top, nullptr);
        if (!top) return {};
        EXPECT_TRUE(top->isVisible());
        EXPECT_EQ(top->windowTitle().toStdString(), w.title());
        return shots::grab(*backend, w);
    }
    // The prompt window that shows the message, mirrored.
    QLabel* promptLabel() {
        // Goes by content: the first visible window that has a view named "message" counts as the
        // prompt. Null therefore means that no prompt is on screen, or that its message is not a
        // label.
        for (ui::Window* w : rig.model->orderedWindows())
            if (ui::View* m = w->findView("message"); m && w->isVisible())
                return dynamic_cast<QLabel*>(backend->widgetFor(*m));
        return nullptr;
    }

    std::unique_ptr<ui::qt::QtBackend> backend;
};

TEST_F(AdminShot, TheLoginWindowAfterARefusedSilentAttempt) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    startSim();
    // The device carries no credentials of its own, so this remembered pair is what the silent
    // attempt sends, and the simulator refuses it.
    remember("SN1", "admin", "stale");
    auto c = makeLogin(searched());
    rig.loop->post([&] { c->authentication(); });
    rig.loop->runReady();
    settle(c->localSetting()); // refused with 2: the window asks
    mirror();
    ui::Window* w = c->window();
    ASSERT_TRUE(w->isVisible());
    const QImage picture = check(*w);
    EXPECT_EQ(backend->widgetFor(*w)->windowTitle().toStdString(), "SN1" + text("kIpcamAuthenWindowTitle"));
    QLineEdit* name = edit(c->adminName);
    QLineEdit* password = edit(c->adminPassword);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(password, nullptr);
    // The refused pair is not offered for editing: both fields are empty although the store holds
    // a user name and a password.
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(name->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* box = dynamic_cast<QAbstractButton*>(backend->widgetFor(*c->isRememberButton));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(promptLabel(), nullptr); // a silent refusal shows no message
    ui::qt::shots::savePicture(picture, "mac_admin_login.png");
}

TEST_F(AdminShot, TheAccountWindowWithARefusedEntry) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    startSim();
    auto c = openAccount(camera());
    // The two password fields agree, so the refusal is about the password's own text and not about
    // a mismatch. The user name has a hyphen too, yet the focus and the message both point at the
    // password.
    rig.loop->post([&] {
        c->username->setValue("front-door");
        c->newPassword->setValue("pass-1");
        c->VerifyPassword->setValue("pass-1");
        c->done(nullptr);
    });
    rig.loop->runReady();
    mirror();
    ui::Window* w = c->window();
    const QImage picture = check(*w);
    EXPECT_EQ(backend->widgetFor(*w)->windowTitle().toStdString(), "SN1 " + text("kIpcamAdminInfoWindowTitle"));
    EXPECT_EQ(edit(c->username)->text(), "front-door");
    EXPECT_EQ(edit(c->username)->echoMode(), QLineEdit::Normal);
    for (ui::TextField* f : {c->newPassword, c->VerifyPassword}) {
        ASSERT_NE(edit(f), nullptr);
        EXPECT_EQ(edit(f)->echoMode(), QLineEdit::Password);
    }
    EXPECT_EQ(w->firstResponder(), c->newPassword);
    QLabel* message = promptLabel();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), text("kIpcamAdminInfoPasswordIsWrong"));
    // The entry is refused before any request is made, so the simulator has logged nothing.
    EXPECT_TRUE(sim->requests("set", "admin info").empty());
    ui::qt::shots::savePicture(picture, "mac_admin_account_refused.png");
    // The prompt is a window of its own and does not appear in the account window's picture.
    ui::qt::shots::savePicture(message->window()->grab().toImage(), "mac_admin_account_refused_prompt.png");
}

TEST_F(AdminShot, TheStreamPasswordWindow) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    startSim();
    auto c = openStreamPassword(camera());
    // Done is not pressed: the picture shows the filled fields, and nothing is sent.
    rig.loop->post([&] {
        c->newPassword->setValue("Str3am");
        c->verifyPassword->setValue("Str3am");
    });
    rig.loop->runReady();
    mirror();
    ui::Window* w = c->window();
    const QImage picture = check(*w);
    EXPECT_EQ(backend->widgetFor(*w)->windowTitle().toStdString(), "SN1 " + text("kIpcamVideoPasswordWindowTitle"));
    for (ui::TextField* f : {c->newPassword, c->verifyPassword}) {
        ASSERT_NE(edit(f), nullptr);
        EXPECT_EQ(edit(f)->echoMode(), QLineEdit::Password);
        // displayText() is what the field draws, so this checks the masking itself and not just
        // the echo mode.
        EXPECT_EQ(edit(f)->displayText().toStdString().find("Str3am"), std::string::npos);
    }
    ui::qt::shots::savePicture(picture, "mac_admin_stream_password.png");
}

} // namespace
} // namespace vq::app::test
