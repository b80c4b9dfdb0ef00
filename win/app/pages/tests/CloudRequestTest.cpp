// The cloud request as call scripts of the fake control, one table: every row runs one get or set
// on a video page record and is held to the control calls in order, the message shown, what the
// entry and the record keep, and the way out (slot closed and the record's field cleared, the busy
// status given back, the buttons on, the wait cursor off).
#include <gtest/gtest.h>

#include "PagesRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeIdleGate.h"
#include "pages/CloudRequest.h"
#include "w32/winwndext.h"

using namespace pagestest;
using pages::ChangeList;
using pages::CloudPage;
using pages::CloudRequest;

namespace {

// Key i belongs to value i of the record throughout. The keys have their top bit set, so they turn
// negative when passed as int32_t: 0xFD000008 becomes -50331640.
constexpr uint32_t kKeys[] = {0xFD000006, 0xFD000007, 0xFD000008};
// Any slot number but 0 would do, since 0 is how the control reports that it gave no slot.
constexpr int32_t kSlot = 7;

enum class Op { Get, Set };

struct Row {
    // The defaults describe an online entry that is initialised and registered, with the gate
    // free. A row states only where it departs from that.
    Row(const char* n, Op o) : name(n), op(o) {}
    const char* name;
    Op op;
    int32_t online = 1;
    int32_t initResult = 0;
    int32_t registerResult = 0;
    bool busy = false;
    // Scripts (-99: the default answer 0 for every call).
    std::vector<int32_t> init, reg, slot, adds, finish; // finish: the query or the commit
    // The texts the exports return, in call order. A script left empty falls back to the control's
    // defaults, and for the slot that default is 0, a failure, so a row meant to get further has
    // to script kSlot.
    std::vector<std::string> exports;
    // Expected.
    std::vector<std::string> calls;
    // Empty means that no message at all may be shown, not a message without text.
    std::string message; // "" none
    std::string caption;
    uint32_t style = 0;
    bool ok = false;
    // These are compared in each row, so a row that starts with a failed result and does not retry
    // it must repeat that result here.
    int32_t initAfter = 0, registerAfter = 0;
    std::vector<std::string> stored; // the record's three values after
    // The test marks the block changed before each request. The 1 therefore stands for an
    // untouched flag, and rows that succeed set it to 0.
    int32_t loadedAfter = 0, changedAfter = 1;
};

// The page's title followed by the word for a prompt. The busy message is the exception and
// carries that word alone.
const std::string kCaption = "视频设置提示";
const std::vector<std::string> kOld = {"old1", "old2", "old3"};

std::vector<Row> Rows() {
    // The calls of a complete get: one add per key, a single query, then one export per key, all
    // between taking and giving back the busy status.
    const std::vector<std::string> get3 = {"AcquireSessionIdleStatus", "RemoteConfigInit",        "RemoteConfigAdd",
                                           "RemoteConfigAdd",          "RemoteConfigAdd",         "RemoteConfigQuery",
                                           "RemoteConfigExport",       "RemoteConfigExport",      "RemoteConfigExport",
                                           "RemoteConfigUninit",       "ReleaseSessionIdleStatus"};
    std::vector<Row> rows;
    {
        Row r("offline", Op::Get);
        r.online = 0;
        // An offline device is turned away before the busy status is even asked for, so the
        // control sees no call.
        r.calls = {};
        r.message = "该设备不在线，不能进行视频设置！";
        r.caption = kCaption;
        r.style = 16;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("busy: nothing to release", Op::Get);
        r.busy = true;
        // There is no release here because the status was not obtained; giving it back would
        // release what another holder has.
        r.calls = {"AcquireSessionIdleStatus"};
        r.message = "当前应用正忙，请稍候再试！";
        r.caption = "提示";
        r.style = 0;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("Init failing again", Op::Get);
        r.initResult = -1;
        r.registerResult = -1;
        r.init = {-2};
        // Register is not tried after a failed Init, so its old -1 stays while the new -2 replaces
        // the stored Init result.
        r.calls = {"AcquireSessionIdleStatus", "Init", "ReleaseSessionIdleStatus"};
        r.message = "初始化失败！";
        r.caption = kCaption;
        r.style = 16;
        r.initAfter = -2;
        r.registerAfter = -1;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("Init and Register succeeding, both stored", Op::Get);
        r.initResult = -2;
        r.registerResult = -1;
        r.init = {0};
        r.reg = {0};
        r.slot = {kSlot};
        r.exports = {"a", "b", "c"};
        r.calls = get3;
        // Both are inserted at index 1, after the busy status is taken and before the slot is
        // asked for.
        r.calls.insert(r.calls.begin() + 1, {"Init", "Register"});
        r.ok = true;
        r.stored = {"a", "b", "c"};
        r.loadedAfter = 1;
        r.changedAfter = 0;
        rows.push_back(r);
    }
    {
        Row r("Register failing again", Op::Get);
        // The stored Init result is 0, so Init is not repeated and only Register is tried again.
        r.registerResult = -8;
        r.reg = {-4};
        r.calls = {"AcquireSessionIdleStatus", "Register", "ReleaseSessionIdleStatus"};
        r.message = "连接失败";
        r.caption = kCaption;
        r.style = 16;
        r.registerAfter = -4;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("Register succeeding, stored", Op::Get);
        r.registerResult = -8;
        r.reg = {0};
        r.slot = {kSlot};
        r.exports = {"a", "b", "c"};
        r.calls = get3;
        r.calls.insert(r.calls.begin() + 1, "Register");
        r.ok = true;
        r.stored = {"a", "b", "c"};
        r.loadedAfter = 1;
        r.changedAfter = 0;
        rows.push_back(r);
    }
    {
        Row r("slot 0", Op::Get);
        r.slot = {0};
        // With no slot there is nothing to close and no error code to ask for, but the busy status
        // is still given back.
        r.calls = {"AcquireSessionIdleStatus", "RemoteConfigInit", "ReleaseSessionIdleStatus"};
        r.message = "获取失败!";
        r.caption = kCaption;
        r.style = 16;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("an add failing halfway: the rest not added", Op::Get);
        r.slot = {kSlot};
        // The second add fails, so the third key is not added and no query is sent. The error code
        // is asked for while the slot is still open, and the slot is then closed.
        r.adds = {0, -1};
        r.calls = {"AcquireSessionIdleStatus",   "RemoteConfigInit",   "RemoteConfigAdd",         "RemoteConfigAdd",
                   "RemoteConfigQueryErrorCode", "RemoteConfigUninit", "ReleaseSessionIdleStatus"};
        r.message = "获取失败!";
        r.caption = kCaption;
        r.style = 16;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("query failing: 117, 116 and !, no code", Op::Get);
        r.slot = {kSlot};
        r.finish = {-1};
        r.calls = {"AcquireSessionIdleStatus",
                   "RemoteConfigInit",
                   "RemoteConfigAdd",
                   "RemoteConfigAdd",
                   "RemoteConfigAdd",
                   "RemoteConfigQuery",
                   "RemoteConfigQueryErrorCode",
                   "RemoteConfigUninit",
                   "ReleaseSessionIdleStatus"};
        // The message joins the texts for "get" and "failed" with an exclamation mark. The error
        // code is asked for but does not appear in it.
        r.message = "获取失败!";
        r.caption = kCaption;
        r.style = 16;
        r.stored = kOld;
        rows.push_back(r);
    }
    {
        Row r("<NULL> for one key keeps its old value", Op::Get);
        r.slot = {kSlot};
        r.exports = {"new1", "<NULL>", "a value longer than its slot"};
        r.calls = get3;
        r.ok = true;
        // The second export is "<NULL>", so "old2" stays. The third is cut to 15 characters, which
        // with the terminator fill a 16-byte slot. The record still counts as loaded.
        r.stored = {"new1", "old2", "a value longer "};
        r.loadedAfter = 1;
        r.changedAfter = 0;
        rows.push_back(r);
    }
    {
        Row r("a set copying the page's values and clearing changed", Op::Set);
        r.slot = {kSlot};
        r.calls = {"AcquireSessionIdleStatus", "RemoteConfigInit",   "RemoteConfigAdd",         "RemoteConfigAdd",
                   "RemoteConfigCommit",       "RemoteConfigUninit", "ReleaseSessionIdleStatus"};
        r.ok = true;
        // Only the two changed keys are added and copied, so the third value stays "old3". The
        // loaded flag stays 0, since a set does not count as a read.
        r.stored = {"set1", "set2", "old3"};
        r.changedAfter = 0;
        rows.push_back(r);
    }
    {
        Row r("a set whose commit fails keeps the stored values", Op::Set);
        r.slot = {kSlot};
        r.finish = {-1};
        r.calls = {"AcquireSessionIdleStatus", "RemoteConfigInit",        "RemoteConfigAdd",
                   "RemoteConfigAdd",          "RemoteConfigCommit",      "RemoteConfigQueryErrorCode",
                   "RemoteConfigUninit",       "ReleaseSessionIdleStatus"};
        r.message = "设置失败!";
        r.caption = kCaption;
        r.style = 16;
        // The copy into the record waits for a successful commit. After a failure the old values
        // and the changed flag both stay, so the edit still counts as not saved.
        r.stored = kOld;
        rows.push_back(r);
    }
    return rows;
}

class CloudRequestTable : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UsePageTexts();
    }
};

