// The alarm page's four option dialogs, headless on the shipped skins: made by the page's opener
// over a LAN camera's page in a sheet window of the test's own (the recording host keeping its count),
// talking to the recording DevSetup fake through the alarm record's handle.
#include <gtest/gtest.h>

#include "AlarmRig.h"
#include "afx/PropertySheet.h"
#include "apptest/FakeDevSetup.h"
#include "config/TextCheck.h"
#include "lists/LocalFrame.h"
#include "pages/AlarmDialogs.h"
#include "pages/PageSkin.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "w32/winwndext.h"

using namespace pagestest;
using namespace alarmtest;
using pages::AlarmDialog;
using pages::CSetAlertGroup;
using vq::apptest::FakeDevSetup;

namespace {

using Names = std::vector<std::string>;

// The dialogs' texts on top of the alarm page's: the two captions and the refusals.
void UseDialogTexts() {
    // The expected messages are put together from these texts: 118, 116 and 289 give "设置失败 [超时]!",
    // and 299 with 119 gives the caption "FTP设置提示".
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {151, "报警设置"},
        {283, "操作失败"},
        {289, "超时"},
        {298, "SMTP设置"},
        {299, "FTP设置"},
        {300, "SMTP端口"},
        {301, "FTP端口"},
        {302, "FTP服务器"},
        {303, "FTP用户名"},
        {304, "FTP密码"},
        {305, "FTP目录"},
        {306, "SMTP服务器"},
        {307, "SMTP收件人字符"},
        {308, "SMTP发件人姓名"},
        {309, "SMTP发件人字符"},
        {310, "SMTP登录用户名"},
        {311, "SMTP登录密码"},
        {312, "SMTP发件人不合法"},
        {313, "SMTP收件人不合法"},
        {414, "text 414"},
        {415, "text 415"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
}

// What the fake camera holds for the two mail dialogs, FTP first. Tests depend on the exact
// values: typing "021" over the port "21", or the same recipient again, must send nothing.
std::map<uint32_t, std::string> MailValues() {
    return {{0x0C00005A, "ftp.example.org"},
            {0x0C00005B, "21"},
            {0x0C00005C, "uploader"},
            {0x0C00005D, "ftp-secret"},
            {0x0C00005E, "/alarms"},
            {0x0C000052, "smtp.example.org"},
            {0x0C000053, "25"},
            {0x0C000054, "ops@example.org"},
            {0x0C000055, "Camera"},
            {0x0C000056, "cam@example.org"},
            {0x0C000057, "yes"},
            {0x0C000058, "mailer"},
            {0x0C000059, "mail-secret"},
            {0x0C0000E3, "no"}};
}

// Each test opens the page with Open, gets a dialog with Dialog, works its controls by name and
// then looks at the calls the fake recorded, the messages shown and the host's count of open
// dialogs. The call log runs on until a test clears it, so a test clears it just before the step
// it wants to judge.
class OptionDialogs : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UseDialogTexts();
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        dev.configAnswers = CameraAlarmValues();
        // Laid over the alarm values, because the mail dialogs read through the same alarm handle.
        for (const auto& [k, v] : MailValues())
            dev.configAnswers[k] = v;
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        // The sheet's window takes the dialogs it owns with it.
        if (sheetWindow && sheetWindow->m_hWnd) sheetWindow->DestroyWindow();
        skinapp::Pump();
        // Counted after the pump, when the closings have run. Every test thus also proves that its
        // dialogs were freed, even those it left open.
        EXPECT_EQ(pages::COptionDialog::Alive(), 0);
        page.reset();
        sheetWindow.reset();
        app::Lan().scan = nullptr;
        SkinTest::TearDown();
    }
    // The LAN camera's alarm page in a sheet whose window the host stands for.
    CSetAlertGroup& Open(const char* model = "ZEP6710", const char* version = "2.4.0") {
        VQ_ENTRY_TEXT(*entry, platform, model);
        VQ_ENTRY_TEXT(*entry, firmwareVersion, version);
        // A test may call Open several times. Such tests destroy the sheet window and pump first,
        // so that no dialog of the earlier page is left.
        page.reset();
        sheetWindow.reset();
        pages::PageContext c;
        c.entry = entry.get();
        c.lan = true;
        c.record = pages::kRecordAlarm;
        c.titleId = pages::kTitleAlarm;
        c.sheet = &sheet;
        c.messenger = &messages;
        sheetWindow = std::make_unique<CPropertySheet>("Properties");
        page = std::make_unique<CSetAlertGroup>(c);
        sheetWindow->AddPage(page.get());
        EXPECT_TRUE(sheetWindow->Create(nullptr, WS_POPUP | WS_SYSMENU));
        skinapp::Pump();
        // The tests expect this window to be disabled while a dialog is open and enabled again
        // after the last one closes.
        host->window = sheetWindow->m_hWnd;
        page->SetDialogOpener(pages::MakeAlarmDialogOpener(host));
        // Drops the calls made while the page itself was created, so the log begins with the
        // dialog's read.
        dev.calls.clear();
        return *page;
    }
    // Opens the dialog through the page, as a button would, and returns the open object; if it is
    // open already, the same one comes back. The reference ends with the dialog, so after a close
    // the tests ask OpenDialog and do not touch it.
    template <class T> T& Dialog(AlarmDialog kind) {
        switch (kind) {
        case AlarmDialog::Snapshot:
            page->OpenSnapshotDialog();
            break;
        case AlarmDialog::Record:
            page->OpenRecordDialog();
            break;
        case AlarmDialog::Ftp:
            page->OpenFtpDialog();
            break;
        case AlarmDialog::Smtp:
            page->OpenSmtpDialog();
            break;
        }
        auto* d = dynamic_cast<T*>(page->OpenDialog(kind));
        EXPECT_NE(d, nullptr);
        return *d;
    }
    static DuiLib::CControlUI* C(pages::COptionDialog& d, const std::string& name) {
        DuiLib::CControlUI* c = d.GetSkinWindow()->GetManager().FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Sends the notification straight to the dialog's manager, so the test needs no mouse position
    // or layout.
    static void Click(pages::COptionDialog& d, const std::string& name) {
        d.GetSkinWindow()->GetManager().SendNotify(C(d, name), "click");
    }
    // The index counts hidden items too: "640" is 1 even for a camera whose list does not show
    // "1280" at 0.
    static int Sel(pages::COptionDialog& d, const std::string& name) {
        return dynamic_cast<DuiLib::CComboUI*>(C(d, name))->GetCurSel();
    }
    static void Pick(pages::COptionDialog& d, const std::string& name, int index) {
        EXPECT_TRUE(pages::SelectComboIndex(C(d, name), index)) << name;
    }
    // The dialogs hide items that do not suit the camera, so a plain item count would not show the
    // difference.
    static Names VisibleItems(pages::COptionDialog& d, const std::string& name) {
        Names out;
        DuiLib::CControlUI* combo = C(d, name);
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetItemAt(i)->IsVisible()) out.push_back(combo->GetItemAt(i)->GetText());
        return out;
    }
    // The keys asked for by the last get, as the fake records them ("0x0C0000A2", ...).
    Names AskedKeys() {
        // Collecting stops at the first query in the log, so the log must be cleared before a
        // further read is examined. The second argument of a call is its key.
        Names out;
        for (const auto& c : dev.calls) {
            if (c.name == "LocalConfigQueryExecute") break;
            if (c.name == "LocalConfigAdd") out.push_back(c.args[1]);
        }
        return out;
    }
    // The last set's calls after the removal: "user", "password", then "key=value", "commit".
    Names SetCalls() {
        Names out;
        for (const auto& c : dev.calls) {
            // A set begins with this call; forgetting what came before leaves the calls of the
            // last set.
            if (c.name == "LocalConfigRemoveAll") out.clear();
            if (c.name == "LocalConfigAdd") {
                // The login goes out as ordinary entries under the first two keys. For other keys
                // the leading "0x0C" is cut off, so "0x0C0000A5" with "320" is listed as
                // "0000A5=320".
                if (c.args[1] == "0x0C000001")
                    out.push_back("user " + c.args[2]);
                else if (c.args[1] == "0x0C000002")
                    out.push_back("password " + c.args[2]);
                else
                    out.push_back(c.args[1].substr(4) + "=" + c.args[2]);
            }
            if (c.name == "LocalConfigCommitExecute") out.push_back("commit");
        }
        return out;
    }
    // Counts the attempt and not its success: a commit the fake refuses is counted as well.
    bool Sent() const { return dev.count("LocalConfigCommitExecute") != 0; }

