// The mouse-tracking view in a window of the model: its one area, reports only to a delegate that
// answers them, button areas, and the drag that moves the window by the pointer's screen delta.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppRig.h"
#include "app/track/VQTrackView.h"
#include "ui/appkit/Coordinates.h"

namespace vq::app {
namespace {

using ui::EventType;
using ui::Point;
using Log = std::vector<std::string>;

// answers plays the part of the methods a delegate implements. It starts with all five, and a test
// shortens it to see what the view does when a report is not wanted.
struct Recorder : VQTrackViewDelegate {
    std::vector<ui::appkit::Selector> answers{TrackViewSel::Entered, TrackViewSel::Exited, TrackViewSel::Down,
                                              TrackViewSel::Up, TrackViewSel::Drag};
    Log log;
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return std::find(answers.begin(), answers.end(), s) != answers.end();
    }
    void onMouseEnteredTrackView(VQTrackView* v) override { log.push_back(v->name() + ":entered"); }
    void onMouseExitedTrackView(VQTrackView* v) override { log.push_back(v->name() + ":exited"); }
    void onMouseDownTrackView(VQTrackView* v) override { log.push_back(v->name() + ":down"); }
    void onMouseUpTrackView(VQTrackView* v) override { log.push_back(v->name() + ":up"); }
    void onMouseDragTrackView(VQTrackView* v) override { log.push_back(v->name() + ":drag"); }
};

// The body fills the 400 by 300 window, and the pad lies inside it from (300, 200) to (380, 280),
// so a point can hit both or the body alone.
struct TrackRig : test::AppRig {
    TrackRig() {
        window = std::make_unique<ui::Window>("video", ui::Rect{200, 150, 400, 300}, 0);
        body = std::make_shared<VQTrackView>(ui::Rect{0, 0, 400, 300});
        body->setName("body");
        pad = std::make_shared<VQTrackView>(ui::Rect{300, 200, 80, 80});
        pad->setName("pad");
        window->contentView().addSubview(body);
        body->addSubview(pad);
        window->makeKeyAndOrderFront();
    }
    // Goes from the view to the window and then to the screen, because the model takes mouse
    // events in screen coordinates.
    Point at(const ui::View& v, Point local) const { return v.window()->convertToScreen(v.convertToWindow(local)); }
    void press(Point p) { model.mouse(EventType::MouseDown, p); }
    void drag(Point p) { model.mouse(EventType::MouseDragged, p); }
    void release(Point p) { model.mouse(EventType::MouseUp, p); }
    std::unique_ptr<ui::Window> window;
    std::shared_ptr<VQTrackView> body, pad;
};

// The area is checked for its owner and id as well as its number, since events reach the view
// through the owner.
TEST(TrackView, OneAreaOf0x343MadeAtCreationAndGoneWithTheView) {
    TrackRig rig;
    ASSERT_EQ(rig.body->trackingAreas().size(), 1u);
    EXPECT_EQ(rig.body->trackingAreas()[0].id, rig.body->focusTrackingArea());
    EXPECT_EQ(rig.body->trackingAreas()[0].owner, rig.body.get());
    EXPECT_EQ(rig.body->trackingAreas()[0].options, ui::appkit::trackingOptionsFromAppKit(0x343));
    EXPECT_TRUE(rig.body->mouseDownCanMoveWindow());
    EXPECT_TRUE(rig.body->acceptsFirstResponder());
    EXPECT_FALSE(rig.body->isButtonTrackView());
    // The class the interface files name makes this view.
    const auto* factory = ui::appkit::ClassRegistry::shared().view("VQTrackView");
    // Looked up by name, as an interface file would do it. A missing registration shows up as a
    // null factory.
    ASSERT_NE(factory, nullptr);
    auto made = (*factory)();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<VQTrackView*>(made.get()), nullptr);
}

TEST(TrackView, WithoutADelegateNothingIsReportedAndTheWindowStays) {
    TrackRig rig;
    const ui::Rect before = ui::appkit::frameOf(*rig.window);
    const Point p = rig.at(*rig.body, {40, 40});
    rig.model.mouse(EventType::MouseMoved, p);
    rig.press(p);
    rig.drag({p.x + 25, p.y + 10});
    rig.release({p.x + 25, p.y + 10});
    EXPECT_EQ(ui::appkit::frameOf(*rig.window), before);
    // Still the starting value, so without a delegate the press is not even remembered as the
    // start of a drag.
    EXPECT_EQ(rig.body->mousePosition(), (Point{0, 0}));
}

