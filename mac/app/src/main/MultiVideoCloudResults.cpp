// The main window as the cloud connection's one delegate: which account panel hears a result,
// which message it shows, which notification goes to the single windows, which cameras report
// to the window, and the logout's tear-down of the cloud windows (and the quit that waited on it).
#include <algorithm>

#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "session/CamConnection.h"
#include "ui/appkit/Application.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/UserDefaults.h"

namespace vq::app {

namespace {

constexpr float kCloudMessageSec = 2.0f;
// A cloud property change is followed by a fresh list, which carries the new name.
constexpr double kRefreshAfterChangeSec = 15.0;

// Needs the shared application to exist. Single services may still be null, which is why the
// callers test each one before using it.
const ui::Services& services() {
    return ui::appkit::AppKitApplication::shared().services();
}

void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ui::ButtonState::On : ui::ButtonState::Off);
}

} // namespace

// The connection and the LAN clients hold their delegates weakly; the window holds this, so a
// result arriving after the window went reaches nothing.
class VQMultiVideoWindowController::Results final : public sdk::CamConnectionDelegate,
                                                    public lan::LocalSettingDelegate {
public:
    // Takes the window as a plain pointer and does not check it, so it must not be null.
    explicit Results(VQMultiVideoWindowController* w) : w_(w) {}

    // These overrides pass each result straight to the window's method of the same name, at once
    // and on the caller's thread.
    void onLoginSuccess() override { w_->onLoginSuccess(); }
    void onLoginFail(int64_t e) override { w_->onLoginFail(e); }
    void onRefreshNetworkDeviceListSuccess() override { w_->onRefreshNetworkDeviceListSuccess(); }
    void onRefreshNetworkDeviceListFail(int64_t e) override { w_->onRefreshNetworkDeviceListFail(e); }
    void onLogoutSuccess() override { w_->onLogoutSuccess(); }
    void onLogoutFail(int64_t e) override { w_->onLogoutFail(e); }
    void onAddDeviceSuccess() override { w_->onAddDeviceSuccess(); }
    void onAddDeviceFail(int64_t e) override { w_->onAddDeviceFail(e); }
    void onRemoveDeviceSuccess() override { w_->onRemoveDeviceSuccess(); }
    void onRemoveDeviceFail(int64_t e) override { w_->onRemoveDeviceFail(e); }
    void onRegisterDeviceSuccess() override { w_->onRegisterDeviceSuccess(); }
    void onRegisterDeviceFail(int64_t e) override { w_->onRegisterDeviceFail(e); }
    void onClaimPasswordSuccess() override { w_->onClaimPasswordSuccess(); }
    void onClaimPasswordFail(int64_t e) override { w_->onClaimPasswordFail(e); }
    void onModifyLoginInfoSuccess() override { w_->onModifyLoginInfoSuccess(); }
    void onModifyLoginInfoFail(int64_t e) override { w_->onModifyLoginInfoFail(e); }
    void onResetLoginInfoSuccess() override { w_->onResetLoginInfoSuccess(); }
    void onResetLoginInfoFail(int64_t e) override { w_->onResetLoginInfoFail(e); }
    void onQueryDeviceInfoSuccess(const DeviceInfo& info) override { w_->onQueryDeviceInfoSuccess(info); }
    void onQueryDeviceInfoFail(int64_t e) override { w_->onQueryDeviceInfoFail(e); }
    void onConfigureDeviceInfoSuccess() override { w_->onConfigureDeviceInfoSuccess(); }
    void onConfigureDeviceInfoFail(int64_t e) override { w_->onConfigureDeviceInfoFail(e); }
    void onCheckVersionSuccess() override { w_->onCheckVersionSuccess(); }
    void onCheckVersionFail(int64_t e) override { w_->onCheckVersionFail(e); }

    void onSearchCameraFinished(lan::LocalSetting&, const std::vector<sdk::TermDeviceRef>& list) override {
        w_->onSearchCameraFinished(list);
    }
    // The result pointer goes on unchecked, so the window's method has to cope with whatever the
    // LAN client hands over.
    void onSetNameFinished(lan::LocalSetting& s, const lan::LocalSettingResult* r) override {
        w_->onSetNameFinished(s, r);
    }

private:
    // Not an owning pointer: the window holds this object, and a strong pointer back would keep
    // both alive for good. Code that takes a shared hold through camConnectionResults or
    // localSettingResults must therefore not keep it longer than the window lives.
    VQMultiVideoWindowController* w_;
};

