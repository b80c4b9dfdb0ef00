// The camera administrator login against the camera simulator on loopback, on a virtual clock:
// the silent attempt with the remembered entry, the checks of the typed pair, the camera's
// answers in both modes, the remember box, and cancel and close.
#include <gtest/gtest.h>

#include "AdminRig.h"
#include "ui/Driver.h"

namespace vq::app::test {
namespace {

// Drives the administrator login window against a simulated camera and checks three things after
// each step: what was sent, what the user is shown, and what is left in the device and the
// credential store. A login starts with authentication(), which either sends a remembered pair
// silently or shows the window. From there done() checks and sends the typed pair, and cancel or
// close ends the login. settle() runs the login's client until the answer has been dealt with, so
// it stands between an action and the checks of its result. The credential store, the simulator,
// the recorded prompts and the recorded delegate calls are shared with the fixture, so the tables
// clear or renew them between rows.
class AdminLogin : public AdminFixture {
protected:
    // The silent attempt found nothing: the window is shown, ready for a typed pair.
    std::shared_ptr<Login> shownLogin(const sdk::TermDeviceRef& device) {
        auto c = makeLogin(device);
        c->authentication();
        // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(c->isWindowLoaded());
        EXPECT_TRUE(c->window() && c->window()->isVisible());
        return c;
    }
    void type(Login& c, const std::string& name, const std::string& password) {
        c.adminName->setValue(name);
        c.adminPassword->setValue(password);
    }
};

// A real number goes directly in front of the title, with nothing between them. The number "%20"
// and an empty number both leave the title bare.
TEST_F(AdminLogin, TheWindowLoadsGreyWithTheNumberBeforeTheTitleAndEmptyFields) {
    startSim();
    const std::pair<const char*, std::string> cases[] = {
        {"SN1", "SN1" + text("kIpcamAuthenWindowTitle")},
        {"%20", text("kIpcamAuthenWindowTitle")},
        {"", text("kIpcamAuthenWindowTitle")},
    };
    for (const auto& [number, title] : cases) {
        SCOPED_TRACE(number);
        auto c = makeLogin(searched(number));
        EXPECT_EQ(c->windowNibName(), "VQAuthenAdminInfoWindowController");
        // window() loads the window on demand; nothing before this line has shown it.
        ui::Window* w = c->window();
        ASSERT_NE(w, nullptr) << c->loadResult().failure;
        EXPECT_EQ(w->title(), title);
        EXPECT_EQ(w->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
        EXPECT_EQ(c->adminName->value(), "");
        EXPECT_EQ(c->adminPassword->value(), "");
        EXPECT_TRUE(c->adminPassword->isSecure());
        EXPECT_FALSE(c->adminName->isSecure());
        // The cast gives the address of the delegate base inside the login, which need not be the
        // address of the login itself, so the two pointers are compared as the same type.
        EXPECT_EQ(c->localSetting().delegate().get(), static_cast<lan::LocalSettingDelegate*>(c.get()));
        EXPECT_FALSE(c->isUserDefaults());
    }
}

// In silent mode an accepted pair goes straight to the delegate. Results 1 and 2, no answer, and
// an entry that is missing or incomplete all bring up the window without a message. Any other
// result, here 7, does neither. Only a request that cannot start shows both the window and a
// prompt.
TEST_F(AdminLogin, TheSilentAttemptTable) {
    struct Case {
        const char* name;
        const char* sim;      // the simulated camera's description
        bool hasEntry;        // admin / the password below remembered for SN1
        const char* password; // of the remembered entry
        bool interfaces;      // false: the request cannot start
        bool removeMeanwhile; // the entry goes while the check is under way
        bool onlyUsername;    // the stored entry lacks its password
        bool storeAbsent;     // no credential service
        bool timeOut;         // the camera stays silent
        size_t requests;      // "auth admin" requests sent
        bool shown;           // the window is shown
        bool success;         // the action goes back to the delegate
        std::vector<std::string> prompts;
    };
    const std::vector<std::string> none;
    // The rows are filled by position and five bools stand in a row, so moving a field in Case
    // would change the meaning of every row without a compile error.
    const Case cases[] = {
        {"accepted", "", true, "pw", true, false, false, false, false, 1, false, true, none},
        {"refused with 2", "", true, "stale", true, false, false, false, false, 1, true, false, none},
        {"refused with 1", R"("script": {"auth admin": [{"result": "1"}]})", true, "pw", true, false, false, false,
         false, 1, true, false, none},
        {"no answer", R"("script": {"auth admin": [{"drop": true}]})", true, "pw", true, false, false, false, true, 1,
         true, false, none},
        {"another value", R"("script": {"auth admin": [{"result": "7"}]})", true, "pw", true, false, false, false,
         false, 1, false, false, none},
        {"no entry", "", false, "", true, false, false, false, false, 0, true, false, none},
        {"entry without its password", "", true, "pw", true, false, true, false, false, 0, true, false, none},
        {"no credential store", "", true, "pw", true, false, false, true, false, 0, true, false, none},
        {"cannot start",
         "",
         true,
         "pw",
         false,
         false,
         false,
         false,
         false,
         0,
         true,
         false,
         {"kIPCAMErrorInvalidParam"}},
        {"accepted, but the entry went meanwhile", "", true, "pw", true, true, false, false, false, 1, true, false,
         none},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Request counts below are per row, which holds only because each row has a new simulator
        // that has seen no request yet.
        newSim(k.sim);
        store().items.clear();
        store().serviceAbsent = false;
        // onlyUsername has to be asked first: its row sets hasEntry as well, and the other order
        // would store a complete entry.
        if (k.onlyUsername)
            remember("SN1", {{kAdminEntryUsername, "admin"}});
        else if (k.hasEntry)
            remember("SN1", "admin", k.password);
        // The service goes away only after the entry was stored, so that row shows a login stopped
        // by the absent store and not by a missing entry.
        store().serviceAbsent = k.storeAbsent;
        interfacesUp = k.interfaces;
        loginDelegate->calls.clear();
        auto device = searched();
        auto c = makeLogin(device);
        c->authentication();
        // Silent mode is on only while a request is under way. Where none went out,
        // authentication() has already fallen back to the window and switched it off.
        EXPECT_EQ(c->isUserDefaults(), k.requests == 1);
        if (k.requests == 1) {
            EXPECT_FALSE(c->isWindowLoaded()); // hidden while the camera is asked
        }
        // The request has gone out by now, so the camera still accepts the pair. Clearing the
        // store before authentication() would only repeat the "no entry" row.
        if (k.removeMeanwhile) store().items.clear();
        // The simulator drops this row's request, so the wait can end only by the clock.
        if (k.timeOut) timeOut();
        settle(c->localSetting());
        EXPECT_EQ(waitRequestsOf("auth admin", k.requests).size(), k.requests);
        // isWindowLoaded() is asked first because window() would itself load the window in the
        // rows where it must stay unloaded.
        EXPECT_EQ(c->isWindowLoaded() && c->window()->isVisible(), k.shown);
        std::vector<std::string> shownPrompts;
        for (const auto& p : k.prompts)
            shownPrompts.push_back(text(p));
        EXPECT_EQ(prompts(), shownPrompts); // a silent failure shows no message
        EXPECT_EQ(loginDelegate->calls, k.success ? std::vector<std::string>{"success"} : none);
        if (k.success) {
            EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("admin"), std::string("pw")));
            ASSERT_NE(loginDelegate->nextAction, nullptr);
            EXPECT_EQ(*loginDelegate->nextAction->at("action").text(), "nextActionIsUserInfo");
        } else {
            // A pair that did not lead to success must not stay on the device, not even one the
            // camera accepted after its entry had gone.
            EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("<none>"), std::string("<none>")));
        }
        if (k.shown) {
            // Shown after a silent failure: empty fields, silent mode off, the entry kept.
            EXPECT_FALSE(c->isUserDefaults());
            EXPECT_EQ(c->adminName->value(), "");
            EXPECT_EQ(c->adminPassword->value(), "");
        }
        store().serviceAbsent = false;
        // A refused entry stays in the store: the "stale" row still finds admin / stale here. Rows
        // whose entry was incomplete or was cleared by the test have nothing to compare.
        if (k.hasEntry && !k.onlyUsername && !k.removeMeanwhile) {
            EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("admin"), std::string(k.password)));
        }
        interfacesUp = true;
        letPromptsGo();
    }
}