    FakeDevSetup dev;
    EntryPtr entry = LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    // Shared, because the dialog opener is given the host too, while the tests go on reading its
    // count and calls.
    std::shared_ptr<pages::RecordingDialogHost> host = std::make_shared<pages::RecordingDialogHost>();
    std::unique_ptr<CPropertySheet> sheetWindow;
    std::unique_ptr<CSetAlertGroup> page;
};

// Compared as a list, so the order matters as well: 0x0C0000A8, the printed time, comes last
// although its number is lower than others before it.
const Names kOptionKeys = {"0x0C0000A2", "0x0C0000A3", "0x0C0000A4", "0x0C0000A5", "0x0C0000A7",
                           "0x0C0000A9", "0x0C0000AA", "0x0C0000AB", "0x0C0000A8"};

// ---- Snapshot and recording options ----------------------------------------------------------------------
TEST_F(OptionDialogs, LargeModeByModelAndFirmware) {
    struct Row {
        const char* model;
        const char* version;
        bool large;
    };
    // The large mode needs the exact model and firmware from 0.5.0 on: 0.4.9 lies just below, an
    // empty version does not qualify, and ZEP69300 shows that a longer name with the same
    // beginning does not match.
    const Row rows[] = {{"ZEP6930", "2.4.0", true},  {"ZEP6930", "0.5.0", true},  {"ZEP6930", "0.4.9", false},
                        {"ZEP6930", "", false},      {"ZEP6710", "2.4.0", false}, {"ZEP6720", "9.9.9", false},
                        {"ZEP69300", "2.4.0", false}};
    const Names allLimits = {"256", "512", "1024", "1536", "2048", "No limit"};
    const Names smallLimits = {"256", "512", "1024", "No limit"};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + row.version);
        Open(row.model, row.version);
        auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
        auto& rec = Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
        // The second list stands in parentheses because the macro would otherwise split it at its
        // commas.
        EXPECT_EQ(VisibleItems(snap, "ComboCaptureSize"), row.large ? Names{"1280"} : (Names{"640", "320", "160"}));
        EXPECT_EQ(VisibleItems(snap, "ComboMaxImageCache"), row.large ? allLimits : smallLimits);
        EXPECT_EQ(VisibleItems(rec, "ComboMaxVideoCache"), row.large ? allLimits : smallLimits);
        // Takes both dialogs along, so the next row opens fresh ones and does not just activate
        // these.
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, BothDialogsReadTheSameNineEntriesAndShowTheirIndexes) {
    Open();
    auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
    EXPECT_EQ(AskedKeys(), kOptionKeys);
    // One export for each key asked, which shows that no entry is read twice or left out.
    EXPECT_EQ(dev.count("LocalConfigExport"), 9u);
    // 640, quality 3, one before, two after, 512, time printed.
    EXPECT_EQ((std::vector<int>{Sel(snap, "ComboCaptureSize"), Sel(snap, "ComboCaptureQuality"),
                                Sel(snap, "ComboBCaptureNum"), Sel(snap, "ComboACaptureNum"),
                                Sel(snap, "ComboMaxImageCache")}),
              (std::vector<int>{1, 2, 0, 1, 1}));
    EXPECT_TRUE(pages::OptionSelected(C(snap, "OptionShowTime")));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(pages::COptionDialog::Alive(), 1);

    // Without this AskedKeys would stop at the first dialog's query and report that read again.
    dev.calls.clear();
    auto& rec = Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
    EXPECT_EQ(AskedKeys(), kOptionKeys);
    // 5 before, 10 after, 1024.
    EXPECT_EQ(
        (std::vector<int>{Sel(rec, "ComboBRecordTime"), Sel(rec, "ComboARecordTime"), Sel(rec, "ComboMaxVideoCache")}),
        (std::vector<int>{1, 2, 2}));
    // Both dialogs are open side by side, and the host counts each of them.
    EXPECT_EQ(host->count, 2);
}

