// The settings window's date and time tab and video tab against the camera simulator on loopback,
// on a virtual clock: what they read and write is what the simulator's parser saw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include "SettingsRig.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;

// The params of a request line as the simulator logs them: [element, {"ID": id} or {}, text]
// (texts without quotes, as the tests send them).
struct Param {
    std::string element, id, text;
};
// Walks the list with one cursor. In [["entry", {"ID": "1"}, "KEY"], ["value", {"ID": "1"}, "5"]]
// it yields {entry, 1, KEY} and {value, 1, 5}. A line without params gives an empty list, and a
// malformed item ends the walk with the items read so far.
std::vector<Param> paramsOf(const std::string& line) {
    std::vector<Param> out;
    const std::string head = "\"params\": [";
    size_t at = line.find(head);
    if (at == std::string::npos) return out;
    at += head.size();
    // Returns the next quoted text at or after p and moves p past its closing quote. Without a
    // complete pair of quotes it returns an empty string and leaves p where it was.
    auto quoted = [&](size_t& p) {
        const size_t open = line.find('"', p);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) return std::string();
        p = close + 1;
        return line.substr(open + 1, close - open - 1);
    };
    while (at < line.size() && line.compare(at, 1, "[") == 0) {
        Param p;
        p.element = quoted(at);
        const size_t brace = line.find('{', at);
        // When no opening brace was found, a search from npos finds nothing either, so the check
        // below covers both cases.
        const size_t closeBrace = line.find('}', brace);
        if (brace == std::string::npos || closeBrace == std::string::npos) break;
        // The braces of {} are adjacent, and the id then stays empty. Without this test the quotes
        // of the text that follows would be taken for the ID.
        if (closeBrace > brace + 1) {
            // A separate cursor reads inside the braces; the main one jumps to the closing brace
            // afterwards, whatever was found there.
            size_t q = brace;
            quoted(q); // "ID"
            p.id = quoted(q);
        }
        at = closeBrace + 1;
        p.text = quoted(at);
        out.push_back(p);
        // The cursor already stands behind the text's closing quote, so a bracket inside the text
        // does not end the item early.
        at = line.find(']', at);
        if (at == std::string::npos) break;
        ++at;
        // Steps over the separator so that the loop condition sees the next opening bracket. After
        // the last item it sees the closing bracket of the list and stops.
        if (line.compare(at, 2, ", ") == 0) at += 2;
    }
    return out;
}

// The entry/value pairs of a "set config" request line, by key.
std::map<std::string, std::string> pairsOf(const std::string& line) {
    std::map<std::string, std::string> out;
    const auto params = paramsOf(line);
    EXPECT_EQ(params.size() % 2, 0u) << line;
    // The bound i + 1 keeps an odd count, already reported above, from reading past the end.
    for (size_t i = 0; i + 1 < params.size(); i += 2) {
        EXPECT_EQ(params[i].element, "entry");
        EXPECT_EQ(params[i + 1].element, "value");
        EXPECT_EQ(params[i].id, std::to_string(i / 2 + 1)) << line;
        EXPECT_EQ(params[i + 1].id, params[i].id) << line;
        out[params[i].text] = params[i + 1].text;
    }
    return out;
}

// The keys of a "get config" request line in their order, each checked to carry the next ID.
std::vector<std::string> entriesOf(const std::string& line) {
    std::vector<std::string> out;
    for (const auto& p : paramsOf(line)) {
        EXPECT_EQ(p.element, "entry");
        // The size is taken before the push, so the first entry must carry ID 1, the second ID 2.
        EXPECT_EQ(p.id, std::to_string(out.size() + 1)) << line;
        out.push_back(p.text);
    }
    return out;
}

// The clock value of a "set time" request line.
std::string timeOf(const std::string& line) {
    const auto params = paramsOf(line);
    EXPECT_EQ(params.size(), 1u) << line;
    // "(none)" equals no number of seconds, so a malformed line also fails the comparison made by
    // the caller.
    if (params.size() != 1 || params[0].element != "time") return "(none)";
    return params[0].text;
}

