/*
 * Controls a nib-loaded window and tells its delegate when that window closes.
 */
#include "app/lan/VQAddLocalDeviceWindowController.h"

namespace vq::app {

VQAddLocalDeviceWindowController::VQAddLocalDeviceWindowController()
    : WindowController(kAddLocalDeviceWindowControllerNib) {}

const ui::appkit::ClassTable& VQAddLocalDeviceWindowController::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQAddLocalDeviceWindowController>(
        "VQAddLocalDeviceWindowController", &WindowController::table());
    return t;
}

void VQAddLocalDeviceWindowController::windowWillClose(ui::Window& w) {
    // The base class finishes its own closing work before the delegate hears of it, and nothing of
    // this object is touched after the delegate's answer.
    WindowController::windowWillClose(w);
    ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel("onAddLocalDeviceWindowClose"),
                              [this](auto& d) { d.onAddLocalDeviceWindowClose(); });
}

} // namespace vq::app
