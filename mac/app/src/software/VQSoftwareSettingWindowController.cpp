/*
 * Ties the software settings window to its nib and passes its closing on to the delegate.
 */
#include "app/software/VQSoftwareSettingWindowController.h"

namespace vq::app {

VQSoftwareSettingWindowController::VQSoftwareSettingWindowController()
    : WindowController(kSoftwareSettingWindowControllerNib) {}

const ui::appkit::ClassTable& VQSoftwareSettingWindowController::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQSoftwareSettingWindowController>(
        "VQSoftwareSettingWindowController", &WindowController::table());
    return t;
}

void VQSoftwareSettingWindowController::windowWillClose(ui::Window& w) {
    // The base class finishes its own closing first, because the delegate may let go of this
    // controller in answer.
    WindowController::windowWillClose(w);
    ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel("onSoftwareSettingWindowClose"),
                              [this](auto& d) { d.onSoftwareSettingWindowClose(); });
}

} // namespace vq::app