// Runs the body under a process time zone, and puts the old one back.
void underTimeZone(const char* tz, const std::function<void()>& body) {
    const char* old = std::getenv("TZ");
    // Copied, because the pointer from getenv need not survive the setenv below. Whether the
    // variable existed is remembered by the pointer being null, so that an unset TZ is unset again
    // and not left empty.
    const std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; the call at the end does the same for the restored
    // one.
    tzset();
    body();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class DateTimeTab : public SettingsFixture {
protected:
    // Year first, second last: the same order as in setFields and in the test tables.
    std::vector<std::string> fields(Controller& c) {
        std::vector<std::string> out;
        for (ui::TextField* f :
             {c.timeViewYear, c.timeViewMonth, c.timeViewDay, c.timeViewHour, c.timeViewMinute, c.timeViewSecond})
            out.push_back(f->value());
        return out;
    }
    // Expects six texts in that order; a shorter vector would be read past its end.
    void setFields(Controller& c, const std::vector<std::string>& v) {
        ui::TextField* all[] = {c.timeViewYear, c.timeViewMonth,  c.timeViewDay,
                                c.timeViewHour, c.timeViewMinute, c.timeViewSecond};
        for (size_t i = 0; i < 6; ++i)
            all[i]->setValue(v[i]);
    }
    // Both clients' requests answered and handled, the clock's first (the zone follows it).
    void settleTime(Controller& c) {
        settle(*c.timeViewLocalSetting);
        settle(*c.timeViewTimeZoneLocalSetting);
    }
};

// Camera time 0 in zone +8 reads 1970-1-1 8:00:00. The whole sequence runs under two process
// zones, UTC and one that is five and a half hours ahead, because the shown fields and the sent
// seconds must not depend on the zone of the machine.
TEST_F(DateTimeTab, TheClockIsShownInTheCamerasZoneAndUnchangedFieldsSendItBack) {
    for (const char* tz : {"UTC0", "IST-5:30"}) {
        SCOPED_TRACE(tz);
        underTimeZone(tz, [&] {
            startSim(R"("time": "0", "config": {"CONFIG_DATETIME_TIMEZONE": "8"})");
            auto c = open(camera());
            settle(*c->nameViewLocalSetting);
            c->showTimeSettingView(nullptr);
            settleTime(*c);
            EXPECT_EQ(fields(*c), (std::vector<std::string>{"1970", "1", "1", "8", "0", "0"}));
            EXPECT_EQ(c->timeViewTimezonePopUpButton->list().selectedTag(), 8);
            EXPECT_TRUE(prompts().empty());
            // Kept for the whole loop: each round moves the camera's clock and zone together, so
            // the fields must read the same after every refresh.
            const auto shown = fields(*c);
            size_t clockWrites = 0;
            // 26 zones, and for each of them two Applies, so the clock is written 52 times before
            // Done.
            for (int zone = -12; zone <= 13; ++zone) {
                SCOPED_TRACE(zone);
                // The same fields in another zone: the camera's clock moves by the zone.
                ASSERT_TRUE(c->timeViewTimezonePopUpButton->list().selectTag(zone));
                c->timeViewApply(nullptr);
                settleTime(*c);
                ASSERT_TRUE(sim->waitRequests("set", "time", ++clockWrites));
                auto writes = sim->requests("set", "time");
                ASSERT_EQ(writes.size(), clockWrites);
                // The fields still say 08:00:00 on 1 January 1970, now meant in the new zone. Zone
                // -12 gives 28800 + 43200 = 72000; zone 13 gives 28800 - 46800 = -18000, a time
                // before 1970 that has to go out with its sign.
                const std::string seconds = std::to_string(8 * 3600 - zone * 3600);
                EXPECT_EQ(timeOf(writes.back()), seconds);
                // Read back, then applied without an edit: the camera's own seconds go back.
                c->timeViewTimezonePopUpButton->list().selectTag(0);
                // Zone 0 was selected just before, so for any other zone the selection seen after
                // this read can only have come from the camera.
                c->timeViewRefresh(nullptr);
                settleTime(*c);
                EXPECT_EQ(fields(*c), shown);
                EXPECT_EQ(c->timeViewTimezonePopUpButton->list().selectedTag(), zone);
                // The text received is cached unchanged, and it is what the Apply below is
                // expected to send back.
                EXPECT_EQ(c->timeDict.at(Controller::kTimeKey), seconds);
                c->timeViewApply(nullptr);
                settleTime(*c);
                ASSERT_TRUE(sim->waitRequests("set", "time", ++clockWrites));
                writes = sim->requests("set", "time");
                ASSERT_EQ(writes.size(), clockWrites);
                EXPECT_EQ(timeOf(writes.back()), seconds);
            }
            // Done: the same seconds with six decimals, and the window closes after the zone.
            c->timeViewRefresh(nullptr);
            settleTime(*c);
            c->timeViewDone(nullptr);
            settleTime(*c);
            ASSERT_TRUE(sim->waitRequests("set", "time", clockWrites + 1));
            // 26 zones with two Applies each, and two zone writes per Apply, make 104; Done adds
            // one, 105 in all.
            ASSERT_TRUE(sim->waitRequests("set", "config", 26u * 4 + 1));
            EXPECT_EQ(timeOf(sim->requests("set", "time").back()), std::to_string(8 * 3600 - 13 * 3600) + ".000000");
            EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
            // Every request as the simulator's parser expects it; the zone alone, with ID 1.
            for (const auto& [cmd, name] : {std::pair{"get", "time"}, std::pair{"set", "time"},
                                            std::pair{"get", "config"}, std::pair{"set", "config"}}) {
                // The four kinds of request are collected by the simulator under command and name,
                // and each logged line must be marked as accepted by its parser.
                for (const auto& l : sim->requests(cmd, name))
                    EXPECT_TRUE(has(l, "\"ok\": true")) << l;
            }
            for (const auto& l : sim->requests("get", "config"))
                EXPECT_EQ(entriesOf(l), std::vector<std::string>{"CONFIG_DATETIME_TIMEZONE"});
            const auto zoneWrites = sim->requests("set", "config");
            ASSERT_EQ(zoneWrites.size(), 26u * 4 + 1); // Apply writes it twice, Done once
            EXPECT_EQ(pairsOf(zoneWrites[0]),
                      (std::map<std::string, std::string>{{"CONFIG_DATETIME_TIMEZONE", "-12"}}));
            EXPECT_EQ(pairsOf(zoneWrites.back()),
                      (std::map<std::string, std::string>{{"CONFIG_DATETIME_TIMEZONE", "13"}}));
            EXPECT_TRUE(prompts().empty());
            // The delegate lives on into the round for the second process zone, which expects
            // exactly one "close" of its own.
            delegate->calls.clear();
            drop(c);
        });
    }
}

// Each row is applied on the same window. A refused row must show one prompt, put the focus on the
// field at fault and send nothing; an accepted row must send the exact seconds. The prompt is
// looked for right after the call, without waiting for any answer.
TEST_F(DateTimeTab, TheFieldsAreCheckedInOrderBeforeAnythingIsSent) {
    startSim();
    struct Case {
        std::vector<std::string> fields; // year, month, day, hour, minute, second
        std::string refusedKey;          // empty: sent
        // An index into the array of fields below, 0 for the year up to 5 for the second; unused
        // in rows that are sent.
        int refusedField = -1;
        const char* seconds = nullptr; // what is sent at zone +3
    };
    const std::vector<std::string> ok = {"2016", "2", "29", "12", "30", "30"};
    // Changes one field of a valid date and time, so the refusal can only be due to that change,
    // even when another field is blamed: 2015 is refused at the day, because that year has no 29
    // February.
    auto with = [&](size_t i, const char* v) {
        auto f = ok;
        f[i] = v;
        return f;
    };
    // 12:30:30 on 29 February 2016 is 1456749030 in UTC; zone +3 takes off 10800 and leaves
    // 1456738230. Leading zeros do not change the value, as the second row shows. 2100 divides by
    // four but is no leap year, so its 29 February is refused. Minute and second end at 59, and a
    // number too long for any integer type is refused as wrong.
    std::vector<Case> cases = {
        {ok, "", -1, "1456738230"},
        {{"2016", "02", "029", "0012", "30", "30"}, "", -1, "1456738230"},
        {{"2000", "2", "29", "0", "0", "0"}, "", -1, "951771600"},
        {with(0, "2015"), "kIpcamTimeViewDayIsWrong", 2},
        {with(0, "2100"), "kIpcamTimeViewDayIsWrong", 2}, // passes the table, is no date
        {{"2016", "4", "31", "1", "1", "1"}, "kIpcamTimeViewDayIsWrong", 2},
        {{"2016", "4", "30", "1", "1", "1"}, "", -1, "1461967261"},
        {with(3, "24"), "kIpcamTimeViewHourIsWrong", 3},
        {with(4, "61"), "kIpcamTimeViewMinuteIsWrong", 4},
        {with(5, "61"), "kIpcamTimeViewSecondIsWrong", 5},
        {with(4, "60"), "kIpcamTimeViewMinuteIsWrong", 4},
        {with(5, "60"), "kIpcamTimeViewSecondIsWrong", 5},
        {with(1, "13"), "kIpcamTimeViewMonthIsWrong", 1},
        {with(1, "0"), "kIpcamTimeViewMonthIsWrong", 1},
        {with(2, "0"), "kIpcamTimeViewDayIsWrong", 2},
        {with(0, "0"), "kIpcamTimeViewYearIsWrong", 0},
        {{"99999999999999999999999", "2", "28", "1", "1", "1"}, "kIpcamTimeViewYearIsWrong", 0},
        {with(3, "99999999999999999999999"), "kIpcamTimeViewHourIsWrong", 3},
        // The first refusal of the order wins.
        {{"2016", "13", "", "x", "", ""}, "kIpcamTimeViewMonthIsWrong", 1},
    };
    const char* names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    for (size_t i = 0; i < 6; ++i) {
        const std::string field = std::string("kIpcamTimeView") + names[i];
        // Only plain ASCII digits pass. The C library's strtol would take the space, both signs
        // and the 1 of "1a", so a conversion alone does not keep this rule. The last text is a
        // full-width digit, which is several bytes in UTF-8.
        for (const char* bad : {" 1", "+1", "-1", "1a", "１"})
            cases.push_back({with(i, bad), field + "IsWrong", int(i)});
        // An empty field has a message of its own. With the five texts above this adds six rows
        // per field, 36 in all.
        cases.push_back({with(i, ""), field + "IsEmpty", int(i)});
    }
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    // Selected once for all rows, and the same zone is expected in each zone write at the end.
    ASSERT_TRUE(c->timeViewTimezonePopUpButton->list().selectTag(3));
    ui::TextField* all[] = {c->timeViewYear, c->timeViewMonth,  c->timeViewDay,
                            c->timeViewHour, c->timeViewMinute, c->timeViewSecond};
    // Counts the accepted rows only. The exact counts after the loop then prove that no refused
    // row reached the camera.
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.fields));
        setFields(*c, k.fields);
        // Clears the focus, so that a field found focused afterwards was put there by the refusal
        // of this row.
        c->window()->makeFirstResponder(nullptr);
        c->timeViewApply(nullptr);
        if (!k.refusedKey.empty()) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.refusedKey)});
            EXPECT_EQ(c->window()->firstResponder(), all[k.refusedField]);
        } else {
            ++sent;
            ASSERT_TRUE(sim->waitRequests("set", "time", sent));
            settleTime(*c);
            EXPECT_EQ(timeOf(sim->requests("set", "time").back()), k.seconds);
            EXPECT_TRUE(prompts().empty());
        }
        // Lets the prompt of this row go on the virtual clock, so the next row does not find it in
        // prompts().
        rig.loop->runForSec(3);
    }
    EXPECT_EQ(sim->requests("set", "time").size(), sent);
    // Waiting comes first because the simulator may log a request later than the client sends it.
    // The exact count that follows then catches a request too many.
    EXPECT_TRUE(sim->waitRequests("set", "config", 2 * sent));
    EXPECT_EQ(sim->requests("set", "config").size(), 2 * sent); // the zone at once and after the clock
    for (const auto& l : sim->requests("set", "config"))
        EXPECT_EQ(pairsOf(l), (std::map<std::string, std::string>{{"CONFIG_DATETIME_TIMEZONE", "3"}}));
}

