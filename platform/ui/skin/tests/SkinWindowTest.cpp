// Skin windows on W32Compat windows: subclassing, skin loading, the caption band's hit test, caption
// moves, buttons through the input bridge, edits, round corners.
#include <gtest/gtest.h>

#include "SkinRig.h"

namespace {

using namespace DuiLib;
using skintest::SkinDialog;

// The resource path is static, so each test sets it again. A SkinDialog local to a test body is
// destroyed before TearDown, whose pump then drains what the window left in the queue, so that the
// next test doesn't receive it.
class SkinWindow : public testing::Test {
protected:
    void SetUp() override { skintest::useFixtureFolder(); }
    void TearDown() override { skintest::pump(); }
};

TEST_F(SkinWindow, LoadsItsSkinAndTellsWindowInit) {
    // The last argument holds edges, not a size: this window is 400 by 300 with its corner at
    // 100,100.
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {100, 100, 500, 400});
    ASSERT_TRUE(d.loaded) << d.wnd->fault.text();
    ASSERT_FALSE(d.wnd->heard.empty());
    EXPECT_EQ(d.wnd->heard[0].type, "windowinit");
    // windowinit sent WM_SIZE: the round corners are the window's region.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must exist already, hence the empty one above.
    // Rounded corners make the result complex; a plain rectangle would give SIMPLEREGION.
    EXPECT_EQ(GetWindowRgn(d.hwnd, region), COMPLEXREGION);
    RECT box{};
    GetRgnBox(region, &box);
    // The window's WM_SIZE code builds the region one past the client area, so a width of 400
    // gives 401.
    EXPECT_EQ(box.right, 401);
    W32DeleteRegion(region);
    // Layout: the caption band's controls where the skin puts them.
    EXPECT_EQ(d.wnd->m_pm.FindControl("closebtn")->GetPos().left, 366);
    // The first 40 is the height of the caption band.
    EXPECT_EQ(d.wnd->m_pm.FindControl("btn_float")->GetPos().top, 40 + 10 + 200);
    EXPECT_EQ(d.wnd->find<CLabelUI>("lbl_hint")->GetShownText(), "Hint text");
}

