// The alarm page in the class library's property sheet on the shipped skin, headless: a LAN camera
// over the recording DevSetup fake and a cloud camera over the fake control; the controls are
// driven as the skin drives them (options toggled, texts typed, items picked, each notified).
#include <gtest/gtest.h>

#include "AlarmRig.h"
#include "afx/PropertySheet.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "pages/SetAlertGroup.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "w32/winwndext.h"

using namespace pagestest;
using namespace alarmtest;
using pages::CSetAlertGroup;
using vq::apptest::FakeDevSetup;

namespace {

using Names = std::vector<std::string>;

// Tests either let the page read the fake camera through dev.configAnswers, or put values into the
// entry with StoreAlarmValues() before Open(), which then shows them without a read. Edits go
// through Click() and Type(), and Apply() runs the sheet's own path to the page.
class AlarmPage : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UseAlarmTexts();
        // The record that the entry of index 0 refers to; its serial is the one LanEntry() gives
        // the entry.
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        dev.configAnswers = CameraAlarmValues();
        // A made-up handle that marks a scan as present. It is set in the program's LAN state and
        // not in the fixture, so TearDown has to clear it again.
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        // The page goes before the sheet it was added to, the same order as in Open().
        page.reset();
        sheetWindow.reset();
        app::Lan().scan = nullptr;
        SkinTest::TearDown();
    }
    pages::PageContext Context(DeviceEntry* e, bool lan) {
        pages::PageContext c;
        c.entry = e;
        c.lan = lan;
        c.record = pages::kRecordAlarm;
        c.titleId = pages::kTitleAlarm;
        c.sheet = &sheet;
        c.messenger = &messages;
        // Null for the LAN tests; the cloud fixture fills the member in before it opens a page.
        c.control = control;
        return c;
    }
    // The page made in a sheet of its own, as the properties window does; its tab is shown at once.
    CSetAlertGroup& Open(bool lan = true) {
        // Lets a test open the page more than once. The entry stays, so what the first page stored
        // is what the next one finds.
        page.reset();
        sheetWindow.reset();
        sheetWindow = std::make_unique<CPropertySheet>("Properties");
        page = std::make_unique<CSetAlertGroup>(Context(lan ? entry.get() : cloudEntry.get(), lan));
        sheetWindow->AddPage(page.get());
        EXPECT_TRUE(sheetWindow->Create(nullptr, WS_POPUP | WS_SYSMENU));
        skinapp::Pump();
        return *page;
    }
    // The sheet's apply, as its OK and Apply buttons run it.
    BOOL Apply() { return sheetWindow->ApplyPages() == 0 ? TRUE : FALSE; }
    // A missing name is reported as a failure, but the null still goes back to the caller, so
    // names have to exist in the skin.
    DuiLib::CControlUI* C(const std::string& name) {
        DuiLib::CControlUI* c = page->GetSkinWindow()->Control(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Only for names of options: for a control of another class the cast gives null.
    DuiLib::COptionUI* O(const std::string& name) { return dynamic_cast<DuiLib::COptionUI*>(C(name)); }
    bool Selected(const std::string& name) { return O(name)->IsSelected(); }
    // A click as the skin takes it: a lone option toggles, one of a group is chosen.
    void Click(const std::string& name) {
        DuiLib::COptionUI* o = O(name);
        o->Selected(o->GetGroup().empty() ? !o->IsSelected() : true);
    }
    void Type(const std::string& name, const std::string& text) {
        C(name)->SetText(text);
        // Sends the notification that typing would cause, since the page is driven through the
        // skin's notifications.
        page->GetSkinWindow()->GetManager().SendNotify(C(name), "textchanged");
    }
    // Keeps the order of the names given, so a test can compare the whole result with a list.
    Names Enabled(const Names& names) {
        Names out;
        for (const auto& n : names)
            if (C(n)->IsEnabled()) out.push_back(n);
        return out;
    }
    Names Texts(const Names& names) {
        Names out;
        for (const auto& n : names)
            out.push_back(C(n)->GetText());
        return out;
    }
    // The changes the camera got in the last set, as "key=value" in order.
    Names SetChanges() {
        Names out;
        bool afterRemove = false;
        for (const auto& c : dev.calls) {
            if (c.name == "LocalConfigRemoveAll") {
                // Every removal starts the list anew, so only the values added after the last one
                // remain. Values added before the first removal belong to reads and are not
                // collected.
                out.clear();
                afterRemove = true;
            }
            // The key is text: from "0x0C00008B" the part after eight characters is "8B", which
            // with the value "yes" gives "8B=yes". The two keys left out here go along with a set
            // but are no changes of the page.
            if (afterRemove && c.name == "LocalConfigAdd" && c.args[1] != "0x0C000001" && c.args[1] != "0x0C000002")
                out.push_back(c.args[1].substr(8) + "=" + c.args[2]);
        }
        return out;
    }

    FakeDevSetup dev;
    EntryPtr entry = LanEntry(0);
    EntryPtr cloudEntry = CloudEntry();
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    CCtlQORVIpcam* control = nullptr;
    // Declared before the page, so that without TearDown too the page would be destroyed first.
    std::unique_ptr<CPropertySheet> sheetWindow;
    std::unique_ptr<CSetAlertGroup> page;
};

// The camera's values with some replaced.
std::map<uint32_t, std::string> CameraWith(const std::map<uint32_t, std::string>& more = {}) {
    auto v = CameraAlarmValues();
    for (const auto& [k, t] : more)
        v[k] = t;
    return v;
}

// Begin hour, begin minute, end hour, end minute. The stored schedules use the same order, so
// index 3 is the end minute in motionSchedule and inputSchedule as well.
const Names kSchedule = {"EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"};

TEST_F(AlarmPage, TheFirstActivationReadsTheFamilyAndShowsIt) {
    // A flag left set on purpose: reading the camera has to clear it, as checked further down.
    entry->blocks[pages::kRecordAlarm].changed = 1;
    CSetAlertGroup& p = Open();
    EXPECT_NE(entry->blocks[pages::kRecordAlarm].handle, nullptr) << "the page opens the record's handle";
    EXPECT_EQ(dev.count("LocalConfigAdd"), 39u);
    EXPECT_EQ(dev.count("LocalConfigExport"), 38u);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(p.Ready());
    EXPECT_TRUE(Selected("OptAlertEnable"));
    EXPECT_FALSE(Selected("OptInputEnable"));
    EXPECT_TRUE(Selected("OptMotionEnable"));
    EXPECT_TRUE(Selected("OptSnapImage"));
    EXPECT_FALSE(Selected("OptRecVideo"));
    EXPECT_EQ(dynamic_cast<DuiLib::CComboUI*>(C("CmbDIDOType"))->GetCurSel(), 1);
    EXPECT_EQ(C("EdtSensitivity")->GetText(), "6");
    EXPECT_EQ(Texts(kSchedule), (Names{"8", "30", "18", "0"})) << "the motion schedule while motion is on";
    // 8:30 to 18:00 is not the whole day from 0:00 to 23:59, so the page chooses the time range.
    EXPECT_TRUE(Selected("OptTimeRange"));
    EXPECT_FALSE(Selected("OptAllDay"));
    EXPECT_FALSE(Selected("OptSaveStop"));
    EXPECT_TRUE(Selected("OptSaveContinue"));
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 1);
    EXPECT_TRUE(p.AlarmChanges().Empty());
    // The sheet's buttons are off while the camera is read and come back on at the end.
    EXPECT_EQ(sheet.calls, (Names{"DisableButtons", "UpdateApplyButton", "EnableButtons"}));

    // Shown again in a later properties window: nothing is asked.
    dev.calls.clear();
    Open();
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(C("EdtSensitivity")->GetText(), "6");
    // The sheet's refresh reads the camera again.
    dev.configAnswers[0x0C000093] = std::string("2");
    // SendMessage returns only when the page has handled the message, so the new read is finished
    // by the next line. The sensitivity answer was changed to "2" just before, which tells a fresh
    // read from the stored "6".
    page->SendMessage(WM_SHEET_REFRESH);
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 1u);
    EXPECT_EQ(C("EdtSensitivity")->GetText(), "2");
}

