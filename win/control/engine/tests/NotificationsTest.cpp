// ParseNotification as a table of bodies, and the delivery walk over call records of test
// controls: who gets a copy, and that each copy is its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/Notifications.h"

namespace {

// Builds XML notification bodies, runs them through ParseNotification and checks the filled
// record, then hands parsed records to DeliverNotification and looks at what arrives in the
// message queue. The parsing half is driven by a table whose rows differ from a good body in one
// respect, so a refusal points at that respect. The delivery half puts the settings of several
// controls in a FIFO list, delivers on the test thread and then empties each window's queue with
// take(). Each delivered message carries a heap record that the receiver has to free.
std::string alarm(const std::string& params, const std::string& notify = "Alarm") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><event><Notify>" + notify + "</Notify><Params>" + params +
           "</Params></event></ipcam>";
}
const std::string kAlarmParams = "<Netmode>Normal</Netmode><MsgID>7</MsgID><Reason>VMD</Reason><SN>SN1</SN>"
                                 "<OEMID>OEM</OEMID><UTC>1700000000</UTC><Zone>+8</Zone>";
const std::string kStatusParams =
    "<Reason>Online</Reason><Online>1</Online><SN>SN2</SN><OEMID>OEM</OEMID><UTC>1700000001</UTC>";
const std::string kAdParams = "<Name>Sale</Name><OEMID>OEM</OEMID><UTC>1700000002</UTC>";

// One row of the table: a body, the kind it is parsed under and the expected return value. The
// check runs only for rows that expect 0, so refused bodies carry nullptr.
struct Case {
    const char* what;
    int32_t kind;
    std::string body;
    int32_t result;
    std::function<void(const NotificationRecord&)> check;
};

