// The property sheet on the shipped skin with recording pages: the tabs of each kind, the Wi-Fi
// gate, Apply in step with the records, OK with a refusing page, the close table, the option
// dialogs' count, the collapse and the native buttons.
#include <gtest/gtest.h>

#include <algorithm>

#include "PropertyRig.h"
#include "skin/SkinCheck.h"

using namespace propertytest;
using property::CDeviceProperty;
using property::CSetPropertySheet;
using property::PageKind;

namespace {

// Adds an entry and window to the rig. The entry is a member, so it is freed only after TearDown
// has taken the windows down.
class Sheet : public PropertyTest {
protected:
    // Replacing the entry frees the one before it, so an earlier window must be closed before this
    // is called again.
    CSetPropertySheet* Open(bool cloud) {
        entry = MakeEntry(cloud);
        return Reopen(cloud);
    }
    // Opens on the entry as it stands, which lets a test change its texts first.
    CSetPropertySheet* Reopen(bool cloud) {
        window = OpenScripted(entry.get(), cloud, AllSucceed);
        return window ? window->Sheet() : nullptr;
    }
    // Exactly one sheet; a second one left behind would count as a failure too.
    bool SheetAlive() const { return CSetPropertySheet::Alive() == 1; }
    EntryPtr entry;
    CDeviceProperty* window = nullptr;
};

TEST_F(Sheet, CloudShowsFourTabsAndTheAlarmOptionActivatesPageThree) {
    CSetPropertySheet* sheet = Open(true);
    ASSERT_NE(sheet, nullptr);
    for (const char* shown : {"OptNameAndStatus", "OptVideo", "OptAudio", "OptAlert"})
        EXPECT_TRUE(sheet->Control(shown)->IsVisible()) << shown;
    for (const char* hidden : {"OptDateTime", "OptEthernet", "OptWiFi", "OptMaintain"})
        EXPECT_FALSE(sheet->Control(hidden)->IsVisible()) << hidden;
    EXPECT_EQ(sheet->ActiveIndex(), 0);
    // The caption shows the text stored as user data on the active tab's option.
    EXPECT_EQ(sheet->Control("TxtCaption")->GetText(), sheet->Control("OptNameAndStatus")->GetUserData());
    EXPECT_EQ(sheet->Control("TxtDeviceNo")->GetText(), "Hall(SN1001)");
    // The native title stays empty and the native tab control hidden, since the skin draws both.
    EXPECT_EQ(::GetWindowTextLengthA(sheet->GetSafeHwnd()), 0);
    EXPECT_FALSE(::IsWindowVisible(sheet->GetTabControl()->GetSafeHwnd()));

    auto* alert = dynamic_cast<DuiLib::COptionUI*>(sheet->Control("OptAlert"));
    ASSERT_NE(alert, nullptr);
    // Drops what opening the sheet has logged, so only the tab change is left to compare.
    log.clear();
    alert->Selected(true); // as a click on the tab
    skinapp::Pump();
    EXPECT_EQ(sheet->ActiveIndex(), 3);
    EXPECT_EQ(sheet->GetActivePage(), Page(PageKind::Alarm));
    EXPECT_EQ(sheet->Control("TxtCaption")->GetText(), alert->GetUserData());
    EXPECT_EQ(log, std::vector<std::string>{"alarm read"}) << "activated once";
    // The page sits in the page area: PropertyMain moved 10 right, 5 down, its right 5 in.
    const RECT main = sheet->Control("PropertyMain")->GetPos();
    RECT page{};
    ::GetWindowRect(Page(PageKind::Alarm)->GetSafeHwnd(), &page);
    // The window rectangle is in screen coordinates and the skin's positions are relative to the
    // client area, so the corner is converted before they are compared.
    POINT at{page.left, page.top};
    ::ScreenToClient(sheet->GetSafeHwnd(), &at);
    EXPECT_EQ(at.x, main.left + 10);
    EXPECT_EQ(at.y, main.top + 5);
    // With a PropertyMain from 100 to 600, the page would run from 110 to 595 and be 485 wide.
    EXPECT_EQ(page.right - page.left, main.right - 5 - (main.left + 10));
}

TEST_F(Sheet, LanShowsEightTabsAndALeftOutPageDisablesItsTab) {
    // Set before opening, because the factory is asked for the pages while the sheet is being
    // made.
    missing = {PageKind::Ethernet};
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    for (const char* name : {"OptNameAndStatus", "OptDateTime", "OptVideo", "OptAudio", "OptEthernet", "OptWiFi",
                             "OptAlert", "OptMaintain"})
        EXPECT_TRUE(sheet->Control(name)->IsVisible()) << name;
    // Eight tabs less the one page left out.
    EXPECT_EQ(sheet->GetPageCount(), 7);
    EXPECT_FALSE(sheet->Control("OptEthernet")->IsEnabled());
    sheet->OnSelectChanged("OptMaintain");
    // The index is the tab's, not the page's place among those present: without Ethernet,
    // Maintenance is the seventh page but still has index 7. A shift here would open the wrong
    // page for each later tab.
    EXPECT_EQ(sheet->ActiveIndex(), 7);
    EXPECT_EQ(sheet->GetActivePage(), Page(PageKind::Maintenance));
    sheet->OnSelectChanged("OptDateTime");
    EXPECT_EQ(sheet->GetActivePage(), Page(PageKind::DateTime));
}

TEST_F(Sheet, WiFiTabFollowsTheCapabilityWordOnlyOnTheModelsThatHaveOne) {
    struct Row {
        const char* platform;
        const char* caps;
        bool enabled;
    };
    // The bit that counts is 0x0002: 0x0001 lacks it, and 0xFFFD is every bit but that one.
    // ZEP6710 is not gated, so even 0x0000 leaves the tab on. The trailing space in the last row
    // shows that the model must match exactly.
    for (const Row& row :
         {Row{"ZEP6720", "0x0001", false}, Row{"ZEP6720", "0x0002", true}, Row{"ZEP6930", "0xFFFD", false},
          Row{"ZEP6710", "0x0000", true}, Row{"ZEP6720 ", "0x0000", true}}) {
        SCOPED_TRACE(std::string(row.platform) + " " + row.caps);
        entry = MakeEntry(false);
        VQ_ENTRY_TEXT(*entry, platform, row.platform);
        VQ_ENTRY_TEXT(*entry, hwCaps, row.caps);
        CSetPropertySheet* sheet = Reopen(false);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->Control("OptWiFi")->IsEnabled(), row.enabled);
        // The window still points to the entry, which the next row replaces and thereby frees.
        window->SendMessage(WM_CLOSE);
        skinapp::Pump();
    }
}

