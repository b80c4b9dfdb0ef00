// The grid window opening cameras: cloud cameras straight into a live view, LAN cameras after the
// camera's administrator login (each LAN action waits in a login window as its next action), the
// dialogs of one camera, its picture folder, and what the live views' open and close results do.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/image/ImageFile.h"
#include "app/lan/LanSettings.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/TermDeviceDelegate.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

namespace {

constexpr const char* kNoEmptyViewKey = "kIpcamOpenTermDeviceFialForNoEmptyVideoView";
constexpr float kNoEmptyViewSec = 2.0f;
constexpr double kRenameTimeoutSec = 5.0;
constexpr const char* kStoreFilePathDefault = "qorv_ipcam_storeFilePath";
// The limit by itself does not refuse a camera: openInGrid also requires that every view is
// playing.
constexpr size_t kMaxGridViews = 25;

// A static inside the function is constructed on first use, so a maker can be set during start-up
// in any order of files. Until then it is empty and makeDialog returns null.
CameraDialogMaker& defaultMaker() {
    static CameraDialogMaker maker;
    return maker;
}

// A null device and one without a number both give empty text, so callers can compare serials
// without testing either first.
std::string serialOf(const sdk::TermDeviceRef& d) {
    return d ? d->deviceNumber.value_or("") : std::string{};
}

// stat follows symbolic links, so a link to a folder counts as one. A missing or unreachable path
// gives false.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; false when a part cannot be made.
bool makeFolders(const std::string& path) {
    // Each prefix that ends before a slash is made in turn, then the whole path. For "/a/b" that
    // is "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 keeps a leading slash from giving an
    // empty first part.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        // A part that exists already is fine, which makes repeated calls harmless.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file of that name, so the end result is checked once
    // more. An empty path skips the loop and fails here.
    return isFolder(path);
}

// A dialog reports its end from inside its window's close: it goes once that has returned.
void keepUntilNextPass(const std::shared_ptr<CameraDialog>& dialog) {
    // The queued call holds its own copy of the pointer, so the caller may erase its list entry
    // right after this.
    ui::appkit::performAfterDelay(dialog, 0, [] {});
}

} // namespace

void setDefaultCameraDialogMaker(CameraDialogMaker maker) {
    // Applies to dialogs made from now on, and just to windows that have no makeCameraDialog_ of
    // their own.
    defaultMaker() = std::move(maker);
}

const CameraDialogMaker& defaultCameraDialogMaker() {
    return defaultMaker();
}

// The switch has no default, so a compiler can warn when a new kind lacks its name. A value
// outside the enum gives an empty text, never a null pointer.
const char* nibOfCameraDialog(CameraDialogKind kind) {
    switch (kind) {
    case CameraDialogKind::Login:
        return "VQAuthenAdminInfoWindowController";
    case CameraDialogKind::LanSettings:
        return "VQLocalProtertySettingWindow";
    case CameraDialogKind::AdminAccount:
        return "VQTermDeviceAdminInfoWindowController";
    case CameraDialogKind::VideoPassword:
        return "VQSetAdminPasswordWindowController";
    case CameraDialogKind::CloudProperty:
        return "VQInternetProtertySettingWindow";
    case CameraDialogKind::AddCloudCamera:
        return "VQAddDeviceWindowController";
    case CameraDialogKind::AddLanCamera:
        return "VQAddLocalDeviceWindowController";
    }
    return "";
}

// The dialogs' reports reach the window while it lives; afterwards they go nowhere.
class VQMultiVideoWindowController::DialogOwner : public CameraDialogOwner {
public:
    // The plain pointer adds no ownership; the window holds this object in dialogOwner_ and hands
    // the same one to every dialog.
    explicit DialogOwner(VQMultiVideoWindowController* w) : w_(w) {}
    void cameraDialogLoggedIn(CameraDialog& dialog, const std::shared_ptr<sdk::Dict>& next) override {
        w_->runNextAction(dialog, next);
    }
    void cameraDialogEnded(CameraDialog& dialog) override { w_->cameraDialogEnded(dialog); }
    void cameraDialogFinished(CameraDialog& dialog, CameraDialogEnd how) override {
        w_->cameraDialogFinished(dialog, how);
    }
    void cameraDialogSentDeviceInfoRequest(CameraDialog& dialog) override { w_->onCanConnectionMSGSendWindow(dialog); }
    void cameraDialogAddsLocalDevice(CameraDialog&, const std::map<std::string, std::string>& address) override {
        w_->onAddLocalDeviceWindowDone(address);
    }

private:
    VQMultiVideoWindowController* w_;
};