TEST_F(OptionDialogs, TheIndexTablesOfStoredTexts) {
    struct Row {
        uint32_t key;
        const char* text;
        const char* combo;
        bool snapshot;
        int index; // -1: the index held before (0 at the first opening)
    };
    // Unknown texts fall back differently from list to list: the size "800", the count "7" and the
    // time "4" go to the last index, while the quality "9" and the limits "300" and "big" go to 0.
    // The stored limit "0" is the item "No limit" at index 5.
    const Row rows[] = {
        {0x0C0000A5, "1280", "ComboCaptureSize", true, 0},   {0x0C0000A5, "320", "ComboCaptureSize", true, 2},
        {0x0C0000A5, "800", "ComboCaptureSize", true, 3},    {0x0C0000A7, "5", "ComboCaptureQuality", true, 4},
        {0x0C0000A7, "9", "ComboCaptureQuality", true, 0},   {0x0C0000A7, "0", "ComboCaptureQuality", true, 0},
        {0x0C0000A9, "2", "ComboBCaptureNum", true, 1},      {0x0C0000A9, "7", "ComboBCaptureNum", true, 2},
        {0x0C0000AB, "0", "ComboMaxImageCache", true, 5},    {0x0C0000AB, "2048", "ComboMaxImageCache", true, 4},
        {0x0C0000AB, "300", "ComboMaxImageCache", true, 0},  {0x0C0000AB, "", "ComboMaxImageCache", true, 0},
        {0x0C0000A2, "3", "ComboBRecordTime", false, 0},     {0x0C0000A2, "10", "ComboBRecordTime", false, 2},
        {0x0C0000A2, "4", "ComboBRecordTime", false, 2},     {0x0C0000A3, "5", "ComboARecordTime", false, 1},
        {0x0C0000A4, "256", "ComboMaxVideoCache", false, 0}, {0x0C0000A4, "1536", "ComboMaxVideoCache", false, 3},
        {0x0C0000A4, "big", "ComboMaxVideoCache", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.combo) + " " + row.text);
        // Built anew for each row, so the text changed by the row before does not stay.
        dev.configAnswers = CameraAlarmValues();
        dev.configAnswers[row.key] = row.text;
        Open();
        // The cast gives both branches the common base type, which the conditional operator needs
        // to yield one reference.
        pages::COptionDialog& d =
            row.snapshot ? static_cast<pages::COptionDialog&>(Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot))
                         : Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
        EXPECT_EQ(Sel(d, row.combo), row.index);
        // Saved untouched: nothing is sent and the dialog goes.
        dev.calls.clear();
        Click(d, "BtnOK");
        // Matters most for the unknown texts: "800" is shown as another size, and saving without a
        // choice must not write that size over the camera's value.
        EXPECT_FALSE(Sent());
        EXPECT_EQ(page->OpenDialog(row.snapshot ? AlarmDialog::Snapshot : AlarmDialog::Record), nullptr);
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, SavingSendsTheMovedChoicesInOrderAndLowersTheCountOnce) {
    Open();
    auto& rec = Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
    auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
    EXPECT_EQ(host->count, 2);
    // The sheet must stay disabled until the last dialog is gone, which is why two are open here.
    EXPECT_FALSE(IsWindowEnabled(sheetWindow->m_hWnd));
    dev.calls.clear();
    // Picked in another order than the one expected below: the sending follows the dialog's own
    // order of entries and leaves out the quality and the counts, which were not moved.
    Pick(snap, "ComboMaxImageCache", 5);
    Pick(snap, "ComboCaptureSize", 2);
    pages::SelectOption(C(snap, "OptionShowTime"), false);
    Click(snap, "BtnOK");
    EXPECT_EQ(SetCalls(),
              (Names{"user admin", "password first-pass", "0000A5=320", "0000AB=0", "0000A8=no", "commit"}));
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Snapshot), nullptr);
    skinapp::Pump();
    EXPECT_EQ(host->count, 1) << "the save's close lowers the count once";
    EXPECT_FALSE(IsWindowEnabled(sheetWindow->m_hWnd)) << "the recording options are still open";
    // Saving a dialog goes straight to the camera and leaves no unsent edit on the alarm page.
    EXPECT_EQ(entry->blocks[pages::kRecordAlarm].changed, 0);

    dev.calls.clear();
    Pick(rec, "ComboBRecordTime", 0);
    Click(rec, "BtnOK");
    EXPECT_EQ(SetCalls(), (Names{"user admin", "password first-pass", "0000A2=3", "commit"}));
    skinapp::Pump();
    EXPECT_EQ(host->count, 0);
    EXPECT_EQ(host->calls, (Names{"opened", "opened", "closed", "closed"}));
    EXPECT_TRUE(IsWindowEnabled(sheetWindow->m_hWnd));
    EXPECT_EQ(pages::COptionDialog::Alive(), 0);
}

