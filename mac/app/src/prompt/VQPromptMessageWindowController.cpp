#include "app/prompt/VQPromptMessageWindowController.h"

#include <memory>

#include "ui/appkit/Animator.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::ScheduledTimer;

VQPromptMessageWindowController::VQPromptMessageWindowController() : WindowController(kPromptMessageNib) {}

const ClassTable& VQPromptMessageWindowController::table() {
    static const ClassTable t =
        ClassTableOf<VQPromptMessageWindowController>("VQPromptMessageWindowController", &WindowController::table())
            .outlet("title", &VQPromptMessageWindowController::title)
            .outlet("message", &VQPromptMessageWindowController::message);
    return t;
}

void VQPromptMessageWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->setOpaque(false);
    window_->setAlpha(1.0);
    // In front of the window that raised it, in the middle of the screen.
    window_->setLevel(ui::WindowLevel::Floating);
    window_->center();
    title->setText(titleLabel_);
    message->setText(messageLabel_);
    timer_ = ui::appkit::scheduleTimer(showTime_, false,
                                       std::static_pointer_cast<VQPromptMessageWindowController>(shared_from_this()),
                                       &VQPromptMessageWindowController::hide);
}

void VQPromptMessageWindowController::hide(ScheduledTimer&) {
    ui::appkit::animator(*window_).setAlphaValue(0.0);
    // The close does not wait for the fade: the release timer runs on its own.
    releaseTimer_ = ui::appkit::scheduleTimer(
        kPromptReleaseSec, false, std::static_pointer_cast<VQPromptMessageWindowController>(shared_from_this()),
        &VQPromptMessageWindowController::windowClose);
}

void VQPromptMessageWindowController::windowClose(ScheduledTimer&) {
    window_->close();
}

void VQPromptMessageWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w); // nothing of its own: the closing notice goes out
}

void showPromptMessage(const std::string& key, float sec) {
    auto& app = ui::appkit::AppKitApplication::shared();
    auto prompt = std::make_shared<VQPromptMessageWindowController>();
    prompt->setShowTime(sec);
    const auto& strings = app.services().strings;
    prompt->setMessageStr(strings ? strings->text(key) : key);
    if (ui::Window* w = prompt->window()) w->makeKeyAndOrderFront();
    // The reference ends here: the display timer holds the controller from now on.
}

} // namespace vq::app
