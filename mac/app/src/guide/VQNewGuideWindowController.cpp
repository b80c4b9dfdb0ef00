#include "app/guide/VQNewGuideWindowController.h"

namespace vq::app {

VQNewGuideWindowController::VQNewGuideWindowController() : WindowController(kNewGuideWindowControllerNib) {}

const ui::appkit::ClassTable& VQNewGuideWindowController::table() {
    static const ui::appkit::ClassTable t =
        ui::appkit::ClassTableOf<VQNewGuideWindowController>("VQNewGuideWindowController", &WindowController::table());
    return t;
}

} // namespace vq::app
