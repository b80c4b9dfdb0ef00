// The account panel in a window of the model on a virtual clock, with the application's resources
// and a real cloud connection whose endpoint is a closed loopback port: set-up and auto-login, the
// accordion, the forms' check tables with their focus, what starts and with which time-out, the
// settings a log-in writes, the faces, the result methods and the error messages by code.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <variant>

#include "AppRig.h"
#include "app/account/VQUserViewController.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/Driver.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;

// Exercises the panel's forms, faces, results and error table with no service behind them. The
// fixture UserPanel owns the rig, a connection, the panel and a recording delegate, and open()
// loads the panel into a window. A test then types into the fields, calls an action and reads the
// visible messages, the first responder and the time left on the connection's operation timer,
// where no timer means that nothing started. A started operation is ended with endPending() before
// the next one, and settle() lets messages close so that they do not turn up in the next check.
class RecordingDelegate : public VQUserViewControllerDelegate {
public:
    // Delegate methods are optional, as in AppKit, so the recorder says yes to the one selector it
    // implements.
    bool respondsToSelector(ui::appkit::Selector s) const override { return s == ui::appkit::sel("userLogout"); }
    void userLogout() override { ++logouts; }
    // Counts the calls, not the finished log-outs: the panel also calls when the log-out could not
    // start.
    int logouts = 0;
};

// Gives an empty text for n of 0. repeat("S", 65) makes a serial one character over the limit of
// 64.
std::string repeat(const std::string& unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

// Each test gets its own rig, connection and panel. The constructor does not call open(), so a
// test can first store the settings that the panel's set-up reads while loading.
class UserPanel : public ::testing::Test {
protected:
    // The settings object is shared by the process, so it is copied before the change. The
    // endpoint is replaced before the connection is made, so that no operation started here goes
    // to the configured service.
    UserPanel() {
        saved_ = sdk::soapServiceSettings();
        sdk::soapServiceSettings().endpointUrl = "http://127.0.0.1:9/ipcam/soapservice";
        connection = sdk::CamConnection::init();
    }
    // Goes from the outside in: the window shares the panel's view, the panel has a bare pointer
    // to the connection, and the SIP adapter goes after the fixture has released the connection.
    // The rig is a member and so outlives this whole body.
    ~UserPanel() override {
        window.reset();
        c.reset();
        connection.reset();
        sdk::SipAdapter::destroyEverything();
        sdk::soapServiceSettings() = saved_;
    }

    // Leaves behind what an earlier log-in would have: flags as "yes" or "no" and the name in the
    // settings, the password in the credential store. To steer the set-up it must run before
    // open(); loginSuccess and logoutSuccess read the same values again later.
    void remember(const std::string& rememberFlag, const std::string& autoFlag, const std::string& name,
                  const std::string& password) {
        rig.services.defaults->setText(kRememberFlagDefault, rememberFlag);
        rig.services.defaults->setText(kAutoLoginFlagDefault, autoFlag);
        rig.services.defaults->setText(kUsernameDefault, name);
        rig.services.credentials->store(kPasswordCredential, ui::Secret{password});
    }
    // Any error from load gives "(none)", which is how a removed password shows. A secret that
    // holds something other than text would make std::get throw.
    std::string storedPassword() {
        ui::Secret s;
        if (rig.services.credentials->load(kPasswordCredential, s) != ui::CredentialError::Ok) return "(none)";
        return std::get<std::string>(s);
    }
    // Tells a key that was never written, "(none)", from one written as empty, "". The log-in test
    // needs the difference, since turning remembering off stores an empty name.
    std::string setting(const char* key) { return rig.services.defaults->text(key).value_or("(none)"); }

    // Loads the panel (set-up runs) and places it in a window so fields can take the focus.
    void open() {
        // Connection and delegate are set before view(), because loading may start the auto-login
        // at once.
        c->setCamConnection(connection.get());
        c->setDelegate(delegate.get());
        ui::View* v = c->view();
        ASSERT_NE(v, nullptr) << c->loadResult().failure;
        window = std::make_unique<ui::Window>("panelWindow", ui::Rect{100, 100, 240, 520}, 0);
        // The window gets a shared owner of the view, so the view stays alive while either the
        // window or the panel still holds it.
        window->contentView().addSubview(v->shared_from_this());
        window->makeKeyAndOrderFront();
    }
    // The panel's own window is in the list too but has no label called "message", so an empty
    // result means that no message is up. Hits go to the front, which reverses the order of
    // orderedWindows.
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    // Looks the keys up in the rig's string table, so the tests compare messages by key and do not
    // depend on their wording.
    std::vector<std::string> texts(std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys)
            out.push_back(rig.services.strings->text(k));
        return out;
    }
    // Lets the messages shown so far close.
    void settle() { rig.loop->runForSec(3.0); }
    // Seconds left until the operation times out, or -1 when none is pending. The timer counts in
    // microseconds: one due 5000000 after now gives 5. The main loop's clock is read, not the rig
    // loop's, because the timer was set by it.
    double pendingTimeout() {
        const auto& t = connection->opTimer();
        return t ? (t->fireAtUs() - RunLoop::main().clock().nowUs()) / 1e6 : -1;
    }
    // The connection's timers run on the main loop's own clock.
    // Ends the pending operation as its timer would.
    void endPending() {
        // With nothing pending only the wait remains. Its 3 s on the rig's loop are longer than
        // the 2 s a message stays, so the next check starts with an empty screen.
        if (auto t = connection->opTimer()) connection->timeout(*t);
        settle();
    }
    // An open section is a direct child of the target view, while a closed one is taken out of it
    // instead of being hidden. The change form works differently and is checked with isHidden().
    bool inTarget(ui::View* form) { return form->superview() == c->userViewTargetView; }

    // Declared first, so it is built before the panel and the connection and destroyed after them.
    AppRig rig;
    std::shared_ptr<sdk::CamConnection> connection;
    // The panel receives only delegate.get(), so this owner must live as long as the panel may
    // call it. Being declared before the panel, it is destroyed after it.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<VQUserViewController> c = std::make_shared<VQUserViewController>();
    std::unique_ptr<ui::Window> window;

private:
    sdk::SoapServiceSettings saved_;
};

