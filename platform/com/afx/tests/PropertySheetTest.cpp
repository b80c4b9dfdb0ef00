// Modeless property sheets: pages made when first shown, the activation order on switching, apply
// reaching only made pages, refusals counted, native tabs and buttons hidden.
#include <memory>
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/PropertySheet.h"

namespace afxtest {
namespace {

// Overrides append "index:event" to one log shared by a test's pages, so a single vector
// comparison checks which pages were called and in what order. The log is only pointed to and has
// to last as long as the pages can still be called.
class LoggingPage : public CPropertyPage {
public:
    LoggingPage(UINT id, std::vector<std::string>* log) : CPropertyPage(id), log_(log) {}
    BOOL refuseApply = FALSE;
    BOOL refuseLeave = FALSE;
    BOOL OnSetActive() override {
        log_->push_back(name() + ":set");
        return TRUE;
    }
    BOOL OnKillActive() override {
        log_->push_back(name() + ":kill");
        // The call is logged before the answer is given, so a refused switch leaves "2:kill" in
        // the log with nothing after it.
        return !refuseLeave;
    }
    BOOL OnApply() override {
        log_->push_back(name() + ":apply");
        // A refusal is logged as well, but returns before the base class's OnApply runs.
        if (refuseApply) return FALSE;
        return CPropertyPage::OnApply();
    }

protected:
    BOOL OnInitDialog() override {
        log_->push_back(name() + ":init");
        return TRUE;
    }

private:
    // The number comes from the template id, not from the position in the sheet: kPageFirst + 2
    // logs as "2". The two agree in SheetRig because the pages are added in id order.
    std::string name() const { return std::to_string(TemplateId() - kPageFirst); }
    std::vector<std::string>* log_;
};

// The application's sheet: OK counts the pages that refused and stays open when any did.
class CountingSheet : public CPropertySheet {
public:
    explicit CountingSheet(CWnd* owner) : CPropertySheet("Camera(ABC123)", owner) {}
    int refusals = 0;
    int ncDestroys = 0;

protected:
    BOOL OnInitDialog() override {
        // The controls are hidden, not destroyed: GetDlgItem still finds them, and the Apply
        // button can still be enabled, disabled and clicked by message.
        GetTabControl()->ShowWindow(SW_HIDE);
        for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW})
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // IDOK is answered here in full and does not reach the base class; other commands, Apply
        // among them, go on to it.
        if (LOWORD(wParam) == IDOK) {
            // ApplyPages returns how many pages refused. With p0 refusing and p1 accepting it
            // gives 1 and the window stays; 0 destroys it.
            refusals = ApplyPages();
            if (refusals == 0) DestroyWindow();
            return TRUE;
        }
        return CPropertySheet::OnCommand(wParam, lParam);
    }
    // Counts without deleting: the rig's unique_ptr owns the sheet, and the tests read its members
    // after the window is gone.
    void PostNcDestroy() override { ++ncDestroys; }
};

// Declaration order matters, since members are destroyed in reverse: the sheet goes first, while
// its owner window and pages still exist, and the log they write to goes last.
struct SheetRig {
    std::vector<std::string> log;
    LoggingPage p0{kPageFirst, &log}, p1{kPageFirst + 1, &log}, p2{kPageFirst + 2, &log};
    CWnd owner;
    std::unique_ptr<CountingSheet> sheet;
    SheetRig() {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr));
        sheet = std::make_unique<CountingSheet>(&owner);
        // The order of adding fixes the indexes 0 to 2 that SetActivePage takes.
        sheet->AddPage(&p0);
        sheet->AddPage(&p1);
        sheet->AddPage(&p2);
    }
};

