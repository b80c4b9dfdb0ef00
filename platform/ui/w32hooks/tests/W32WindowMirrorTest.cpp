// The model kept in step with the Win32 layer's top-level windows, and a person's acts on a model
// window going back to the handle.
#include "ui/w32hooks/W32WindowMirror.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "w32/windows.h"

namespace vq::ui {
namespace {

// Drives real handles of the Win32 layer and checks the model windows that W32WindowMirror keeps
// for them, then acts on the model and checks the handles. Changes to a handle reach the model in
// a pass, either when the loop runs its ready work or at once through sync(), so the tests do one
// of these before reading the model. In the other direction, moving a model window changes the
// handle immediately, while closing one waits for the loop. The window procedure is a plain
// function without access to the fixture, so it records system commands in this global, which
// SetUp clears.
std::vector<UINT> heardCommands;
LRESULT mirrorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Only recorded here: the message still goes on to DefWindowProcA, which carries the command
    // out.
    if (msg == WM_SYSCOMMAND) heardCommands.push_back(static_cast<UINT>(wParam));
    if (msg == WM_NCHITTEST) {
        // A caption band: the top 30 pixels.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_NCHITTEST carries screen coordinates, while the band is measured from the top of the
        // client area. A press 10 pixels down is caption, one 35 pixels down is client.
        ScreenToClient(hwnd, &p);
        return p.y < 30 ? HTCAPTION : HTCLIENT;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Mirror : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = mirrorProc;
        wc.lpszClassName = "UIMirrorTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The maximised step below expects exactly this size.
        ASSERT_TRUE(W32SetScreenSize(1280, 800));
        loop = Loop::onW32Queue(clock);
        app = std::make_unique<Application>(*loop);
        heardCommands.clear();
    }
    // The order matters: the mirror goes while the application it was built on still exists, the
    // application before its loop, and the class last, since a class with live windows cannot be
    // unregistered. IsWindow skips handles that a test or an owner's destruction has already
    // ended; handles are not reused, so a stale one cannot name another window.
    void TearDown() override {
        mirror.reset();
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        app.reset();
        loop.reset();
        UnregisterClassA("UIMirrorTest", nullptr);
    }
    // Gives every window the same rectangle, 400 by 300 at (100, 50), which later expectations
    // count on, and remembers the handle for TearDown.
    HWND make(DWORD style, DWORD exStyle = 0, HWND parent = nullptr) {
        HWND h = CreateWindowExA(exStyle, "UIMirrorTest", "Login", style, 100, 50, 400, 300, parent, nullptr, nullptr,
                                 nullptr);
        if (h) made.push_back(h);
        return h;
    }
    VirtualClock clock;
    std::unique_ptr<Loop> loop;
    std::unique_ptr<Application> app;
    std::unique_ptr<W32WindowMirror> mirror;
    std::vector<HWND> made;
};

TEST_F(Mirror, EachTopLevelWindowHasAModelWindowThatFollowsIt) {
    HWND early = make(WS_POPUP | WS_VISIBLE);
    mirror = std::make_unique<W32WindowMirror>(*app);
    EXPECT_EQ(W32WindowMirror::current(), mirror.get());
    ASSERT_EQ(mirror->count(), 1u); // made before the mirror: found at once
    Window* first = mirror->windowFor(early);
    ASSERT_TRUE(first);
    // The model's name is the window class, not the caption "Login".
    EXPECT_EQ(first->name(), "UIMirrorTest");
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->style(), Borderless);