// The chains of requests on the scripted simulator: what each answer does.
TEST_F(DateTimeTab, TheChainsOfClockAndZone) {
    enum Op { Refresh, Done, Apply };
    // The script is spliced into the simulator's "script" object, keyed by command and name.
    // Prompts are text keys, and closed means exactly one "close" at the delegate and a window no
    // longer visible.
    struct Row {
        const char* what;
        Op op;
        const char* script; // JSON members of the script
        std::vector<std::string> prompts;
        bool closed;
        std::function<void(Controller&)> check = {};
    };
    // The #2 rows let the read made on opening the tab succeed and hit the one made by Refresh. A
    // refusal closes the window after Done but not after Apply, a wrong password closes it even
    // after Refresh, and a missing answer leaves it open.
    const std::vector<Row> rows = {
        {"done: closes after the zone's 0", Done, R"("set/config": [{"delay": 0.3}])", {}, true},
        {"apply: the zone cached from the answers that carry it",
         Apply,
         R"("set/config": [{"values": {"CONFIG_DATETIME_TIMEZONE": "5"}}])",
         {},
         false,
         [](Controller& c) {
             // The cache takes the zone selected in the window, -3, and not the 5 in the scripted
             // answer. In the next row the answer has no such key and the cache keeps the 8 that
             // was read.
             EXPECT_EQ(c.timeDict.at(Controller::kTimeZoneKey), "-3");
             // 12:30:30 on 29 February 2016 is 1456749030 in UTC; zone -3 adds 10800.
             EXPECT_EQ(c.timeDict.at(Controller::kTimeKey), "1456759830.000000");
         }},
        {"apply: zone answers without the key leave the cache",
         Apply,
         "",
         {},
         false,
         [](Controller& c) { EXPECT_EQ(c.timeDict.at(Controller::kTimeZoneKey), "8"); }},
        {"done: clock refused", Done, R"("set/time": [{"result": "1"}])", {"kIpcamTimeViewSettingFail"}, true},
        {"apply: clock refused", Apply, R"("set/time": [{"result": "1"}])", {"kIpcamTimeViewSettingFail"}, false},
        {"done: zone refused", Done, R"("set/config": [{"result": "1"}])", {"kIpcamTimeViewSettingFail"}, true},
        {"done: zone wrong password",
         Done,
         R"("set/config": [{"result": "2"}])",
         {"kIpcamLocalProtertyAdminPasswordIsWrong"},
         true},
        {"done: no clock answer", Done, R"("set/time": [{"drop": true}])", {"kIpcamLocalSettingTimeout"}, false},
        {"refresh: clock refused forgets the clock",
         Refresh,
         R"("get/time#2": [{"result": "1"}])",
         {"kIpcamTimeViewRefreshFail"},
         false,
         [](Controller& c) {
             // The first read had succeeded, so there was a clock value to forget.
             EXPECT_FALSE(c.timeDict.count(Controller::kTimeKey));
             EXPECT_EQ(c.timeViewYear->value(), "2016"); // the fields keep their text
         }},
        {"refresh: zone refused",
         Refresh,
         R"("get/config#2": [{"result": "1"}])",
         {"kIpcamTimeViewRefreshFail"},
         false},
        {"refresh: clock wrong password",
         Refresh,
         R"("get/time#2": [{"result": "2"}])",
         {"kIpcamLocalProtertyAdminPasswordIsWrong"},
         true},
        {"refresh: no zone answer",
         Refresh,
         R"("get/config#2": [{"drop": true}])",
         {"kIpcamLocalSettingTimeout"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        startSim(R"("time": "1700000000", "config": {"CONFIG_DATETIME_TIMEZONE": "8"}, "script": {)" +
                 std::string(row.script) + "}");
        // The delegate is shared by the rows; a "close" left from the previous row would spoil the
        // comparison below.
        delegate->calls.clear();
        auto c = open(camera());
        settle(*c->nameViewLocalSetting);
        c->showTimeSettingView(nullptr);
        settleTime(*c);
        // 1700000000 is 22:13:20 on 14 November 2023 in UTC; eight hours more give 06:13:20 on the
        // 15th.
        ASSERT_EQ(fields(*c), (std::vector<std::string>{"2023", "11", "15", "6", "13", "20"}));
        // Fields and zone now differ from what the camera holds, so text that was kept can be told
        // from text that was filled in.
        setFields(*c, {"2016", "2", "29", "12", "30", "30"});
        c->timeViewTimezonePopUpButton->list().selectTag(-3);
        switch (row.op) {
        case Refresh:
            c->timeViewRefresh(nullptr);
            break;
        case Done:
            c->timeViewDone(nullptr);
            break;
        case Apply:
            c->timeViewApply(nullptr);
            break;
        }
        // A dropped answer shows nothing until the client's time limit has passed, so the prompts
        // must be empty before timeOut() and not after it. When it is the zone's answer that is
        // missing, the clock's has to be handled first, or the zone's request would not be under
        // way yet.
        if (has(row.script, "drop")) {
            if (!has(row.script, "/time")) settle(*c->timeViewLocalSetting); // the zone follows the clock
            EXPECT_TRUE(prompts().empty());
            timeOut();
        }
        settle(*c->timeViewLocalSetting);
        // True of the first row alone. Its script delays the zone's answer by 0.3 seconds, which
        // keeps the two answers apart long enough to look between them.
        if (row.closed && row.op == Done && row.prompts.empty()) {
            EXPECT_TRUE(delegate->calls.empty()); // the clock's 0 does not close: the zone's does
        }
        settle(*c->timeViewTimeZoneLocalSetting);
        std::vector<std::string> texts;
        for (const auto& k : row.prompts)
            texts.push_back(text(k));
        EXPECT_EQ(prompts(), texts);
        // Compares the whole list, so a second "close" fails as surely as a missing one.
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        if (row.check) row.check(*c);
        drop(c);
        // The test's own reference goes before the loop runs on, and the three virtual seconds
        // clear the prompts for the next row.
        c.reset();
        rig.loop->runForSec(3);
    }
}

// The clock's request still goes out with this password, but no zone request reaches the
// simulator: the client shows the wrong password prompt and closes the window itself.
TEST_F(DateTimeTab, AnEmptyAdministratorPasswordEndsTheWindowAtTheZone) {
    startSim(R"("password": "", "config": {"CONFIG_DATETIME_TIMEZONE": "8"})");
    auto device = camera();
    device->localPassword = std::string();
    auto c = open(device);
    settle(*c->nameViewLocalSetting);
    ASSERT_TRUE(delegate->calls.empty()); // the simulator takes the empty password
    c->showTimeSettingView(nullptr);
    settleTime(*c);
    // The wait makes sure that the request has been logged; the count after it shows that there
    // was just one.
    EXPECT_TRUE(sim->waitRequests("get", "time", 1));
    EXPECT_EQ(sim->requests("get", "time").size(), 1u);
    EXPECT_TRUE(sim->requests("get", "config").empty());
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalProtertyAdminPasswordIsWrong")});
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    // Apply: the clock goes, the zone does not.
    delegate->calls.clear();
    // Lets the first prompt go before the second half begins.
    rig.loop->runForSec(3);
    setFields(*c, {"2016", "2", "29", "12", "30", "30"});
    c->timeViewApply(nullptr);
    // Checked before anything is settled: the close comes from the Apply call itself and does not
    // wait for the clock's answer, while the clock's write still arrives below.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    settleTime(*c);
    EXPECT_TRUE(sim->waitRequests("set", "time", 1));
    EXPECT_EQ(sim->requests("set", "time").size(), 1u);
    EXPECT_TRUE(sim->requests("set", "config").empty());
}

// --- the video tab ---

class VideoTab : public SettingsFixture {
protected:
    // Returns with the first video read already handled. Tests that script a later read count on
    // this: the next "get config" of the window is the second.
    std::shared_ptr<Controller> openOnVideo(const std::string& platform) {
        auto c = open(camera(platform));
        settle(*c->nameViewLocalSetting);
        c->showVideoSettingView(nullptr);
        settle(*c->videoViewLocalSetting);
        return c;
    }
};

TEST_F(VideoTab, TheReadAsksTheKeysOfThePlatformInOrder) {
    const std::vector<std::string> zep = {"CONFIG_VIDEO_FORMAT",
                                          "CONFIG_VIDEO_WIDTH",
                                          "CONFIG_VIDEO_FPS",
                                          "CONFIG_VIDEO_QUALITY",
                                          "CONFIG_VIDEO_BANDWIDTH",
                                          "CONFIG_VIDEO_RATECONTROL",
                                          "CONFIG_VIDEO_FREQ",
                                          "CONFIG_VIDEO_INPUTOSDENABLE",
                                          "CONFIG_VIDEO_ENABLE_RTPAUHEADER",
                                          "CONFIG_VIDEO_ENABLE_DELAYOPT",
                                          "CONFIG_VIDEO_MFLIP"};
    // The other platform asks for the maximum frame rate in the place of the frame rate, index 2,
    // and leaves out the last key, so it asks for 10 keys and not 11.
    auto other = zep;
    other[2] = "CONFIG_VIDEO_MAXFPS";
    other.pop_back();
    EXPECT_EQ(Controller::videoReadKeys("ZEP6930"), zep);
    EXPECT_EQ(Controller::videoReadKeys("P1"), other);
    startSim();
    // Each call returns only after its read was answered, so reads[0] belongs to the first
    // platform and reads[1] to the second.
    openOnVideo("ZEP6930");
    openOnVideo("P1");
    ASSERT_TRUE(sim->waitRequests("get", "config", 2));
    const auto reads = sim->requests("get", "config");
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& r : reads)
        EXPECT_TRUE(has(r, "\"ok\": true")) << r;
    EXPECT_EQ(entriesOf(reads[0]), zep);
    EXPECT_EQ(entriesOf(reads[1]), other);
    EXPECT_TRUE(prompts().empty());
}

TEST_F(VideoTab, TheWriteSendsTheControlTableAndAReadFillsItBack) {
    startSim();
    // The width tag is the only control value that changes between the rows; sent is the complete
    // set of pairs, so a key too many fails as well.
    struct Case {
        const char* platform;
        int widthTag;
        std::map<std::string, std::string> sent;
    };
    // These follow from the control values set in the loop: compression tag 1 is MPEG4, band tag 9
    // is 0, quality tag 4 is 5, frequency tag 1 is 60 and row 1 of the matrix is "quality".
    // CONFIG_VIDEO_MFLIP is sent on both platforms, although only ZEP6930 reads it.
    const std::map<std::string, std::string> common = {{"CONFIG_VIDEO_FORMAT", "MPEG4"},
                                                       {"CONFIG_VIDEO_FPS", "15"},
                                                       {"CONFIG_VIDEO_BANDWIDTH", "0"},
                                                       {"CONFIG_VIDEO_QUALITY", "5"},
                                                       {"CONFIG_VIDEO_FREQ", "60"},
                                                       {"CONFIG_VIDEO_MFLIP", "3"},
                                                       {"CONFIG_VIDEO_RATECONTROL", "quality"},
                                                       {"CONFIG_VIDEO_INPUTOSDENABLE", "no"},
                                                       {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", "no"},
                                                       {"CONFIG_VIDEO_ENABLE_DELAYOPT", "yes"}};
    auto withWidth = [&](const char* w) {
        auto m = common;
        m["CONFIG_VIDEO_WIDTH"] = w;
        return m;
    };
    // The same width tag means different things: tag 0 is 1280 on ZEP6930, but on P1 the key is
    // left out altogether, and tag 3 there is 160.
    const Case cases[] = {{"ZEP6930", 0, withWidth("1280")}, {"P1", 0, common}, {"P1", 3, withWidth("160")}};
    size_t writes = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.platform) + " width tag " + std::to_string(k.widthTag));
        auto c = openOnVideo(k.platform);
        c->videoViewCompressPopUpButton->list().selectTag(1);
        c->videoViewResolutionPopUpButton->list().selectTag(k.widthTag);
        c->videoViewMaxFps->setValue("15");
        c->videoViewBandPopUpButton->list().selectTag(9);
        c->videoViewQualityPopUpButton->list().selectTag(4);
        c->videoViewPowerFrequencyPopUpButton->list().selectTag(1);
        c->videoViewConvertCameraPopUpButton->list().selectTag(3); // also where it is disabled
        c->videoViewCodeStreamIsVariable->selectCell(1, 0);
        c->videoViewShowTimeLabel->setState(ButtonState::Off);
        // Mixed counts as not on. It is sent as "no" and comes back as Off after the read below.
        c->videoViewInitAUheader->setState(ButtonState::Mixed);
        c->videoViewInitDelayEffect->setState(ButtonState::On);
        c->videoViewApply(nullptr);
        settle(*c->videoViewLocalSetting);
        ASSERT_TRUE(sim->waitRequests("set", "config", ++writes));
        const auto sent = sim->requests("set", "config");
        ASSERT_EQ(sent.size(), writes);
        EXPECT_TRUE(has(sent.back(), "\"ok\": true")) << sent.back();
        EXPECT_EQ(pairsOf(sent.back()), k.sent);
        // Apply must leave the mark of Done unset, and the window stays open after the answer.
        EXPECT_FALSE(c->isVideoViewDone);
        EXPECT_TRUE(delegate->calls.empty());
        // Other control values, then a read: what the camera stored comes back.
        c->videoViewCompressPopUpButton->list().selectTag(0);
        c->videoViewQualityPopUpButton->list().selectTag(0);
        c->videoViewCodeStreamIsVariable->selectCell(0, 0);
        c->videoViewInitDelayEffect->setState(ButtonState::Off);
        // Set to something else than what was sent, so that a read which fills nothing in cannot
        // pass the checks below.
        c->videoViewMaxFps->setValue("3");
        c->videoViewRefresh(nullptr);
        settle(*c->videoViewLocalSetting);
        EXPECT_EQ(c->videoViewCompressPopUpButton->list().selectedTag(), 1);
        EXPECT_EQ(c->videoViewQualityPopUpButton->list().selectedTag(), 4);
        EXPECT_EQ(c->videoViewCodeStreamIsVariable->selectedRow(), 1);
        EXPECT_EQ(c->videoViewInitDelayEffect->state(), ButtonState::On);
        EXPECT_EQ(c->videoViewInitAUheader->state(), ButtonState::Off);
        // ZEP6930 reads this key from the camera. P1 does not ask for it, and there the 15 comes
        // from the cache that the successful Apply filled.
        EXPECT_EQ(c->videoViewMaxFps->value(), "15");
        EXPECT_TRUE(prompts().empty());
        drop(c);
    }
}

