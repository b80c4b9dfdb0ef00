// The list dialog: a reused row skin, the text callback asked per shown cell, the wheel, list
// notifications through the input bridge, combo items hidden by index, tab layout, list timers.
#include <gtest/gtest.h>

#include "SkinRig.h"

namespace {

using namespace DuiLib;
using skintest::SkinDialog;

// Drives a skinned dialog through real input messages and direct calls, then checks the state of
// its list, combo and tabs. Each test gets a fresh dialog from the fixture, and notifications are
// read from the window's `heard` record as type and sender name. Tests that check notifications
// clear that record just before acting, so that earlier ones don't count. Cells supplies row texts
// and counts how often it is asked, which shows how much of the list was really drawn.
struct Cells : IListCallbackUI {
    int asked = 0;
    std::string GetItemText(CControlUI*, int row, int column) override {
        ++asked;
        return column == 0 ? "{i cam.png}camera " + std::to_string(row) : "online";
    }
};

class SkinList : public testing::Test {
protected:
    void SetUp() override {
        skintest::useFixtureFolder();
        // At the screen's origin, so the screen points given to the input calls are the same
        // numbers as the control positions.
        d = std::make_unique<SkinDialog>("QV-TEST-LIST.xml", DeviceCaptionExemptions(), RECT{0, 0, 600, 400});
        ASSERT_TRUE(d->loaded) << d->wnd->fault.text();
        list = d->wnd->find<CListUI>("list_dev");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        d.reset();
        skintest::pump();
    }
    std::unique_ptr<SkinDialog> d;
    CListUI* list = nullptr;
};

TEST_F(SkinList, OneParsedRowSkinServesAThousandRows) {
    CDialogBuilder rowBuilder;
    // The count runs on across tests, so only the difference is checked.
    const uint64_t before = SkinReadCount();
    for (int i = 0; i < 1000; ++i) {
        // Only the first call names the file; later ones build from what the builder already
        // parsed. Passing the list as parent also adds the row, so there is no Add here.
        CControlUI* row = i == 0 ? rowBuilder.Create("test_row.xml", "", nullptr, &d->wnd->m_pm, list)
                                 : rowBuilder.Create(nullptr, &d->wnd->m_pm, list);
        ASSERT_NE(row, nullptr) << rowBuilder.GetLastFault().text();
        row->SetTag(static_cast<UINT_PTR>(i));
        row->SetUserData("cam" + std::to_string(i));
    }
    EXPECT_EQ(SkinReadCount() - before, 1u);
    EXPECT_EQ(list->GetRowCount(), 1000);
    EXPECT_EQ(list->GetRowAt(999)->GetUserData(), "cam999");
    EXPECT_EQ(list->GetRowAt(999)->GetTag(), 999u);
    // Rows are laid out by the list's item height below its header.
    EXPECT_EQ(list->GetRowAt(1)->GetPos().top, 60 + 20 + 20);
    // 20000 pixels of rows less the 320 in view: 19680.
    EXPECT_EQ(list->GetScrollRange(), 1000 * 20 - (400 - 60 - 20));
}

TEST_F(SkinList, TheCallbackIsAskedPerShownCell) {
    Cells cells;
    list->SetTextCallback(&cells);
    for (int i = 0; i < 1000; ++i)
        list->Add(new CListTextElementUI);
    d->wnd->m_pm.Paint();
    const int shown = (400 - 60 - 20) / 20; // 16 rows of 20 pixels in view
    // Not reset since the rows were added, so this also shows that adding 1000 rows asks for
    // nothing: 16 rows by 2 columns is 32.
    EXPECT_EQ(cells.asked, shown * 2);
    auto* first = dynamic_cast<CListTextElementUI*>(list->GetRowAt(0));
    ASSERT_EQ(first->GetShownTexts().size(), 2u);
    EXPECT_EQ(StripSkinMarkup(first->GetShownTexts()[0]), "camera 0");
    // Three notches down: three rows further; the wheel at the rows reaches the list.
    cells.asked = 0;
    W32InputWheel({300, 200}, -3 * WHEEL_DELTA, 0);
    EXPECT_EQ(list->GetScrollPos(), 60);
    d->wnd->m_pm.Paint();
    EXPECT_EQ(cells.asked, shown * 2);
    // At scroll position 60 the rows in view are 3 to 18; row 20 lies below them and holds no
    // texts.
    EXPECT_TRUE(dynamic_cast<CListTextElementUI*>(list->GetRowAt(18))->GetShownTexts().size() == 2u);
    EXPECT_TRUE(dynamic_cast<CListTextElementUI*>(list->GetRowAt(20))->GetShownTexts().empty());
    // Further up than the 60 pixels scrolled, so the position stops at 0.
    W32InputWheel({300, 200}, 10 * WHEEL_DELTA, 0);
    EXPECT_EQ(list->GetScrollPos(), 0);
}

TEST_F(SkinList, ClicksGiveItemSelectClickActivateAndTheRightButtonMenu) {
    for (int i = 0; i < 5; ++i)
        list->Add(new CListTextElementUI);
    d->wnd->heard.clear();
    skintest::click({100, 60 + 20 + 2 * 20 + 5}); // row 2
    skintest::click({100, 60 + 20 + 2 * 20 + 5}); // again at once: a double click (CS_DBLCLKS)
    W32InputButton(VK_RBUTTON, TRUE, {100, 60 + 20 + 4 * 20 + 5}, 0);
    W32InputButton(VK_RBUTTON, FALSE, {100, 60 + 20 + 4 * 20 + 5}, 0);
    skintest::pump();
    // The second click adds only the activation, with no further select or click. The item notices
    // come from the row itself, which has no name here, hence the empty part after the colon.
    const std::vector<std::string> want{"itemselect:list_dev", "itemclick:", "itemactivate:", "itemselect:list_dev",
                                        "menu:list_dev"};
    EXPECT_EQ(d->wnd->types(), want);
    EXPECT_EQ(d->wnd->heard[0].wParam, 2u);
    EXPECT_EQ(list->GetCurSel(), 4);
}

TEST_F(SkinList, HiddenComboItemsKeepTheirIndexes) {
    auto* combo = d->wnd->find<CComboUI>("combo_kind");
    // Chosen first, so that hiding item 2 below has a selection to clear.
    combo->SelectItem(2, false);
    combo->SetItemVisible(1, false);
    combo->SetItemVisible(2, false);
    EXPECT_EQ(combo->GetCount(), 4);
    EXPECT_EQ(combo->GetShownItems(), (std::vector<int>{0, 3}));
    EXPECT_EQ(combo->GetCurSel(), -1); // its choice was hidden
    EXPECT_FALSE(combo->SelectItem(1));
    EXPECT_TRUE(combo->SelectItem(3));
    EXPECT_EQ(combo->GetText(), "Shared");
    EXPECT_EQ(combo->GetItemAt(3)->GetText(), "Shared");
    // The wheel steps over hidden items only.
    W32InputWheel({500, 10}, WHEEL_DELTA, 0);
    // One notch up from 3 passes hidden 2 and 1 and lands on 0.
    EXPECT_EQ(combo->GetCurSel(), 0);
    combo->SetItemVisible(2, true);
    W32InputWheel({500, 10}, -WHEEL_DELTA, 0);
    // With 2 shown again, one notch down from 0 passes only item 1.
    EXPECT_EQ(combo->GetCurSel(), 2);
}

TEST_F(SkinList, OptionTabsSwitchTheTabLayout) {
    auto* tabs = d->wnd->find<CTabLayoutUI>("tabs");
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(list->IsVisible());
    // The window's Notify does what an option tab does: select the page.
    struct Pager : INotifyUI {
        CTabLayoutUI* tabs;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType == "selectchanged" && msg.wParam && msg.pSender->GetName() == "tab_info") tabs->SelectItem(1);
        }
    } pager;
    pager.tabs = tabs;
    d->wnd->m_pm.AddNotifier(&pager);
    skintest::click({150, 40});
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(list->IsVisible());
    // This point was over the list's rows before; a hidden page is no longer found there.
    EXPECT_EQ(d->wnd->m_pm.FindControl(POINT{100, 100})->GetName(), "txt_info");
    EXPECT_EQ(d->wnd->find<CTextUI>("txt_info")->GetShownText(), " About");
    // The pager is local to this test while the window lives until TearDown, so it must be taken
    // off here.
    d->wnd->m_pm.RemoveNotifier(&pager);
}

TEST_F(SkinList, ControlTimersArriveAsTimerNotifications) {
    ASSERT_TRUE(d->wnd->m_pm.SetTimer(list, 7, 10));
    d->wnd->heard.clear();
    // The window's timers run on the clock; send what the loop would deliver.
    MSG msg;
    bool got = false;
    // Gives up after 100 rounds of 5 ms, so a timer that never fires fails the test instead of
    // hanging it.
    for (int i = 0; i < 100 && !got; ++i) {
        Sleep(5);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
            got = got || msg.message == WM_TIMER;
        }
    }
    ASSERT_TRUE(got);
    ASSERT_FALSE(d->wnd->heard.empty());
    EXPECT_EQ(d->wnd->heard[0].type, "timer");
    // The id given to SetTimer for this control.
    EXPECT_EQ(d->wnd->heard[0].wParam, 7u);
    EXPECT_TRUE(d->wnd->m_pm.KillTimer(list, 7));
    // The first call removed the timer, so there is none left to kill.
    EXPECT_FALSE(d->wnd->m_pm.KillTimer(list, 7));
}

} // namespace