TEST_F(OptionDialogs, ARefusedCommitKeepsTheDialogOpenWithTheChoices) {
    Open();
    auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
    // The fake refuses the commit, and error code 4 is the one whose text, 289, appears in
    // brackets in the message.
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    Pick(snap, "ComboCaptureQuality", 4);
    Click(snap, "BtnOK");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "设置失败 [超时]!");
    EXPECT_EQ(messages.shown[0].caption, "提示");
    // The wait cursor must be taken back on the failure path too.
    EXPECT_EQ(W32GetWaitCursorCount(), 0);
    // The same object is still open, so the user can try again without choosing anew.
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Snapshot), &snap);
    EXPECT_EQ(Sel(snap, "ComboCaptureQuality"), 4);
    EXPECT_EQ(host->count, 1);
    // Cancel closes without a word to the camera.
    dev.calls.clear();
    Click(snap, "BtnCancel");
    EXPECT_FALSE(Sent());
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Snapshot), nullptr);
    EXPECT_EQ(host->count, 0);
    EXPECT_TRUE(IsWindowEnabled(sheetWindow->m_hWnd));
}

TEST_F(OptionDialogs, AFailedReadIsToldAndLeavesTheFirstIndexes) {
    // This model and version would have the large mode after a good read. The small sizes expected
    // below show that the mode is not set when the read fails.
    Open("ZEP6930", "2.4.0");
    // Prepared before the dialog opens, because opening it already does the read.
    dev.willReturn("LocalConfigQueryExecute", {-1});
    dev.errorCode = 4;
    auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "获取失败 [超时]!");
    EXPECT_EQ(Sel(snap, "ComboCaptureSize"), 0);
    EXPECT_EQ(VisibleItems(snap, "ComboCaptureSize"), (Names{"640", "320", "160"})) << "the sizes of the small mode";
    EXPECT_EQ(W32GetWaitCursorCount(), 0);
}