    HWND owner = make(WS_POPUP | WS_VISIBLE);
    HWND w = make(WS_POPUP);
    // The two new windows are picked up by work on the loop.
    loop->runReady();
    Window* m = mirror->windowFor(w);
    ASSERT_TRUE(m);
    EXPECT_EQ(mirror->handleFor(*m), w);
    EXPECT_FALSE(m->isVisible());
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const Window&)> holds;
    };
    // The steps act on one window in turn and build on each other: the caption and restored steps
    // expect the 500 by 350 set by the move, and the destruction at the end relies on the owner
    // set here. Reordering them changes what must hold.
    const std::vector<Step> steps = {
        {"shown", [&] { ShowWindow(w, SW_SHOW); }, [](const Window& x) { return x.isVisible(); }},
        {"moved and sized", [&] { MoveWindow(w, 30, 40, 500, 350, TRUE); },
         [](const Window& x) {
             return x.frame() == Rect{30, 40, 500, 350};
         }},
        {"text", [&] { SetWindowTextA(w, "Cameras"); }, [](const Window& x) { return x.title() == "Cameras"; }},
        {"disabled", [&] { EnableWindow(w, FALSE); }, [](const Window& x) { return !x.isEnabled(); }},
        {"enabled", [&] { EnableWindow(w, TRUE); }, [](const Window& x) { return x.isEnabled(); }},
        {"top-most", [&] { SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         [](const Window& x) { return x.level() == WindowLevel::Floating; }},
        {"owned", [&] { SetWindowLongPtrA(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner)); },
         [&](const Window& x) { return x.owner() == mirror->windowFor(owner); }},
        {"active", [&] { SetActiveWindow(w); }, [&](const Window& x) { return app->keyWindow() == &x; }},
        {"caption: a titled frame with the strip above the client area",
         [&] { SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU)); },
         [](const Window& x) {
             // The client area stays at y = 40 with height 350; the model's frame grows upwards by
             // the strip, so its top moves up and its height increases by the same amount.
             return x.style() == (Titled | Closable) &&
                    x.frame() == Rect{30, 40 - Window::kTitleBarHeight, 500, 350 + Window::kTitleBarHeight};
         }},
        {"maximised", [&] { ShowWindow(w, SW_SHOWMAXIMIZED); },
         [](const Window& x) {
             return x.contentRect().size() == Size{1280, 800};
         }},
        {"minimised: ordered out", [&] { ShowWindow(w, SW_MINIMIZE); }, [](const Window& x) { return !x.isVisible(); }},
        {"restored", [&] { ShowWindow(w, SW_RESTORE); },
         [](const Window& x) {
             return x.isVisible() && x.contentRect().size() == Size{500, 350};
         }},
        {"hidden", [&] { ShowWindow(w, SW_HIDE); }, [](const Window& x) { return !x.isVisible(); }},
    };
    for (const Step& s : steps) {
        s.act();
        loop->runReady();
        EXPECT_TRUE(s.holds(*m)) << s.what;
    }
    // Children and message-only windows are not top-level windows of their own.
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, owner);
    HWND messageOnly = CreateWindowExA(0, "UIMirrorTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Created without make(), so it has to be recorded for TearDown by hand.
    made.push_back(messageOnly);
    loop->runReady();
    EXPECT_EQ(mirror->windowFor(child), nullptr);
    EXPECT_EQ(mirror->windowFor(messageOnly), nullptr);
    // Owned windows go with their owner, and their model windows with them.
    ASSERT_EQ(mirror->count(), 3u);
    // The three counted windows are early, owner and w. The "owned" step made w belong to owner,
    // so both go here and only early is left.
    DestroyWindow(owner);
    loop->runReady();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(mirror->count(), 1u);
    ASSERT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->windows().front(), first);
}

TEST_F(Mirror, ABatchOfChangesReachesTheJournalOnce) {
    mirror = std::make_unique<W32WindowMirror>(*app);
    HWND w = make(WS_POPUP | WS_VISIBLE);
    loop->runReady();
    Window* m = mirror->windowFor(w);
    ASSERT_TRUE(m);
    int passes = 0, frames = 0;
    // Set after the first loop run, so the changes from creating the window are not counted.
    app->setJournalSink([&](const std::vector<Change>& changes) {
        ++passes;
        for (const Change& c : changes)
            if (c.object == m && c.property == Property::Frame) ++frames;
    });
    // The loop does not run between the moves, so they pile up with the new title into one pass.
    // Only the last position is journalled: x = 100 + 5 = 105.
    for (int i = 1; i <= 5; ++i)
        MoveWindow(w, 100 + i, 50, 400, 300, TRUE);
    SetWindowTextA(w, "Five moves");
    loop->runReady();
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(m->frame(), (Rect{105, 50, 400, 300}));
}