// The first half stores the settings, loads the panel and finds them in the form. The second half
// opens another section, types a name and calls awakeFromNib by hand: a set-up that ran again
// would reopen the log-in section and write "viewer" over "typed".
TEST_F(UserPanel, SetUpRunsOnceFillsTheFormAndTheTexts) {
    remember("yes", "no", "viewer", "pw12");
    open();
    EXPECT_FALSE(c->initializing());
    EXPECT_TRUE(c->userViewTargetView->isFlipped());
    EXPECT_FALSE(c->userViewTargetView->isOpaque());
    EXPECT_EQ(c->loginViewUsername->value(), "viewer");
    EXPECT_EQ(c->loginViewPassword->value(), "pw12");
    EXPECT_TRUE(c->loginViewPassword->isSecure());
    EXPECT_EQ(c->isRememberInfo->state(), ButtonState::On);
    EXPECT_EQ(c->isAutoLogin->state(), ButtonState::Off);
    EXPECT_TRUE(inTarget(c->loginView));
    EXPECT_EQ(c->userLoginViewLoginButton->image(), kHeaderOpenImage);
    EXPECT_TRUE(c->modifyUserInfoView->isHidden());
    EXPECT_EQ(c->userLogoutViewWelcomeLabel->text(), rig.services.strings->text("kIpcamLogoutWelcomeLabel"));
    EXPECT_EQ(c->loginViewDoneButton->title(), rig.services.strings->text("kIpcamOK"));
    EXPECT_EQ(connection->opTimer(), nullptr); // no auto-login: nothing started
    // A second awakeFromNib (a cell's file names the panel as owner) changes nothing.
    c->userLoginViewRegister(nullptr);
    c->loginViewUsername->setValue("typed");
    c->awakeFromNib();
    EXPECT_TRUE(inTarget(c->registerView));
    EXPECT_FALSE(inTarget(c->loginView));
    EXPECT_EQ(c->loginViewUsername->value(), "typed");
}

// The auto-login goes through the same check as a typed one. With a stored name it starts and sets
// the timer; with an empty name it shows the message and no timer exists.
TEST_F(UserPanel, AutoLoginStartsAtLoadOrShowsTheEmptyName) {
    remember("yes", "yes", "viewer", "pw12");
    open();
    EXPECT_EQ(connection->soapUsername().value_or(""), "viewer");
    EXPECT_NEAR(pendingTimeout(), kUserOpTimeoutSec, 0.5);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(c->isAutoLogin->state(), ButtonState::On);
    endPending();

    // Remembering off: the form is empty and the auto-login shows the empty name.
    window.reset();
    // Set-up runs once for each panel, so reading other settings takes a new one. The window with
    // the old panel's view is dropped before that.
    c = std::make_shared<VQUserViewController>();
    remember("no", "yes", "", "");
    open();
    EXPECT_EQ(prompts(), texts({"kIpcamLoginUsernameIsEmpty"}));
    EXPECT_EQ(connection->opTimer(), nullptr);
}