TEST_F(AlarmPage, AFailedFirstReadIsToldAndShowsNothing) {
    // The query itself fails, and error code 4 supplies the reason in the brackets of the message.
    dev.willReturn("LocalConfigQueryExecute", {-1});
    dev.errorCode = 4;
    CSetAlertGroup& p = Open();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "获取失败 [超时]!");
    EXPECT_EQ(messages.shown[0].caption, kAlarmCaption);
    EXPECT_EQ(messages.shown[0].style, 16u);
    // A failed read leaves the page not ready and the block not loaded, so nothing passes for a
    // value of the camera.
    EXPECT_FALSE(p.Ready());
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].loaded, 0);
    // An edit before any showing changes nothing.
    Click("OptAlertEnable");
    EXPECT_TRUE(p.AlarmChanges().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
}

// Tab moves the skin's focus along the controls that are on; Enter and Escape are swallowed.
TEST_F(AlarmPage, TheKeys) {
    struct Keyed : CSetAlertGroup {
        using CSetAlertGroup::CSetAlertGroup;
        // Hands a key-down message straight to PreTranslateMessage(), without a message queue or a
        // real focus. TRUE means the page took the key, FALSE that it goes on to normal handling.
        BOOL Key(WPARAM key) {
            MSG msg{};
            msg.message = WM_KEYDOWN;
            msg.wParam = key;
            return PreTranslateMessage(&msg);
        }
    };
    // Stored values with the alarm switch off, so the controls that depend on it are disabled and
    // Tab has to skip them.
    StoreAlarmValues(*entry, CameraWith({{0x0C000088, "no"}}));
    sheetWindow = std::make_unique<CPropertySheet>("Properties");
    auto keyed = std::make_unique<Keyed>(Context(entry.get(), true));
    // The fixture's page pointer stays null in this test, so helpers such as C() cannot be used;
    // the skin is reached through the local page.
    sheetWindow->AddPage(keyed.get());
    ASSERT_TRUE(sheetWindow->Create(nullptr, WS_POPUP | WS_SYSMENU));
    DuiLib::CPaintManagerUI& pm = keyed->GetSkinWindow()->GetManager();
    // The alarm off: only the switch and the two card-full options take the focus.
    std::vector<std::string> visited;
    // Four presses over three controls: the last one shows that the focus wraps from the end to
    // the first.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keyed->Key(VK_TAB), TRUE);
        visited.push_back(pm.GetFocus() ? pm.GetFocus()->GetName() : "");
    }
    EXPECT_EQ(visited, (Names{"OptAlertEnable", "OptSaveStop", "OptSaveContinue", "OptAlertEnable"}));
    EXPECT_EQ(keyed->Key(VK_RETURN), TRUE);
    EXPECT_EQ(keyed->Key(VK_ESCAPE), TRUE);
    EXPECT_EQ(keyed->Key('A'), FALSE);
    keyed.reset();
}