// The class is defined only in this source file, so code elsewhere gets its instance through this
// factory.
std::shared_ptr<VQMultiVideoWindowController::Results>
VQMultiVideoWindowController::makeResults(VQMultiVideoWindowController* window) {
    return std::make_shared<Results>(window);
}

std::shared_ptr<sdk::CamConnectionDelegate> VQMultiVideoWindowController::camConnectionResults() const {
    return results_;
}

// The same object as for the cloud connection, seen through its other interface; both holds share
// one reference count.
std::shared_ptr<lan::LocalSettingDelegate> VQMultiVideoWindowController::localSettingResults() const {
    return results_;
}

// Makes this window the receiver of cloud results again, in place of whatever delegate the
// connection had; without a connection it does nothing.
void VQMultiVideoWindowController::takeCamConnectionResults() {
    if (camConnection_) camConnection_->setDelegate(results_);
}

// ---- messages and the remembered login

void VQMultiVideoWindowController::handleCamconnectionError(int64_t code) {
    // These two login errors also drop the remembered login, so its flags, user name and password
    // are gone at the next start. Other errors leave them as they are.
    if (code == sdk::kSdkErrLogin407 || code == sdk::kSdkErrLogin408) removeAuthInformation();
    // A code without a message key shows nothing.
    if (const char* key = comConnectionErrorKey(long(code))) showPromptMessage(key, kCloudMessageSec);
}

void VQMultiVideoWindowController::removeAuthInformation() {
    if (const auto& defaults = services().defaults) {
        bool removed = false;
        for (const char* key : {kRememberFlagDefault, kAutoLoginFlagDefault, kUsernameDefault}) {
            // Absent entries are skipped, so the defaults are flushed only when something was
            // really removed.
            if (!defaults->text(key)) continue;
            defaults->remove(key);
            removed = true;
        }
        if (removed) defaults->flush();
    }
    // Removing an absent entry is no error for the store.
    if (const auto& store = services().credentials) store->remove(kPasswordCredential);
}

void VQMultiVideoWindowController::setCanConnectionMSGSendWindow(VQInternetProtertySettingWindowController* w) {
    canConnectionMSGSendWindow_ = w;
    // The weak pointer serves only to tell whether the window still lives, so its type does not
    // matter. A controller not owned by a shared_ptr gives an empty one and would count as gone
    // from the start.
    canConnectionMSGSendWindowAlive_ = w ? std::weak_ptr<void>(w->weak_from_this()) : std::weak_ptr<void>();
}

// Results can arrive after the property window has been closed and released, so the plain pointer
// must be fetched through here, not read from the field.
VQInternetProtertySettingWindowController* VQMultiVideoWindowController::canConnectionMSGSendWindow() const {
    return canConnectionMSGSendWindowAlive_.expired() ? nullptr : canConnectionMSGSendWindow_;
}

void VQMultiVideoWindowController::setLoggedInImages(bool loggedIn) {
    if (upBoxUserButton) upBoxUserButton->setImages(loggedIn ? "User_5.png" : "User_1.png");
    if (upBoxDeviceButton) upBoxDeviceButton->setImages(loggedIn ? "ShowDevice_2.png" : "ShowDevice_1.png");
}

// ---- log-in and the device list

