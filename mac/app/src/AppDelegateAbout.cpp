// The application delegate's About window: made on the first request, brought forward on every
// one, let go when it closes.
#include "app/AppDelegate.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

void AppDelegate::showAboutVisteloWindow(ui::View*) {
    if (!aboutVisteloWindow_) {
        aboutVisteloWindow_ = std::make_shared<VQAboutVisteloWindowController>();
        aboutVisteloWindow_->setDelegate(this);
    }
    aboutVisteloWindow_->showWindow();
}

void AppDelegate::onVQAboutVisteloWindowClose(VQAboutVisteloWindowController* window) {
    if (!aboutVisteloWindow_ || aboutVisteloWindow_.get() != window) return;
    // It reports from inside its window's close: it stays until this run of the loop is over.
    ui::appkit::performAfterDelay(aboutVisteloWindow_, 0, [] {});
    aboutVisteloWindow_.reset();
}

} // namespace vq::app
