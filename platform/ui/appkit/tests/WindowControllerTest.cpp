// Window controllers: the window loads at the first request, after the setters; a controller held
// only by its timers lives until the last one fired; the fade and the close run on the clock.
#include <gtest/gtest.h>

#include "AppKitRig.h"

namespace vq::ui::appkit {
namespace {

using idioms::IdiomsPromptController;
using test::AppKitRig;

std::weak_ptr<IdiomsPromptController> showPrompt(float showTime, const std::string& text) {
    auto c = std::make_shared<IdiomsPromptController>();
    c->setShowTime(showTime);
    c->setMessageStr(text);
    c->window()->makeKeyAndOrderFront();
    return c; // the caller's reference ends here
}

TEST(WindowController, TheWindowLoadsAtTheFirstRequestAfterTheSetters) {
    AppKitRig rig;
    auto c = std::make_shared<IdiomsPromptController>();
    EXPECT_FALSE(c->isWindowLoaded());
    c->setShowTime(2);
    c->setMessageStr("Saved");
    EXPECT_EQ(c->message, nullptr);
    EXPECT_EQ(rig.model.windows().size(), 0u);
    Window* w = c->window();
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    EXPECT_TRUE(c->isWindowLoaded());
    EXPECT_EQ(w->name(), "prompt");
    EXPECT_EQ(c->window(), w); // once only
    EXPECT_EQ(rig.model.windows().size(), 1u);
    EXPECT_EQ(c->message->text(), "Saved");
    EXPECT_EQ(c->title->text(), "");
    EXPECT_FALSE(w->isOpaque());
    EXPECT_EQ(w->alpha(), 1.0);
    EXPECT_EQ(w->delegate(), c.get());
    c->setMessageStr("Later"); // the labels took their texts once
    EXPECT_EQ(c->message->text(), "Saved");
    // The file's frame is in AppKit coordinates: (620, 500) from the bottom left of 1050.
    EXPECT_EQ(w->frame(), (Rect{620, 1050 - 580, 300, 80}));
    EXPECT_EQ(frameOf(*w), (Rect{620, 500, 300, 80}));
}

TEST(WindowController, HeldOnlyByItsTimersItLivesThroughTheFadeAndGoesAfterTheClose) {
    AppKitRig rig;
    auto weak = showPrompt(2, "Saved");
    ASSERT_FALSE(weak.expired()); // the display timer holds it
    Window* w = weak.lock()->window();
    rig.loop->runForSec(1.99);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(w->alpha(), 1.0);
    rig.loop->runForSec(0.01 + 0.125); // the fade is half way, the release timer runs
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(w->isVisible());
    EXPECT_NEAR(w->alpha(), 0.5, 1e-9);
    EXPECT_TRUE(rig.model.animator().running(w, Property::Alpha));
    rig.loop->runForSec(0.124);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(w->isVisible());
    rig.loop->runForSec(0.002); // 0.25 s after the fade began: closed, and nothing holds it
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.model.windows().empty());
    EXPECT_EQ(rig.model.animator().count(), 0u);
}

TEST(WindowController, AZeroSecondTimerFiresInTheNextPassNotInsideTheCall) {
    AppKitRig rig;
    auto weak = showPrompt(0, "Flash");
    Window* w = weak.lock()->window();
    EXPECT_FALSE(rig.model.animator().running(w, Property::Alpha)); // hide: has not run yet
    rig.loop->runReady();
    EXPECT_TRUE(rig.model.animator().running(w, Property::Alpha));
    EXPECT_TRUE(w->isVisible());
    rig.loop->runForSec(0.25);
    EXPECT_TRUE(weak.expired());
}

TEST(WindowController, TwoMessagesAreTwoWindowsEachOnItsOwnClock) {
    AppKitRig rig;
    auto first = showPrompt(2, "one");
    rig.loop->runForSec(0.5);
    auto second = showPrompt(2, "two");
    ASSERT_EQ(rig.model.orderedWindows().size(), 2u);
    rig.loop->runForSec(1.8); // 2.3 s: the first has closed, the second shows
    EXPECT_TRUE(first.expired());
    ASSERT_FALSE(second.expired());
    EXPECT_EQ(rig.model.orderedWindows().size(), 1u);
    EXPECT_EQ(second.lock()->message->text(), "two");
    rig.loop->runForSec(0.5);
    EXPECT_TRUE(second.expired());
}

TEST(WindowController, AFailedLoadGivesNoWindowAndSaysWhy) {
    AppKitRig rig;
    auto memory = std::make_shared<MemoryResources>();
    memory->interfaceFiles["IdiomsPrompt"] = R"(<interface owner="IdiomsPromptController">
        <window name="prompt" outlet="window"><label name="message" outlet="mesage"/></window></interface>)";
    Services services;
    services.resources = memory;
    AppKitApplication app(rig.model, services);
    auto c = std::make_shared<IdiomsPromptController>();
    EXPECT_EQ(c->window(), nullptr);
    EXPECT_EQ(c->loadResult().error, NibError::UnknownOutlet);
    EXPECT_EQ(c->loadResult().failure, "IdiomsPrompt: message: no outlet 'mesage' in IdiomsPromptController");
    EXPECT_TRUE(rig.model.windows().empty()); // nothing of a failed load stays
}

} // namespace
} // namespace vq::ui::appkit

namespace vq::ui::appkit {
namespace {

TEST(WindowController, AWindowMadeInCodeNeedsNoFileAndItsCloseIsNotified) {
    test::AppKitRig rig;
    auto c = std::make_shared<WindowController>(std::make_unique<Window>("code", Rect{0, 0, 200, 100}));
    EXPECT_TRUE(c->isWindowLoaded());
    Window* w = c->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->delegate(), c.get());
    EXPECT_EQ(w->nextResponder(), c.get());
    std::vector<const void*> closed;
    struct Observer : Weakable {
    } o;
    rig.app->notificationCenter().addObserver(o, NotificationName::WindowWillClose, nullptr,
                                              [&](const Notification& n) { closed.push_back(n.object); });
    c->showWindow();
    EXPECT_TRUE(w->isKey());
    c->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closed, (std::vector<const void*>{w}));
}

} // namespace
} // namespace vq::ui::appkit
