// The skin on the model and on the window's pixels: each control over its model control in the
// window's mirror, a person's acts on the model controls coming back, the tree drawn into the
// window's pixels, tooltips, combo drop-downs and the maximised state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "SkinRig.h"
#include "foundation/Clock.h"
#include "gdi/Framebuffer.h"
#include "gdi/Recorder.h"
#include "ui/Application.h"
#include "ui/Driver.h"
#include "ui/W32Clock.h"
#include "ui/controls/Controls.h"
#include "ui/w32hooks/W32WindowMirror.h"

namespace {

using namespace DuiLib;
using skintest::SkinDialog;
namespace ui = vq::ui;

class SkinModel : public testing::Test {
protected:
    void SetUp() override {
        skintest::useFixtureFolder();
        ASSERT_TRUE(W32SetScreenSize(1280, 800));
        loop = ui::Loop::onW32Queue(clock);
        app = std::make_unique<ui::Application>(*loop);
        mirror = std::make_unique<ui::W32WindowMirror>(*app);
    }
    void TearDown() override {
        d.reset();
        skintest::pump();
        mirror.reset();
        app.reset();
        loop.reset();
    }
    void open(const char* skin, RECT at) {
        d = std::make_unique<SkinDialog>(skin, DialogCaptionExemptions(), at);
        ASSERT_TRUE(d->loaded) << d->wnd->fault.text();
        mirror->sync();
        window = mirror->windowFor(d->hwnd);
        ASSERT_NE(window, nullptr);
    }
    template <class T> T* model(const char* name) { return dynamic_cast<T*>(window->findView(name)); }
    CControlUI* skin(const char* name) { return d->wnd->m_pm.FindControl(name); }
    // Runs the loop (and so the window's messages and timers) for sec seconds of the virtual clock.
    void run(double sec) { loop->runForSec(sec); }

    vq::VirtualClock clock;
    ui::W32ClockSource clockSource{clock};
    std::unique_ptr<ui::Loop> loop;
    std::unique_ptr<ui::Application> app;
    std::unique_ptr<ui::W32WindowMirror> mirror;
    std::unique_ptr<SkinDialog> d;
    ui::Window* window = nullptr;
};

TEST_F(SkinModel, EachControlIsOverAModelControlKeptInStep) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    EXPECT_EQ(window->name(), "SkinTestDialog");
    EXPECT_EQ(window->cornerRadius(), 2.5); // the skin's round corners of 5 x 5
    struct Case {
        const char* name;
        const char* modelClass;
    } cases[] = {
        {"root", "View"},
        {"title", "Label"},
        {"opt_lang_en", "Button"},
        {"edit_user", "TextField"},
        {"edit_pwd", "SecureTextField"},
        {"chk_remember", "Button"},
        {"btn_login", "Button"},
        {"lbl_hint", "Label"},
    };
    for (const Case& c : cases) {
        ui::View* v = window->findView(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->className(), c.modelClass) << c.name;
        // Where the skin laid it out, in the window.
        const RECT& r = skin(c.name)->GetPos();
        EXPECT_EQ(v->frameInWindow(),
                  (ui::Rect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)}))
            << c.name;
    }
    EXPECT_EQ(model<ui::Label>("lbl_hint")->text(), "Hint text"); // markup taken out
    EXPECT_EQ(model<ui::Button>("opt_lang_en")->kind(), ui::ButtonKind::Radio);
    EXPECT_EQ(model<ui::Button>("opt_lang_en")->state(), ui::ButtonState::On);
    EXPECT_EQ(model<ui::Button>("chk_remember")->kind(), ui::ButtonKind::Check);
    EXPECT_EQ(model<ui::TextField>("edit_user")->maxLength(), 8u);
    EXPECT_FALSE(model<ui::Button>("btn_register")->isEnabled());
    EXPECT_TRUE(model<ui::Button>("restorebtn")->isHidden());

    // Changes by code reach the model control at once.
    skin("btn_login")->SetText("Sign in");
    skin("chk_remember")->SetVisible(false);
    skin("edit_user")->SetEnabled(false);
    skin("title")->SetToolTip("The program");
    skin("lbl_hint")->SetUserData("hint");
    static_cast<COptionUI*>(skin("opt_lang_cn"))->Selected(true);
    EXPECT_EQ(model<ui::Button>("btn_login")->title(), "Sign in");
    EXPECT_TRUE(model<ui::Button>("chk_remember")->isHidden());
    EXPECT_FALSE(model<ui::TextField>("edit_user")->isEnabled());
    EXPECT_EQ(model<ui::Label>("title")->tooltip(), "The program");
    EXPECT_EQ(model<ui::Label>("lbl_hint")->userData(), "hint");
    EXPECT_EQ(model<ui::Button>("opt_lang_en")->state(), ui::ButtonState::Off);
    EXPECT_EQ(model<ui::Button>("opt_lang_cn")->state(), ui::ButtonState::On);
    // A relayout (the window made wider) moves the model controls with the skin's.
    MoveWindow(d->hwnd, 100, 100, 600, 300, TRUE);
    mirror->sync();
    EXPECT_EQ(model<ui::Button>("closebtn")->frameInWindow().x, double(skin("closebtn")->GetPos().left));
    EXPECT_EQ(skin("closebtn")->GetPos().right, 600 - 4);
    // Controls removed from the tree leave the model.
    auto* list = static_cast<CContainerUI*>(skin("captionband"));
    ASSERT_TRUE(list->Remove(skin("edit_quick")));
    EXPECT_EQ(window->findView("edit_quick"), nullptr);
}

