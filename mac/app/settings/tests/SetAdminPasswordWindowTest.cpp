// The stream password window against the camera simulator on loopback, on a virtual clock: the
// checks with their focus, the request, the answers, cancel and close.
#include <gtest/gtest.h>

#include "AdminRig.h"
#include "ui/Driver.h"

namespace vq::app::test {
namespace {

class StreamPasswordWindow : public AdminFixture {
protected:
    // Sets both values through setValue and sends no key events, so a test that cares about focus
    // places it itself before calling done.
    void type(StreamPassword& c, const std::string& key, const std::string& verify) {
        c.newPassword->setValue(key);
        c.verifyPassword->setValue(verify);
    }
};

// Takes a whole string as the unit because "\xc3\xa9" is one letter in two bytes: 65 repeats make
// 65 letters but 130 bytes.
std::string repeat(const std::string& unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

TEST_F(StreamPasswordWindow, TheWindowLoadsGreyWithTheNumberAndABlankBeforeTheTitle) {
    startSim();
    // The empty number covers the title without a prefix: *number is then the terminating zero, so
    // the bare title is expected, with no leading blank.
    for (const char* number : {"SN1", ""}) {
        SCOPED_TRACE(number);
        auto device = camera();
        device->deviceNumber = std::string(number);
        auto c = openStreamPassword(device);
        EXPECT_EQ(c->windowNibName(), "VQSetAdminPasswordWindowController");
        const std::string title = text("kIpcamVideoPasswordWindowTitle");
        EXPECT_EQ(c->window()->title(), *number ? std::string(number) + " " + title : title);
        EXPECT_EQ(c->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
        EXPECT_TRUE(c->newPassword->isSecure());
        EXPECT_TRUE(c->verifyPassword->isSecure());
        // The cast yields the delegate base of the controller, whose address may differ from that
        // of the controller itself.
        EXPECT_EQ(c->localSetting().delegate().get(), static_cast<lan::LocalSettingDelegate*>(c.get()));
    }
}

TEST_F(StreamPasswordWindow, TheChecksWithTheirFocusAndWhatIsSent) {
    // The one drop entry covers every key that gets sent below: each of those requests is expected
    // to end in the time-out message.
    startSim(R"("script": {"set/video rtpkey": [{"drop": true}]})");
    auto c = openStreamPassword(camera());
    // Ten digits, 26 capitals, 26 small letters and "01" make 64, the longest key that is
    // accepted, with every allowed character in it.
    const std::string allowed = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01"; // 64
    ASSERT_EQ(allowed.size(), 64u);
    struct Case {
        std::string key, verify;
        const char* message; // null: sent
        bool focusVerify;
    };
    // The rows pin the order of the checks: length, characters, empty confirmation, equality. 65
    // accented letters fail on length, while 64 of them (128 bytes) get as far as the character
    // check, so the limit counts letters and not bytes. A key with an empty confirmation has its
    // own message, but an empty key with "x" is a mismatch, and two empty fields are sent.
    const Case cases[] = {
        {allowed, allowed, nullptr, false},
        {repeat("_", 65), "", "kIpcamVideoPasswordLength64", false}, // refused before its characters
        {repeat("\xc3\xa9", 65), "", "kIpcamVideoPasswordLength64", false},
        {repeat("\xc3\xa9", 64), "", "kIpcamNewVideoPasswordIsWrongFormat", false},
        {"ab_c", "ab_c", "kIpcamNewVideoPasswordIsWrongFormat", false},
        {"ab c", "ab c", "kIpcamNewVideoPasswordIsWrongFormat", false},
        {"Caf\xc3\xa9", "Caf\xc3\xa9", "kIpcamNewVideoPasswordIsWrongFormat", false},
        {"abc1", "", "kIpcamVerifyVideoPasswordIsEmpty", true},
        {"abc1", "abc2", "kIpcamPasswordIsNotTheSame", false},
        {"", "x", "kIpcamPasswordIsNotTheSame", false},
        {"", "", nullptr, false},
        {"K3y", "K3y", nullptr, false},
    };
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key + " / " + k.verify);
        type(*c, k.key, k.verify);
        // Focus starts in the field where it should not end up, so the check after a refusal
        // proves that done moved it.
        ui::TextField* elsewhere = k.focusVerify ? c->newPassword : c->verifyPassword;
        ASSERT_TRUE(c->window()->makeFirstResponder(elsewhere));
        c->done(nullptr);
        if (k.message) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.message)});
            EXPECT_EQ(c->window()->firstResponder(), k.focusVerify ? c->verifyPassword : c->newPassword);
        } else {
            ++sent;
            // The request has to reach the simulator before the virtual clock jumps, or the
            // time-out could come first and the count below would be short.
            waitRequests("set", "video rtpkey", sent);
            EXPECT_TRUE(prompts().empty());
            timeOut(); // the camera keeps silent
            settle(c->localSetting());
            EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalSettingTimeout")});
        }
        // Checked after refusals too: a refused key must leave the count where it was.
        EXPECT_EQ(sim->requests("set", "video rtpkey").size(), sent);
        // Clears the messages so that the next case compares against its own prompt alone.
        letPromptsGo();
    }
    const auto lines = sim->requests("set", "video rtpkey");
    ASSERT_EQ(lines.size(), 3u);
    // The keys of the three cases without a message, in the order of the table.
    const std::string keys[] = {allowed, "", "K3y"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(has(lines[i], "\"ok\": true")) << lines[i];
        EXPECT_EQ(authOf(lines[i]), "YWRtaW46cHc="); // admin:pw, the camera object's
        // The raw literal ends in an opening quote, so for "K3y" the text looked for is
        // ["security", {}, "0"], ["rtpkey", {}, "K3y"]. The security value stays "0" for the empty
        // key as well.
        EXPECT_TRUE(has(lines[i], R"(["security", {}, "0"], ["rtpkey", {}, ")" + keys[i] + "\"]")) << lines[i];
    }
    // Neither a refusal nor a time-out is reported to the delegate; the prompt is the only sign of
    // them.
    EXPECT_TRUE(streamDelegate->calls.empty());
    EXPECT_TRUE(store().items.empty()); // the window keeps nothing
}