void VQMultiVideoWindowController::onLoginSuccess() {
    // 1. The login form's settings rewritten as they are; the password stays in the credential
    // store and is never copied into the defaults.
    if (const auto& defaults = services().defaults) {
        // Only keys that have a value are written back; one that is absent stays absent.
        for (const char* key : {kRememberFlagDefault, kAutoLoginFlagDefault, kUsernameDefault})
            if (auto v = defaults->text(key)) defaults->setText(key, *v);
        defaults->flush();
    }
    // 2. The idle cameras' configuration results come to this window.
    if (account_ && idleCameraDelegate_)
        for (const sdk::TermDeviceRef& d : account_->deviceArray())
            if (d) d->setDelegate(idleCameraDelegate_);
    // 3.
    if (userViewController_) {
        userViewController_->loginSuccess();
        userViewController_->willShowUserView();
    }
    setLoggedInImages(true);
    // 4.
    postToSingleWindows(SingleWindowNote::LoginSuccess);
    // 5. A shown account panel turns to the cameras.
    if (panelIsPlaced()) {
        // The panel's controller is used without a null test here, so panelIsPlaced() must be true
        // only while that controller exists.
        userViewController_->willShowUserView();
        // No click brought this about, so the button is switched on by hand before it is passed as
        // the sender.
        setOn(upBoxDeviceButton, true);
        showDeviceView(upBoxDeviceButton);
    }
}

void VQMultiVideoWindowController::onLoginFail(int64_t error) {
    handleCamconnectionError(error);
}

void VQMultiVideoWindowController::onRefreshNetworkDeviceListSuccess() {
    if (userViewController_) {
        userViewController_->refreshSuccess();
        userViewController_->willShowDeviceView();
    }
    // Without an account or an idle delegate there are no cameras to reassign, but the single
    // windows still need to hear of the new list.
    if (!account_ || !idleCameraDelegate_) {
        postToSingleWindows(SingleWindowNote::RefreshNetworkDeviceListSuccess);
        return;
    }
    const std::vector<sdk::TermDeviceRef> cameras = account_->deviceArray();
    if (isInSingleVideoType_) {
        for (const sdk::TermDeviceRef& d : cameras) {
            const bool shown =
                std::any_of(videoViewWindowArray_.begin(), videoViewWindowArray_.end(), [&](const SingleWindowRef& w) {
                    const ViewRef& v = w->getVideoViewController();
                    return v && v->getTerDevice() == d;
                });
            // A camera shown in some single window keeps the delegate it has, even if it is not
            // playing; taking it over would draw its results away from that window.
            if (d && !shown) d->setDelegate(idleCameraDelegate_);
        }
        postToSingleWindows(SingleWindowNote::RefreshNetworkDeviceListSuccess);
        return;
    }
    for (const sdk::TermDeviceRef& d : cameras) {
        // The grid asks for more than the single windows do: a view that holds a camera but has
        // stopped playing does not count, so that camera goes to the idle delegate. Only playing
        // cameras keep theirs.
        const bool playing = std::any_of(videoViewControllerArray_.begin(), videoViewControllerArray_.end(),
                                         [&](const ViewRef& v) { return v->isPlaying() && v->getTerDevice() == d; });
        if (d && !playing) d->setDelegate(idleCameraDelegate_);
    }
}

void VQMultiVideoWindowController::onRefreshNetworkDeviceListFail(int64_t error) {
    // The error is dealt with first, so a refused login is already forgotten by the time the panel
    // and the single windows react.
    handleCamconnectionError(error);
    if (userViewController_) {
        userViewController_->refreshFail();
        userViewController_->willShowDeviceView();
    }
    postToSingleWindows(SingleWindowNote::RefreshNetworkDeviceListFail);
}

// ---- log-out

void VQMultiVideoWindowController::onLogoutSuccess() {
    logoutCleanUp(true, 0);
}

void VQMultiVideoWindowController::onLogoutFail(int64_t error) {
    // The account counts as logged out all the same.
    logoutCleanUp(false, error);
}