// A point counts as caption only when it lies in the band and the control under it isn't of an
// exempt class. The two sets part over the list: its header items, rows and scroll bar are caption
// for the dialog set but client area for the device set. A combo is caption under both.
TEST_F(SkinWindow, CaptionBandHitTestWithBothExemptionSets) {
    struct Case {
        const char* skin;
        POINT client;
        const char* cls; // the control under the point
        LRESULT dialog, device;
    } cases[] = {
        {"QV-TEST-LOGIN.xml", {2, 2}, "HorizontalLayoutUI", HTCAPTION, HTCAPTION},
        {"QV-TEST-LOGIN.xml", {100, 20}, "LabelUI", HTCAPTION, HTCAPTION},
        {"QV-TEST-LOGIN.xml", {200, 20}, "OptionUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LOGIN.xml", {300, 20}, "EditUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LOGIN.xml", {380, 20}, "ButtonUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LOGIN.xml", {100, 60}, "EditUI", HTCLIENT, HTCLIENT}, // below the band
        {"QV-TEST-LOGIN.xml", {30, 45}, "VerticalLayoutUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LIST.xml", {5, 10}, "LabelUI", HTCLIENT, HTCLIENT},    // left of the band
        {"QV-TEST-LIST.xml", {595, 10}, "ButtonUI", HTCLIENT, HTCLIENT}, // right of it
        {"QV-TEST-LIST.xml", {100, 10}, "LabelUI", HTCAPTION, HTCAPTION},
        {"QV-TEST-LIST.xml", {500, 10}, "ComboUI", HTCAPTION, HTCAPTION},
        {"QV-TEST-LIST.xml", {580, 10}, "ButtonUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LIST.xml", {50, 40}, "OptionUI", HTCLIENT, HTCLIENT},
        {"QV-TEST-LIST.xml", {300, 40}, "ControlUI", HTCAPTION, HTCAPTION},
        {"QV-TEST-LIST.xml", {100, 70}, "ListHeaderItemUI", HTCAPTION, HTCLIENT},
        {"QV-TEST-LIST.xml", {100, 90}, "ListTextElementUI", HTCAPTION, HTCLIENT},
        {"QV-TEST-LIST.xml", {589, 100}, "ScrollBarUI", HTCAPTION, HTCLIENT},
        {"QV-TEST-LIST.xml", {100, 250}, "ListTextElementUI", HTCLIENT, HTCLIENT}, // below the band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.skin) + " " + std::to_string(c.client.x) + "," + std::to_string(c.client.y));
        // The window starts at 1 by 1 because the skin's own size is known only after loading. The
        // points in the table hold for that size, which is set next.
        SkinDialog d(c.skin, DialogCaptionExemptions(), {0, 0, 1, 1});
        ASSERT_TRUE(d.loaded) << d.wnd->fault.text();
        const SIZE size = d.wnd->m_pm.GetInitSize();
        SetWindowPos(d.hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        // Only one of the skins has this list; for the other the lookup gives null and nothing is
        // added. Forty rows put elements under the points and are more than fit, which brings up
        // the scroll bar expected at 589,100.
        if (auto* list = d.wnd->find<CListUI>("list_dev"))
            for (int i = 0; i < 40; ++i)
                list->Add(new CListTextElementUI);
        CControlUI* under = d.wnd->m_pm.FindControl(c.client);
        ASSERT_NE(under, nullptr);
        // Checked before the hit tests, so a changed fixture layout shows as a wrong class and not
        // just as a wrong hit code.
        EXPECT_EQ(under->GetClass(), c.cls);
        // Called directly and not through WM_NCHITTEST, so one window can be tried with both sets,
        // whichever it was made with.
        EXPECT_EQ(SkinCaptionHitTest(d.wnd->m_pm, c.client, DialogCaptionExemptions()), c.dialog);
        EXPECT_EQ(SkinCaptionHitTest(d.wnd->m_pm, c.client, DeviceCaptionExemptions()), c.device);
    }
}

TEST_F(SkinWindow, CaptionDragMovesButButtonsInTheBandClick) {
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {100, 100, 500, 400});
    ASSERT_TRUE(d.loaded);
    // Input points are in screen coordinates: 200,120 is 100,20 inside a window at 100,100.
    W32InputButton(VK_LBUTTON, TRUE, {200, 120}, 0); // the title label
    W32InputMove({260, 150}, MK_LBUTTON);
    W32InputButton(VK_LBUTTON, FALSE, {260, 150}, 0);
    // The drag went 60 right and 30 down, so the corner goes from 100,100 to 160,130. Nothing is
    // pumped before this, so the move must be complete when the input calls return.
    RECT r{};
    GetWindowRect(d.hwnd, &r);
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.top, 130);
    // Drops what was heard while loading and dragging, so the list below holds only what the click
    // caused.
    d.wnd->heard.clear();
    skintest::click({160 + 380, 130 + 20}); // closebtn, in the band
    EXPECT_EQ(d.wnd->types(), std::vector<std::string>{"click:closebtn"});
    // The position is read again to show that a press on a button in the band doesn't start a
    // move.
    GetWindowRect(d.hwnd, &r);
    EXPECT_EQ(r.left, 160);
}

// The register button is disabled by the skin and the login button is not. Four clicks are made,
// two of them on a button disabled at that moment, and only the other two may be heard.
TEST_F(SkinWindow, NoNotificationFromADisabledButton) {
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {0, 0, 400, 300});
    ASSERT_TRUE(d.loaded);
    auto* login = d.wnd->find<CButtonUI>("btn_login");
    auto* reg = d.wnd->find<CButtonUI>("btn_register");
    // The window sits at 0,0, so client positions from GetPos serve as screen points too. Five
    // pixels in keeps the point off the edge.
    const POINT loginAt{login->GetPos().left + 5, login->GetPos().top + 5};
    const POINT regAt{reg->GetPos().left + 5, reg->GetPos().top + 5};
    d.wnd->heard.clear();
    skintest::click(regAt);
    skintest::click(loginAt);
    login->SetEnabled(false);
    skintest::click(loginAt);
    reg->SetEnabled(true);
    skintest::click(regAt);
    const std::vector<std::string> want{"click:btn_login", "click:btn_register"};
    EXPECT_EQ(d.wnd->types(), want);
}