TEST(TrackView, EveryMoveRepeatsEnteredAndADelegateAnsweringNothingGetsNothing) {
    TrackRig rig;
    Recorder d;
    rig.body->setDelegate(&d);
    // The window begins at (200, 150), so this point lies outside it and sets the pointer's
    // starting place.
    rig.model.mouse(EventType::MouseMoved, {10, 10}); // outside the window
    EXPECT_TRUE(d.log.empty());
    rig.model.mouse(EventType::MouseMoved, rig.at(*rig.body, {40, 40}));
    rig.model.mouse(EventType::MouseMoved, rig.at(*rig.body, {60, 50}));
    rig.model.mouse(EventType::MouseMoved, rig.at(*rig.body, {70, 50}));
    // Three moves give four reports: the first one both enters the area and moves within it, the
    // other two just move.
    EXPECT_EQ(d.log, (Log{"body:entered", "body:entered", "body:entered", "body:entered"}));
    rig.model.mouse(EventType::MouseMoved, {10, 10});
    EXPECT_EQ(d.log.back(), "body:exited");

    Recorder silent;
    // Still a valid delegate, but it answers no selector, so the view has to ask before each
    // report and not merely check for null.
    silent.answers.clear();
    rig.body->setDelegate(&silent);
    const Point p = rig.at(*rig.body, {40, 40});
    rig.model.mouse(EventType::MouseMoved, p);
    rig.press(p);
    rig.release(p);
    rig.model.mouse(EventType::MouseMoved, {10, 10});
    EXPECT_TRUE(silent.log.empty());
}

// The distance is measured from the press and the steps do not add up: after drags to +7 and then
// +31 the window has moved 31, not 38.
TEST(TrackView, ADragMovesTheWindowByThePointersDeltaWithOneDownAndNoUp) {
    TrackRig rig;
    Recorder d;
    d.answers = {TrackViewSel::Down, TrackViewSel::Up, TrackViewSel::Drag};
    rig.body->setDelegate(&d);
    const ui::Rect before = ui::appkit::frameOf(*rig.window);
    const Point p = rig.at(*rig.body, {40, 40});
    rig.press(p);
    // The view's y runs down from the top and the stored one up from the bottom, so 40 becomes 300
    // - 40 = 260.
    EXPECT_EQ(rig.body->mousePosition(), (Point{40, 260})); // window coordinates from the bottom left
    rig.drag({p.x + 7, p.y + 3});
    rig.drag({p.x + 31, p.y - 12});
    rig.release({p.x + 31, p.y - 12});
    const ui::Rect after = ui::appkit::frameOf(*rig.window);
    EXPECT_EQ(after.x - before.x, 31);
    // The pointer's y went from p.y to p.y - 12, and the sign turns because AppKit's frame counts
    // upwards.
    EXPECT_EQ(after.y - before.y, 12); // up on the screen is up in AppKit's y
    EXPECT_EQ(after.width, before.width);
    // The delegate answers Up and Drag too, so their absence from the log is the view's choice:
    // moving the window takes the place of both reports.
    EXPECT_EQ(d.log, Log{"body:down"});
}

TEST(TrackView, AButtonAreaReportsDownAndUpAndTheWindowStays) {
    TrackRig rig;
    Recorder d;
    // Drag is left out, so the log below says nothing about drags. That the pad does not move the
    // window is shown by the frame.
    d.answers = {TrackViewSel::Down, TrackViewSel::Up};
    rig.pad->setDelegate(&d);
    rig.pad->setIsButtonTrackView(true);
    const ui::Rect before = ui::appkit::frameOf(*rig.window);
    const Point p = rig.at(*rig.pad, {10, 10});
    rig.press(p);
    rig.drag({p.x + 15, p.y + 4});
    // The pointer ends at (25, 14) in the pad, still inside it, so this covers a release within
    // the button.
    rig.release({p.x + 15, p.y + 4});
    EXPECT_EQ(ui::appkit::frameOf(*rig.window), before);
    EXPECT_EQ(d.log, (Log{"pad:down", "pad:up"}));
}

// The delegate outlives the view here, and the pointer then goes to where the view used to be.
TEST(TrackView, AViewGoneBeforeItsDelegateLeavesNoAreaAndTheDelegateNothingToHear) {
    TrackRig rig;
    Recorder d;
    rig.pad->setDelegate(&d);
    rig.pad->removeFromSuperview();
    // The rig holds a share of its own, so taking the pad out of its superview is not enough to
    // destroy it.
    rig.pad.reset();
    // The point (340, 240) of the body was inside the pad, so an area left behind would report an
    // entry here.
    rig.model.mouse(EventType::MouseMoved, rig.at(*rig.body, {340, 240}));
    EXPECT_TRUE(d.log.empty());
}

} // namespace
} // namespace vq::app