// Tab walks the skin's controls, Enter and Escape do nothing.
TEST_F(OptionDialogs, TheKeys) {
    Open();
    auto& rec = Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
    MSG msg{};
    msg.hwnd = rec.m_hWnd;
    msg.message = WM_KEYDOWN;
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        msg.wParam = key;
        // TRUE means that the key was eaten, so it can neither save nor cancel the dialog.
        EXPECT_TRUE(static_cast<CWnd&>(rec).PreTranslateMessage(&msg));
    }
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Record), &rec);
    msg.wParam = VK_TAB;
    EXPECT_TRUE(static_cast<CWnd&>(rec).PreTranslateMessage(&msg));
    ASSERT_NE(rec.GetSkinWindow()->GetManager().GetFocus(), nullptr);
    // Copied as text before the second Tab, since the focus then belongs to another control.
    const std::string first = rec.GetSkinWindow()->GetManager().GetFocus()->GetName();
    EXPECT_TRUE(static_cast<CWnd&>(rec).PreTranslateMessage(&msg));
    EXPECT_NE(rec.GetSkinWindow()->GetManager().GetFocus()->GetName(), first);
}

// Command 1 saves, command 2 and WM_CLOSE close without a word to the camera.
TEST_F(OptionDialogs, TheCommandsAndTheCloseMessage) {
    Open();
    auto& snap = Dialog<pages::CSetSnapImage>(AlarmDialog::Snapshot);
    Pick(snap, "ComboBCaptureNum", 2);
    dev.calls.clear();
    snap.SendMessage(WM_COMMAND, IDOK);
    // Index 2 of the pictures before the alarm is sent as "3", as the list starts at one.
    EXPECT_EQ(SetCalls(), (Names{"user admin", "password first-pass", "0000A9=3", "commit"}));
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Snapshot), nullptr);

    auto& rec = Dialog<pages::CSetRecordVideo>(AlarmDialog::Record);
    auto& ftp = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    // Both dialogs get an unsaved edit, so a close that saved by mistake would show up as a
    // commit.
    Pick(rec, "ComboARecordTime", 0);
    C(ftp, "EdtServerIP")->SetText("typed.example.org");
    dev.calls.clear();
    rec.SendMessage(WM_CLOSE);
    ftp.SendMessage(WM_COMMAND, IDCANCEL);
    skinapp::Pump();
    EXPECT_FALSE(Sent());
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Record), nullptr);
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Ftp), nullptr);
    EXPECT_EQ(host->count, 0);
    // The snapshot dialog closed before the other two opened, which is why its pair comes first.
    EXPECT_EQ(host->calls, (Names{"opened", "closed", "opened", "opened", "closed", "closed"}));
}

// A dialog whose skin cannot be made ends the program with -1 after the start-up failure message.
TEST_F(OptionDialogs, ASkinThatCannotBeMadeEndsTheProgram) {
    Open();
    vq::test::TempDir empty("vq-option-skin");
    ASSERT_FALSE(empty.path().empty());
    // An empty folder has no skin in it, so the dialog's skin cannot be created.
    UseSkinArchive(empty.path());
    // The answer must be ready before the opening, because the alert appears during that call.
    alerts->answerAlert(0, "text 414");
    page->OpenSmtpDialog();
    // The exit is recorded by the test's base, so the program goes on and can be examined.
    EXPECT_EQ(exits, std::vector<int>{-1});
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(alerts->alertsShown[0].title, "text 415");
    EXPECT_TRUE(dev.calls.empty()) << "nothing is read";
    // Puts the shipped skins back after the empty folder.
    UseSkinArchive(APP_PROGRAM_DIR);
}

// ---- FTP -------------------------------------------------------------------------------------------------
const Names kFtpEdits = {"EdtServerIP", "EdtServerPort", "EdtUserName", "EdtUserPwd", "EdtFileDir"};