TEST_F(SkinWindow, EditsTakeKeysWithLimitPasswordAndFocus) {
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {0, 0, 400, 300});
    ASSERT_TRUE(d.loaded);
    auto* user = d.wnd->find<CEditUI>("edit_user");
    auto* pwd = d.wnd->find<CEditUI>("edit_pwd");
    d.wnd->heard.clear();
    skintest::click({user->GetPos().left + 3, user->GetPos().top + 3});
    EXPECT_TRUE(user->IsFocused());
    // Ten characters against a limit of eight leave "camera-0", and Backspace then takes the 0.
    W32InputText("camera-01x");
    W32InputKey(VK_BACK, TRUE);
    skintest::pump();
    EXPECT_EQ(user->GetText(), "camera-"); // eight at most, then one taken back
    skintest::click({pwd->GetPos().left + 3, pwd->GetPos().top + 3});
    EXPECT_FALSE(user->IsFocused());
    // A key press without text: TranslateMessage in the pump makes the character from it, a small
    // s because Shift is up. The rest of the password comes as text, so both ways of typing are
    // covered.
    W32InputKey('S', TRUE);
    W32InputKey('S', FALSE);
    skintest::pump();
    W32InputText("3cr");
    skintest::pump();
    EXPECT_EQ(pwd->GetText(), "s3cr");
    // The text keeps the real characters; only what is shown is masked, one star for each.
    EXPECT_EQ(pwd->GetShownText(), "****");
    EXPECT_EQ(d.wnd->heard.front().type + ":" + d.wnd->heard.front().sender, "setfocus:edit_user");
    // Counts notifications, not characters sent: the two characters refused by the limit must not
    // report a change, which makes 13 in all.
    int changed = 0;
    for (const auto& h : d.wnd->heard)
        changed += h.type == "textchanged";
    EXPECT_EQ(changed, 8 + 1 + 4); // typed into edit_user (to its limit), back, typed into edit_pwd
}

TEST_F(SkinWindow, OptionGroupsKeepOneSelected) {
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {0, 0, 400, 300});
    ASSERT_TRUE(d.loaded);
    auto* en = d.wnd->find<COptionUI>("opt_lang_en");
    auto* cn = d.wnd->find<COptionUI>("opt_lang_cn");
    auto* remember = d.wnd->find<COptionUI>("chk_remember");
    EXPECT_TRUE(en->IsSelected());
    // The y of 20 lies in the caption band, where options are exempt, so the press reaches the
    // option and doesn't drag the window.
    skintest::click({cn->GetPos().left + 2, 20});
    EXPECT_TRUE(cn->IsSelected());
    EXPECT_FALSE(en->IsSelected());
    skintest::click({cn->GetPos().left + 2, 20});
    EXPECT_TRUE(cn->IsSelected()); // a group option stays chosen
    // Two clicks bring a toggle back to its starting state, which is unselected in this skin.
    skintest::click({remember->GetPos().left + 2, remember->GetPos().top + 2});
    skintest::click({remember->GetPos().left + 2, remember->GetPos().top + 2});
    EXPECT_FALSE(remember->IsSelected()); // a check box toggles
}

