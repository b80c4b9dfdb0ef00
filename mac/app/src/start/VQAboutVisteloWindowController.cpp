/*
 * Declares the about window's outlet for nib loading and reports the window's closing to a
 * delegate, handing itself over as the sender.
 */
#include "app/start/VQAboutVisteloWindowController.h"

namespace vq::app {

const ui::appkit::ClassTable& VQAboutVisteloWindowController::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQAboutVisteloWindowController>(
                                                "VQAboutVisteloWindowController", &WindowController::table())
                                                .outlet("VersionImage", &VQAboutVisteloWindowController::VersionImage);
    return t;
}

void VQAboutVisteloWindowController::windowWillClose(ui::Window& w) {
    // The base class goes first, as the delegate may drop this controller in answer.
    WindowController::windowWillClose(w);
    ui::appkit::sendIfAnswers(delegate_, AboutSel::Close, [this](VQAboutVisteloWindowControllerDelegate& d) {
        d.onVQAboutVisteloWindowClose(this);
    });
}

} // namespace vq::app