TEST_F(Mirror, APersonsActsOnTheModelWindowGoToTheHandle) {
    mirror = std::make_unique<W32WindowMirror>(*app);
    HWND w = make(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    // Brings the model up to date at once, without running the loop.
    mirror->sync();
    Window* m = mirror->windowFor(w);
    ASSERT_TRUE(m);
    // Moving the model window moves the handle (under the strip).
    m->setFrame({10, 20, 300, 222});
    RECT r{};
    GetWindowRect(w, &r);
    // The handle gets the frame less the strip at the top: right is 10 + 300 = 310 and bottom is
    // 20 + 222 = 242.
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({10, 20 + LONG(Window::kTitleBarHeight), 310, 242}));
    // A press in the handle's caption band drags the model window, and so the handle; below it
    // the press is the content's.
    const double top = 20 + Window::kTitleBarHeight;
    // 10 pixels into the client area, so mirrorProc answers HTCAPTION and a drag begins.
    app->mouse(EventType::MouseDown, {100, top + 10});
    EXPECT_EQ(app->draggedWindow(), m);
    // Moves by (30, 40), which takes the handle's left edge from 10 to 40 and its top down by 40.
    app->mouse(EventType::MouseDragged, {130, top + 50});
    app->mouse(EventType::MouseUp, {130, top + 50});
    GetWindowRect(w, &r);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top}), std::vector<LONG>({40, LONG(top) + 40}));
    // The handle's top is now at top + 40, so this press is 35 pixels down, past the 30 pixel
    // band, and starts no drag.
    app->mouse(EventType::MouseDown, {100, top + 40 + 35});
    EXPECT_EQ(app->draggedWindow(), nullptr);
    app->mouse(EventType::MouseUp, {100, top + 40 + 35});
    // The close button asks the handle through its system menu; the handle's default destroys it.
    EXPECT_FALSE(m->performClose());
    // The request is only queued so far. Running the loop delivers SC_CLOSE to mirrorProc, and the
    // default handling then destroys the window.
    EXPECT_TRUE(IsWindow(w));
    loop->runReady();
    EXPECT_EQ(heardCommands, std::vector<UINT>{SC_CLOSE});
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(mirror->count(), 0u);
    EXPECT_TRUE(app->windows().empty());
}

TEST_F(Mirror, ASkinTreeIsTheWindowsContent) {
    mirror = std::make_unique<W32WindowMirror>(*app);
    HWND w = make(WS_POPUP | WS_VISIBLE);
    auto tree = std::make_shared<View>("skinRoot");
    tree->addSubview(std::make_shared<View>("BtnClose", Rect{370, 0, 30, 30}));
    // Accepted straight after the window is made, with no loop run or sync() in between. The root
    // view has no frame of its own yet and takes the window's 400 by 300.
    ASSERT_TRUE(mirror->setContent(w, tree));
    Window* m = mirror->windowFor(w);
    ASSERT_TRUE(m);
    // The same View object, not a copy, so code holding the tree keeps pointers into the live
    // content.
    EXPECT_EQ(m->findView("BtnClose"), tree->subviews().front().get());
    EXPECT_EQ(tree->frame(), (Rect{0, 0, 400, 300}));
    MoveWindow(w, 0, 0, 600, 400, TRUE);
    // Needed before the frame is read, as the resize reaches the content through a pass.
    mirror->sync();
    EXPECT_EQ(tree->frame(), (Rect{0, 0, 600, 400}));
    // A value that is no window's handle is refused rather than given a model window.
    EXPECT_FALSE(mirror->setContent(reinterpret_cast<HWND>(0x1234), tree));
}

} // namespace
} // namespace vq::ui