TEST_F(UserPanel, TheAccordionOpensOneSectionBelowItsHeaderAndCloses) {
    open();
    ui::Button* headers[] = {c->userLoginViewLoginButton, c->userLoginViewRegisterButton, c->userLoginViewGetPwdButton,
                             c->userLoginViewResetButton};
    ui::View* forms[] = {c->loginView, c->registerView, c->GetPwdView, c->resetAccountView};
    // Walks the headers from the top and adds up the heights, counting a form only where its
    // section is open. With headers 20 high and section 1 open at 90, the headers must lie at 0,
    // 20, 130 and 150 and the form at 40. An argument of -1 matches no section and so stands for
    // all closed.
    auto check = [&](int open) {
        double y = 0;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(headers[i]->frame().x, 0);
            EXPECT_EQ(headers[i]->frame().y, y);
            y += headers[i]->frame().height;
            // The last header has a closed image of its own, but shares the open image with the
            // others.
            const char* closed = i == 3 ? kLastHeaderClosedImage : kHeaderClosedImage;
            EXPECT_EQ(headers[i]->image(), i == open ? kHeaderOpenImage : closed);
            EXPECT_EQ(inTarget(forms[i]), i == open);
            if (i == open) {
                EXPECT_EQ(forms[i]->frame().y, y);
                y += forms[i]->frame().height;
            }
        }
    };
    check(0); // the log-in section opens at load
    // Opens each section at least once, starting from section 0 open. No section follows itself,
    // since a click on an open header would close it, and the run ends on 2, which is closed
    // below.
    const int order[] = {1, 2, 3, 0, 2};
    for (int s : order) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(headers[s]->performClick()); // the header's action
        check(s);
    }
    // The open header closes its section: the four headers stack from the top.
    c->userLoginViewGetPwd(headers[2]);
    check(-1);
    // Opens a section from the state where all are closed. The null sender shows that the action
    // does not need to know its button.
    c->userLoginViewRegister(nullptr);
    check(1);
}

TEST_F(UserPanel, LoginChecksStartsAndWritesTheSettingsAtOnce) {
    open();
    struct Case {
        std::string name, password;
        const char* key;
        bool focusPassword;
    } refused[] = {{"", "pw", "kIpcamLoginUsernameIsEmpty", false}, {"viewer", "", "kIpcamLoginPasswordIsEmpty", true}};
    for (const auto& k : refused) {
        SCOPED_TRACE(k.key);
        c->loginViewUsername->setValue(k.name);
        c->loginViewPassword->setValue(k.password);
        c->loginViewDone(nullptr);
        EXPECT_EQ(prompts(), texts({k.key}));
        // The focus must go to the field that was refused, so that the user can type there at
        // once.
        EXPECT_EQ(window->firstResponder(),
                  k.focusPassword ? static_cast<ui::Responder*>(c->loginViewPassword) : c->loginViewUsername);
        EXPECT_EQ(connection->opTimer(), nullptr);
        // Without this wait the first message would still be listed when the second one is
        // compared.
        settle();
    }
    // Remember on, then off: written as the log-in starts, before any outcome.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        c->loginViewUsername->setValue("viewer");
        c->loginViewPassword->setValue("pw12");
        c->isRememberInfo->setState(on ? ButtonState::On : ButtonState::Off);
        // Auto-login gets the opposite of remembering, so two flags stored under each other's key
        // would be noticed: "yes" and "no" in the first pass, "no" and "yes" in the second.
        c->isAutoLogin->setState(on ? ButtonState::Off : ButtonState::On);
        // Return in the password field logs in.
        ASSERT_TRUE(window->makeFirstResponder(c->loginViewPassword));
        ui::Driver d(rig.model);
        ASSERT_TRUE(d.key(ui::Key::Return)) << d.lastError();
        EXPECT_NEAR(pendingTimeout(), kUserOpTimeoutSec, 0.5);
        // The second pass matters as much as the first: by then the name and password of the first
        // are stored, so the empty name and "(none)" prove that starting without remembering
        // removes them.
        EXPECT_EQ(setting(kRememberFlagDefault), on ? "yes" : "no");
        EXPECT_EQ(setting(kUsernameDefault), on ? "viewer" : "");
        EXPECT_EQ(setting(kAutoLoginFlagDefault), on ? "no" : "yes");
        EXPECT_EQ(storedPassword(), on ? "pw12" : "(none)");
        // Holds in both passes: the key belongs to the credential store, and even a remembered
        // password must not show up in the plain settings.
        EXPECT_FALSE(rig.services.defaults->text(kPasswordCredential).has_value());
        // A second start while one is pending.
        c->loginViewDone(nullptr);
        EXPECT_EQ(prompts(), texts({"kIPCAMErrorOperationInProgress"}));
        // The refused start leaves the first log-in pending, so there is still one to end before
        // the next pass.
        endPending();
    }
    // The last pass left "viewer" and "pw12" in the form, so the empty values below come from the
    // cancel.
    c->loginViewCancel(nullptr);
    EXPECT_EQ(c->loginViewUsername->value(), "");
    EXPECT_EQ(c->loginViewPassword->value(), "");
}

