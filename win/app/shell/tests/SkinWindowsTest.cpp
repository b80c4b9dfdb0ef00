// The dialog and skin window pattern on the shipped skin archive: every window of the table built
// with its class name and skin, OnInitDialog's steps in order, the start-up failure, the choices that
// differ by window kind, the quit, the modeless children and the skin check.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SkinTestRig.h"
#include "testsupport/TempDir.h"

namespace skinapp {
namespace {

// Gives the step log that a successful start must leave. "caption" is the one optional entry: with
// a non-zero captionTextId the list has eight steps, without it seven. The order is part of the
// expectation, because the vectors are compared whole. A failed start logs a shorter list ending
// in "failed", which the failure test spells out itself.
std::vector<std::string> ExpectedSteps(const SkinDialogSpec& spec) {
    std::vector<std::string> steps{"base", "skin window"};
    if (spec.captionTextId) steps.push_back("caption");
    for (const char* s : {"user data", "subclass", "create", "controls", "own steps"})
        steps.push_back(s);
    return steps;
}

std::string WindowText(HWND hwnd) {
    // Zero-filled, so a window without text, or a call that fails, gives an empty string. Texts
    // longer than 127 characters come back cut.
    char text[128]{};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

TEST_F(SkinTest, EveryDialogOfTheTableIsBuiltFromTheShippedArchive) {
    // The loop below would pass over a missing row in silence, so the size of the table is fixed
    // first.
    ASSERT_EQ(SkinDialogTable().size(), 31u);
    for (const SkinDialogSpec& spec : SkinDialogTable()) {
        SCOPED_TRACE(spec.dialogClass);
        auto d = std::make_unique<ProbeDialog>(spec);
        ASSERT_TRUE(d->Create(spec.templateId));
        const HWND hwnd = d->m_hWnd;
        // The raw pointer is used only while the window lives; after DestroyWindow the test asks
        // CSkinWnd::Alive() instead.
        CSkinWnd* skin = d->GetSkinWindow();
        ASSERT_NE(skin, nullptr);
        EXPECT_STREQ(skin->ClassName(), spec.windowClassName);
        EXPECT_EQ(skin->ClassStyle(), 11u);
        // The window's user data holds the CSkinWnd, not the dialog, so code that reads it back
        // has to cast to that type.
        EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(skin));
        EXPECT_EQ(d->InitSteps(), ExpectedSteps(spec));
        // Checked before any pumping: at this point only the synchronous part of the creation has
        // been heard.
        EXPECT_EQ(d->heard, std::vector<std::string>{"own steps"});
        for (const std::string& name : spec.controls)
            EXPECT_NE(d->Control(name), nullptr) << name;
        // The caption only where the window has a task-bar entry.
        EXPECT_EQ(WindowText(hwnd), spec.captionTextId ? "text " + std::to_string(spec.captionTextId) : "");
        // The skin's size is the window's; "windowinit" applies the round corners.
        const SIZE size = skin->GetManager().GetInitSize();
        RECT r{};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.right - r.left, size.cx);
        EXPECT_EQ(r.bottom - r.top, size.cy);
        // Pump() returns true when it met a quit message. False here shows that creating a window
        // posts none, and the same call delivers the "windowinit" expected on the next line.
        EXPECT_FALSE(Pump());
        EXPECT_EQ(d->heard, (std::vector<std::string>{"own steps", "windowinit after the region"}));
        if (spec.windowProperty) {
            EXPECT_EQ(GetPropA(hwnd, spec.windowProperty), reinterpret_cast<HANDLE>(1));
        }
        ASSERT_TRUE(d->DestroyWindow());
        // Only the login window's end posts the quit message.
        EXPECT_EQ(Pump(), spec.kind == SkinWindowKind::Login);
        // The dialog object is still in scope here, so the skin window must have gone with the
        // window itself and not with the dialog's destructor.
        EXPECT_EQ(CSkinWnd::Alive(), 0);
    }
}

// The message box's template holds its four native controls, never shown; the others hold none.
TEST_F(SkinTest, OnlyTheMessageBoxTemplateHoldsHiddenNativeControls) {
    for (const SkinDialogSpec& spec : SkinDialogTable()) {
        ProbeDialog d(spec);
        ASSERT_TRUE(d.Create(spec.templateId)) << spec.dialogClass;
        for (int id : {IDOK, IDCANCEL, IDNO, 614}) {
            const HWND item = d.GetDlgItemHandle(id);
            // The test works both ways: with template 266 each of the four ids must exist, with
            // another template each must be missing.
            EXPECT_EQ(item != nullptr, spec.templateId == 266) << spec.dialogClass << " " << id;
            if (item) {
                EXPECT_FALSE(IsWindowVisible(item)) << id;
            }
        }
        d.DestroyWindow();
        // Repeats until a call meets no quit message, so the one posted by the login window's end
        // cannot reach the next row.
        while (Pump()) {
        }
    }
}

// "BtnClose" closes the window (its WM_CLOSE, the dialog's Cancel); the login window's posts the quit
// message instead.
TEST_F(SkinTest, TheSkinsCloseButton) {
    // One window of the ordinary kind and the login window: the same click has to take two
    // different paths.
    for (const char* cls : {"CGetPassward", "CUserLogin"}) {
        SCOPED_TRACE(cls);
        ProbeDialog d(Spec(cls));
        // DoModal returns 0 at once and the result comes later through the callback. A vector
        // shows a callback that never came as well as one that came twice.
        std::vector<INT_PTR> results;
        ASSERT_EQ(d.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
        Pump();
        // Drops the entries of the start-up, so that what follows is the log of the click alone.
        d.heard.clear();
        DuiLib::CPaintManagerUI& pm = d.GetSkinWindow()->GetManager();
        ClickAt(CentreOnScreen(d.m_hWnd, d.Control("BtnClose")->GetPos()));
        const bool quit = Pump();
        if (d.Spec().kind == SkinWindowKind::Login) {
            EXPECT_TRUE(quit);
            EXPECT_EQ(d.heard, std::vector<std::string>{"click BtnClose"});
            // For the login window the click ends no session: there is no result and the skin
            // window is still there. Only the quit message tells the program to stop.
            EXPECT_TRUE(results.empty());
            EXPECT_EQ(&d.GetSkinWindow()->GetManager(), &pm);
            // The session is still open, so the test ends it. That end posts a quit message of its
            // own, the second in this pass, and Pump() has to take it before the next test.
            d.EndDialog(IDCANCEL);
            EXPECT_TRUE(Pump());
        } else {
            EXPECT_FALSE(quit);
            // The order shows the path: the skin reports the click, the window gets WM_CLOSE, and
            // the dialog's cancel then ends the session with IDCANCEL.
            EXPECT_EQ(d.heard, (std::vector<std::string>{"click BtnClose", "WM_CLOSE", "cancel"}));
            EXPECT_EQ(results, std::vector<INT_PTR>{IDCANCEL});
        }
    }
}

TEST_F(SkinTest, TheTopLevelWindowsPropertyGoesWithTheWindow) {
    // Records what is left of the window property once the dialog has handled WM_DESTROY.
    struct Watch : ProbeDialog {
        using ProbeDialog::ProbeDialog;
        HANDLE atDestroy = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            // The base class goes first. At WM_DESTROY the handle is still valid, so the property
            // can be read after the dialog has had its chance to remove it.
            const LRESULT r = ProbeDialog::WindowProc(message, wParam, lParam);
            if (message == WM_DESTROY) atDestroy = GetPropA(m_hWnd, Spec().windowProperty);
            return r;
        }
    };
    for (const char* cls : {"CInternetFrame", "CLocalFrame"}) {
        Watch d(Spec(cls));
        ASSERT_TRUE(d.Create(d.Spec().templateId));
        // The property must be seen set before the end; otherwise the null found at WM_DESTROY
        // would say nothing about its removal.
        ASSERT_EQ(GetPropA(d.m_hWnd, d.Spec().windowProperty), reinterpret_cast<HANDLE>(1)) << cls;
        d.DestroyWindow();
        EXPECT_EQ(d.atDestroy, nullptr) << cls;
    }
}

TEST_F(SkinTest, ASkinWindowThatCannotBeMadeEndsTheProgramWithMinusOne) {
    // One answer for each of the two failures below. The count of unused answers at the end shows
    // that both alerts were really asked.
    alerts->answerAlert(0, "text 414").answerAlert(0, "text 414");
    ProbeDialog d(Spec("CUserLogin"));
    // Has to be set before Create, since the skin window is made while the dialog initialises.
    d.failAllocation = true;
    d.Create(d.Spec().templateId);
    // The exit code is recorded and the test runs on, so the code after the exit call is reached
    // here. The step log shows that it does no more work.
    EXPECT_EQ(exits, std::vector<int>{-1});
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(alerts->alertsShown[0].title, "text 415");
    EXPECT_EQ(alerts->alertsShown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts->alertsShown[0].owner, nullptr);
    // Nothing of the window's own steps after it.
    EXPECT_EQ(d.InitSteps(), (std::vector<std::string>{"base", "failed"}));
    EXPECT_TRUE(d.heard.empty());
    EXPECT_EQ(WindowText(d.m_hWnd), "");
    // A failed allocation leaves no half-made skin window behind, so callers get null here.
    EXPECT_EQ(d.GetSkinWindow(), nullptr);

    // A skin the archive lacks ends the same way.
    SkinDialogSpec missing = Spec("CGetPassward");
    // The spec is a copy, so the shared table keeps its own skin name.
    missing.skinFile = "QV-NO-SUCH.xml";
    ProbeDialog lost(missing);
    lost.Create(missing.templateId);
    EXPECT_EQ(exits, (std::vector<int>{-1, -1}));
    EXPECT_EQ(alerts->alertsShown.size(), 2u);
    // This failure comes later than the one above: the skin window object exists and is already
    // tied to the dialog when its skin turns out to be missing. So "user data" and "subclass" are
    // logged before "failed", but "create" is not.
    EXPECT_EQ(lost.InitSteps(), (std::vector<std::string>{"base", "skin window", "user data", "subclass", "failed"}));
    EXPECT_TRUE(lost.heard.empty());
    d.DestroyWindow();
    lost.DestroyWindow();
    EXPECT_EQ(alerts->unusedAnswers(), 0u);
}

// Covers the pure choice, without a window. Escape is swallowed for all five kinds. Enter differs:
// the two device kinds swallow it, the message box runs OK and the others pass it on. Tab is
// special for Login alone.
TEST(SkinChoices, KeysPerWindowKind) {
    using K = SkinWindowKind;
    using A = SkinKeyAction;
    struct Row {
        K kind;
        A escape, enter, tab;
    } rows[] = {
        {K::Dialog, A::Swallow, A::Pass, A::Pass},         {K::Login, A::Swallow, A::Pass, A::NextControl},
        {K::CloudDevice, A::Swallow, A::Swallow, A::Pass}, {K::LanDevice, A::Swallow, A::Swallow, A::Pass},
        {K::MessageBox, A::Swallow, A::RunOK, A::Pass},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SkinKeyActionFor(r.kind, VK_ESCAPE), r.escape) << int(r.kind);
        EXPECT_EQ(SkinKeyActionFor(r.kind, VK_RETURN), r.enter) << int(r.kind);
        EXPECT_EQ(SkinKeyActionFor(r.kind, VK_TAB), r.tab) << int(r.kind);
        // A plain letter stands for the other keys, which must pass through so that typing still
        // works.
        EXPECT_EQ(SkinKeyActionFor(r.kind, 'A'), A::Pass) << int(r.kind);
    }
}

