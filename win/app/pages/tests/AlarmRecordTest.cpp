// The alarm family's store and exchanges: the entry table and the windows' lists, the LAN get and
// set over the recording DevSetup fake (exports stopping at the first failure, the card-full values
// in the storage policy record, what a page's and a dialog's set store), and the cloud camera's
// get and set over the fake control, one table of call scripts.
#include <gtest/gtest.h>

#include <algorithm>

#include "AlarmRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "lists/LocalFrame.h"
#include "pages/LanAccess.h"
#include "w32/winwndext.h"

using namespace pagestest;
using namespace alarmtest;
using pages::AlarmWindow;
using vq::apptest::FakeDevSetup;

namespace {

// Gives a key in the form in which the fake records key arguments, so expected keys can be
// compared with recorded ones as text. The ten characters and the ending zero fit well within the
// 16 bytes.
std::string Hex(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", key);
    return text;
}

// Builds the expected keys from three runs of 25, 10 and 4, which make the 39 entries. The gaps
// between the runs matter as much as the runs, since a LAN get asks for exactly these keys.
TEST(AlarmStore, TheEntriesInTheirOrderAndTheWindowsLists) {
    const auto& entries = pages::AlarmEntries();
    ASSERT_EQ(entries.size(), 39u);
    // 0x88 to 0xA0, 0xA2 to 0xAB, 0xBA to 0xBD.
    std::vector<uint32_t> expected;
    for (uint32_t k = 0x88; k <= 0xA0; ++k)
        expected.push_back(0x0C000000 | k);
    for (uint32_t k = 0xA2; k <= 0xAB; ++k)
        expected.push_back(0x0C000000 | k);
    for (uint32_t k = 0xBA; k <= 0xBD; ++k)
        expected.push_back(0x0C000000 | k);
    // With the LAN flag set, the page's list is the whole table in table order. Without it, the
    // list shrinks to the single cloud key for the alarm switch.
    EXPECT_EQ(pages::AlarmGetList(AlarmWindow::Page, true), expected);
    EXPECT_EQ(pages::AlarmGetList(AlarmWindow::Page, false), std::vector<uint32_t>{0xFD000032});
    // The dialog has an order of its own: 0xA8 comes last instead of between 0xA7 and 0xA9, and
    // 0xA6 is left out because it has no place in the record. The comparison is by position, so a
    // reordering fails here.
    EXPECT_EQ(pages::AlarmGetList(AlarmWindow::OptionDialog, true),
              (std::vector<uint32_t>{0x0C0000A2, 0x0C0000A3, 0x0C0000A4, 0x0C0000A5, 0x0C0000A7, 0x0C0000A9, 0x0C0000AA,
                                     0x0C0000AB, 0x0C0000A8}));
    struct Row {
        uint32_t key;
        const char* name;
        pages::AlarmStore store;
    };
    const Row rows[] = {
        {0x0C000088, "CONFIG_ALARM_ENABLE", pages::AlarmStore::Record},
        {0x0C00008E, "CONFIG_DIDO_BEGINHOUR", pages::AlarmStore::Record},
        {0x0C000091, "CONFIG_DIDO_ENDMIN", pages::AlarmStore::Record},
        {0x0C000098, "CONFIG_MOTION_ENDMIN", pages::AlarmStore::Record},
        {0x0C0000A6, "CONFIG_SNAPSHOT_IMAGE_HEIGHT", pages::AlarmStore::NotKept},
        {0x0C0000BA, "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", pages::AlarmStore::StoragePolicy},
        {0x0C0000BB, "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", pages::AlarmStore::StoragePolicy},
        {0x0C0000BD, "CONFIG_IMAGE_SEND_BYEMAIL", pages::AlarmStore::Record},
    };
    for (const Row& row : rows) {
        const pages::AlarmEntry* e = pages::FindAlarmEntry(row.key);
        // Must stop the test on a null entry, since the next lines read through the pointer.
        ASSERT_NE(e, nullptr) << Hex(row.key);
        EXPECT_STREQ(e->name, row.name);
        EXPECT_EQ(e->store, row.store) << row.name;
    }
    // 0xA1 lies in the gap between the first two runs, so a lookup by range instead of by entry
    // would wrongly find it.
    EXPECT_EQ(pages::FindAlarmEntry(0x0C0000A1), nullptr);
    // Every kept entry has a 16-byte place of its own.
    EntryPtr entry = LanEntry();
    std::vector<char*> places;
    // AlarmText gives null for a key without a place, so the 39 entries yield 38 pointers; the
    // missing one is the snapshot height. Keys of the storage policy resolve into the second
    // record passed.
    for (const auto& e : entries)
        if (char* p = pages::AlarmText(pages::Alarm(*entry), pages::StoragePolicy(*entry), e.key)) places.push_back(p);
    EXPECT_EQ(places.size(), 38u);
    // Once sorted, only neighbours need comparing: if each place starts at least kValueTextSize
    // bytes after the one before it, no two texts can overlap, even when filled to the end.
    std::sort(places.begin(), places.end());
    for (size_t i = 1; i < places.size(); ++i)
        EXPECT_GE(places[i] - places[i - 1], static_cast<ptrdiff_t>(pages::kValueTextSize));
    // Only the exact lower-case "yes" switches a flag on; a different case or an empty text counts
    // as off.
    EXPECT_TRUE(pages::AlarmFlag("yes"));
    EXPECT_FALSE(pages::AlarmFlag("Yes"));
    EXPECT_FALSE(pages::AlarmFlag(""));
}

// Fixture for the LAN exchanges: one camera entry with its alarm handle already made, a recording
// DevSetup, and recorders for the sheet calls and the messages shown. The tests set the block's
// loaded and changed flags by hand and then check what the exchange made of them.
class AlarmLan : public ::testing::Test {
protected:
    void SetUp() override {
        UseAlarmTexts();
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        app::Lan().scan = vq::apptest::MakeHandle(900);
        pages::EnsureRecordHandle(*entry, pages::kRecordAlarm);
        // Clearing comes last, so calls made while preparing the handle do not count. The tests
        // compare whole call lists and indexes, which would shift otherwise.
        dev.calls.clear();
    }
    void TearDown() override {
        // The scan handle and the resource strings live outside the fixture, so they are reset
        // here to keep them from reaching the next test.
        app::Lan().scan = nullptr;
        SetResourceStrings(nullptr);
    }
    // Builds a fresh transport that merely points at the fixture's members. The cloud test also
    // fills window and control, which the LAN exchanges here run without.
    pages::AlarmTransport Transport() {
        pages::AlarmTransport t;
        t.entry = entry.get();
        t.sheet = &sheet;
        t.messenger = &messages;
        return t;
    }
    // Collects the second recorded argument of each matching call, which is the key as text, in
    // call order.
    std::vector<std::string> Keys(const std::string& call) {
        std::vector<std::string> keys;
        for (const auto& c : dev.callsOf(call))
            keys.push_back(c.args[1]);
        return keys;
    }
    // Declared before the entry, so it is built first and still stands when the entry is
    // destroyed.
    FakeDevSetup dev;
    EntryPtr entry = LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
};

std::vector<std::string> HexKeys(const std::vector<uint32_t>& keys) {
    std::vector<std::string> out;
    for (uint32_t k : keys)
        out.push_back(Hex(k));
    return out;
}

// A full page get: 39 keys are asked for, 38 are exported into the two records, then loaded is set
// and changed is cleared. The changed flag is raised beforehand so that its clearing can be seen.
TEST_F(AlarmLan, ThePagesGetAsksFor39AndStores38) {
    const auto answers = CameraAlarmValues();
    dev.configAnswers = answers;
    entry->blocks[pages::kRecordAlarm].changed = 1;
    ASSERT_TRUE(pages::AlarmLanGet(Transport(), AlarmWindow::Page));
    const auto adds = dev.callsOf("LocalConfigAdd");
    ASSERT_EQ(adds.size(), 39u);
    for (const auto& add : adds) {
        // A get names keys without values, so the value argument is recorded as "(null)".
        EXPECT_EQ(add.args[2], "(null)");
        EXPECT_EQ(add.args[3], "1");
    }
    const std::vector<std::string> exports = Keys("LocalConfigExport");
    ASSERT_EQ(exports.size(), 38u);
    // The height is still asked for although it is never exported. Its index is 29: the first run
    // takes 0 to 24, and 0xA2 to 0xA5 take 25 to 28.
    EXPECT_EQ(Keys("LocalConfigAdd")[29], Hex(0x0C0000A6));
    EXPECT_EQ(std::count(exports.begin(), exports.end(), Hex(0x0C0000A6)), 0) << "the height is not kept";
    // The adds take indexes 0 to 38, so index 39 shows the query following them directly, with no
    // other call in front.
    EXPECT_EQ(dev.names()[39], "LocalConfigQueryExecute");
    const pages::AlarmRecord& r = pages::Alarm(*entry);
    EXPECT_STREQ(r.alarmEnable, "yes");
    EXPECT_STREQ(r.motionSchedule[0], "8");
    EXPECT_STREQ(r.motionSchedule[1], "30");
    EXPECT_STREQ(r.imageMaxSize, "512");
    EXPECT_STREQ(r.timeOverlay, "yes");
    // These two answers came through the same query as the rest but land in the storage policy
    // record, not in the alarm record.
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "no");
    EXPECT_STREQ(pages::StoragePolicy(*entry).overwriteOnOutOfSpace, "yes");
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 1);
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// The camera's answer has 19 characters while a place holds 16 bytes, so 15 characters and the
// ending zero remain. None of the nine keys is without a place, so adds and exports match one for
// one. The block counts as loaded even though the other fields were not read.
TEST_F(AlarmLan, TheOptionDialogsGetAsksForItsNineAndALongTextIsCut) {
    dev.configAnswers = CameraAlarmValues();
    dev.configAnswers[0x0C0000A4] = "1234567890123456789";
    ASSERT_TRUE(pages::AlarmLanGet(Transport(), AlarmWindow::OptionDialog));
    EXPECT_EQ(Keys("LocalConfigAdd"), HexKeys(pages::AlarmGetList(AlarmWindow::OptionDialog, true)));
    EXPECT_EQ(Keys("LocalConfigExport"), Keys("LocalConfigAdd"));
    EXPECT_STREQ(pages::Alarm(*entry).videoMaxSize, "123456789012345");
    EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, "") << "not asked for";
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 1);
}