// ---- opening into the grid

void VQMultiVideoWindowController::openInGrid(const sdk::TermDeviceRef& device) {
    // Finds a view for the camera: the selected one when idle, otherwise the first idle one in
    // grid order. With views 1 and 2 playing, 3 idle and 1 selected, the camera goes to view 3,
    // which becomes the selection.
    if (!device) return;
    // This runs before the views are counted, so the tests below see the grid as it leaves it.
    judgeVideViewIsFullFilled();
    const bool allPlaying = std::all_of(videoViewControllerArray_.begin(), videoViewControllerArray_.end(),
                                        [](const ViewRef& v) { return v->isPlaying(); });
    // Both conditions are needed: 25 views with one idle still take the camera, and so the message
    // appears just when 25 or more views all play.
    if (videoViewControllerArray_.size() >= kMaxGridViews && allPlaying) {
        showPromptMessage(kNoEmptyViewKey, kNoEmptyViewSec);
        return;
    }
    // An empty grid also passes the all-playing test, since all_of is true for no elements; this
    // return protects front() below.
    if (videoViewControllerArray_.empty()) return;
    // The call must leave a selection behind, because the next lines use it as the target.
    if (!seletedVideoViewController_) videoViewHasSelected(videoViewControllerArray_.front().get());
    GridVideoView* target = seletedVideoViewController_;
    if (target->isPlaying()) {
        auto idle = std::find_if(videoViewControllerArray_.begin(), videoViewControllerArray_.end(),
                                 [](const ViewRef& v) { return !v->isPlaying(); });
        if (idle == videoViewControllerArray_.end()) return;
        target = idle->get();
        seletedVideoViewController_ = target;
    }
    // The order matters: the view gets its camera first, is then selected so that the selection
    // code sees that camera, and starts playing last.
    target->setTermDevice(device);
    videoViewHasSelected(target);
    target->playVideo();
}

void VQMultiVideoWindowController::OpenDevice(const sdk::TermDeviceRef& device) {
    openInGrid(device);
}

void VQMultiVideoWindowController::openLocalDeviceAfterAuthencation(const sdk::TermDeviceRef& device) {
    // An empty or missing password means there is no login to open the camera with, so nothing is
    // opened.
    if (!device || device->localPassword.value_or("").empty()) return;
    openInGrid(device);
}

// Moves the selection to the view that shows this camera; no playback is started. When no view has
// it, the selection stays as it was.
void VQMultiVideoWindowController::termDeviceHasOpen(const sdk::TermDeviceRef& device) {
    if (!device) return;
    for (auto& v : videoViewControllerArray_) {
        if (v->getTerDevice() != device) continue; // the very object, not an equal one
        videoViewHasSelected(v.get());
        return;
    }
}

void VQMultiVideoWindowController::localTermDeviceHasOpen(const sdk::TermDeviceRef& device) {
    termDeviceHasOpen(device);
}

// ---- dialogs

std::shared_ptr<CameraDialog> VQMultiVideoWindowController::makeDialog(CameraDialogKind kind,
                                                                       const sdk::TermDeviceRef& device,
                                                                       std::shared_ptr<sdk::Dict> nextAction) {
    // A maker set on this window goes before the shared default. With neither there is no dialog,
    // and each caller treats null as nothing to show.
    const CameraDialogMaker& maker = makeCameraDialog_ ? makeCameraDialog_ : defaultCameraDialogMaker();
    if (!maker) return nullptr;
    // One owner is made on first need and shared by all dialogs of this window.
    if (!dialogOwner_) dialogOwner_ = std::make_shared<DialogOwner>(this);
    CameraDialogRequest request;
    request.kind = kind;
    request.device = device;
    request.nextAction = std::move(nextAction);
    request.connection = camConnection_;
    request.owner = dialogOwner_;
    return maker(request);
}