// Covers the choices behind SC_CLOSE and the caption band without a window. Only the two device
// kinds leave the plain PostQuit path, and each in its own way: CloudDevice logs out first,
// LanDevice hands the decision to WM_CLOSE.
TEST(SkinChoices, SystemCloseAndCaptionExemptionsPerWindowKind) {
    using K = SkinWindowKind;
    EXPECT_EQ(SkinCloseActionFor(K::Dialog), SkinCloseAction::PostQuit);
    EXPECT_EQ(SkinCloseActionFor(K::Login), SkinCloseAction::PostQuit);
    EXPECT_EQ(SkinCloseActionFor(K::MessageBox), SkinCloseAction::PostQuit);
    EXPECT_EQ(SkinCloseActionFor(K::CloudDevice), SkinCloseAction::LogOutThenQuit);
    EXPECT_EQ(SkinCloseActionFor(K::LanDevice), SkinCloseAction::SendClose);
    const std::vector<std::string> dialog{"ButtonUI", "OptionUI", "EditUI"};
    // The device windows exempt the same three classes and add list texts, list headers and scroll
    // bars. The vectors are compared in order, so a reordered list fails too.
    const std::vector<std::string> device{"ButtonUI",          "OptionUI",         "EditUI",
                                          "ListTextElementUI", "ListHeaderItemUI", "ScrollBarUI"};
    for (K k : {K::Dialog, K::Login, K::MessageBox})
        EXPECT_EQ(SkinCaptionExemptionsFor(k), dialog) << int(k);
    for (K k : {K::CloudDevice, K::LanDevice})
        EXPECT_EQ(SkinCaptionExemptionsFor(k), device) << int(k);
}