TEST_F(AlarmLan, AFailingExportEndsTheExportsAndTheRestKeepTheirTexts) {
    StoreAlarmValues(*entry, {{0x0C000088, "old1"}, {0x0C000089, "old2"}, {0x0C00008A, "old3"}, {0x0C0000BD, "old4"}});
    // StoreAlarmValues sets loaded to 1, so it is lowered again; otherwise the check at the end
    // would pass without the get doing anything.
    entry->blocks[pages::kRecordAlarm].loaded = 0;
    dev.configAnswers = CameraAlarmValues();
    // The first export, for 0x88, succeeds and the second, for 0x89, fails. The count of two shows
    // that no third export is tried. The get still reports success and marks the block loaded, so
    // a record may hold new and old texts side by side.
    dev.willReturn("LocalConfigExport", {0, -1});
    ASSERT_TRUE(pages::AlarmLanGet(Transport(), AlarmWindow::Page));
    EXPECT_EQ(dev.count("LocalConfigExport"), 2u);
    const pages::AlarmRecord& r = pages::Alarm(*entry);
    EXPECT_STREQ(r.alarmEnable, "yes");
    EXPECT_STREQ(r.outputEnable, "old2") << "the failing export leaves its text";
    EXPECT_STREQ(r.outputDuration, "old3");
    EXPECT_STREQ(r.sendByEmail, "old4");
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 1);
}