// The name is checked before the password, and within each the order is empty, length, forbidden
// characters. So "abc" with "'" reports only the name. Both lengths run from 4 to 15: 3 and 16 are
// refused, 4 and 15 are sent.
TEST_F(AdminLogin, TheChecksOfTheTypedPairShowTheFirstFailureAloneAndSendNothing) {
    startSim();
    auto c = shownLogin(searched());
    struct Case {
        std::string name, password;
        const char* key; // null: sent
    };
    const std::string n15(15, 'n'), n16(16, 'n'), p15(15, 'p'), p16(16, 'p');
    // Fifteen characters in thirty bytes: this name is accepted and one more ü is refused, so the
    // limit counts characters and not bytes.
    const std::string u15 = [] {
        std::string s;
        for (int i = 0; i < 15; ++i)
            s += "\xc3\xbc"; // ü: one character of two bytes
        return s;
    }();
    const Case cases[] = {
        {"", "", "kIpcamAdminUsernameIsEmpty"},
        {"", "pass", "kIpcamAdminUsernameIsEmpty"},
        {"abc", "'", "kIpcamAdminNameIsInvalid"},
        {n16, "pass", "kIpcamAdminNameIsInvalid"},
        {u15 + "\xc3\xbc", "pass", "kIpcamAdminNameIsInvalid"},
        {"ad&min", "pass", "kIpcamAdminNameProbitCharacter"},
        {"a\"dmin", "pass", "kIpcamAdminNameProbitCharacter"},
        {"abcd", "", "kIpcamAdminPasswordIsEmpty"},
        {"abcd", "abc", "kIpcamAdminPasswordIsInvalid"},
        {"abcd", p16, "kIpcamAdminPasswordIsInvalid"},
        {"abcd", "pa'ss", "kIpcamAdminPasswordProbitCharacter"},
        {"abcd", "pa$s", "kIpcamAdminPasswordProbitCharacter"},
        {"abcd", "wxyz", nullptr},
        {n15, p15, nullptr},
        {u15, "p-s s", nullptr},
    };
    // One simulator serves all rows, so this count runs on through the table; a row refused by the
    // checks must leave it unchanged.
    size_t sent = 0;
    for (const auto& k : cases) {
        // A null key must not reach the string concatenation, hence the replacement by "sent".
        SCOPED_TRACE(k.name + " / " + k.password + " " + (k.key ? k.key : "sent"));
        type(*c, k.name, k.password);
        // The focus is put in the password field before each try, so the check after done() can
        // tell that a failure did not move it, even when the name was at fault.
        ASSERT_TRUE(c->window()->makeFirstResponder(c->adminPassword));
        c->done(nullptr);
        if (k.key) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.key)});
        } else {
            ++sent;
            settle(c->localSetting());
            waitRequestsOf("auth admin", sent);
            EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamAdminPasswordIsWrong")});
        }
        EXPECT_EQ(requestCount("auth admin"), sent);
        // No field changes and the focus stays.
        EXPECT_EQ(c->adminName->value(), k.name);
        EXPECT_EQ(c->adminPassword->value(), k.password);
        EXPECT_EQ(c->window()->firstResponder(), c->adminPassword);
        letPromptsGo();
    }
    // What went out is Base64 of the typed pair (the simulator has admin / pw, so each was refused).
    const auto sentLines = waitRequestsOf("auth admin", 3);
    ASSERT_EQ(sentLines.size(), 3u);
    // The literal pins the encoding itself; the next two lines depend on the helper that decodes
    // it.
    EXPECT_EQ(authOf(sentLines[0]), "YWJjZDp3eHl6"); // abcd:wxyz
    EXPECT_EQ(fromBase64(authOf(sentLines[1])), n15 + ":" + p15);
    // The name goes out as the same UTF-8 bytes that were typed.
    EXPECT_EQ(fromBase64(authOf(sentLines[2])), u15 + ":p-s s");
    for (const auto& l : sentLines)
        EXPECT_TRUE(has(l, "\"ok\": true")) << l;
    EXPECT_TRUE(loginDelegate->calls.empty());
}