TEST_F(SkinModel, APersonsActsOnTheModelControlsComeBackAsTheSkinControls) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    d->wnd->heard.clear();
    EXPECT_TRUE(model<ui::Button>("btn_login")->performClick());
    EXPECT_FALSE(model<ui::Button>("btn_register")->performClick()); // disabled: no click, no notice
    ASSERT_TRUE(model<ui::Button>("opt_lang_cn")->performClick());
    EXPECT_TRUE(static_cast<COptionUI*>(skin("opt_lang_cn"))->IsSelected());
    EXPECT_FALSE(static_cast<COptionUI*>(skin("opt_lang_en"))->IsSelected());
    EXPECT_EQ(model<ui::Button>("opt_lang_en")->state(), ui::ButtonState::Off);
    // A group option stays chosen when clicked again, in the skin and in the model.
    ASSERT_TRUE(model<ui::Button>("opt_lang_cn")->performClick());
    EXPECT_EQ(model<ui::Button>("opt_lang_cn")->state(), ui::ButtonState::On);
    // Typing into the model's field is the edit's text, within its limit.
    SetActiveWindow(d->hwnd);
    mirror->sync();
    ASSERT_EQ(app->keyWindow(), window);
    ASSERT_TRUE(window->makeFirstResponder(model<ui::TextField>("edit_user")));
    app->key(ui::EventType::KeyDown, ui::Key::None, "camera-admin");
    EXPECT_EQ(skin("edit_user")->GetText(), "camera-a");
    const std::vector<std::string> expected = {
        "click:btn_login",   "click:opt_lang_cn",  "selectchanged:opt_lang_en", "selectchanged:opt_lang_cn",
        "click:opt_lang_cn", "setfocus:edit_user", "textchanged:edit_user"};
    EXPECT_EQ(d->wnd->types(), expected);
}

