/*
 * Builds the dialogs and the client settings window that the main window asks for, and turns what
 * each window reports into a small set of calls on its owner. A request goes to
 * makeMainWindowDialog, which wraps the matching window in an adapter, makes the adapter the
 * window's delegate and fills in the request's data. Window events then travel through the adapter
 * to the owner, which is held weakly and may be gone. An owner may drop the adapter while being
 * told, so each report first takes a strong reference to itself. installSettingsWindows registers
 * the makers as the defaults.
 */
#include "settings/MainWindowDialogs.h"

#include "app/account/VQUserViewController.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "settings/VQAddDeviceWindowController.h"
#include "settings/VQAuthenAdminInfoWindowController.h"
#include "settings/VQLocalProtertySettingWindowController.h"
#include "settings/VQSetAdminPasswordWindowController.h"
#include "settings/VQSoftwareSettingWindowController.h"
#include "settings/VQTermDeviceAdminInfoWindowController.h"

namespace vq::app {

namespace {

// A real window as a grid window's dialog; it is also the window's delegate, so what the window
// reports reaches the grid window as the dialog's login or end.
template <class W> class WindowDialog : public CameraDialog, public std::enable_shared_from_this<WindowDialog<W>> {
public:
    // Takes only the kind and the owner from the request; the maker hands the device and the rest
    // to the window afterwards.
    explicit WindowDialog(const CameraDialogRequest& r) : kind_(r.kind), owner_(r.owner) {}
    CameraDialogKind kind() const override { return kind_; }
    void bringToFront() override { window->showWindow(); }
    // Asks whether the window is loaded before fetching it, so hiding a dialog that was never
    // shown does not touch its window. The fetched pointer can still be null.
    void orderOut() override {
        if (window->isWindowLoaded())
            if (ui::Window* w = window->window()) w->orderOut();
    }
    // Created together with the dialog and held by it. It is public so that the maker can
    // configure it.
    std::shared_ptr<W> window = std::make_shared<W>();

protected:
    // The common exit of the dialogs. It needs the dialog to be held by a shared_ptr already,
    // since shared_from_this throws otherwise; the maker's make_shared provides that. With the
    // owner gone, the report is dropped.
    void ended(CameraDialogEnd how) {
        auto keep = this->shared_from_this(); // the owner may let this dialog go
        if (auto o = owner_.lock()) o->cameraDialogFinished(*this, how);
    }
    CameraDialogKind kind_;
    // Weak, so that a dialog held by its owner does not keep that owner alive in turn.
    std::weak_ptr<CameraDialogOwner> owner_;
};

// A successful login is not reported as an end: the owner gets cameraDialogLoggedIn with the next
// action and decides what follows. Only cancel and close go through ended().
class LoginDialog final : public WindowDialog<VQAuthenAdminInfoWindowController>,
                          public VQAuthenAdminInfoWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    void authentication() override { window->authentication(); }
    std::shared_ptr<sdk::Dict> nextAction() const override { return window->nextActionDict(); }
    void onAuthenAdminInfoSuccess(VQAuthenAdminInfoWindowController&, const std::shared_ptr<sdk::Dict>& next) override {
        // Same guard as in ended(): the owner may let the dialog go during the call.
        auto keep = shared_from_this();
        if (auto o = owner_.lock()) o->cameraDialogLoggedIn(*this, next);
    }
    void onAuthenAdminInfoWindowCancel(VQAuthenAdminInfoWindowController&) override { ended(CameraDialogEnd::Cancel); }
    void onAuthenAdminInfoWindowClose(VQAuthenAdminInfoWindowController&) override { ended(CameraDialogEnd::Close); }
};

// Reports just close and cancel. A finished write inside the window is not passed on as Done.
class LanSettingsDialog final : public WindowDialog<VQLocalProtertySettingWindowController>,
                                public VQLocalProtertySettingWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    void onLocalProtertySettingWindowClose(VQLocalProtertySettingWindowController&) override {
        ended(CameraDialogEnd::Close);
    }
    void onLocalProtertySettingWindowCancel(VQLocalProtertySettingWindowController&) override {
        ended(CameraDialogEnd::Cancel);
    }
};

// Success ends the dialog as Done; there is no cancel report here.
class AdminAccountDialog final : public WindowDialog<VQTermDeviceAdminInfoWindowController>,
                                 public VQTermDeviceAdminInfoWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    void onTermDeviceAdminInfoWindowSuccess(VQTermDeviceAdminInfoWindowController&) override {
        ended(CameraDialogEnd::Done);
    }
    void onTermDeviceAdminInfoWindowClose(VQTermDeviceAdminInfoWindowController&) override {
        ended(CameraDialogEnd::Close);
    }
};