TEST_F(Sheet, ApplyFollowsTheEightRecordsAndButtonsGoOffAroundAnExchange) {
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->Control("BtnApply")->IsEnabled());
    // One record is marked at a time and cleared again, so each index is judged alone.
    for (int record = 0; record < kPageBlockCount; ++record) {
        entry->blocks[record].changed = 1;
        sheet->UpdateApplyButton();
        // The records whose change lights Apply. A change in another one, such as 2 or 7, leaves
        // the button off.
        const bool counts = record == 0 || record == 1 || record == 3 || record == 4 || record == 5 || record == 6 ||
                            record == 14 || record == 15;
        EXPECT_EQ(sheet->Control("BtnApply")->IsEnabled(), counts) << record;
        entry->blocks[record].changed = 0;
    }
    // Refresh, OK, Cancel and Apply go off together, while Close and the tabs remain.
    sheet->DisableButtons();
    for (const char* b : {"BtnRefresh", "BtnOK", "BtnCancel", "BtnApply"})
        EXPECT_FALSE(sheet->Control(b)->IsEnabled()) << b;
    EXPECT_TRUE(sheet->Control("BtnClose")->IsEnabled());
    EXPECT_TRUE(sheet->Control("OptVideo")->IsEnabled()) << "the tabs stay usable";
    // Apply also needs a changed record, so one is marked before all four buttons are expected
    // back.
    entry->blocks[pages::kRecordAlarm].changed = 1;
    sheet->EnableButtons();
    for (const char* b : {"BtnRefresh", "BtnOK", "BtnCancel", "BtnApply"})
        EXPECT_TRUE(sheet->Control(b)->IsEnabled()) << b;
    entry->blocks[pages::kRecordAlarm].changed = 0;
}

