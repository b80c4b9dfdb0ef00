/*
 * Ties the add-device window to its nib and, when the window closes, passes that on to the
 * delegate after the base class has done its own closing work.
 */
#include "app/cloud/VQAddDeviceWindowController.h"

namespace vq::app {

VQAddDeviceWindowController::VQAddDeviceWindowController() : WindowController(kAddDeviceWindowControllerNib) {}

const ui::appkit::ClassTable& VQAddDeviceWindowController::table() {
    // Built once, on the first call.
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQAddDeviceWindowController>(
        "VQAddDeviceWindowController", &WindowController::table());
    return t;
}

void VQAddDeviceWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel("onAddDeviceWindowClose"),
                              [this](auto& d) { d.onAddDeviceWindowClose(); });
}

} // namespace vq::app