TEST_F(SkinModel, FocusMovesTogetherInTheModelAndTheSkin) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    SetActiveWindow(d->hwnd);
    mirror->sync();
    d->wnd->heard.clear();
    // A person focusing a model field focuses its edit; moving on takes the focus from it.
    ASSERT_TRUE(window->makeFirstResponder(model<ui::TextField>("edit_user")));
    EXPECT_EQ(d->wnd->m_pm.GetFocus(), skin("edit_user"));
    ASSERT_TRUE(window->makeFirstResponder(model<ui::TextField>("edit_pwd")));
    EXPECT_EQ(d->wnd->m_pm.GetFocus(), skin("edit_pwd"));
    // The skin's own focus moves the model's.
    skin("edit_user")->SetFocus();
    EXPECT_EQ(window->firstResponder(), model<ui::TextField>("edit_user"));
    // Focus on a control the model never makes first (a button) leaves the model with none.
    skin("btn_login")->SetFocus();
    EXPECT_EQ(d->wnd->m_pm.GetFocus(), skin("btn_login"));
    EXPECT_EQ(window->firstResponder(), nullptr);
    // The model's focus going back to the window takes the skin's away too.
    ASSERT_TRUE(window->makeFirstResponder(model<ui::TextField>("edit_pwd")));
    ASSERT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(d->wnd->m_pm.GetFocus(), nullptr);
    const std::vector<std::string> expected = {"setfocus:edit_user", "killfocus:edit_user", "setfocus:edit_pwd",
                                               "killfocus:edit_pwd", "setfocus:edit_user",  "killfocus:edit_user",
                                               "setfocus:btn_login", "killfocus:btn_login", "setfocus:edit_pwd",
                                               "killfocus:edit_pwd"};
    EXPECT_EQ(d->wnd->types(), expected);
}

TEST_F(SkinModel, TheTreeIsDrawnIntoTheWindowsPixels) {
    open("QV-TEST-LOGIN.xml", {0, 0, 400, 300});
    skin("edit_pwd")->SetText("secret");
    vq::gdi::ClearRecordedText(d->hwnd);
    InvalidateRect(d->hwnd, nullptr, TRUE);
    skintest::pump();
    vq::gdi::WindowPixels pixels;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(d->hwnd, &pixels));
    ASSERT_EQ(pixels.width, 400);
    const RECT login = skin("btn_login")->GetPos();
    const RECT close = skin("closebtn")->GetPos();
    struct Probe {
        const char* what;
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {"login's background", login.left + 3, login.top + 3, 0x2080C0},
        {"login's border", login.left, login.top + 5, 0x104060},
        {"login's border at its right", login.right - 1, login.top + 5, 0x104060},
        {"close button", close.left + 2, close.top + 2, 0xC04040},
        {"the root's white", 2, 100, 0xFFFFFF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixels.At(p.x, p.y), p.rgb) << p.what;
    // Texts where their controls lie; a password as its stars only.
    bool loginText = false, stars = false;
    for (const vq::gdi::TextCall& t : vq::gdi::RecordedText(d->hwnd)) {
        EXPECT_EQ(t.text.find("secret"), std::string::npos);
        if (t.text == "Log in") {
            loginText = true;
            EXPECT_EQ(t.color, 0xFFFFFFu);
            EXPECT_EQ(t.rect.left, login.left);
            EXPECT_EQ(t.rect.right, login.right);
        }
        if (t.text == "******") stars = true;
    }
    EXPECT_TRUE(loginText);
    EXPECT_TRUE(stars);
}

TEST_F(SkinModel, ATooltipShowsAfterThePointerRestsAndGoesWithIt) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    const RECT close = skin("closebtn")->GetPos();
    const POINT over{100 + close.left + 5, 100 + close.top + 5};
    W32InputMove(over, 0);
    run(0.3);
    EXPECT_EQ(d->wnd->m_pm.GetShownToolTip(), ""); // not yet
    run(0.3);
    ASSERT_EQ(d->wnd->m_pm.GetShownToolTip(), "Close");
    HWND tip = d->wnd->m_pm.GetToolTipWindow();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(tip, &r));
    EXPECT_EQ(r.top, over.y + 20);
    EXPECT_LE(r.right, 1280);
    EXPECT_EQ(GetWindow(tip, GW_OWNER), d->hwnd);
    // The model shows it as a window of its own.
    mirror->sync();
    ui::Window* tipWindow = mirror->windowFor(tip);
    ASSERT_NE(tipWindow, nullptr);
    EXPECT_TRUE(tipWindow->isVisible());
    EXPECT_EQ(tipWindow->title(), "Close");
    // Another control (without a tooltip): gone, and it does not come back there.
    const RECT title = skin("title")->GetPos();
    W32InputMove({100 + title.left + 5, 100 + title.top + 5}, 0);
    skintest::pump();
    EXPECT_EQ(d->wnd->m_pm.GetShownToolTip(), "");
    run(1);
    EXPECT_EQ(d->wnd->m_pm.GetShownToolTip(), "");
    // Back over the button: a press hides it.
    W32InputMove(over, 0);
    run(0.6);
    ASSERT_EQ(d->wnd->m_pm.GetShownToolTip(), "Close");
    W32InputButton(VK_LBUTTON, TRUE, over, 0);
    skintest::pump();
    EXPECT_EQ(d->wnd->m_pm.GetShownToolTip(), "");
    W32InputButton(VK_LBUTTON, FALSE, over, 0);
    // Near the screen's right edge it stays inside the work area.
    MoveWindow(d->hwnd, 1280 - 400, 100, 400, 300, TRUE);
    skintest::pump();
    const RECT max = skin("maxbtn")->GetPos();
    W32InputMove({1280 - 400 + max.right - 2, 100 + max.top + 5}, 0);
    run(0.6);
    ASSERT_EQ(d->wnd->m_pm.GetShownToolTip(), "Maximise");
    ASSERT_TRUE(GetWindowRect(d->wnd->m_pm.GetToolTipWindow(), &r));
    EXPECT_EQ(r.right, 1280);
}