TEST_F(Sheet, OkWithARefusingPageStaysOpenWithTheOthersApplied) {
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    // Only the first page is live after opening. Showing 2 and 6 brings in video and alarm; the
    // date and time page is never shown, so OK must pass it by.
    sheet->ShowPage(2);
    sheet->ShowPage(6);
    Page(PageKind::Video)->applyAnswer = static_cast<BOOL>(property::ApplyAnswer::Refused);
    // A page with nothing to apply (an offline cloud camera's) is no refusal.
    Page(PageKind::Alarm)->applyAnswer = static_cast<BOOL>(property::ApplyAnswer::NothingToApply);
    log.clear();
    Click(sheet, "BtnOK");
    skinapp::Pump();
    // The alarm page is applied although video has refused before it: a refusal keeps the sheet
    // open but does not stop the round.
    EXPECT_EQ(log, (std::vector<std::string>{"name apply", "video apply", "alarm apply"})) << "created pages only";
    EXPECT_TRUE(SheetAlive());
    // Only video counts; NothingToApply from the alarm page does not.
    EXPECT_EQ(sheet->Refusals(), 1);
    EXPECT_EQ(Page(PageKind::DateTime)->applies, 0);

    // The earlier refusal must not linger, so a second OK with every page willing closes the
    // sheet.
    Page(PageKind::Video)->applyAnswer = static_cast<BOOL>(property::ApplyAnswer::Accepted);
    Click(sheet, "BtnOK");
    skinapp::Pump();
    EXPECT_FALSE(SheetAlive());
    EXPECT_EQ(CDeviceProperty::Alive(), 0);
    // The status must be given back even though the sheet that took it has been destroyed.
    EXPECT_EQ(idle.holders, 0);
}

// The close table: kind, the state, what shows and whether the sheet goes.
struct CloseRow {
    const char* what;
    const char* button; // the sheet's
    bool edited;        // a changed flag set
    bool busy;          // the status held elsewhere
    bool firmware;      // an upload running
    const char* answer; // the save question's answer, or null
    bool refuse;        // the alarm page refuses its apply
    std::string box;    // the box shown first ("" none)
    // Judged after the box, if there was one, has been answered.
    bool closes;
    int alarmApplies;
};