// The first failed check decides. The first row leaves all six fields empty and still expects only
// the serial's message. In later rows the fields ahead of the refused one are valid, so the
// message can come only from the check under test.
TEST_F(UserPanel, RegisterTableFirstFailureOnlyWithItsFocusAndNothingSent) {
    open();
    c->userLoginViewRegister(nullptr);
    // The focus is an index into the array of fields below. Index 4, the repeated password, does
    // not occur: two passwords that differ put the focus on the first of them, 3.
    struct Case {
        std::string serial, code, name, pwd, verify, email;
        const char* key; // null: it starts
        int focus;       // 0 serial, 1 code, 2 name, 3 password, 5 e-mail
    };
    // The longest name that is accepted; the table refuses one of 16 letters. The key for that
    // refusal ends in 64, but 64 is the limit for the serial and the code only.
    const std::string ok15 = repeat("a", 15);
    // The password rows mark both ends: 3 and 16 characters are refused, 4 and 15 pass. "pw$1"
    // meets the check for prohibited characters first, while the space in "pw 1" is not one of
    // those and is caught by the check for letters and digits. "ab.c" is no e-mail address here
    // but "a@b" is, so a dot is not asked for.
    const Case cases[] = {
        {"", "", "", "", "", "", "kIpcamRegisterDeviceNOIsEmpty", 0},
        {repeat("S", 65), "c", "n", "pw12", "pw12", "a@b", "kIpcamRegisterDeviceNOLength64", 0},
        {"S<1", "c", "n", "pw12", "pw12", "a@b", "kIpcamRegisterDeviceNOProhibitCharacter", 0},
        {"S1", "", "n", "pw12", "pw12", "a@b", "kIpcamRegisterDeviceVerifyCodeIsEmpty", 1},
        {"S1", repeat("c", 65), "n", "pw12", "pw12", "a@b", "kIpcamRegisterDeviceVerifyCodeLength64", 1},
        {"S1", "c'", "n", "pw12", "pw12", "a@b", "kIpcamRegisterDeviceVerifyCodeProhibitCharacter", 1},
        {"S1", "c", "", "pw12", "pw12", "a@b", "kIpcamRegisterUsernameIsEmpty", 2},
        {"S1", "c", repeat("a", 16), "pw12", "pw12", "a@b", "kIpcamRegisterUsernameLength64", 2},
        {"S1", "c", "a&b", "pw12", "pw12", "a@b", "kIpcamRegisterUsernameProhibitCharacter", 2},
        {"S1", "c", "a_b", "pw12", "pw12", "a@b", "kIpcamRegisterUsernameIsOnlyCharAndNumber", 2},
        {"S1", "c", "viewer", "pw1", "pw1", "a@b", "kIpcamRegisterPasswordIsWrong", 3},
        {"S1", "c", "viewer", repeat("p", 16), repeat("p", 16), "a@b", "kIpcamRegisterPasswordIsWrong", 3},
        {"S1", "c", "viewer", "pw$1", "pw$1", "a@b", "kIpcamRegisterPasswordHasProhibitChar", 3},
        {"S1", "c", "viewer", "pw 1", "pw 1", "a@b", "kIpcamRegisterPasswordIsOnlyCharAndNumber", 3},
        {"S1", "c", "viewer", "pw12", "pw13", "a@b", "kIpcamRegisterPasswordIsNotSame", 3},
        {"S1", "c", "viewer", "pw12", "pw12", "", "kIpcamRegisterEmailIsEmpty", 5},
        {"S1", "c", "viewer", "pw12", "pw12", "ab.c", "kIpcamRegisterEmailIsWrong", 5},
        // The limits that pass: 64-character serial and code, 15-letter names, 4 and 15 characters.
        {repeat("S", 64), repeat("c", 64), ok15, "pw12", "pw12", "a@b", nullptr, 0},
        {"S1", "c", "Viewer9", repeat("p", 15), repeat("p", 15), "a@b", nullptr, 0},
    };
    ui::TextField* fields[] = {c->registerViewDeviceNO, c->registerViewVerifyCode, c->registerViewUsername,
                               c->registerViewPwd,      c->registerViewVerifyPwd,  c->registerViewEmail};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key ? k.key : k.name);
        const std::string values[] = {k.serial, k.code, k.name, k.pwd, k.verify, k.email};
        for (int i = 0; i < 6; ++i)
            fields[i]->setValue(values[i]);
        // Puts the focus on a field other than the expected one, field 1 when 0 is expected and
        // field 0 otherwise, so the check cannot pass just because the focus never moved.
        ASSERT_TRUE(window->makeFirstResponder(k.focus == 0 ? fields[1] : fields[0]));
        c->registerViewDone(nullptr);
        if (k.key) {
            EXPECT_EQ(prompts(), texts({k.key}));
            EXPECT_EQ(window->firstResponder(), fields[k.focus]);
            EXPECT_EQ(connection->opTimer(), nullptr);
        } else {
            EXPECT_TRUE(prompts().empty());
            EXPECT_NEAR(pendingTimeout(), kUserOpTimeoutSec, 0.5);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(fields[i]->value(), values[i]); // the form keeps what was typed
            endPending();
        }
        // Needed for the refused rows, whose message would otherwise still be up for the next row.
        settle();
    }
    c->registerViewCancel(nullptr);
    EXPECT_TRUE(inTarget(c->loginView));
    for (ui::TextField* f : fields)
        EXPECT_EQ(f->value(), "");
}