// A skin window that cannot be made ends the program with -1 after the start-up failure message.
TEST_F(AlarmPage, ASkinThatCannotBeMadeEndsTheProgram) {
    vq::test::TempDir empty("vq-alarm-skin");
    ASSERT_FALSE(empty.path().empty());
    // A folder with no skin in it makes the creation of the skin window fail.
    UseSkinArchive(empty.path());
    // The answer has to be waiting before Open(), because the failure message appears while the
    // page is being made.
    alerts->answerAlert(0, "text 414");
    Open();
    // The exit code is recorded instead of ending the test process.
    EXPECT_EQ(exits, std::vector<int>{-1});
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(alerts->alertsShown[0].title, "text 415");
    EXPECT_EQ(alerts->alertsShown[0].buttons, std::vector<std::string>{"OK"});
    // Puts the shipped skin back in place of the empty folder.
    UseSkinArchive(APP_PROGRAM_DIR);
}

TEST_F(AlarmPage, APageWithoutItsCameraMakesNoSkinAndNeverReads) {
    sheetWindow = std::make_unique<CPropertySheet>("Properties");
    // Built by hand because Open() always passes an entry. Without one the page has nothing to
    // read or send, and an apply still succeeds.
    page = std::make_unique<CSetAlertGroup>(Context(nullptr, true));
    sheetWindow->AddPage(page.get());
    ASSERT_TRUE(sheetWindow->Create(nullptr, WS_POPUP | WS_SYSMENU));
    EXPECT_EQ(page->GetSkinWindow(), nullptr);
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(Apply(), TRUE);
}

// Which controls are on, by the switches and by the capability gates.
TEST_F(AlarmPage, TheEnablingTable) {
    const Names all = pages::AlarmGroupControls(pages::kAlarmGroupAll);
    // These stay on in every row, even with the alarm off, so they are not part of the group
    // checked by exclusion.
    const Names always = {"OptAlertEnable", "OptSaveStop", "OptSaveContinue"};
    // A row gives the values that differ from the quiet camera, the entry's platform and hwCaps
    // texts, and only the controls expected to be off.
    struct Row {
        const char* name;
        std::map<uint32_t, std::string> values;
        const char* model;
        const char* word;
        Names off; // of group 0; every other control of it is on
    };
    const auto alarmOnly = std::map<uint32_t, std::string>{{0x0C000088, "yes"}};
    // Takes the first map by value and returns the changed copy. On a key found in both, the
    // second map wins, which lets rows be built in layers.
    auto with = [](std::map<uint32_t, std::string> v, std::map<uint32_t, std::string> more) {
        for (auto& [k, t] : more)
            v[k] = t;
        return v;
    };
    // 0:00 to 23:59 for both schedules: 95 to 98 are the motion schedule, 8E to 91 the input's.
    const std::map<uint32_t, std::string> allDay = {{0x0C000095, "0"},  {0x0C000096, "0"}, {0x0C000097, "23"},
                                                    {0x0C000098, "59"}, {0x0C00008E, "0"}, {0x0C00008F, "0"},
                                                    {0x0C000090, "23"}, {0x0C000091, "59"}};
    // The alarm, both triggers, recording and snapshots are on. The begin hour of 1 makes the
    // motion schedule a time range, which would otherwise be all day and switch the schedule
    // fields off.
    const auto everything =
        with(alarmOnly,
             {{0x0C00008B, "yes"}, {0x0C000092, "yes"}, {0x0C00009D, "yes"}, {0x0C00009E, "yes"}, {0x0C000095, "1"}});
    const Names group1 = pages::AlarmGroupControls(pages::kAlarmGroupTriggered);
    const Names sendingTimes = {"OptFtp",       "OptEmail",       "BtnSetFTP",  "BtnSetEmail",
                                "EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"};
    // A camera with every switch off and the motion schedule all day.
    const auto quiet = with(CameraAlarmValues(), with({{0x0C000092, "no"}, {0x0C00009E, "no"}}, allDay));
    // The FTP and email controls need recording or snapshots on, the schedule fields a time range,
    // and each trigger's own setting its trigger. On the gated models bit 4 of the word allows
    // input and output and bit 8 recording: 0x0000000B has 8 but not 4, 0x00000007 has 4 but not
    // 8. A word without the 0x form counts as having neither bit, while an empty one gates
    // nothing.
    const Row rows[] = {
        {"alarm off", with(everything, {{0x0C000088, "no"}}), "", "", all},
        {"no trigger", with(alarmOnly, allDay), "", "", group1},
        {"input only, all day",
         with(with(alarmOnly, allDay), {{0x0C00008B, "yes"}}),
         "",
         "",
         {"EdtSensitivity", "OptFtp", "OptEmail", "BtnSetFTP", "BtnSetEmail", "EdtBeginHour", "EdtBeginMinute",
          "EdtEndHour", "EdtEndMinute"}},
        {"motion only, a time range",
         with(alarmOnly, {{0x0C000092, "yes"}, {0x0C000095, "1"}}),
         "",
         "",
         {"CmbDIDOType", "OptFtp", "OptEmail", "BtnSetFTP", "BtnSetEmail"}},
        {"recording: sending on",
         with(with(alarmOnly, allDay), {{0x0C000092, "yes"}, {0x0C00009D, "yes"}}),
         "",
         "",
         {"CmbDIDOType", "EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"}},
        {"snapshots: sending on",
         with(with(alarmOnly, allDay), {{0x0C000092, "yes"}, {0x0C00009E, "yes"}}),
         "",
         "",
         {"CmbDIDOType", "EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"}},
        {"everything on", everything, "", "", {}},
        {"ZEP6720 without 4 and 8",
         everything,
         "ZEP6720",
         "0x00000003",
         {"OptInputEnable", "CmbDIDOType", "OptOutputEnable", "OptRecVideo"}},
        {"ZEP6720 without 4",
         everything,
         "ZEP6720",
         "0x0000000B",
         {"OptInputEnable", "CmbDIDOType", "OptOutputEnable"}},
        {"ZEP6930 without 8", everything, "ZEP6930", "0x00000007", {"OptRecVideo"}},
        {"ZEP6720, a word not of the 0x form: all four off",
         everything,
         "ZEP6720",
         "15",
         {"OptInputEnable", "CmbDIDOType", "OptOutputEnable", "OptRecVideo"}},
        {"ZEP6720, no word: nothing gated", everything, "ZEP6720", "", {}},
        {"another model is never gated", everything, "ZEP6710", "0x00000000", {}},
        {"gated and the alarm off", with(everything, {{0x0C000088, "no"}}), "ZEP6720", "0x00000000", all},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new entry for each row, so that neither values nor flags of the row before can decide
        // the result.
        entry = LanEntry(0);
        VQ_ENTRY_TEXT(*entry, platform, row.model);
        VQ_ENTRY_TEXT(*entry, hwCaps, row.word);
        StoreAlarmValues(*entry, with(quiet, row.values));
        Open();
        // Everything in the group except the row's exceptions, in the group's order, so one
        // comparison finds both a control wrongly on and one wrongly off.
        Names on;
        for (const auto& n : all)
            if (std::find(row.off.begin(), row.off.end(), n) == row.off.end()) on.push_back(n);
        EXPECT_EQ(Enabled(all), on);
        EXPECT_EQ(Enabled(always), always);
    }
    // Gated contacts stay off whatever the switches do.
    entry = LanEntry(0);
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6720");
    VQ_ENTRY_TEXT(*entry, hwCaps, "0x00000003");
    // Starts with the alarm off and motion on, on a model whose word lacks both bits, so the
    // clicks below try to turn the gated controls on.
    StoreAlarmValues(*entry, with(quiet, {{0x0C000088, "no"}, {0x0C000092, "yes"}}));
    Open();
    Click("OptAlertEnable");
    Click("OptInputEnable");
    Click("OptRecVideo");
    EXPECT_EQ(Enabled({"OptInputEnable", "CmbDIDOType", "OptOutputEnable", "OptRecVideo"}), Names{});
    // These did come on, so the empty list above is due to the gate and not to an alarm that is
    // still off.
    EXPECT_EQ(Enabled({"OptMotionEnable", "EdtSensitivity", "OptSnapImage"}),
              (Names{"OptMotionEnable", "EdtSensitivity", "OptSnapImage"}));
}

