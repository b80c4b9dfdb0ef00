/*
 * Runs the two windows that add a camera, one through the cloud account and one by LAN address,
 * and holds the lookup from cloud error codes to message keys. Both windows check what was typed,
 * prompt on the first problem and stay open for another try. The cloud window then starts the
 * request on the connection itself, whereas the LAN window only passes a dictionary to its
 * delegate. Neither closes itself after a successful Done; closing, cancelling and the LAN entry
 * are reported to a weakly held delegate.
 */
#include "settings/VQAddDeviceWindowController.h"

#include "app/prompt/VQPromptMessageWindowController.h"
#include "settings/AdminEntry.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

namespace {
// A function-local static is built on first use, so the lookup can be installed at any point of
// start-up, whatever the order of other static objects.
CloudErrorKeys& errorKeys() {
    static CloudErrorKeys keys;
    return keys;
}
} // namespace

void setCloudErrorKeys(CloudErrorKeys keys) {
    errorKeys() = std::move(keys);
}

// Gives no key both when no lookup is installed and when the lookup has none for this code.
std::optional<std::string> cloudErrorKey(sdk::SdkError code) {
    return errorKeys() ? errorKeys()(code) : std::nullopt;
}

// --- the cloud window ---

using A = VQAddDeviceWindowController;

A::VQAddDeviceWindowController() : WindowController(kAddDeviceNib) {}

// Built once and chained to the base controller's table. The strings are the outlet and action
// names that members are bound by, so renaming a member does not call for renaming its string.
const ClassTable& A::table() {
    static const ClassTable t = ClassTableOf<A>("VQAddDeviceWindowController", &WindowController::table())
                                    .outlet("deviceNO", &A::deviceNO)
                                    .outlet("deviceVerifyCode", &A::deviceVerifyCode)
                                    .action("addDeviceDone:", &A::addDeviceDone)
                                    .action("addDeviceCancel:", &A::addDeviceCancel);
    return t;
}

void A::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    // The field's action holds the controller weakly; a strong reference would let a control
    // inside the window keep its own controller alive. Return in the code field then does the same
    // as the Done button.
    std::weak_ptr<WindowController> self = weak_from_this();
    deviceVerifyCode->setReturnAction([self](ui::TextField& field) {
        if (auto c = std::static_pointer_cast<A>(self.lock())) c->addDeviceDone(&field);
    });
}

void A::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onAddDeviceWindowClose();
}

void A::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

// A code without a message key is passed over silently.
void A::handleComConnectionError(sdk::SdkError code) {
    if (const auto key = cloudErrorKey(code)) show(*key);
}

void A::addDeviceDone(ui::View*) {
    auto keep = weak_from_this().lock(); // the cancel may drop the delegate's reference
    // Login is checked before the input, because without a connection there is nobody to send it
    // to. The delegate hears this as a cancel.
    if (!camConnection_ || !camConnection_->isLoggedIn()) {
        show("kIpcamAddDeviceUserIsNotLogin");
        if (auto d = delegate_.lock()) d->onAddDeviceWindowCancel();
        return;
    }
    const std::string serial = deviceNO->value();
    if (serial.empty()) {
        show("kIpcamDeviceNOIsEmpty");
        return;
    }
    // Letters and digits only: "AB12" passes, "AB-12" is refused and the cursor goes back to the
    // field.
    if (!isAsciiAlphanumeric(serial)) {
        show("kIpcamDeviceNOIsWrong");
        window_->makeFirstResponder(deviceNO);
        return;
    }
    const std::string code = deviceVerifyCode->value();
    if (code.empty()) {
        show("kIpcamDeviceVerifyCodeIsEmpty");
        return;
    }
    if (!isAsciiAlphanumeric(code)) {
        show("kIpcamDeviceVerifyCodeIsWrong");
        window_->makeFirstResponder(deviceVerifyCode);
        return;
    }
    // The answer goes to the connection's delegate, the main window.
    sdk::SdkError error = 0;
    if (!camConnection_->addCamera(serial, code, kAddDeviceTimeoutSec, &error)) handleComConnectionError(error);
}

void A::addDeviceCancel(ui::View*) {
    if (auto d = delegate_.lock()) d->onAddDeviceWindowCancel();
}

// --- the LAN window ---

using L = VQAddLocalDeviceWindowController;

L::VQAddLocalDeviceWindowController() : WindowController(kAddLocalDeviceNib) {}

const ClassTable& L::table() {
    static const ClassTable t = ClassTableOf<L>("VQAddLocalDeviceWindowController", &WindowController::table())
                                    .outlet("ipAddr", &L::ipAddr)
                                    .outlet("ipPort", &L::ipPort)
                                    .action("addLocalDeviceDone:", &L::addLocalDeviceDone)
                                    .action("addLocalDeviceCancel:", &L::addLocalDeviceCancel);
    return t;
}

void L::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    std::weak_ptr<WindowController> self = weak_from_this();
    // Return works as Done from either field, so an address typed without a port leads to the port
    // prompt.
    for (ui::TextField* f : {ipAddr, ipPort})
        f->setReturnAction([self](ui::TextField& field) {
            if (auto c = std::static_pointer_cast<L>(self.lock())) c->addLocalDeviceDone(&field);
        });
}

void L::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    if (auto d = delegate_.lock()) d->onAddLocalDeviceWindowClose();
}

void L::addLocalDeviceDone(ui::View*) {
    // Holds the controller until the method ends, since the delegate may let go of it while
    // handling the call.
    auto keep = weak_from_this().lock();
    const std::string addr = ipAddr->value();
    const std::string port = ipPort->value();
    if (addr.empty()) {
        showPromptMessage("kIpcamAddLocalDeviceIpAddrIsEmpty", kPromptDefaultShowSec);
        return;
    }
    if (port.empty()) {
        showPromptMessage("kIpcamAddLocalDeviceIpPortIsEmpty", kPromptDefaultShowSec);
        return;
    }
    // Handed on as typed: the main window makes the camera object of it.
    dict["ipAddr"] = addr;
    dict["ipPort"] = port;
    if (auto d = delegate_.lock()) d->onAddLocalDeviceWindowDone(dict);
}

void L::addLocalDeviceCancel(ui::View*) {
    if (auto d = delegate_.lock()) d->onAddLocalDeviceWindowCancel();
}

} // namespace vq::app