// Changes the first match only, and returns the text as it was when nothing matches. A row whose
// search text no longer occurs in the parameters would therefore test the unchanged body without
// any notice, so keep these strings in step with the constants above.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Kind 1 goes with Alarm and StatusChange, kind 2 with Ad. The rows that cross them, such as an Ad
// body under kind 1, are well formed otherwise and fail on the mismatch alone. The status row
// searches for ">1<" with its brackets so that it hits Online and not the leading 1 of the UTC
// value.
std::vector<Case> cases() {
    return {
        {"an alarm by motion", 1, alarm(kAlarmParams), 0,
         [](const NotificationRecord& r) {
             EXPECT_STREQ(r.kind, "Alarm");
             EXPECT_STREQ(r.netmode, "Normal");
             EXPECT_STREQ(r.msgId, "7");
             EXPECT_STREQ(r.reason, "VMD");
             EXPECT_STREQ(r.sn, "SN1");
             EXPECT_STREQ(r.utc, "1700000000");
             EXPECT_STREQ(r.zone, "+8");
             // The record starts as zeros, so an empty string here shows that the parser accepted
             // the body without this element. The next two rows show when Line does matter: with
             // reason DIDO it is copied, and its absence is refused.
             EXPECT_STREQ(r.line, "") << "Line is not needed for VMD";
             EXPECT_STREQ(r.name, "");
         }},
        {"an alarm of a digital line", 1, alarm(replace(kAlarmParams, "VMD", "DIDO") + "<Line>2</Line>"), 0,
         [](const NotificationRecord& r) { EXPECT_STREQ(r.line, "2"); }},
        {"DIDO without Line", 1, alarm(replace(kAlarmParams, "VMD", "DIDO")), -1, nullptr},
        {"Reason of another letter case", 1, alarm(replace(kAlarmParams, "VMD", "vmd")), -1, nullptr},
        {"Netmode other than B2B or Normal", 1, alarm(replace(kAlarmParams, "Normal", "Normal ")), -1, nullptr},
        {"an alarm without Zone", 1, alarm(replace(kAlarmParams, "<Zone>+8</Zone>", "")), -1, nullptr},
        {"an alarm with an empty SN", 1, alarm(replace(kAlarmParams, "<SN>SN1</SN>", "<SN></SN>")), -1, nullptr},
        {"an empty optional element", 1, alarm(kAlarmParams + "<Account></Account><Message/>"), 0,
         [](const NotificationRecord& r) { EXPECT_STREQ(r.account, ""); }},
        {"an optional element whose first child is not text", 1, alarm(kAlarmParams + "<Account><a>x</a></Account>"),
         -1, nullptr},
        {"an alarm without Params", 1, "<ipcam><event><Notify>Alarm</Notify></event></ipcam>", -1, nullptr},
        {"an alarm with an empty Params", 1, alarm(""), -1, nullptr},
        {"a status change", 1, alarm(kStatusParams + "<Account>acc</Account>", "StatusChange"), 0,
         [](const NotificationRecord& r) {
             EXPECT_STREQ(r.kind, "StatusChange");
             EXPECT_STREQ(r.online, "1");
             EXPECT_STREQ(r.reason, "Online");
             EXPECT_STREQ(r.account, "acc");
             // A field that does not belong to the kind stays empty, although the same record type
             // has room for it.
             EXPECT_STREQ(r.zone, "") << "not a field of a status change";
         }},
        {"a status change with Online 2", 1, alarm(replace(kStatusParams, ">1<", ">2<"), "StatusChange"), -1, nullptr},
        {"a status change without Params: the kind only", 1,
         "<ipcam><event><Notify>StatusChange</Notify></event></ipcam>", 0,
         [](const NotificationRecord& r) {
             // The expected record has nothing but its kind set. Comparing the whole record byte
             // by byte also catches a field that was filled by mistake and that no single check
             // would name.
             NotificationRecord only{};
             CopyText(only.kind, "StatusChange");
             EXPECT_EQ(memcmp(&r, &only, sizeof r), 0);
         }},
        {"an advertisement", 2, alarm(kAdParams + "<Message>m</Message>", "Ad"), 0,
         [](const NotificationRecord& r) {
             EXPECT_STREQ(r.kind, "Ad");
             EXPECT_STREQ(r.name, "Sale");
             EXPECT_STREQ(r.message, "m");
             EXPECT_STREQ(r.sn, "") << "not a field of an advertisement";
         }},
        {"an advertisement with an empty Name", 2, alarm(replace(kAdParams, "Sale", ""), "Ad"), -1, nullptr},
        {"Ad under CType Notify", 1, alarm(kAdParams, "Ad"), -1, nullptr},
        {"an alarm under CType Ad", 2, alarm(kAlarmParams), -1, nullptr},
        {"kind alarm in lower case", 1, alarm(kAlarmParams, "alarm"), -1, nullptr},
        {"no Notify", 1, "<ipcam><event><Params>" + kAlarmParams + "</Params></event></ipcam>", -1, nullptr},
        {"not XML", 1, "<ipcam><event>", -1, nullptr},
        {"empty", 1, "", -1, nullptr},
        {"texts cut to their fields", 1,
         alarm(replace(kAlarmParams, "<MsgID>7</MsgID>", "<MsgID>" + std::string(100, 'i') + "</MsgID>") + "<Message>" +
               std::string(200, 'm') + "</Message>"),
         0,
         [](const NotificationRecord& r) {
             // Text that is too long is cut and the body is still accepted: 100 characters come
             // back as 63, and 200 as 127. Reading them back as C strings also shows that the cut
             // text is terminated.
             EXPECT_EQ(std::string(r.msgId), std::string(63, 'i'));
             EXPECT_EQ(std::string(r.message), std::string(127, 'm'));
         }},
        // Mini-XML refuses a document with bytes that are not UTF-8, so such a Name never reaches the
        // conversion: the body is not XML.
        {"a Name that is not UTF-8", 1, alarm(kAlarmParams + "<Name>\xFF\xFEname</Name>"), -1, nullptr},
        {"a Name outside the ANSI page", 1, alarm(kAlarmParams + "<Name>\xF0\x9F\x98\x80</Name>"), 0,
         [](const NotificationRecord& r) { EXPECT_STREQ(r.name, "?"); }},
        {"a UTF-8 Name in the ANSI page", 1, alarm(kAlarmParams + "<Name>caf\xC3\xA9</Name>"), 0,
         [](const NotificationRecord& r) { EXPECT_STREQ(r.name, GetACP() == 936 ? "caf\xA8\xA6" : "caf\xE9"); }},
    };
}