TEST_F(OptionDialogs, FtpReadsFiveEntriesOnTheAlarmHandleAndRefreshes) {
    Open();
    auto& ftp = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    EXPECT_EQ(AskedKeys(), (Names{"0x0C00005A", "0x0C00005B", "0x0C00005C", "0x0C00005D", "0x0C00005E"}));
    // The FTP entries have no handle of their own; they are read through that of the alarm record.
    EXPECT_EQ(dev.calls[0].args[0], vq::apptest::HandleArg(entry->blocks[pages::kRecordAlarm].handle));
    Names shown;
    for (const auto& n : kFtpEdits)
        shown.push_back(C(ftp, n)->GetText());
    EXPECT_EQ(shown, (Names{"ftp.example.org", "21", "uploader", "ftp-secret", "/alarms"}));
    EXPECT_TRUE(dynamic_cast<DuiLib::CEditUI*>(C(ftp, "EdtUserPwd"))->IsPasswordMode());
    // Five characters are enough for the highest port, 65535.
    EXPECT_EQ(dynamic_cast<DuiLib::CEditUI*>(C(ftp, "EdtServerPort"))->GetMaxChar(), 5);
    // A successful read also fills the entry's FTP cache, in the order of the keys, so the folder
    // is at index 4.
    EXPECT_STREQ(pages::Ftp(*entry).text[4], "/alarms");

    // Changed in the camera alone, so the new text can appear only if the refresh really asks it
    // again.
    dev.configAnswers[0x0C00005E] = "/new";
    dev.calls.clear();
    Click(ftp, "BtnRefresh");
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 1u);
    EXPECT_EQ(C(ftp, "EdtFileDir")->GetText(), "/new");

    // A second opening activates the open one.
    Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    EXPECT_EQ(pages::COptionDialog::Alive(), 1);
    EXPECT_EQ(GetActiveWindow(), ftp.m_hWnd);
}

TEST_F(OptionDialogs, FtpChecksInOrder) {
    struct Row {
        const char* edit;
        const char* text;
        uint32_t refused; // 0: passes
    };
    // Each row spoils or changes one edit. Blanks are allowed in texts but not in the port, an
    // empty text passes, and a port must lie from 1 to 65535.
    const Row rows[] = {{"EdtServerIP", "a&b", 302},    {"EdtServerIP", "a b", 0},       {"EdtServerIP", "", 0},
                        {"EdtServerPort", "0", 301},    {"EdtServerPort", "65536", 301}, {"EdtServerPort", "2 1", 301},
                        {"EdtServerPort", "65535", 0},  {"EdtServerPort", "", 0},        {"EdtServerPort", "-1", 301},
                        {"EdtUserName", "o'neil", 303}, {"EdtUserPwd", "p<w", 304},      {"EdtFileDir", "$HOME", 305},
                        {"EdtFileDir", "/up load", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.edit) + " " + row.text);
        messages.shown.clear();
        Open();
        auto& ftp = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
        dev.calls.clear();
        C(ftp, row.edit)->SetText(row.text);
        Click(ftp, "BtnOK");
        if (row.refused) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
            EXPECT_EQ(messages.shown[0].caption, "FTP设置提示");
            // Style 48 goes with a refused input; a failed write shows 16, as a later test
            // expects.
            EXPECT_EQ(messages.shown[0].style, 48u);
            // The check comes before any call, so a refused text leaves no trace at the camera.
            EXPECT_TRUE(dev.calls.empty());
            EXPECT_EQ(page->OpenDialog(AlarmDialog::Ftp), &ftp);
        } else {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(page->OpenDialog(AlarmDialog::Ftp), nullptr);
        }
        EXPECT_EQ(W32GetWaitCursorCount(), 0);
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, FtpSendsOnlyWhatChanged) {
    Open();
    auto& ftp = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    dev.calls.clear();
    // The port is compared by its number, so a leading zero is not a change.
    C(ftp, "EdtServerPort")->SetText("021");
    Click(ftp, "BtnOK");
    EXPECT_FALSE(Sent()) << "021 is the port 21 read";

    auto& again = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    dev.calls.clear();
    C(again, "EdtUserPwd")->SetText("new-secret");
    Click(again, "BtnOK");
    EXPECT_EQ(SetCalls(), (Names{"user admin", "password first-pass", "00005D=new-secret", "commit"}));
    // After a successful save the cache holds the new password, at index 3 as the fourth of the
    // five keys.
    EXPECT_STREQ(pages::Ftp(*entry).text[3], "new-secret");
    EXPECT_EQ(page->OpenDialog(AlarmDialog::Ftp), nullptr);
}