TEST_F(StreamPasswordWindow, TheAnswersByResult) {
    struct Case {
        const char* name;
        const char* sim;
        const char* cameraPassword;
        bool timeOut;
        const char* key;
        std::vector<std::string> calls;
        bool open;
    };
    // Success leaves the window open and a wrong administrator password closes it. Case "2" needs
    // no script: the device carries "nope", which the simulator rejects. The value "4" stands for
    // a result the window has no message for, so it expects neither prompt nor call.
    const Case cases[] = {
        {"0", "", "pw", false, "kIpcamSetPasswordSuccess", {"success"}, true},
        {"1", R"("script": {"set/video rtpkey": [{"result": "1"}]})", "pw", false, "kIpcamSetPasswordFail", {}, true},
        {"2", "", "nope", false, "kIpcamVideoPasswordAdminPasswordIsWrong", {"close"}, false},
        {"missing",
         R"("script": {"set/video rtpkey": [{"drop": true}]})",
         "pw",
         true,
         "kIpcamLocalSettingTimeout",
         {},
         true},
        {"another value", R"("script": {"set/video rtpkey": [{"result": "4"}]})", "pw", false, nullptr, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets its own simulator, so no scripted answer is left over from the case
        // before.
        newSim(k.sim);
        streamDelegate->calls.clear();
        auto device = camera();
        device->localPassword = std::string(k.cameraPassword);
        auto c = openStreamPassword(device);
        type(*c, "Str3am", "Str3am");
        c->done(nullptr);
        if (k.timeOut) timeOut();
        // The prompt and the delegate call come from handling the outcome on the run loop, so they
        // are checked only after the request has settled.
        settle(c->localSetting());
        EXPECT_EQ(prompts(), k.key ? std::vector<std::string>{text(k.key)} : std::vector<std::string>{});
        EXPECT_EQ(streamDelegate->calls, k.calls);
        EXPECT_EQ(c->window()->isVisible(), k.open);
        drop(c);
        letPromptsGo();
    }
}

TEST_F(StreamPasswordWindow, ReturnInTheConfirmationSendsCancelAndCloseTellTheDelegate) {
    startSim();
    auto c = openStreamPassword(camera());
    // The driver goes through clicks and key events, which type() bypasses; this is what shows
    // that Return in the confirmation field triggers the request.
    ui::Driver d(*rig.model);
    ASSERT_TRUE(d.click("setAdminPassword/newPassword")) << d.lastError();
    ASSERT_TRUE(d.type("Abc123"));
    ASSERT_TRUE(d.click("setAdminPassword/verifyPassword")) << d.lastError();
    ASSERT_TRUE(d.type("Abc123"));
    ASSERT_TRUE(d.key(ui::Key::Return));
    settle(c->localSetting());
    EXPECT_EQ(streamDelegate->calls, std::vector<std::string>{"success"});
    const auto lines = waitRequests("set", "video rtpkey", 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], R"(["rtpkey", {}, "Abc123"])"));
    streamDelegate->calls.clear();
    letPromptsGo(); // the success message lies over the buttons
    ASSERT_TRUE(d.click("setAdminPassword/cancel")) << d.lastError();
    // Cancel alone yields no "close"; that call arrives only with performClose below.
    EXPECT_EQ(streamDelegate->calls, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(c->window()->performClose());
    EXPECT_EQ(streamDelegate->calls, (std::vector<std::string>{"cancel", "close"}));
    EXPECT_FALSE(c->window()->isVisible());
}

} // namespace
} // namespace vq::app::test