// The reset form is checked with the register form's messages but has no name field, so its
// password is index 2. The change form has messages of its own and needs the logged-in face, which
// is why the connection's flag is set halfway through.
TEST_F(UserPanel, ResetAndChangeFormsCheckInOrder) {
    open();
    c->userLoginViewReset(nullptr);
    ui::TextField* reset[] = {c->resetAccountViewDeviceNO, c->resetAccountViewVerifyCode, c->resetAccountViewPwd,
                              c->resetAccountViewConfirmPwd, c->resetAccountViewEmail};
    EXPECT_TRUE(c->resetAccountViewPwd->isSecure());
    EXPECT_TRUE(c->resetAccountViewConfirmPwd->isSecure());
    struct Case {
        std::string v[5];
        const char* key;
        int focus;
    } resets[] = {
        {{"", "c", "pw12", "pw12", "a@b"}, "kIpcamRegisterDeviceNOIsEmpty", 0},
        {{"S1", repeat("c", 65), "pw12", "pw12", "a@b"}, "kIpcamRegisterDeviceVerifyCodeLength64", 1},
        {{"S1", "c", "pw1", "pw1", "a@b"}, "kIpcamRegisterPasswordIsWrong", 2},
        {{"S1", "c", "pw12", "pw13", "a@b"}, "kIpcamRegisterPasswordIsNotSame", 2},
        {{"S1", "c", "pw12", "pw12", "ab"}, "kIpcamRegisterEmailIsWrong", 4},
        {{"S1", "c", "pw12", "pw12", "a@b"}, nullptr, 0},
    };
    for (const auto& k : resets) {
        SCOPED_TRACE(k.key ? k.key : "starts");
        for (int i = 0; i < 5; ++i)
            reset[i]->setValue(k.v[i]);
        // Field 3, the repeated password, is not an expected focus in any row, so it can be the
        // starting point for all of them.
        ASSERT_TRUE(window->makeFirstResponder(reset[3]));
        c->resetViewDone(nullptr);
        if (k.key) {
            EXPECT_EQ(prompts(), texts({k.key}));
            EXPECT_EQ(window->firstResponder(), reset[k.focus]);
            EXPECT_EQ(connection->opTimer(), nullptr);
        } else {
            EXPECT_TRUE(prompts().empty());
            // The reset has a time-out constant of its own; log-in, registration and change use
            // kUserOpTimeoutSec.
            EXPECT_NEAR(pendingTimeout(), kResetAccountTimeoutSec, 0.5);
            endPending();
        }
        settle();
    }
    // Called directly, because the operation above was ended by its timer and no service answers
    // here.
    c->resetSuccess();
    EXPECT_TRUE(inTarget(c->loginView));
    for (ui::TextField* f : reset)
        EXPECT_EQ(f->value(), "");

    // The change form (needs a log-in state to start; its checks come first).
    connection->setIsLoggedIn(true);
    c->willShowUserView();
    EXPECT_TRUE(c->isUserViewShow());
    c->userLogoutViewModifyUserInfoButton->performClick();
    EXPECT_FALSE(c->modifyUserInfoView->isHidden());
    ui::TextField* modify[] = {c->modifyUserOldPwd, c->modifyUserNewPwd, c->modifyUserVerifyPwd, c->modifyUserEmail};
    // A missing repeat puts the focus on index 2, but a repeat that differs sends it back to the
    // new password, 1. An empty e-mail and a malformed one share one key. The new password is
    // checked for its characters, not its length: "n1" gets past that check just as 40 letters do.
    struct Change {
        std::string v[4];
        const char* key;
        int focus;
    } changes[] = {
        {{"", "n1", "n1", "a@b"}, "kIpcamModifyViewOldPwdIsEmpty", 0},
        {{"o", "", "", "a@b"}, "kIpcamModifyViewNewPwdIsEmpty", 1},
        {{"o", "n-1", "n-1", "a@b"}, "kIpcamModifyViewNewPwdIsWrong", 1},
        {{"o", "n1", "", "a@b"}, "kIpcamModifyViewVerifyPwdIsEmmpty", 2},
        {{"o", "n1", "n2", "a@b"}, "kIpcamModifyViewPwdIsNotSame", 1},
        {{"o", "n1", "n1", ""}, "kIpcamModifyViewEmailIsEmpty", 3},
        {{"o", "n1", "n1", "ab"}, "kIpcamModifyViewEmailIsEmpty", 3},
        {{"o", repeat("n", 40), repeat("n", 40), "a@b"}, nullptr, 0}, // no length limit
    };
    for (const auto& k : changes) {
        SCOPED_TRACE(k.key ? k.key : "starts");
        for (int i = 0; i < 4; ++i)
            modify[i]->setValue(k.v[i]);
        ASSERT_TRUE(window->makeFirstResponder(k.focus == 0 ? modify[3] : modify[0]));
        c->modifyUserInfoViewDone(nullptr);
        if (k.key) {
            EXPECT_EQ(prompts(), texts({k.key}));
            EXPECT_EQ(window->firstResponder(), modify[k.focus]);
            EXPECT_EQ(connection->opTimer(), nullptr);
        } else {
            EXPECT_TRUE(prompts().empty());
            EXPECT_NEAR(pendingTimeout(), kUserOpTimeoutSec, 0.5);
            endPending();
        }
        settle();
    }
    // A successful change logs out and empties the form.
    c->modifyUserInfoSuccess();
    EXPECT_NEAR(pendingTimeout(), kUserOpTimeoutSec, 0.5); // the log-out
    EXPECT_EQ(delegate->logouts, 1);
    EXPECT_TRUE(c->modifyUserInfoView->isHidden());
    EXPECT_EQ(c->userLogoutViewModifyUserInfoButton->state(), ButtonState::Off);
    for (ui::TextField* f : modify)
        EXPECT_EQ(f->value(), "");
    // Ends the log-out that modifyUserInfoSuccess started, so the fixture is not torn down with an
    // operation pending.
    endPending();
}