TEST_F(CloudRequestTable, EveryRowEndsWithTheSlotClosedTheStatusReleasedAndTheButtonsOn) {
    // Each row gets its own gate, control, window and entry, so nothing carries over. A failed
    // ASSERT ends the whole table, while a failed EXPECT lets the remaining rows run.
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        vq::apptest::FakeIdleGate gate;
        gate.busy = row.busy;
        vq::apptest::FakeControlHost host;
        PropertyHost window;
        ASSERT_TRUE(window.Open());
        vq::apptest::FakeControl* control = host.Control(app::kDevicePropertyControlId);
        ASSERT_NE(control, nullptr);
        // The ids as the scripts below use them: 1 Init, 2 Register, 27 the slot, 28 an add, 31
        // the query, 33 the commit and 34 closing the slot. 32, the export, returns text and has
        // its default set apart.
        for (DISPID id : {1, 2, 27, 28, 31, 33, 34, 35})
            control->setDefault(id, 0);
        control->setDefaultText(32, "<NULL>");
        if (!row.init.empty()) control->willReturn(1, row.init);
        if (!row.reg.empty()) control->willReturn(2, row.reg);
        if (!row.slot.empty()) control->willReturn(27, row.slot);
        if (!row.adds.empty()) control->willReturn(28, row.adds);
        if (!row.finish.empty()) control->willReturn(row.op == Op::Get ? 31 : 33, row.finish);
        if (!row.exports.empty()) control->willReturnText(32, row.exports);

        EntryPtr entry = CloudEntry();
        entry->online = row.online;
        entry->initResult = row.initResult;
        entry->registerResult = row.registerResult;
        PageBlock& block = entry->blocks[pages::kRecordVideo];
        // Set before the request so that a row can tell a flag that was cleared from one that was
        // left alone.
        block.changed = 1;
        ThreeValues& values = Values(block);
        for (int i = 0; i < 3; ++i)
            std::snprintf(values.v[i], sizeof values.v[i], "%s", kOld[size_t(i)].c_str());

        pages::RecordingSheet sheet;
        pages::RecordingMessenger messages;
        // The count belongs to the process, so the checks compare against its value here instead
        // of assuming 0.
        const int cursorBefore = W32GetWaitCursorCount();
        bool ok = false;
        int cursorDuring = -1;
        {
            CloudPage page{&window,
                           &window.m_ctl,
                           &sheet,
                           &messages,
                           entry.get(),
                           pages::kRecordVideo,
                           pages::kTitleVideo,
                           pages::kTextVideoOffline};
            // Constructing the request already disables the buttons and raises the wait cursor.
            // The enclosing braces end its life before the results are checked, so the checks
            // below see the state after its clean-up.
            CloudRequest request(page);
            cursorDuring = W32GetWaitCursorCount();
            EXPECT_FALSE(sheet.buttonsOn);
            std::vector<pages::ValueSlot> slots;
            // The slots point straight into the entry's record, with the size of each buffer, so a
            // get writes its values in place.
            for (int i = 0; i < 3; ++i)
                slots.push_back({kKeys[i], values.v[i], sizeof values.v[i]});
            if (row.op == Op::Get) {
                ok = request.Get(slots);
            } else {
                ChangeList changes;
                changes.Add(kKeys[0], "set1");
                changes.Add(kKeys[1], "set2");
                // The request knows keys and texts but not the record's layout, so the caller
                // passes the copying step, which must run only once the commit has succeeded.
                ok = request.Set(changes, [&] {
                    std::snprintf(values.v[0], sizeof values.v[0], "set1");
                    std::snprintf(values.v[1], sizeof values.v[1], "set2");
                });
            }
        }
        EXPECT_EQ(ok, row.ok);
        // The whole list is compared, so an extra call or a changed order fails the row as much as
        // a missing call.
        EXPECT_EQ(control->names(), row.calls);
        if (row.message.empty()) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.message);
            EXPECT_EQ(messages.shown[0].caption, row.caption);
            EXPECT_EQ(messages.shown[0].style, row.style);
        }
        EXPECT_EQ(entry->initResult, row.initAfter);
        EXPECT_EQ(entry->registerResult, row.registerAfter);
        for (int i = 0; i < 3; ++i)
            EXPECT_STREQ(values.v[i], row.stored[size_t(i)].c_str()) << i;
        EXPECT_EQ(block.loaded, row.loadedAfter);
        EXPECT_EQ(block.changed, row.changedAfter);
        // The way out.
        EXPECT_EQ(block.handle, nullptr);
        EXPECT_EQ(gate.holders, 0);
        // The count is tested first because rows that stop before asking for a slot have an empty
        // slot script, and at(0) would throw on it.
        const bool opened = control->count(27) == 1 && row.slot.at(0) != 0;
        EXPECT_EQ(control->count(34), opened ? 1u : 0u) << "every slot opened is closed";
        EXPECT_EQ(cursorDuring, cursorBefore + 1);
        EXPECT_EQ(W32GetWaitCursorCount(), cursorBefore);
        EXPECT_TRUE(sheet.buttonsOn);
        ASSERT_FALSE(sheet.calls.empty());
        // Disabling must be the sheet's first call and enabling its last, so the Apply button is
        // updated in between, and only after a set that succeeded.
        EXPECT_EQ(sheet.calls.front(), "DisableButtons");
        EXPECT_EQ(sheet.calls.back(), "EnableButtons");
        EXPECT_EQ(std::count(sheet.calls.begin(), sheet.calls.end(), "UpdateApplyButton"),
                  row.op == Op::Set && row.ok ? 1 : 0);
    }
}