TEST_F(AlarmPage, TheOptionsSwitchTheirGroups) {
    // Recording is already off in the camera's values, so with snapshots off too the test starts
    // with neither action on.
    StoreAlarmValues(*entry, CameraWith({{0x0C00009E, "no"}}));
    Open();
    // Neither action: sending off; one on is enough; off again only when neither is on.
    EXPECT_EQ(Enabled({"OptFtp", "BtnSetEmail"}), Names{});
    Click("OptRecVideo");
    EXPECT_EQ(Enabled({"OptFtp", "BtnSetEmail"}), (Names{"OptFtp", "BtnSetEmail"}));
    Click("OptSnapImage");
    Click("OptRecVideo");
    EXPECT_EQ(Enabled({"OptFtp", "BtnSetEmail"}), (Names{"OptFtp", "BtnSetEmail"}));
    Click("OptSnapImage");
    EXPECT_EQ(Enabled({"OptFtp", "BtnSetEmail"}), Names{});
    // All day and a time range.
    Click("OptAllDay");
    EXPECT_FALSE(Selected("OptTimeRange"));
    EXPECT_EQ(Enabled(kSchedule), Names{});
    EXPECT_FALSE(page->Values().timeRange);
    Click("OptTimeRange");
    EXPECT_EQ(Enabled(kSchedule), kSchedule);
    EXPECT_TRUE(page->Values().timeRange);
    // The card-full options exclude each other.
    Click("OptSaveStop");
    EXPECT_TRUE(Selected("OptSaveStop"));
    EXPECT_FALSE(Selected("OptSaveContinue"));
    EXPECT_TRUE(page->Values().stopWhenFull);
    EXPECT_FALSE(page->Values().overwriteWhenFull);
    Click("OptSaveContinue");
    EXPECT_FALSE(Selected("OptSaveStop"));
    EXPECT_TRUE(page->Values().overwriteWhenFull);
}