// The mains frequency sets the limit: 25 with tag 0 and 30 with tag 1, both still allowed. Refusal
// happens before anything is sent.
TEST_F(VideoTab, TheFrameRateIsCheckedByTheMainsFrequency) {
    startSim();
    struct Case {
        int frequencyTag;
        const char* fps;
        const char* refusedKey; // null: sent
    };
    // The limits are tried from both sides, 25 and 26, 30 and 31. A sign, a letter and a number
    // too long to convert get the same message as a value over the limit. Zero is sent, and an
    // empty field is no error.
    const Case cases[] = {
        {0, "25", nullptr},
        {0, "26", "kIpcamLocalVideoViewMaxFps50HZ"},
        {0, "-1", "kIpcamLocalVideoViewMaxFps50HZ"},
        {0, "2a", "kIpcamLocalVideoViewMaxFps50HZ"},
        {0, "99999999999999999999999", "kIpcamLocalVideoViewMaxFps50HZ"},
        {1, "30", nullptr},
        {1, "31", "kIpcamLocalVideoViewMaxFps60HZ"},
        {0, "0", nullptr},
        {1, "0", nullptr},
        {0, "", nullptr},
        {1, "", nullptr},
    };
    auto c = openOnVideo("ZEP6930");
    c->videoViewCodeStreamIsVariable->selectCell(0, 0); // the matrix starts with no row, which sends nothing
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.frequencyTag) + " Hz tag, \"" + k.fps + "\"");
        c->videoViewPowerFrequencyPopUpButton->list().selectTag(k.frequencyTag);
        c->videoViewMaxFps->setValue(k.fps);
        // With the focus cleared, finding it in the frame rate field afterwards shows that the
        // refusal put it there.
        c->window()->makeFirstResponder(nullptr);
        // Set by hand to see that a refused Apply returns before it touches this mark.
        c->isVideoViewDone = true;
        c->videoViewApply(nullptr);
        if (k.refusedKey) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.refusedKey)});
            EXPECT_EQ(c->window()->firstResponder(), c->videoViewMaxFps);
            EXPECT_TRUE(c->isVideoViewDone);
        } else {
            ++sent;
            ASSERT_TRUE(sim->waitRequests("set", "config", sent));
            settle(*c->videoViewLocalSetting);
            const auto pairs = pairsOf(sim->requests("set", "config").back());
            // An empty field leaves its key out of the request instead of sending an empty value.
            if (*k.fps)
                EXPECT_EQ(pairs.at("CONFIG_VIDEO_FPS"), k.fps);
            else
                EXPECT_FALSE(pairs.count("CONFIG_VIDEO_FPS"));
            EXPECT_EQ(pairs.size(), *k.fps ? 11u : 10u); // the other keys go all the same
            EXPECT_TRUE(prompts().empty());
        }
        rig.loop->runForSec(3);
    }
    // Equal only if no refused row got as far as the camera.
    EXPECT_EQ(sim->requests("set", "config").size(), sent);
}