class VideoPasswordDialog final : public WindowDialog<VQSetAdminPasswordWindowController>,
                                  public VQSetAdminPasswordWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    void onSetAdminPasswordSuccess(VQSetAdminPasswordWindowController&) override { ended(CameraDialogEnd::Done); }
    void onSetAdminPasswordoWindowCancel(VQSetAdminPasswordWindowController&) override {
        ended(CameraDialogEnd::Cancel);
    }
    void onSetAdminPasswordWindowClose(VQSetAdminPasswordWindowController&) override { ended(CameraDialogEnd::Close); }
};

class CloudPropertyDialog final : public WindowDialog<VQInternetProtertySettingWindowController>,
                                  public VQInternetProtertySettingWindowControllerDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    // A plain pointer that owns nothing: it is good only as long as something, normally this
    // dialog, holds the window.
    VQInternetProtertySettingWindowController* cloudPropertyWindow() const override { return window.get(); }
    // Lists the four messages implemented below and answers false to everything else. A handler
    // added to this class needs its selector here too, or the class will deny having it.
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return s == ui::appkit::sel("onCanConnectionMSGSendWindow:") ||
               s == ui::appkit::sel("onInternetProtertyWindowDone:") ||
               s == ui::appkit::sel("onInternetProtertyWindowCancel:") ||
               s == ui::appkit::sel("onInternetProtertyWindowClose:");
    }
    // An intermediate report, not an end: the owner learns that the request went out and the
    // dialog stays in use.
    void onCanConnectionMSGSendWindow(VQInternetProtertySettingWindowController*) override {
        auto keep = shared_from_this();
        if (auto o = owner_.lock()) o->cameraDialogSentDeviceInfoRequest(*this);
    }
    void onInternetProtertyWindowDone(VQInternetProtertySettingWindowController*) override {
        ended(CameraDialogEnd::Done);
    }
    void onInternetProtertyWindowCancel(VQInternetProtertySettingWindowController*) override {
        ended(CameraDialogEnd::Cancel);
    }
    void onInternetProtertyWindowClose(VQInternetProtertySettingWindowController*) override {
        ended(CameraDialogEnd::Close);
    }
};

// The add-camera windows: let go by the grid window when cancelled or closed.
class AddCloudCameraDialog final : public WindowDialog<VQAddDeviceWindowController>, public VQAddDeviceWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    // There is no camera yet while one is being added, so code that matches dialogs by device must
    // expect null here.
    sdk::TermDeviceRef termDevice() const override { return nullptr; }
    void onAddDeviceWindowCancel() override { ended(CameraDialogEnd::Cancel); }
    void onAddDeviceWindowClose() override { ended(CameraDialogEnd::Close); }
};

class AddLanCameraDialog final : public WindowDialog<VQAddLocalDeviceWindowController>,
                                 public VQAddLocalDeviceWindowDelegate {
public:
    using WindowDialog::WindowDialog;
    sdk::TermDeviceRef termDevice() const override { return nullptr; }
    // The entered address goes to the owner as a request to add the camera, without an end report.
    // Cancel and close are the only ends this dialog reports.
    void onAddLocalDeviceWindowDone(const std::map<std::string, std::string>& address) override {
        auto keep = shared_from_this();
        if (auto o = owner_.lock()) o->cameraDialogAddsLocalDevice(*this, address);
    }
    void onAddLocalDeviceWindowCancel() override { ended(CameraDialogEnd::Cancel); }
    void onAddLocalDeviceWindowClose() override { ended(CameraDialogEnd::Close); }
};