// The arguments the request passes: Init (0, 0, 0), Register (account, 60, 15), the slot (account,
// 1, 1), each get key with an empty value and overwrite 1, each change with its value.
TEST_F(CloudRequestTable, PassesThePartsArguments) {
    vq::apptest::FakeIdleGate gate;
    vq::apptest::FakeControlHost host;
    PropertyHost window;
    ASSERT_TRUE(window.Open());
    vq::apptest::FakeControl* control = host.Control(app::kDevicePropertyControlId);
    for (DISPID id : {1, 2, 28, 31, 33, 34, 35})
        control->setDefault(id, 0);
    // The slot comes from the default here, not from a script, so both requests below get slot 7.
    control->setDefault(27, kSlot);
    control->setDefaultText(32, "x");
    EntryPtr entry = CloudEntry();
    // Both results start as failed so that the first request has to run Init and Register. It
    // stores 0 for each, and the second request then skips them.
    entry->initResult = -1;
    entry->registerResult = -1;
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    char text[16] = {};
    {
        CloudPage page{&window, &window.m_ctl, &sheet, &messages, entry.get(), pages::kRecordAudio, pages::kTitleAudio,
                       0};
        CloudRequest request(page);
        EXPECT_TRUE(request.Get({{kKeys[2], text, sizeof text}}));
    }
    {
        CloudPage page{&window, &window.m_ctl, &sheet, &messages, entry.get(), pages::kRecordAudio, pages::kTitleAudio,
                       0};
        CloudRequest request(page);
        ChangeList changes;
        changes.Add(kKeys[1], "yes");
        // A set may come without a copying step; it must still succeed.
        EXPECT_TRUE(request.Set(changes, nullptr));
    }
    // Texts are quoted so that an empty argument still shows, as '' in the get's add.
    auto args = [&](size_t i) {
        std::string out = control->calls[i].name;
        for (const app::ControlArg& a : control->calls[i].args) {
            out += ' ';
            if (a.kind == app::ControlArg::Kind::Text)
                out.append("'").append(a.text).append("'");
            else
                out += std::to_string(a.l);
        }
        return out;
    };
    // The first request makes calls 0 to 8, from taking the status to giving it back. The second
    // starts at 9, asks for its slot at 10 and adds its change at 11. The check keeps the indexes
    // below within the list.
    ASSERT_GE(control->calls.size(), 13u);
    EXPECT_EQ(args(1), "Init 0 0 0");
    EXPECT_EQ(args(2), "Register 'cam1001' 60 15");
    EXPECT_EQ(args(3), "RemoteConfigInit 'cam1001' 1 1");
    // The control takes the key as a signed 32-bit number, so the expected text is built through
    // the same conversion.
    EXPECT_EQ(args(4), "RemoteConfigAdd 7 " + std::to_string(int32_t(kKeys[2])) + " '' 1");
    EXPECT_EQ(args(6), "RemoteConfigExport 7 " + std::to_string(int32_t(kKeys[2])));
    EXPECT_EQ(args(7), "RemoteConfigUninit 7");
    EXPECT_EQ(args(11), "RemoteConfigAdd 7 " + std::to_string(int32_t(kKeys[1])) + " 'yes' 1");
    // The exported default text arrived in the caller's own buffer, which shows that the slot's
    // pointer was used.
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(entry->initResult, 0);
    EXPECT_EQ(entry->registerResult, 0);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