TEST(PropertySheet, PagesAreMadeWhenFirstShownAndSwitchKillsThenSets) {
    TestApp app;
    SheetRig rig;
    CountingSheet& sheet = *rig.sheet;
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(GetWindow(sheet.m_hWnd, GW_OWNER), rig.owner.m_hWnd);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_NE(rig.p0.m_hWnd, nullptr);
    EXPECT_EQ(rig.p1.m_hWnd, nullptr);
    EXPECT_EQ(rig.p2.m_hWnd, nullptr);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"0:init", "0:set"}));
    EXPECT_EQ(::GetParent(rig.p0.m_hWnd), sheet.m_hWnd);
    RECT placed{};
    GetWindowRect(rig.p0.m_hWnd, &placed);
    RECT sheetAt{};
    GetWindowRect(sheet.m_hWnd, &sheetAt);
    // Both rectangles are in screen coordinates, so the difference is the page's offset from the
    // corner of the sheet's window.
    EXPECT_EQ(placed.left - sheetAt.left, sheet.GetPageArea().left);
    EXPECT_EQ(placed.top - sheetAt.top, sheet.GetPageArea().top);

    rig.log.clear();
    ASSERT_TRUE(sheet.SetActivePage(2));
    // The page being left is asked before the new one is made, so a refusal costs no window. Going
    // from 0 to 2 passes over page 1, which stays without one.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"0:kill", "2:init", "2:set"}));
    EXPECT_FALSE(rig.p0.IsWindowVisible());
    EXPECT_TRUE(rig.p2.IsWindowVisible());
    EXPECT_EQ(rig.p1.m_hWnd, nullptr);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(sheet.GetActivePage(), &rig.p2);

    // A page that refuses to be left stays.
    rig.log.clear();
    rig.p2.refuseLeave = TRUE;
    EXPECT_FALSE(sheet.SetActivePage(&rig.p0));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"2:kill"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    // Cleared again, or the switch back to page 0 below would be refused too.
    rig.p2.refuseLeave = FALSE;
    rig.log.clear();
    ASSERT_TRUE(sheet.SetActivePage(&rig.p0));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"2:kill", "0:set"})); // made already: no second init
    // Three pages have indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(sheet.SetActivePage(3));
}

TEST(PropertySheet, ApplyReachesOnlyMadePagesAndARefusalKeepsTheSheet) {
    TestApp app;
    SheetRig rig;
    CountingSheet& sheet = *rig.sheet;
    ASSERT_TRUE(sheet.Create());
    // The native tabs and buttons are hidden; the skin would draw its own.
    EXPECT_FALSE(sheet.GetTabControl()->IsWindowVisible());
    for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW})
        EXPECT_FALSE(sheet.GetDlgItem(id)->IsWindowVisible()) << id;
    EXPECT_EQ(sheet.GetDlgItem(617), nullptr);

    // Gives page 1 a window beside page 0. Page 2 is not shown in this test, which is why no
    // "2:apply" appears in the logs below.
    ASSERT_TRUE(sheet.SetActivePage(1));
    // Apply follows the pages' modified state.
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    rig.p1.SetModified();
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());

    rig.log.clear();
    // BM_CLICK goes straight to the button's window, so it works although the button is hidden.
    // SendMessage returns after the command has been handled, so the log can be read without a
    // Drain.
    SendMessageA(sheet.GetDlgItem(ID_APPLY_NOW)->m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"0:apply", "1:apply"}));
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());

    // OK with a refusing page: counted, the others applied, the sheet stays.
    rig.log.clear();
    rig.p0.refuseApply = TRUE;
    sheet.SendMessage(WM_COMMAND, IDOK);
    // The refusal of page 0 does not end the round: page 1 is still asked.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"0:apply", "1:apply"}));
    EXPECT_EQ(sheet.refusals, 1);
    EXPECT_TRUE(IsWindow(sheet.m_hWnd));

    // Accepted: the sheet goes, pages' windows with it, PostNcDestroy once.
    rig.p0.refuseApply = FALSE;
    // Kept beforehand, because the page's own m_hWnd is null once the sheet is destroyed.
    const HWND pageWindow = rig.p1.m_hWnd;
    sheet.SendMessage(WM_COMMAND, IDOK);
    EXPECT_EQ(sheet.refusals, 0);
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(pageWindow));
    EXPECT_EQ(rig.p1.m_hWnd, nullptr);
    EXPECT_EQ(sheet.ncDestroys, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), -1);
    // Messages still queued must not bring a second PostNcDestroy.
    Drain();
    EXPECT_EQ(sheet.ncDestroys, 1);
}

TEST(PropertySheet, KeysReachTheSheetThroughItsPages) {
    TestApp app;
    SheetRig rig;
    CountingSheet& sheet = *rig.sheet;
    ASSERT_TRUE(sheet.Create());
    // The focus sits on a control inside the page, so both keys have to find their way from the
    // page to the sheet.
    SetFocus(rig.p0.GetDlgItemHandle(kEditFirst));
    W32InputKey(VK_TAB, TRUE);
    Drain();
    EXPECT_EQ(GetFocus(), rig.p0.GetDlgItemHandle(kEditSecond));
    rig.log.clear();
    // Only page 0 has been made, so one apply is logged; with no refusal, OnCommand destroys the
    // sheet.
    W32InputKey(VK_RETURN, TRUE); // the sheet's OK
    Drain();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"0:apply"}));
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

} // namespace
} // namespace afxtest