TEST(SkinDropDown, PlacementTable) {
    const RECT work{0, 0, 1280, 760};
    struct Case {
        const char* what;
        RECT combo;
        int height;
        RECT expected;
    } cases[] = {
        {"below the box", {100, 100, 220, 130}, 98, {100, 130, 220, 228}},
        {"above it at the bottom", {100, 700, 220, 730}, 98, {100, 602, 220, 700}},
        {"fitting neither way: the top", {100, 300, 220, 330}, 900, {100, 0, 220, 900}},
        {"moved left at the right edge", {1200, 100, 1320, 130}, 50, {1160, 130, 1280, 180}},
    };
    for (const Case& c : cases) {
        const RECT r = PlaceDropDown(c.combo, c.height, work);
        EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
                  std::vector<LONG>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.what;
    }
}

TEST_F(SkinModel, AComboDropsDownItsShownItemsAndAChoiceSelects) {
    open("QV-TEST-LIST.xml", {0, 0, 600, 400});
    auto* combo = static_cast<CComboUI*>(skin("combo_kind"));
    combo->SetItemVisible(1, false);
    d->wnd->heard.clear();
    const RECT box = combo->GetPos();
    // A press on the box (it lies in the caption band, so it is sent: through the bridge it would drag).
    d->wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.left + 5, box.top + 5));
    d->wnd->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(box.left + 5, box.top + 5));
    skintest::pump();
    HWND drop = combo->GetDropWindow();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(IsWindowVisible(drop));
    EXPECT_EQ(GetWindow(drop, GW_OWNER), d->hwnd);
    RECT r{};
    GetWindowRect(drop, &r);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({box.left, box.bottom, box.right, box.bottom + 3 * 24 + 2}));
    // The rows are the shown items, in the model too.
    mirror->sync();
    ui::Window* dropWindow = mirror->windowFor(drop);
    ASSERT_NE(dropWindow, nullptr);
    std::vector<std::string> titles;
    for (auto& v : dropWindow->contentView().subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) titles.push_back(b->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"All", "Offline", "Shared"}));
    // The second row is item 2 (item 1 is hidden).
    skintest::click({r.left + 10, r.top + 1 + 24 + 10});
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetDropWindow(), nullptr);
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(model<ui::Button>("combo_kind")->title(), "Offline");
    // Opened from the model, closed by Escape without a choice.
    ASSERT_TRUE(model<ui::Button>("combo_kind")->performClick());
    drop = combo->GetDropWindow();
    ASSERT_NE(drop, nullptr);
    W32InputKey(VK_ESCAPE, TRUE);
    skintest::pump();
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(combo->GetCurSel(), 2);
    const std::vector<std::string> expected = {"dropdown:combo_kind", "itemselect:combo_kind", "dropdown:combo_kind"};
    EXPECT_EQ(d->wnd->types(), expected);
    // A disabled combo does not drop down; one going away takes its drop-down with it.
    combo->SetEnabled(false);
    EXPECT_FALSE(combo->DropDown());
    combo->SetEnabled(true);
    ASSERT_TRUE(combo->DropDown());
    drop = combo->GetDropWindow();
    d.reset();
    EXPECT_FALSE(IsWindow(drop));
}

