// The prompt window on the virtual clock: texts copied once at load, the display time, the fade
// through the animator, the close 0.25 s after the fade began, and the controller kept only by
// its pending timer until then.
#include <gtest/gtest.h>

#include "AppRig.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Animator.h"

namespace vq::app {
namespace {

using test::AppRig;
using ui::Property;

// As every caller does it: make, set, ask for the window, order it front, drop the reference.
std::weak_ptr<VQPromptMessageWindowController> show(float showTime, const std::string& text, bool setTime = true) {
    auto c = std::make_shared<VQPromptMessageWindowController>();
    if (setTime) c->setShowTime(showTime);
    c->setMessageStr(text);
    ui::Window* w = c->window();
    EXPECT_NE(w, nullptr) << c->loadResult().failure;
    if (w) w->makeKeyAndOrderFront();
    return c;
}

TEST(PromptMessage, ANewControllerHasEmptyTextsAndNoTimeAndLoadsOnlyWhenAsked) {
    AppRig rig;
    auto c = std::make_shared<VQPromptMessageWindowController>();
    EXPECT_EQ(c->windowNibName(), "VQPromptMessageWindowController");
    EXPECT_EQ(c->titleStr(), "");
    EXPECT_EQ(c->messageStr(), "");
    EXPECT_EQ(c->showTime(), 0.0f);
    EXPECT_FALSE(c->isWindowLoaded());
    c->setTitleStr("Camera");
    c->setMessageStr("Saved");
    ui::Window* w = c->window();
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    EXPECT_EQ(c->title->text(), "Camera");
    EXPECT_EQ(c->message->text(), "Saved");
    EXPECT_FALSE(w->isOpaque());
    EXPECT_EQ(w->alpha(), 1.0);
    EXPECT_EQ(w->style(), unsigned(ui::Borderless));
    EXPECT_EQ(w->delegate(), c.get());
}

TEST(PromptMessage, ItStaysItsTimeFadesAndClosesAQuarterSecondLaterThenGoes) {
    AppRig rig;
    auto weak = show(2.0f, "Saved");
    ASSERT_FALSE(weak.expired()); // its display timer holds it
    ui::Window* w = weak.lock()->window();
    EXPECT_TRUE(w->isVisible());
    rig.loop->runForSec(1.99);
    EXPECT_EQ(w->alpha(), 1.0);
    EXPECT_FALSE(rig.model.animator().running(w, Property::Alpha));
    rig.loop->runForSec(0.01 + 0.125);
    ASSERT_FALSE(weak.expired()); // now the release timer holds it
    EXPECT_TRUE(rig.model.animator().running(w, Property::Alpha));
    EXPECT_NEAR(w->alpha(), 0.5, 1e-9);
    rig.loop->runForSec(0.124);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(w->isVisible());
    rig.loop->runForSec(0.002);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.model.windows().empty());
}

TEST(PromptMessage, TheCloseDoesNotWaitForALongerFade) {
    AppRig rig;
    struct Duration {
        Duration() { ui::appkit::setAnimationDuration(1.0); }
        ~Duration() { ui::appkit::setAnimationDuration(ui::appkit::kDefaultAnimationSec); }
    } slow;
    auto weak = show(1.0f, "Slow fade");
    ui::Window* w = weak.lock()->window();
    rig.loop->runForSec(1.0 + 0.2);
    EXPECT_GT(w->alpha(), 0.7); // a fifth of the way
    ASSERT_FALSE(weak.expired());
    rig.loop->runForSec(0.051);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.model.windows().empty());
    EXPECT_EQ(rig.model.animator().count(), 0u);
}

TEST(PromptMessage, WithoutAShowTimeItOnlyFlashes) {
    AppRig rig;
    auto weak = show(0, "Flash", false);
    ui::Window* w = weak.lock()->window();
    EXPECT_FALSE(rig.model.animator().running(w, Property::Alpha)); // not inside the call
    rig.loop->runReady();
    EXPECT_TRUE(rig.model.animator().running(w, Property::Alpha)); // the next pass hides it
    rig.loop->runForSec(0.251);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(rig.model.windows().empty());
}

TEST(PromptMessage, TwoMessagesInASecondAreTwoWindowsEachOnItsOwnClock) {
    AppRig rig;
    auto first = show(2.0f, "one");
    rig.loop->runForSec(0.6);
    auto second = show(2.0f, "two");
    ASSERT_EQ(rig.model.orderedWindows().size(), 2u);
    EXPECT_NE(first.lock()->window(), second.lock()->window());
    rig.loop->runForSec(1.7); // 2.3 s: the first has closed, the second is still whole
    EXPECT_TRUE(first.expired());
    ASSERT_FALSE(second.expired());
    EXPECT_EQ(second.lock()->window()->alpha(), 1.0);
    EXPECT_EQ(second.lock()->message->text(), "two");
    rig.loop->runForSec(0.6);
    EXPECT_TRUE(second.expired());
    EXPECT_TRUE(rig.model.windows().empty());
}

TEST(PromptMessage, TextsSetAfterShowingChangeNothing) {
    AppRig rig;
    auto weak = show(2.0f, "Saved");
    auto c = weak.lock();
    c->setMessageStr("Later");
    c->setTitleStr("Later");
    c->setShowTime(10);
    EXPECT_EQ(c->message->text(), "Saved");
    EXPECT_EQ(c->title->text(), "");
    c.reset();
    rig.loop->runForSec(2.26); // the time it was shown with
    EXPECT_TRUE(weak.expired());
}

TEST(PromptMessage, TheOneCallShowsAKeysTextForItsTime) {
    AppRig rig;
    showPromptMessage("kIpcamOpenTermDeviceFail", 4.0f);
    showPromptMessage("kIpcamNoSuchKey"); // unknown: the key itself, for 2 s
    const auto windows = rig.model.orderedWindows();
    ASSERT_EQ(windows.size(), 2u);
    auto textOf = [](ui::Window* w) { return dynamic_cast<ui::Label*>(w->findView("message"))->text(); };
    EXPECT_EQ(textOf(windows[0]), "kIpcamNoSuchKey"); // the newer in front
    EXPECT_EQ(textOf(windows[1]), "The camera could not be opened.");
    rig.loop->runForSec(2.26);
    ASSERT_EQ(rig.model.orderedWindows().size(), 1u);
    EXPECT_EQ(textOf(rig.model.orderedWindows()[0]), "The camera could not be opened.");
    rig.loop->runForSec(2.0);
    EXPECT_TRUE(rig.model.windows().empty());
}

} // namespace
} // namespace vq::app