TEST_F(AlarmPage, TheScheduleShownFollowsTheTriggersFromTheStoredSchedules) {
    // Two schedules that cannot be confused: motion keeps the camera's 8:30 to 18:00, the input
    // gets 7:15 to 9:45.
    StoreAlarmValues(*entry,
                     CameraWith({{0x0C00008E, "7"}, {0x0C00008F, "15"}, {0x0C000090, "9"}, {0x0C000091, "45"}}));
    Open();
    EXPECT_EQ(Texts(kSchedule), (Names{"8", "30", "18", "0"}));
    Type("EdtBeginHour", "3"); // typed, then a trigger toggled: the stored schedules win
    Click("OptInputEnable");
    EXPECT_EQ(Texts(kSchedule), (Names{"7", "15", "9", "45"})) << "the input's schedule, though motion is on";
    Click("OptMotionEnable");
    EXPECT_EQ(Texts(kSchedule), (Names{"7", "15", "9", "45"})) << "motion off, input on";
    Click("OptInputEnable");
    EXPECT_EQ(Texts(kSchedule), (Names{"8", "30", "18", "0"})) << "input off: the motion schedule";
    Click("OptMotionEnable");
    EXPECT_EQ(Texts(kSchedule), (Names{"8", "30", "18", "0"}));

    // Input on while motion is on, applied: motion takes the input's schedule.
    Click("OptInputEnable");
    EXPECT_EQ(Apply(), TRUE);
    // The fields show 7:15 to 9:45 when applied. Motion is on and had 8:30 to 18:00, so all four
    // of its values are sent; the input's own schedule already has these numbers and adds nothing.
    // A0 goes along with the input switch while snapshots are on.
    EXPECT_EQ(SetChanges(), (Names{"8B=yes", "A0=yes", "95=7", "96=15", "97=9", "98=45"}));
    EXPECT_STREQ(pages::Alarm(*entry).motionSchedule[3], "45");
    EXPECT_EQ(Texts(kSchedule), (Names{"7", "15", "9", "45"}));
}

TEST_F(AlarmPage, AllDayWritesTheWholeDayToEachTriggerThatIsOnWhereItDiffers) {
    // Both triggers are on. The input's schedule is 0:00 to 23:00, one value short of the whole
    // day.
    StoreAlarmValues(
        *entry,
        CameraWith({{0x0C00008B, "yes"}, {0x0C00008E, "0"}, {0x0C00008F, "0"}, {0x0C000090, "23"}, {0x0C000091, "0"}}));
    CSetAlertGroup& p = Open();
    Click("OptAllDay");
    EXPECT_EQ(Apply(), TRUE);
    // All four motion values differ from 0:00 to 23:59 and are sent. Of the input's only the end
    // minute does, 0 against 59, so 91 stands alone.
    EXPECT_EQ(SetChanges(), (Names{"95=0", "96=0", "97=23", "98=59", "91=59"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Texts(kSchedule), (Names{"0", "0", "23", "59"}));
    EXPECT_TRUE(Selected("OptAllDay")) << "a stored 0:00 to 23:59 shows as all day";
    EXPECT_EQ(Enabled(kSchedule), Names{});
    EXPECT_FALSE(p.Values().timeRange);
}

TEST_F(AlarmPage, TheChangeListInItsOrderAndWhatASuccessfulSetStores) {
    // Both triggers and snapshots start off, so the clicks below turn them on, and the input's
    // begin hour starts at 7.
    StoreAlarmValues(*entry, CameraWith({{0x0C000092, "no"}, {0x0C00009E, "no"}, {0x0C00008E, "7"}}));
    // The card-full options are stored in a record of their own. Its flag is set here to show that
    // a successful set of this page clears it too.
    entry->blocks[pages::kRecordStoragePolicy].changed = 1;
    CSetAlertGroup& p = Open();
    // Drops the calls made by the opening, so the last one checked below comes from an edit.
    sheet.calls.clear();
    Click("OptInputEnable");
    dynamic_cast<DuiLib::CComboUI*>(C("CmbDIDOType"))->SelectItem(0);
    Click("OptMotionEnable");
    Type("EdtSensitivity", "07");
    for (const char* o : {"OptOutputEnable", "OptRecVideo", "OptSnapImage", "OptFtp", "OptEmail"})
        Click(o);
    Click("OptTimeRange");
    Type("EdtBeginHour", "1");
    Type("EdtBeginMinute", "2");
    Type("EdtEndHour", "3");
    Type("EdtEndMinute", "4");
    Click("OptSaveStop");
    // One click can make several changes: the input brings A0, motion brings 9F, and choosing to
    // stop when full also turns overwriting off, hence BA=yes and BB=no. Both triggers are on, so
    // the typed 1:02 to 3:04 is listed once for each schedule.
    const Names expected = {"8B=yes", "A0=yes", "8C=0",   "92=yes", "9F=yes", "93=07",  "89=yes",
                            "9D=yes", "9E=yes", "BC=yes", "BD=yes", "95=1",   "96=2",   "97=3",
                            "98=4",   "8E=1",   "8F=2",   "90=3",   "91=4",   "BA=yes", "BB=no"};
    Names listed;
    for (const auto& c : p.AlarmChanges()) {
        // Only the low byte, as two hex digits, so that the entries have the same form as those of
        // SetChanges().
        char key[8];
        std::snprintf(key, sizeof key, "%02X", c.key & 0xFF);
        listed.push_back(std::string(key) + "=" + c.value);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 1);
    EXPECT_EQ(sheet.calls.back(), "UpdateApplyButton");
    // Undone, the list empties and the flag clears.
    sheet.calls.clear();
    EXPECT_EQ(Apply(), TRUE);
    // What the camera receives is the list shown before the apply, in the same order.
    EXPECT_EQ(SetChanges(), expected);
    EXPECT_TRUE(messages.shown.empty());
    const pages::AlarmRecord& r = pages::Alarm(*entry);
    EXPECT_STREQ(r.byInput, "yes");
    EXPECT_STREQ(r.snapshotByInput, "yes");
    EXPECT_STREQ(r.inputActiveLevel, "0");
    // The text is stored as typed, "07" and not "7", and the field shows it the same way.
    EXPECT_STREQ(r.motionSensitivity, "07");
    EXPECT_STREQ(r.inputSchedule[0], "1");
    EXPECT_STREQ(r.motionSchedule[3], "4");
    EXPECT_STREQ(r.sendByEmail, "yes");
    EXPECT_STREQ(r.videoPreAlarm, "5") << "what the page does not edit stays";
    EXPECT_STREQ(pages::StoragePolicy(*entry).stopOnOutOfSpace, "yes");
    EXPECT_STREQ(pages::StoragePolicy(*entry).overwriteOnOutOfSpace, "no");
    EXPECT_EQ(entry->blocks[pages::kRecordStoragePolicy].changed, 0);
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
    // The set itself neither disables nor enables the sheet's buttons, unlike the first read.
    EXPECT_EQ(sheet.calls, Names{"UpdateApplyButton"});
    EXPECT_TRUE(p.AlarmChanges().Empty());
    EXPECT_EQ(C("EdtSensitivity")->GetText(), "07");
    // Nothing changed now: an apply sends nothing.
    dev.calls.clear();
    // The successful set made the new values the stored ones, so the list is empty and the apply
    // ends before any call to the camera.
    EXPECT_EQ(Apply(), TRUE);
    EXPECT_TRUE(dev.calls.empty());
}

TEST_F(AlarmPage, AnEditUndoneEmptiesTheListAndClearsTheFlag) {
    StoreAlarmValues(*entry, CameraWith());
    CSetAlertGroup& p = Open();
    Click("OptOutputEnable");
    EXPECT_EQ(p.AlarmChanges().Count(), 1);
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 1);
    // The list holds the differences from the stored values, not the edits made: a second click
    // brings back the stored state, and the entry drops out.
    Click("OptOutputEnable");
    EXPECT_TRUE(p.AlarmChanges().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
}

TEST_F(AlarmPage, AFailedSetShowsTheStoredValuesAgain) {
    StoreAlarmValues(*entry, CameraWith());
    Open();
    Click("OptOutputEnable");
    Type("EdtSensitivity", "9");
    // The failure comes at the commit, after the values were added, so the camera has not taken
    // them.
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 1;
    // A failed set still counts as applied for the sheet. FALSE is kept for values that the page's
    // own checks refuse.
    EXPECT_EQ(Apply(), TRUE);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "设置失败 [操作失败]!");
    EXPECT_EQ(messages.shown[0].caption, kAlarmCaption);
    // Both edits are gone from the controls, which are filled from the record again, and the
    // record itself was not touched.
    EXPECT_FALSE(Selected("OptOutputEnable"));
    EXPECT_EQ(C("EdtSensitivity")->GetText(), "6");
    EXPECT_STREQ(pages::Alarm(*entry).motionSensitivity, "6");
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);
}

