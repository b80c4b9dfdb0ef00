/*
 * Loads the start window from its nib, puts the searching message into it and brings it to the
 * front as soon as it is loaded.
 */
#include "app/start/VQStartWindowController.h"

#include "ui/appkit/Application.h"

namespace vq::app {

using ui::Window;

VQStartWindowController::VQStartWindowController() : WindowController(kStartWindowControllerNib) {}

const ui::appkit::ClassTable& VQStartWindowController::table() {
    static const ui::appkit::ClassTable t =
        ui::appkit::ClassTableOf<VQStartWindowController>("VQStartWindowController", &WindowController::table())
            .outlet("messageLabel", &VQStartWindowController::messageLabel);
    return t;
}

void VQStartWindowController::windowDidLoad() {
    const auto* app = ui::appkit::AppKitApplication::current();
    // No application or no string service ends in a null here, and the label then shows the key
    // itself.
    const auto& strings = app ? app->services().strings : nullptr;
    if (messageLabel) messageLabel->setText(strings ? strings->text("kIpcamStartSearching") : "kIpcamStartSearching");
    // Its window is visible at load, as the file's window is meant to be.
    if (Window* w = window()) w->orderFront();
}

} // namespace vq::app