void VQMultiVideoWindowController::startLogin(const sdk::TermDeviceRef& device, sdk::Dict nextAction) {
    auto login = makeDialog(CameraDialogKind::Login, device, std::make_shared<sdk::Dict>(std::move(nextAction)));
    if (!login) return;
    // The login is listed before it starts. Should it report success from inside authentication(),
    // runNextAction would ignore it if it were not in the list yet.
    localAuthenWindowArray_.push_back(login);
    login->authentication();
}

void VQMultiVideoWindowController::openLocalDevice(const sdk::TermDeviceRef& device) {
    if (!device) return;
    const std::string serial = serialOf(device);
    // Cameras added by address are handled apart, as their common serial cannot tell one from
    // another.
    if (serial == kAddedByAddressSerial) {
        if (!device->localPassword.value_or("").empty()) {
            openInGrid(device);
            return;
        }
        // Matched by address: every camera added by address has the same serial.
        const std::string ip = device->localIp.value_or("");
        bool shown = false;
        // The loop runs over a copy, since it goes on after bringToFront and must not depend on
        // the list staying unchanged. Every login window for this address comes forward, not just
        // the first.
        for (auto& w : DialogList(localAuthenWindowArray_)) {
            const sdk::TermDeviceRef other = w->termDevice();
            if (!other || other->localIp.value_or("") != ip) continue;
            w->bringToFront();
            shown = true;
        }
        if (shown) return;
        // Nothing is remembered for an address, so the login asks at once.
        auto login = makeDialog(CameraDialogKind::Login, device,
                                std::make_shared<sdk::Dict>(sdk::Dict{{kNextActionKey, kNextActionIsOpenVideo}}));
        if (!login) return;
        localAuthenWindowArray_.push_back(login);
        login->bringToFront();
        return;
    }
    // One login for each serial: a waiting one comes forward instead of a second being made. The
    // plain list is enough here, as the loop ends after the first call.
    for (auto& w : localAuthenWindowArray_) {
        if (serialOf(w->termDevice()) != serial) continue;
        w->bringToFront();
        return;
    }
    startLogin(device, {{kNextActionKey, kNextActionIsOpenVideo}});
}

// Looks first for an open window of the wanted kind, then for a waiting login of the same camera,
// and starts a login when there is neither. The window asked for is made later, by runNextAction.
void VQMultiVideoWindowController::showLocalDialog(const sdk::TermDeviceRef& device, DialogList& open,
                                                   sdk::Dict nextAction) {
    if (!device) return;
    // The action must be in the dictionary, as the result is used without a test; each caller in
    // this file puts it there.
    const std::string action = *sdk::textFor(nextAction, kNextActionKey);
    if (action == kNextActionIsProterty) {
        // Every settings window comes forward when this camera has one.
        const bool has = std::any_of(open.begin(), open.end(), [&](auto& w) { return w->termDevice() == device; });
        if (has) {
            for (auto& w : DialogList(open))
                w->bringToFront();
            return;
        }
    } else if (&open != &localAuthenWindowArray_) {
        for (auto& w : open) {
            if (w->termDevice() != device) continue;
            w->bringToFront();
            return;
        }
    }
    const std::string serial = serialOf(device);
    // A waiting login keeps the next action it was made with; the new one is not added to it. A
    // rename asked for while an open-video login waits brings that login forward, and it still
    // opens the video.
    for (auto& w : localAuthenWindowArray_) {
        if (serialOf(w->termDevice()) != serial) continue;
        w->bringToFront();
        return;
    }
    startLogin(device, std::move(nextAction));
}

void VQMultiVideoWindowController::showLocalDeviceProtertyView(const sdk::TermDeviceRef& device) {
    showLocalDialog(device, setTermDeviceProtertyArray_, {{kNextActionKey, kNextActionIsProterty}});
}

void VQMultiVideoWindowController::showLocalUserProtertyView(const sdk::TermDeviceRef& device) {
    showLocalDialog(device, setTermDeviceAdminInfoArray_, {{kNextActionKey, kNextActionIsUserInfo}});
}