// A camera text that is not in a control's table leaves the control as it was, and the comparison
// is exact down to the case. The frame rate field is different: it is written at each fill, even
// with nothing to show.
TEST_F(VideoTab, AFillTakesOnlyListedTextsAndAlwaysSetsTheFrameRate) {
    startSim(R"("config": {"CONFIG_VIDEO_WIDTH": "800", "CONFIG_VIDEO_FORMAT": "MPEG4",
                "CONFIG_VIDEO_RATECONTROL": "quality", "CONFIG_VIDEO_ENABLE_DELAYOPT": "yes",
                "CONFIG_VIDEO_INPUTOSDENABLE": "YES", "CONFIG_VIDEO_BANDWIDTH": "2048",
                "CONFIG_VIDEO_MAXFPS": "30"})");
    // The tab is not opened through openOnVideo here, because the controls must hold known values
    // before the first read reaches them.
    auto c = open(camera("P1"));
    settle(*c->nameViewLocalSetting);
    c->videoViewResolutionPopUpButton->list().selectTag(2);
    c->videoViewShowTimeLabel->setState(ButtonState::On);
    c->videoViewMaxFps->setValue("12");
    c->showVideoSettingView(nullptr);
    settle(*c->videoViewLocalSetting);
    EXPECT_EQ(c->videoViewResolutionPopUpButton->list().selectedTag(), 2); // 800 is not in the table
    EXPECT_EQ(c->videoViewCompressPopUpButton->list().selectedTag(), 1);
    EXPECT_EQ(c->videoViewCodeStreamIsVariable->selectedRow(), 1);
    EXPECT_EQ(c->videoViewInitDelayEffect->state(), ButtonState::On);
    EXPECT_EQ(c->videoViewShowTimeLabel->state(), ButtonState::On); // "YES" is not "yes"
    // The camera's 2048 is listed in the band table under tag 8.
    EXPECT_EQ(c->videoViewBandPopUpButton->list().selectedTag(), 8);
    // Not read on this platform, not cached yet: the field is emptied; the maximum is not shown.
    EXPECT_EQ(c->videoViewMaxFps->value(), "");
    EXPECT_FALSE(c->videoDict.count("CONFIG_VIDEO_MAXFPS"));
    // Applied, the frame rate comes from the cache at the next read.
    c->videoViewMaxFps->setValue("20");
    c->videoViewApply(nullptr);
    settle(*c->videoViewLocalSetting);
    // Emptied, so the 20 seen after the read was put there by the fill.
    c->videoViewMaxFps->setValue("");
    c->videoViewRefresh(nullptr);
    settle(*c->videoViewLocalSetting);
    EXPECT_EQ(c->videoViewMaxFps->value(), "20");
    ASSERT_TRUE(sim->waitRequests("get", "config", 2));
    // The second read did not ask for the frame rate either, so the camera cannot be where the 20
    // came from.
    EXPECT_FALSE(has(sim->requests("get", "config").back(), "\"CONFIG_VIDEO_FPS\""));
    EXPECT_TRUE(prompts().empty());
}

