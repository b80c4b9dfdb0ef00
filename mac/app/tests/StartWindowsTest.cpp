// The transparent window and its shape view, the About window's one controller per showing, and
// the start window's face, on the virtual clock.
#include <gtest/gtest.h>

#include "AppRig.h"
#include "app/AppDelegate.h"
#include "app/start/CustomWindow.h"
#include "app/start/VQAboutVisteloWindowController.h"
#include "ui/appkit/Animator.h"

namespace vq::app {
namespace {

using test::AppRig;
namespace appkit = ui::appkit;

TEST(TransparentWindow, ComesOutBorderlessBufferedAndAtOnceWhateverWasAsked) {
    AppRig rig;
    // Style, backing and deferral are all asked for with values the class must override, so none
    // of the checks below can pass by simply handing back the arguments.
    CustomWindow made({10, 20, 200, 100}, ui::Titled | ui::Closable | ui::Resizable, BackingStore::Retained, true);
    EXPECT_EQ(made.style(), unsigned(ui::Borderless));
    EXPECT_EQ(made.backing(), BackingStore::Buffered);
    EXPECT_FALSE(made.isDeferred());
    // A borderless window has no title bar to add, so the frame equals the rectangle asked for.
    EXPECT_EQ(made.frame(), (ui::Rect{10, 20, 200, 100}));
    EXPECT_DOUBLE_EQ(made.alpha(), 1.0);
    EXPECT_FALSE(made.isOpaque());
    EXPECT_TRUE(made.isMovableByBackground());
    EXPECT_TRUE(made.canBecomeKeyWindow());

    // Named by a file that asks for a titled window.
    auto c = std::make_shared<VQTransparentWindowController>();
    ui::Window* w = c->window();
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    // The cast shows that loading the file made the custom class and not a plain window.
    ASSERT_NE(dynamic_cast<CustomWindow*>(w), nullptr);
    EXPECT_EQ(w->style(), unsigned(ui::Borderless));
    ASSERT_NE(c->shapeView, nullptr);
    EXPECT_EQ(c->shapeView->circleImage(), "logo72");
    EXPECT_EQ(c->shapeView->pentagonImage(), "pentagon");
    EXPECT_TRUE(c->shapeView->mouseDownCanMoveWindow());
}

// Gives the image of the last image operation in the view's recorded drawing, or an empty string
// when none was drawn.
std::string drawnImage(const ui::View& v) {
    std::string name;
    for (const auto& op : v.canvas().ops())
        if (const auto* i = std::get_if<ui::ImageOp>(&op)) name = i->image;
    return name;
}

TEST(TransparentWindow, DrawsTheCircleAboveSevenTenthsAndRedoesTheShadowOnlyWhenTheShapeChanges) {
    AppRig rig;
    auto c = std::make_shared<VQTransparentWindowController>();
    ui::Window* w = c->window();
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    w->orderFront();
    CustomView& v = *c->shapeView;
    EXPECT_FALSE(v.showingPentagon());
    struct Step {
        double alpha;
        const char* image;
        int shadowResets;
    };
    // The steps run in order on one view, so the reset counts add up. 0.71 is still the circle and
    // 0.7 already the pentagon, because the circle needs an alpha strictly above 0.7. That change
    // makes 1; 0.5 and 0.0 keep the shape and the count; going back up to 0.9 makes 2, and 1.0
    // adds nothing.
    const Step steps[] = {{1.0, "logo72", 0},   {0.71, "logo72", 0}, {0.7, "pentagon", 1}, {0.5, "pentagon", 1},
                          {0.0, "pentagon", 1}, {0.9, "logo72", 2},  {1.0, "logo72", 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.alpha);
        w->setAlpha(s.alpha);
        // Draws at once, so the canvas, the shape flag and the count can be read without running
        // the loop.
        v.displayNow();
        EXPECT_EQ(drawnImage(v), s.image);
        EXPECT_EQ(v.showingPentagon(), std::string(s.image) == "pentagon");
        EXPECT_EQ(v.shadowResets(), s.shadowResets);
        // Redoing the shadow must leave it switched on.
        EXPECT_TRUE(w->hasShadow());
    }
    // The clear fill first, over the whole view; the shape at the bottom left, its own size.
    const auto& ops = v.canvas().ops();
    // Two operations after seven drawings: the canvas holds the latest drawing and does not pile
    // up the earlier ones.
    ASSERT_EQ(ops.size(), 2u);
    const auto* fill = std::get_if<ui::FillOp>(&ops[0]);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->rect, v.bounds());
    EXPECT_DOUBLE_EQ(fill->colour.alpha, 0);
    // std::get throws if the second operation is not an image, which fails the test too.
    EXPECT_EQ(std::get<ui::ImageOp>(ops[1]).rect, (ui::Rect{0, 0, 72, 72}));
}

TEST(TransparentWindow, AFadeThroughSevenTenthsOnTheClockTurnsTheShapeOnce) {
    AppRig rig;
    auto c = std::make_shared<VQTransparentWindowController>();
    ui::Window* w = c->window();
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    w->orderFront();
    // Finishes the pass with the window at full alpha, so the fade starts from the circle.
    rig.model.endPass();
    // Through the animator the alpha moves over time on the loop's clock instead of jumping to
    // 0.5.
    appkit::animator(*w).setAlphaValue(0.5);
    // Every step of the fade redraws; the shape turns when the alpha passes 0.7.
    for (int i = 0; i < 20; ++i) {
        // Twenty steps of 1/60 s make a third of a second, which has to cover the whole fade, as
        // the alpha must end at exactly 0.5.
        rig.loop->runForSec(1.0 / 60);
        c->shapeView->setNeedsDisplay();
        rig.model.endPass();
    }
    EXPECT_DOUBLE_EQ(w->alpha(), 0.5);
    EXPECT_TRUE(c->shapeView->showingPentagon());
    // A shape that flickered around 0.7 would count more than one reset.
    EXPECT_EQ(c->shapeView->shadowResets(), 1);
}

// Follows one controller through its life: made on the first request, reused on the second, let go
// on close, and replaced by a new one on the next request.
TEST(AboutWindow, ASecondRequestBringsTheSameWindowForwardAndAfterACloseANewOneIsMade) {
    AppRig rig;
    auto d = std::make_shared<AppDelegate>();
    EXPECT_TRUE(d->respondsToSelector(AboutSel::Close));
    d->showAboutVisteloWindow(nullptr);
    auto about = d->aboutVisteloWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->delegate(), d.get());
    ui::Window* w = about->window();
    ASSERT_NE(w, nullptr) << about->loadResult().failure;
    ASSERT_NE(about->VersionImage, nullptr);
    EXPECT_EQ(about->VersionImage->imageName(), "logo72");
    EXPECT_TRUE(w->isVisible());
    // Another window is put in front first, so finding this one at the head of the order shows
    // that the second request moved it.
    ui::Window other("other", {0, 0, 200, 200});
    other.makeKeyAndOrderFront();
    d->showAboutVisteloWindow(nullptr);
    EXPECT_EQ(d->aboutVisteloWindow(), about);
    EXPECT_EQ(rig.model.orderedWindows().front(), w);