// Failures before the exports: the result is false, one message is shown, and neither the stored
// text nor the two flags change. The error code picks the reason in brackets, for example 4 for a
// timeout; without a handle there is no code to tell and the brackets are left out.
TEST_F(AlarmLan, AFailedGetOrAMissingHandleIsToldWithTheWindowsCaption) {
    struct Row {
        const char* name;
        AlarmWindow window;
        bool handle;
        int addFails; // the add that fails, -1 none
        bool queryFails;
        int32_t code;
        std::string text, caption;
        size_t adds;
    };
    const Row rows[] = {
        {"query times out", AlarmWindow::Page, true, -1, true, 4, "获取失败 [超时]!", kAlarmCaption, 39},
        {"an add refused", AlarmWindow::Page, true, 2, false, 3, "获取失败 [无效参数]!", kAlarmCaption, 3},
        {"no handle", AlarmWindow::Page, false, -1, false, 0, "获取失败!", kAlarmCaption, 0},
        {"dialog, no handle", AlarmWindow::OptionDialog, false, -1, false, 0, "获取失败!", "提示", 0},
        {"dialog, refused", AlarmWindow::OptionDialog, true, -1, true, 1, "获取失败 [操作失败]!", "提示", 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dev.calls.clear();
        messages.shown.clear();
        StoreAlarmValues(*entry, {{0x0C000088, "old"}});
        entry->blocks[pages::kRecordAlarm].loaded = 0;
        entry->blocks[pages::kRecordAlarm].changed = 1;
        // The handle is put aside for the rows that run without one. It is given back right after
        // the call, before an ASSERT can leave the test, so the entry does not lose it.
        void* handle = entry->blocks[pages::kRecordAlarm].handle;
        if (!row.handle) entry->blocks[pages::kRecordAlarm].handle = nullptr;
        dev.errorCode = row.code;
        dev.configAnswers = CameraAlarmValues();
        if (row.addFails >= 0) {
            // Builds the results up to the refused add: for addFails 2 these are 0, 0 and -1. The
            // get must stop there, which gives the 3 adds the row expects and no query.
            std::vector<int32_t> script(static_cast<size_t>(row.addFails), 0);
            script.push_back(-1);
            for (int32_t v : script)
                dev.willReturn("LocalConfigAdd", {v});
        }
        if (row.queryFails) dev.willReturn("LocalConfigQueryExecute", {-1});
        EXPECT_FALSE(pages::AlarmLanGet(Transport(), row.window));
        entry->blocks[pages::kRecordAlarm].handle = handle;
        EXPECT_EQ(dev.count("LocalConfigAdd"), row.adds);
        EXPECT_EQ(dev.count("LocalConfigExport"), 0u);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, row.text);
        EXPECT_EQ(messages.shown[0].caption, row.caption);
        EXPECT_EQ(messages.shown[0].style, 16u);
        // The old text, loaded at 0 and changed at 1 are what was set before the call, so a failed
        // get neither overwrites an edit nor marks the block as read.
        EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, "old");
        EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 0);
        EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 1);
    }
}