TEST_F(OptionDialogs, AFailedWriteKeepsTheTypedTextsAndCachesNothing) {
    Open();
    for (AlarmDialog kind : {AlarmDialog::Ftp, AlarmDialog::Smtp}) {
        SCOPED_TRACE(kind == AlarmDialog::Ftp ? "FTP" : "SMTP");
        messages.shown.clear();
        // The common base type of both dialogs, so one loop body serves the two kinds.
        auto& d = Dialog<pages::CMailSettingsDialog>(kind);
        const std::string before = C(d, "EdtServerIP")->GetText();
        // Set in each round, right before the save it is meant for, after the dialog has made its
        // read.
        dev.willReturn("LocalConfigCommitExecute", {-1});
        dev.errorCode = 4;
        C(d, "EdtServerIP")->SetText("other.example.org");
        Click(d, "BtnOK");
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "设置失败 [超时]!");
        EXPECT_EQ(messages.shown[0].caption, kind == AlarmDialog::Ftp ? "FTP设置提示" : "SMTP设置提示");
        EXPECT_EQ(messages.shown[0].style, 16u);
        EXPECT_EQ(page->OpenDialog(kind), &d);
        EXPECT_EQ(C(d, "EdtServerIP")->GetText(), "other.example.org");
        // The edit keeps the typed server while the cache, at index 0, keeps the one last read: a
        // write that failed must not look stored.
        EXPECT_EQ(kind == AlarmDialog::Ftp ? std::string(pages::Ftp(*entry).text[0])
                                           : std::string(pages::Smtp(*entry).text[0]),
                  before);
        EXPECT_EQ(W32GetWaitCursorCount(), 0);
        Click(d, "BtnClose");
    }
    EXPECT_EQ(host->count, 0);
}

TEST_F(OptionDialogs, WithoutTheAlarmHandleReadAndWriteAreToldAsFailed) {
    Open();
    // Kept aside and put back at the end, so that the entry has its handle again when the test is
    // over.
    LocalConfigHandle handle = entry->blocks[pages::kRecordAlarm].handle;
    entry->blocks[pages::kRecordAlarm].handle = nullptr;
    auto& ftp = Dialog<pages::CFtpSet>(AlarmDialog::Ftp);
    ASSERT_EQ(messages.shown.size(), 1u);
    // No reason stands in brackets here, because no call was made that could have given an error
    // code.
    EXPECT_EQ(messages.shown[0].text, "获取失败!");
    EXPECT_EQ(messages.shown[0].caption, "FTP设置提示");
    EXPECT_EQ(C(ftp, "EdtServerIP")->GetText(), "");
    C(ftp, "EdtServerIP")->SetText("x.example.org");
    Click(ftp, "BtnOK");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, "设置失败!");
    EXPECT_TRUE(dev.calls.empty());
    entry->blocks[pages::kRecordAlarm].handle = handle;
}

// ---- SMTP ------------------------------------------------------------------------------------------------
TEST_F(OptionDialogs, SmtpRecipientsAreSplitCheckedAndRejoined) {
    struct Row {
        const char* recipients;
        uint32_t refused;
        const char* sent; // null: nothing sent
    };
    // The whole text is trimmed and empty pieces are dropped, but a blank before a semicolon stays
    // and spoils that address. A lone ";" leaves no recipient and is refused, while an empty text
    // passes and is sent as empty. A forbidden character is refused with 307 before the form of
    // the address is looked at.
    const Row rows[] = {{"a@example.com; b@example.org", 0, "a@example.com;b@example.org"},
                        {"  a@example.com;;  b@example.org  ", 0, "a@example.com;b@example.org"},
                        {";", 313, nullptr},
                        {"a@example.com;not-an-address", 313, nullptr},
                        {"a@example.com ;b@example.org", 313, nullptr},
                        {"a<b@example.com", 307, nullptr},
                        {"ops@example.org", 0, nullptr},
                        {"", 0, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recipients);
        messages.shown.clear();
        Open();
        auto& smtp = Dialog<pages::CSMTPSet>(AlarmDialog::Smtp);
        // Cleared after the opening, so the calls judged below are those of the save alone.
        dev.calls.clear();
        C(smtp, "EdtRevEmail")->SetText(row.recipients);
        Click(smtp, "BtnOK");
        if (row.refused) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
            EXPECT_EQ(messages.shown[0].caption, "SMTP设置提示");
            EXPECT_FALSE(Sent());
        } else if (row.sent) {
            EXPECT_EQ(SetCalls(),
                      (Names{"user admin", "password first-pass", std::string("000054=") + row.sent, "commit"}));
        } else {
            EXPECT_FALSE(Sent()) << "the loaded recipients";
        }
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, SmtpChecksInOrder) {
    struct Row {
        const char* edit;
        const char* text;
        uint32_t refused;
    };
    const Row rows[] = {
        {"EdtServerIP", "\"smtp\"", 306},    {"EdtServerPort", "0", 300},           {"EdtServerPort", "587", 0},
        {"EdtSenderName", "A&B", 308},       {"EdtSenderEmail", "c$m@x.org", 309},  {"EdtSenderEmail", "camera", 312},
        {"EdtSenderEmail", "", 0},           {"EdtSMTPLoginUserName", "<me>", 310}, {"EdtSMTPLoginPwd", "p'w", 311},
        {"EdtSMTPLoginPwd", "plain pass", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.edit) + " " + row.text);
        messages.shown.clear();
        Open();
        auto& smtp = Dialog<pages::CSMTPSet>(AlarmDialog::Smtp);
        C(smtp, row.edit)->SetText(row.text);
        Click(smtp, "BtnOK");
        if (row.refused) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
        } else {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(page->OpenDialog(AlarmDialog::Smtp), nullptr);
        }
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, TheSecuritySwitchByModelAndFirmware) {
    struct Row {
        const char* model;
        const char* version;
        bool shown, read;
    };
    // Showing the switch and reading it are separate decisions: ZEP7100 shows it, but its value is
    // neither asked for nor sent.
    const Row rows[] = {{"ZEP6710", "1.3.9", false, false}, {"ZEP6710", "1.10.0", false, false},
                        {"ZEP6710", "1.4.0", true, true},   {"ZEP6720", "2.0.9", false, false},
                        {"ZEP6720", "2.1.0", true, true},   {"ZEP6930", "0.5.0", true, true},
                        {"ZEP6930", "0.4.0", false, false}, {"ZEP7100", "0.1.0", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + row.version);
        Open(row.model, row.version);
        auto& smtp = Dialog<pages::CSMTPSet>(AlarmDialog::Smtp);
        const Names asked = AskedKeys();
        // The switch is a ninth key after the eight that are read for every camera, the last of
        // which is the login password.
        ASSERT_EQ(asked.size(), row.read ? 9u : 8u);
        EXPECT_EQ(asked[7], "0x0C000059");
        EXPECT_EQ(C(smtp, "OptSMTPSecurity")->IsVisible(), row.shown);
        dev.calls.clear();
        // Moved even where it is hidden or was not read, to show that the save then leaves it out.
        pages::SelectOption(C(smtp, "OptSMTPSecurity"), true);
        Click(smtp, "BtnOK");
        if (row.read)
            EXPECT_EQ(SetCalls(), (Names{"user admin", "password first-pass", "0000E3=yes", "commit"}));
        else
            EXPECT_FALSE(Sent());
        sheetWindow->DestroyWindow();
        skinapp::Pump();
    }
}

