// The first-run guide on the virtual clock, pressed through the model's mouse: paging with its
// 1 s pushes, the end reported once (last page or close), the arrow cursors, the drag catcher, and
// both openers (the launch and the grid window's help button).
#include <gtest/gtest.h>

#include "AppRig.h"
#include "app/AppDelegate.h"
#include "app/guide/VQNewGuideWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/NetInterfaces.h"
#include "lanconfig/LocalSetting.h"
#include "ui/Driver.h"
#include "ui/appkit/Animator.h"
#include "ui/appkit/Cursors.h"

namespace vq::app {
namespace {

using test::AppRig;
namespace appkit = ui::appkit;

// A delegate that counts the guide's end. With answers set to false it denies the selector, which
// lets a test show that the guide asks before it calls.
struct Ends : VQNewGuideWindowControllerDelegate {
    bool answers = true;
    int overs = 0;
    bool respondsToSelector(appkit::Selector s) const override {
        return answers && s == appkit::sel("newGuideWindowPlayOver");
    }
    void newGuideWindowPlayOver() override { ++overs; }
};

// The order of the members matters: the driver needs the rig's model, and the guide, declared
// last, is destroyed first, while its delegate and the rig still exist.
struct GuideRig {
    AppRig rig;
    ui::Driver driver{rig.model};
    Ends ends;
    std::shared_ptr<VQNewGuideWindowController> guide = std::make_shared<VQNewGuideWindowController>();