// Runs three sets one after the other on the same entry, so each part starts from what the one
// before it stored. The working copies differ from the records in one field each, which shows
// whether a record was replaced.
TEST_F(AlarmLan, WhatThePagesAndADialogsSetStore) {
    StoreAlarmValues(*entry, CameraAlarmValues());
    pages::ChangeList changes;
    changes.Add(0x0C000088, "no");
    changes.Add(0x0C0000BA, "yes");
    pages::AlarmRecord working = pages::Alarm(*entry);
    std::snprintf(working.alarmEnable, sizeof working.alarmEnable, "no");
    pages::StoragePolicyValues policy = pages::StoragePolicy(*entry);
    std::snprintf(policy.stopOnOutOfSpace, sizeof policy.stopOnOutOfSpace, "yes");

    // A dialog: only the changed flag follows.
    entry->blocks[pages::kRecordAlarm].changed = 1;
    entry->blocks[pages::kRecordStoragePolicy].changed = 1;
    ASSERT_TRUE(pages::AlarmLanSet(Transport(), AlarmWindow::OptionDialog, changes, &working, &policy));
    // Two changes lead to four adds, so the set puts more on the list than the changes themselves.
    // RemoveAll comes before them and the commit after them.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"LocalConfigRemoveAll", "LocalConfigAdd", "LocalConfigAdd",
                                                     "LocalConfigAdd", "LocalConfigAdd", "LocalConfigCommitExecute"}));
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
    EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, "yes");
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "no");
    // The dialog leaves the storage policy's flag raised, although the change list holds a policy
    // key.
    EXPECT_EQ(entry->blocks[pages::kRecordStoragePolicy].changed, 1);
    EXPECT_TRUE(sheet.calls.empty());

    // The page: the working copies replace the records.
    entry->blocks[pages::kRecordAlarm].changed = 1;
    ASSERT_TRUE(pages::AlarmLanSet(Transport(), AlarmWindow::Page, changes, &working, &policy));
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
    EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, "no");
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "yes");
    EXPECT_EQ(entry->blocks[pages::kRecordStoragePolicy].changed, 0);
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"UpdateApplyButton"});

    // A value DevSetup refuses: the reason in brackets, nothing stored.
    dev.errorCode = 3;
    dev.willReturn("LocalConfigAdd", {0, 0, -1});
    entry->blocks[pages::kRecordAlarm].changed = 1;
    // The record holds "no" since the page's set, so the working copy is turned to "yes"; if the
    // refused set stored it anyway, the check below would see the difference.
    std::snprintf(working.alarmEnable, sizeof working.alarmEnable, "yes");
    EXPECT_FALSE(pages::AlarmLanSet(Transport(), AlarmWindow::Page, changes, &working, &policy));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "设置失败 [无效参数]!");
    EXPECT_EQ(messages.shown[0].caption, kAlarmCaption);
    EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, "no");
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 1);
}