// Escape closes nothing; Enter ends an ordinary dialog with OK, does nothing in the device windows
// and answers OK in the message box.
TEST_F(SkinTest, EscapeEnterAndTabByWindowKind) {
    struct Case {
        const char* cls;
        bool enterEnds;
    } cases[] = {{"CGetPassward", true},
                 {"CAddLocalDevice", true},
                 {"CMessageHint", true},
                 {"CLocalFrame", false},
                 {"CInternetFrame", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        ProbeDialog d(Spec(c.cls));
        std::vector<INT_PTR> results;
        ASSERT_EQ(d.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
        Pump();
        // Escape is tried first on the open session. If it ended the dialog, the empty results
        // would show it before Enter is sent.
        ASSERT_TRUE(W32InputKey(VK_ESCAPE, TRUE));
        EXPECT_FALSE(Pump());
        EXPECT_TRUE(results.empty());
        ASSERT_TRUE(W32InputKey(VK_RETURN, TRUE));
        EXPECT_FALSE(Pump());
        if (c.enterEnds) {
            EXPECT_EQ(results, std::vector<INT_PTR>{IDOK});
            // The result alone could come from a direct end of the session; the log shows that the
            // dialog's OK handler ran, and ran last.
            EXPECT_EQ(d.heard.back(), "ok");
        } else {
            // In the device windows the key is swallowed, so neither a result nor an "ok" appears
            // and the session has to be ended by hand.
            EXPECT_TRUE(results.empty());
            EXPECT_EQ(std::count(d.heard.begin(), d.heard.end(), "ok"), 0);
            d.EndDialog(IDCANCEL);
            Pump();
        }
    }

    // The login window moves the focus to the next skin control on Tab.
    ProbeDialog login(Spec("CUserLogin"));
    ASSERT_EQ(login.DoModal(), 0);
    Pump();
    DuiLib::CPaintManagerUI& pm = login.GetSkinWindow()->GetManager();
    // Gives the walk a known start. Each Tab moves one control on: EditUserName, EditPassword,
    // ChkRememberUser, ChkAutoLogin.
    pm.SetFocus(login.Control("EditUserName"));
    for (const char* next : {"EditPassword", "ChkRememberUser", "ChkAutoLogin"}) {
        ASSERT_TRUE(W32InputKey(VK_TAB, TRUE));
        EXPECT_FALSE(Pump());
        EXPECT_EQ(pm.GetFocus(), login.Control(next)) << next;
    }
    login.EndDialog(IDCANCEL);
    EXPECT_TRUE(Pump()); // its end posts the quit message
}

// Follows SC_CLOSE through real windows. The two CInternetFrame rows hear the same "log out" and
// differ only in the answer: agreeing gives a quit message, refusing gives none. CLocalFrame posts
// no quit at all and goes through WM_CLOSE and cancel.
TEST_F(SkinTest, SystemCloseByWindow) {
    struct Case {
        const char* cls;
        bool agree;
        bool quits;
        std::vector<std::string> heard;
    } cases[] = {
        {"CUserLogin", true, true, {}},
        {"CGetPassward", true, true, {}},
        {"CMessageHint", true, true, {}},
        {"CInternetFrame", true, true, {"log out"}},
        {"CInternetFrame", false, false, {"log out"}},        // the log-out refused: the window stays
        {"CLocalFrame", true, false, {"WM_CLOSE", "cancel"}}, // its WM_CLOSE handler decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + (c.agree ? "" : " refusing"));
        ProbeDialog d(Spec(c.cls));
        d.agreeToClose = c.agree;
        ASSERT_TRUE(d.Create(d.Spec().templateId));
        EXPECT_FALSE(Pump());
        // The start-up entries go, so each row lists only what the close request caused.
        d.heard.clear();
        // Sent, not posted: the choice has been made when the call returns, and Pump() then only
        // has to find the quit message or its absence.
        SendMessageA(d.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(Pump(), c.quits);
        EXPECT_EQ(d.heard, c.heard);
        // The close may already have destroyed the window, so the handle is tested first.
        if (d.m_hWnd) d.DestroyWindow();
        while (Pump()) {
        }
    }
}

// A quit from a nested window ends every session, innermost first; every window and skin goes.
TEST_F(SkinTest, AQuitFromAnyWindowDestroysEveryWindow) {
    ProbeDialog login(Spec("CUserLogin"));
    std::vector<std::string> ended;
    // Declared after login and therefore destroyed before it, as the frame is built with a pointer
    // to login as its parent.
    std::unique_ptr<ProbeDialog> frame;
    ASSERT_EQ(login.DoModal([&](INT_PTR r) { ended.push_back("login " + std::to_string(r)); }), 0);
    Pump();
    frame = std::make_unique<ProbeDialog>(Spec("CInternetFrame"), &login);
    ASSERT_EQ(frame->DoModal([&](INT_PTR r) { ended.push_back("frame " + std::to_string(r)); }), 0);
    Pump();
    // The handles are kept apart because the dialogs' own members need not hold them once the
    // windows are destroyed.
    const HWND loginWnd = login.m_hWnd, frameWnd = frame->m_hWnd;
    EXPECT_EQ(AfxModalDepth(), 2);
    EXPECT_EQ(CSkinWnd::Alive(), 2);
    SendMessageA(frameWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    int rounds = 0;
    // Pumps by hand until the quit message is taken. The limit of 1000 rounds turns a session that
    // never ends into a failed test instead of a hang.
    while (AfxPumpMessage() && ++rounds < 1000) {
    }
    EXPECT_LT(rounds, 1000);
    EXPECT_EQ(AfxModalDepth(), 0);
    // Both sessions end with -1, which neither OK nor Cancel gives, so a caller can tell a quit
    // from an answer. The frame comes first because it is the inner one.
    EXPECT_EQ(ended, (std::vector<std::string>{"frame -1", "login -1"}));
    EXPECT_FALSE(IsWindow(frameWnd));
    EXPECT_FALSE(IsWindow(loginWnd));
    EXPECT_EQ(CSkinWnd::Alive(), 0);
    // The dialog object outlives its window: the unique_ptr still owns it, so its log can be read
    // here.
    EXPECT_EQ(frame->heard.front(), "own steps");
    while (Pump()) {
    }
}

// The common switch's other cases: no non-client repaint, the login window's erase and end, the
// maximise buttons following the window's state.
TEST_F(SkinTest, TheCommonMessageSwitch) {
    for (const char* cls : {"CUserLogin", "CRegNewAccount"}) {
        SCOPED_TRACE(cls);
        ProbeDialog d(Spec(cls));
        ASSERT_TRUE(d.Create(d.Spec().templateId));
        d.ShowWindow(SW_SHOW);
        Pump();
        // The answer is the opposite of the flag sent: FALSE gives TRUE and TRUE gives FALSE.
        EXPECT_EQ(SendMessageA(d.m_hWnd, WM_NCACTIVATE, FALSE, 0), TRUE);
        EXPECT_EQ(SendMessageA(d.m_hWnd, WM_NCACTIVATE, TRUE, 0), FALSE);
        const bool login = d.Spec().kind == SkinWindowKind::Login;
        if (login) {
            // 1 reports the background as erased, so no default erase follows before the skin
            // paints.
            EXPECT_EQ(SendMessageA(d.m_hWnd, WM_ERASEBKGND, 0, 0), 1);
            DuiLib::CControlUI* maxbtn = d.Control("maxbtn");
            DuiLib::CControlUI* restorebtn = d.Control("restorebtn");
            ASSERT_TRUE(maxbtn && restorebtn);
            EXPECT_TRUE(maxbtn->IsVisible());
            EXPECT_FALSE(restorebtn->IsVisible());
            // Exactly one of the two buttons is visible at a time. Maximising swaps them and
            // restoring swaps them back, so both directions are checked.
            SendMessageA(d.m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            EXPECT_TRUE(IsZoomed(d.m_hWnd));
            EXPECT_FALSE(maxbtn->IsVisible());
            EXPECT_TRUE(restorebtn->IsVisible());
            SendMessageA(d.m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            EXPECT_TRUE(maxbtn->IsVisible());
            EXPECT_FALSE(restorebtn->IsVisible());
        }
        d.DestroyWindow();
        EXPECT_EQ(Pump(), login); // only the login window's end posts the quit message
    }
}

TEST_F(SkinTest, TheCaptionBandDragsExceptOverExemptControls) {
    for (const char* cls : {"CGetPassward", "CLocalFrame", "CInternetFrame", "CUserLogin"}) {
        SCOPED_TRACE(cls);
        ProbeDialog d(Spec(cls));
        ASSERT_TRUE(d.Create(d.Spec().templateId));
        Pump();
        // WM_NCHITTEST carries screen coordinates, so the client point is converted before it is
        // packed into the lParam.
        auto hitAt = [&](POINT client) {
            ClientToScreen(d.m_hWnd, &client);
            return SendMessageA(d.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
        };
        const RECT close = d.Control("BtnClose")->GetPos();
        // The close button lies where the window would otherwise be dragged. It must answer
        // HTCLIENT, or the click would move the window and never reach the button.
        EXPECT_EQ(hitAt({(close.left + close.right) / 2, (close.top + close.bottom) / 2}), HTCLIENT);
        EXPECT_EQ(hitAt({20, 10}), HTCAPTION); // the title label
        EXPECT_EQ(hitAt({20, 100}), HTCLIENT); // below the band
        d.DestroyWindow();
        while (Pump()) {
        }
    }
}

TEST_F(SkinTest, AModelessChildOpensOnceAndTheOpenerCountsItsChildren) {
    ProbeDialog opener(Spec("CInternetFrame"));
    ASSERT_TRUE(opener.Create(opener.Spec().templateId));
    opener.ShowWindow(SW_SHOW);
    Pump();
    // One slot for each kind of child. A slot keeps its own child from opening twice, while the
    // opener counts the children of both slots together.
    ModelessChildSlot add, registration;
    // Counts the calls of the factory, which Show may use only when its slot has no open child.
    int made = 0;
    auto makeAdd = [&] {
        ++made;
        return std::make_unique<ProbeDialog>(Spec("CAddInternetDevice"));
    };
    auto makeRegistration = [&] { return std::make_unique<ProbeDialog>(Spec("CRegNewAccount")); };
    DuiLib::CControlUI* btnAdd = opener.Control("BtnAdd");
    ASSERT_NE(btnAdd, nullptr);

    CSkinDialog* first = add.Show(opener, makeAdd);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_bModeless);
    EXPECT_TRUE(IsWindowVisible(first->m_hWnd));
    // The child is owned by the opener and is not a child window inside it. Ownership is also what
    // takes it down with the opener at the end.
    EXPECT_EQ(GetWindow(first->m_hWnd, GW_OWNER), opener.m_hWnd);
    EXPECT_EQ(opener.OpenChildCount(), 1);
    EXPECT_FALSE(btnAdd->IsEnabled());
    Pump();

    // A second request only activates the open one.
    SetActiveWindow(opener.m_hWnd);
    EXPECT_EQ(add.Show(opener, makeAdd), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(GetActiveWindow(), first->m_hWnd);
    EXPECT_EQ(opener.OpenChildCount(), 1);

    CSkinDialog* second = registration.Show(opener, makeRegistration);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(opener.OpenChildCount(), 2);
    Pump();

    // One of two closed (its skin's close button): the opener stays disabled.
    const RECT closePos = first->GetSkinWindow()->GetManager().FindControl("BtnClose")->GetPos();
    SetWindowPos(first->m_hWnd, nullptr, 1000, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER); // clear of the second
    ClickAt(CentreOnScreen(first->m_hWnd, closePos));
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(add.IsOpen());
    EXPECT_EQ(opener.OpenChildCount(), 1);
    // The count fell from 2 to 1, and the controls come back only at 0.
    EXPECT_FALSE(btnAdd->IsEnabled());

    // The last one closed: enabled and active again.
    PostMessageA(second->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(registration.IsOpen());
    EXPECT_EQ(opener.OpenChildCount(), 0);
    EXPECT_TRUE(btnAdd->IsEnabled());
    EXPECT_TRUE(opener.Control("BtnRefresh")->IsEnabled());
    EXPECT_TRUE(opener.IsWindowEnabled());
    EXPECT_EQ(GetActiveWindow(), opener.m_hWnd);

    // Never below 0.
    opener.ChildClosed();
    EXPECT_EQ(opener.OpenChildCount(), 0);
    opener.ChildOpened();
    EXPECT_EQ(opener.OpenChildCount(), 1);
    // Back to 0, so that the new child below is counted as 1.
    opener.ChildClosed();

    // Closed, a new request makes a new child.
    ASSERT_NE(add.Show(opener, makeAdd), nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(opener.OpenChildCount(), 1);
    opener.DestroyWindow(); // its owned child goes with it
    // The child was destroyed through its owner and not through the slot, yet the slot must notice
    // it.
    EXPECT_FALSE(add.IsOpen());
    Pump();
}

// The shipped skins hold every name the windows look up; one name removed fails, naming file and
// control.
TEST(SkinArchive, TheCheckPassesOnTheShippedSkinsAndNamesARemovedControl) {
    // The names come from the windows' own lookups, by skin file, and the same set is used for the
    // shipped folder and for the changed copy.
    const auto names = SkinNamesByFile();
    EXPECT_EQ(names.size(), 34u);
    SettingsPagePlaceholders pages;
    EXPECT_EQ(DuiLib::CheckSkinFolder(APP_SKIN_SOURCE_DIR, names, &pages), std::vector<std::string>{});

    vq::test::TempDir copy("vq-app-skins");
    ASSERT_FALSE(copy.path().empty());
    // Works on a copy, so the shipped skins are never written to.
    for (const auto& entry : std::filesystem::directory_iterator(APP_SKIN_SOURCE_DIR))
        std::filesystem::copy_file(entry.path(), copy.file(entry.path().filename().string()));
    std::ifstream in(copy.file("QV-LOCAL-MANAGE.xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string skin = text.str();
    const std::string from = "name=\"BtnVideoEncrption\"";
    // Without this check a name that is not found would make replace throw instead of giving a
    // clear failure.
    ASSERT_NE(skin.find(from), std::string::npos);
    skin.replace(skin.find(from), from.size(), "name=\"BtnVideoKey\"");
    // The unnamed stream is closed at the end of the statement, so the check below reads the
    // complete file.
    std::ofstream(copy.file("QV-LOCAL-MANAGE.xml"), std::ios::trunc) << skin;
    // Exactly one message is expected: the lost name is reported, while the new name, which no
    // window asks for, is not.
    EXPECT_EQ(DuiLib::CheckSkinFolder(copy.path(), names, &pages),
              std::vector<std::string>{"QV-LOCAL-MANAGE.xml: no control named \"BtnVideoEncrption\""});
}

// Password and key edits of the skins are masked.
TEST(SkinArchive, SecretEditsAreMasked) {
    const char* secrets[][2] = {{"QV-LOGIN.xml", "EditPassword"},
                                {"QV-REGISTER.xml", "EditPassword"},
                                {"QV-REGISTER.xml", "EditConfirmPassword"},
                                {"QV-LOCAL-SET-VIDEOPWD.xml", "EdtRTPKey"},
                                {"QV-LOCAL-SET-VIDEOPWD.xml", "EdtConfirmRTPKey"},
                                {"QV-LOCAL-SET-ADMIN.xml", "EdtAdminPwd"},
                                {"QV-LOCAL-SET-ADMIN.xml", "EdtConfirmPwd"},
                                {"QV-LOCAL-ADMIN-AUTH.xml", "EdtPassWord"},
                                {"QV-LOCAL-USERLOGIN-AUTH.xml", "EdtPassWord"},
                                {"QV-VIDEO-AUTH-ENCRYPT.xml", "EdtVideoRTPKey"}};
    // The resource path and archive are static settings shared by all managers, so they are set
    // once before the first skin is built.
    DuiLib::CPaintManagerUI::SetResourcePath(APP_SKIN_SOURCE_DIR);
    DuiLib::CPaintManagerUI::SetResourceZip("");
    for (const auto& s : secrets) {
        // A new manager for each row: "EdtPassWord" occurs in two of the files, and a shared one
        // could find the control of an earlier skin.
        DuiLib::CPaintManagerUI pm;
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* root = builder.Create(s[0], "", nullptr, &pm);
        ASSERT_NE(root, nullptr) << s[0];
        // Must come before FindControl, which searches the tree attached to the manager.
        pm.AttachDialog(root);
        // The cast gives null for a missing control and for one that is not an edit, so the check
        // below covers both.
        auto* edit = dynamic_cast<DuiLib::CEditUI*>(pm.FindControl(s[1]));
        ASSERT_NE(edit, nullptr) << s[0] << " " << s[1];
        EXPECT_TRUE(edit->IsPasswordMode()) << s[0] << " " << s[1];
    }
}

} // namespace
} // namespace skinapp