    GuideRig() {
        guide->setDelegate(&ends);
        guide->showWindow();
    }
    ui::Window* window() { return guide->window(); }
    bool right() { return driver.click("guide/mouseRightDirectionView"); }
    bool left() { return driver.click("guide/mouseLeftDirectionView"); }
    // The picture the view in front shows, once the turn has ended.
    std::string shown() {
        // Runs 50 ms past the 1 s push, so the outgoing view has been removed before the picture
        // is read. Calling this moves the clock, so checks in the middle of a turn have to come
        // before it.
        rig.loop->runForSec(1.05);
        ui::ImageView* v = guide->shownImageView();
        EXPECT_EQ(guide->pictureView->subviews().size(), 1u); // the outgoing one has gone
        return v ? v->imageName() : "";
    }
};

// Picture names count from 1 while imageNum() counts from 0: at imageNum 0 the guide shows
// picture(1).
std::string picture(int n) {
    return VQNewGuideWindowController::pictureName(n);
}

TEST(Guide, LoadsWithItsTitleTheFirstPictureAndBothArrowsTellingIt) {
    GuideRig g;
    ASSERT_NE(g.window(), nullptr) << g.guide->loadResult().failure;
    EXPECT_EQ(g.window()->title(), "Welcome to Vistelo");
    EXPECT_EQ(g.guide->imageNum(), 0);
    EXPECT_EQ(g.guide->shownImageView(), g.guide->image);
    EXPECT_EQ(g.guide->image->imageName(), picture(1));
    EXPECT_EQ(g.guide->image->frame(), g.guide->pictureView->bounds());
    EXPECT_EQ(g.guide->mouseLeftDirectionView->delegate(), g.guide.get());
    EXPECT_EQ(g.guide->mouseRightDirectionView->delegate(), g.guide.get());
    // The arrows' protocol is answered whole, though only presses come.
    for (const char* s : {"onMouseEnteredLeftDirectionView:", "onMouseExitedRightDirectionView:",
                          "onMouseUpLeftDirectionView:", "onMouseDownRightDirectionView:"})
        EXPECT_TRUE(g.guide->respondsToSelector(appkit::sel(s))) << s;
}

// Each step is a press with the page it must lead to. The first and last steps press left on the
// first page, where neither the number nor the view may change.
TEST(Guide, PagesBackAndForthWithAOneSecondPushFromTheArrowsSide) {
    GuideRig g;
    struct Step {
        bool right;
        int64_t imageNum;
        int picture;
        bool turns;
    };
    const Step steps[] = {
        {false, 0, 1, false}, // nothing before the first page
        {true, 1, 2, true},   {true, 2, 3, true}, {false, 1, 2, true}, {false, 0, 1, true}, {false, 0, 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.right ? "right" : "left") + " to " + std::to_string(s.picture));
        // Two views take turns at showing the pictures, so a turn is recognised by a different
        // view in front, and a refused press by the same one.
        ui::View* before = g.guide->shownImageView();
        ASSERT_TRUE(s.right ? g.right() : g.left()) << g.driver.lastError();
        EXPECT_EQ(g.guide->imageNum(), s.imageNum);
        if (s.turns) {
            const appkit::Transition t = appkit::animationFor(*g.guide->pictureView, "subviews");
            EXPECT_EQ(t.type, appkit::TransitionType::Push);
            EXPECT_EQ(t.from, s.right ? ui::Edge::Right : ui::Edge::Left);
            EXPECT_DOUBLE_EQ(t.durationSec, 1.0);
            // Half way on the clock: both views there, the new one half across from its side.
            ui::View* incoming = g.guide->shownImageView();
            ASSERT_NE(incoming, before);
            // Half of the 1 s push. The picture travels 640 points, so the new view stands 320
            // from its place on the side of the arrow pressed, and the old one 320 out on the
            // other side. The margin of 12 points allows for the clock's steps, about 19 ms of
            // travel.
            g.rig.loop->runForSec(0.5);
            EXPECT_EQ(g.guide->pictureView->subviews().size(), 2u);
            EXPECT_NEAR(incoming->frame().x, s.right ? 320 : -320, 12);
            EXPECT_NEAR(before->frame().x, s.right ? -320 : 320, 12);
            // Brings the clock to 0.95 s, close to the end but short of it: removing the outgoing
            // view early would be caught here.
            g.rig.loop->runForSec(0.45);
            EXPECT_EQ(g.guide->pictureView->subviews().size(), 2u); // not yet at 0.95 s
        } else {
            EXPECT_EQ(g.guide->shownImageView(), before);
        }
        EXPECT_EQ(g.shown(), picture(s.picture));
        EXPECT_EQ(g.guide->shownImageView()->frame(), g.guide->pictureView->bounds());
    }
}

// Presses at 0, 0.4 and 0.8 s all fall inside running turns. The number goes 1, 2 and back to 1,
// and after the last turn a single view showing picture(2) must be left.
TEST(Guide, APressDuringATurnTakesTheOutgoingViewAndEndsOnTheRightPicture) {
    GuideRig g;
    ASSERT_TRUE(g.right());
    g.rig.loop->runForSec(0.4);
    ASSERT_TRUE(g.right());
    g.rig.loop->runForSec(0.4);
    ASSERT_TRUE(g.left());
    EXPECT_EQ(g.guide->imageNum(), 1);
    EXPECT_EQ(g.shown(), picture(2));
}

TEST(Guide, TheLastPagesRightArrowEndsItOnceWithNoNinthPictureAndTheCloseAddsNothing) {
    GuideRig g;
    // Seven presses lead from picture 1 to picture 8, each turn being allowed to finish. The guide
    // is then on its last page and nothing has been reported yet.
    for (int page = 1; page < 8; ++page) {
        ASSERT_TRUE(g.right());
        EXPECT_EQ(g.shown(), picture(page + 1));
    }
    EXPECT_EQ(g.ends.overs, 0);
    ASSERT_TRUE(g.right());
    EXPECT_EQ(g.ends.overs, 1);
    // The eighth press moves the number on to 8 but turns no page, so the number is now one past
    // the last page's 7 while picture 8 stays. A ninth press and the close must not raise the
    // count above one.
    EXPECT_EQ(g.guide->imageNum(), 8);
    EXPECT_EQ(g.shown(), picture(8));
    ASSERT_TRUE(g.right());
    g.window()->performClose();
    EXPECT_EQ(g.ends.overs, 1);
}

TEST(Guide, ClosingOnAnyPageEndsItOnceAndADelegateNotAnsweringHearsNothing) {
    for (bool answers : {true, false}) {
        GuideRig g;
        g.ends.answers = answers;
        ASSERT_TRUE(g.right());
        ASSERT_TRUE(g.right());
        EXPECT_TRUE(g.window()->performClose());
        EXPECT_FALSE(g.window()->isVisible());
        EXPECT_EQ(g.ends.overs, answers ? 1 : 0);
        // Closing a window that is already closed must not report a second end.
        g.window()->close();
        EXPECT_EQ(g.ends.overs, answers ? 1 : 0);
    }
}

TEST(Guide, AnArrowSetsItsImageCursorOnEntryAndPressAndTheArrowOnLeavingAndTeardown) {
    GuideRig g;
    const auto& left = *g.guide->mouseLeftDirectionView;
    // The arrow view keeps the handle of its tracking area; exactly one area may exist, with the
    // options converted from the AppKit mask.
    EXPECT_EQ(left.focusTrackingArea() != 0, true);
    ASSERT_EQ(left.trackingAreas().size(), 1u);
    EXPECT_EQ(appkit::trackingOptionsFromAppKit(VQMouseDirectionView::kTrackingOptions),
              left.trackingAreas()[0].options);
    struct Area {
        const char* path;
        const char* image;
    };
    // Right first: the left arrow on the first page would turn nothing.
    for (const Area a : {Area{"guide/mouseRightDirectionView", "newGuideRight.png"},
                         Area{"guide/mouseLeftDirectionView", "newGuideLeft.png"}}) {
        SCOPED_TRACE(a.path);
        // Starts each round from the plain arrow, so the image cursor found after the hover must
        // have been set by that hover.
        appkit::setCursor(appkit::arrowCursor());
        ASSERT_TRUE(g.driver.hover(a.path)) << g.driver.lastError();
        EXPECT_EQ(appkit::currentCursor(), appkit::imageCursor(a.image, {0, 0}));
        ASSERT_TRUE(g.driver.hover("guide/trackView"));
        EXPECT_EQ(appkit::currentCursor(), appkit::arrowCursor());
        // A press sets the cursor again (the area was entered before) and reports.
        ASSERT_TRUE(g.driver.hover(a.path));
        // The cursor is already the right one before the press, so comparing cursors would prove
        // nothing. The number of sets shows that the press set it again.
        const unsigned sets = appkit::cursorSets();
        const int64_t pages = g.guide->imageNum();
        const ui::Point p = g.driver.screenCentre(*g.driver.find(a.path));
        g.rig.model.mouse(ui::EventType::MouseDown, p);
        EXPECT_EQ(appkit::cursorSets(), sets + 1);
        EXPECT_EQ(appkit::currentCursor(), appkit::imageCursor(a.image, {0, 0}));
        // Checked before the button is released: the page changes on the press. The right arrow
        // goes from 0 to 1 and the left one back to 0, which is why the right one has to come
        // first.
        EXPECT_NE(g.guide->imageNum(), pages);
        g.rig.model.mouse(ui::EventType::MouseUp, p);
    }
    // The pointer still over the left arrow when the guide goes: the arrow comes back.
    ASSERT_EQ(appkit::currentCursor(), appkit::imageCursor("newGuideLeft.png", {0, 0}));
    // The pointer never leaves the view, so no exit event can restore the cursor. The teardown has
    // to do it, or the image would stay after the guide is gone.
    g.guide.reset();
    EXPECT_EQ(appkit::currentCursor(), appkit::arrowCursor());
}

// Records the drags that reach it: the content of a window holding the view under test.
class DragRecorder : public ui::View {
public:
    int drags = 0, presses = 0;

protected:
    // Adds the comparisons as 0 or 1 and reports each event as handled, so events end here and go
    // no further up.
    bool handle(const ui::Event& e) override {
        drags += e.type == ui::EventType::MouseDragged;
        presses += e.type == ui::EventType::MouseDown;
        return true;
    }
};

TEST(Guide, DragsOnTheTrackViewReachNothingBehindIt) {
    // The plain view is the control run: both drags reach the content behind it. Without that, a
    // count of zero under the track view could just mean that the drags were never delivered.
    for (bool trackView : {true, false}) {
        SCOPED_TRACE(trackView ? "track view" : "plain view");
        AppRig rig;
        ui::Window w("drags", {100, 100, 300, 200}, ui::Titled);
        auto content = std::make_shared<DragRecorder>();
        w.setContentView(content);
        std::shared_ptr<ui::View> top = trackView ? std::make_shared<VQNewGuideTrackView>(ui::Rect{0, 0, 300, 178})
                                                  : std::make_shared<ui::View>("plain", ui::Rect{0, 0, 300, 178});
        content->addSubview(top);
        w.makeKeyAndOrderFront();
        ui::Driver driver(rig.model);
        const ui::Point p = driver.screenCentre(*top);
        rig.model.mouse(ui::EventType::MouseMoved, p);
        rig.model.mouse(ui::EventType::MouseDown, p);
        rig.model.mouse(ui::EventType::MouseDragged, {p.x + 20, p.y + 5});
        rig.model.mouse(ui::EventType::MouseDragged, {p.x + 40, p.y + 10});
        rig.model.mouse(ui::EventType::MouseUp, {p.x + 40, p.y + 10});
        EXPECT_EQ(content->drags, trackView ? 0 : 2);
        EXPECT_EQ(content->presses, 1); // the press goes on as it would
        EXPECT_EQ(w.frame().x, 100);
    }
}

TEST(Guide, TheHelpButtonOpensOneGuideBringsItForwardAndItsEndLetsItGo) {
    AppRig rig;
    ui::Driver driver(rig.model);
    auto grid = std::make_shared<VQMultiVideoWindowController>();
    EXPECT_TRUE(grid->respondsToSelector(appkit::sel("newGuideWindowPlayOver")));
    grid->showHelpView(nullptr);
    auto guide = grid->newGuideWindow();
    ASSERT_NE(guide, nullptr);
    ui::Window* w = guide->window();
    ASSERT_NE(w, nullptr);
    // Puts another window in front, so the next press on help has something to bring the guide
    // ahead of. It must reuse the same controller and not build a second one.
    ui::Window other("other", {0, 0, 200, 200});
    other.makeKeyAndOrderFront();
    ASSERT_NE(rig.model.orderedWindows().front(), w);
    grid->showHelpView(nullptr);
    EXPECT_EQ(grid->newGuideWindow(), guide);
    EXPECT_EQ(rig.model.orderedWindows().front(), w);
    // The test gives up its own reference right after this, so expiry later on depends on the grid
    // window's release alone.
    std::weak_ptr<VQNewGuideWindowController> gone = guide;
    guide.reset();
    // To the end by its arrow: ordered out and let go once this pass is over.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(driver.click("guide/mouseRightDirectionView")) << driver.lastError();
    EXPECT_EQ(grid->newGuideWindow(), nullptr);
    // The raw window pointer is still good here because the guide lives until the loop runs. This
    // check has to stay before that run.
    EXPECT_FALSE(w->isVisible());
    rig.loop->runForSec(0.1);
    EXPECT_TRUE(gone.expired());
    // A new press opens a new one.
    grid->showHelpView(nullptr);
    ASSERT_NE(grid->newGuideWindow(), nullptr);
    EXPECT_TRUE(grid->newGuideWindow()->window()->isVisible());
    grid->releaseWindow();
}

// The launch without the cloud or a real search: the LAN client's search is refused (no
// interface may be used), so the start ends by its 3 s fallback.
struct FirstLaunch {
    AppRig rig;
    ui::Driver driver{rig.model};
    // The application is given a raw pointer to this delegate, so the fixture must hold it for as
    // long as the launch is going on.
    std::shared_ptr<AppDelegate> d = std::make_shared<AppDelegate>();
    std::shared_ptr<VQMultiVideoWindowController> main;
    int searches = 0;