TEST_F(AlarmPage, TheChecksInTheirOrder) {
    struct Row {
        const char* name;
        bool timeRange;
        Names schedule;
        std::string sensitivity;
        std::string message; // "" accepted
    };
    // The fields are checked from begin hour to end minute and then the sensitivity, each for
    // empty, not a number and out of range in this order. A sign makes "-1" not a number, while
    // 99999999999, too large for 32 bits, is still a number out of range. All day skips the four
    // time fields but not the sensitivity, which is checked even with motion off.
    const Row rows[] = {
        {"begin hour empty", true, {"", "0", "1", "0"}, "5", "移动侦测触发报警开始时间（时）不允许为空！"},
        {"begin hour not a number", true, {"1a", "0", "1", "0"}, "5", "移动侦测触发报警开始时间（时）必须是数值！"},
        {"begin hour 24",
         true,
         {"24", "0", "1", "0"},
         "5",
         "移动侦测触发报警开始时间（时）的取值范围必须是（0～23）！"},
        {"begin minute empty", true, {"1", "", "1", "0"}, "5", "移动侦测触发报警开始时间（分）不允许为空！"},
        {"begin minute -1", true, {"1", "-1", "1", "0"}, "5", "移动侦测触发报警开始时间（分）必须是数值！"},
        {"begin minute 60",
         true,
         {"1", "60", "1", "0"},
         "5",
         "移动侦测触发报警开始时间（分）的取值范围必须是（0～59）！"},
        {"end hour empty", true, {"1", "0", "", "0"}, "5", "移动侦测触发报警结束时间（时）不允许为空！"},
        {"end hour x", true, {"1", "0", "x", "0"}, "5", "移动侦测触发报警结束时间（时）必须是数值！"},
        {"end hour 99999999999",
         true,
         {"1", "0", "99999999999", "0"},
         "5",
         "移动侦测触发报警结束时间（时）的取值范围必须是（0～23）！"},
        {"end minute empty", true, {"1", "0", "1", ""}, "5", "移动侦测触发报警结束时间（分）不允许为空！"},
        {"end minute 5 5", true, {"1", "0", "1", "5 5"}, "5", "移动侦测触发报警结束时间（分）必须是数值！"},
        {"end minute 61",
         true,
         {"1", "0", "1", "61"},
         "5",
         "移动侦测触发报警结束时间（分）的取值范围必须是（0～59）！"},
        {"the first failure only", true, {"", "", "", ""}, "", "移动侦测触发报警开始时间（时）不允许为空！"},
        {"all day: the fields are not looked at", false, {"", "x", "99", ""}, "5", ""},
        {"sensitivity empty, motion off", false, {"0", "0", "23", "59"}, "", "移动侦测敏感度不允许为空！"},
        {"sensitivity not a number", true, {"1", "0", "1", "0"}, "five", "移动侦测敏感度必须是数值！"},
        {"sensitivity 11", true, {"1", "0", "1", "0"}, "11", "移动侦测敏感度的取值范围必须是（0～10）！"},
        {"sensitivity 10", true, {"1", "0", "1", "0"}, "10", ""},
        {"a begin after the end is accepted", true, {"23", "59", "0", "0"}, "0", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        entry = LanEntry(0);
        // Motion is off in every row, so the sensitivity messages below do not depend on that
        // switch.
        StoreAlarmValues(*entry, CameraWith({{0x0C000092, "no"}}));
        Open();
        // Anything reported while the page opened is dropped, so the count below is that of the
        // apply.
        messages.shown.clear();
        Click(row.timeRange ? "OptTimeRange" : "OptAllDay");
        for (size_t i = 0; i < 4; ++i)
            Type(kSchedule[i], row.schedule[i]);
        Type("EdtSensitivity", row.sensitivity);
        dev.calls.clear();
        // The count has to be the same after the apply, whether it sends, finds nothing to send or
        // stops at a check; otherwise the wait cursor would stay on.
        const int cursor = W32GetWaitCursorCount();
        const BOOL applied = Apply();
        EXPECT_EQ(W32GetWaitCursorCount(), cursor);
        if (row.message.empty()) {
            EXPECT_EQ(applied, TRUE);
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        } else {
            EXPECT_EQ(applied, FALSE);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.message);
            EXPECT_EQ(messages.shown[0].caption, kAlarmCaption);
            // Refused input has a style of its own, 48 against the 16 of a failed read.
            EXPECT_EQ(messages.shown[0].style, 48u);
            EXPECT_TRUE(dev.calls.empty()) << "nothing is sent";
        }
    }
}