// The answers that the silent attempt passes over without a word each get their own message once
// the window is shown. A reply without a result counts as a timeout, and an unknown value such as
// 3 still shows nothing.
TEST_F(AdminLogin, TheShownWindowsAnswersByResult) {
    struct Case {
        const char* name;
        const char* sim;
        bool timeOut;
        const char* key; // null: nothing shown
    };
    const Case cases[] = {
        {"1", R"("script": {"auth admin": [{"result": "1"}]})", false, "kIpcamAdminFail"},
        {"2", "", false, "kIpcamAdminPasswordIsWrong"},
        {"missing", R"("script": {"auth admin": [{"drop": true}]})", true, "kIpcamLocalSettingTimeout"},
        {"no result element", R"("script": {"auth admin": [{"result": null}]})", false, "kIpcamLocalSettingTimeout"},
        {"another value", R"("script": {"auth admin": [{"result": "3"}]})", false, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        newSim(k.sim);
        store().items.clear();
        auto device = searched();
        auto c = shownLogin(device);
        // The entry is stored only after the window is up. Stored earlier, it would start a silent
        // attempt and shownLogin() would find no window.
        remember("SN1", "admin", "kept"); // a failed check leaves it
        type(*c, "admin", "wrong");
        // With the box on, a login that stored the pair before the camera's answer would leave
        // admin / wrong in place of admin / kept.
        c->isRememberButton->setState(ui::ButtonState::On);
        c->done(nullptr);
        if (k.timeOut) timeOut();
        settle(c->localSetting());
        EXPECT_EQ(prompts(), k.key ? std::vector<std::string>{text(k.key)} : std::vector<std::string>{});
        EXPECT_TRUE(c->window()->isVisible()); // open for another try
        EXPECT_TRUE(loginDelegate->calls.empty());
        EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("<none>"), std::string("<none>")));
        EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("admin"), std::string("kept")));
        letPromptsGo();
    }
}

