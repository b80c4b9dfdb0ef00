/*
 * Carries the account panel's requests to the multi-video window. The panel first asks
 * respondsToSelector whether a request is taken, then calls the method of that name, which locks
 * the weak window_ and forwards the call, or does nothing when the window is gone. A new request
 * therefore needs both a forwarding method and an entry in the selector list. linkOutlineToGrid
 * joins the two once the window has its panel.
 */
#include "app/outline/GridOutlineLink.h"

#include "app/main/VQMultiVideoWindowController.h"

namespace vq::app {

using ui::appkit::sel;

bool GridOutlineLink::respondsToSelector(ui::appkit::Selector s) const {
    // The strings must match those the panel passes to answers() letter for letter, odd spellings
    // included; a mismatch makes the panel skip the request silently.
    return among(s,
                 {sel("OpenDevice:"), sel("termDeviceHasOpen:"), sel("addInternetDevice"),
                  sel("openInternetDeviceFolder:"), sel("setInternetDeviceProterty:"), sel("refreshLocalDevice"),
                  sel("openLocalDevice:"), sel("localTermDeviceHasOpen:"), sel("addLocalDevice"),
                  sel("openLocalDeviceFolder:"), sel("showLocalDeviceProtertyView:"), sel("showLocalUserProtertyView:"),
                  sel("showLocalPasswordView:"), sel("changeLocalTermDeviceName:withName:")});
}

// Each request goes to the window while it is there.
#define VQ_TO_WINDOW(call)                                                                                             \
    if (auto w = window_.lock()) w->VQMultiVideoWindowController::call

// The locked pointer keeps the window alive until the call returns. The class-qualified name makes
// the call non-virtual, so an override in a subclass would not be reached.
void GridOutlineLink::OpenDevice(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(OpenDevice(d));
}
void GridOutlineLink::termDeviceHasOpen(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(termDeviceHasOpen(d));
}
void GridOutlineLink::addInternetDevice() {
    VQ_TO_WINDOW(addInternetDevice());
}
void GridOutlineLink::openInternetDeviceFolder(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(openInternetDeviceFolder(d));
}
void GridOutlineLink::setInternetDeviceProterty(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(setInternetDeviceProterty(d));
}
void GridOutlineLink::refreshLocalDevice() {
    VQ_TO_WINDOW(refreshLocalDevice());
}
void GridOutlineLink::openLocalDevice(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(openLocalDevice(d));
}
void GridOutlineLink::localTermDeviceHasOpen(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(localTermDeviceHasOpen(d));
}
void GridOutlineLink::addLocalDevice() {
    VQ_TO_WINDOW(addLocalDevice());
}
void GridOutlineLink::openLocalDeviceFolder(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(openLocalDeviceFolder(d));
}
void GridOutlineLink::showLocalDeviceProtertyView(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(showLocalDeviceProtertyView(d));
}
void GridOutlineLink::showLocalUserProtertyView(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(showLocalUserProtertyView(d));
}
void GridOutlineLink::showLocalPasswordView(const sdk::TermDeviceRef& d) {
    VQ_TO_WINDOW(showLocalPasswordView(d));
}
void GridOutlineLink::changeLocalTermDeviceName(const sdk::TermDeviceRef& d, const std::string& name) {
    VQ_TO_WINDOW(changeLocalTermDeviceName(d, name));
}

#undef VQ_TO_WINDOW

void linkOutlineToGrid(const std::shared_ptr<VQMultiVideoWindowController>& window) {
    if (!window || !window->userViewController()) return;
    // The panel is handed the only shared pointer to the link, while the link holds the window
    // weakly and so does not prolong its life.
    window->userViewController()->setOwnedDelegate(std::make_shared<GridOutlineLink>(window));
}

} // namespace vq::app
