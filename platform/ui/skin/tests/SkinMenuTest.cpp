// The pop-up menu base: placement in the work area, the owner's active look, the chosen item's name
// reaching the owner's Notify after the current handler, closing on Escape and focus loss.
#include <gtest/gtest.h>

#include "SkinRig.h"

namespace {

using namespace DuiLib;
using skintest::SkinDialog;

TEST(MenuPlacement, StaysInsideTheWorkArea) {
    const RECT work{0, 0, 1920, 1040}; // a task bar below
    struct Case {
        POINT click;
        SIZE size;
        POINT want;
    } cases[] = {
        {{100, 100}, {150, 90}, {100, 100}},    // fits
        {{100, 1000}, {150, 90}, {100, 950}},   // up to end at the bottom
        {{1900, 100}, {150, 90}, {1770, 100}},  // left to end at the right
        {{1900, 1039}, {150, 90}, {1770, 950}}, // both
        {{100, 500}, {150, 1200}, {100, 0}},    // taller than the area: its top
        {{1800, 100}, {2000, 90}, {0, 100}},    // wider: its left
        {{100, 950}, {150, 90}, {100, 950}},    // ends exactly at the bottom
    };
    for (const Case& c : cases) {
        const POINT at = PlaceMenu(c.click, c.size, work);
        EXPECT_EQ(at.x, c.want.x) << c.click.x << "," << c.click.y;
        EXPECT_EQ(at.y, c.want.y) << c.click.x << "," << c.click.y;
    }
    const RECT second{1920, 0, 3200, 1024};
    EXPECT_EQ(PlaceMenu({3150, 1000}, {150, 90}, second).x, 3050);
}

class TestMenu : public CMenuWndBase {
public:
    static int alive;
    TestMenu() { ++alive; }
    ~TestMenu() override { --alive; }

protected:
    const char* GetWindowClassName() const override { return "InternetMenuWnd"; }
    std::string GetSkinFile() const override { return "test_menu.xml"; }
};
int TestMenu::alive = 0;

class SkinMenu : public testing::Test {
protected:
    void SetUp() override {
        skintest::useFixtureFolder();
        W32SetScreenSize(1920, 1080);
        d = std::make_unique<SkinDialog>("QV-TEST-LIST.xml", DeviceCaptionExemptions(), RECT{100, 100, 700, 500});
        ASSERT_TRUE(d->loaded);
        list = d->wnd->find<CListUI>("list_dev");
        SetActiveWindow(d->hwnd);
    }
    void TearDown() override {
        d.reset();
        skintest::pump();
        EXPECT_EQ(TestMenu::alive, 0);
    }

public:
    HWND openMenu(POINT at) {
        auto* menu = new TestMenu;
        EXPECT_TRUE(menu->Init(list, at));
        return menu->GetHWND();
    }
    std::unique_ptr<SkinDialog> d;
    CListUI* list = nullptr;
};

TEST_F(SkinMenu, OpensAsAToolWindowAtTheClickPoint) {
    HWND menu = openMenu({300, 1000});
    ASSERT_TRUE(IsWindow(menu));
    EXPECT_TRUE(GetWindowLongA(menu, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(static_cast<DWORD>(GetWindowLongA(menu, GWL_STYLE)) & WS_POPUP);
    EXPECT_EQ(GetWindow(menu, GW_OWNER), d->hwnd);
    RECT r{};
    GetWindowRect(menu, &r);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.bottom, work.bottom < 1090 ? std::min<LONG>(work.bottom, 1090) : 1090);
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(GetActiveWindow(), menu);
    EXPECT_EQ(GetFocus(), menu);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(menu, region), COMPLEXREGION);
    W32DeleteRegion(region);
    W32InputKey(VK_ESCAPE, TRUE);
    skintest::pump();
    EXPECT_FALSE(IsWindow(menu));
}

TEST_F(SkinMenu, TheChosenItemsNameReachesTheOwnerAfterTheCurrentHandler) {
    // The owner opens the menu from its "menu" notification and notes what comes after.
    struct Opener : INotifyUI {
        SkinMenu* test;
        std::vector<std::string> order;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType == "menu") {
                order.push_back("menu opened");
                test->openMenu({400, 300});
                order.push_back("menu handler done");
            } else if (msg.sType.rfind("menu_", 0) == 0) {
                order.push_back(msg.sType + " from " + msg.pSender->GetName());
            }
        }
    } opener;
    opener.test = this;
    d->wnd->m_pm.AddNotifier(&opener);
    for (int i = 0; i < 3; ++i)
        list->Add(new CListTextElementUI);
    W32InputButton(VK_RBUTTON, TRUE, {200, 100 + 60 + 20 + 5}, 0);
    W32InputButton(VK_RBUTTON, FALSE, {200, 100 + 60 + 20 + 5}, 0);
    skintest::pump();
    ASSERT_EQ(opener.order.size(), 2u);
    HWND menu = GetActiveWindow();
    ASSERT_NE(menu, d->hwnd);
    skintest::click({400 + 20, 300 + 5}); // the first item
    skintest::pump();
    const std::vector<std::string> want{"menu opened", "menu handler done", "menu_OpenVideo from list_dev"};
    EXPECT_EQ(opener.order, want);
    EXPECT_FALSE(IsWindow(menu));
    d->wnd->m_pm.RemoveNotifier(&opener);
}

TEST_F(SkinMenu, ClosesWhenTheFocusGoesElsewhereAndTheOwnerKeepsItsLook) {
    d->wnd->ncActivate.clear();
    HWND menu = openMenu({300, 300});
    // Activating the menu told the owner it lost activation; the menu then gave it its look back.
    const std::vector<WPARAM> want{FALSE, TRUE};
    EXPECT_EQ(d->wnd->ncActivate, want);
    SetFocus(d->hwnd);
    skintest::pump();
    EXPECT_FALSE(IsWindow(menu));
}

} // namespace