// Runs for both outcomes of a logout; the error matters only when success is false. Dialogs close
// before the test for a waiting quit, so they are gone whichever way the method ends, and only
// then do the cameras and panels change.
void VQMultiVideoWindowController::logoutCleanUp(bool success, int64_t error) {
    // 1. The cloud property windows and the share dialogs go, last one first.
    while (!internetProtertyWindowArray_.empty()) {
        std::shared_ptr<CameraDialog> d = internetProtertyWindowArray_.back();
        // Removed from the array before it is hidden, so code called back during orderOut no
        // longer finds it there. The local hold keeps it alive for the rest of the pass.
        internetProtertyWindowArray_.pop_back();
        d->orderOut();
        // The window awaiting device-info results is forgotten along with its dialog, so a late
        // answer reaches nobody. The first test stops a null pointer from matching a dialog that
        // has no cloud property window.
        if (canConnectionMSGSendWindow() && canConnectionMSGSendWindow() == d->cloudPropertyWindow())
            setCanConnectionMSGSendWindow(nullptr);
    }
    while (!shareTwitterWindowArray_.empty()) {
        std::shared_ptr<VQShareTwitterWindowController> w = shareTwitterWindowArray_.back();
        shareTwitterWindowArray_.pop_back();
        if (w->isWindowLoaded())
            if (ui::Window* win = w->window()) win->orderOut();
        // The controller lives until the next pass, and without this it could still call back into
        // the window during that time.
        w->setDelegate(nullptr);
        // It may be inside its own call: it goes on the loop's next pass.
        ui::appkit::performAfterDelay(w, 0, [] {});
    }
    // 2. A quit that waited for the logout.
    if (allSingleVideoWindowIsClose_ || windowIsClose_) {
        ui::appkit::AppKitApplication::shared().terminate();
        // With the quit under way the rest is skipped: a failed logout shows no message, and the
        // panels stay as they are.
        return;
    }
    // 3.
    if (success) {
        if (addDeviceWindow_) {
            addDeviceWindow_->orderOut();
            ui::appkit::performAfterDelay(addDeviceWindow_, 0, [] {}); // it may be inside its own call
            addDeviceWindow_.reset();
        }
    } else {
        handleCamconnectionError(error);
    }
    // 4. Single-window mode: each window decides for itself, the last one first.
    if (isInSingleVideoType_) {
        // Works on a copy, since a window that decides to close may leave the array while the loop
        // is running.
        const std::vector<SingleWindowRef> windows = videoViewWindowArray_;
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            (*it)->logoutSuccess();
        setLoggedInImages(false);
        if (userViewController_) {
            userViewController_->logoutSuccess();
            userViewController_->willShowUserView();
        }
        // The steps for the grid do not apply in this mode.
        return;
    }
    // 5. The grid: cloud cameras stop, LAN cameras play on.
    for (const ViewRef& v : std::vector<ViewRef>(videoViewControllerArray_)) {
        const sdk::TermDeviceRef d = v->getTerDevice();
        // The copied list keeps this loop valid if stopping a video changes the grid's array.
        // Views without a camera or not playing are passed over, and a camera marked as local
        // keeps its picture, since it does not depend on the account.
        if (v->isPlaying() && d && !d->isLocalDevice) v->stopVideo();
    }
    setLoggedInImages(false);
    if (userViewController_) {
        userViewController_->logoutSuccess();
        userViewController_->willShowUserView();
    }
    // The selected view may be one of those just stopped, so its state is set again after the loop
    // and the panel update.
    setViewState(seletedVideoViewController_);
}

// ---- the account panel's other operations

void VQMultiVideoWindowController::onAddDeviceSuccess() {
    showPromptMessage("kIpcamAddDeviceSuccess", kCloudMessageSec);
    if (addDeviceWindow_) {
        addDeviceWindow_->orderOut();
        ui::appkit::performAfterDelay(addDeviceWindow_, 0, [] {}); // it may be inside its own call
        addDeviceWindow_.reset();
    }
    // The own panel is told before the single windows, and it hears this in both modes, unlike the
    // password and login-info results further down.
    if (userViewController_) userViewController_->addDeviceSuccess();
    postToSingleWindows(SingleWindowNote::AddDeviceSuccess);
}

void VQMultiVideoWindowController::onAddDeviceFail(int64_t error) {
    handleCamconnectionError(error);
}

void VQMultiVideoWindowController::onRemoveDeviceSuccess() {
    // Removal shows no message of its own; the panels alone reflect it.
    if (userViewController_) userViewController_->deleteDeviceSuccess();
    postToSingleWindows(SingleWindowNote::RemoveDeviceSuccess);
}

void VQMultiVideoWindowController::onRemoveDeviceFail(int64_t error) {
    handleCamconnectionError(error);
}

