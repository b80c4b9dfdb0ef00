// Input: hit test and the responder chain as a table, capture and the drag loop, disabled and
// blocked windows, tracking areas and the cursor, first responder and Tab order.
#include <gtest/gtest.h>

#include <thread>

#include "UiRig.h"

namespace vq::ui {
namespace {

using test::UiRig;
using Log = std::vector<std::string>;

// A window at (100, 100) with a titled strip of 22: content (0, 22) in the window, so a point
// (x, y) of the content is (100 + x, 122 + y) on the screen.
struct Scene {
    // Coordinates nest, so each frame below is relative to its parent. The button at (20, 20) in a
    // panel at (10, 10) covers content x 30 to 80 and y 30 to 60, and the label covers x 110 to
    // 160 over the same rows. The test points are chosen from these sums.
    explicit Scene(UiRig& r) : rig(r), window("main", {100, 100, 400, 300}) {
        panel = rig.addView(window.contentView(), "panel", {10, 10, 200, 100});
        button = rig.addView(*panel, "button", {20, 20, 50, 30});
        label = rig.addView(*panel, "label", {100, 20, 50, 30});
        // Added after the panel with a frame that covers it, so if hit testing did not skip hidden
        // views, the ghost would take the presses meant for the views below.
        ghost = rig.addView(window.contentView(), "ghost", {0, 0, 400, 300});
        ghost->setHidden(true);
        closeBox = rig.addView(window.titleBarView(), "close", {4, 4, 14, 14});
        // The listed types are the ones the button consumes: its press stops here. The label,
        // panel, content and title bar are recorded without a list, so they log an event and let
        // it climb on to the next responder.
        rig.record(*button, "button", {EventType::MouseDown, EventType::MouseUp, EventType::MouseDragged});
        rig.record(*label, "label");
        rig.record(*panel, "panel");
        rig.record(window.contentView(), "content");
        rig.record(window.titleBarView(), "titleBar");
        rig.record(*closeBox, "close");
        rig.record(window, "window", {EventType::MouseDown});
        window.makeKeyAndOrderFront();
    }
    // Holds only while the window is at (100, 100): content (35, 35) becomes screen (135, 157).
    // Once a test has moved the window, points must be worked out from its current frame instead.
    static Point content(double x, double y) { return {100 + x, 122 + y}; }
    // Held by reference, so the rig has to be declared before the scene, as the tests do, and then
    // outlives the window and views.
    UiRig& rig;
    Window window;
    std::shared_ptr<View> panel, button, label, ghost, closeBox;
};

// A view owns its left edge but not its right one: the button spans content x from 30 up to, but
// not including, 80, so the point (80, 35) belongs to the panel.
TEST(Input, HitTestAndResponderChain) {
    UiRig rig;
    Scene s(rig);
    struct Case {
        const char* what;
        Point screen;
        const char* hit; // null: no view
        Log chain;
    } cases[] = {
        {"a view that handles the press", Scene::content(35, 35), "button", {"button:mouseDown"}},
        {"up the chain to the window",
         Scene::content(115, 35),
         "label",
         {"label:mouseDown", "panel:mouseDown", "content:mouseDown", "window:mouseDown"}},
        {"the panel around its subviews",
         Scene::content(15, 15),
         "panel",
         {"panel:mouseDown", "content:mouseDown", "window:mouseDown"}},
        {"a hidden view is passed over",
         Scene::content(300, 200),
         "content",
         {"content:mouseDown", "window:mouseDown"}},
        {"the title-bar strip",
         {100 + 8, 100 + 8},
         "close",
         {"close:mouseDown", "titleBar:mouseDown", "window:mouseDown"}},
        {"right edge belongs to the neighbour",
         Scene::content(80, 35),
         "panel",
         {"panel:mouseDown", "content:mouseDown", "window:mouseDown"}},
        {"outside every window", {50, 50}, nullptr, {}},
    };
    // Checks the hit view and the chain separately, because a right hit can still be followed by a
    // wrong walk up the responders.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View* hit = nullptr;
        // The hit test takes window coordinates with the title strip included: screen (135, 157)
        // becomes (35, 57), which is content (35, 35) and lies in the button. With no window at
        // the point, hit stays null and the case expects "(none)".
        if (Window* w = rig.app.windowAt(c.screen)) hit = w->hitTest(w->convertFromScreen(c.screen));
        EXPECT_EQ(hit ? hit->name() : std::string("(none)"), c.hit ? c.hit : "(none)");
        rig.log.clear();
        rig.app.mouse(EventType::MouseDown, c.screen);
        EXPECT_EQ(rig.log, c.chain);
        // Ends the capture that the press began, so the next case starts with nothing captured.
        // What the release logs is cleared before the next press.
        rig.app.mouse(EventType::MouseUp, c.screen);
    }
}

TEST(Input, TheViewThatGotThePressGetsTheDragsAndTheReleaseWherever) {
    UiRig rig;
    Scene s(rig);
    std::vector<double> deltas;
    // Returns true for every type, so the button handles press, drags and release alike, and notes
    // the horizontal step of each drag.
    s.button->setEventHandler([&](const Event& e) {
        rig.log.push_back(std::string("button:") + eventTypeName(e.type));
        if (e.type == EventType::MouseDragged) deltas.push_back(e.deltaX);
        return true;
    });
    rig.app.mouse(EventType::MouseDown, Scene::content(35, 35));
    rig.app.mouse(EventType::MouseDragged, Scene::content(45, 35));
    rig.app.mouse(EventType::MouseDragged, {900, 900}); // far outside the window
    rig.app.mouse(EventType::MouseUp, {900, 900});
    rig.app.mouse(EventType::MouseUp, Scene::content(115, 35)); // nothing captured: to the label's chain
    EXPECT_EQ(rig.log, (Log{"button:mouseDown", "button:mouseDragged", "button:mouseDragged", "button:mouseUp",
                            "label:mouseUp", "panel:mouseUp", "content:mouseUp", "window:mouseUp"}));
    // Deltas run from the previous pointer position, not from the press: 135 to 145 gives 10, then
    // 145 to 900 gives 755.
    EXPECT_EQ(deltas, (std::vector<double>{10, 900 - Scene::content(45, 35).x}));
    EXPECT_EQ(rig.app.capturedResponder(), nullptr);
}

// First the background drag, then a caption band, then a drag begun by a handler. Each stage
// starts from wherever the previous one left the window.
TEST(Input, TheDragLoopMovesTheWindowByThePointersDeltaAndNothingElseReachesIt) {
    UiRig rig;
    Scene s(rig);
    s.window.setMovableByBackground(true);
    s.window.setEventHandler(nullptr); // nobody handles a press on the background
    // Recorded without a list of types, so the window logs what reaches it but leaves the press
    // unhandled, which is what lets the background drag begin.
    rig.record(s.window, "window");
    rig.app.mouse(EventType::MouseDown, Scene::content(300, 200));
    ASSERT_EQ(rig.app.draggedWindow(), &s.window);
    // Drops the entries of the press itself, so that whatever is logged from here on got through
    // during the drag.
    rig.log.clear();
    const Point moves[] = {{415.25, 330}, {412, 337.5}, {-40, 1000}};
    Point at = Scene::content(300, 200);
    double dx = 0, dy = 0;
    // The steps add up to the last point minus the press: from (400, 322) to (-40, 1000) is (-440,
    // 678), so the window ends at (-340, 778). The fractions .25 and .5 are exact in binary, which
    // allows the frame to be compared for equality.
    for (Point p : moves) {
        dx += p.x - at.x;
        dy += p.y - at.y;
        at = p;
        rig.app.mouse(EventType::MouseDragged, p);
        // Wheel and key events are sent in the middle of the drag to show that the drag swallows
        // them as well as the mouse events.
        rig.app.wheel(p, 0, 3);
        rig.app.key(EventType::KeyDown, Key::None, "k");
    }
    rig.app.mouse(EventType::MouseUp, at);
    EXPECT_EQ(s.window.frame(), (Rect{100 + dx, 100 + dy, 400, 300}));
    EXPECT_EQ(rig.log, Log{}); // nothing else reached the window, the release neither
    EXPECT_EQ(rig.app.draggedWindow(), nullptr);

    // A caption band drags before any view sees the press; its buttons are left out of it.
    s.window.setCaptionTest([](Point p) { return p.y < 60 && !(p.x >= 30 && p.x < 80); });
    Rect f = s.window.frame();
    // Window point (15, 40) is in the band, since y is below 60 and x is left of the gap from 30
    // to 80. The panel lies there too, yet its recorder must stay silent.
    rig.app.mouse(EventType::MouseDown, {f.x + 15, f.y + 40}); // the panel lies under it
    rig.app.mouse(EventType::MouseDragged, {f.x + 25, f.y + 30});
    rig.app.mouse(EventType::MouseUp, {f.x + 25, f.y + 30});
    EXPECT_EQ(rig.log, Log{});
    EXPECT_EQ(s.window.frame(), f.offset(10, -10));
    f = s.window.frame();
    // Window point (35, 55) is within the band's height but in the gap, so the press goes through
    // normal hit testing and lands on the button at content (35, 33).
    rig.app.mouse(EventType::MouseDown, {f.x + 35, f.y + 55}); // the button, left out
    rig.app.mouse(EventType::MouseUp, {f.x + 35, f.y + 55});
    // The log has not been cleared since the first drag began, so these two entries also prove
    // that the caption drag added nothing.
    EXPECT_EQ(rig.log, (Log{"button:mouseDown", "button:mouseUp"}));
    EXPECT_EQ(s.window.frame(), f);
    s.window.setCaptionTest(nullptr);

    // A handler may start it itself (a strip that drags the window).
    s.button->setEventHandler([&](const Event& e) {
        // Called while the press is still being handled. The drag then counts from that press, so
        // a pointer step of (7, -3) moves the window by the same amount.
        if (e.type == EventType::MouseDown) s.window.performDrag();
        return true;
    });
    const Rect before = s.window.frame();
    // Adds up the origins of the window, title strip, panel and button, plus 5 to land inside the
    // button, because the window has moved and Scene::content no longer fits.
    const Point press = {before.x + 10 + 20 + 5, before.y + 22 + 10 + 20 + 5};
    rig.app.mouse(EventType::MouseDown, press);
    rig.app.mouse(EventType::MouseDragged, {press.x + 7, press.y - 3});
    rig.app.mouse(EventType::MouseUp, {press.x + 7, press.y - 3});
    EXPECT_EQ(s.window.frame(), before.offset(7, -3));
}

TEST(Input, ADisabledWindowDropsInput) {
    UiRig rig;
    Scene s(rig);
    auto field = rig.addView(*s.panel, "field", {60, 60, 80, 20});
    field->setAcceptsFirstResponder(true);
    rig.record(*field, "field", {EventType::KeyDown});
    // Done before the window is disabled, so the key sent later would have a receiver if disabling
    // did not drop it.
    s.window.makeFirstResponder(field.get());
    s.window.setEnabled(false);
    rig.log.clear();
    rig.app.mouse(EventType::MouseDown, Scene::content(35, 35));
    rig.app.mouse(EventType::MouseUp, Scene::content(35, 35));
    rig.app.mouse(EventType::RightMouseDown, Scene::content(35, 35));
    rig.app.wheel(Scene::content(35, 35), 0, 1);
    rig.app.key(EventType::KeyDown, Key::None, "a");
    EXPECT_EQ(rig.log, Log{});
    s.window.setEnabled(true);
    // No new first responder is set after enabling: the field receives this key because disabling
    // the window left its first responder in place.
    rig.app.key(EventType::KeyDown, Key::None, "a");
    EXPECT_EQ(rig.log, Log{"field:keyDown"});
    // A disabled view takes no press either.
    rig.log.clear();
    s.button->setEnabled(false);
    rig.app.mouse(EventType::MouseDown, Scene::content(35, 35));
    // The panel, content and window all record presses, so an empty log means the press on a
    // disabled view is dropped rather than passed up the chain.
    EXPECT_EQ(rig.log, Log{});
}

TEST(Input, TrackingAreasEnterAndExitAndSetTheCursor) {
    UiRig rig;
    Scene s(rig);
    // A toolbar's hover area over the top of the content and a pad area inside the panel.
    auto bar = rig.addView(s.window.contentView(), "barArea", {0, 0, 400, 40});
    // The fifth value is the tag that events carry as trackingTag, and it tells the areas apart in
    // the expected strings. Cursor::Inherit leaves the cursor alone, so the pointer over the bar
    // by itself stays an arrow.
    bar->addTrackingArea({0, {0, 0, 400, 40}, TrackEnterExit, Cursor::Inherit, 1, nullptr});
    s.panel->addTrackingArea({0, {0, 0, 200, 100}, TrackEnterExit | TrackCursor, Cursor::PointingHand, 2, nullptr});
    // Hidden at first by the panel's cursor area: over the label the steps expect the pointing
    // hand. The I-beam shows once that area is removed at the end.
    s.label->setCursor(Cursor::IBeam);
    std::vector<std::string> seen;
    auto watch = [&](View& v) {
        v.setEventHandler([&seen, &v](const Event& e) {
            // Other events are consumed without being noted, so the moves that drive the steps do
            // not appear among the expected entries.
            if (e.type == EventType::MouseEntered || e.type == EventType::MouseExited)
                seen.push_back(v.name() + ":" + eventTypeName(e.type) + ":" + std::to_string(e.trackingTag));
            return true;
        });
    };
    watch(*bar);
    watch(*s.panel);
    // An area over the visible part of the view: its rect is not used.
    s.label->addTrackingArea({0, {}, TrackEnterExit | TrackInVisibleRect, Cursor::Inherit, 3, nullptr});
    watch(*s.label);
    struct Step {
        Point to;
        std::vector<std::string> events;
        Cursor cursor;
    } steps[] = {
        {Scene::content(300, 200), {}, Cursor::Arrow},
        {Scene::content(300, 20), {"barArea:mouseEntered:1"}, Cursor::Arrow},
        {Scene::content(50, 20), {"panel:mouseEntered:2"}, Cursor::PointingHand}, // both hold it
        {Scene::content(50, 80), {"barArea:mouseExited:1"}, Cursor::PointingHand},
        {Scene::content(300, 80), {"panel:mouseExited:2"}, Cursor::Arrow},
        {Scene::content(115, 45), {"panel:mouseEntered:2", "label:mouseEntered:3"}, Cursor::PointingHand},
        {{10, 10}, {"label:mouseExited:3", "panel:mouseExited:2"}, Cursor::Arrow},
    };
    // The steps depend on each other, because enter and exit events come from the change since the
    // previous point. Moving to (50, 80) reports only the bar's exit, as the pointer was already
    // in the panel. Entering goes from the outer view to the inner one, leaving goes the other
    // way.
    for (const auto& st : steps) {
        seen.clear();
        rig.app.mouse(EventType::MouseMoved, st.to);
        EXPECT_EQ(seen, st.events);
        EXPECT_EQ(rig.app.cursor(), st.cursor);
    }
    // The area was added with id 0, so its id is read back from the panel's list before removal.
    s.panel->removeTrackingArea(s.panel->trackingAreas().front().id);
    rig.app.mouse(EventType::MouseMoved, Scene::content(115, 45));
    EXPECT_EQ(rig.app.cursor(), Cursor::IBeam); // the view's own cursor without an area's
}

TEST(Input, FirstResponderAndTabOrder) {
    UiRig rig;
    // Placed at the screen origin, so a content point (x, y) is simply (x, 22 + y) on the screen.
    Window w("form", {0, 0, 300, 200});
    w.makeKeyAndOrderFront();
    // Made out of order: Tab goes top to bottom, then left to right.
    auto c = rig.addView(w.contentView(), "c", {10, 100, 100, 20});
    auto a = rig.addView(w.contentView(), "a", {10, 10, 100, 20});
    auto b = rig.addView(w.contentView(), "b", {150, 10, 100, 20});
    auto off = rig.addView(w.contentView(), "off", {10, 150, 100, 20});
    for (auto* v : {c.get(), a.get(), b.get(), off.get()}) {
        v->setAcceptsFirstResponder(true);
        // Takes typed keys, leaves Tab to the window.
        v->setEventHandler([&rig, v](const Event& e) {
            // Returning false for Tab leaves it unhandled, so the window can move the focus. A
            // handler that took every key would hold the focus on its view.
            if (e.type != EventType::KeyDown || e.key == Key::Tab) return false;
            rig.log.push_back(v->name() + ":" + eventTypeName(e.type));
            return true;
        });
    }
    // Disabled but still accepting first responder, so Tab has to skip it for being disabled: c is
    // followed by a again.
    off->setEnabled(false);
    auto name = [&] {
        // The cast gives null when the first responder is not a view, and the name then reads
        // "(window)".
        auto* v = dynamic_cast<View*>(w.firstResponder());
        return v ? v->name() : std::string("(window)");
    };
    std::vector<std::string> order;
    // Four presses for three usable views, so the last one shows the order wrapping round.
    for (int i = 0; i < 4; ++i) {
        rig.app.key(EventType::KeyDown, Key::Tab, "\t");
        order.push_back(name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a"}));
    // The focus is on a, the first in the order, so going backwards wraps to c.
    rig.app.key(EventType::KeyDown, Key::Tab, "\t", ShiftKey);
    EXPECT_EQ(name(), "c");
    rig.log.clear();
    rig.app.key(EventType::KeyDown, Key::None, "x");
    EXPECT_EQ(rig.log, Log{"c:keyDown"});
    // An explicit loop wins; a click on a key view makes it first responder.
    a->setNextKeyView(c.get());
    c->setNextKeyView(a.get());
    // The links a to c and c to a form a closed ring, which leaves b out even though it could take
    // the focus.
    EXPECT_EQ(w.keyViewLoop(), (std::vector<View*>{a.get(), c.get()}));
    // Screen (155, 37) is content (155, 15), inside b. The click focuses b although the explicit
    // loop does not contain it.
    rig.app.mouse(EventType::MouseDown, {150 + 5, 22 + 10 + 5});
    EXPECT_EQ(name(), "b");
    EXPECT_FALSE(w.makeFirstResponder(&w.contentView())); // does not accept
}

TEST(InputDeathTest, AWorkersModelCallAbortsNamingIt) {
    // The threadsafe style runs the test again in a fresh child process instead of going on from a
    // plain fork, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rig and the view are built inside the statement, so they belong to the process that
    // dies. The text is matched against what that process writes to standard error.
    EXPECT_DEATH(
        {
            UiRig rig;
            View v("v");
            std::thread([&] { v.setFrame({1, 2, 3, 4}); }).join();
        },
        "View::setFrame called off the UI thread");
}

TEST(Input, AWorkersPostRunsOnTheUiThread) {
    UiRig rig;
    View v("v");
    // The thread is joined before the loop runs, so the closure is already queued and the objects
    // it refers to are still alive when it is called.
    std::thread([&] { rig.loop->post([&] { v.setFrame({1, 2, 3, 4}); }); }).join();
    // A run of zero seconds carries out what is queued without waiting for later work.
    rig.loop->runForSec(0);
    EXPECT_EQ(v.frame(), (Rect{1, 2, 3, 4}));
}

} // namespace
} // namespace vq::ui