// Each row gets a fresh zeroed record, so no text can carry over from the row before. SCOPED_TRACE
// adds the row's name to a failure inside the lambdas, which would otherwise show only the line.
TEST(ParseNotification, TableOfBodies) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        NotificationRecord r{};
        memset(&r, 0, sizeof r);
        EXPECT_EQ(ParseNotification(c.body.c_str(), c.kind, &r), c.result);
        if (c.result == 0 && c.check) c.check(r);
    }
    NotificationRecord r{};
    EXPECT_EQ(ParseNotification(nullptr, 1, &r), -1);
    // The body is the one accepted under kind 1, so the unknown kind 3 alone causes the refusal.
    EXPECT_EQ(ParseNotification(alarm(kAlarmParams).c_str(), 3, &r), -1);
}

// A control: its window on the test thread and the records its Init gives the SIP thread.
struct Control {
    HWND window = nullptr;
    SessionStateRecord session{};
    MediaSettingsRecord settings{};
    // The settings record points at the session inside this same object. A Control must therefore
    // stay where it was built, neither copied nor moved, while a call list refers to it.
    Control(const char* serial, int32_t b2b, int32_t selection) {
        window = W32CreateWindowHandle();
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        CopyText(session.cameraSerial, serial);
        session.b2bMode = b2b;
        session.notifySelection = selection;
        settings.controlWindow = window;
        settings.sessionState = &session;
    }
    // The window may already be null, because a test can destroy it early. freeAll knows only the
    // copies that take() has fetched, so a test has to take what was delivered before its control
    // ends.
    ~Control() {
        freeAll();
        if (window) DestroyWindow(window);
        CloseHandle(session.mutex);
    }
    // The records waiting for this control, taken and freed.
    std::vector<NotificationRecord> take() {
        // Returns the records by value, while the heap originals go into the member vector and
        // live until freeAll. That lets a test compare their addresses after the take.
        std::vector<NotificationRecord> out;
        LocalMessage m{};
        int32_t c = 0, f = 0;
        // The filter names this window and this one message, so copies meant for other controls on
        // the same thread stay queued. The bound of 16 ends the loop even if messages kept coming.
        for (int i = 0; i < 16 && LocalPeekMessage(&m, nullptr, 0, &c, &f, window, WM_CAM_NOTIFY, WM_CAM_NOTIFY, 0, 0,
                                                   POSTBOX_PM_REMOVE);
             ++i) {
            // The message's wParam is the address of the record, and taking the message makes the
            // control its owner.
            auto* r = reinterpret_cast<NotificationRecord*>(m.wParam);
            out.push_back(*r);
            records.push_back(r);
        }
        return out;
    }
    std::vector<NotificationRecord*> records; // every copy taken, distinct and freed at the end
    void freeAll() {
        for (auto* r : records)
            free(r);
        records.clear();
    }
};

// Holds nodes that refer to records owned by the controls. Tests declare their controls first, so
// the list is destroyed before the records it refers to.
struct CallList {
    FifoList* list = ListCreate();
    ~CallList() {
        // The records are the controls'; only the nodes go.
        while (FifoNode* n = ListPopFront(list))
            free(n);
        // The list's mutex goes only after the last pop, and the list itself goes last because the
        // handle is read from it.
        CloseHandle(list->mutex);
        free(list);
    }
    void add(Control& c) { ListAppend(list, &c.settings, sizeof c.settings); }
};

NotificationRecord parsed(const std::string& body, int32_t kind) {
    NotificationRecord r{};
    // An EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a record.
    EXPECT_EQ(ParseNotification(body.c_str(), kind, &r), 0);
    return r;
}