void VQMultiVideoWindowController::onRegisterDeviceSuccess() {
    // The own panel already shows the log-in form the registration came from.
    showPromptMessage("kIpcamRegisterSuccess", kCloudMessageSec);
    postToSingleWindows(SingleWindowNote::RegisterDeviceSuccess);
}

void VQMultiVideoWindowController::onRegisterDeviceFail(int64_t error) {
    handleCamconnectionError(error);
}

// In single-window mode the hidden main panel is left alone: the windows' panels hear it.
void VQMultiVideoWindowController::onClaimPasswordSuccess() {
    showPromptMessage("kIpcamGetPwdViewGetPasswordSuccess", kCloudMessageSec);
    if (isInSingleVideoType_)
        postToSingleWindows(SingleWindowNote::ClaimPasswordSuccess);
    else if (userViewController_)
        userViewController_->getPwdSuccess();
}

void VQMultiVideoWindowController::onClaimPasswordFail(int64_t error) {
    handleCamconnectionError(error);
}

void VQMultiVideoWindowController::onModifyLoginInfoSuccess() {
    showPromptMessage("kIpcamModifyViewSuccess", kCloudMessageSec);
    // Exactly one side hears this: the single windows in their mode, otherwise the main panel if
    // there is one. The message above appears in either case.
    if (isInSingleVideoType_)
        postToSingleWindows(SingleWindowNote::ModifyLoginInfoSuccess);
    else if (userViewController_)
        userViewController_->modifyUserInfoSuccess();
}

void VQMultiVideoWindowController::onModifyLoginInfoFail(int64_t error) {
    handleCamconnectionError(error);
}

void VQMultiVideoWindowController::onResetLoginInfoSuccess() {
    showPromptMessage("kIpcamResetLoginInfoSuccess", kCloudMessageSec);
    if (isInSingleVideoType_)
        postToSingleWindows(SingleWindowNote::ResetLoginInfoSuccess);
    else if (userViewController_)
        userViewController_->resetSuccess();
}

void VQMultiVideoWindowController::onResetLoginInfoFail(int64_t error) {
    handleCamconnectionError(error);
}

// ---- a cloud property window's device-info request

void VQMultiVideoWindowController::onQueryDeviceInfoSuccess(const std::map<std::string, std::string>& info) {
    // If the property window has gone in the meantime, the answer is dropped.
    if (auto* w = canConnectionMSGSendWindow()) w->userProtertyViewRefreshSuccess(info);
}

void VQMultiVideoWindowController::onQueryDeviceInfoFail(int64_t error) {
    // The user sees the message from here, while the property window gets the raw code to end its
    // own request.
    handleCamconnectionError(error);
    if (auto* w = canConnectionMSGSendWindow()) w->userProtertyViewRefreshFail(error);
}

void VQMultiVideoWindowController::onConfigureDeviceInfoSuccess() {
    // The property window is told first and does not wait for the new list, which arrives later as
    // a result of its own.
    if (auto* w = canConnectionMSGSendWindow()) w->userProtertyViewApplySuccess();
    refreshAfterDeviceInfoChange();
}

void VQMultiVideoWindowController::onConfigureDeviceInfoFail(int64_t error) {
    handleCamconnectionError(error);
    if (auto* w = canConnectionMSGSendWindow()) w->userProtertyViewApplyFail(error);
    // A failed change also asks for the list, so that what is shown matches what the cloud holds.
    refreshAfterDeviceInfoChange();
}

// Only a request that cannot be started is reported here. Once it is under way, its outcome comes
// back through onRefreshNetworkDeviceListSuccess or onRefreshNetworkDeviceListFail.
void VQMultiVideoWindowController::refreshAfterDeviceInfoChange() {
    sdk::SdkError error = 0;
    // Without an account the request is never made and the error would still be 0, so the
    // not-logged-in code stands in for it.
    if (!account_ || !account_->refreshNetworkDeviceList(kRefreshAfterChangeSec, &error))
        handleCamconnectionError(account_ ? error : sdk::SdkError(sdk::kSdkErrNotLoggedIn));
}

} // namespace vq::app