    // The action of the main file's menu reaches the same place.
    const auto* action = d->classTable().findAction("showAboutVisteloWindow:");
    ASSERT_NE(action, nullptr);

    std::weak_ptr<VQAboutVisteloWindowController> first = about;
    // The test drops its own reference, leaving the weak one to show whether anything else keeps
    // the controller alive.
    about.reset();
    EXPECT_TRUE(w->performClose());
    EXPECT_EQ(d->aboutVisteloWindow(), nullptr);
    // The delegate forgets the controller at once, but the object is required to be gone only
    // after the loop has run, which leaves room for a release put off until the close has
    // finished.
    rig.loop->runForSec(0.1);
    EXPECT_TRUE(first.expired());
    (*action)(*d, nullptr);
    ASSERT_NE(d->aboutVisteloWindow(), nullptr);
    EXPECT_TRUE(d->aboutVisteloWindow()->window()->isVisible());
    // A close report from another controller than the one held lets nothing go.
    VQAboutVisteloWindowController stranger;
    // The delegate must compare the sender with the controller it holds; letting go on any close
    // report would lose the open window.
    d->onVQAboutVisteloWindowClose(&stranger);
    EXPECT_NE(d->aboutVisteloWindow(), nullptr);
}

TEST(AboutWindow, ItsCloseTellsADelegateThatAnswersAndNoOther) {
    struct Recorder : VQAboutVisteloWindowControllerDelegate {
        bool answers = true;
        std::vector<VQAboutVisteloWindowController*> closes;
        // With answers false the delegate is still set but declines the selector, so the
        // controller has to ask before it reports.
        bool respondsToSelector(appkit::Selector s) const override { return answers && s == AboutSel::Close; }
        void onVQAboutVisteloWindowClose(VQAboutVisteloWindowController* c) override { closes.push_back(c); }
    };
    for (bool answers : {true, false}) {
        AppRig rig;
        Recorder r;
        r.answers = answers;
        auto about = std::make_shared<VQAboutVisteloWindowController>();
        about->setDelegate(&r);
        about->showWindow();
        ASSERT_NE(about->window(), nullptr);
        about->window()->performClose();
        // Compares the whole list, so a second report of the same close fails as much as a missing
        // one. The test still holds the controller, so its address stays valid.
        EXPECT_EQ(r.closes, answers ? std::vector<VQAboutVisteloWindowController*>{about.get()}
                                    : std::vector<VQAboutVisteloWindowController*>{});
    }
}

TEST(StartWindow, ShowsTheLogoAndTheSearchLineAsItLoads) {
    AppRig rig;
    auto start = std::make_shared<VQStartWindowController>();
    ui::Window* w = start->window();
    ASSERT_NE(w, nullptr) << start->loadResult().failure;
    // Nothing has called showWindow: asking for the window loads it, and loading alone puts it on
    // the screen.
    EXPECT_TRUE(w->isVisible());
    ASSERT_NE(start->messageLabel, nullptr);
    // The expected text comes from the rig's own string table, so the check does not depend on the
    // wording.
    EXPECT_EQ(start->messageLabel->text(), rig.services.strings->text("kIpcamStartSearching"));
    auto* logo = dynamic_cast<ui::ImageView*>(w->findView("logoView"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->imageName(), "logo72");
}

} // namespace
} // namespace vq::app
