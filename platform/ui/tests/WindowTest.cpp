// Windows among each other (levels, owners, key window), screens, and views following their
// superview's size.
#include <gtest/gtest.h>

#include "UiRig.h"

namespace vq::ui {
namespace {

using test::UiRig;

// Front to back, as orderedWindows() gives them; a hidden window is absent, which lets the steps
// check order and visibility with one list.
std::vector<std::string> order(const Application& app) {
    std::vector<std::string> names;
    for (Window* w : app.orderedWindows())
        names.push_back(w->name());
    return names;
}

// The steps build on each other: each starts from the order, key window and flags the one before
// left, so they can't be moved or run alone.
TEST(Windows, LevelsOwnersAndTheKeyWindow) {
    UiRig rig;
    Window a("a"), b("b"), panel("panel"), child("child");
    panel.setLevel(WindowLevel::Floating);
    child.setOwner(&a);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> front;
        const char* key;
    } steps[] = {
        {"shown in front", [&] { a.makeKeyAndOrderFront(); }, {"a"}, "a"},
        {"a floating panel stays in front of normal windows",
         [&] {
             // The panel is ordered first and b after it, yet b ends up behind: the level outranks
             // the order of the calls.
             panel.orderFront();
             b.makeKeyAndOrderFront();
         },
         {"panel", "b", "a"},
         "b"},
        {"an owned window goes in front of its owner",
         [&] {
             // Bringing a forward afterwards lifts it above b but not above child, which stays
             // directly in front of its owner.
             child.orderFront();
             a.makeKeyAndOrderFront();
         },
         {"panel", "child", "a", "b"},
         "a"},
        {"back behind its level, with what it owns", [&] { a.orderBack(); }, {"panel", "b", "child", "a"}, "a"},
        {"hiding the owner hides what it owns and passes the key on", [&] { a.orderOut(); }, {"panel", "b"}, "panel"},
        {"a disabled window does not take the key",
         [&] {
             // b has the key when it is hidden and the only window left is disabled, so the key
             // goes to none.
             b.makeKeyAndOrderFront();
             panel.setEnabled(false);
             b.orderOut();
         },
         {"panel"},
         ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(order(rig.app), s.front);
        // No key window is compared as an empty string, matching the last step's "".
        EXPECT_EQ(rig.app.keyWindow() ? rig.app.keyWindow()->name() : std::string(), s.key);
    }
    EXPECT_FALSE(child.isVisible());
}

TEST(Windows, ScreensStripContentAndCentring) {
    UiRig rig;
    rig.app.setScreens(
        {Screen{{0, 0, 1280, 800}, {0, 25, 1280, 735}}, Screen{{1280, 0, 1024, 768}, {1280, 0, 1024, 768}}});
    // x = 1300 lies past the first screen's right edge at 1280, so the window belongs to the
    // second.
    Window w("w", {1300, 10, 400, 300});
    EXPECT_EQ(w.screen().frame, (Rect{1280, 0, 1024, 768}));
    w.center();
    // Centred on its own screen: (1024 - 400) / 2 = 312 from that screen's left edge and (768 -
    // 300) / 2 = 234 from the top.
    EXPECT_EQ(w.frame(), (Rect{1280 + 312, 234, 400, 300}));
    EXPECT_EQ(w.titleBarView().frame(), (Rect{0, 0, 400, Window::kTitleBarHeight}));
    EXPECT_EQ(w.contentView().frame(), (Rect{0, Window::kTitleBarHeight, 400, 300 - Window::kTitleBarHeight}));
    // Without a title bar the content view takes the full 300 of height, starting at 0.
    w.setStyle(Borderless);
    EXPECT_TRUE(w.titleBarView().isHidden());
    EXPECT_EQ(w.contentView().frame(), (Rect{0, 0, 400, 300}));
    w.setFrame({0, 30, 100, 100});
    EXPECT_EQ(w.screen().frame, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(w.contentView().frame(), (Rect{0, 0, 100, 100}));
}

// The parent's growth is shared equally among the flexible parts of an axis. With both side
// margins flexible, 40 splits into 20 and 20 and x goes from 10 to 30; with top margin and height,
// 20 splits into 10 and 10, so y becomes 20 and the height 30. With no flexible part, or only the
// far margin, the frame stays put.
TEST(Windows, ViewsFollowTheirSuperviewsSizeByTheirMasks) {
    UiRig rig;
    View parent("parent", {0, 0, 200, 100});
    struct Case {
        unsigned mask;
        Rect before, after; // after the parent grows by 40 x 20
    } cases[] = {
        {0, {10, 10, 50, 20}, {10, 10, 50, 20}},
        {FlexibleWidth, {10, 10, 50, 20}, {10, 10, 90, 20}},
        {FlexibleLeftMargin, {10, 10, 50, 20}, {50, 10, 50, 20}},
        {FlexibleLeftMargin | FlexibleRightMargin, {10, 10, 50, 20}, {30, 10, 50, 20}},
        {FlexibleWidth | FlexibleHeight, {0, 0, 200, 100}, {0, 0, 240, 120}},
        {FlexibleTopMargin | FlexibleHeight, {10, 10, 50, 20}, {10, 20, 50, 30}},
        {FlexibleBottomMargin, {10, 10, 50, 20}, {10, 10, 50, 20}},
    };
    std::vector<std::shared_ptr<View>> views;
    for (const auto& c : cases) {
        auto v = std::make_shared<View>("v", c.before);
        v->setAutoresizing(c.mask);
        parent.addSubview(v);
        views.push_back(v);
    }
    // One resize moves all the views together; they were added at the old size, which the growth
    // is measured from.
    parent.setFrame({0, 0, 240, 120});
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->frame(), cases[i].after) << "mask " << cases[i].mask;
}

} // namespace
} // namespace vq::ui