TEST_F(OptionDialogs, TheAuthenticationSwitchIsOnOnlyForYes) {
    // Only the exact text "yes" turns the switch on, so this spelling is shown as off.
    dev.configAnswers[0x0C000057] = "YES";
    Open();
    auto& smtp = Dialog<pages::CSMTPSet>(AlarmDialog::Smtp);
    EXPECT_FALSE(pages::OptionSelected(C(smtp, "OptSMTPCheck")));
    EXPECT_TRUE(dynamic_cast<DuiLib::CEditUI*>(C(smtp, "EdtSMTPLoginPwd"))->IsPasswordMode());
    EXPECT_EQ(C(smtp, "EdtSMTPLoginPwd")->GetText(), "mail-secret");
    dev.calls.clear();
    pages::SelectOption(C(smtp, "OptSMTPCheck"), true);
    Click(smtp, "BtnOK");
    EXPECT_EQ(SetCalls(), (Names{"user admin", "password first-pass", "000057=yes", "commit"}));
    // The cache follows the order of the keys from 0x0C000052 on, which puts 0x0C000057 at index
    // 5.
    EXPECT_STREQ(pages::Smtp(*entry).text[5], "yes");
}

TEST(SplitRecipients, Pieces) {
    // Blanks go from both ends of the whole text and from the front of each piece, so "b " keeps
    // its blank while "c" has none.
    EXPECT_EQ(pages::SplitRecipients(" a; b ;;c "), (Names{"a", "b ", "c"}));
    EXPECT_EQ(pages::SplitRecipients(";"), Names{});
    EXPECT_EQ(pages::SplitRecipients(""), Names{});
}

// The shipped refusals of the two dialogs name every character refused.
TEST(MailSettingsTexts, TheRefusedCharacterTextsNameEveryRefusedCharacter) {
    // Loaded from the program's own folder and not from the table of UseDialogTexts, so the texts
    // checked are those the user sees.
    const vq::ui::TableStrings strings("", APP_PROGRAM_DIR);
    for (uint32_t id = 302; id <= 311; ++id) {
        std::string text;
        ASSERT_GT(strings.loadString(id, &text), 0u) << id;
        // A character added to the forbidden ones makes this fail until all ten texts name it.
        for (const char* c = CONFIG_FORBIDDEN_CHARS; *c; ++c)
            EXPECT_NE(text.find(*c), std::string::npos) << "text " << id << " lacks " << *c;
    }
    // These captions and refusals list no characters, so it is enough that they exist and are not
    // empty.
    for (uint32_t id : {298u, 299u, 300u, 301u, 312u, 313u}) {
        std::string text;
        EXPECT_GT(strings.loadString(id, &text), 0u) << id;
    }
}

} // namespace