TEST_F(SkinModel, MaximisingFillsTheWorkAreaAndSwapsTheButtons) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    EXPECT_TRUE(skin("maxbtn")->IsVisible());
    EXPECT_FALSE(skin("restorebtn")->IsVisible());
    d->wnd->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(d->hwnd));
    EXPECT_FALSE(skin("maxbtn")->IsVisible());
    EXPECT_TRUE(skin("restorebtn")->IsVisible());
    EXPECT_EQ(skin("root")->GetPos().right, 1280);
    mirror->sync();
    EXPECT_EQ(window->frame(), (ui::Rect{0, 0, 1280, 800}));
    EXPECT_FALSE(model<ui::Button>("restorebtn")->isHidden());
    d->wnd->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(d->hwnd));
    EXPECT_TRUE(skin("maxbtn")->IsVisible());
    EXPECT_EQ(skin("root")->GetPos().right, 400);
    mirror->sync();
    EXPECT_EQ(window->frame(), (ui::Rect{100, 100, 400, 300}));
}

} // namespace

namespace {

// The programs' way of acting: the driver's script by names on the mirrored skin window.
TEST_F(SkinModel, TheDriverActsByNameOnASkinWindow) {
    open("QV-TEST-LOGIN.xml", {100, 100, 500, 400});
    SetActiveWindow(d->hwnd);
    mirror->sync();
    d->wnd->heard.clear();
    ui::Driver driver(*app);
    std::istringstream script("click SkinTestDialog/btn_login\n"
                              "click SkinTestDialog/closebtn\n" // in the caption band, but exempt
                              "click SkinTestDialog/edit_user\n"
                              "type admin\n"
                              "drag SkinTestDialog/title 30 20\n"); // the caption band drags
    const ui::Driver::ScriptResult result = driver.runScript(script);
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    driver.click("SkinTestDialog/btn_register"); // disabled: no notice whatever the driver says
    const std::vector<std::string> expected = {"click:btn_login", "click:closebtn", "setfocus:edit_user",
                                               "textchanged:edit_user"};
    std::vector<std::string> heard = d->wnd->types();
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end()); // one notice per typed key
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(skin("edit_user")->GetText(), "admin");
    RECT r{};
    GetWindowRect(d->hwnd, &r);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top}), std::vector<LONG>({130, 120}));
    EXPECT_NE(driver.dump().find("\"btn_login\""), std::string::npos);
}

// A list's rows on the model take a person's press, double click and right click as the skin's own
// mouse messages: the same notifications, by name through the driver.
TEST_F(SkinModel, AListsRowsTakeClicksDoubleClicksAndTheRightButtonOnTheModel) {
    d = std::make_unique<SkinDialog>("QV-TEST-LIST.xml", DeviceCaptionExemptions(), RECT{0, 0, 600, 400});
    ASSERT_TRUE(d->loaded) << d->wnd->fault.text();
    auto* list = d->wnd->find<CListUI>("list_dev");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 5; ++i) {
        auto* row = new CListTextElementUI;
        row->SetName("row" + std::to_string(i));
        list->Add(row);
    }
    SetActiveWindow(d->hwnd);
    skintest::pump();
    mirror->sync();
    ASSERT_NE(window = mirror->windowFor(d->hwnd), nullptr);
    d->wnd->heard.clear();
    ui::Driver driver(*app);
    std::istringstream script("doubleclick " + window->name() + "/row2\nrightclick " + window->name() + "/row4\n");
    const ui::Driver::ScriptResult result = driver.runScript(script);
    ASSERT_TRUE(result.ok) << result.line << ": " << result.error;
    skintest::pump();
    const std::vector<std::string> want{"itemselect:list_dev", "itemclick:row2", "itemactivate:row2",
                                        "itemselect:list_dev", "menu:list_dev"};
    EXPECT_EQ(d->wnd->types(), want);
    EXPECT_EQ(list->GetCurSel(), 4);
}

} // namespace
