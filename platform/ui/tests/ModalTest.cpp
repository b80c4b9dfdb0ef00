// Modal sessions as state plus a completion: nesting without a nested loop, owners disabled and
// re-enabled, completions once each after the window hides, the application's end.
#include <gtest/gtest.h>

#include "UiRig.h"
#include "w32/windows.h"

namespace vq::ui {
namespace {

using test::UiRig;

// Exercises modal sessions that are kept as state and end through a completion callback, so
// beginning one returns at once. Sessions sets up a main window, a dialog over it, a sheet on the
// dialog and an application-wide alert, and opens the last three in that order from handlers run
// by the loop. Its completions log the result, whether the window is still visible and the loop's
// depth. The tests then end sessions by result, by closing or destroying a window, or by ending
// the application, and check that the owners are enabled again.
struct Sessions {
    explicit Sessions(UiRig& r) : rig(r) {
        main.makeKeyAndOrderFront();
        rig.record(main.contentView(), "main", {EventType::MouseDown});
        rig.record(dialog.contentView(), "dialog", {EventType::MouseDown});
    }
    // A completion that logs its result, the window's visibility and the loop's depth.
    std::function<void(int)> completion(const std::string& name, Window& w) {
        // Keeps a copy of the name but a reference to the window, so the window has to be alive
        // when its session completes. An entry such as "alert:OK:hidden:depth0" shows that the
        // window was hidden before the call and that no nested run was active.
        return [this, name, &w](int result) {
            done.push_back(name + ":" + modalResultName(result) + (w.isVisible() ? ":shown" : ":hidden") + ":depth" +
                           std::to_string(rig.loop->nestingDepth()));
        };
    }
    // Begins all three from handlers the loop runs, as windows do; each returns at once.
    void beginAll() {
        // Posted in order, so the dialog already has its session when the sheet is begun on it.
        rig.loop->post([this] { rig.app.beginDialog(dialog, main, completion("dialog", dialog)); });
        rig.loop->post([this] { rig.app.beginSheet(sheet, dialog, completion("sheet", sheet)); });
        rig.loop->post([this] { rig.app.runModal(alert, completion("alert", alert)); });
        rig.loop->runForSec(0.1);
    }
    UiRig& rig;
    Window main{"main", {100, 100, 600, 400}};
    Window dialog{"dialog", {200, 150, 300, 200}};
    // The position given here is replaced when the sheet begins; its size is kept.
    Window sheet{"sheet", {0, 0, 200, 100}, Borderless};
    Window alert{"alert", {300, 300, 250, 120}};
    std::vector<std::string> done;
};

TEST(Modal, ThreeNestedSessionsCompleteOnceEachInOrderAndOwnersComeBack) {
    UiRig rig;
    Sessions s(rig);
    s.beginAll();
    ASSERT_EQ(rig.app.modalSessions().size(), 3u);
    EXPECT_FALSE(s.main.isEnabled());
    EXPECT_FALSE(s.dialog.isEnabled());
    EXPECT_EQ(rig.app.keyWindow(), &s.alert);
    // The sheet is centred across its owner: (300 - 200) / 2 = 50 from the dialog's left edge, and
    // just below the title bar.
    EXPECT_EQ(s.sheet.frame(), (Rect{200 + 50, 150 + Window::kTitleBarHeight, 200, 100})); // at the owner's top
    // Under the application-wide alert only the alert takes input.
    rig.log.clear();
    // Screen (110, 130) lies in the main window's content but outside the other windows, so the
    // empty log comes from the main window being disabled and not from something covering it.
    rig.app.mouse(EventType::MouseDown, {110, 130});
    rig.app.mouse(EventType::MouseUp, {110, 130});
    EXPECT_TRUE(rig.log.empty());

    rig.loop->post([&] { rig.app.endModal(s.alert, ModalResult::OK); });
    // Ending the sheet enables the dialog alone. The main window is held by the dialog's own
    // session and stays disabled until that ends.
    rig.loop->post([&] { rig.app.endModal(s.sheet, ModalResult::Cancel); });
    rig.loop->runForSec(0.1);
    EXPECT_TRUE(s.dialog.isEnabled()); // its sheet ended
    EXPECT_FALSE(s.main.isEnabled());  // still under the dialog
    rig.app.mouse(EventType::MouseDown, {110, 130});
    EXPECT_TRUE(rig.log.empty());
    // A result need not be one of the named ones: 7 reaches the completion unchanged and is logged
    // as a number.
    rig.loop->post([&] { rig.app.endModal(s.dialog, 7); });
    rig.loop->runForSec(0.1);
    EXPECT_FALSE(rig.app.endModal(s.dialog, 8)); // ended already: no second completion

    EXPECT_EQ(s.done, (std::vector<std::string>{"alert:OK:hidden:depth0", "sheet:cancel:hidden:depth0",
                                                "dialog:7:hidden:depth0"}));
    EXPECT_TRUE(s.main.isEnabled());
    EXPECT_EQ(rig.app.keyWindow(), &s.main);
    rig.app.mouse(EventType::MouseDown, {110, 130});
    EXPECT_EQ(rig.log, std::vector<std::string>{"main:mouseDown"});
    EXPECT_EQ(rig.loop->nestingDepth(), 0);
}

TEST(Modal, EndingTheApplicationCompletesThemInnermostFirstWithAborted) {
    UiRig rig;
    Sessions s(rig);
    s.beginAll();
    int hooks = 0;
    rig.app.addTerminateHook([&] { ++hooks; });
    rig.loop->post([&] { rig.app.terminate(); });
    rig.loop->runForSec(0.1);
    EXPECT_EQ(s.done, (std::vector<std::string>{"alert:aborted:hidden:depth0", "sheet:aborted:hidden:depth0",
                                                "dialog:aborted:hidden:depth0"}));
    EXPECT_TRUE(s.main.isEnabled());
    EXPECT_EQ(hooks, 1);
    // A second call does nothing more: the hook count stays at 1.
    rig.app.terminate();
    EXPECT_EQ(hooks, 1);
    // A session begun afterwards completes at once.
    Window late("late");
    // With the application ended, the completion runs inside this call with no loop run needed,
    // and the window is not left showing.
    rig.app.runModal(late, s.completion("late", late));
    EXPECT_EQ(s.done.back(), "late:aborted:hidden:depth0");
    EXPECT_TRUE(rig.app.modalSessions().empty());
}

TEST(Modal, CloseAskTheDelegateAndAWindowThatGoesCompletesItsSession) {
    UiRig rig;
    struct Delegate : WindowDelegate {
        bool allow = false;
        int willClose = 0;
        bool windowShouldClose(Window&) override { return allow; }
        void windowWillClose(Window&) override { ++willClose; }
    } delegate;
    Window main("main");
    main.makeKeyAndOrderFront();
    std::vector<int> results;
    {
        Window dialog("dialog");
        dialog.setDelegate(&delegate);
        rig.app.beginDialog(dialog, main, [&](int r) { results.push_back(r); });
        // A refusal leaves the session open and does not announce a close, which is why willClose
        // is still 1 after the second, successful attempt.
        EXPECT_FALSE(dialog.performClose()); // refused
        EXPECT_TRUE(dialog.isVisible());
        delegate.allow = true;
        EXPECT_TRUE(dialog.performClose());
        EXPECT_EQ(delegate.willClose, 1);
        EXPECT_EQ(results, std::vector<int>{ModalResult::Cancel});
        // The same window can begin a new session after its first has completed. This one is left
        // open on purpose for the end of the block.
        rig.app.beginDialog(dialog, main, [&](int r) { results.push_back(r); });
    } // the dialog goes with its session open
    // Destroying the window completes its open session with Aborted and gives the main window back
    // its input. The results are declared outside the block because the completion writes to them
    // during that destruction.
    EXPECT_EQ(results, (std::vector<int>{ModalResult::Cancel, ModalResult::Aborted}));
    EXPECT_TRUE(main.isEnabled());
}

TEST(Modal, TheW32QuitMessageEndsTheApplication) {
    VirtualClock clock;
    auto loop = Loop::onW32Queue(clock);
    // Built directly on the Win32 queue instead of through the shared rig, because the quit
    // message arrives on that queue.
    Application app(*loop);
    Window main("main"), dialog("dialog"), inner("inner");
    main.makeKeyAndOrderFront();
    std::vector<std::string> done;
    app.beginDialog(dialog, main, [&](int r) { done.push_back("dialog:" + modalResultName(r)); });
    app.beginDialog(inner, dialog, [&](int r) { done.push_back("inner:" + modalResultName(r)); });
    // The test sets no quit handler itself: the application has to react to the message by
    // terminating, which completes the inner dialog before the one that owns it.
    PostQuitMessage(0);
    loop->runForSec(0.01);
    EXPECT_EQ(done, (std::vector<std::string>{"inner:aborted", "dialog:aborted"}));
    EXPECT_TRUE(app.isTerminated());
}

} // namespace
} // namespace vq::ui
