// The grid window's end of the guide its help button opened.
#include "app/main/VQMultiVideoWindowController.h"

namespace vq::app {

void VQMultiVideoWindowController::newGuideWindowPlayOver() {
    if (!newGuideWindow_) return;
    if (ui::Window* w = newGuideWindow_->window()) w->orderOut();
    newGuideWindow_.reset();
}

} // namespace vq::app
