// The pop-up menus on the shipped skins: class names and skins, items enabled by name by the
// opener, the chosen item reaching the opener after the click handler, and how each one closes.
#include "SkinTestRig.h"

namespace skinapp {
namespace {

// Notes when the menu's own click handler has returned, beside what the opener heard.
template <class Menu> class NotingMenu : public Menu {
public:
    // The log is borrowed, not owned, and must outlive the menu. The tests pass the opener's own
    // list, so both sides write into one sequence.
    explicit NotingMenu(std::vector<std::string>* log) : log_(log) {}
    void Notify(DuiLib::TNotifyUI& msg) override {
        // The base handler goes first, so the entry below marks the moment after it has returned.
        // Logging before it would prove nothing about the order.
        Menu::Notify(msg);
        if (msg.sType == "itemclick" && msg.pSender->IsEnabled()) log_->push_back("menu handler returned");
    }

private:
    std::vector<std::string>* log_;
};

class SkinMenus : public SkinTest {
protected:
    void SetUp() override {
        // The base sets up the archive, texts and queue that the frame needs to build its skin.
        SkinTest::SetUp();
        frame = std::make_unique<ProbeDialog>(Spec("CInternetFrame"));
        ASSERT_TRUE(frame->Create(frame->Spec().templateId));
        frame->ShowWindow(SW_SHOW);
        SetActiveWindow(frame->m_hWnd);
        Pump();
        // Creating and showing the frame has already logged entries; they are dropped so that
        // tests see only what the menus cause.
        frame->heard.clear();
        list = frame->Control("LstDevice");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        // The frame goes first, because the base's TearDown takes the services away and expects no
        // skin window to be left alive.
        frame.reset();
        SkinTest::TearDown();
    }
    // Takes a menu made with new and returns the same pointer. The fixture does not delete it.
    template <class Menu> Menu* Open(Menu* menu, POINT at = {400, 300}) {
        EXPECT_TRUE(menu->Init(list, at));
        Pump();
        return menu;
    }
    void ClickItem(DuiLib::CMenuWndBase* menu, const char* item) {
        DuiLib::CControlUI* control = menu->GetManager().FindControl(item);
        ASSERT_NE(control, nullptr) << item;
        // Sends real mouse input at the item's centre, so the press has to find its window and
        // control as a user's would.
        ClickAt(CentreOnScreen(menu->GetHWND(), control->GetPos()));
        Pump();
    }
    std::unique_ptr<ProbeDialog> frame;
    DuiLib::CControlUI* list = nullptr;
};

TEST_F(SkinMenus, EachMenuHasItsClassSkinItemsAndRoundCorners) {
    std::vector<std::string> log;
    CSkinMenuWnd* menus[] = {new CMenuWnd, new CMenuExWnd, new CLocalMenuWnd};
    const char* classes[] = {"CMenuWnd", "CMenuExWnd", "CLocalMenuWnd"};
    // Three of the table's four menus are built here; the count makes an added entry noticeable.
    ASSERT_EQ(SkinMenuTable().size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(classes[i]);
        const SkinMenuSpec* spec = FindSkinMenu(classes[i]);
        ASSERT_NE(spec, nullptr);
        CSkinMenuWnd* menu = Open(menus[i]);
        // Kept apart because the window is still asked about after the menu has closed.
        const HWND hwnd = menu->GetHWND();
        ASSERT_TRUE(IsWindow(hwnd));
        EXPECT_STREQ(menu->ClassName(), spec->windowClassName);
        EXPECT_EQ(menu->SkinFile(), spec->skinFile);
        EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        EXPECT_EQ(GetWindow(hwnd, GW_OWNER), frame->m_hWnd);
        for (const std::string& item : spec->items)
            EXPECT_TRUE(menu->EnableItem(item, true)) << item;
        // Shows that EnableItem reports unknown names, without which the true results above would
        // say little.
        EXPECT_FALSE(menu->EnableItem("menu_NoSuchItem", true));
        // GetWindowRgn copies into a region that must already exist. COMPLEXREGION means more than
        // one rectangle, as rounded corners need.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetWindowRgn(hwnd, region), COMPLEXREGION);
        W32DeleteRegion(region);
        // Escape closes every one of them.
        ASSERT_TRUE(W32InputKey(VK_ESCAPE, TRUE));
        Pump();
        EXPECT_FALSE(IsWindow(hwnd));
    }
    // Opening the menus and closing them with Escape tells the opener nothing.
    EXPECT_TRUE(frame->heard.empty());
}

TEST_F(SkinMenus, AnEnabledItemReachesTheOpenerAfterTheClickHandlerADisabledOneSendsNothing) {
    auto* menu = Open(new NotingMenu<CMenuWnd>(&frame->heard));
    const HWND hwnd = menu->GetHWND();
    ASSERT_TRUE(menu->EnableItem("menu_CloseVideo", false));
    ClickItem(menu, "menu_CloseVideo");
    EXPECT_TRUE(frame->heard.empty());
    // A click on a disabled item leaves the menu open, so the next click can use the same one.
    EXPECT_TRUE(IsWindow(hwnd));
    ClickItem(menu, "menu_OpenVideo");
    // The second entry is the opener's: ProbeDialog logs a notification's type, and the menu sends
    // the item's name as that type.
    EXPECT_EQ(frame->heard, (std::vector<std::string>{"menu handler returned", "menu_OpenVideo"}));
    EXPECT_FALSE(IsWindow(hwnd));

    // The LAN window's menu the same way.
    frame->heard.clear();
    auto* local = Open(new NotingMenu<CLocalMenuWnd>(&frame->heard));
    ASSERT_TRUE(local->EnableItem("menu_SetAdminPwd", false));
    ClickItem(local, "menu_SetAdminPwd");
    ClickItem(local, "menu_SetVideoPwd");
    // One comparison covers both clicks, since the disabled item would have added entries in
    // front.
    EXPECT_EQ(frame->heard, (std::vector<std::string>{"menu handler returned", "menu_SetVideoPwd"}));
}

TEST_F(SkinMenus, OnlyTheDirectoryMenuClosesOnASelection) {
    // Selects by index without a click, to tell a selection apart from a choice. The cast gives
    // null if "menu_list" is not a list.
    auto select = [](DuiLib::CMenuWndBase* menu, int index) {
        auto* items = dynamic_cast<DuiLib::CListUI*>(menu->GetManager().FindControl("menu_list"));
        ASSERT_NE(items, nullptr);
        items->SelectItem(index);
        Pump();
    };
    CMenuWnd* row = Open(new CMenuWnd);
    select(row, 1);
    EXPECT_TRUE(IsWindow(row->GetHWND()));
    // The others close on focus loss.
    const HWND rowWnd = row->GetHWND();
    // Focus goes back to the opener, as when the user turns to the main window.
    SetFocus(frame->m_hWnd);
    Pump();
    EXPECT_FALSE(IsWindow(rowWnd));

    CMenuExWnd* dir = Open(new CMenuExWnd);
    const HWND dirWnd = dir->GetHWND();
    ASSERT_TRUE(dir->EnableItem("menu_RemoteDir", false));
    // The disabled item is tried first, while the menu is still open; the enabled one after it
    // closes the window.
    select(dir, 1); // a disabled item: nothing
    EXPECT_TRUE(IsWindow(dirWnd));
    select(dir, 0);
    EXPECT_FALSE(IsWindow(dirWnd));
    EXPECT_TRUE(frame->heard.empty()); // a selection is no choice
}

} // namespace
} // namespace skinapp
