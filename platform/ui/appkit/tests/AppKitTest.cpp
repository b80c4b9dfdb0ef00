// The idioms around the windows: selectors and weak delegates on the track view, tracking areas
// by AppKit's bits, the drag loop, drawing by the window's alpha, placement on the visible frame,
// the notification centre, timers and nested runs, and the application with its main file.
#include <thread>

#include <gtest/gtest.h>

#include "AppKitRig.h"
#include "ui/appkit/Animator.h"

namespace vq::ui::appkit {
namespace {

using idioms::IdiomsAlphaController;
using idioms::IdiomsAppDelegate;
using idioms::IdiomsTrackController;
using idioms::IdiomsTrackView;
using idioms::IdiomsTrackViewDelegate;
using test::AppKitRig;
namespace TrackSel = idioms::TrackSel;

struct Recorder : IdiomsTrackViewDelegate {
    bool answers = true;
    std::vector<std::string> log;
    // With answers false it refuses whatever it is asked, though the methods below exist; that
    // separates a delegate that declines from one that is missing.
    bool respondsToSelector(Selector s) const override {
        return answers && among(s, {TrackSel::Entered, TrackSel::Exited, TrackSel::Down, TrackSel::Up});
    }
    void onMouseEnteredTrackView(IdiomsTrackView* v) override { log.push_back(v->name() + ":entered"); }
    void onMouseExitedTrackView(IdiomsTrackView* v) override { log.push_back(v->name() + ":exited"); }
    void onMouseDownTrackView(IdiomsTrackView* v) override { log.push_back(v->name() + ":down"); }
    void onMouseUpTrackView(IdiomsTrackView* v) override { log.push_back(v->name() + ":up"); }
    void onMouseDragTrackView(IdiomsTrackView* v) override { log.push_back(v->name() + ":drag"); }
};

// The base constructor registers the idiom classes, so they are known when the controller here
// loads its window. The controller is destroyed before the rig's model and loop.
struct TrackRig : AppKitRig {
    TrackRig() {
        controller = std::make_shared<IdiomsTrackController>();
        controller->showWindow();
        window = controller->window();
    }
    Point at(const View& v, Point local) const { return onScreen(v, local); }
    void move(Point screen) { model.mouse(EventType::MouseMoved, screen); }
    std::shared_ptr<IdiomsTrackController> controller;
    Window* window = nullptr;
};

TEST(TrackView, ItsAreaOf0x343ReportsEnteredExitedAndMovedOverTheVisiblePart) {
    TrackRig rig;
    ASSERT_NE(rig.window, nullptr) << rig.controller->loadResult().failure;
    IdiomsTrackView& body = *rig.controller->body;
    ASSERT_EQ(body.trackingAreas().size(), 1u);
    EXPECT_EQ(body.trackingAreas()[0].options, unsigned(TrackEnterExit | TrackMouseMoved | TrackInVisibleRect));
    EXPECT_EQ(body.trackingAreas()[0].owner, &body);
    Recorder d;
    body.setDelegate(&d);
    rig.move({10, 10}); // not over the window
    EXPECT_TRUE(d.log.empty());
    rig.move(rig.at(body, {50, 50}));
    EXPECT_EQ(d.log, (std::vector<std::string>{"body:entered", "body:entered"})); // entry, then the move
    rig.move(rig.at(body, {60, 55}));
    EXPECT_EQ(d.log.size(), 3u); // every move inside reports entered again
    rig.move(rig.at(body, {-5, 55}));
    EXPECT_EQ(d.log.back(), "body:exited");
    // The area follows the view's size: after a resize only the visible part tracks.
    body.setFrame({0, 0, 100, 240});
    d.log.clear();
    rig.move(rig.at(body, {150, 50}));
    EXPECT_TRUE(d.log.empty());
    rig.move(rig.at(body, {80, 50}));
    EXPECT_EQ(d.log.front(), "body:entered");
}

TEST(TrackView, PointerCaptureMovesTheBorderlessWindowByTheScreenDeltaAndSwallowsTheUp) {
    TrackRig rig;
    IdiomsTrackView& body = *rig.controller->body;
    IdiomsTrackView& pad = *rig.controller->pad;
    EXPECT_EQ(rig.window->style(), unsigned(Borderless)); // the file asked for a titled one
    EXPECT_FALSE(rig.window->isOpaque());
    EXPECT_TRUE(rig.window->isMovableByBackground());
    Recorder d;
    body.setDelegate(&d);
    pad.setDelegate(&d);
    // The pad becomes a button area and the body stays a drag area. With a delegate set on both,
    // this flag decides whether a press starts the drag loop, so the same kind of gesture ends
    // differently on each.
    pad.setIsButtonTrackView(true);
    const Rect before = frameOf(*rig.window);
    const Point press = rig.at(body, {40, 40});
    rig.model.mouse(EventType::MouseDown, press);
    EXPECT_EQ(body.mousePosition(), (Point{40, 200})); // window coordinates, from the bottom left
    rig.model.mouse(EventType::MouseDragged, {press.x + 10, press.y + 5});
    // Both drags are given as offsets from the press, not from one another: the window must end at
    // 30 across, the last position, and not at 10 + 30 = 40.
    rig.model.mouse(EventType::MouseDragged, {press.x + 30, press.y - 20});
    rig.model.mouse(EventType::MouseUp, {press.x + 30, press.y - 20});
    const Rect after = frameOf(*rig.window);
    EXPECT_EQ(after.x - before.x, 30);
    EXPECT_EQ(after.y - before.y, 20); // 20 up on the screen is +20 in AppKit's y
    auto pressesOnly = [](std::vector<std::string> log) {
        std::erase_if(log, [](const std::string& s) {
            return s.find("entered") != std::string::npos || s.find("exited") != std::string::npos;
        });
        return log;
    };
    EXPECT_EQ(pressesOnly(d.log), (std::vector<std::string>{"body:down"})); // the loop consumed the up

    // A button area reports the press and the release and leaves the window where it is.
    d.log.clear();
    const Point padPoint = rig.at(pad, {10, 10});
    rig.model.mouse(EventType::MouseDown, padPoint);
    rig.model.mouse(EventType::MouseDragged, {padPoint.x + 15, padPoint.y});
    rig.model.mouse(EventType::MouseUp, {padPoint.x + 15, padPoint.y});
    EXPECT_EQ(frameOf(*rig.window), after);
    EXPECT_EQ(pressesOnly(d.log), (std::vector<std::string>{"pad:down", "pad:up"}));
}

// What lets the window move is having a delegate at all, not what it answers: without one the view
// returns from a press at once, while a refused selector merely drops the report and the drag
// still starts.
TEST(TrackView, ADelegateAnsweringNothingOrGoneGetsNothingAndNoDelegateMovesNothing) {
    TrackRig rig;
    IdiomsTrackView& body = *rig.controller->body;
    const Rect start = frameOf(*rig.window);
    // The point is worked out from the view on each call, since the window may have moved in the
    // round before.
    auto press = [&] {
        const Point p = rig.at(body, {40, 40});
        rig.move(p);
        rig.model.mouse(EventType::MouseDown, p);
        rig.model.mouse(EventType::MouseDragged, {p.x + 25, p.y});
        rig.model.mouse(EventType::MouseUp, {p.x + 25, p.y});
        rig.move({5, 5});
    };
    press(); // no delegate: no report, no move
    EXPECT_EQ(frameOf(*rig.window), start);

    Recorder mute;
    mute.answers = false;
    body.setDelegate(&mute);
    press();
    EXPECT_TRUE(mute.log.empty());
    EXPECT_EQ(frameOf(*rig.window).x, start.x + 25); // it has a delegate, so the window moves

    {
        Recorder gone;
        body.setDelegate(&gone);
    }
    press(); // the delegate is not retained: a gone one reads as none
    // The 25 is left over from the round with the mute delegate; a drag in this round would have
    // made it 50.
    EXPECT_EQ(frameOf(*rig.window).x, start.x + 25);
}

TEST(Tracking, AppKitBitsCursorRectsAndAreasWithoutAnActiveChoice) {
    AppKitRig rig;
    struct Case {
        unsigned bits, model;
    };
    // AppKit's mask also says when an area is active, which the model does not keep. So 0x0a6,
    // which is 0x80 + 0x20 + 0x04 + 0x02, comes down to the last two, cursor updates and moves; in
    // 0x740 just 0x200, the visible rectangle, has a counterpart.
    for (const Case& c :
         {Case{0x343, TrackEnterExit | TrackMouseMoved | TrackInVisibleRect}, Case{0x081, TrackEnterExit},
          Case{0x0a6, TrackMouseMoved | TrackCursor}, Case{0x740, TrackInVisibleRect}})
        EXPECT_EQ(trackingOptionsFromAppKit(c.bits), c.model) << std::hex << c.bits;
    Window w("w", {0, 0, 200, 200}, Borderless);
    auto v = std::make_shared<View>("v", Rect{0, 0, 200, 200});
    w.contentView().addSubview(v);
    // This option by itself does not say when the area is active, so the request is refused with 0
    // and nothing is added.
    EXPECT_EQ(addTrackingArea(*v, {0, 0, 10, 10}, TrackingOption::MouseEnteredAndExited), 0u);
    EXPECT_TRUE(v->trackingAreas().empty());
    ASSERT_NE(addTrackingArea(*v, {0, 0, 50, 20}, 0x81), 0u);
    // The rectangle sits at the bottom of a view 200 high, which the model, counting from the top,
    // writes as y = 200 - 0 - 20 = 180.
    EXPECT_EQ(v->trackingAreas()[0].rect, (Rect{0, 180, 50, 20})); // from the bottom left
    addCursorRect(*v, {0, 0, 100, 100}, Cursor::PointingHand);
    w.makeKeyAndOrderFront();
    rig.model.mouse(EventType::MouseMoved, w.convertToScreen({10, 190}));
    EXPECT_EQ(rig.model.cursor(), Cursor::PointingHand);
    resetCursorRects(*v);
    // The area added by hand survives the reset. The next move stays where the cursor rectangle
    // was, so the arrow comes from its removal.
    EXPECT_EQ(v->trackingAreas().size(), 1u);
    rig.model.mouse(EventType::MouseMoved, w.convertToScreen({12, 190}));
    EXPECT_EQ(rig.model.cursor(), Cursor::Arrow);
}

TEST(AlphaView, TheShapeFollowsTheFadesValuesPentagonAtSevenTenthsCircleAbove) {
    AppKitRig rig;
    auto c = std::make_shared<IdiomsAlphaController>();
    c->showWindow();
    ASSERT_NE(c->shape, nullptr) << c->loadResult().failure;
    Window& w = *c->window();
    // The picture is chosen while drawing, so the view has to be displayed before its operations
    // are read. An empty string means that no image was drawn.
    auto drawnImage = [&] {
        c->shape->displayNow();
        for (const auto& op : c->shape->canvas().ops())
            if (auto* img = std::get_if<ImageOp>(&op)) return img->image;
        return std::string();
    };
    EXPECT_EQ(drawnImage(), "logo72");
    struct Step {
        double to;
        const char* image;
    };
    // Each fade lands exactly on its target; half way the value lies between.
    for (const Step& s : {Step{0.71, "logo72"}, Step{0.7, "pentagon"}, Step{0.71, "logo72"}, Step{0.2, "pentagon"}}) {
        animator(w).setAlphaValue(s.to);
        rig.loop->runForSec(kDefaultAnimationSec);
        // The comparison is exact because the view switches just above 0.7: a fade to 0.7 that
        // ended a rounding error higher would still show the circle.
        EXPECT_EQ(w.alpha(), s.to);
        EXPECT_EQ(drawnImage(), s.image) << s.to;
    }
    // From 1 to 0.71 nothing changes; going to 0.7, back to 0.71 and down to 0.2 gives one change
    // each.
    EXPECT_EQ(c->shape->shapeChanges(), 3);
    EXPECT_TRUE(w.hasShadow());
    // Half way through a fade from 1 to 0.4 the window reads 0.7.
    w.setAlpha(1);
    animator(w).setAlphaValue(0.4);
    rig.loop->runForSec(kDefaultAnimationSec / 2);
    EXPECT_NEAR(w.alpha(), 0.7, 1e-9);
}

TEST(Placement, FourWindowsTileTheVisibleFrameTwoByTwo) {
    AppKitRig rig;
    const Rect visible = visibleFrameOf(rig.model.mainScreen());
    EXPECT_EQ(visible, (Rect{0, 25, 1440, 1000}));
    struct Case {
        int cell;
        Point origin;
    };
    for (const Case& c : {Case{0, {40, 510}}, Case{1, {760, 510}}, Case{2, {40, 10}}, Case{3, {760, 10}}}) {
        Point origin;
        // The expected origins fit a window centred in a cell of 720 x 500: (720 - 640) / 2 = 40
        // and (500 - 480) / 2 = 10, with 720 added for the right column and 500 for the upper row.
        // Cells 0 and 1 are the upper ones.
        ASSERT_TRUE(tiledOriginForCell(c.cell, {640, 480}, visible, origin));
        EXPECT_EQ(origin, c.origin) << c.cell;
        Window w("single", {0, 0, 640, 480});
        setFrameOrigin(w, origin);
        EXPECT_EQ(frameOf(w), (Rect{c.origin.x, c.origin.y, 640, 480}));
        // The model counts from the top of the whole screen, not of the visible frame: for cell 0
        // that is 1050 - 510 - 480 = 60.
        EXPECT_EQ(w.frame().y, 1050 - c.origin.y - 480);
    }
    Point untouched{7, 7};
    // Twice 720 is exactly the visible 1440, so even a fit without a gap is refused, and the
    // origin passed in is left alone.
    EXPECT_FALSE(tiledOriginForCell(0, {720, 480}, visible, untouched)); // two do not fit side by side
    EXPECT_EQ(untouched, (Point{7, 7}));
}

TEST(Placement, TheFrameIsTheContentWithTheTitleBarOnTopWhenThereIsOne) {
    AppKitRig rig;
    struct Case {
        unsigned style;
        double strip;
    };
    for (const Case& c : {Case{Titled | Closable, Window::kTitleBarHeight}, Case{Borderless, 0}}) {
        Window w("single", {0, 0, 100, 100}, c.style);
        const Rect content{300, 200, 320, 240};
        EXPECT_EQ(frameRectForContentRect(w, content), (Rect{300, 200, 320, 240 + c.strip})) << c.style;
        EXPECT_EQ(contentRectForFrameRect(w, frameRectForContentRect(w, content)), content) << c.style;
        setContentRect(w, content);
        EXPECT_EQ(contentRectOf(w), content) << c.style;
        EXPECT_EQ(frameOf(w), (Rect{300, 200, 320, 240 + c.strip})) << c.style;
        EXPECT_EQ(w.contentView().frame(), (Rect{0, c.strip, 320, 240})) << c.style;
        // A new content size keeps the top-left corner: the bottom edge moves.
        const Rect before = w.frame();
        setContentSize(w, {400, 300});
        EXPECT_EQ(w.frame(), (Rect{before.x, before.y, 400, 300 + c.strip})) << c.style;
        EXPECT_EQ(w.contentView().frame().size(), (Size{400, 300})) << c.style;
        // The top edge stays at 200 + 240 = 440, so with a height of 300 the bottom goes to 440 -
        // 300 = 140.
        EXPECT_EQ(contentRectOf(w), (Rect{300, 200 - 60, 400, 300})) << c.style;
    }
}

struct Observer : Weakable {};

TEST(Notifications, InRegistrationOrderFilteredByObjectNoneToAGoneObserver) {
    AppKitRig rig;
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    EXPECT_EQ(&centre, &rig.app->notificationCenter());
    std::vector<std::string> log;
    int cameraA = 0, cameraB = 0;
    Observer first, third;
    auto second = std::make_unique<Observer>();
    centre.addObserver(first, "CameraDidConnect", nullptr, [&](const Notification& n) {
        log.push_back("first:" + std::any_cast<std::string>(n.userInfo.at("alias")));
    });
    // The null object in the first registration accepts posts from either camera, this one wants
    // cameraA, and the empty name below takes whatever name cameraB posts.
    centre.addObserver(*second, "CameraDidConnect", &cameraA, [&](const Notification&) { log.push_back("second"); });
    centre.addObserver(third, "", &cameraB, [&](const Notification& n) { log.push_back("third:" + n.name); });
    centre.post("CameraDidConnect", &cameraA, {{"alias", std::string("Porch")}});
    centre.post("CameraDidConnect", &cameraB, {{"alias", std::string("Garage")}});
    second.reset();
    centre.post("CameraDidConnect", &cameraA, {{"alias", std::string("Porch")}});
    centre.removeObserver(third);
    centre.post("CameraDidConnect", &cameraB, {{"alias", std::string("Garage")}});
    // Read by post: Porch reaches first and second, Garage first and third, then Porch just first
    // because second is gone, and Garage just first because third was removed.
    EXPECT_EQ(log, (std::vector<std::string>{"first:Porch", "second", "first:Garage", "third:CameraDidConnect",
                                             "first:Porch", "first:Garage"}));
    EXPECT_EQ(centre.observerCount(), 1u);
}

TEST(Notifications, AHalfSecondRunInAHandlerDispatchesDueTimersAndPosts) {
    AppKitRig rig;
    NotificationCenter& centre = rig.app->notificationCenter();
    std::vector<std::string> log;
    Observer o;
    auto target = std::make_shared<int>(0);
    centre.addObserver(o, "Tick", nullptr, [&](const Notification&) { log.push_back("tick"); });
    centre.addObserver(o, "Quit", nullptr, [&](const Notification&) {
        // The work is scheduled inside a handler that then turns the loop itself. Within its 0.5 s
        // the posted block runs at once and the timer at 0.2 s, whose post calls the Tick handler
        // straight away; the 0.7 s timer is left for later.
        scheduleTimer(0.2, false, target, [&](ScheduledTimer&) {
            log.push_back("timer");
            centre.post("Tick");
        });
        performOnMainThread(target, [&] { log.push_back("posted"); });
        scheduleTimer(0.7, false, target, [&](ScheduledTimer&) { log.push_back("late"); });
        const int64_t start = rig.loop->nowUs();
        runUntilDate(0.5);
        log.push_back("back after " + std::to_string((rig.loop->nowUs() - start) / 1000) + " ms");
    });
    centre.post("Quit");
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "timer", "tick", "back after 500 ms"}));
    // 0.5 + 0.3 = 0.8 s since the start, past the 0.7 s of the timer that the nested run left
    // pending.
    rig.loop->runForSec(0.3);
    EXPECT_EQ(log.back(), "late");
}