// ---- The cloud camera -------------------------------------------------------------------------------
enum class Op { Get, Set };

// One call script with its expected outcome. The defaults describe an online, idle camera whose
// slot opens and which answers "yes", while the expected result defaults to a failure that leaves
// the stored "no" in place. A row therefore sets only what differs.
struct CloudRow {
    CloudRow(const char* n, Op o) : name(n), op(o) {}
    const char* name;
    Op op;
    int32_t online = 1;
    bool busy = false;
    int32_t initResult = 0;
    // The slot is what RemoteConfigInit returns, where 0 means none was opened. The finish script
    // is the result of the query or the commit; left empty, the call gives the default 0.
    std::vector<int32_t> slot = {7}, finish;
    std::string answer = "yes";
    // Expected.
    std::vector<std::string> calls;
    std::string message; // "" none
    std::string caption = kAlarmCaption;
    uint32_t style = 16;
    bool ok = false;
    std::string stored = "no";
    std::vector<std::string> sheetCalls;
};

// Lists the control calls for each way through a get and a set. The session status is acquired
// first and released last, with the slot opened and closed in between; a path that fails early
// still undoes what it had taken.
std::vector<CloudRow> CloudRows() {
    const std::vector<std::string> get = {"AcquireSessionIdleStatus", "RemoteConfigInit",   "RemoteConfigAdd",
                                          "RemoteConfigQuery",        "RemoteConfigExport", "RemoteConfigUninit",
                                          "ReleaseSessionIdleStatus"};
    const std::vector<std::string> set = {"AcquireSessionIdleStatus", "RemoteConfigInit",   "RemoteConfigAdd",
                                          "RemoteConfigCommit",       "RemoteConfigUninit", "ReleaseSessionIdleStatus"};
    // Every get row expects this pair, even those that end before the first control call. No set
    // row does.
    const std::vector<std::string> buttons = {"DisableButtons", "EnableButtons"};
    std::vector<CloudRow> rows;
    {
        CloudRow r("get: stored", Op::Get);
        r.calls = get;
        r.ok = true;
        r.stored = "yes";
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        // The answer "<NULL>" is a success without a value: the switch keeps its "no", yet the
        // block counts as loaded and its changed flag is cleared.
        CloudRow r("get: <NULL> keeps the switch", Op::Get);
        r.answer = "<NULL>";
        r.calls = get;
        r.ok = true;
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        // The expected calls stay empty: an offline camera ends the get before the session status
        // is acquired, with a false result and no message.
        CloudRow r("get: offline ends quietly", Op::Get);
        r.online = 0;
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        // A refused acquire ends the path at once. There is no release, because nothing was taken.
        CloudRow r("get: busy", Op::Get);
        r.busy = true;
        r.calls = {"AcquireSessionIdleStatus"};
        r.message = "当前应用正忙，请稍候再试！";
        r.caption = "提示";
        r.style = 0;
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        // With no slot opened there is nothing to close, so only the status is released. A get
        // says nothing here, unlike the set with the same script.
        CloudRow r("get: no slot ends quietly", Op::Get);
        r.slot = {0};
        r.calls = {"AcquireSessionIdleStatus", "RemoteConfigInit", "ReleaseSessionIdleStatus"};
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        CloudRow r("get: query fails, no reason", Op::Get);
        r.finish = {-1};
        // The error code is read before the slot is closed. It is 0 by default in this test, so
        // the message carries no reason in brackets.
        r.calls = {"AcquireSessionIdleStatus",   "RemoteConfigInit",   "RemoteConfigAdd",         "RemoteConfigQuery",
                   "RemoteConfigQueryErrorCode", "RemoteConfigUninit", "ReleaseSessionIdleStatus"};
        r.message = "获取失败!";
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        // An entry whose stored init result is -1 gets Init called once more, under the acquired
        // status. When that fails too, no slot is opened and the status is still released.
        CloudRow r("get: Init fails again", Op::Get);
        r.initResult = -1;
        r.calls = {"AcquireSessionIdleStatus", "Init", "ReleaseSessionIdleStatus"};
        r.message = "初始化失败！";
        r.sheetCalls = buttons;
        rows.push_back(r);
    }
    {
        CloudRow r("set: stored, the buttons left alone", Op::Set);
        r.calls = set;
        r.ok = true;
        r.stored = "yes";
        r.sheetCalls = {"UpdateApplyButton"};
        rows.push_back(r);
    }
    {
        // A set does not look at the online flag, so the calls are the same as for an online
        // camera.
        CloudRow r("set: an offline camera is still asked", Op::Set);
        r.online = 0;
        r.calls = set;
        r.ok = true;
        r.stored = "yes";
        r.sheetCalls = {"UpdateApplyButton"};
        rows.push_back(r);
    }
    {
        CloudRow r("set: busy", Op::Set);
        r.busy = true;
        r.calls = {"AcquireSessionIdleStatus"};
        r.message = "当前应用正忙，请稍候再试！";
        r.caption = "提示";
        r.style = 0;
        rows.push_back(r);
    }
    {
        // The calls are those of the get without a slot, but here the user is told, since a change
        // was not carried out.
        CloudRow r("set: no slot is told", Op::Set);
        r.slot = {0};
        r.calls = {"AcquireSessionIdleStatus", "RemoteConfigInit", "ReleaseSessionIdleStatus"};
        r.message = "设置失败!";
        rows.push_back(r);
    }
    {
        CloudRow r("set: commit fails", Op::Set);
        r.finish = {-1};
        r.calls = {"AcquireSessionIdleStatus",   "RemoteConfigInit",   "RemoteConfigAdd",         "RemoteConfigCommit",
                   "RemoteConfigQueryErrorCode", "RemoteConfigUninit", "ReleaseSessionIdleStatus"};
        r.message = "设置失败!";
        rows.push_back(r);
    }
    return rows;
}