void VQMultiVideoWindowController::showLocalPasswordView(const sdk::TermDeviceRef& device) {
    showLocalDialog(device, setTermDeviceVideoPasswordArray_, {{kNextActionKey, kNextActionIsPassword}});
}

void VQMultiVideoWindowController::changeLocalTermDeviceName(const sdk::TermDeviceRef& device,
                                                             const std::string& name) {
    // A rename has no window of its own to look for: only the login's.
    showLocalDialog(device, localAuthenWindowArray_,
                    {{kNextActionKey, kNextActionIsDeviceName}, {kNextActionDeviceNameKey, name}});
}

void VQMultiVideoWindowController::showLocalDialogAfterAuthentication(const sdk::TermDeviceRef& device,
                                                                      CameraDialogKind kind, DialogList& list) {
    // Does not look for an open window again, as showLocalDialog did so before the login. The
    // dialog is listed before it is shown, so a report of its end finds an entry to remove.
    if (!device) return;
    auto dialog = makeDialog(kind, device);
    if (!dialog) return;
    list.push_back(dialog);
    dialog->bringToFront();
}

void VQMultiVideoWindowController::showLocalDeviceProtertyViewAfterAuthentication(const sdk::TermDeviceRef& device) {
    showLocalDialogAfterAuthentication(device, CameraDialogKind::LanSettings, setTermDeviceProtertyArray_);
}

void VQMultiVideoWindowController::showLocalUserProtertyViewAfterAuthentication(const sdk::TermDeviceRef& device) {
    showLocalDialogAfterAuthentication(device, CameraDialogKind::AdminAccount, setTermDeviceAdminInfoArray_);
}

void VQMultiVideoWindowController::showLocalPasswordViewAfterAuthentication(const sdk::TermDeviceRef& device) {
    showLocalDialogAfterAuthentication(device, CameraDialogKind::VideoPassword, setTermDeviceVideoPasswordArray_);
}

void VQMultiVideoWindowController::changeLocalTermDeviceNameAfterAuthentication(const sdk::TermDeviceRef& device,
                                                                                const std::string& name) {
    if (!device) return;
    auto setting = makeRenameLocalSetting_ ? makeRenameLocalSetting_() : makeLocalSetting();
    if (!setting) return;
    // The receiver is set before the request goes out, so the reply has somewhere to go.
    setting->setDelegate(localSettingDelegate_ ? localSettingDelegate_ : localSettingResults());
    sdk::SdkError error{};
    // A refusal shows nothing in this window.
    if (!setting->setName(device, name, kRenameTimeoutSec, &error)) return;
    const std::string serial = serialOf(device);
    // Kept just for an accepted request: the tag leads onSetNameFinished to the camera and to the
    // new name in localSettingDict_, and the array holds the setting until its reply.
    setting->setTag(serial);
    localSettingDict_[serial] = name;
    localSettingArray_.push_back(std::move(setting));
}

void VQMultiVideoWindowController::runNextAction(CameraDialog& login, const std::shared_ptr<sdk::Dict>& next) {
    // The login's work is done: it leaves the list before its action may open another.
    std::shared_ptr<CameraDialog> held;
    // A login that was cancelled, closed or already served is not in the list, so its action
    // cannot run, nor run twice.
    auto it = std::find_if(localAuthenWindowArray_.begin(), localAuthenWindowArray_.end(),
                           [&](auto& w) { return w.get() == &login; });
    if (it == localAuthenWindowArray_.end()) return;
    // Keeps the login alive for the rest of this method, because it is still asked for its camera
    // after the erase.
    held = *it;
    keepUntilNextPass(held);
    localAuthenWindowArray_.erase(it);
    const sdk::TermDeviceRef device = login.termDevice();
    if (!next || !device) return;
    // A login without a next action, or without a camera, ends here after leaving the list. The
    // text belongs to the dictionary, which must stay unchanged while it is compared.
    const std::string* action = sdk::textFor(*next, kNextActionKey);
    if (!action) return;
    if (*action == kNextActionIsOpenVideo) {
        // In single-window mode the camera gets a window of its own.
        if (isInSingleVideoType_)
            openLocalCameraAfterAuthenticationIn(device, *next);
        else
            openLocalDeviceAfterAuthencation(device);
    }
    if (*action == kNextActionIsProterty) showLocalDeviceProtertyViewAfterAuthentication(device);
    if (*action == kNextActionIsUserInfo) showLocalUserProtertyViewAfterAuthentication(device);
    if (*action == kNextActionIsPassword) showLocalPasswordViewAfterAuthentication(device);
    // A rename needs a second entry with the name; without it nothing is sent. With "Yard" there,
    // the camera is asked to take the name "Yard".
    if (*action == kNextActionIsDeviceName)
        if (const std::string* name = sdk::textFor(*next, kNextActionDeviceNameKey))
            changeLocalTermDeviceNameAfterAuthentication(device, *name);
}

