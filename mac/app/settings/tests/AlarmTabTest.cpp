// The LAN camera settings window's alarm tab and its record and capture sub-windows, against the
// camera simulator on loopback and on a virtual clock: what the tab asks and writes is read back
// from the simulator's request lines, the replies are the simulator's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "SettingsRig.h"
#include "ui/appkit/Controls.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;
using Config = std::map<std::string, std::string>;

// What the simulated camera holds: the tab's twenty keys and the two sub-windows' keys.
const Config kCamera = {
    {"CONFIG_ALARM_ENABLE", "yes"},
    {"CONFIG_ALARM_BYDIDO", "no"},
    {"CONFIG_DIDO_INPUTACTIVELEVEL", "1"},
    {"CONFIG_DIDO_BEGINHOUR", "7"},
    {"CONFIG_DIDO_BEGINMIN", "15"},
    {"CONFIG_DIDO_ENDHOUR", "19"},
    {"CONFIG_DIDO_ENDMIN", "45"},
    {"CONFIG_ALARM_BYMOTION", "yes"},
    {"CONFIG_MOTION_SENSITIVITY", "6"},
    {"CONFIG_MOTION_BEGINHOUR", "1"},
    {"CONFIG_MOTION_BEGINMIN", "2"},
    {"CONFIG_MOTION_ENDHOUR", "3"},
    {"CONFIG_MOTION_ENDMIN", "4"},
    {"CONFIG_DIDO_OUTPUTENABLE", "yes"},
    {"CONFIG_SNAPSHOT_VIDEOENABLE", "yes"},
    {"CONFIG_SNAPSHOT_IMAGEENABLE", "no"},
    {"CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "no"},
    {"CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "yes"},
    {"CONFIG_IMAGE_SEND_BYFTP", "no"},
    {"CONFIG_IMAGE_SEND_BYEMAIL", "yes"},
    {"CONFIG_SNAPSHOT_VIDEO_PREALARM", "10"},
    {"CONFIG_SNAPSHOT_VIDEO_POSTALARM", "5"},
    {"CONFIG_SNAPSHOT_VIDEO_MAXSIZE", "1024"},
    {"CONFIG_SNAPSHOT_IMAGE_WIDTH", "1280"},
    {"CONFIG_SNAPSHOT_IMAGE_QUALITY", "4"},
    {"CONFIG_SNAPSHOT_IMAGE_PREALARM", "2"},
    {"CONFIG_SNAPSHOT_IMAGE_POSTALARM", "3"},
    {"CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "1024"},
    {"CONFIG_SNAPSHOT_INPUTOSDENABLE", "yes"},
};

// The order counts: the keys a request asked for are compared with this list as a sequence. These
// thirteen and the seven of the second read make up the twenty keys the tab caches.
const std::vector<std::string> kFirstRead = {
    "CONFIG_ALARM_ENABLE",       "CONFIG_ALARM_BYDIDO",     "CONFIG_DIDO_INPUTACTIVELEVEL", "CONFIG_DIDO_BEGINHOUR",
    "CONFIG_DIDO_BEGINMIN",      "CONFIG_DIDO_ENDHOUR",     "CONFIG_DIDO_ENDMIN",           "CONFIG_ALARM_BYMOTION",
    "CONFIG_MOTION_SENSITIVITY", "CONFIG_MOTION_BEGINHOUR", "CONFIG_MOTION_BEGINMIN",       "CONFIG_MOTION_ENDHOUR",
    "CONFIG_MOTION_ENDMIN"};
// Asked for only after the first read has been answered with 0. It covers the reactions to an
// alarm and the storage choice, while the first covers the alarm switch, its two sources and their
// time windows.
const std::vector<std::string> kSecondRead = {"CONFIG_DIDO_OUTPUTENABLE",
                                              "CONFIG_SNAPSHOT_VIDEOENABLE",
                                              "CONFIG_SNAPSHOT_IMAGEENABLE",
                                              "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE",
                                              "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE",
                                              "CONFIG_IMAGE_SEND_BYFTP",
                                              "CONFIG_IMAGE_SEND_BYEMAIL"};

// The simulator's description: the camera's keys (minus those named) and a script.
std::string description(const Config& config, const std::string& scriptJson = "{}") {
    // Yields the members of a JSON object without its braces, as startSim takes them. A script
    // entry is named by command, element and running number: "get/config#3" sets the answer to the
    // third "get config" request. With the default empty script the simulator answers from the
    // configuration.
    return R"("config": )" + nlohmann::json(config).dump() + R"(, "script": )" + scriptJson;
}
// Takes the map by value, so a constant such as kCamera stays whole for the next row. A key that
// is not there is passed over.
Config without(Config c, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        c.erase(k);
    return c;
}

// One "get config" or "set config" request as the simulator read it.
struct Request {
    // The simulator's own verdict on the request, taken over from its log line.
    bool ok = false;
    std::vector<std::string> keys; // the entries asked for, in order
    Config pairs;                  // what a write sets
};
// Turns one log line into keys and pairs. Each parameter is an array with the element's name at
// index 0 and its text at index 2. An entry "CONFIG_ALARM_ENABLE" followed by a value "yes" gives
// that key in keys and the pair in pairs; a read carries no values, so its pairs stay empty. A
// line without the expected members throws and so fails the test.
Request parse(const std::string& line) {
    Request r;
    const auto j = nlohmann::json::parse(line);
    r.ok = j.at("ok").get<bool>();
    // The entry last seen, which the next value belongs to. A value is tied to its key by order
    // alone, so the parameters must be walked in the order they were sent.
    std::string entry;
    for (const auto& p : j.at("params")) {
        const auto el = p.at(0).get<std::string>();
        const auto text = p.at(2).get<std::string>();
        if (el == "entry") {
            r.keys.push_back(text);
            entry = text;
        } else if (el == "value") {
            // A value that came before any entry would land under the empty key and show up as a
            // difference when the maps are compared.
            r.pairs[entry] = text;
        }
    }
    return r;
}

// The tab's controls by a short name.
std::vector<std::pair<std::string, ui::View*>> tabControls(const Controller& c) {
    // The short names follow the configuration key behind each control, which the member names do
    // not always do. "output" is alarmViewAllowMoveDetector, which goes with
    // CONFIG_DIDO_OUTPUTENABLE, and "motion" is alarmViewMoveAlarm, which goes with
    // CONFIG_ALARM_BYMOTION. A control added to the tab has to be added here too, or the enabling
    // checks will not see it.
    return {{"alarm", c.alarmViewAllowAlarm},
            {"dido", c.alarmViewExternalAlarm},
            {"level", c.alarmViewSensorTypePopUpButton},
            {"output", c.alarmViewAllowMoveDetector},
            {"motion", c.alarmViewMoveAlarm},
            {"sensitivity", c.alarmViewSensitivity},
            {"record", c.alarmViewAllowRecord},
            {"capture", c.alarmViewAllowCapture},
            {"store", c.alarmViewStoreType},
            {"ftp", c.alarmViewAllowFTP},
            {"email", c.alarmViewAllowEmail},
            {"when", c.alarmViewChooseAlarmTime},
            {"startHour", c.alarmViewStartHour},
            {"startMin", c.alarmViewStartMunite},
            {"endHour", c.alarmViewEndHour},
            {"endMin", c.alarmViewEndMunite},
            {"recordButton", c.alarmViewRecordSettingButton},
            {"captureButton", c.alarmViewCaptureSettingButton},
            {"ftpButton", c.alarmViewFtpSettingButton},
            {"emailButton", c.alarmViewEmailSettingButton}};
}
// Answers with names rather than pointers, so a failed comparison prints which controls differ.
std::set<std::string> enabledControls(const Controller& c) {
    std::set<std::string> out;
    for (const auto& [name, v] : tabControls(c))
        if (v->isEnabled()) out.insert(name);
    return out;
}
// The fifteen controls for what an alarm sets off and when it applies. They form one group because
// they depend on at least one source being on, not on a particular one.
const std::set<std::string> kReactions = {"output", "record",       "capture",       "store",     "ftp",
                                          "email",  "when",         "startHour",     "startMin",  "endHour",
                                          "endMin", "recordButton", "captureButton", "ftpButton", "emailButton"};
std::set<std::string> plus(std::set<std::string> s, std::initializer_list<const char*> more) {
    s.insert(more.begin(), more.end());
    return s;
}
std::set<std::string> minus(std::set<std::string> s, std::initializer_list<const char*> less) {
    for (const char* n : less)
        s.erase(n);
    return s;
}
// All twenty names of tabControls. It is built from kReactions, so it must stay below it:
// constants in one source file are initialised from top to bottom.
const std::set<std::string> kAll = plus(kReactions, {"alarm", "dido", "level", "motion", "sensitivity"});

// The usual course of a test is startSim with a description, openWindow, then visit or a button's
// action, settle on the client that does the work, and last requests() and prompts() to see what
// went out and what the person was told.
class AlarmTab : public SettingsFixture {
protected:
    std::shared_ptr<Controller> openWindow(const std::string& platform = "P1") {
        auto c = open(camera(platform));
        // Opening the window sets this client to work. Letting it finish keeps its replies out of
        // what the test does next; it adds no "get config" request, so the tests can count those
        // from 1.
        settle(*c->nameViewLocalSetting);
        return c;
    }
    // Shows the tab and lets both reads finish.
    void visit(Controller& c) {
        // The two settles must keep this order. The second client starts work only when the first
        // read's answer is handled, so settling it first would find nothing to wait for and return
        // too early.
        c.showAlarmSettingView(nullptr);
        settle(*c.alarmLocalSetting);
        settle(*c.secondAlarmLocalSetting);
    }
    std::vector<Request> requests(const char* cmd) {
        std::vector<Request> out;
        // Covers everything logged since this simulator started, so the counts add up over all
        // windows a test opens against it.
        for (const auto& l : sim->requests(cmd, "config"))
            out.push_back(parse(l));
        return out;
    }
    // A plain state change from code: the button's action does not run, so nothing is enabled or
    // disabled by it. Tests that want the action call it or use performClick().
    static void box(ui::Button* b, bool on) { b->setState(on ? ButtonState::On : ButtonState::Off); }
    static int tag(const ui::PopUpButton* p) { return p->list().selectedTag(); }
};

// --- the refresh ---

TEST_F(AlarmTab, TheRefreshReadsTwiceInSequenceAndFillsOnlyAfterTheSecond) {
    // Both reads answer late, so what happens between them can be seen.
    startSim(description(kCamera, R"({"get/config#1": [{"delay": 0.5}], "get/config#2": [{"delay": 1.0}]})"));
    auto c = openWindow();
    // Differs from the camera's 6, so the checks below can tell a field that has not been filled
    // from one that has.
    c->alarmViewSensitivity->setValue("3");
    c->showAlarmSettingView(nullptr);
    EXPECT_EQ(c->alarmButton->state(), ButtonState::On);
    EXPECT_EQ(c->targetView->subviews()[0].get(), c->alarmSettingView);
    // The simulator's log lines arrive on their own, so the test waits for the line before it
    // looks at the state between the two reads.
    ASSERT_TRUE(sim->waitRequests("get", "config", 1));
    EXPECT_EQ(c->secondAlarmLocalSetting->stats().workersStarted, 0u); // not before the first's answer
    settle(*c->alarmLocalSetting);
    EXPECT_EQ(c->secondAlarmLocalSetting->stats().workersStarted, 1u);
    // The first answer is already in the cache while the controls are still untouched: the cache
    // is filled read by read, the tab in one go.
    EXPECT_EQ(c->alarmDict.size(), kFirstRead.size());
    EXPECT_EQ(c->alarmViewSensitivity->value(), "3"); // not filled yet
    settle(*c->secondAlarmLocalSetting);

    const auto reads = requests("get");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_TRUE(reads[0].ok);
    EXPECT_TRUE(reads[1].ok);
    EXPECT_EQ(reads[0].keys, kFirstRead); // with IDs 1 to 13, which the simulator checks
    EXPECT_EQ(reads[1].keys, kSecondRead);
    EXPECT_TRUE(prompts().empty()); // the camera object's credentials were taken
    EXPECT_EQ(c->alarmDict.size(), 20u);
    EXPECT_EQ(c->alarmViewAllowAlarm->state(), ButtonState::On);
    EXPECT_EQ(c->alarmViewExternalAlarm->state(), ButtonState::Off);
    EXPECT_EQ(c->alarmViewMoveAlarm->state(), ButtonState::On);
    EXPECT_EQ(c->alarmViewSensitivity->value(), "6");
    EXPECT_EQ(c->alarmViewAllowMoveDetector->state(), ButtonState::On);
    EXPECT_EQ(c->alarmViewAllowRecord->state(), ButtonState::On);
    EXPECT_EQ(c->alarmViewAllowCapture->state(), ButtonState::Off);
    // Row 1 stands for overwriting: the camera answered "no" to stopping when space runs out and
    // "yes" to overwriting.
    EXPECT_EQ(c->alarmViewStoreType->selectedRow(), 1);
    EXPECT_EQ(c->alarmViewAllowFTP->state(), ButtonState::Off);
    EXPECT_EQ(c->alarmViewAllowEmail->state(), ButtonState::On);
    // The digital input's window, although that input is off.
    EXPECT_EQ(c->alarmViewChooseAlarmTime->selectedColumn(), 1);
    // 7:15 to 19:45 is the digital input's window. Motion's, 1:02 to 3:04, is in the cache as well
    // but is not shown.
    EXPECT_EQ(c->alarmViewStartHour->value(), "7");
    EXPECT_EQ(c->alarmViewStartMunite->value(), "15");
    EXPECT_EQ(c->alarmViewEndHour->value(), "19");
    EXPECT_EQ(c->alarmViewEndMunite->value(), "45");
    // Only the level is disabled, since the camera has the digital input off. Motion is on, and
    // one source is enough to keep the reactions enabled.
    EXPECT_EQ(enabledControls(*c), minus(kAll, {"level"}));
}

// What either read's failure does: the row's script for the first and second reads of the next
// refresh (after one that filled the tab), the prompt, whether the window closed, and what the
// cache holds afterwards.
TEST_F(AlarmTab, AFailedOrSilentReadShowsItsKeyAndKeepsTheControls) {
    struct Row {
        const char* what;
        const char* first;  // script actions of the first read
        const char* second; // and of the second
        const char* prompt;
        bool closed;
        bool secondSent;
        size_t cached;
    };
    // The cached count tells how far the refresh came. 20 is the earlier refresh's cache,
    // untouched by a first read that failed with 2 or 7; 13 means the first read replaced it with
    // its own keys and the second then failed with 2 or 7; 0 means that a result of 1 or a timeout
    // cleared it. Only a result of 2 closes the window.
    const Row rows[] = {
        {"first 0, second 1", "{}", R"({"result": "1"})", "kIpcamAlarmViewRefreshFail", false, true, 0},
        {"first 1", R"({"result": "1"})", "{}", "kIpcamAlarmViewRefreshFail", false, false, 0},
        {"first silent", R"({"drop": true})", "{}", "kIpcamLocalSettingTimeout", false, false, 0},
        {"second silent", "{}", R"({"drop": true})", "kIpcamLocalSettingTimeout", false, true, 0},
        {"first 2", R"({"result": "2"})", "{}", "kIpcamLocalProtertyAdminPasswordIsWrong", true, false, 20},
        {"second 2", "{}", R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, true, 13},
        {"first 7", R"({"result": "7"})", "{}", nullptr, false, false, 20},
        {"second 7", "{}", R"({"result": "7"})", nullptr, false, true, 13},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Numbers 3 and 4, because visit() below uses up requests 1 and 2 for a refresh that
        // succeeds. When the third request fails, the fourth is never sent and its script stays
        // unused.
        startSim(description(kCamera, std::string(R"({"get/config#3": [)") + row.first + R"(], "get/config#4": [)" +
                                          row.second + "]}"));
        delegate->calls.clear();
        auto c = openWindow();
        visit(*c);
        // Confirms that the first refresh filled the tab, so the values checked at the end are not
        // just those of a tab that was never filled.
        ASSERT_EQ(c->alarmViewSensitivity->value(), "6");
        // What the person changed since stays: the failed refresh fills nothing.
        c->alarmViewSensitivity->setValue("2");
        // The camera holds "yes" for e-mail and 6 for the sensitivity, so a fill after the failure
        // would undo both of these edits and be noticed.
        box(c->alarmViewAllowEmail, false);
        c->alarmViewRefresh(nullptr);
        // A dropped request gets no answer, so the client finishes only once its wait has run out.
        // For the second read this has to come after the first client has settled, as no second
        // request is waiting before then.
        if (has(row.first, "drop")) timeOut();
        settle(*c->alarmLocalSetting);
        if (has(row.second, "drop")) timeOut();
        settle(*c->secondAlarmLocalSetting);
        EXPECT_EQ(requests("get").size(), row.secondSent ? 4u : 3u);
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->alarmDict.size(), row.cached);
        EXPECT_EQ(c->alarmViewSensitivity->value(), "2");
        EXPECT_EQ(c->alarmViewAllowEmail->state(), ButtonState::Off);
        // The fixture's reference and the local one both have to go, so that this row's window
        // does not live on into the next row's simulator.
        drop(c);
        c.reset();
        rig.loop->runForSec(3); // the prompts go
    }
}

TEST_F(AlarmTab, AReadThatCannotStartShowsInvalidParamAlsoTheSecond) {
    // The delay holds back the first answer long enough for the interfaces to vanish after the
    // first request has gone out and before the second is due.
    startSim(description(kCamera, R"({"get/config#1": [{"delay": 0.3}]})"));
    auto c = openWindow();
    c->showAlarmSettingView(nullptr);
    ASSERT_TRUE(sim->waitRequests("get", "config", 1));
    interfacesUp = false; // gone before the first read's answer
    settle(*c->alarmLocalSetting);
    // The first read itself succeeded; the message comes from the second, which could not be
    // started when the first one's answer was handled.
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
    EXPECT_EQ(c->secondAlarmLocalSetting->stats().workersStarted, 0u);
    EXPECT_EQ(c->alarmViewAllowAlarm->state(), ButtonState::Off); // nothing filled
    rig.loop->runForSec(3);
    c->alarmViewRefresh(nullptr);
    // No settle is needed here: a request that cannot start is reported within the call that tried
    // it.
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
    EXPECT_EQ(requests("get").size(), 1u);
}

TEST_F(AlarmTab, EitherReadCopiesTheTwentyKeysItHoldsAndNothingElse) {
    startSim();
    auto c = openWindow();
    // Not one of the twenty keys. That it is gone after the first answer shows that the cache is
    // started afresh and not merged into.
    c->alarmDict["CONFIG_STALE"] = "x";
    lan::LocalSettingResult first;
    first.set("result", "0");
    first.set("CONFIG_ALARM_ENABLE", "yes");
    first.set("CONFIG_IMAGE_SEND_BYFTP", "yes"); // one of the second read's, answered early
    first.set("CONFIG_VIDEO_FPS", "25");
    interfacesUp = false; // the second read is refused at once
    // Calls the reply handler directly with a made-up result. The client passed as the sender is
    // how the handler tells the first read from the second.
    c->onGetGeneralConfigFinished(*c->alarmLocalSetting, &first);
    // The frame rate key is dropped because the tab has no use for it, while the e-mail folder's
    // neighbour for FTP is kept although it belongs to the other read. The second read's failure
    // to start leaves the cache alone.
    EXPECT_EQ(c->alarmDict, (Config{{"CONFIG_ALARM_ENABLE", "yes"}, {"CONFIG_IMAGE_SEND_BYFTP", "yes"}}));
    lan::LocalSettingResult second;
    second.set("result", "0");
    second.set("CONFIG_IMAGE_SEND_BYEMAIL", "no");
    second.set("CONFIG_AUDIO_ENABLE", "no");
    // The second answer is added to what the first one left, and then the fill runs, as the alarm
    // box below shows.
    c->onGetGeneralConfigFinished(*c->secondAlarmLocalSetting, &second);
    EXPECT_EQ(c->alarmDict, (Config{{"CONFIG_ALARM_ENABLE", "yes"},
                                    {"CONFIG_IMAGE_SEND_BYFTP", "yes"},
                                    {"CONFIG_IMAGE_SEND_BYEMAIL", "no"}}));
    EXPECT_EQ(c->alarmViewAllowAlarm->state(), ButtonState::On);
}

// --- the fill ---

TEST_F(AlarmTab, TheFillTable) {
    startSim();
    auto c = openWindow();
    // One case of the fill. The prepare step moves a control away from the expected result, or to
    // a value that has to survive, so that both a change and the lack of one can be seen.
    struct Row {
        std::string what;
        Config cache;
        std::function<void(Controller&)> prepare; // after the common start below
        std::function<void(Controller&)> check;
    };
    // The least that lets the fill run to its end: the alarm on and one source on. Rows about
    // reactions, storage and times build on it.
    const Config on = {{"CONFIG_ALARM_ENABLE", "yes"}, {"CONFIG_ALARM_BYMOTION", "yes"}};
    // Returns a changed copy; a key in both maps takes the value from the second.
    auto with = [](Config base, const Config& more) {
        for (const auto& [k, v] : more)
            base[k] = v;
        return base;
    };
    // The text is read as a whole number and looked up as a tag. "x" and a missing key count as 0
    // and select tag 0, and " 1" counts as 1. "7" matches no item, so the selection stays where it
    // was, which is why that text is tried from both tags.
    auto level = [&](const char* text, int tagBefore, int tagAfter) {
        Config cache = {{"CONFIG_ALARM_ENABLE", "yes"}, {"CONFIG_ALARM_BYDIDO", "yes"}};
        if (text) cache["CONFIG_DIDO_INPUTACTIVELEVEL"] = text;
        return Row{
            std::string("level ") + (text ? "'" + std::string(text) + "'" : "missing"), cache,
            [tagBefore](Controller& k) { ui::appkit::selectItemWithTag(*k.alarmViewSensorTypePopUpButton, tagBefore); },
            [tagAfter](Controller& k) {
                EXPECT_EQ(tag(k.alarmViewSensorTypePopUpButton), tagAfter);
                EXPECT_EQ(k.alarmViewExternalAlarm->state(), ButtonState::On);
            }};
    };
    // A "yes" to stopping selects row 0 whatever the other key says. With "no", the overwrite key
    // decides: "yes" gives row 1, "no" gives row 0, and a missing key leaves the row. If the stop
    // key is missing or holds another text, the row stays too, even with overwriting at "yes".
    auto storage = [&](const char* stop, const char* overwrite, int rowBefore, int rowAfter) {
        Config cache = on;
        if (stop) cache["CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE"] = stop;
        if (overwrite) cache["CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE"] = overwrite;
        return Row{std::string("storage ") + (stop ? stop : "-") + " " + (overwrite ? overwrite : "-"), cache,
                   [rowBefore](Controller& k) { k.alarmViewStoreType->selectCell(rowBefore, 0); },
                   [rowAfter](Controller& k) { EXPECT_EQ(k.alarmViewStoreType->selectedRow(), rowAfter); }};
    };
    // Start hour, start minute, end hour, end minute. The common start puts 9 in each, so a 9 in
    // the result marks a field the fill did not touch.
    auto times = [](const Controller& k) {
        return std::vector<std::string>{k.alarmViewStartHour->value(), k.alarmViewStartMunite->value(),
                                        k.alarmViewEndHour->value(), k.alarmViewEndMunite->value()};
    };
    auto nothing = [](Controller&) {};
    using V = std::vector<std::string>;
    // The rows follow the fill from top to bottom: the alarm key, the two sources, the sensor
    // level, the storage choice, the reaction boxes and last the time window. The early rows also
    // show where the fill stops.
    const std::vector<Row> rows = {
        {"no alarm key: nothing",
         {{"CONFIG_ALARM_BYMOTION", "yes"}},
         nothing,
         [](Controller& k) {
             // Without the alarm key the fill does nothing at all: the motion box stays off
             // although the cache says "yes".
             EXPECT_EQ(enabledControls(k), kAll);
             EXPECT_EQ(k.alarmViewMoveAlarm->state(), ButtonState::Off);
         }},
        {"alarm no: all but the alarm box disabled", with(on, {{"CONFIG_ALARM_ENABLE", "no"}}),
         [](Controller& k) { box(k.alarmViewAllowAlarm, true); },
         [](Controller& k) {
             EXPECT_EQ(enabledControls(k), std::set<std::string>{"alarm"});
             EXPECT_EQ(k.alarmViewAllowAlarm->state(), ButtonState::Off);
             EXPECT_EQ(k.alarmViewMoveAlarm->state(), ButtonState::Off); // not set
             // Done has to stay usable, or a person could not send the switched-off alarm to the
             // camera.
             EXPECT_TRUE(k.alarmSettingView->findDescendant("alarmViewDone")->isEnabled());
         }},
        {"alarm other text: nothing", with(on, {{"CONFIG_ALARM_ENABLE", "YES"}}), nothing,
         [](Controller& k) {
             EXPECT_EQ(enabledControls(k), kAll);
             EXPECT_EQ(k.alarmViewAllowAlarm->state(), ButtonState::Off);
             EXPECT_EQ(k.alarmViewMoveAlarm->state(), ButtonState::Off);
         }},
        {"both sources off: reactions disabled, the fill stops",
         {{"CONFIG_ALARM_ENABLE", "yes"},
          {"CONFIG_ALARM_BYDIDO", "no"},
          {"CONFIG_ALARM_BYMOTION", "no"},
          {"CONFIG_SNAPSHOT_VIDEOENABLE", "yes"},
          {"CONFIG_DIDO_BEGINHOUR", "0"}},
         nothing,
         [&](Controller& k) {
             // The level and the sensitivity are disabled along with the reactions. The fill ends
             // there, so neither the record key nor the begin hour of 0 reaches its control.
             EXPECT_EQ(enabledControls(k), (std::set<std::string>{"alarm", "dido", "motion"}));
             EXPECT_EQ(k.alarmViewAllowAlarm->state(), ButtonState::On);
             EXPECT_EQ(k.alarmViewAllowRecord->state(), ButtonState::Off);
             EXPECT_EQ(times(k), (V{"9", "9", "9", "9"}));
         }},
        {"motion on, digital input off", with(on, {{"CONFIG_ALARM_BYDIDO", "no"}, {"CONFIG_MOTION_SENSITIVITY", "8"}}),
         nothing,
         [](Controller& k) {
             EXPECT_EQ(enabledControls(k), minus(kAll, {"level"}));
             EXPECT_EQ(k.alarmViewMoveAlarm->state(), ButtonState::On);
             EXPECT_EQ(k.alarmViewSensitivity->value(), "8");
         }},
        {"motion on without a sensitivity", on, nothing,
         [](Controller& k) { EXPECT_EQ(k.alarmViewSensitivity->value(), "5"); }},
        {"digital input on, motion off",
         {{"CONFIG_ALARM_ENABLE", "yes"},
          {"CONFIG_ALARM_BYDIDO", "yes"},
          {"CONFIG_ALARM_BYMOTION", "no"},
          {"CONFIG_MOTION_SENSITIVITY", "8"}},
         [](Controller& k) { box(k.alarmViewMoveAlarm, true); },
         [](Controller& k) {
             EXPECT_EQ(enabledControls(k), minus(kAll, {"sensitivity"}));
             EXPECT_EQ(k.alarmViewMoveAlarm->state(), ButtonState::Off);
             // With motion off its sensitivity is not taken over either: the cache holds 8 and the
             // field keeps 5.
             EXPECT_EQ(k.alarmViewSensitivity->value(), "5");
         }},
        {"sources of other texts leave the boxes, which decide",
         {{"CONFIG_ALARM_ENABLE", "yes"}, {"CONFIG_ALARM_BYDIDO", "on"}, {"CONFIG_ALARM_BYMOTION", ""}},
         nothing,
         [](Controller& k) {
             // Neither "on" nor the empty text is a "yes" or a "no", so the boxes stay off from
             // the common start. Both being off disables the reactions, but the level and the
             // sensitivity stay enabled, because only a plain "no" disables those.
             EXPECT_EQ(enabledControls(k), (std::set<std::string>{"alarm", "dido", "motion", "level", "sensitivity"}));
         }},
        {"a source left on by other texts keeps the fill going",
         with(on, {{"CONFIG_ALARM_BYMOTION", "maybe"}, {"CONFIG_IMAGE_SEND_BYFTP", "yes"}}),
         [](Controller& k) { box(k.alarmViewMoveAlarm, true); },
         [](Controller& k) {
             // The text "maybe" leaves the motion box on, as the prepare step set it. The decision
             // to go on is made by the box and not by the cached text, so the FTP key further down
             // is still applied.
             EXPECT_EQ(enabledControls(k), kAll);
             EXPECT_EQ(k.alarmViewAllowFTP->state(), ButtonState::On);
         }},
        level("0", 1, 0),
        level("1", 0, 1),
        level(nullptr, 1, 0),
        level("x", 1, 0),
        level("7", 1, 1),
        level("7", 0, 0),
        level(" 1", 0, 1),
        storage("yes", nullptr, 1, 0),
        storage("yes", "yes", 1, 0),
        storage("no", "yes", 0, 1),
        storage("no", "no", 1, 0),
        storage("no", nullptr, 1, 1),
        storage(nullptr, "yes", 0, 0),
        storage("x", "yes", 0, 0),
        {"reaction boxes by yes and no only",
         with(on, {{"CONFIG_DIDO_OUTPUTENABLE", "yes"},
                   {"CONFIG_SNAPSHOT_VIDEOENABLE", "no"},
                   {"CONFIG_SNAPSHOT_IMAGEENABLE", "Yes"},
                   {"CONFIG_IMAGE_SEND_BYFTP", "yes"},
                   {"CONFIG_IMAGE_SEND_BYEMAIL", "no"}}),
         [](Controller& k) {
             // Set beforehand so that "no" has something to switch off. The capture box starts on
             // as well and must stay so, because "Yes" with a capital is not a text the fill
             // knows.
             box(k.alarmViewAllowRecord, true);
             box(k.alarmViewAllowCapture, true);
             box(k.alarmViewAllowEmail, true);
         },
         [](Controller& k) {
             EXPECT_EQ(k.alarmViewAllowMoveDetector->state(), ButtonState::On);
             EXPECT_EQ(k.alarmViewAllowRecord->state(), ButtonState::Off);
             EXPECT_EQ(k.alarmViewAllowCapture->state(), ButtonState::On);
             EXPECT_EQ(k.alarmViewAllowFTP->state(), ButtonState::On);
             EXPECT_EQ(k.alarmViewAllowEmail->state(), ButtonState::Off);
         }},
        {"0 0 23 59: all day",
         with(on, {{"CONFIG_DIDO_BEGINHOUR", "0"},
                   {"CONFIG_DIDO_BEGINMIN", "0"},
                   {"CONFIG_DIDO_ENDHOUR", "23"},
                   {"CONFIG_DIDO_ENDMIN", "59"}}),
         nothing,
         [&](Controller& k) {
             EXPECT_EQ(k.alarmViewChooseAlarmTime->selectedColumn(), 0);
             EXPECT_EQ(times(k), (V{"0", "0", "23", "59"}));
         }},
        {"0 0 23 58: the window",
         with(on, {{"CONFIG_DIDO_BEGINHOUR", "0"},
                   {"CONFIG_DIDO_BEGINMIN", "0"},
                   {"CONFIG_DIDO_ENDHOUR", "23"},
                   {"CONFIG_DIDO_ENDMIN", "58"}}),
         [](Controller& k) { k.alarmViewChooseAlarmTime->selectCell(0, 0); },
         [&](Controller& k) {
             // One minute short of the full day is already a window of its own, so column 1 is
             // chosen although the test began in column 0.
             EXPECT_EQ(k.alarmViewChooseAlarmTime->selectedColumn(), 1);
             EXPECT_EQ(times(k), (V{"0", "0", "23", "58"}));
         }},
        {"a missing minute counts as 0 and leaves its field",
         with(on, {{"CONFIG_DIDO_BEGINHOUR", "00"}, {"CONFIG_DIDO_ENDHOUR", "23"}, {"CONFIG_DIDO_ENDMIN", "59"}}),
         nothing,
         [&](Controller& k) {
             EXPECT_EQ(k.alarmViewChooseAlarmTime->selectedColumn(), 0);
             // The comparison goes by number but the fields get the text as it came: "00" is shown
             // as "00", and the minute without a key keeps its 9.
             EXPECT_EQ(times(k), (V{"00", "9", "23", "59"}));
         }},
        {"no digital input window: motion's",
         with(on, {{"CONFIG_MOTION_BEGINHOUR", "6"},
                   {"CONFIG_MOTION_BEGINMIN", "5"},
                   {"CONFIG_MOTION_ENDHOUR", "4"},
                   {"CONFIG_MOTION_ENDMIN", "3"},
                   {"CONFIG_DIDO_ENDHOUR", "23"}}),
         nothing,
         [&](Controller& k) {
             EXPECT_EQ(k.alarmViewChooseAlarmTime->selectedColumn(), 1);
             // The digital input's end hour is in the cache, yet without its begin hour the whole
             // set is passed over; the end hour shown is motion's 4 and not 23.
             EXPECT_EQ(times(k), (V{"6", "5", "4", "3"}));
         }},
        {"the digital input's window before motion's",
         with(on, {{"CONFIG_DIDO_BEGINHOUR", "1"}, {"CONFIG_MOTION_BEGINHOUR", "6"}, {"CONFIG_MOTION_ENDMIN", "3"}}),
         nothing,
         [&](Controller& k) {
             // The two windows are never mixed. Once the digital input's begin hour is there, its
             // other missing fields stay at 9 and are not made up from motion's minute of 3.
             EXPECT_EQ(times(k), (V{"1", "9", "9", "9"}));
         }},
        {"neither window: the time controls stay",
         with(on, {{"CONFIG_DIDO_ENDHOUR", "23"}, {"CONFIG_MOTION_ENDMIN", "59"}}),
         [](Controller& k) { k.alarmViewChooseAlarmTime->selectCell(0, 0); },
         [&](Controller& k) {
             EXPECT_EQ(k.alarmViewChooseAlarmTime->selectedColumn(), 0);
             EXPECT_EQ(times(k), (V{"9", "9", "9", "9"}));
         }},
    };
    for (const auto& row : rows) {
        // All rows share one window, so without this reset a control changed or disabled by one
        // row would still be so in the next.
        SCOPED_TRACE(row.what);
        // The common start: every control enabled, the boxes off, the level at tag 1, storage
        // row 0, the time window in column 1 with 9 in each field, sensitivity 5.
        for (const auto& [name, v] : tabControls(*c))
            v->setEnabled(true);
        for (ui::Button* b :
             {c->alarmViewAllowAlarm, c->alarmViewExternalAlarm, c->alarmViewMoveAlarm, c->alarmViewAllowMoveDetector,
              c->alarmViewAllowRecord, c->alarmViewAllowCapture, c->alarmViewAllowFTP, c->alarmViewAllowEmail})
            box(b, false);
        ui::appkit::selectItemWithTag(*c->alarmViewSensorTypePopUpButton, 1);
        c->alarmViewSensitivity->setValue("5");
        c->alarmViewStoreType->selectCell(0, 0);
        c->alarmViewChooseAlarmTime->selectCell(0, 1);
        for (ui::TextField* f :
             {c->alarmViewStartHour, c->alarmViewStartMunite, c->alarmViewEndHour, c->alarmViewEndMunite})
            f->setValue("9");
        row.prepare(*c);
        // The cache is replaced as a whole and the fill called directly, so no request is involved
        // and each row sees exactly its own keys.
        c->alarmDict = row.cache;
        c->alarmViewRefreshSuccess();
        row.check(*c);
    }
}

TEST_F(AlarmTab, TheFillNeverEnables) {
    startSim(description(kCamera));
    auto c = openWindow();
    // The camera has the alarm and motion on, the state in which one might expect the fill to
    // enable controls. It only ever disables; enabling is left to the check boxes' actions.
    for (const auto& [name, v] : tabControls(*c))
        v->setEnabled(false);
    visit(*c);
    EXPECT_TRUE(enabledControls(*c).empty());
    EXPECT_EQ(c->alarmViewAllowAlarm->state(), ButtonState::On); // but filled
    EXPECT_EQ(c->alarmViewSensitivity->value(), "6");
}

// --- the check boxes ---

TEST_F(AlarmTab, TheCheckBoxesEnableAndDisableTheirLists) {
    startSim();
    auto c = openWindow();
    c->showAlarmSettingView(nullptr); // on screen, as a person clicks it
    settle(*c->alarmLocalSetting);
    // The interface file starts with everything enabled and every box off.
    EXPECT_EQ(enabledControls(*c), kAll);
    // The steps form one sequence: each begins with what the one before it left, so they cannot be
    // reordered or taken out singly.
    struct Step {
        ui::Button* box;
        ButtonState after;
        std::set<std::string> enabled;
    };
    // Switching the alarm on enables just the two source boxes. The first step still ends with
    // everything enabled, because that is how it began; the third starts from the alarm box alone
    // and ends with three names. Switching on a source then adds its own control and the
    // reactions.
    const Step steps[] = {
        {c->alarmViewAllowAlarm, ButtonState::On, kAll},
        {c->alarmViewAllowAlarm, ButtonState::Off, {"alarm"}},
        {c->alarmViewAllowAlarm, ButtonState::On, {"alarm", "dido", "motion"}},
        {c->alarmViewExternalAlarm, ButtonState::On, minus(kAll, {"sensitivity"})},
        {c->alarmViewMoveAlarm, ButtonState::On, kAll},
        // A source switched off leaves the reactions while the other source is on.
        {c->alarmViewExternalAlarm, ButtonState::Off, minus(kAll, {"level"})},
        {c->alarmViewMoveAlarm, ButtonState::Off, {"alarm", "dido", "motion"}},
        {c->alarmViewMoveAlarm, ButtonState::On, minus(kAll, {"level"})},
        {c->alarmViewExternalAlarm, ButtonState::On, kAll},
        {c->alarmViewMoveAlarm, ButtonState::Off, minus(kAll, {"sensitivity"})},
        {c->alarmViewExternalAlarm, ButtonState::Off, {"alarm", "dido", "motion"}},
        {c->alarmViewAllowAlarm, ButtonState::Off, {"alarm"}},
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        ASSERT_TRUE(s.box->performClick()); // through the action the interface file names
        EXPECT_EQ(s.box->state(), s.after);
        EXPECT_EQ(enabledControls(*c), s.enabled);
    }
    // A mixed box changes nothing.
    box(c->alarmViewAllowAlarm, true);
    // After this the alarm box and both source boxes are enabled. Were a mixed alarm box taken as
    // off, the source boxes would drop out of the set; were a mixed source taken as on, its own
    // control would join it.
    c->alarmViewButtonEableAlarm(nullptr);
    for (ui::Button* b : {c->alarmViewAllowAlarm, c->alarmViewExternalAlarm, c->alarmViewMoveAlarm}) {
        b->setAllowsMixedState(true);
        b->setState(ButtonState::Mixed);
    }
    const auto before = enabledControls(*c);
    c->alarmViewButtonEableAlarm(nullptr);
    c->alarmViewButtonAlarmByDIDO(nullptr);
    c->alarmViewButtonAlarmByMotion(nullptr);
    EXPECT_EQ(enabledControls(*c), before);
    // The boxes only change the window. Nothing is written to the camera until Done or Apply.
    EXPECT_TRUE(sim->requests("set", "config").empty());
}

// --- Done and Apply ---

// The controls as a person left them: alarm on by both sources, sensor tag 1, the time window
// 8:30 to 18:00, storage row 1. What that sends, all twenty keys:
void setControls(Controller& c) {
    // Sets every control a write is built from, so the rows that use it do not depend on what the
    // interface file starts with.
    for (ui::Button* b : {c.alarmViewAllowAlarm, c.alarmViewExternalAlarm, c.alarmViewMoveAlarm,
                          c.alarmViewAllowMoveDetector, c.alarmViewAllowRecord, c.alarmViewAllowEmail})
        b->setState(ButtonState::On);
    for (ui::Button* b : {c.alarmViewAllowCapture, c.alarmViewAllowFTP})
        b->setState(ButtonState::Off);
    ui::appkit::selectItemWithTag(*c.alarmViewSensorTypePopUpButton, 1);
    c.alarmViewSensitivity->setValue("6");
    c.alarmViewStoreType->selectCell(1, 0);
    c.alarmViewChooseAlarmTime->selectCell(0, 1);
    c.alarmViewStartHour->setValue("8");
    c.alarmViewStartMunite->setValue("30");
    c.alarmViewEndHour->setValue("18");
    c.alarmViewEndMunite->setValue("00");
}
// The one time window goes out twice, under the digital input's keys and under motion's. Texts are
// sent as typed, so the end minute is "00" and not "0". Storage row 1 becomes "no" to stopping and
// "yes" to overwriting.
const Config kSent = {
    {"CONFIG_ALARM_ENABLE", "yes"},
    {"CONFIG_ALARM_BYDIDO", "yes"},
    {"CONFIG_DIDO_INPUTACTIVELEVEL", "1"},
    {"CONFIG_DIDO_OUTPUTENABLE", "yes"},
    {"CONFIG_ALARM_BYMOTION", "yes"},
    {"CONFIG_MOTION_SENSITIVITY", "6"},
    {"CONFIG_SNAPSHOT_VIDEOENABLE", "yes"},
    {"CONFIG_SNAPSHOT_IMAGEENABLE", "no"},
    {"CONFIG_DIDO_BEGINHOUR", "8"},
    {"CONFIG_DIDO_BEGINMIN", "30"},
    {"CONFIG_DIDO_ENDHOUR", "18"},
    {"CONFIG_DIDO_ENDMIN", "00"},
    {"CONFIG_MOTION_BEGINHOUR", "8"},
    {"CONFIG_MOTION_BEGINMIN", "30"},
    {"CONFIG_MOTION_ENDHOUR", "18"},
    {"CONFIG_MOTION_ENDMIN", "00"},
    {"CONFIG_IMAGE_SEND_BYFTP", "no"},
    {"CONFIG_IMAGE_SEND_BYEMAIL", "yes"},
    {"CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "no"},
    {"CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "yes"},
};

TEST_F(AlarmTab, DoneAndApplyBuildOneWriteOrRefuseAnEntry) {
    struct Row {
        const char* what;
        std::function<void(Controller&)> change; // after setControls
        const char* refusedKey;                  // null: sent
        Config sent = {};
    };
    // Derives a row's expected pairs from kSent: first the new values, then the keys that must not
    // be sent at all.
    auto edit = [](Config c, const Config& set, std::initializer_list<const char*> erase = {}) {
        for (const auto& [k, v] : set)
            c[k] = v;
        for (const char* k : erase)
            c.erase(k);
        return c;
    };
    // Makes a change that puts one text into one field, chosen by a member pointer. It hides the
    // fixture's text() inside this test, which is why the message lookup further down is written
    // with this->.
    auto text = [](ui::TextField* Controller::*f, const char* t) {
        return [f, t](Controller& c) { (c.*f)->setValue(t); };
    };
    const Config allDay = {{"CONFIG_DIDO_BEGINHOUR", "0"},   {"CONFIG_DIDO_BEGINMIN", "0"},
                           {"CONFIG_DIDO_ENDHOUR", "23"},    {"CONFIG_DIDO_ENDMIN", "59"},
                           {"CONFIG_MOTION_BEGINHOUR", "0"}, {"CONFIG_MOTION_BEGINMIN", "0"},
                           {"CONFIG_MOTION_ENDHOUR", "23"},  {"CONFIG_MOTION_ENDMIN", "59"}};
    // The checks run in a fixed order and stop at the first fault: sensitivity, start hour, start
    // minute, end hour, end minute. Only digits pass, so "+1" and "-1" are refused, while "00"
    // passes and is sent as it stands. The limits are 10 for the sensitivity, 23 for hours and 59
    // for minutes.
    const std::vector<Row> rows = {
        {"all on", [](Controller&) {}, nullptr, kSent},
        {"alarm off: one key whatever the controls show",
         [](Controller& c) {
             // With the alarm off, the empty sensitivity and the hour of 24 would both be refused
             // if they were looked at. They are not, and the write holds a single key.
             box(c.alarmViewAllowAlarm, false);
             c.alarmViewSensitivity->setValue("");
             c.alarmViewStartHour->setValue("24");
         },
         nullptr,
         {{"CONFIG_ALARM_ENABLE", "no"}}},
        {"digital input off: no level", [](Controller& c) { box(c.alarmViewExternalAlarm, false); }, nullptr,
         edit(kSent, {{"CONFIG_ALARM_BYDIDO", "no"}}, {"CONFIG_DIDO_INPUTACTIVELEVEL"})},
        {"sensor tag 0", [](Controller& c) { ui::appkit::selectItemWithTag(*c.alarmViewSensorTypePopUpButton, 0); },
         nullptr, edit(kSent, {{"CONFIG_DIDO_INPUTACTIVELEVEL", "0"}})},
        {"sensitivity 10", text(&Controller::alarmViewSensitivity, "10"), nullptr,
         edit(kSent, {{"CONFIG_MOTION_SENSITIVITY", "10"}})},
        {"sensitivity 00", text(&Controller::alarmViewSensitivity, "00"), nullptr,
         edit(kSent, {{"CONFIG_MOTION_SENSITIVITY", "00"}})},
        {"sensitivity 11", text(&Controller::alarmViewSensitivity, "11"), "kIpcamAlarmViewSensitivityIsWrong"},
        {"sensitivity 1a", text(&Controller::alarmViewSensitivity, "1a"), "kIpcamAlarmViewSensitivityIsWrong"},
        {"sensitivity -1", text(&Controller::alarmViewSensitivity, "-1"), "kIpcamAlarmViewSensitivityIsWrong"},
        {"sensitivity far above 10", text(&Controller::alarmViewSensitivity, "99999999999999999999"),
         "kIpcamAlarmViewSensitivityIsWrong"},
        {"sensitivity empty", text(&Controller::alarmViewSensitivity, ""), "kIpcamAlarmViewSensitivityIsEmpty"},
        {"sensitivity before the time window",
         [](Controller& c) {
             // Two faults at once: the message shown tells which check comes first.
             c.alarmViewSensitivity->setValue("");
             c.alarmViewStartHour->setValue("24");
         },
         "kIpcamAlarmViewSensitivityIsEmpty"},
        {"motion off: the sensitivity is not looked at",
         [](Controller& c) {
             box(c.alarmViewMoveAlarm, false);
             c.alarmViewSensitivity->setValue("abc");
         },
         nullptr, edit(kSent, {{"CONFIG_ALARM_BYMOTION", "no"}}, {"CONFIG_MOTION_SENSITIVITY"})},
        {"all day: 0 0 23 59 twice",
         [](Controller& c) {
             // Column 0 stands for the whole day, and its times are fixed values that do not come
             // from the fields.
             c.alarmViewChooseAlarmTime->selectCell(0, 0);
             c.alarmViewStartHour->setValue("24"); // not looked at
         },
         nullptr, edit(kSent, allDay)},
        {"start hour 24", text(&Controller::alarmViewStartHour, "24"), "kIpcamAlarmViewStartHourIsWrong"},
        {"start hour 7a", text(&Controller::alarmViewStartHour, "7a"), "kIpcamAlarmViewStartHourIsWrong"},
        {"start hour empty", text(&Controller::alarmViewStartHour, ""), "kIpcamAlarmViewStartHourIsEmpty"},
        {"start minute 60", text(&Controller::alarmViewStartMunite, "60"), "kIpcamAlarmViewStartMuniteIsWrong"},
        {"start minute empty", text(&Controller::alarmViewStartMunite, ""), "kIpcamAlarmViewStartMuniteIsEmpty"},
        {"end hour +1", text(&Controller::alarmViewEndHour, "+1"), "kIpcamAlarmViewEndHourIsWrong"},
        {"end hour empty", text(&Controller::alarmViewEndHour, ""), "kIpcamAlarmViewEndHourIsEmpty"},
        {"end minute 60", text(&Controller::alarmViewEndMunite, "60"), "kIpcamAlarmViewEndMuniteIsWrong"},
        {"end minute empty", text(&Controller::alarmViewEndMunite, ""), "kIpcamAlarmViewEndMuniteIsEmpty"},
        {"the fields in order",
         [](Controller& c) {
             c.alarmViewStartMunite->setValue("");
             c.alarmViewEndHour->setValue("99");
         },
         "kIpcamAlarmViewStartMuniteIsEmpty"},
        {"23 59 at the limits",
         [](Controller& c) {
             c.alarmViewStartHour->setValue("23");
             c.alarmViewEndMunite->setValue("59");
         },
         nullptr,
         edit(kSent, {{"CONFIG_DIDO_BEGINHOUR", "23"},
                      {"CONFIG_MOTION_BEGINHOUR", "23"},
                      {"CONFIG_DIDO_ENDMIN", "59"},
                      {"CONFIG_MOTION_ENDMIN", "59"}})},
        {"storage row 0: stop, no overwrite", [](Controller& c) { c.alarmViewStoreType->selectCell(0, 0); }, nullptr,
         edit(kSent,
              {{"CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "yes"}, {"CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "no"}})},
        {"the reaction boxes",
         [](Controller& c) {
             box(c.alarmViewAllowMoveDetector, false);
             box(c.alarmViewAllowRecord, false);
             box(c.alarmViewAllowCapture, true);
             box(c.alarmViewAllowFTP, true);
             box(c.alarmViewAllowEmail, false);
         },
         nullptr,
         edit(kSent, {{"CONFIG_DIDO_OUTPUTENABLE", "no"},
                      {"CONFIG_SNAPSHOT_VIDEOENABLE", "no"},
                      {"CONFIG_SNAPSHOT_IMAGEENABLE", "yes"},
                      {"CONFIG_IMAGE_SEND_BYFTP", "yes"},
                      {"CONFIG_IMAGE_SEND_BYEMAIL", "no"}})},
    };
    startSim(description(kCamera));
    // One simulator serves every row, so its log keeps growing and this running total is what the
    // number of writes must match.
    size_t sent = 0;
    for (const auto& row : rows) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (done ? " (Done)" : " (Apply)"));
            auto c = openWindow();
            setControls(*c);
            row.change(*c);
            // Starts as the opposite of what the button would set, so it shows whether the flag
            // was changed. A sent write sets it; a refused entry must leave it alone.
            c->isAlarmViewDone = !done;
            done ? c->alarmViewDone(nullptr) : c->alarmViewApply(nullptr);
            if (row.refusedKey) {
                EXPECT_EQ(prompts(), std::vector<std::string>{this->text(row.refusedKey)});
                // The refusal comes before the client is used: no worker was ever started for it.
                EXPECT_EQ(c->alarmLocalSetting->stats().workersStarted, 0u);
                EXPECT_EQ(c->isAlarmViewDone, !done); // unchanged
            } else {
                ++sent;
                // The reply can be handled before the request's log line is in, so the line is
                // waited for before back() is read.
                ASSERT_TRUE(sim->waitRequests("set", "config", sent));
                settle(*c->alarmLocalSetting);
                const Request w = requests("set").back();
                EXPECT_TRUE(w.ok); // one ID per pair, counting from 1
                EXPECT_EQ(w.pairs, row.sent);
                EXPECT_EQ(c->isAlarmViewDone, done);
                EXPECT_TRUE(prompts().empty());
                EXPECT_EQ(c->window()->isVisible(), !done); // a Done's 0 closes the window
            }
            // Each pass opens a window of its own. This one is let go and its prompts run out
            // before the next pass, or prompts() would still list them.
            drop(c);
            rig.loop->runForSec(3);
        }
    }
    EXPECT_EQ(requests("set").size(), sent);
    // No read was sent, so everything written came from the controls and not from values fetched
    // earlier.
    EXPECT_TRUE(requests("get").empty()); // the tab was never shown
}

TEST_F(AlarmTab, NoTimeChoiceSendsNoTimeKeysAndNoStorageChoiceOverwrites) {
    startSim(description(kCamera));
    auto fresh = openWindow(); // nothing chosen in its storage and time matrices yet
    ASSERT_EQ(fresh->alarmViewStoreType->selectedIndex(), -1);
    ASSERT_EQ(fresh->alarmViewChooseAlarmTime->selectedIndex(), -1);
    // Only the alarm is switched on. The empty sensitivity set next is no obstacle, because motion
    // is off and its field is then not checked.
    box(fresh->alarmViewAllowAlarm, true);
    fresh->alarmViewSensitivity->setValue("");
    fresh->alarmViewApply(nullptr);
    settle(*fresh->alarmLocalSetting);
    const auto writes = requests("set");
    ASSERT_EQ(writes.size(), 1u);
    // No level and no sensitivity, since both sources are off, and no time keys, since neither
    // column is chosen. The storage pair is sent all the same: anything but row 0, here an index
    // of -1, counts as overwriting.
    EXPECT_EQ(writes[0].pairs, (Config{{"CONFIG_ALARM_ENABLE", "yes"},
                                       {"CONFIG_ALARM_BYDIDO", "no"},
                                       {"CONFIG_DIDO_OUTPUTENABLE", "no"},
                                       {"CONFIG_ALARM_BYMOTION", "no"},
                                       {"CONFIG_SNAPSHOT_VIDEOENABLE", "no"},
                                       {"CONFIG_SNAPSHOT_IMAGEENABLE", "no"},
                                       {"CONFIG_IMAGE_SEND_BYFTP", "no"},
                                       {"CONFIG_IMAGE_SEND_BYEMAIL", "no"},
                                       {"CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", "no"},
                                       {"CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", "yes"}}));
}

TEST_F(AlarmTab, TheWriteResults) {
    struct Row {
        const char* what;
        bool done;
        const char* action;
        const char* prompt;
        bool closed;
    };
    // A Done closes the window on 0 and also on 1, after its message, while an Apply keeps it open
    // on both. A result of 2 closes it either way. Without an answer, or with a result the tab
    // does not know, the window stays open even after Done.
    const Row rows[] = {
        {"Done, 0", true, "{}", nullptr, true},
        {"Done, 1", true, R"({"result": "1"})", "kIpcamAlarmViewSettingFail", true},
        {"Done, 2", true, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"Done, no answer", true, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"Done, 7", true, R"({"result": "7"})", nullptr, false},
        {"Apply, 0", false, "{}", nullptr, false},
        {"Apply, 1", false, R"({"result": "1"})", "kIpcamAlarmViewSettingFail", false},
        {"Apply, 2", false, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"Apply, no answer", false, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        startSim(description(kCamera, std::string(R"({"set/config#1": [)") + row.action + "]}"));
        delegate->calls.clear();
        auto c = openWindow();
        visit(*c);
        // Holds the sensitivity of 6 from the refresh. The field is then set to 9, so a write that
        // updated the cache would show in the comparison at the end, also after a result of 0.
        const Config before = c->alarmDict;
        c->alarmViewSensitivity->setValue("9");
        row.done ? c->alarmViewDone(nullptr) : c->alarmViewApply(nullptr);
        if (has(row.action, "drop")) timeOut();
        settle(*c->alarmLocalSetting);
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        // Nothing else changes: the cache and the controls stay as they are.
        EXPECT_EQ(c->alarmDict, before);
        EXPECT_EQ(c->alarmViewSensitivity->value(), "9");
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

TEST_F(AlarmTab, AWriteReplyOfTheSecondClientIsTheTabsAndAWriteThatCannotStartShowsInvalidParam) {
    startSim(description(kCamera));
    auto c = openWindow();
    // As if a Done were waiting for its answer. With this flag set, a result of 1 closes the
    // window after the message, which the call list then shows.
    c->isAlarmViewDone = true;
    lan::LocalSettingResult refused;
    refused.set("result", "1");
    // No write is ever sent through the second client by the tab in these tests; its reply is
    // handed in directly to show that the handler treats both clients alike.
    c->onSetGeneralConfigFinished(*c->secondAlarmLocalSetting, &refused);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamAlarmViewSettingFail")});
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    rig.loop->runForSec(3);
    delegate->calls.clear();

    auto other = openWindow();
    setControls(*other);
    interfacesUp = false;
    // Preset to false so that the check below can tell that Done did not set it. The flag changes
    // only when the write has actually started.
    other->isAlarmViewDone = false;
    other->alarmViewDone(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
    EXPECT_FALSE(other->isAlarmViewDone);
    other->alarmViewRefresh(nullptr);
    EXPECT_TRUE(requests("set").empty());
    EXPECT_TRUE(requests("get").empty());
}

// --- the record and capture sub-windows ---

TEST_F(AlarmTab, TheRecordSubWindowReadsWhenOpenedAndDoneSendsItBack) {
    startSim(description(kCamera));
    auto c = openWindow();
    EXPECT_FALSE(c->RecordSettingWindow->isVisible());
    // Through the tab's button, as a person opens it.
    c->showAlarmSettingView(nullptr);
    settle(*c->alarmLocalSetting);
    settle(*c->secondAlarmLocalSetting);
    // Put on the first item so that the read has something to change: the items expected
    // afterwards are the third, second and third.
    for (auto* p : {c->RecordBeforeTimePopUpButton, c->RecordAfterTimePopUpButton, c->RecordMaxStoragePopUpButton})
        ui::appkit::selectItemWithTag(*p, 0);
    ASSERT_TRUE(c->alarmViewRecordSettingButton->performClick());
    EXPECT_TRUE(c->RecordSettingWindow->isVisible());
    settle(*c->recordLocalSetting);
    auto reads = requests("get");
    // The sub-window has a client of its own and sends its read when it opens, whatever the tab
    // has read before.
    ASSERT_EQ(reads.size(), 3u); // after the tab's two
    EXPECT_TRUE(reads[2].ok);
    EXPECT_EQ(reads[2].keys,
              (std::vector<std::string>{"CONFIG_SNAPSHOT_VIDEO_PREALARM", "CONFIG_SNAPSHOT_VIDEO_POSTALARM",
                                        "CONFIG_SNAPSHOT_VIDEO_MAXSIZE"}));
    // "10", "5", "1024": the third, second and third items.
    EXPECT_EQ(c->RecordBeforeTimePopUpButton->list().selectedIndex(), 2);
    EXPECT_EQ(c->RecordAfterTimePopUpButton->list().selectedIndex(), 1);
    EXPECT_EQ(c->RecordMaxStoragePopUpButton->list().selectedIndex(), 2);
    EXPECT_TRUE(prompts().empty());

    auto* done = dynamic_cast<ui::Button*>(c->RecordSettingWindow->findView("alarmViewRecordDone"));
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(done->performClick());
    EXPECT_FALSE(c->RecordSettingWindow->isVisible()); // at once, before the camera answers
    settle(*c->recordLocalSetting);
    const auto writes = requests("set");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].ok);
    // The selections turned back into the camera's texts. Nothing was changed in between, so the
    // write must equal what was read.
    EXPECT_EQ(writes[0].pairs, (Config{{"CONFIG_SNAPSHOT_VIDEO_PREALARM", "10"},
                                       {"CONFIG_SNAPSHOT_VIDEO_POSTALARM", "5"},
                                       {"CONFIG_SNAPSHOT_VIDEO_MAXSIZE", "1024"}}));
    EXPECT_FALSE(c->RecordSettingWindow->isVisible());
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_TRUE(delegate->calls.empty());

    // Cancel hides it and sends nothing.
    c->alarmViewRecordSetting(nullptr);
    settle(*c->recordLocalSetting);
    auto* cancel = dynamic_cast<ui::Button*>(c->RecordSettingWindow->findView("alarmViewRecordCancel"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->performClick());
    EXPECT_FALSE(c->RecordSettingWindow->isVisible());
    EXPECT_EQ(requests("set").size(), 1u);
    EXPECT_EQ(requests("get").size(), 4u);
}

TEST_F(AlarmTab, TheCaptureSubWindowFillsByIntegerValueAndLeavesWhatItDoesNotKnow) {
    struct Row {
        const char* what;
        Config answered; // replaces the camera's capture keys
        std::function<void(Controller&)> check;
    };
    // Makes a getter for the selected tag of one pop-up, given as a member pointer, so that the
    // rows below stay short.
    auto at = [](ui::PopUpButton* Controller::*p) {
        return [p](const Controller& c) { return (c.*p)->list().selectedTag(); };
    };
    auto size = at(&Controller::captureSizePopUpButton), quality = at(&Controller::captureQualityPopUpButton),
         before = at(&Controller::captureBeforeNumber), after = at(&Controller::captureAfterNumber),
         maxSize = at(&Controller::captureMaxStoragePopUpButton);
    // Before each read: tag 1 everywhere and the overlay box on.
    const std::vector<Row> rows = {
        {"every key",
         {{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "320"},
          {"CONFIG_SNAPSHOT_IMAGE_QUALITY", "5"},
          {"CONFIG_SNAPSHOT_IMAGE_PREALARM", "3"},
          {"CONFIG_SNAPSHOT_IMAGE_POSTALARM", "1"},
          {"CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "1024"},
          {"CONFIG_SNAPSHOT_INPUTOSDENABLE", "no"}},
         [&](Controller& c) {
             // A tag is a position in the table of values and not the value itself: 320 is tag 2,
             // quality 5 is tag 4, 3 before the alarm is tag 2, 1 after it is tag 0, and 1024 is
             // tag 2.
             EXPECT_EQ(size(c), 2);
             EXPECT_EQ(quality(c), 4);
             EXPECT_EQ(before(c), 2);
             EXPECT_EQ(after(c), 0);
             EXPECT_EQ(maxSize(c), 2);
             EXPECT_EQ(c.captureShowTimeLabel->state(), ButtonState::Off);
         }},
        {"1280 selects tag 0 although hidden here",
         {{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "1280"}, {"CONFIG_SNAPSHOT_INPUTOSDENABLE", "yes"}},
         [&](Controller& c) {
             // The item is hidden on the default platform of openWindow(), yet the selection still
             // goes to it, so the person sees what the camera really uses.
             EXPECT_TRUE(c.captureSizePopUpButton->list().item(0).hidden);
             EXPECT_EQ(size(c), 0);
             EXPECT_EQ(c.captureShowTimeLabel->state(), ButtonState::On);
         }},
        {"values outside the table and no overlay key leave the controls",
         {{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "800"},
          {"CONFIG_SNAPSHOT_IMAGE_QUALITY", "0"},
          {"CONFIG_SNAPSHOT_IMAGE_PREALARM", "x"},
          {"CONFIG_SNAPSHOT_IMAGE_MAXSIZE", ""}},
         [&](Controller& c) {
             // Each pop-up keeps tag 1 from before the read. A width of 800 is not in the table,
             // and "x" and the empty text have no number that is.
             EXPECT_EQ(size(c), 1);
             EXPECT_EQ(quality(c), 1);
             EXPECT_EQ(before(c), 1);
             EXPECT_EQ(after(c), 1);
             EXPECT_EQ(maxSize(c), 1);
             EXPECT_EQ(c.captureShowTimeLabel->state(), ButtonState::On);
         }},
        {"compared as whole numbers; any overlay text but yes is off",
         {{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "0160"},
          {"CONFIG_SNAPSHOT_IMAGE_QUALITY", " 3"},
          {"CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "256MB"},
          {"CONFIG_SNAPSHOT_INPUTOSDENABLE", "YES"}},
         [&](Controller& c) {
             // "0160" counts as 160 and selects tag 3, " 3" is quality 3 and tag 2, and "256MB"
             // counts as 256 and tag 0. The overlay is compared as text, so "YES" switches it off.
             EXPECT_EQ(size(c), 3);
             EXPECT_EQ(quality(c), 2);
             EXPECT_EQ(maxSize(c), 0);
             EXPECT_EQ(c.captureShowTimeLabel->state(), ButtonState::Off);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The camera's own capture keys are taken out first, so a key that a row leaves out is
        // really absent from the answer and not filled in from kCamera.
        Config camera = without(kCamera, {"CONFIG_SNAPSHOT_IMAGE_WIDTH", "CONFIG_SNAPSHOT_IMAGE_QUALITY",
                                          "CONFIG_SNAPSHOT_IMAGE_PREALARM", "CONFIG_SNAPSHOT_IMAGE_POSTALARM",
                                          "CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "CONFIG_SNAPSHOT_INPUTOSDENABLE"});
        for (const auto& [k, v] : row.answered)
            camera[k] = v;
        startSim(description(camera));
        auto c = openWindow();
        // Tag 1 everywhere, so a control the read left alone can be told from one it set; no row
        // expects tag 1 as the result of a fill.
        for (auto* p : {c->captureSizePopUpButton, c->captureQualityPopUpButton, c->captureBeforeNumber,
                        c->captureAfterNumber, c->captureMaxStoragePopUpButton})
            ui::appkit::selectItemWithTag(*p, 1);
        box(c->captureShowTimeLabel, true);
        c->alarmViewCaptureSetting(nullptr);
        EXPECT_TRUE(c->CaptureSettingWindow->isVisible());
        settle(*c->captureLocalSetting);
        const auto reads = requests("get");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_TRUE(reads[0].ok);
        EXPECT_EQ(reads[0].keys,
                  (std::vector<std::string>{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "CONFIG_SNAPSHOT_IMAGE_QUALITY",
                                            "CONFIG_SNAPSHOT_IMAGE_PREALARM", "CONFIG_SNAPSHOT_IMAGE_POSTALARM",
                                            "CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "CONFIG_SNAPSHOT_INPUTOSDENABLE"}));
        EXPECT_TRUE(prompts().empty());
        row.check(*c);
        drop(c);
    }
}

TEST_F(AlarmTab, TheCaptureDoneSendsEveryPopUpAndTheOverlayAnd1280ForTagZeroEverywhere) {
    startSim(description(kCamera));
    auto c = openWindow("P1"); // the 1280 item hidden
    c->alarmViewCaptureSetting(nullptr);
    settle(*c->captureLocalSetting);
    // The camera's 1280 selected the hidden item, so the write below has to turn tag 0 back into
    // 1280 on a platform that does not offer it.
    ASSERT_EQ(c->captureSizePopUpButton->list().selectedTag(), 0);
    ui::appkit::selectItemWithTag(*c->captureQualityPopUpButton, 0);
    c->captureShowTimeLabel->setAllowsMixedState(true);
    // A mixed box is neither on nor off. The write sends "yes" only for a box that is on, so this
    // one goes out as "no".
    c->captureShowTimeLabel->setState(ButtonState::Mixed);
    c->alarmViewCaptureDone(nullptr);
    EXPECT_FALSE(c->CaptureSettingWindow->isVisible());
    settle(*c->captureLocalSetting);
    const auto writes = requests("set");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].ok);
    EXPECT_EQ(writes[0].pairs, (Config{{"CONFIG_SNAPSHOT_IMAGE_WIDTH", "1280"},
                                       {"CONFIG_SNAPSHOT_IMAGE_QUALITY", "1"},
                                       {"CONFIG_SNAPSHOT_IMAGE_PREALARM", "2"},
                                       {"CONFIG_SNAPSHOT_IMAGE_POSTALARM", "3"},
                                       {"CONFIG_SNAPSHOT_IMAGE_MAXSIZE", "1024"},
                                       {"CONFIG_SNAPSHOT_INPUTOSDENABLE", "no"}}));
    EXPECT_TRUE(prompts().empty());
    // A pop-up whose item carries a tag outside the table adds nothing.
    c->alarmViewCaptureSetting(nullptr);
    settle(*c->captureLocalSetting);
    // The added item has a tag with no value in the table. Its key is left out of the write while
    // the other five are sent, so the camera keeps its own setting for it.
    c->captureMaxStoragePopUpButton->list().add("2048 MB", 7);
    ui::appkit::selectItemWithTag(*c->captureMaxStoragePopUpButton, 7);
    c->alarmViewCaptureDone(nullptr);
    settle(*c->captureLocalSetting);
    ASSERT_EQ(requests("set").size(), 2u);
    EXPECT_EQ(requests("set")[1].pairs.count("CONFIG_SNAPSHOT_IMAGE_MAXSIZE"), 0u);
    EXPECT_EQ(requests("set")[1].pairs.size(), 5u);
}

// The sub-windows' replies: the reply's script, the key shown, whether the sub-window and the
// settings window are still on screen.
TEST_F(AlarmTab, TheSubWindowReplies) {
    // Names the action whose reply the row's script sets: opening a sub-window causes a read, its
    // Done a write.
    enum Op { RecordOpen, RecordDone, CaptureOpen, CaptureDone };
    struct Row {
        const char* what;
        Op op;
        const char* action;
        const char* prompt;
        bool subShown;
        bool closed;
    };
    // A failed read leaves the sub-window open, and a failed write finds it already hidden,
    // because Done hides it without waiting for the reply. Only a result of 2 closes the settings
    // window too.
    const Row rows[] = {
        {"record read, 1", RecordOpen, R"({"result": "1"})", "kIpcamRecordSettingRefreshFail", true, false},
        {"record read, no answer", RecordOpen, R"({"drop": true})", "kIpcamLocalSettingTimeout", true, false},
        {"record read, 2", RecordOpen, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true, true},
        {"record write, 1", RecordDone, R"({"result": "1"})", "kIpcamRecordSettingFail", false, false},
        {"record write, no answer", RecordDone, R"({"drop": true})", "kIpcamLocalSettingTimeout", false, false},
        {"record write, 7", RecordDone, R"({"result": "7"})", nullptr, false, false},
        {"capture read, 1", CaptureOpen, R"({"result": "1"})", "kIpcamCaptureSettingRefreshFail", true, false},
        {"capture read, 7", CaptureOpen, R"({"result": "7"})", nullptr, true, false},
        {"capture write, 1", CaptureDone, R"({"result": "1"})", "kIpcamCaptureSettingFail", false, false},
        {"capture write, 2", CaptureDone, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool record = row.op == RecordOpen || row.op == RecordDone;
        const bool write = row.op == RecordDone || row.op == CaptureDone;
        // The script is hung on the first write or the first read. For a write row, the read made
        // on opening is therefore answered normally.
        startSim(description(kCamera, std::string(write ? R"({"set/config#1": [)" : R"({"get/config#1": [)") +
                                          row.action + "]}"));
        delegate->calls.clear();
        auto c = openWindow();
        ui::Window* sub = record ? c->RecordSettingWindow : c->CaptureSettingWindow;
        lan::LocalSetting& client = record ? *c->recordLocalSetting : *c->captureLocalSetting;
        // A pop-up whose value at the camera is not tag 0, so that a fill would be seen. For the
        // capture window that is the quality of 4; the width of 1280 is itself tag 0 and would
        // show no difference.
        ui::PopUpButton* first = record ? c->RecordBeforeTimePopUpButton : c->captureQualityPopUpButton;
        ui::appkit::selectItemWithTag(*first, 0);
        record ? c->alarmViewRecordSetting(nullptr) : c->alarmViewCaptureSetting(nullptr);
        if (!write && has(row.action, "drop")) timeOut();
        settle(client);
        if (write) {
            // The read on opening went through without a message, so what prompts() reports later
            // belongs to the write.
            EXPECT_TRUE(prompts().empty());
            record ? c->alarmViewRecordDone(nullptr) : c->alarmViewCaptureDone(nullptr);
            EXPECT_FALSE(sub->isVisible()); // hidden before the reply
            if (has(row.action, "drop")) timeOut();
            settle(client);
        } else {
            EXPECT_EQ(first->list().selectedTag(), 0); // nothing filled
        }
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(sub->isVisible(), row.subShown);
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

TEST_F(AlarmTab, ASubWindowRequestThatCannotStartKeepsItOpenWithInvalidParam) {
    startSim(description(kCamera));
    auto c = openWindow();
    // Taken away after the window has opened, so only the sub-windows' own requests are affected.
    interfacesUp = false;
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "record" : "capture");
        ui::Window* sub = record ? c->RecordSettingWindow : c->CaptureSettingWindow;
        record ? c->alarmViewRecordSetting(nullptr) : c->alarmViewCaptureSetting(nullptr);
        // The sub-window is shown even though its read could not be started.
        EXPECT_TRUE(sub->isVisible());
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
        // Lets the first message go, so that the one expected after Done is known to be new.
        rig.loop->runForSec(3);
        record ? c->alarmViewRecordDone(nullptr) : c->alarmViewCaptureDone(nullptr);
        // Done hides the sub-window only once its write has started. Here it cannot start, so the
        // person keeps the entries and can try again.
        EXPECT_TRUE(sub->isVisible());
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
        rig.loop->runForSec(3);
    }
    EXPECT_TRUE(requests("get").empty());
    EXPECT_TRUE(requests("set").empty());
}

} // namespace
} // namespace vq::app::test
