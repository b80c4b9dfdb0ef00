#include "app/cloud/VQInternetProtertySettingWindowController.h"

namespace vq::app {

VQInternetProtertySettingWindowController::VQInternetProtertySettingWindowController()
    : WindowController(kInternetProtertySettingWindowControllerNib) {}

const ui::appkit::ClassTable& VQInternetProtertySettingWindowController::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQInternetProtertySettingWindowController>(
        "VQInternetProtertySettingWindowController", &WindowController::table());
    return t;
}

void VQInternetProtertySettingWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel("onInternetProtertyWindowClose:"),
                              [this](auto& d) { d.onInternetProtertyWindowClose(this); });
}

} // namespace vq::app