// Null stands for the two add-camera kinds, which are held in single members and not in lists. The
// pointer leads to the window's own list, so an erase through it is lasting.
VQMultiVideoWindowController::DialogList* VQMultiVideoWindowController::listOf(CameraDialogKind kind) {
    switch (kind) {
    case CameraDialogKind::Login:
        return &localAuthenWindowArray_;
    case CameraDialogKind::LanSettings:
        return &setTermDeviceProtertyArray_;
    case CameraDialogKind::AdminAccount:
        return &setTermDeviceAdminInfoArray_;
    case CameraDialogKind::VideoPassword:
        return &setTermDeviceVideoPasswordArray_;
    case CameraDialogKind::CloudProperty:
        return &internetProtertyWindowArray_;
    default:
        return nullptr;
    }
}

void VQMultiVideoWindowController::cameraDialogEnded(CameraDialog& dialog) {
    if (DialogList* list = listOf(dialog.kind())) {
        // Removes one entry and does not order the window out. A dialog that cameraDialogFinished
        // has removed already is not found, so both reports may come for the same one.
        auto it = std::find_if(list->begin(), list->end(), [&](auto& w) { return w.get() == &dialog; });
        if (it != list->end()) {
            keepUntilNextPass(*it);
            list->erase(it);
        }
    }
    // The add-camera windows are made once and kept.
}

void VQMultiVideoWindowController::setInternetDeviceProterty(const sdk::TermDeviceRef& device) {
    // One property window for each camera object: an open one is raised, otherwise one is made. A
    // cloud camera needs no administrator login first, so the dialog opens directly.
    if (!device) return;
    for (auto& w : internetProtertyWindowArray_) {
        if (w->termDevice() != device) continue;
        w->bringToFront();
        return;
    }
    auto dialog = makeDialog(CameraDialogKind::CloudProperty, device);
    if (!dialog) return;
    internetProtertyWindowArray_.push_back(dialog);
    dialog->bringToFront();
}

void VQMultiVideoWindowController::addInternetDevice() {
    // While one is held, a further request raises that same window. If no dialog could be made the
    // member stays empty, and the next request tries again.
    if (!addDeviceWindow_) addDeviceWindow_ = makeDialog(CameraDialogKind::AddCloudCamera, nullptr);
    if (addDeviceWindow_) addDeviceWindow_->bringToFront();
}

void VQMultiVideoWindowController::addLocalDevice() {
    if (!addLocalDeviceWindow_) addLocalDeviceWindow_ = makeDialog(CameraDialogKind::AddLanCamera, nullptr);
    if (addLocalDeviceWindow_) addLocalDeviceWindow_->bringToFront();
}

// ---- the picture folder

void VQMultiVideoWindowController::openInternetDeviceFolder(const sdk::TermDeviceRef& device) {
    auto& services = ui::appkit::AppKitApplication::shared().services();
    // Without a camera, the folder service or the shell nothing is made on disk.
    if (!device || !services.folders || !services.shell) return;
    const std::string home = services.folders->home();
    const std::string base = home + "/Pictures/Ipcam";
    // The default folder is made even when a store path is set, because it is what gets shown when
    // the camera's own folder does not exist.
    makeFolders(base);
    // The serial names a folder only through the safe-name rule.
    const std::string name = fileNameOfSerial(serialOf(device));
    const std::string store =
        services.defaults ? services.defaults->text(kStoreFilePathDefault).value_or("") : std::string{};
    // With a store path of "/Volumes/Cam" and the name "A1" this gives "/Volumes/Cam/Ipcam/A1";
    // without one it is "A1" under Pictures/Ipcam in the home folder.
    const std::string folder = !store.empty() ? store + "/Ipcam/" + name : base + "/" + name;
    // An empty name would leave the path pointing at the parent folder, which may well exist, so
    // it is ruled out before the disk is asked.
    services.shell->reveal(!name.empty() && isFolder(folder) ? folder : base);
}