TEST_F(AdminLogin, SuccessWithTheBoxOnReplacesTheEntryAndWithItOffRemovesIt) {
    startSim(R"("password": "pw12")");
    for (const bool box : {true, false}) {
        SCOPED_TRACE(box ? "box on" : "box off");
        loginDelegate->calls.clear();
        // The entry has to be a wrong one: with the right password the silent attempt would
        // succeed and no window would come up. The second pass also overwrites what the first one
        // remembered.
        remember("SN1", "admin", "stale");
        auto device = searched();
        auto c = makeLogin(device);
        c->authentication();
        settle(c->localSetting()); // the stale pair is refused with 2: the window asks
        ASSERT_TRUE(c->window()->isVisible());
        EXPECT_EQ(c->isRememberButton->state(), ui::ButtonState::Off); // nothing remembered unless asked
        // As a person does it: click, type, Return in the password field.
        ui::Driver d(*rig.model);
        ASSERT_TRUE(d.click("authenAdminInfo/adminName")) << d.lastError();
        ASSERT_TRUE(d.type("admin"));
        ASSERT_TRUE(d.click("authenAdminInfo/adminPassword")) << d.lastError();
        ASSERT_TRUE(d.type("pw1"));
        if (box) {
            ASSERT_TRUE(d.click("authenAdminInfo/isRememberButton")) << d.lastError();
        }
        ASSERT_TRUE(d.click("authenAdminInfo/adminPassword")) << d.lastError();
        // End puts the caret behind "pw1" wherever the click left it, so the "2" typed later makes
        // "pw12".
        ASSERT_TRUE(d.key(ui::Key::End));
        ASSERT_TRUE(d.key(ui::Key::Return)); // three characters: refused
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamAdminPasswordIsInvalid")});
        // Both passes use one simulator. With the box on, the silent attempt is request 1 and the
        // good pair request 2; with it off they are 3 and 4. The short password adds none.
        EXPECT_EQ(waitRequestsOf("auth admin", box ? 1u : 3u).size(), box ? 1u : 3u);
        letPromptsGo();
        // No new click is needed, since a refused check leaves both the text and the focus in the
        // password field.
        ASSERT_TRUE(d.type("2"));
        ASSERT_TRUE(d.key(ui::Key::Return));
        settle(c->localSetting());
        EXPECT_EQ(waitRequestsOf("auth admin", box ? 2u : 4u).size(), box ? 2u : 4u);
        EXPECT_EQ(loginDelegate->calls, std::vector<std::string>{"success"});
        EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("admin"), std::string("pw12")));
        if (box) {
            EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("admin"), std::string("pw12")));
        } else {
            // Success with the box off also removes an entry that was there before the login.
            EXPECT_FALSE(store().items.count("SN1"));
        }
        EXPECT_TRUE(prompts().empty());
        drop(c); // the main window drops it on success
    }
}