TEST_F(AlarmPage, AnOpenOptionDialogIsActivatedNotMadeAgain) {
    StoreAlarmValues(*entry, CameraWith({{0x0C00009E, "yes"}}));
    CSetAlertGroup& p = Open();
    std::vector<std::pair<pages::AlarmDialog, DeviceEntry*>> made;
    // The opener returns plain pointers, so the windows are owned here and live on after the page
    // has been told that one was closed.
    std::vector<std::unique_ptr<CDialog>> windows;
    // Replaces the making of the real dialogs and notes which one was asked for and with which
    // entry. The page keeps the returned window to find it again on the next click.
    p.SetDialogOpener([&](pages::AlarmDialog d, CSetAlertGroup& from, DeviceEntry& e) -> CWnd* {
        EXPECT_EQ(&from, &p);
        made.emplace_back(d, &e);
        windows.push_back(std::make_unique<CDialog>(266));
        EXPECT_TRUE(windows.back()->Create(266, nullptr));
        return windows.back().get();
    });
    auto click = [&](const char* button) { page->GetSkinWindow()->GetManager().SendNotify(C(button), "click"); };
    click("BtnSetSnap");
    click("BtnSetRecordVideo");
    click("BtnSetFTP");
    click("BtnSetEmail");
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].first, pages::AlarmDialog::Snapshot);
    EXPECT_EQ(made[1].first, pages::AlarmDialog::Record);
    EXPECT_EQ(made[2].first, pages::AlarmDialog::Ftp);
    EXPECT_EQ(made[3].first, pages::AlarmDialog::Smtp);
    EXPECT_EQ(made[0].second, entry.get());
    EXPECT_TRUE(p.AlarmChanges().Empty()) << "a click is no edit";

    // The sheet is made active first, so that the check below can only hold if the click activated
    // the dialog.
    SetActiveWindow(sheetWindow->m_hWnd);
    click("BtnSetSnap");
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(GetActiveWindow(), windows[0]->m_hWnd);
    // Only the page's record of the dialog is dropped; the window still exists in the list above.
    // The next click therefore makes a fifth one instead of activating the first.
    p.DialogClosed(pages::AlarmDialog::Snapshot);
    EXPECT_EQ(p.OpenDialog(pages::AlarmDialog::Snapshot), nullptr);
    click("BtnSetSnap");
    EXPECT_EQ(made.size(), 5u);
}

// ---- A cloud camera: the alarm switch alone --------------------------------------------------------
class CloudAlarmPage : public AlarmPage {
protected:
    void SetUp() override {
        AlarmPage::SetUp();
        window = std::make_unique<PropertyHost>();
        // The control exists only after the window has been created with it, so this has to
        // succeed before the fake is looked up.
        ASSERT_TRUE(window->Open());
        fake = host.Control(app::kDevicePropertyControlId);
        // These calls of the control answer 0 unless a test says otherwise.
        for (DISPID id : {1, 2, 28, 31, 33, 34, 35})
            fake->setDefault(id, 0);
        fake->setDefault(27, 7);
        // The text a read gets for the alarm switch, so the page opens with it on.
        fake->setDefaultText(32, "yes");
        // Has to be set before Open(), which copies it into the page's context.
        control = &window->m_ctl;
    }
    void TearDown() override {
        // The base destroys the page first; only then may the window go, because it holds the
        // control the page uses.
        AlarmPage::TearDown();
        window.reset();
    }
    vq::apptest::FakeIdleGate gate;
    vq::apptest::FakeControlHost host;
    std::unique_ptr<PropertyHost> window;
    vq::apptest::FakeControl* fake = nullptr;
};