TEST(DeliverNotification, EachSelectingControlGetsItsOwnCopy) {
    LocalMessage m{};
    int32_t c = 0, f = 0;
    // Peeks on the test thread before anything is delivered. The last argument is 0 and not the
    // remove flag that take() passes, so nothing is taken from the queue.
    LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
    // The serial numbers work against the selections on purpose: b has another serial than the
    // alarm's SN1 but selects alarms, while ads and none have SN1 but do not. In normal mode only
    // the selection may decide.
    Control a("SN1", 0, kNotifyAlarms), b("SN9", 0, kNotifyAlarms | kNotifyAdverts), ads("SN1", 0, kNotifyAdverts),
        none("SN1", 0, 0);
    CallList calls;
    for (Control* x : {&a, &b, &ads, &none})
        calls.add(*x);
    const NotificationRecord alarmRecord = parsed(alarm(kAlarmParams), 1);
    // The return value counts the copies delivered, here those of a and b.
    EXPECT_EQ(DeliverNotification(calls.list, 1, alarmRecord), 2);
    auto ra = a.take(), rb = b.take();
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(memcmp(&ra[0], &alarmRecord, sizeof alarmRecord), 0);
    // Each receiver frees what it gets, so one record shared by two controls would be freed twice.
    EXPECT_NE(a.records[0], b.records[0]) << "each control has its own record";
    EXPECT_TRUE(ads.take().empty());
    EXPECT_TRUE(none.take().empty());

    EXPECT_EQ(DeliverNotification(calls.list, 2, parsed(alarm(kAdParams, "Ad"), 2)), 2);
    EXPECT_EQ(b.take().size(), 1u);
    EXPECT_EQ(ads.take().size(), 1u);
    EXPECT_TRUE(a.take().empty());
}

TEST(DeliverNotification, ARelayedAlarmReachesOnlyItsCamerasControl) {
    LocalMessage m{};
    int32_t c = 0, f = 0;
    LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
    // The list order matters. The first control selects alarms but has another serial, the second
    // matches by serial with selection 0, and the third would match both ways but comes too late.
    Control other("SN7", 1, kNotifyAlarms), mine("SN1", 1, 0), after("SN1", 1, kNotifyAlarms);
    CallList calls;
    for (Control* x : {&other, &mine, &after})
        calls.add(*x);
    const NotificationRecord relayed = parsed(alarm(replace(kAlarmParams, "Normal", "B2B")), 1);
    EXPECT_EQ(DeliverNotification(calls.list, 1, relayed), 1);
    EXPECT_TRUE(other.take().empty());
    EXPECT_EQ(mine.take().size(), 1u) << "by serial number, whatever its selection";
    EXPECT_TRUE(after.take().empty()) << "the walk ends after the one delivery";
    // The same alarm in normal mode goes by selection.
    EXPECT_EQ(DeliverNotification(calls.list, 1, parsed(alarm(kAlarmParams), 1)), 2);
    // Both controls are in relay mode and still get the normal alarm, as their selection asks for
    // it.
    EXPECT_EQ(other.take().size() + after.take().size(), 2u);
}

TEST(DeliverNotification, AGoneWindowLosesItsCopy) {
    Control gone("SN1", 0, kNotifyAlarms), live("SN1", 0, kNotifyAlarms);
    LocalMessage m{};
    int32_t c = 0, f = 0;
    LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
    DestroyWindow(gone.window); // the call record still names it
    // Cleared so that the destructor does not destroy the window a second time. The settings
    // record keeps the old handle, which is what the delivery will try.
    gone.window = nullptr;
    CallList calls;
    // The dead window comes first, so the walk has to go on past the failed delivery to reach the
    // live one. The expected count of 1 leaves the failed copy out.
    calls.add(gone);
    calls.add(live);
    // Under AddressSanitizer a copy that was not freed shows as a leak.
    EXPECT_EQ(DeliverNotification(calls.list, 1, parsed(alarm(kAlarmParams), 1)), 1);
    EXPECT_EQ(live.take().size(), 1u);
}

} // namespace