// Each row opens a fresh sheet with the alarm page live, sets the states, clicks once and answers
// the box that appears. It then checks what is left and clears up for the next row.
TEST_F(Sheet, CloseTable) {
    // Close asks about changes but Cancel drops them. A busy status or a running upload stops
    // either button, and the upload's box comes even when there are changes. OK applies the pages
    // before the upload stops it, hence the one apply in the last row.
    const std::vector<CloseRow> rows = {
        {"close unchanged", "BtnClose", false, false, false, nullptr, false, "", true, 0},
        {"close changed, Yes", "BtnClose", true, false, false, "BtnOKYes", false, "text 163", true, 1},
        {"close changed, No", "BtnClose", true, false, false, "BtnNo", false, "text 163", true, 0},
        {"close changed, Cancel", "BtnClose", true, false, false, "BtnCancel", false, "text 163", false, 0},
        {"close changed, Yes, refused", "BtnClose", true, false, false, "BtnOKYes", true, "text 163", false, 1},
        {"cancel changed", "BtnCancel", true, false, false, nullptr, false, "", true, 0},
        {"close busy", "BtnClose", false, true, false, nullptr, false, "text 323", false, 0},
        {"cancel busy", "BtnCancel", false, true, false, nullptr, false, "text 323", false, 0},
        {"close firmware", "BtnClose", false, false, true, nullptr, false, "text 324", false, 0},
        {"cancel firmware", "BtnCancel", true, false, true, nullptr, false, "text 324", false, 0},
        {"ok firmware", "BtnOK", false, false, true, nullptr, false, "text 324", false, 1},
    };
    for (const CloseRow& row : rows) {
        SCOPED_TRACE(row.what);
        CSetPropertySheet* sheet = Open(false);
        ASSERT_NE(sheet, nullptr);
        // The alarm page has to be live, or it would be passed over and its applies could not be
        // counted.
        sheet->ShowPage(6);
        log.clear();
        Page(PageKind::Alarm)->applyAnswer =
            static_cast<BOOL>(row.refuse ? property::ApplyAnswer::Refused : property::ApplyAnswer::Accepted);
        // The states are set only now, so that they cannot affect the opening itself.
        entry->blocks[pages::kRecordAlarm].changed = row.edited ? 1 : 0;
        idle.busy = row.busy;
        app::Lan().firmwareUpdateRunning = row.firmware;
        Click(sheet, row.button);
        skinapp::Pump();
        std::vector<CMessageHint*> boxes = OpenBoxes();
        if (row.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            // A fatal check, because the lines below index the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->Text(), row.box);
            EXPECT_EQ(boxes[0]->m_nOwnerKind, kBoxPropertySheet);
            if (row.box == "text 163") {
                EXPECT_EQ(boxes[0]->Style(), property::kStyleYesNoCancel);
                EXPECT_EQ(boxes[0]->m_nAction, kActionSaveSheet);
            }
            EXPECT_EQ(sheet->OpenChildCount(), 1) << "the box counts as the sheet's child";
            EXPECT_FALSE(::IsWindowEnabled(sheet->GetSafeHwnd()));
            // A row without an answer has only a notice to dismiss, which its single confirming
            // button does.
            static_cast<CSkinDialog*>(boxes[0])->OnSkinClick(
                row.answer ? row.answer : (row.box == "text 163" ? "BtnCancel" : "BtnOKYes"));
            skinapp::Pump();
        }
        EXPECT_EQ(SheetAlive(), !row.closes);
        EXPECT_EQ(CDeviceProperty::Alive(), row.closes ? 0 : 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "alarm apply"), row.alarmApplies);
        EXPECT_EQ(idle.holders, 0);
        // The sheet pointer may be used only when the row has left the sheet open.
        if (!row.closes) {
            EXPECT_EQ(sheet->OpenChildCount(), 0);
            EXPECT_TRUE(::IsWindowEnabled(sheet->GetSafeHwnd()));
            // The states that held the sheet are lifted before the window is closed for the next
            // row.
            idle.busy = false;
            app::Lan().firmwareUpdateRunning = false;
            window->SendMessage(WM_CLOSE);
            skinapp::Pump();
        }
        EXPECT_EQ(CDeviceProperty::Alive(), 0);
        // The page was freed with its sheet, so the slot must not keep the old address until the
        // factory fills it again.
        pagesByKind[static_cast<int>(PageKind::Alarm)] = nullptr;
    }
}