TEST_F(CloudAlarmPage, TheSwitchAloneMovedAndOneChangeOnlyWhenItChanged) {
    // Where the switch stands in the skin: a LAN camera's page.
    Open(true);
    // A copy by value, since the next Open() destroys this page and its controls.
    const RECT skinPos = C("OptAlertEnable")->GetFloatPos();

    CSetAlertGroup& p = Open(false);
    EXPECT_EQ(fake->count(31), 1u);
    for (const std::string& name : pages::AlarmCloudHidden()) {
        // Looked up in the paint manager, so that the control is found although it is hidden.
        DuiLib::CControlUI* c = page->GetSkinWindow()->GetManager().FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_FALSE(c->IsVisible()) << name;
    }
    EXPECT_EQ(pages::AlarmCloudHidden().size(), 31u);
    EXPECT_TRUE(C("OptAlertEnable")->IsVisible());
    const RECT moved = C("OptAlertEnable")->GetFloatPos();
    // The switch moves by 35 to the right and 20 down and keeps its width.
    EXPECT_EQ(moved.left - skinPos.left, 35);
    EXPECT_EQ(moved.top - skinPos.top, 20);
    EXPECT_EQ(moved.right - moved.left, skinPos.right - skinPos.left);
    EXPECT_TRUE(Selected("OptAlertEnable")) << "the stored switch, after the skin's first steps too";
    EXPECT_STREQ(pages::Alarm(*cloudEntry).alarmEnable, "yes");

    // Applied untouched: nothing is sent.
    fake->calls.clear();
    EXPECT_EQ(Apply(), TRUE);
    EXPECT_TRUE(fake->calls.empty());
    // Toggled: exactly one change.
    Click("OptAlertEnable");
    Click("OptTimeRange"); // hidden controls add nothing on a cloud camera
    ASSERT_EQ(p.AlarmChanges().Count(), 1);
    EXPECT_EQ(p.AlarmChanges()[0].key, 0xFD000032u);
    EXPECT_STREQ(p.AlarmChanges()[0].value, "no");
    sheet.calls.clear();
    EXPECT_EQ(Apply(), TRUE);
    std::vector<std::string> adds;
    // The key comes back as a signed number: 0xFD000032 reads as -50331598. The cast makes it
    // 4244635698 again, the form of the expected text.
    for (const auto& c : fake->calls)
        if (c.dispid == 28) adds.push_back(std::to_string(static_cast<uint32_t>(c.args[1].l)) + "=" + c.args[2].text);
    EXPECT_EQ(adds, Names{std::to_string(0xFD000032u) + "=no"});
    EXPECT_EQ(fake->count(33), 1u);
    EXPECT_STREQ(pages::Alarm(*cloudEntry).alarmEnable, "no");
    EXPECT_FALSE(Selected("OptAlertEnable"));
    EXPECT_EQ(sheet.calls, Names{"UpdateApplyButton"}) << "the set leaves the sheet's buttons alone";
    // The idle state taken for the requests has been given back.
    EXPECT_EQ(gate.holders, 0);
}

TEST_F(CloudAlarmPage, ABusyApplicationShows323AndTakesNothing) {
    // Set before Open(), because the first read runs while the page is being shown.
    gate.busy = true;
    CSetAlertGroup& p = Open(false);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "当前应用正忙，请稍候再试！");
    // The attempt to take the idle state is the only call made: the page stops there and starts no
    // request.
    EXPECT_EQ(fake->names(), Names{"AcquireSessionIdleStatus"});
    EXPECT_EQ(cloudEntry->blocks[pages::kRecordAlarm].loaded, 0);
    EXPECT_FALSE(p.Ready());
    // The refused attempt holds nothing, so there is nothing to give back either.
    EXPECT_EQ(gate.holders, 0);
}

} // namespace

namespace {

// Every text the alarm page looks up has its text in the strings table shipped beside the program.
TEST(AlarmPageTexts, EveryIdThePageLooksUpIsInTheShippedTable) {
    // Reads the real table from the program's folder, not the fixed strings the page tests use, so
    // a text missing there is found here.
    const vq::ui::TableStrings strings("", APP_PROGRAM_DIR);
    ASSERT_EQ(strings.libraryResult(), vq::ui::StringsError::Ok);
    std::vector<uint32_t> ids = {pages::kTitleAlarm, pages::kTextFailed, pages::kTextGet, pages::kTextSet,
                                 pages::kTextHint};
    for (const pages::AlarmFieldTexts& t : pages::AlarmScheduleTexts())
        ids.insert(ids.end(), {t.empty, t.notNumber, t.outOfRange});
    ids.insert(ids.end(), {pages::kAlarmSensitivityTexts.empty, pages::kAlarmSensitivityTexts.notNumber,
                           pages::kAlarmSensitivityTexts.outOfRange});
    // 5 single texts, 4 schedule fields with 3 texts each and 3 for the sensitivity make 20. The
    // count guards against a list that has become shorter and would pass with fewer checks.
    EXPECT_EQ(ids.size(), 20u);
    for (uint32_t id : ids) {
        std::string text;
        // The result is the length of the text, so an entry that is present but empty fails as
        // well.
        EXPECT_GT(strings.loadString(id, &text), 0u) << "text " << id;
    }
}

} // namespace