TEST_F(UserPanel, FacesFollowTheLogInStateAndTheResultsRefillTheForms) {
    remember("yes", "no", "viewer", "pw12");
    open();
    EXPECT_TRUE(c->isUserViewShow());
    EXPECT_FALSE(c->isDeviceViewShow());
    c->willShowDeviceView();
    EXPECT_TRUE(c->isDeviceViewShow());
    EXPECT_FALSE(c->isUserViewShow());
    // The panel's view holds one face at a time; a face added without removing the previous one
    // would make this 2.
    EXPECT_EQ(c->view()->subviews().size(), 1u);
    // Logged out: the accordion with the log-in section open.
    c->userLoginViewLogin(nullptr); // closed
    // The call above closed the log-in section, so finding it open afterwards shows that
    // willShowUserView opens it again.
    c->willShowUserView();
    EXPECT_EQ(c->userLoginView->superview(), c->view());
    EXPECT_TRUE(inTarget(c->loginView));
    EXPECT_EQ(c->userLogoutViewUserName->text(), "");
    // Logged in (the connection's name).
    connection->login(std::string("viewer"), std::string("pw12"), 5, nullptr);
    // Only the name given to login is wanted, and it survives the time-out. The logged-in flag is
    // then set by hand, as no answer will come.
    endPending();
    connection->setIsLoggedIn(true);
    c->willShowUserView();
    EXPECT_EQ(c->userLogonView->superview(), c->view());
    EXPECT_EQ(c->view()->subviews().size(), 1u);
    EXPECT_EQ(c->userLogoutViewUserName->text(), "viewer");
    EXPECT_TRUE(c->isUserViewShow());

    // The results.
    remember("yes", "yes", "other", "pw99");
    // Emptied so that the name can only come from loginSuccess. The connection holds "viewer" and
    // the settings hold "other", which separates the two sources: the label follows the
    // connection, the form the stored settings.
    c->userLogoutViewUserName->setText("");
    c->loginSuccess();
    EXPECT_EQ(c->userLogoutViewUserName->text(), "viewer");
    EXPECT_EQ(c->loginViewUsername->value(), "other");
    EXPECT_EQ(c->loginViewPassword->value(), "pw99");
    EXPECT_EQ(c->isAutoLogin->state(), ButtonState::On);
    // The stored values change before logoutSuccess is called, so the emptied form shows that it
    // too refills from the settings.
    remember("no", "no", "", "");
    c->logoutSuccess();
    EXPECT_EQ(c->loginViewUsername->value(), "");
    EXPECT_EQ(c->isRememberInfo->state(), ButtonState::Off);
    EXPECT_TRUE(c->internetDevices().empty());

    connection->setIsLoggedIn(false);
    c->willShowUserView();
    c->userLoginViewRegister(nullptr);
    c->registerViewUsername->setValue("x");
    c->registerFail(); // the form keeps what was typed
    EXPECT_EQ(c->registerViewUsername->value(), "x");
    // Unlike the failure before it, a success empties the form and goes back to the log-in
    // section.
    c->registerSuccess();
    EXPECT_TRUE(inTarget(c->loginView));
    EXPECT_FALSE(inTarget(c->registerView));
    EXPECT_EQ(c->registerViewUsername->value(), "");
    c->userLoginViewGetPwd(nullptr);
    c->GetPwdViewUsername->setValue("viewer");
    c->getPwdFail();
    EXPECT_EQ(c->GetPwdViewUsername->value(), "viewer");
    c->getPwdSuccess();
    EXPECT_TRUE(inTarget(c->loginView));
    EXPECT_EQ(c->GetPwdViewUsername->value(), "");
    // Recovering with an empty name.
    c->userLoginViewGetPwd(nullptr);
    c->getPwdViewDone(nullptr);
    EXPECT_EQ(prompts(), texts({"kIpcamGetPwdViewUsernameIsEmpty"}));
    EXPECT_EQ(window->firstResponder(), c->GetPwdViewUsername);
}

