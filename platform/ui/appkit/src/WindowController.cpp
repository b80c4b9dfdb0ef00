/*
 * Holds a window that is either handed over or loaded from an interface file on the first call of
 * window(). Once there is a window, the controller becomes its delegate and its delegate
 * responder. Window events that arrive that way are passed on to the notification center, and a
 * close also to the application.
 */
#include "ui/appkit/WindowController.h"

#include "ui/appkit/Application.h"
#include "ui/appkit/NotificationCenter.h"

namespace vq::ui::appkit {

WindowController::WindowController(std::string windowNibName) : nibName_(std::move(windowNibName)) {}

WindowController::WindowController(std::unique_ptr<Window> window) {
    window_ = window.get();
    contents_.windows.push_back(std::move(window));
    loaded_ = true;
    adopt();
}

WindowController::~WindowController() {
    // Runs before contents_ is destroyed, so the windows do not call back into a dying controller.
    // A delegate set by someone else is left alone.
    for (auto& w : contents_.windows) {
        if (w->delegate() == this) w->setDelegate(nullptr);
        if (w->nextResponder() == this) w->setDelegateResponder(nullptr);
    }
}

const ClassTable& WindowController::table() {
    static const ClassTable t =
        ClassTableOf<WindowController>("WindowController").outlet("window", &WindowController::window_);
    return t;
}

Window* WindowController::window() {
    // While loading_ is set, a call from windowWillLoad or from the load itself gets the current
    // window_, possibly null, instead of starting a second load. A failed load also sets loaded_,
    // so later calls return null without trying again.
    if (loaded_ || loading_) return window_;
    loading_ = true;
    windowWillLoad();
    const Resources* resources = AppKitApplication::current() ? AppKitApplication::current()->resources() : nullptr;
    if (!resources)
        loadResult_ = {NibError::NoResources, nibName_ + ": no resources to load from"};
    else
        loadResult_ = loadNib(*resources, nibName_, *this, contents_);
    loading_ = false;
    loaded_ = true;
    if (!loadResult_.ok()) {
        // The load may have bound the outlet before it failed.
        window_ = nullptr;
        return nullptr;
    }
    // A file that binds no "window" outlet gives its first window.
    if (!window_ && !contents_.windows.empty()) window_ = contents_.windows.front().get();
    // Comes before windowDidLoad, so an override there finds the delegate already set and can
    // replace it.
    adopt();
    windowDidLoad();
    return window_;
}

void WindowController::adopt() {
    if (!window_) return;
    window_->setDelegate(this);
    window_->setDelegateResponder(this);
}

void WindowController::showWindow() {
    if (Window* w = window()) w->makeKeyAndOrderFront();
}

void WindowController::close() {
    // Reads window_ directly, since window() would load the file just to close it.
    if (loaded_ && window_) window_->close();
}

void WindowController::windowWillClose(Window& w) {
    // The window is the notification's object, so observers can register for this one alone; they
    // run before the application is told.
    NotificationCenter::defaultCenter().post(NotificationName::WindowWillClose, &w);
    if (auto* app = AppKitApplication::current()) app->windowWillClose(w);
}

void WindowController::windowDidBecomeKey(Window& w) {
    NotificationCenter::defaultCenter().post(NotificationName::WindowDidBecomeKey, &w);
}

} // namespace vq::ui::appkit
