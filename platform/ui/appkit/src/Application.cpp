/*
 * Carries an application through launch, its run loop and termination, telling the delegate first
 * and the notification centre second at each step. Construction makes an object the running one
 * and destruction restores its predecessor, so applications must end in the reverse order of their
 * creation. ApplicationMain strings the steps together after loading the main interface file. A
 * closing window queues a check that may end the run.
 */
#include "ui/appkit/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/appkit/Timers.h"

namespace vq::ui::appkit {
namespace {

AppKitApplication* running = nullptr;

} // namespace

const ClassTable& ApplicationDelegate::classTable() const {
    static const ClassTable t = ClassTableOf<ApplicationDelegate>("ApplicationDelegate");
    return t;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter fallback; // for code that runs without an application
    // An observer added before an application exists lands in the fallback centre and does not
    // hear what that application posts.
    return running ? running->notificationCenter() : fallback;
}

AppKitApplication::AppKitApplication(Application& model, Services services)
    : model_(model), services_(std::move(services)), previous_(running) {
    running = this;
    if (services_.screens) model_.setScreens(services_.screens->screens());
}

AppKitApplication::~AppKitApplication() {
    invalidateAllTimers(); // what they retain goes while the model stands
    // Only a watch that the power service accepted is undone.
    if (watchingPower_ && services_.power) services_.power->unwatch();
    running = previous_;
}

AppKitApplication* AppKitApplication::current() {
    return running;
}

AppKitApplication& AppKitApplication::shared() {
    // The return type is a reference, so there is no null to hand back; code that may run without
    // an application asks current() instead.
    if (!running) {
        std::fprintf(stderr, "vq::ui::appkit: no application runs\n");
        std::abort();
    }
    return *running;
}

const ClassTable& ApplicationOwner::table() {
    static const ClassTable t =
        ClassTableOf<ApplicationOwner>("Application").outlet("delegate", &ApplicationOwner::setDelegateOutlet);
    return t;
}

void AppKitApplication::finishLaunching() {
    if (launched_) return;
    // Set before the delegate is called, so a nested finishLaunching() returns at once.
    launched_ = true;
    if (services_.power) {
        // The power callbacks may outlast this object. They test this weak copy before they touch
        // the captured pointer.
        std::weak_ptr<char> alive = alive_;
        auto poster = [this, alive](const char* name) {
            if (alive.expired()) return;
            workspace_.post(name, this);
        };
        watchingPower_ =
            services_.power->watch({[poster] { poster(NotificationName::WorkspaceWillSleep); },
                                    [poster] { poster(NotificationName::WorkspaceDidWake); }}) == PowerError::Ok;
    }
    const Notification will{"NSApplicationWillFinishLaunchingNotification", this, {}};
    sendIfAnswers(delegate_, AppSel::WillFinishLaunching,
                  [&](ApplicationDelegate& d) { d.applicationWillFinishLaunching(will); });
    centre_.post(will);
    const Notification did{NotificationName::ApplicationDidFinishLaunching, this, {}};
    sendIfAnswers(delegate_, AppSel::DidFinishLaunching,
                  [&](ApplicationDelegate& d) { d.applicationDidFinishLaunching(did); });
    centre_.post(did);
}

void AppKitApplication::terminate() {
    if (terminated_) return;
    // Set first for two reasons: a terminate() made from the delegate or an observer does nothing,
    // and run() takes this flag as its stop condition.
    terminated_ = true;
    const Notification n{NotificationName::ApplicationWillTerminate, this, {}};
    sendIfAnswers(delegate_, AppSel::WillTerminate, [&](ApplicationDelegate& d) { d.applicationWillTerminate(n); });
    centre_.post(n);
    model_.terminate();
}

bool AppKitApplication::run(double maxSec) {
    return model_.loop().runUntil([this] { return terminated_; }, maxSec);
}

int AppKitApplication::requestUserAttention(AttentionKind kind) {
    // Ids only count up, so cancelling an old id cannot remove a newer request.
    const int id = nextAttention_++;
    attention_.push_back({id, kind});
    return id;
}

void AppKitApplication::cancelUserAttentionRequest(int id) {
    std::erase_if(attention_, [id](const AttentionRequest& r) { return r.id == id; });
}

void AppKitApplication::windowWillClose(Window&) {
    std::weak_ptr<char> alive = alive_;
    // Deferred to the loop so that the window list is read after this callback has returned. The
    // weak copy covers an application that is destroyed before the timer fires.
    model_.loop().scheduleOnce(0, [this, alive](Timer&) {
        if (!alive.expired()) checkLastWindow();
    });
}

void AppKitApplication::checkLastWindow() {
    if (terminated_ || !model_.orderedWindows().empty()) return;
    // Stays false when the delegate is gone or does not answer the selector, so the application
    // then keeps running with no window open.
    bool quit = false;
    sendIfAnswers(delegate_, AppSel::ShouldTerminateAfterLastWindowClosed,
                  [&](ApplicationDelegate& d) { quit = d.applicationShouldTerminateAfterLastWindowClosed(*this); });
    if (quit) terminate();
}

ApplicationMainResult ApplicationMain(Application& model, Services services, const std::string& mainNibName,
                                      double maxRunSec, const ClassRegistry& registry) {
    // Declared before contents, so the loaded objects are destroyed first, while the application
    // still stands.
    AppKitApplication app(model, std::move(services));
    ApplicationMainResult result;
    NibContents contents; // the main file's objects live for the run
    if (!app.resources())
        result.load = {NibError::NoResources, mainNibName + ": no resources to load from"};
    else
        result.load = loadNib(*app.resources(), mainNibName, app, contents, registry);
    if (!result.load.ok()) {
        std::fprintf(stderr, "%s\n", result.load.failure.c_str());
        result.exitCode = 1;
        return result;
    }
    app.finishLaunching();
    app.run(maxRunSec);
    // Does the closing work when the run ended without terminate(), as at its time limit;
    // otherwise it returns at once.
    app.terminate();
    return result;
}

} // namespace vq::ui::appkit