// ---- the live views' results

void VQMultiVideoWindowController::openTermDeviceSuccessIn(GridVideoView*) {
    // The view that opened is not used: layout and controls follow the selected view, which may be
    // another one. Nothing selected skips the layout only.
    if (userViewController_) userViewController_->openDeviceSuccess();
    if (seletedVideoViewController_) seletedVideoViewController_->layoutImageView();
    setViewState(seletedVideoViewController_);
}

void VQMultiVideoWindowController::openTermDeviceFailIn(GridVideoView* view) {
    if (view)
        if (const sdk::TermDeviceRef device = view->getTerDevice()) device->setDelegate(idleCameraDelegate_);
    setViewState(seletedVideoViewController_);
}

void VQMultiVideoWindowController::closeTermDeviceResultIn(GridVideoView* view) {
    auto& app = ui::appkit::AppKitApplication::shared();
    // Held: a quit below may let the grid's views go.
    const sdk::TermDeviceRef device = view ? view->getTerDevice() : nullptr;
    // While the window closes, each view's result repeats this test, and the one that finds every
    // camera closed goes on to end the program. Views without a camera count as closed.
    if (windowIsClose_) {
        const bool allClosed =
            std::all_of(videoViewControllerArray_.begin(), videoViewControllerArray_.end(), [](const ViewRef& v) {
                const sdk::TermDeviceRef d = v->getTerDevice();
                return !d || d->state() == sdk::kTermClosed;
            });
        if (allClosed) {
            if (account_ && account_->isLoggedIn()) {
                sdk::SdkError error{};
                // Logged in, the program logs out first and quits here just when that request is
                // refused; an accepted logout leaves the program running at this point.
                if (!account_->logout(kCloseLogoutTimeoutSec, &error)) app.terminate();
            } else {
                // Nothing is left to wait for: the window's close ends the program.
                app.terminate();
            }
        }
    }
    // Not logged in here: a logout is under way or done.
    if (device && !device->isLocalDevice && !(account_ && account_->isLoggedIn())) {
        const bool cloudStillPlays =
            std::any_of(videoViewControllerArray_.begin(), videoViewControllerArray_.end(), [](const ViewRef& v) {
                const sdk::TermDeviceRef d = v->getTerDevice();
                return v->isPlaying() && d && !d->isLocalDevice;
            });
        // The panel changes to its logged-out state with the last playing cloud view. With two
        // still playing, the first close finds the other and does nothing; LAN views do not hold
        // it up.
        if (!cloudStillPlays && userViewController_) {
            userViewController_->logoutSuccess();
            userViewController_->willShowUserView();
        }
        return;
    }
    // From here the camera's property results reach the window through the idle receiver again, as
    // after a failed open.
    if (device) device->setDelegate(idleCameraDelegate_);
    if (userViewController_) userViewController_->closeDeviceSuccess();
    setViewState(seletedVideoViewController_);
}

void VQMultiVideoWindowController::openTermDeviceSuccess(VQVideoViewController* view) {
    openTermDeviceSuccessIn(gridViewOf(view));
}

void VQMultiVideoWindowController::openTermDeviceFail(VQVideoViewController* view) {
    openTermDeviceFailIn(gridViewOf(view));
}

void VQMultiVideoWindowController::closeTermDeviceSuccess(VQVideoViewController* view) {
    closeTermDeviceResultIn(gridViewOf(view));
}

void VQMultiVideoWindowController::closeTermDeviceFail(VQVideoViewController* view) {
    // A failed close is handled like a successful one, so a closing window still makes its test. A
    // camera whose state is not closed keeps that test from passing.
    closeTermDeviceResultIn(gridViewOf(view));
}

} // namespace vq::app
