// The camera administrator account window against the camera simulator on loopback, on a
// virtual clock: the nine checks with their focus, the request, the answers and the remembered
// entry.
#include <gtest/gtest.h>

#include "AdminRig.h"
#include "ui/Driver.h"

namespace vq::app::test {
namespace {

// Checks the account window from its controls to the camera and back. A test starts the simulator,
// opens the window on a camera object, fills the three fields and presses OK or Cancel. What
// follows is read from four places: the prompts shown, the delegate's recorded calls, the
// simulator's request log and the store of remembered entries. These records accumulate, so tests
// that go through several cases on one fixture clear them or count on from the last total. An
// answer must be settled before its results are read.
class AdminAccount : public AdminFixture {
protected:
    // Puts the values straight into the fields, with no clicks or keystrokes.
    // SuccessRemembersTheNewPairWhenNothingWasRememberedBefore goes through the driver instead,
    // because there the Return key matters.
    void type(Account& c, const std::string& name, const std::string& password, const std::string& verify) {
        c.username->setValue(name);
        c.newPassword->setValue(password);
        c.VerifyPassword->setValue(verify);
    }
};

TEST_F(AdminAccount, TheWindowLoadsGreyWithTheNumberAndABlankBeforeTheTitle) {
    startSim();
    // The separating blank belongs to the number: with an empty number the title must be the bare
    // text, with no leading space.
    const std::pair<const char*, std::string> cases[] = {
        {"SN1", "SN1 " + text("kIpcamAdminInfoWindowTitle")},
        {"", text("kIpcamAdminInfoWindowTitle")},
    };
    for (const auto& [number, title] : cases) {
        SCOPED_TRACE(number);
        auto device = camera();
        // Set before the window opens, as the title is expected to be ready once openAccount()
        // returns.
        device->deviceNumber = number;
        auto c = openAccount(device);
        EXPECT_EQ(c->windowNibName(), "VQTermDeviceAdminInfoWindowController");
        EXPECT_EQ(c->window()->title(), title);
        EXPECT_EQ(c->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
        EXPECT_FALSE(c->username->isSecure());
        EXPECT_TRUE(c->newPassword->isSecure());
        EXPECT_TRUE(c->VerifyPassword->isSecure());
        // The cast turns the controller pointer into its delegate interface, so that both sides
        // compare as the same type.
        EXPECT_EQ(c->localSetting().delegate().get(), static_cast<lan::LocalSettingDelegate*>(c.get()));
    }
}

// All rows share one window and one simulator. A refused row must show its text, move the focus
// and send nothing; an accepted row must send exactly one request and then time out.
TEST_F(AdminAccount, TheNineChecksInOrderWithTheirFocusAndWhatIsSent) {
    // The camera keeps silent, so its account stays and every row starts alike.
    startSim(R"("script": {"set/admin info": [{"drop": true}]})");
    auto device = camera();
    auto c = openAccount(device);
    struct Case {
        std::string name, password, verify;
        const char* key; // null: sent
        // A member pointer lets the table name a field without a window at hand; (*c).*k.focus
        // resolves it on the open one. It is null in the rows that are sent.
        ui::TextField* Account::*focus;
    };
    // The upper limit from both sides: 15 characters are accepted for name and password, 16 are
    // refused.
    const std::string n15(15, 'n'), n16(16, 'n'), p15(15, 'P'), p16(16, 'P');
    // Rows with several faults fix the order: "abc" with empty passwords reports the name, so the
    // name is judged before the passwords. A hyphen passes in a name ("root-1") but not in a
    // password ("pass-1"). When the two passwords differ, the focus returns to the new password,
    // not to the confirmation.
    const Case cases[] = {
        {"", "", "", "kIpcamAdminInfoUsernameIsEmpty", &Account::username},
        {"", "Newpass1", "Newpass1", "kIpcamAdminInfoUsernameIsEmpty", &Account::username},
        {"abc", "", "", "kIpcamAdminInfoUsernameIsWrong", &Account::username},
        {n16, "Newpass1", "Newpass1", "kIpcamAdminInfoUsernameIsWrong", &Account::username},
        {"ro<ot", "Newpass1", "Newpass1", "kIpcamAdminInfoUsernameProbitCharacter", &Account::username},
        {"it's", "Newpass1", "Newpass1", "kIpcamAdminInfoUsernameProbitCharacter", &Account::username},
        {"root-1", "", "", "kIpcamAdminInfoPasswordIsEmpty", &Account::newPassword},
        {"root1", "abc", "abc", "kIpcamAdminInfoPasswordIsWrong", &Account::newPassword},
        {"root1", p16, p16, "kIpcamAdminInfoPasswordIsWrong", &Account::newPassword},
        {"root1", "pass-1", "pass-1", "kIpcamAdminInfoPasswordIsWrong", &Account::newPassword},
        {"root1", "pa ss1", "pa ss1", "kIpcamAdminInfoPasswordIsWrong", &Account::newPassword},
        {"root1", "p\xc3\xa4ss1", "p\xc3\xa4ss1", "kIpcamAdminInfoPasswordIsWrong", &Account::newPassword},
        {"root1", "Newpass1", "", "kIpcamAdminInfoVerifyPasswordEmpty", &Account::VerifyPassword},
        {"root1", "Newpass1", "abc", "kIpcamAdminInfoVerifyPasswordIsEmpty", &Account::VerifyPassword},
        {"root1", "Newpass1", p16, "kIpcamAdminInfoVerifyPasswordIsEmpty", &Account::VerifyPassword},
        {"root1", "Newpass1", "Newpass2", "kIpcamAdminInfoPasswordIsNotSame", &Account::newPassword},
        {"root-1", "Newpass1", "Newpass1", nullptr, nullptr},
        {n15, p15, p15, nullptr, nullptr},
    };
    // The simulator's log covers the whole test, so this is a running total: 0 through the sixteen
    // refused rows, then 1 and 2.
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name + " / " + k.password + " / " + k.verify);
        type(*c, k.name, k.password, k.verify);
        // Somewhere else than where the failure puts it.
        ui::TextField* elsewhere = k.focus && (*c).*k.focus == c->username ? c->VerifyPassword : c->username;
        // Starting in another field makes the later focus check prove a move: a row expecting
        // username starts in VerifyPassword, the others start in username.
        ASSERT_TRUE(c->window()->makeFirstResponder(elsewhere));
        c->done(nullptr);
        if (k.key) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.key)});
            EXPECT_EQ(c->window()->firstResponder(), (*c).*k.focus);
        } else {
            ++sent;
            // The request has to reach the simulator before the time-out is brought on, or the row
            // could end without its request being logged.
            waitRequests("set", "admin info", sent);
            EXPECT_TRUE(prompts().empty());
            timeOut(); // the camera keeps silent
            settle(c->localSetting());
            EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalSettingTimeout")});
        }
        // Checked for refused rows too, where the total must not have grown.
        EXPECT_EQ(sim->requests("set", "admin info").size(), sent);
        // Empties the list of prompts, since the next row compares it with exactly one text or
        // with none.
        letPromptsGo();
    }
    const auto lines = sim->requests("set", "admin info");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_TRUE(has(l, "\"ok\": true")) << l;
        // The request is authorised with the present account; the typed pair travels only as the
        // new values.
        EXPECT_EQ(authOf(l), "YWRtaW46cHc="); // admin:pw, the camera object's
        EXPECT_TRUE(has(l, R"(["security", {}, "0"])")) << l;
    }
    EXPECT_TRUE(has(lines[0], R"(["adminname", {}, "root-1"])")) << lines[0];
    EXPECT_TRUE(has(lines[0], R"(["password", {}, "Newpass1"])")) << lines[0];
    EXPECT_TRUE(has(lines[1], R"(["adminname", {}, ")" + n15 + "\"]")) << lines[1];
    EXPECT_TRUE(has(lines[1], R"(["password", {}, ")" + p15 + "\"]")) << lines[1];
    // A time-out is not reported to the delegate and leaves nothing remembered.
    EXPECT_TRUE(accountDelegate->calls.empty());
    EXPECT_TRUE(store().items.empty());
}