// The client settings window reporting to the main window that made it (held weakly: a window
// gone by then hears nothing).
class LinkedSoftwareSettingWindow final : public VQSoftwareSettingWindowController,
                                          public VQSoftwareSettingWindowDelegate {
public:
    explicit LinkedSoftwareSettingWindow(std::weak_ptr<SoftwareSettingReports> owner) : owner_(std::move(owner)) {}
    void onSoftwareSettingWindowDone() override { tell(&SoftwareSettingReports::onSoftwareSettingWindowDone); }
    void onSoftwareSettingWindowDoneWithVoiceFormatChanged() override {
        tell(&SoftwareSettingReports::onSoftwareSettingWindowDoneWithVoiceFormatChanged);
    }
    void onSoftwareSettingWindowApplyWithVoiceFormatChanged() override {
        tell(&SoftwareSettingReports::onSoftwareSettingWindowApplyWithVoiceFormatChanged);
    }
    void onSoftwareSettingWindowCancel() override { tell(&SoftwareSettingReports::onSoftwareSettingWindowCancel); }
    void onSoftwareSettingWindowClose() override { tell(&SoftwareSettingReports::onSoftwareSettingWindowClose); }

private:
    // Every report comes through here as a pointer to member, so the lifetime guard and the check
    // for a missing owner are written once. The owner is unwrapped with get() because shared_ptr
    // has no ->* operator.
    void tell(void (SoftwareSettingReports::*m)()) {
        auto keep = shared_from_this(); // the owner lets this window go
        if (auto o = owner_.lock()) (o.get()->*m)();
    }
    std::weak_ptr<SoftwareSettingReports> owner_;
};

} // namespace

// Returns a configured dialog without showing it; bringToFront does that. Wherever a device is
// passed on, it is set last, after the delegate and any next action or connection, so the window
// has the rest by then. Keep that order when adding a kind.
std::shared_ptr<CameraDialog> makeMainWindowDialog(const CameraDialogRequest& r) {
    switch (r.kind) {
    case CameraDialogKind::Login: {
        auto d = std::make_shared<LoginDialog>(r);
        d->window->setDelegate(d);
        d->window->setNextActionDict(r.nextAction);
        d->window->setTermDevice(r.device);
        return d;
    }
    case CameraDialogKind::LanSettings: {
        auto d = std::make_shared<LanSettingsDialog>(r);
        d->window->setDelegate(d);
        d->window->setTermDevice(r.device);
        return d;
    }
    case CameraDialogKind::AdminAccount: {
        auto d = std::make_shared<AdminAccountDialog>(r);
        d->window->setDelegate(d);
        d->window->setTermDevice(r.device);
        return d;
    }
    case CameraDialogKind::VideoPassword: {
        auto d = std::make_shared<VideoPasswordDialog>(r);
        d->window->setDelegate(d);
        d->window->setTermDevice(r.device);
        return d;
    }
    case CameraDialogKind::CloudProperty: {
        auto d = std::make_shared<CloudPropertyDialog>(r);
        d->window->setCamconnection(r.connection);
        // This window takes its delegate as a plain pointer, unlike the others, so the dialog has
        // to stay alive for as long as the window may report.
        d->window->setDelegate(d.get());
        d->window->setTermDevice(r.device);
        return d;
    }
    case CameraDialogKind::AddCloudCamera: {
        // The connection is wrapped around an empty owner, so the pointer works but its use count
        // is 0 and nothing is deleted at the end. A weak_ptr made from it would count as expired
        // at once.
        auto d = std::make_shared<AddCloudCameraDialog>(r);
        // Not owned: the application's connection outlives its windows.
        d->window->setCamConnection(std::shared_ptr<sdk::CamConnection>(std::shared_ptr<void>(), r.connection));
        d->window->setDelegate(d);
        return d;
    }
    case CameraDialogKind::AddLanCamera: {
        auto d = std::make_shared<AddLanCameraDialog>(r);
        d->window->setDelegate(d);
        return d;
    }
    }
    // Reached only by a kind the switch does not list; callers get null instead of a dialog.
    return nullptr;
}

// The delegate pointer made below shares ownership with w instead of starting a second count on
// the same object, which would delete it twice.
std::shared_ptr<ui::appkit::WindowController>
makeSoftwareSettingWindowFor(const std::weak_ptr<SoftwareSettingReports>& owner) {
    auto w = std::make_shared<LinkedSoftwareSettingWindow>(owner);
    // The window is its own delegate: the delegate lives exactly as long as the window.
    w->setDelegate(
        std::shared_ptr<VQSoftwareSettingWindowDelegate>(w, static_cast<VQSoftwareSettingWindowDelegate*>(w.get())));
    return w;
}

// Has to run before anything relies on these defaults.
void installSettingsWindows() {
    setDefaultCameraDialogMaker(makeMainWindowDialog);
    setDefaultSoftwareSettingMaker(makeSoftwareSettingWindowFor);
    // A code without a key becomes nullopt here, since building a std::string from a null pointer
    // is undefined.
    setCloudErrorKeys([](sdk::SdkError code) -> std::optional<std::string> {
        if (const char* key = comConnectionErrorKey(static_cast<long>(code))) return std::string(key);
        return std::nullopt;
    });
}

} // namespace vq::app