TEST_F(UserPanel, ErrorTableEachCodeToItsKeyForTwoSeconds) {
    open();
    const std::map<long, const char*> table = {
        {-1, "kIPCAMErrorTimeout"},
        {-2, "kIPCAMErrorInvalidParam"},
        {-3, "kIPCAMErrorRegisterInvalidRequestParam"},
        {-4, "kIPCAMErrorRegisterSerialNoExist"},
        {-5, "kIPCAMErrorRegisterSerialNoInUse"},
        {-6, "kIPCAMErrorRegisterUserExist"},
        {-7, "kIPCAMErrorRegisterSystem"},
        {-8, "kIPCAMErrorRegisterInvalidSerialNoOrVerNo"},
        {-9, "kIPCAMErrorLoginUserLocked"},
        {-10, "kIPCAMErrorLoginPassword"},
        {-11, "kIPCAMErrorLoginUserNotExist"},
        {-12, "kIPCAMErrorLoginAuth"},
        {-13, "kIPCAMErrorRefreshNetDeviceListAuth"},
        {-15, "kIPCAMErrorAddDeviceAuth"},
        {-16, "kIPCAMErrorAddDeviceInUse"},
        {-17, "kIPCAMErrorAddDeviceNotExist"},
        {-18, "kIPCAMErrorAddDeviceSystem"},
        {-19, "kIPCAMErrorRemoveDeviceAuth"},
        {-20, "kIPCAMErrorRemoveDeviceNotBinded"},
        {-21, "kIPCAMErrorRemoveDeviceSystem"},
        {-22, "kIPCAMErrorPasswordClaimAuth"},
        {-23, "kIPCAMErrorPasswordClaimExcceedLimit"},
        {-24, "kIPCAMErrorPasswordClaimSendMail"},
        {-25, "kIPCAMErrorPasswordClaimSystem"},
        {-26, "kIPCAMErrorModifyUserInfoAuth"},
        {-27, "kIPCAMErrorModifyUserInfoInvalidUserOrPassword"},
        {-28, "kIPCAMErrorModifyUserInfoModify"},
        {-29, "kIPCAMErrorModifyUserInfoSystem"},
        {-33, "kIPCAMErrorQueryDeviceInfoAuth"},
        {-34, "kIPCAMErrorQueryDeviceInfoNotBind"},
        {-35, "kIPCAMErrorConfigureDeviceInfoAuth"},
        {-36, "kIPCAMErrorConfigureDeviceInfoNotBind"},
        {-37, "kIPCAMErrorConfigureDeviceInfoSystem"},
        {-39, "kIPCAMErrorOperationInProgress"},
        {-40, "kIPCAMErrorAlreadyLoggedIn"},
        {-41, "kIPCAMErrorNotLoggedIn"},
        {-42, "kIPCAMErrorUnknown"},
    };
    // Collects the distinct texts. Two keys with the same wording would leave it smaller than the
    // table's 37 rows.
    std::set<std::string> shown;
    // Runs past both ends of the table, so the gaps at -14, -30 to -32 and -38, zero and the
    // positive codes are also seen to show nothing.
    for (long code = -50; code <= 5; ++code) {
        SCOPED_TRACE(code);
        c->handleComConnectionError(code);
        auto it = table.find(code);
        if (it == table.end()) {
            EXPECT_TRUE(prompts().empty());
            continue;
        }
        EXPECT_EQ(prompts(), texts({it->second}));
        shown.insert(prompts().front());
        // At 1.9 s the message must still be there; settle then moves the loop on to 4.9 s, well
        // past the 2 s it stays.
        rig.loop->runForSec(1.9);
        EXPECT_EQ(prompts().size(), 1u); // still there before its 2 s
        settle();
        EXPECT_TRUE(prompts().empty());
    }
    // Asks the lookup itself about codes that showed no message above: each has to give null.
    for (long code : {-14L, -30L, -31L, -32L, -38L, -43L, 0L})
        EXPECT_EQ(comConnectionErrorKey(code), nullptr) << code;
    EXPECT_NE(rig.services.strings->text("kIPCAMErrorLoginAuth"),
              rig.services.strings->text("kIPCAMErrorLoginPassword"));
    EXPECT_EQ(shown.size(), table.size()); // every row its own text
}