class AlarmCloud : public skinapp::SkinTest {
protected:
    void SetUp() override {
        // The override replaces the base's SetUp, so it has to call it itself.
        SkinTest::SetUp();
        UseAlarmTexts();
    }
};

// Runs each script with its own gate, control, window and entry, so no scripted result or recorded
// call carries over to the next row. The final state is then checked against the row: result,
// calls, message, record, flags, and the balance of slot, status and wait cursor.
TEST_F(AlarmCloud, EveryPathEndsWithTheSlotClosedAndTheStatusReleased) {
    for (const CloudRow& row : CloudRows()) {
        SCOPED_TRACE(row.name);
        vq::apptest::FakeIdleGate gate;
        gate.busy = row.busy;
        vq::apptest::FakeControlHost host;
        PropertyHost window;
        ASSERT_TRUE(window.Open());
        vq::apptest::FakeControl* control = host.Control(app::kDevicePropertyControlId);
        ASSERT_NE(control, nullptr);
        for (DISPID id : {1, 2, 28, 31, 33, 34, 35})
            control->setDefault(id, 0);
        // Init fails whenever it is called, which happens only in the row whose stored init result
        // is -1.
        control->willReturn(1, {-1});
        control->willReturn(27, row.slot);
        // The same script goes to the query for a get and to the commit for a set.
        if (!row.finish.empty()) control->willReturn(row.op == Op::Get ? 31 : 33, row.finish);
        control->setDefaultText(32, row.answer);

        EntryPtr entry = CloudEntry();
        entry->online = row.online;
        entry->initResult = row.initResult;
        std::snprintf(pages::Alarm(*entry).alarmEnable, pages::kValueTextSize, "no");
        entry->blocks[pages::kRecordAlarm].changed = 1;
        StoreAlarmValues(*entry, {{0x0C0000BA, "keep"}});
        // Storing "keep" also set loaded to 1, so it is lowered to let the later check tell a
        // successful get from the other paths.
        entry->blocks[pages::kRecordAlarm].loaded = 0;
        entry->blocks[pages::kRecordStoragePolicy].changed = 1;

        pages::RecordingSheet sheet;
        pages::RecordingMessenger messages;
        pages::AlarmTransport t;
        t.entry = entry.get();
        t.window = &window;
        t.sheet = &sheet;
        t.messenger = &messages;
        t.control = &window.m_ctl;
        // The count before the exchange is the baseline; the same count afterwards shows that no
        // path leaves a wait cursor behind.
        const int cursor = W32GetWaitCursorCount();
        bool ok;
        if (row.op == Op::Get) {
            ok = pages::AlarmCloudGet(t);
        } else {
            pages::ChangeList changes;
            changes.Add(pages::kAlarmEnableRemoteKey, "yes");
            pages::AlarmRecord working = pages::Alarm(*entry);
            std::snprintf(working.alarmEnable, sizeof working.alarmEnable, "yes");
            ok = pages::AlarmCloudSet(t, changes, working);
        }
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(control->names(), row.calls);
        if (row.message.empty()) {
            // The streamed text is evaluated only when the check fails, so the first element
            // exists whenever it is read.
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.message);
            EXPECT_EQ(messages.shown[0].caption, row.caption);
            EXPECT_EQ(messages.shown[0].style, row.style);
        }
        EXPECT_STREQ(pages::Alarm(*entry).alarmEnable, row.stored.c_str());
        const PageBlock& block = entry->blocks[pages::kRecordAlarm];
        // Only a successful get marks the block loaded. A successful set clears the changed flag
        // but leaves loaded at 0.
        EXPECT_EQ(block.loaded, row.op == Op::Get && row.ok ? 1 : 0);
        EXPECT_EQ(block.changed, row.ok ? 0 : 1);
        // The slot is closed within the exchange and is not kept in the block, unlike the handle
        // of a LAN entry.
        EXPECT_EQ(block.handle, nullptr);
        EXPECT_EQ(gate.holders, 0);
        // The slot is closed once if it was opened and not at all otherwise. A slot of 0 and a
        // busy camera both give 0: the first because the open failed, the second because it was
        // never tried.
        EXPECT_EQ(control->count(34), control->count(27) == 1 && row.slot[0] != 0 ? 1u : 0u);
        EXPECT_EQ(W32GetWaitCursorCount(), cursor);
        EXPECT_EQ(sheet.calls, row.sheetCalls);
        EXPECT_TRUE(sheet.buttonsOn);
        // The cloud set never touches the storage policy.
        EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "keep");
        EXPECT_EQ(entry->blocks[pages::kRecordStoragePolicy].changed, 1);
        // The size is tested before the third call is looked at, since the busy row has one call
        // and the offline row none. Where no slot opened, the third call is the release, so the
        // add is checked only where there was one.
        if (row.op == Op::Get && !row.calls.empty() && row.calls.size() > 2 && row.calls[2] == "RemoteConfigAdd") {
            const auto& add = control->calls[2];
            ASSERT_EQ(add.args.size(), 4u);
            // The argument is held as a signed number and this key has its top bit set, so it is
            // cast before the comparison. The empty text after it shows that a get sends no value.
            EXPECT_EQ(static_cast<uint32_t>(add.args[1].l), 0xFD000032u);
            EXPECT_EQ(add.args[2].text, "");
        }
    }
}

} // namespace
