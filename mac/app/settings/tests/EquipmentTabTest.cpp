// The settings window's equipment tab against the camera simulator on loopback, on a virtual
// clock: the confirmations (answered from the alerts' script), the three maintenance commands and
// their result table, the restart countdown, the firmware file's checks before an upload, and the
// open panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "EquipmentRig.h"

namespace vq::app::test {
namespace {

namespace fs = std::filesystem;

// Presses the equipment tab's buttons and compares the alerts asked for, the request lines the
// simulator recorded and the state the window ends in. An answer for an alert or chooser is queued
// before the press that uses it, and an alert answer left over fails the fixture's TearDown. After
// a confirmed command, settle waits for its outcome without moving a countdown;
// rig.loop->runForSec is what moves the virtual clock, for the countdown's ticks and for prompts
// to go away. The command tests share one table, which pairs a button's action with its
// confirmation text and its wire name.
struct Command {
    const char* what;
    void (Controller::*action)(ui::View*);
    const char* messageKey;
    const char* request; // its name on the wire, with "set"
};
// The order matters: the result table below refers to these entries by index, 0 for format, 1 for
// restart and 2 for factory reset.
const Command kCommands[] = {
    {"format", &Controller::equipmentViewFormat, "kIpcamEquipmentFormat", "format memory card"},
    {"restart", &Controller::equipmentViewRestart, "kIpcamEquipmentRestartTitle", "restart system"},
    {"factory reset", &Controller::equipmentViewApplyFactorySetting, "kIpcamEquipmentApplyFactorySetting",
     "restore firmware"},
};

TEST_F(EquipmentTab, EachCommandIsConfirmedFirstAndACancelSendsNothing) {
    startSim();
    auto c = openOnTab(camera());
    EXPECT_TRUE(sim->requests("get", "config").empty()); // the tab reads nothing
    // The alerts pile up over the loop, two per command, so the count is carried along and ends at
    // 6.
    size_t shown = 0;
    for (const auto& k : kCommands) {
        SCOPED_TRACE(k.what);
        alerts().answerAlert(1, text(k.messageKey)); // the alternate button
        ((*c).*k.action)(nullptr);
        ASSERT_EQ(alerts().alertsShown.size(), ++shown);
        // The last alert is the one just cancelled; its fields are checked before the second press
        // adds another.
        const ui::AlertRequest& a = alerts().alertsShown.back();
        EXPECT_EQ(a.title, text("kIpcamWarning"));
        EXPECT_EQ(a.message, text(k.messageKey));
        EXPECT_EQ(a.buttons, (std::vector<std::string>{text("kIpcamOK"), text("kIpcamCancel")}));
        // Button 0 is OK and button 1 is Cancel, the same indexes that answerAlert takes.
        EXPECT_EQ(a.defaultButton, 0);
        EXPECT_FALSE(a.sheet);
        alerts().answerAlert(0, text(k.messageKey));
        ((*c).*k.action)(nullptr);
        ++shown;
        // The count covers both presses of this command, so exactly one recorded request means the
        // cancelled press sent none.
        ASSERT_TRUE(sim->waitRequests("set", k.request, 1));
        settle(*c->equipmentLocalSetting);
        const auto sent = sim->requests("set", k.request);
        ASSERT_EQ(sent.size(), 1u); // the cancelled one sent nothing
        EXPECT_TRUE(has(sent[0], "\"ok\": true")) << sent[0];
        rig.loop->runForSec(3);
    }
    EXPECT_TRUE(delegate->calls.empty());
}

// What the camera answers a confirmed command and what the window does.
TEST_F(EquipmentTab, TheResultTableOfTheThreeCommands) {
    // One scripted reply to one command, with what the window must show for it.
    struct Row {
        int command; // into kCommands
        const char* action;
        const char* prompt; // null: none
        bool closed;
        bool countdown;
    };
    // The same five replies are tried on all three commands: no answer, an empty object for
    // success, result 1 for failure, result 2 for a wrong password, and a result with no message
    // of its own, which stays silent. A successful restart is the one success without a prompt;
    // its countdown shows instead.
    const Row rows[] = {
        {0, R"({"drop": true})", "kIpcamLocalSettingTimeout", false, false},
        {0, R"({})", "kIpcamEquipmentFormatSuccess", false, false},
        {0, R"({"result": "1"})", "kIpcamEquipmentFormatFail", false, false},
        {0, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, false},
        {0, R"({"result": "5"})", nullptr, false, false},
        {1, R"({"drop": true})", "kIpcamLocalSettingTimeout", false, false},
        {1, R"({})", nullptr, false, true},
        {1, R"({"result": "1"})", "kIpcamEquipmentRestartFail", false, false},
        {1, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, false},
        {1, R"({"result": "x"})", nullptr, false, false},
        {2, R"({"drop": true})", "kIpcamLocalSettingTimeout", false, false},
        {2, R"({})", "kIpcamEquipmentApplyFactorySettingSuccess", false, false},
        {2, R"({"result": "1"})", "kIpcamEquipmentApplyFactorySettingFail", false, false},
        {2, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, false},
        {2, R"({"result": "4"})", nullptr, false, false},
    };
    for (const auto& row : rows) {
        const Command& k = kCommands[row.command];
        SCOPED_TRACE(std::string(k.what) + " " + row.action);
        // The pieces join into members of the simulator's JSON description. The first row gives
        // "script": {"set/format memory card": [{"drop": true}]}.
        startSim(std::string(R"("script": {"set/)") + k.request + R"(": [)" + row.action + "]}");
        // The delegate outlives the row, so a "close" recorded for a result 2 would otherwise be
        // counted again in the next one.
        delegate->calls.clear();
        auto c = openOnTab(camera());
        alerts().answerAlert(0);
        ((*c).*k.action)(nullptr);
        ASSERT_TRUE(sim->waitRequests("set", k.request, 1));
        // A dropped request gets no reply, so nothing may be shown until timeOut() ends it; settle
        // comes after that.
        if (has(row.action, "drop")) {
            EXPECT_TRUE(prompts().empty());
            timeOut();
        }
        settle(*c->equipmentLocalSetting);
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->showTimeView->isHidden(), !row.countdown);
        EXPECT_EQ(c->showTimeTimer.isValid(), row.countdown);
        // The window goes before the next row starts its simulator and opens a window of its own.
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

TEST_F(EquipmentTab, TheRestartCountdownShows180ReachesZeroAndHidesOnTheNextTick) {
    // The script refuses the fourth restart. The three presses before it get the simulator's
    // normal reply and start or renew the countdown.
    startSim(R"("script": {"set/restart system#4": [{"result": "1"}]})");
    auto c = openOnTab(camera());
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    settle(*c->equipmentLocalSetting);
    EXPECT_FALSE(c->showTimeView->isHidden());
    EXPECT_EQ(c->restartTimeLabel->text(), "180");
    EXPECT_EQ(c->showTime, 180);
    EXPECT_TRUE(c->updatingView->isHidden()); // the firmware panel is another one
    // After tick 180 the label reads 0 and the panel is still there; it takes tick 181, below, to
    // hide it and stop the timer.
    for (int tick = 1; tick <= 180; ++tick) {
        rig.loop->runForSec(1);
        ASSERT_EQ(c->showTime, 180 - tick);
        ASSERT_EQ(c->restartTimeLabel->text(), std::to_string(180 - tick));
        ASSERT_FALSE(c->showTimeView->isHidden()) << tick;
    }
    rig.loop->runForSec(1);
    EXPECT_TRUE(c->showTimeView->isHidden());
    EXPECT_FALSE(c->showTimeTimer.isValid());
    // Five more seconds must not push the label below 0.
    rig.loop->runForSec(5);
    EXPECT_EQ(c->restartTimeLabel->text(), "0");
    EXPECT_TRUE(prompts().empty());

    // A restart during a countdown counts again from 180, still one step a second.
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    settle(*c->equipmentLocalSetting);
    // The first countdown is down to 130 when the next restart sets it back to 180.
    rig.loop->runForSec(50);
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    settle(*c->equipmentLocalSetting);
    EXPECT_EQ(c->showTime, 180);
    // Two seconds give 178. A first timer left running beside the new one would take four steps,
    // to 176.
    rig.loop->runForSec(2);
    EXPECT_EQ(c->showTime, 178);
    // A refused restart leaves the running countdown.
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    settle(*c->equipmentLocalSetting);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamEquipmentRestartFail")});
    EXPECT_EQ(c->showTime, 178);

    // The window's release stops the timer; it does not keep the window.
    ui::appkit::ScheduledTimer timer = c->showTimeTimer;
    // The copied timer handle can still be asked after the window is gone. It has to be valid
    // here, or the last check would prove nothing.
    ASSERT_TRUE(timer.isValid());
    std::weak_ptr<Controller> weak = c;
    drop(c);
    // With the fixture's and the test's references gone, an expired weak pointer shows that the
    // running timer held no owning one.
    c.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(timer.isValid());
}

TEST_F(EquipmentTab, AFirmwareFileIsCheckedBeforeAnythingIsSent) {
    startSim();
    auto device = camera();
    auto c = openOnTab(device);
    vq::test::ImageSpec bad;
    bad.badDataCheck = true;
    const std::string folder = tmp.path() + "/folder.bin";
    fs::create_directories(folder);
    struct Case {
        const char* what;
        std::string path;
        const char* prompt; // null: none
    };
    // The two written files are made while this table is built, before the first press; none.bin
    // is deliberately absent.
    const Case cases[] = {
        {"no path", "", "kIPCAMErrorFileNotExitsst"},
        {"no such file", tmp.path() + "/none.bin", "kIPCAMErrorFileNotExitsst"},
        {"not an image", file("short.bin", std::vector<uint8_t>(600, 1)), "kIPCAMErrorInvalidFirmFile"},
        {"bad data check", file("bad.bin", vq::test::makeImage(bad)), "kIPCAMErrorInvalidFirmFile"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c->equipmentUpdateFile->setValue(k.path);
        c->equipmentViewUpdate(nullptr);
        EXPECT_EQ(prompts(), k.prompt ? std::vector<std::string>{text(k.prompt)} : std::vector<std::string>{});
        EXPECT_TRUE(c->updatingView->isHidden());
        EXPECT_EQ(c->showUpdateTime, 0);
        EXPECT_FALSE(c->showUpdateTimer.isValid());
        // Three virtual seconds let the prompt go, so the next case's exact comparison sees just
        // its own.
        rig.loop->runForSec(3);
    }
    // A good file for a camera without its administrator password: not started, and not shown.
    device->localPassword.reset();
    // This image has no defect, unlike the cases above, and the device is the object the window
    // was opened with, so the missing password is what stops the upload. No prompt is expected for
    // it.
    c->equipmentUpdateFile->setValue(file("good.bin", vq::test::makeImage({})));
    c->equipmentViewUpdate(nullptr);
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(c->updatingView->isHidden());
    EXPECT_EQ(c->showUpdateTime, 0);
}

TEST_F(EquipmentTab, TheOpenPanelIsASheetFromTheHomeFolderThatTakesOnlyAFile) {
    startSim();
    auto c = openOnTab(camera());
    const std::string chosen = file("fw.bin", {1, 2, 3});
    // A path already in the field shows whether a refused or cancelled choice overwrites it.
    c->equipmentUpdateFile->setValue("/earlier/fw.bin");
    alerts().answerChooser({tmp.path()}); // a folder
    c->equipmenViewBrowseFile(nullptr);
    EXPECT_EQ(c->equipmentUpdateFile->value(), "/earlier/fw.bin");
    alerts().cancelChooser();
    c->equipmenViewBrowseFile(nullptr);
    EXPECT_EQ(c->equipmentUpdateFile->value(), "/earlier/fw.bin");
    alerts().answerChooser({chosen});
    c->equipmenViewBrowseFile(nullptr);
    EXPECT_EQ(c->equipmentUpdateFile->value(), chosen);
    // All three presses opened a chooser, including the two that left the field alone.
    ASSERT_EQ(alerts().choosersShown.size(), 3u);
    const ui::ChooserRequest& r = alerts().choosersShown[0];
    EXPECT_EQ(r.kind, ui::ChooserKind::OpenFile);
    EXPECT_EQ(r.title, "Choose file :");
    // home() takes the folder from the user's passwd entry, not from the environment, and gives an
    // empty string when there is no entry.
    EXPECT_EQ(r.startFolder, home());
    EXPECT_FALSE(r.allowMultiple);
    EXPECT_TRUE(r.sheet);
    EXPECT_EQ(r.owner, c->window());
}

} // namespace
} // namespace vq::app::test