// The result decides the outcome: 0 is silent, 1 gives the failure message of the operation, 2 is
// the wrong password and closes the window whatever the operation. Done closes after 0 and after
// 1, Apply after neither. No answer leaves the window open for another try.
TEST_F(VideoTab, TheAnswersOfReadsAndWrites) {
    enum Op { Refresh, Done, Apply };
    struct Row {
        const char* what;
        Op op;
        // A single scripted answer as a JSON object; {} stands for success.
        const char* action;
        const char* prompt;
        bool closed;
        std::function<void(Controller&)> check = {};
    };
    // Result 7 has no message of its own and is passed over in silence. The rows with a check also
    // look at the cache: a refused Apply keeps the camera's quality 3, an accepted one stores the
    // 5 and the 9 from the controls.
    const std::vector<Row> rows = {
        {"done, 0", Done, "{}", nullptr, true},
        {"done, 1", Done, R"({"result": "1"})", "kIpcamLocalVideoViewSettingFail", true},
        {"done, no answer", Done, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"done, 2", Done, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"apply, 1", Apply, R"({"result": "1"})", "kIpcamLocalVideoViewSettingFail", false,
         [](Controller& c) { EXPECT_EQ(c.videoDict.at("CONFIG_VIDEO_QUALITY"), "3"); }},
        {"apply, 7", Apply, R"({"result": "7"})", nullptr, false},
        {"apply, 0", Apply, "{}", nullptr, false,
         [](Controller& c) {
             EXPECT_EQ(c.videoDict.at("CONFIG_VIDEO_QUALITY"), "5");
             EXPECT_EQ(c.videoDict.at("CONFIG_VIDEO_FPS"), "9");
         }},
        {"refresh, 1", Refresh, R"({"result": "1"})", "kIpcamLocalVideoViewRefreshFail", false,
         [](Controller& c) {
             // A refused read empties the cache, and the frame rate field is emptied with it,
             // while the pop-up button keeps its selection.
             EXPECT_TRUE(c.videoDict.empty());
             EXPECT_EQ(c.videoViewMaxFps->value(), "");
             EXPECT_EQ(c.videoViewQualityPopUpButton->list().selectedTag(), 4); // left as it was
         }},
        {"refresh, no answer", Refresh, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"refresh, 2", Refresh, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The opening of the tab has used up the first "get config", so Refresh is the second one.
        // No write has been made yet, so Done and Apply send the first.
        const std::string key = row.op == Refresh ? "get/config#2" : "set/config#1";
        startSim(R"("config": {"CONFIG_VIDEO_QUALITY": "3", "CONFIG_VIDEO_FPS": "10"}, "script": {")" + key +
                 R"(": [)" + row.action + "]}");
        delegate->calls.clear();
        auto c = openOnVideo("ZEP6930");
        // The camera's quality 3 is tag 2; tag 4, selected next, stands for 5.
        ASSERT_EQ(c->videoViewQualityPopUpButton->list().selectedTag(), 2);
        c->videoViewQualityPopUpButton->list().selectTag(4);
        c->videoViewMaxFps->setValue("9");
        switch (row.op) {
        case Refresh:
            c->videoViewRefresh(nullptr);
            break;
        case Done:
            c->videoViewDone(nullptr);
            break;
        case Apply:
            c->videoViewApply(nullptr);
            break;
        }
        // The time limit has to pass before the client reports a missing answer, and no prompt may
        // show earlier.
        if (has(row.action, "drop")) {
            EXPECT_TRUE(prompts().empty());
            timeOut();
        }
        settle(*c->videoViewLocalSetting);
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        if (row.check) row.check(*c);
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

// After a successful write the cache is filled from the controls as they are when the answer is
// handled, key by key in a fixed order. A frame rate that no longer passes stops this part way, so
// the keys before it are new and those after it old.
TEST_F(VideoTab, AFrameRateThatIsNoLongerDigitsStopsTheCacheUpdate) {
    // The delay holds the answer back long enough for the field to be edited after the request has
    // gone.
    startSim(R"("config": {"CONFIG_VIDEO_QUALITY": "3", "CONFIG_VIDEO_FORMAT": "H264"},
                "script": {"set/config": [{"delay": 0.3}]})");
    auto c = openOnVideo("ZEP6930");
    c->videoViewCompressPopUpButton->list().selectTag(1);
    c->videoViewQualityPopUpButton->list().selectTag(4);
    c->videoViewMaxFps->setValue("12");
    c->videoViewApply(nullptr);
    c->videoViewMaxFps->setValue("x"); // edited while the write is under way
    settle(*c->videoViewLocalSetting);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalVideoViewMaxFpsIsWrong")});
    EXPECT_EQ(c->videoDict.at("CONFIG_VIDEO_FORMAT"), "MPEG4"); // before the frame rate in the order
    EXPECT_EQ(c->videoDict.at("CONFIG_VIDEO_QUALITY"), "3");    // after it: not stored
    EXPECT_FALSE(c->videoDict.count("CONFIG_VIDEO_FPS"));
}

// The state of the panel belongs to the window, not to one showing of the tab: going to the audio
// tab and back must not hide it again.
TEST_F(VideoTab, TheAdvancedPanelTogglesAndKeepsItsStateAcrossTabs) {
    startSim();
    auto c = openOnVideo("P1");
    ASSERT_TRUE(c->videoViewAdvanceSettingView->isHidden());
    // Found in the view tree and clicked, so that the wiring from the button to the controller is
    // tested too; the second toggle calls the method directly.
    auto* button = dynamic_cast<ui::Button*>(c->videoSettingView->findDescendant("videoViewShowAdvanceSetting"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->performClick());
    EXPECT_FALSE(c->videoViewAdvanceSettingView->isHidden());
    c->showAudioSettingView(nullptr);
    c->showVideoSettingView(nullptr);
    EXPECT_FALSE(c->videoViewAdvanceSettingView->isHidden());
    c->videoViewShowAdvanceSettingView(nullptr);
    EXPECT_TRUE(c->videoViewAdvanceSettingView->isHidden());
    // Showing each tab starts a read of its own; both are brought to an end before the test
    // leaves.
    settle(*c->audioViewLocalSetting);
    settle(*c->videoViewLocalSetting);
}

} // namespace
} // namespace vq::app::test