// For the number "%20" the typed checks still apply, but a pair that passes them is a success at
// once. "Anyone" / "Whatever1" is not the simulator's pair, so its success shows that the camera
// was not asked.
TEST_F(AdminLogin, ACameraAddedByAddressTakesAWellFormedPairWithoutARequest) {
    startSim();
    remember("%20", "admin", "pw"); // whatever is there is not used
    auto device = searched("%20");
    auto c = makeLogin(device);
    c->authentication();
    EXPECT_TRUE(c->window()->isVisible());
    type(*c, "abc", "anything");
    c->done(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamAdminNameIsInvalid")});
    EXPECT_TRUE(loginDelegate->calls.empty());
    letPromptsGo();
    // The entry is removed so that an empty store at the end proves the ticked box had no effect.
    store().items.erase("%20");
    type(*c, "Anyone", "Whatever1");
    c->isRememberButton->setState(ui::ButtonState::On);
    c->done(nullptr);
    EXPECT_EQ(loginDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("Anyone"), std::string("Whatever1")));
    // Anything still queued gets its turn here; without this a request waiting in the run loop
    // would escape the count.
    rig.runLoop.runUntilIdle();
    EXPECT_EQ(requestCount("auth admin"), 0u);
    EXPECT_TRUE(store().items.empty()); // nothing remembered
    EXPECT_TRUE(prompts().empty());
}

TEST_F(AdminLogin, CancelOrdersOutAndTellsTheDelegateAndClosingTellsItToo) {
    startSim();
    auto c = shownLogin(searched());
    c->cancel(nullptr);
    EXPECT_FALSE(c->window()->isVisible());
    EXPECT_EQ(loginDelegate->calls, std::vector<std::string>{"cancel"});
    loginDelegate->calls.clear();
    // Cancel only orders the window out, so the same login can be shown again and used for the
    // next step.
    c->window()->makeKeyAndOrderFront();
    ui::Driver d(*rig.model);
    ASSERT_TRUE(d.click("authenAdminInfo/cancel")) << d.lastError();
    EXPECT_EQ(loginDelegate->calls, std::vector<std::string>{"cancel"});
    loginDelegate->calls.clear();
    c->window()->makeKeyAndOrderFront();
    EXPECT_TRUE(c->window()->performClose());
    // Exactly one call: closing reports "close" and does not report a cancel as well.
    EXPECT_EQ(loginDelegate->calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(c->window()->isVisible());
    // A delegate that is gone gets nothing, and nothing breaks.
    loginDelegate.reset();
    c->window()->makeKeyAndOrderFront();
    c->cancel(nullptr);
    EXPECT_FALSE(c->window()->isVisible());
}

// The answer is held back for 0.2 seconds of virtual time, which leaves room to destroy the login
// while its request is still open.
TEST_F(AdminLogin, AnAnswerAfterTheWindowWentReachesNobody) {
    startSim(R"("script": {"auth admin": [{"delay": 0.2}]})");
    remember("SN1", "admin", "pw");
    auto device = searched();
    lan::LocalSetting* client = nullptr; // the fixture keeps it
    {
        auto c = std::make_shared<Login>();
        c->setDelegate(loginDelegate);
        c->setTermDevice(device);
        c->authentication();
        EXPECT_TRUE(c->isUserDefaults());
        client = &c->localSetting();
    } // the main window let go of it
    // The client does not keep its delegate alive. If it did, the login would survive the block
    // and take the answer.
    EXPECT_EQ(client->delegate(), nullptr);
    settle(*client);
    // The request did go out, so the empty call list and the untouched device below come from the
    // missing login and not from a check that was never made.
    EXPECT_EQ(waitRequestsOf("auth admin", 1).size(), 1u);
    EXPECT_TRUE(loginDelegate->calls.empty());
    EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("<none>"), std::string("<none>")));
}

} // namespace
} // namespace vq::app::test