namespace afxtest {
namespace {

// The device properties pattern: a hidden owner dialog creates a sheet it owns; the sheet's close
// closes the owner, and both windows and both objects go together, each freed once.
struct Freed {
    // The counts live outside the two objects because both delete themselves, and a member could
    // not be read afterwards. The destructors raise them, so 0 would mean an object never freed.
    int owner = 0;
    int sheet = 0;
};

class HiddenOwner : public CDialog {
public:
    explicit HiddenOwner(Freed* freed) : CDialog(kPlainDialog), freed_(freed) {}
    ~HiddenOwner() override { ++freed_->owner; }
    CPropertySheet* sheet = nullptr;

protected:
    void OnClose() { DestroyWindow(); }
    // The object frees itself with its window, so it has to be created with new and not touched
    // after its close.
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()

private:
    Freed* freed_;
};

// OnClose is reached only through this map entry; without it WM_CLOSE would go to CDialog's own
// handling.
BEGIN_MESSAGE_MAP(HiddenOwner, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class ClosingSheet : public CPropertySheet {
public:
    ClosingSheet(CWnd* owner, Freed* freed) : CPropertySheet("(ABC123)", owner), owner_(owner), freed_(freed) {}
    ~ClosingSheet() override { ++freed_->sheet; }
    // Held by value, so the page is freed with the sheet and its destructor runs before the
    // CPropertySheet base's.
    CPropertyPage page{kPageFirst};

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDCANCEL) {
            // The owner's destruction takes this window along, and PostNcDestroy may already have
            // deleted this object when the call returns. Nothing after it may use a member.
            owner_->SendMessage(WM_CLOSE); // the owner goes, and this sheet with it
            return TRUE;
        }
        return CPropertySheet::OnCommand(wParam, lParam);
    }
    void PostNcDestroy() override { delete this; }

private:
    CWnd* owner_;
    Freed* freed_;
};

TEST(PropertySheet, AHiddenOwnerAndItsSheetGoTogetherEachFreedOnce) {
    TestApp app;
    // The first pass goes from Escape through the sheet's OnCommand to the owner, the second
    // closes the owner directly. Both meet in HiddenOwner::OnClose.
    for (bool closeFromSheet : {true, false}) {
        Freed freed;
        auto* owner = new HiddenOwner(&freed);
        ASSERT_TRUE(owner->Create(kPlainDialog)); // never shown
        EXPECT_FALSE(owner->IsWindowVisible());
        auto* sheet = new ClosingSheet(owner, &freed);
        sheet->AddPage(&sheet->page);
        ASSERT_TRUE(sheet->Create());
        EXPECT_TRUE(sheet->IsWindowVisible());
        EXPECT_EQ(GetWindow(sheet->m_hWnd, GW_OWNER), owner->m_hWnd);
        // After Drain both object pointers dangle; only these copied handles and the counts may be
        // read.
        const HWND sheetWindow = sheet->m_hWnd, ownerWindow = owner->m_hWnd;
        if (closeFromSheet)
            W32InputKey(VK_ESCAPE, TRUE); // the sheet's Cancel
        else
            PostMessageA(ownerWindow, WM_CLOSE, 0, 0);
        Drain();
        EXPECT_FALSE(IsWindow(sheetWindow));
        EXPECT_FALSE(IsWindow(ownerWindow));
        EXPECT_EQ(freed.sheet, 1) << closeFromSheet;
        EXPECT_EQ(freed.owner, 1) << closeFromSheet;
    }
}

} // namespace
} // namespace afxtest

namespace afxtest {
namespace {

TEST(PropertySheet, PagesThatGoBeforeTheSheetLeaveIt) {
    TestApp app;
    std::vector<std::string> log;
    CPropertySheet sheet("pages");
    // Declared after the sheet and so destroyed before it, like the pages of the inner block.
    LoggingPage kept(kPageFirst, &log);
    sheet.AddPage(&kept);
    {
        LoggingPage gone(kPageFirst + 1, &log);
        sheet.AddPage(&gone);
        LoggingPage removed(kPageFirst + 2, &log);
        sheet.AddPage(&removed);
        ASSERT_TRUE(sheet.Create());
        ASSERT_TRUE(sheet.SetActivePage(2));
        // Index 2 is this very page. Once page 1 is active the same call succeeds, destroys the
        // page's window and clears its link to the sheet.
        EXPECT_FALSE(sheet.RemovePage(&removed)); // the active one stays
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_TRUE(sheet.RemovePage(&removed));
        EXPECT_EQ(removed.m_hWnd, nullptr);
        EXPECT_EQ(removed.GetSheet(), nullptr);
        EXPECT_EQ(sheet.GetPageCount(), 2);
    }
    // No RemovePage was called for the second page: its destructor at the end of the block took it
    // off the sheet.
    EXPECT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetActiveIndex(), -1); // the active page went
    EXPECT_TRUE(sheet.SetActivePage(0));
    // Only the kept page is left to ask. A pointer left behind to a destroyed page would be
    // followed here.
    EXPECT_EQ(sheet.ApplyPages(), 0);
}

} // namespace
} // namespace afxtest