    FirstLaunch() {
        d->setConnectionMaker([] { return nullptr; });
        d->setMainWindowMaker([this] {
            main = std::make_shared<VQMultiVideoWindowController>();
            main->setLocalSearch([] {});
            return main;
        });
        // Each request for a LAN client counts as one search, which is how the test sees that the
        // start ran once and not again.
        d->setLocalSettingMaker([this] {
            ++searches;
            return lan::LocalSetting::create();
        });
        vq::net::setLanInterfaceNames("");
        // The delegate and its makers have to be in place before finishLaunching(), since the
        // launch is what calls on them.
        rig.app->setDelegate(d.get());
        rig.app->finishLaunching();
    }
    ~FirstLaunch() {
        // The interface names are a setting for the whole process; without this, later tests would
        // run with the fixture's value.
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
        if (main) main->releaseWindow();
    }
};

TEST(Guide, OnTheFirstLaunchClosingOnPageThreeStartsAsTheEndWouldAndRightThenCloseStartsOnce) {
    for (bool toTheEnd : {false, true}) {
        SCOPED_TRACE(toTheEnd ? "right on page 8, then close" : "close on page 3");
        FirstLaunch l;
        ASSERT_NE(l.d->newGuideWindow(), nullptr);
        std::weak_ptr<VQNewGuideWindowController> guide = l.d->newGuideWindow();
        ui::Window* w = l.d->newGuideWindow()->window();
        // Two presses lead to page three. Eight are seven turns to the last page plus the press
        // that ends the guide.
        const int presses = toTheEnd ? 8 : 2;
        for (int i = 0; i < presses; ++i)
            ASSERT_TRUE(l.driver.click("guide/mouseRightDirectionView")) << l.driver.lastError();
        if (toTheEnd) {
            EXPECT_EQ(l.searches, 1);
        }
        // Remembered before the close. After a finished guide the close must leave this very start
        // window in place and not begin a second start.
        auto startWindow = l.d->startWindowController();
        // The close a person makes after the end (or on page 3): the window may still be there.
        if (!guide.expired()) w->performClose();
        EXPECT_EQ(l.d->newGuideWindow(), nullptr);
        EXPECT_EQ(l.rig.services.defaults->text(kFirstInstallDefault), "no");
        EXPECT_EQ(l.searches, 1);
        ASSERT_NE(l.d->startWindowController(), nullptr);
        if (toTheEnd) {
            EXPECT_EQ(l.d->startWindowController(), startWindow);
        }
        EXPECT_TRUE(l.d->startWindowController()->window()->isVisible());
        l.rig.loop->runForSec(0.1);
        EXPECT_TRUE(guide.expired());
        // One start window at a time, and one fallback end.
        int starts = 0;
        for (const ui::Window* o : l.rig.model.orderedWindows())
            starts += o->name() == "window";
        EXPECT_EQ(starts, 1);
        // Passes the 3 s fallback with half a second to spare. The start window must be gone by
        // then, and the search count still one.
        l.rig.loop->runForSec(3.5);
        EXPECT_EQ(l.d->startWindowController(), nullptr);
        EXPECT_EQ(l.searches, 1);
    }
}

} // namespace
} // namespace vq::app