TEST_F(Sheet, NativeButtonsActAsTheSkinsAndBusyKeepsTheSheet) {
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    log.clear();
    // SendMessage returns after the command has been handled, so the log can be read without a
    // pump. Only the first page is live, and it is applied although nothing has changed.
    sheet->SendMessage(WM_COMMAND, ID_APPLY_NOW, 0);
    EXPECT_EQ(log, std::vector<std::string>{"name apply"});
    EXPECT_TRUE(SheetAlive());
    // The native Cancel must meet the same busy check as the skin's button, with the same box.
    idle.busy = true;
    sheet->SendMessage(WM_COMMAND, IDCANCEL, 0);
    skinapp::Pump();
    EXPECT_TRUE(SheetAlive());
    EXPECT_EQ(AnswerBox("BtnOKYes"), "text 323");
    idle.busy = false;
    // OK closes without the save question, even with a change.
    entry->blocks[pages::kRecordVideo].changed = 1;
    sheet->SendMessage(WM_COMMAND, IDOK, 0);
    skinapp::Pump();
    EXPECT_FALSE(SheetAlive());
    EXPECT_TRUE(OpenBoxes().empty());
}

TEST_F(Sheet, KeysAreSwallowedAndRefreshCommandReachesTheOwner) {
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    // By default a dialog moves the focus on Tab and closes on Enter or Escape. A true result
    // means the key was consumed before it could be dispatched, so none of these may end the
    // sheet.
    for (WPARAM key : {VK_TAB, VK_RETURN, VK_ESCAPE}) {
        MSG msg{};
        msg.hwnd = sheet->GetSafeHwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        EXPECT_TRUE(AfxGetApp()->PreTranslateMessage(&msg)) << key;
    }
    skinapp::Pump();
    EXPECT_TRUE(SheetAlive());
    log.clear();
    // The command ends in a fresh read of the active page, which is the first one here.
    sheet->SendMessage(WM_COMMAND, property::kSheetRefreshCommand, 0);
    skinapp::Pump();
    EXPECT_EQ(log, std::vector<std::string>{"name read"});
}

TEST_F(Sheet, OptionDialogsKeepTheSheetDisabledUntilTheLastCloses) {
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    // Two dialogs are counted, so the first close leaves one and the sheet must stay disabled
    // until the second.
    sheet->ChildDialogOpened();
    sheet->ChildDialogOpened();
    EXPECT_EQ(sheet->OpenChildCount(), 2);
    EXPECT_FALSE(::IsWindowEnabled(sheet->GetSafeHwnd()));
    sheet->ChildDialogClosed();
    EXPECT_FALSE(::IsWindowEnabled(sheet->GetSafeHwnd()));
    sheet->ChildDialogClosed();
    EXPECT_TRUE(::IsWindowEnabled(sheet->GetSafeHwnd()));
    // One close too many must not drive the count to -1, which would let the next opened dialog
    // bring it only to 0.
    sheet->ChildDialogClosed();
    EXPECT_EQ(sheet->OpenChildCount(), 0) << "never below 0";
}