TEST(Timers, RepeatingWithUserInfoInvalidateReleasesTheTargetDeferredWorkToAGoneObjectNeverRuns) {
    AppKitRig rig;
    auto target = std::make_shared<std::vector<std::string>>();
    std::weak_ptr<std::vector<std::string>> weak = target;
    // A plain pointer, because a shared one in the handler would hold the target by itself and
    // hide whether the timer does. It is valid while the timer keeps the target.
    auto* log = target.get();
    ScheduledTimer t = scheduleTimer(
        0.5, true, target,
        [log](ScheduledTimer& me) {
            log->push_back(std::any_cast<std::string>(me.userInfo()));
            if (log->size() == 3) me.invalidate();
        },
        std::string("refresh"));
    EXPECT_TRUE(t.repeats());
    EXPECT_EQ(t.timeInterval(), 0.5);
    target.reset();
    rig.loop->runForSec(1.0);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(log->size(), 2u);
    // Firings fall at 0.5 and 1.0 in the first run; this one brings the third at 1.5, which
    // invalidates the timer, so none follows at 2.0.
    rig.loop->runForSec(1.0);
    EXPECT_TRUE(weak.expired()); // invalidated in its third firing, the timer let the target go
    EXPECT_FALSE(t.isValid());

    int ran = 0;
    auto later = std::make_shared<int>(0);
    std::weak_ptr<int> laterWeak = later;
    performAfterDelay(later, 0.3, [&] { ++ran; });
    later.reset();
    EXPECT_FALSE(laterWeak.expired()); // held until it ran
    auto gone = std::make_shared<int>(0);
    // Unlike the delayed call above, this one does not keep its object: gone is destroyed before
    // the loop turns, so the 100 is never added.
    performOnMainThread(gone, [&] { ran += 100; });
    gone.reset();
    rig.loop->runForSec(0.3);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(laterWeak.expired());
}