// One prohibited character anywhere is enough, as in "a&b", and an empty text has none. Passing
// here does not make a text a valid name: "a_b" holds none of the six characters, yet the register
// form refuses it for not being letters and digits.
TEST_F(UserPanel, ProhibitedCharactersAndLogOutWithoutADelegateAnswer) {
    for (const char* t : {"&", "\"", ">", "<", "$", "'", "a&b"})
        EXPECT_TRUE(VQUserViewController::judgeWhetherHaProhibitCharacter(t)) << t;
    for (const char* t : {"", "abc", "a@b.c", "a%b", "caf\xc3\xa9"})
        EXPECT_FALSE(VQUserViewController::judgeWhetherHaProhibitCharacter(t)) << t;
    open();
    // Not logged in: the log-out cannot start; the delegate hears of it all the same.
    c->logoutViewLogout(nullptr);
    EXPECT_EQ(prompts(), texts({"kIPCAMErrorNotLoggedIn"}));
    EXPECT_EQ(delegate->logouts, 1);
    // A delegate that overrides nothing; the log-out must get through with it as well. The
    // recorder is no longer set, so its count stays at 1.
    auto silent = std::make_shared<VQUserViewControllerDelegate>();
    c->setDelegate(silent.get());
    settle();
    c->logoutViewLogout(nullptr);
    EXPECT_EQ(delegate->logouts, 1);
}

} // namespace
} // namespace vq::app::test