TEST_F(Sheet, CaptionDoubleClickCollapsesAndRestores) {
    CSetPropertySheet* sheet = Open(true);
    ASSERT_NE(sheet, nullptr);
    const HWND hwnd = sheet->GetSafeHwnd();
    RECT before{}, client{};
    ::GetWindowRect(hwnd, &before);
    ::GetClientRect(hwnd, &client);
    // The positions at full size, kept to compare both the collapsed and the restored layout.
    const RECT caption = sheet->Control("TxtCaption")->GetPos();
    const RECT close = sheet->Control("BtnClose")->GetPos();
    ::SendMessageA(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    RECT now{};
    ::GetWindowRect(hwnd, &now);
    EXPECT_EQ(now.left, before.left);
    EXPECT_EQ(now.top, before.top);
    // The top left corner stays put and only the size changes.
    EXPECT_EQ(now.right - now.left, property::kCollapsedWidth);
    EXPECT_EQ(now.bottom - now.top, property::kCollapsedHeight);
    // When collapsed, the caption keeps its left edge and is cut at 220, while the Close button
    // moves as a whole so that its right edge is at 235 with its width unchanged.
    EXPECT_EQ(sheet->Control("TxtCaption")->GetPos().right, 220);
    EXPECT_EQ(sheet->Control("TxtCaption")->GetPos().left, caption.left);
    EXPECT_EQ(sheet->Control("BtnClose")->GetPos().right, 235);
    EXPECT_EQ(sheet->Control("BtnClose")->GetPos().right - sheet->Control("BtnClose")->GetPos().left,
              close.right - close.left);
    ::SendMessageA(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    // A second double click has to bring back the client size and the positions of both controls.
    RECT restored{};
    ::GetClientRect(hwnd, &restored);
    EXPECT_EQ(restored.right, client.right);
    EXPECT_EQ(restored.bottom, client.bottom);
    EXPECT_EQ(sheet->Control("TxtCaption")->GetPos().right, caption.right);
    EXPECT_EQ(sheet->Control("BtnClose")->GetPos().left, close.left);
}

TEST_F(Sheet, SkinWindowThatCannotStartEndsTheProgram) {
    // The sheet's skin missing from the archive stands for a skin window that cannot start.
    entry = MakeEntry(false);
    // Changed just before the opening and put back right after it, so that later windows find
    // their skins again.
    UseSkinArchive("/nonexistent");
    // The alert's answer is prepared in advance because the alert comes up inside the opening
    // call.
    alerts->answerAlert(0, "text 414");
    window = OpenScripted(entry.get(), false, AllSucceed);
    UseSkinArchive(APP_PROGRAM_DIR);
    // The rig collects the exit code, so the program's end can be checked without the test process
    // ending.
    EXPECT_EQ(exits, std::vector<int>{-1});
    // The opening may or may not have left a window behind, so both cases are cleared up.
    if (window && ::IsWindow(window->GetSafeHwnd())) window->DestroyWindow();
    skinapp::Pump();
}

TEST_F(Sheet, MaintenanceAnswersReachThePageAtIndexSeven) {
    // Declared before the action that captures it by reference. The action belongs to the class
    // and would outlive this test, so it is emptied again on the last line.
    std::vector<std::pair<pages::CSettingsPage*, int32_t>> ran;
    CSetPropertySheet::SetMaintenanceAction(
        [&ran](pages::CSettingsPage* page, int32_t action) { ran.emplace_back(page, action); });
    CSetPropertySheet* sheet = Open(false);
    ASSERT_NE(sheet, nullptr);
    // Only a confirmed maintenance action is passed on: the declined restart and the list refresh
    // below must leave no trace in the list.
    for (int32_t action : {kActionFormatCard, kActionFactoryReset, kActionRestart})
        sheet->RunBoxAction(action, true);
    sheet->RunBoxAction(kActionRestart, false);
    sheet->RunBoxAction(kActionRefreshList, true);
    // The maintenance tab is never shown in this test; the page the factory made for it receives
    // the actions all the same.
    pages::CSettingsPage* maintenance = Page(PageKind::Maintenance);
    EXPECT_EQ(ran, (std::vector<std::pair<pages::CSettingsPage*, int32_t>>{{maintenance, kActionFormatCard},
                                                                           {maintenance, kActionFactoryReset},
                                                                           {maintenance, kActionRestart}}));
    EXPECT_TRUE(SheetAlive());
    CSetPropertySheet::SetMaintenanceAction({});
}

// The shipped skin holds every control the sheet looks up.
TEST(SheetSkin, TheShippedSkinHoldsEveryName) {
    // Passed to the check along with the skin, so the settings pages' own elements in it can be
    // built.
    skinapp::SettingsPagePlaceholders placeholders;
    // The check returns a list of findings, so comparing it with an empty list prints each one on
    // failure.
    EXPECT_EQ(DuiLib::CheckSkinFolder(APP_SKIN_SOURCE_DIR, {{property::kSheetSkinFile, property::SheetControlNames()}},
                                      &placeholders),
              std::vector<std::string>{});
}

} // namespace