TEST(Timers, WorkForTheMainThreadFromAnotherThreadRunsInTurnOnTheLoop) {
    AppKitRig rig;
    auto owner = std::make_shared<int>(0);
    std::vector<int> ran;
    // The worker gets a weak reference and the owner lives on in the test, so the calls are not
    // dropped. The blocks write to ran on the loop's thread, after the join, and so need no lock.
    std::thread worker([&, weak = std::weak_ptr<int>(owner)] {
        for (int i = 0; i < 3; ++i)
            performOnMainThread(weak, [&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(ran.empty()); // nothing runs until the loop turns
    rig.loop->runReady();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(Application, MainLoadsTheMainFileLaunchesQuitsAfterTheLastWindowAndRunsHalfASecondAtQuit) {
    // ApplicationMain is handed the model and the services and brings its own application, so the
    // rig makes none.
    AppKitRig rig(false);
    // The journal is static and would still hold entries from an earlier run of the delegate.
    IdiomsAppDelegate::journal().clear();
    const int64_t start = rig.loop->nowUs();
    const ApplicationMainResult r = ApplicationMain(rig.model, rig.services, "IdiomsMain", 60);
    EXPECT_EQ(r.exitCode, 0) << r.load.failure;
    // The prompt of 1 s fades for 0.25 s and closes; the last window gone, the delegate says quit.
    EXPECT_EQ(IdiomsAppDelegate::journal(), (std::vector<std::string>{"launched", "terminating after 500 ms"}));
    // 1 s of prompt, 0.25 s of fade and the 0.5 s run at quit, in microseconds of the virtual
    // clock.
    EXPECT_EQ(rig.loop->nowUs() - start, 1'750'000);
    EXPECT_TRUE(rig.model.isTerminated());

    const ApplicationMainResult missing = ApplicationMain(rig.model, rig.services, "NoSuchMain", 1);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.load.error, NibError::NotFound);
}

TEST(Application, SleepAndWakeReachTheWorkspaceAttentionRequestsAndADelegateWithoutAnswers) {
    AppKitRig rig;
    struct Quiet : ApplicationDelegate {
        int calls = 0;
        void applicationDidFinishLaunching(const Notification&) override { ++calls; }
        bool applicationShouldTerminateAfterLastWindowClosed(AppKitApplication&) override { return ++calls > 0; }
    } quiet; // answers nothing it implements
    rig.app->setDelegate(&quiet);
    std::vector<std::string> log;
    Observer o;
    rig.app->workspaceNotificationCenter().addObserver(o, "", nullptr,
                                                       [&](const Notification& n) { log.push_back(n.name); });
    rig.app->notificationCenter().addObserver(o, NotificationName::ApplicationDidFinishLaunching, nullptr,
                                              [&](const Notification& n) { log.push_back(n.name); });
    rig.app->finishLaunching();
    EXPECT_TRUE(rig.power->watching());
    rig.power->fireSleep();
    rig.power->fireWake();
    EXPECT_EQ(log,
              (std::vector<std::string>{NotificationName::ApplicationDidFinishLaunching,
                                        NotificationName::WorkspaceWillSleep, NotificationName::WorkspaceDidWake}));
    auto prompt = std::make_shared<idioms::IdiomsPromptController>();
    prompt->showWindow();
    // The prompt lives on through its timers; its show time and fade both fit into the 1 s run
    // below.
    prompt.reset();
    rig.loop->runForSec(1);
    EXPECT_TRUE(rig.model.windows().empty());
    EXPECT_FALSE(rig.app->isTerminated()); // the delegate was not asked
    EXPECT_EQ(quiet.calls, 0);

    const int a = rig.app->requestUserAttention(AttentionKind::Critical);
    rig.app->requestUserAttention(AttentionKind::Informational);
    rig.app->cancelUserAttentionRequest(a);
    ASSERT_EQ(rig.app->attentionRequests().size(), 1u);
    EXPECT_EQ(rig.app->attentionRequests()[0].kind, AttentionKind::Informational);
    rig.app->terminate();
    EXPECT_TRUE(rig.model.isTerminated());
}

} // namespace
} // namespace vq::ui::appkit