// Subclassers that answer one message each and leave the rest.
struct Layer : CWindowWnd {
    explicit Layer(UINT answers) : m_answers(answers) {}
    const char* GetWindowClassName() const override { return "UILayer"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // The result is the message number itself, so a sender can tell this layer's answer from
        // the window procedure's 1000 and from the default 0.
        if (uMsg == m_answers) return static_cast<LRESULT>(m_answers);
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    UINT m_answers;
};

// Stands at the bottom of the subclass chain. Its 1000 differs from both layers' answers, which
// are 1025 and 1026.
LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) return 1000;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(SkinWindow, SubclassingTwiceAndUndoingInEitherOrder) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = dialogProc;
    wc.lpszClassName = "SkinSubclassTest";
    RegisterClassA(&wc);
    // Undoing a first takes a layer out from under b, which must then still reach the dialog's
    // procedure. Undoing b first is the plain reverse order.
    for (bool firstUndoneFirst : {true, false}) {
        SCOPED_TRACE(firstUndoneFirst);
        HWND h = CreateWindowExA(0, "SkinSubclassTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        Layer a(WM_USER + 1), b(WM_USER + 2);
        a.Subclass(h);
        b.Subclass(h);
        EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), WM_USER + 2);
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), WM_USER + 1); // b left it: a answers
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 1000);            // both left it: the dialog's own
        Layer& first = firstUndoneFirst ? a : b;
        Layer& second = firstUndoneFirst ? b : a;
        first.Unsubclass();
        // With its layer gone the message falls through to DefWindowProcA, which returns 0 for it.
        EXPECT_EQ(SendMessageA(h, first.m_answers, 0, 0), 0);
        EXPECT_EQ(SendMessageA(h, second.m_answers, 0, 0), static_cast<LRESULT>(second.m_answers));
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 1000);
        second.Unsubclass();
        // After both are undone, the window must hold exactly the procedure it was created with,
        // not a leftover forwarding one.
        EXPECT_EQ(GetWindowLongPtrA(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(dialogProc));
        EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 0);
        DestroyWindow(h);
    }
    // Windows refuses to unregister a class that still has windows, so each round destroys its own
    // first.
    UnregisterClassA("SkinSubclassTest", nullptr);
}

TEST_F(SkinWindow, MessageFiltersSeeMessagesBeforeTheControls) {
    SkinDialog d("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {0, 0, 400, 300});
    ASSERT_TRUE(d.loaded);
    struct Swallow : IMessageFilterUI {
        int seen = 0;
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
            // Leaving bHandled alone lets a message go on to the controls; setting it ends the
            // message's way here.
            if (uMsg != WM_LBUTTONDOWN) return 0;
            ++seen;
            bHandled = true;
            return 0;
        }
    } swallow;
    auto* login = d.wnd->find<CButtonUI>("btn_login");
    const POINT at{login->GetPos().left + 5, login->GetPos().top + 5};
    EXPECT_TRUE(d.wnd->m_pm.AddMessageFilter(&swallow));
    // Adding the same filter twice is refused, so a single removal is enough below.
    EXPECT_FALSE(d.wnd->m_pm.AddMessageFilter(&swallow));
    d.wnd->heard.clear();
    skintest::click(at); // the press never reaches the button: no click
    EXPECT_TRUE(d.wnd->m_pm.RemoveMessageFilter(&swallow));
    skintest::click(at);
    // Only the first press was seen, as the filter was gone by the second click. The first click's
    // release passed through, but without its press it made no click.
    EXPECT_EQ(swallow.seen, 1);
    EXPECT_EQ(d.wnd->types(), std::vector<std::string>{"click:btn_login"});
}

// The C++ object must outlive its window here: OnFinalMessage only sets a flag, so the members can
// still be read after the handle has gone.
TEST_F(SkinWindow, FinalMessageComesAfterTheHandleIsGone) {
    auto* d = new SkinDialog("QV-TEST-LOGIN.xml", DialogCaptionExemptions(), {0, 0, 400, 300});
    HWND h = d->hwnd;
    SendMessageA(h, WM_CLOSE, 0, 0); // the default destroys
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(d->wnd->finalSeen);
    EXPECT_EQ(d->wnd->GetHWND(), nullptr);
    // The destructor finds the handle no longer valid, skips DestroyWindow and just frees the skin
    // window.
    delete d;
}

} // namespace