TEST_F(AdminAccount, TheAnswersByResult) {
    struct Case {
        const char* name;
        const char* sim;
        const char* cameraPassword; // of the camera object
        bool timeOut;
        const char* key;                // null: nothing shown
        std::vector<std::string> calls; // to the delegate
        bool open;                      // the window after the answer
        bool stored;                    // the new pair remembered
    };
    // Results 1 and 2 show the same text, but only 2 closes the window and tells the delegate. Row
    // 2 needs no script, as the camera object's password "nope" brings that answer about. An
    // unknown value such as 9 shows nothing and leaves the window open.
    const Case cases[] = {
        {"0", "", "pw", false, "kIpcamSetAdminInfoSuccess", {"success"}, true, true},
        {"1",
         R"("script": {"set/admin info": [{"result": "1"}]})",
         "pw",
         false,
         "kIpcanSetAdminInfoFail",
         {},
         true,
         false},
        {"2", "", "nope", false, "kIpcanSetAdminInfoFail", {"close"}, false, false},
        {"missing",
         R"("script": {"set/admin info": [{"drop": true}]})",
         "pw",
         true,
         "kIpcamLocalSettingTimeout",
         {},
         true,
         false},
        {"another value", R"("script": {"set/admin info": [{"result": "9"}]})", "pw", false, nullptr, {}, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new simulator for each row: the success in row 0 changes its account to root1, and
        // admin with "pw" would no longer be accepted by the rows after it.
        newSim(k.sim);
        store().items.clear();
        // With an old entry in place, the check below can tell a replaced pair from an untouched
        // one.
        remember("SN1", "admin", "old"); // the login's entry, if any
        accountDelegate->calls.clear();
        auto device = camera();
        device->localPassword = std::string(k.cameraPassword);
        auto c = openAccount(device);
        type(*c, "root1", "Newpass1", "Newpass1");
        c->done(nullptr);
        if (k.timeOut) timeOut();
        settle(c->localSetting());
        EXPECT_EQ(prompts(), k.key ? std::vector<std::string>{text(k.key)} : std::vector<std::string>{});
        EXPECT_EQ(accountDelegate->calls, k.calls);
        EXPECT_EQ(c->window()->isVisible(), k.open);
        EXPECT_EQ(remembered("SN1"), k.stored ? std::make_pair(std::string("root1"), std::string("Newpass1"))
                                              : std::make_pair(std::string("admin"), std::string("old")));
        // The camera object's credentials are not changed here.
        EXPECT_EQ(credentialsOf(device), std::make_pair(std::string("admin"), std::string(k.cameraPassword)));
        drop(c);
        letPromptsGo();
    }
}

// Complements row 0 of TheAnswersByResult, where an entry is overwritten: here success must create
// one.
TEST_F(AdminAccount, SuccessRemembersTheNewPairWhenNothingWasRememberedBefore) {
    startSim();
    auto device = camera(); // the login ran with the box off: no entry
    auto c = openAccount(device);
    // Return in the confirmation field is OK.
    ui::Driver d(*rig.model);
    // Clicks and keys are asserted, not merely expected, because typing goes to the focused field
    // and a missed click would spoil the steps after it.
    ASSERT_TRUE(d.click("termDeviceAdminInfo/username")) << d.lastError();
    ASSERT_TRUE(d.type("root1"));
    ASSERT_TRUE(d.click("termDeviceAdminInfo/newPassword")) << d.lastError();
    ASSERT_TRUE(d.type("Newpass1"));
    ASSERT_TRUE(d.click("termDeviceAdminInfo/VerifyPassword")) << d.lastError();
    ASSERT_TRUE(d.type("Newpass1"));
    ASSERT_TRUE(d.key(ui::Key::Return));
    settle(c->localSetting());
    EXPECT_EQ(accountDelegate->calls, std::vector<std::string>{"success"});
    EXPECT_EQ(remembered("SN1"), std::make_pair(std::string("root1"), std::string("Newpass1")));
    // Nothing is remembered under the marker of cameras added by address.
    letPromptsGo();
    auto manual = camera();
    manual->deviceNumber = std::string(sdk::kManualWatchSerial);
    auto m = openAccount(manual);
    type(*m, "admin", "Other123", "Other123"); // the simulator's account is root1 now
    m->done(nullptr);
    settle(m->localSetting());
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcanSetAdminInfoFail")});
    EXPECT_FALSE(store().items.count(sdk::kManualWatchSerial));
}

TEST_F(AdminAccount, CancelAndTheCloseBoxCloseTheWindowAndTellTheDelegate) {
    startSim();
    auto c = openAccount(camera());
    ui::Driver d(*rig.model);
    ASSERT_TRUE(d.click("termDeviceAdminInfo/cancel")) << d.lastError();
    EXPECT_FALSE(c->window()->isVisible());
    EXPECT_EQ(accountDelegate->calls, std::vector<std::string>{"close"});
    // The closed window is brought back on the same controller, so the second close is reported to
    // the same delegate.
    c->window()->makeKeyAndOrderFront();
    EXPECT_TRUE(c->window()->performClose());
    // Two entries after two closes: each way of closing reports exactly once.
    EXPECT_EQ(accountDelegate->calls, (std::vector<std::string>{"close", "close"}));
    EXPECT_EQ(requestCount("set"), 0u);
}

} // namespace
} // namespace vq::app::test
