// Animations in 1/60 s steps on the clock, and the change journal drained once per pass.
#include <gtest/gtest.h>

#include "UiRig.h"

namespace vq::ui {
namespace {

using test::UiRig;

// Counts the entries that match both the object's id and the property, so changes of other views
// in the same pass do not disturb a test.
size_t entriesFor(const std::vector<Change>& changes, const Object& o, Property p) {
    return static_cast<size_t>(std::count_if(changes.begin(), changes.end(), [&](const Change& c) {
        return c.objectId == o.objectId() && c.property == p;
    }));
}

TEST(Animation, AQuarterSecondFadeReadsHalfWayAtItsMiddleAndCompletesOnce) {
    UiRig rig;
    Window w("w");
    auto bar = std::make_shared<View>("bar", Rect{0, 0, 100, 20});
    w.contentView().addSubview(bar);
    int passesWithAlpha = 0;
    // The comparison adds 0 or 1, so this counts the passes that carried an alpha change of bar
    // and not the entries in them.
    rig.app.setJournalSink(
        [&](const std::vector<Change>& c) { passesWithAlpha += entriesFor(c, *bar, Property::Alpha) > 0; });
    int barDone = 0, windowDone = 0;
    bar->animateAlpha(0, 0.25, [&] { ++barDone; });
    w.animateAlpha(0.5, 0.25, [&] { ++windowDone; });
    // Half of 0.25 s: bar is half way from 1 to 0, at 0.5, and the window half way from 1 to 0.5,
    // at 0.75.
    rig.loop->runForSec(0.125);
    EXPECT_DOUBLE_EQ(bar->alpha(), 0.5);
    EXPECT_DOUBLE_EQ(w.alpha(), 0.75);
    EXPECT_EQ(barDone, 0);
    // Runs well past the end, so a completion called again by a later step would show in the
    // counts.
    rig.loop->runForSec(0.5);
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_EQ(w.alpha(), 0.5);
    EXPECT_EQ(barDone, 1);
    EXPECT_EQ(windowDone, 1);
    // 0.25 s at 60 steps a second is 15 steps; up to two more passes are allowed.
    EXPECT_GE(passesWithAlpha, 15); // a step every 1/60 s for the backend
    EXPECT_LE(passesWithAlpha, 17);
    EXPECT_EQ(rig.app.animator().count(), 0u);
    EXPECT_EQ(rig.loop->liveTimers(), 0u); // the step timer stops with the last animation
}

TEST(Animation, ANewerAnimationReplacesAndASetterStopsOne) {
    UiRig rig;
    View v("v", {0, 0, 10, 10});
    int first = 0, second = 0;
    v.animateAlpha(0, 1.0, [&] { ++first; });
    rig.loop->runForSec(0.5);
    // The new animation starts from the value reached, not from the old target: from 0.5 to 1 in
    // 0.5 s reads 0.75 after 0.25 s. The replaced animation's completion is not called.
    v.animateAlpha(1, 0.5, [&] { ++second; }); // back up from 0.5
    rig.loop->runForSec(0.25);
    EXPECT_DOUBLE_EQ(v.alpha(), 0.75);
    rig.loop->runForSec(1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // x goes from 0 to 100 in a second, so a quarter of the way it is 25.
    v.animateFrame({100, 0, 10, 10}, 1.0, [&] { ++first; });
    rig.loop->runForSec(0.25);
    EXPECT_EQ(v.frame(), (Rect{25, 0, 10, 10}));
    // Setting the frame directly ends the animation: the frame stays as set through the next
    // second, and the completion is dropped as it is for a replaced one.
    v.setFrame({5, 5, 10, 10});
    rig.loop->runForSec(1);
    EXPECT_EQ(v.frame(), (Rect{5, 5, 10, 10}));
    EXPECT_EQ(first, 0);
}

TEST(Animation, PushTransitionSlidesTheNewViewInAndTakesTheOldOneAway) {
    UiRig rig;
    View container("container", {0, 0, 200, 100});
    auto old = std::make_shared<View>("old", Rect{0, 0, 200, 100});
    container.addSubview(old);
    auto next = std::make_shared<View>("next", Rect{0, 0, 200, 100});
    int done = 0;
    // From the right edge, next slides from x 200 to 0 while old goes from 0 to -200. Half way
    // they stand at 100 and -100, edge to edge.
    pushTransition(container, next, Edge::Right, 0.5, [&] { ++done; });
    rig.loop->runForSec(0.25);
    EXPECT_EQ(next->frame(), (Rect{100, 0, 200, 100}));
    EXPECT_EQ(old->frame(), (Rect{-100, 0, 200, 100}));
    rig.loop->runForSec(0.5);
    EXPECT_EQ(done, 1);
    // The finished push has taken old out of the container, not just moved it out of sight.
    ASSERT_EQ(container.subviews().size(), 1u);
    EXPECT_EQ(container.subviews().front(), next);
    EXPECT_EQ(next->frame(), (Rect{0, 0, 200, 100}));
}

TEST(Animation, ViewsLetGoInMidPushTakeTheViewsTheirCompletionsHeldAlongCleanly) {
    UiRig rig;
    View bystander("bystander", {0, 0, 10, 10});
    // An animation on a view outside the container, to show that letting the container go stops
    // only the animations of the views that go with it.
    bystander.animateAlpha(0, 2.0);
    auto container = std::make_shared<View>("container", Rect{0, 0, 200, 100});
    auto a = std::make_shared<View>("a", Rect{0, 0, 200, 100});
    auto b = std::make_shared<View>("b", Rect{0, 0, 200, 100});
    container->addSubview(a);
    pushTransition(*container, b, Edge::Right, 1.0);
    rig.loop->runForSec(0.3);
    // Back before the first push ended: a comes in again while b goes.
    a->removeFromSuperview();
    // The first push had already moved a part of the way out, so its frame is set back before it
    // is pushed in again.
    a->setFrame({0, 0, 200, 100});
    pushTransition(*container, a, Edge::Left, 1.0);
    rig.loop->runForSec(0.3);
    // Once the local pointers are reset, only the container and the animations' completions can
    // keep a and b alive. The weak pointers show whether either still does.
    std::weak_ptr<View> goneA = a, goneB = b;
    a.reset();
    b.reset();
    // The container's subviews go with it; a's completion held b.
    container.reset();
    EXPECT_TRUE(goneA.expired());
    EXPECT_TRUE(goneB.expired());
    EXPECT_EQ(rig.app.animator().count(), 1u); // the bystander's fade runs on
    EXPECT_TRUE(rig.app.animator().running(&bystander, Property::Alpha));
    rig.loop->runForSec(2.0);
    EXPECT_EQ(bystander.alpha(), 0);
}

TEST(Journal, AThousandChangesInAPassGiveOneEntryAndDrawingComesWithThem) {
    UiRig rig;
    View v("v", {0, 0, 50, 50});
    View other("other");
    std::vector<std::vector<Change>> passes;
    rig.app.setJournalSink([&](const std::vector<Change>& c) { passes.push_back(c); });
    // A run of no length still drains the journal, so the entries from making the two views are
    // out of the way before the count begins.
    rig.loop->runForSec(0); // the first drawing of both
    passes.clear();
    v.setDrawing([](View& self, Canvas& c) {
        c.fill(self.bounds(), self.colour());
        c.text("label", {2, 2, 40, 12}, {1, 1, 1, 1});
    });
    // Posted to the loop so that every change in it falls within one pass.
    rig.loop->post([&] {
        for (int i = 0; i < 1000; ++i) {
            // Alpha alternates so that each call is a real change. The last round, i = 999, leaves
            // alpha 0.25 and red 0.999.
            v.setAlpha((i % 2) ? 0.25 : 0.75);
            v.setColour({i / 1000.0, 0, 0, 1});
        }
        other.setTooltip("tip");
    });
    rig.loop->runForSec(0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(entriesFor(passes[0], v, Property::Alpha), 1u);
    EXPECT_EQ(entriesFor(passes[0], v, Property::Colour), 1u);
    EXPECT_EQ(entriesFor(passes[0], v, Property::Drawing), 1u);
    EXPECT_EQ(entriesFor(passes[0], other, Property::Tooltip), 1u);
    // Alpha, Colour and Drawing of v and Tooltip of other. The drawing was set before the posted
    // work ran, yet it is drained in the same pass.
    EXPECT_EQ(passes[0].size(), 4u);
    ASSERT_EQ(v.canvas().ops().size(), 2u);
    // The drawing ran after the last change: it holds the colour 0.999 of the final round, and two
    // operations rather than two per change.
    EXPECT_EQ(std::get<FillOp>(v.canvas().ops()[0]).colour, (Colour{0.999, 0, 0, 1}));
    EXPECT_EQ(std::get<TextOp>(v.canvas().ops()[1]).text, "label");
    // An object that goes takes its pending entries with it.
    {
        // Nothing else is pending here, so the count that falls back to zero after the block is
        // this view's own.
        View gone("gone");
        gone.setTag(3);
        EXPECT_GT(rig.app.journal().pending(), 0u);
    }
    EXPECT_EQ(rig.app.journal().pending(), 0u);
}

} // namespace
} // namespace vq::ui
