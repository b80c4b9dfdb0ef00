// The main window as the hub of the single windows: it makes them, opens cameras in new or idle
// ones (the camera administrator login first for LAN cameras), relays their requests to its own
// actions, forgets them when they close (the last one ends the application), takes their
// playing views back into the grid, and posts them its notifications.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/image/ImageFile.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/NotificationCenter.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

namespace {

// Both ways into a new window test the list against this cap first; createSingleWindow doesn't.
// With 24 windows listed a 25th still opens, and the next request gets the prompt instead.
constexpr size_t kMaxSingleWindows = 25;
constexpr const char* kNoEmptyWindowKey = "kIpcamOpenTermDeviceFialForNoEmptyVideoView";
constexpr float kNoEmptyWindowSec = 2.0f;
constexpr const char* kStoreFilePathDefault = "qorv_ipcam_storeFilePath";
constexpr const char* kIsSingleTypeDefault = "qorv_ipcam_isSingleType";
// The entry of a login's next action that names the window to open the camera in.
constexpr const char* kNextActionWindowKey = "window";

using ui::appkit::NotificationCenter;

// stat follows symbolic links, so a link to a folder counts as one. A missing or unreachable path
// gives false.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; false when a part cannot be made.
bool makeFolders(const std::string& path) {
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" at i = 2
    // and "/a/b" at i = 4. Starting at 1 keeps a leading slash from yielding an empty prefix.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        // EEXIST is the normal case for the upper parts, but mkdir also reports it when a plain
        // file has the name, so the final isFolder settles the result. It also makes an empty path
        // fail, since the loop never runs for one.
        if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return isFolder(path);
}

// A null device and a device without a number both give "", so callers can compare serials without
// a null check of their own.
std::string serialOf(const sdk::TermDeviceRef& d) {
    return d ? d->deviceNumber.value_or("") : std::string{};
}

} // namespace

// ---- making and registering

VQMultiVideoWindowController::SingleWindowRef
VQMultiVideoWindowController::createSingleWindow(const sdk::TermDeviceRef& device) {
    // The factory, when set, replaces the default window. If it returns null, nothing has been
    // registered or listed yet, so there is nothing to undo.
    SingleWindowRef w = makeSingleWindow_ ? makeSingleWindow_() : std::make_shared<VQSingleVideoWindowController>();
    if (!w) return nullptr;
    w->setDelegate(this);
    w->setCamConnection(camConnection_);
    // Captures a copy of account_ rather than this, so the check reads no member of the main
    // window and keeps asking the account held when the window was made.
    w->setLoggedInCheck([account = account_] { return account && account->isLoggedIn(); });
    w->setIdleCameraDelegate(idleCameraDelegate_);
    w->setThumbnailFolder(thumbnailFolder_); // the preset pictures the grid shows
    w->setVideoViewController(makeVideoView_());
    w->setTermDevice(device);
    // Observing and listing come before openVideo, so anything reported during that call already
    // finds the window in the list and listening.
    addWindowObserver(w.get());
    videoViewWindowArray_.push_back(w);
    syncSingleWindowViews();
    w->showWindow();
    w->prepareForSingleViewWindow(localDeviceList_);
    w->openVideo();
    return w;
}

// Registers the window for each kind under its own token, limited to posts whose sender is this
// main window. The callback holds a bare pointer, so removeWindowObserver has to run before the
// window can be destroyed.
void VQMultiVideoWindowController::addWindowObserver(VQSingleVideoWindowController* window) {
    if (!window) return;
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& kind : SingleWindowNote::kAll)
        center.addObserver(window->observerToken(), kind.name, static_cast<const void*>(this),
                           [window](const ui::appkit::Notification& n) { window->onMainWindowNotification(n); });
}

// The token alone identifies the window's registrations, so one call covers the kinds added in the
// loop above.
void VQMultiVideoWindowController::removeWindowObserver(VQSingleVideoWindowController* window) {
    if (window) NotificationCenter::defaultCenter().removeObserver(window->observerToken());
}

// A name missing from kAll counts as not restricted, so postToSingleWindows sends it in either
// mode.
bool VQMultiVideoWindowController::isSingleModeOnlyNotification(const std::string& name) {
    for (const auto& kind : SingleWindowNote::kAll)
        if (name == kind.name) return kind.singleModeOnly;
    return false;
}

// Notes marked singleModeOnly are dropped while the grid is in use. The sender has to be the same
// this pointer that addWindowObserver registered with, or no window would hear the post.
void VQMultiVideoWindowController::postToSingleWindows(const std::string& name,
                                                       std::map<std::string, std::any> userInfo) {
    if (isSingleModeOnlyNotification(name) && !isInSingleVideoType_) return;
    NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this), std::move(userInfo));
}

// Rebuilds the view list from the window list, so it has to be called after every change to
// videoViewWindowArray_. Windows without a view are skipped, so an index in one list need not fit
// the other.
void VQMultiVideoWindowController::syncSingleWindowViews() {
    std::vector<ViewRef> views;
    for (auto& w : videoViewWindowArray_)
        if (w->getVideoViewController()) views.push_back(w->getVideoViewController());
    singleWindowViews_ = std::move(views);
}

// ---- opening

void VQMultiVideoWindowController::openCameraInSingleWindow(const sdk::TermDeviceRef& device,
                                                            VQSingleVideoWindowController* existing) {
    // Uses the given window when there is one and makes a new one otherwise. The device must not
    // be null, as it is dereferenced below; both callers check that first.
    auto openNow = [&] {
        if (existing) {
            existing->setTermDevice(device);
            existing->openVideo();
        } else {
            createSingleWindow(device);
        }
    };
    // Only local cameras need the camera login; others open straight away.
    if (!device->isLocalDevice) {
        openNow();
        return;
    }
    // The login carries what to do afterwards. The window goes in by number, not by pointer, so if
    // it closes while the login is up, the number just matches nothing and a new window is used.
    sdk::Dict next{{kNextActionKey, kNextActionIsOpenVideo}};
    if (existing) next[kNextActionWindowKey] = existing->windowNumber();
    const std::string serial = serialOf(device);
    // A camera added by address that already has a password skips the login.
    if (serial == kAddedByAddressSerial) {
        if (!device->localPassword.value_or("").empty()) {
            openNow();
            return;
        }
        // Every camera added by address has the same serial: its login is found by its address.
        const std::string ip = device->localIp.value_or("");
        // Walks a copy of the list, so a login that leaves the list during the loop cannot upset
        // the iteration. Serial and address must both match for a waiting login to be reused.
        for (auto& w : DialogList(localAuthenWindowArray_)) {
            const sdk::TermDeviceRef other = w->termDevice();
            if (!other || serialOf(other) != serial || other->localIp.value_or("") != ip) continue;
            w->bringToFront();
            return;
        }
        // Nothing is remembered for an address, so the login asks at once.
        auto login = makeDialog(CameraDialogKind::Login, device, std::make_shared<sdk::Dict>(std::move(next)));
        if (!login) return;
        localAuthenWindowArray_.push_back(login);
        login->bringToFront();
        return;
    }
    // Cameras with their own serial are matched by it alone: a login already waiting comes to the
    // front, and a second one is not started.
    for (auto& w : DialogList(localAuthenWindowArray_)) {
        if (serialOf(w->termDevice()) != serial) continue;
        w->bringToFront();
        return;
    }
    startLogin(device, std::move(next));
}

// A camera in any state but closed is ignored without a prompt, so one that is opening or open is
// not opened twice. That test precedes the cap, so the prompt appears only for a camera that could
// have been opened.
void VQMultiVideoWindowController::onSingleVideoWindowOpenCameraInNewWindow(const sdk::TermDeviceRef& camera) {
    if (!camera || camera->state() != sdk::kTermClosed) return;
    if (videoViewWindowArray_.size() >= kMaxSingleWindows) {
        showPromptMessage(kNoEmptyWindowKey, kNoEmptyWindowSec);
        return;
    }
    openCameraInSingleWindow(camera, nullptr);
}

// No cap test here, because the window exists already. If it is gone or busy once a login ends,
// the path after the login applies the cap itself.
void VQMultiVideoWindowController::onSingleVideoWindowOpenCameraInOldWindow(const sdk::TermDeviceRef& camera,
                                                                            VQSingleVideoWindowController* window) {
    if (!camera || !window || camera->state() != sdk::kTermClosed) return;
    openCameraInSingleWindow(camera, window);
}

// Tests the cap again, as windows may have opened while the login was up: 24 at the request can be
// 25 by now, and then the prompt is shown.
void VQMultiVideoWindowController::openLocalCameraInNewWindowAfterAuthentication(const sdk::TermDeviceRef& device) {
    if (!device) return;
    if (videoViewWindowArray_.size() >= kMaxSingleWindows) {
        showPromptMessage(kNoEmptyWindowKey, kNoEmptyWindowSec);
        return;
    }
    createSingleWindow(device);
}

void VQMultiVideoWindowController::openLocalCameraAfterAuthenticationIn(const sdk::TermDeviceRef& device,
                                                                        const sdk::Dict& next) {
    if (!device) return;
    // Without a window entry, or with one that isn't an integer, the camera goes to a new window.
    auto it = next.find(kNextActionWindowKey);
    if (it != next.end())
        if (const auto number = it->second.integer())
            for (auto& w : videoViewWindowArray_) {
                if (w->windowNumber() != *number) continue;
                const ViewRef& view = w->getVideoViewController();
                // The window took another camera meanwhile: this one gets a window of its own.
                if (!view || view->isPlaying()) break;
                // Reached only when the named window is still listed, has a view and is not
                // playing.
                w->setTermDevice(device);
                w->openVideo();
                return;
            }
    openLocalCameraInNewWindowAfterAuthentication(device);
}

// ---- the relays

void VQMultiVideoWindowController::onSingleVideoWindowOpenTermDeviceSuccess() {
    if (userViewController_) userViewController_->openDeviceSuccess();
    postToSingleWindows(SingleWindowNote::OpenTermDeviceSuccess);
}

void VQMultiVideoWindowController::onSingleVideoWindowOpenTermDeviceFail() {
    // The panel shows no state for a failed open; the windows' panels hear it.
    postToSingleWindows(SingleWindowNote::OpenTermDeviceFail);
}

// Besides being a window's own report, this is called when a window closes while others remain, so
// the panel and the remaining windows hear of it.
void VQMultiVideoWindowController::onSingleVideoWindowCloseTermDeviceSuccess() {
    if (userViewController_) userViewController_->closeDeviceSuccess();
    postToSingleWindows(SingleWindowNote::CloseTermDeviceSuccess);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowAddLocalDeviceView() {
    addLocalDevice();
}

void VQMultiVideoWindowController::onSingleVideoWindowShowAddInternetDeviceView() {
    addInternetDevice();
}

// Clears the camera from the view of the first window that holds it and stops there. A null camera
// matches nothing, so idle views without a camera are left alone.
void VQMultiVideoWindowController::onSingleVideoWindowDeleteOpenedDevice(const sdk::TermDeviceRef& camera) {
    for (auto& w : videoViewWindowArray_) {
        const ViewRef& view = w->getVideoViewController();
        if (!view || !camera || view->getTerDevice() != camera) continue;
        view->setTermDevice(nullptr);
        return;
    }
}

void VQMultiVideoWindowController::onSingleVideoWindowShowOpenLocalDeviceFolderView(const sdk::TermDeviceRef& camera) {
    openInternetDeviceFolder(camera);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowOpenInternetDeviceFolderView(
    const sdk::TermDeviceRef& camera) {
    auto& services = ui::appkit::AppKitApplication::shared().services();
    // The folder and shell services are required, while missing defaults only mean that the home
    // folder's Pictures/Ipcam is used.
    if (!camera || !services.folders || !services.shell) return;
    const std::string store =
        services.defaults ? services.defaults->text(kStoreFilePathDefault).value_or("") : std::string{};
    // An empty store path counts as none; the serial names a folder only through the safe-name rule.
    const std::string base = !store.empty() ? store + "/Ipcam" : services.folders->home() + "/Pictures/Ipcam";
    if (!isFolder(base)) makeFolders(base);
    const std::string name = fileNameOfSerial(serialOf(camera));
    const std::string folder = base + "/" + name;
    // The camera's own folder is revealed only if it exists already; it is not created here.
    // Otherwise the base folder is shown.
    services.shell->reveal(!name.empty() && isFolder(folder) ? folder : base);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowSetLocalDeviceProtertyView(const sdk::TermDeviceRef& c) {
    showLocalDeviceProtertyView(c);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowSetInternetDeviceProtertyView(const sdk::TermDeviceRef& c) {
    setInternetDeviceProterty(c);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowSetLocalUserProterty(const sdk::TermDeviceRef& c) {
    showLocalUserProtertyView(c);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowSetLocalPassword(const sdk::TermDeviceRef& c) {
    showLocalPasswordView(c);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowTheOpenedDevice(const sdk::TermDeviceRef& camera) {
    if (!camera) return;
    // An idle window may still hold the camera another window plays: the playing one is meant.
    VQSingleVideoWindowController* first = nullptr;
    VQSingleVideoWindowController* playing = nullptr;
    for (auto& w : videoViewWindowArray_) {
        const ViewRef& view = w->getVideoViewController();
        if (!view || view->getTerDevice() != camera) continue;
        // Keeps the first match as a fallback while the search goes on for a playing one. If the
        // first window holds the camera idle and the third plays it, the third comes to the front.
        if (!first) first = w.get();
        if (view->isPlaying()) {
            playing = w.get();
            break;
        }
    }
    if (VQSingleVideoWindowController* w = playing ? playing : first)
        if (ui::Window* win = w->window()) win->makeKeyAndOrderFront();
}

void VQMultiVideoWindowController::onsinglevideowindowshowSoftwareSettingWindow() {
    showSoftSettingView(nullptr);
}

void VQMultiVideoWindowController::onSingleVideoWindowShowHelpView() {
    showHelpView(nullptr);
}

void VQMultiVideoWindowController::onSingleVideoWindowShareTwitterWithPath(const std::string& imagePath) {
    onShareTwitterWithImagePath(imagePath);
}

// This and the seven relays below hand configuration results to the main window's own handlers, so
// a result is treated alike whichever window asked for it.
void VQMultiVideoWindowController::onSingleWindowGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c,
                                                                                     const sdk::Dict& a) {
    onGetTermGeneralConfigureVideoSuccess(c, a);
}
void VQMultiVideoWindowController::onSingleWindowGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c,
                                                                                  int64_t e) {
    onGetTermGeneralConfigureVideoFail(c, e);
}
void VQMultiVideoWindowController::onSingleWindowGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c,
                                                                                     const sdk::Dict& a) {
    onGetTermGeneralConfigureAudioSuccess(c, a);
}
void VQMultiVideoWindowController::onSingleWindowGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c,
                                                                                  int64_t e) {
    onGetTermGeneralConfigureAudioFail(c, e);
}
void VQMultiVideoWindowController::onSingleWindowSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c) {
    onSetTermGeneralConfigureVideoSuccess(c);
}
void VQMultiVideoWindowController::onSingleWindowSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c,
                                                                                  int64_t e) {
    onSetTermGeneralConfigureVideoFail(c, e);
}
void VQMultiVideoWindowController::onSingleWindowSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c) {
    onSetTermGeneralConfigureAudioSuccess(c);
}
void VQMultiVideoWindowController::onSingleWindowSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c,
                                                                                  int64_t e) {
    onSetTermGeneralConfigureAudioFail(c, e);
}

void VQMultiVideoWindowController::onLocalSingleVideoWindowSearchIpcam() {
    refreshLocalDevice();
}

void VQMultiVideoWindowController::onsinglevideowindowChangeLocalTermDeviceName(const sdk::TermDeviceRef& c,
                                                                                const std::string& name) {
    changeLocalTermDeviceName(c, name);
}

// ---- closing and forgetting

void VQMultiVideoWindowController::forgetSingleWindows(std::vector<SingleWindowRef> windows) {
    // Callers have already taken these windows off the list and removed their observers, so hiding
    // and releasing them here triggers no further notes to them.
    for (auto& w : windows) {
        // No hidden window outlives its place in the list.
        if (w->isWindowLoaded())
            if (ui::Window* win = w->window(); win && win->isVisible()) win->orderOut();
        w->releaseWindow();
        // It may be inside its own call (its close, its close result): it goes on the loop's next pass.
        ui::appkit::performAfterDelay(w, 0, [] {});
    }
}

void VQMultiVideoWindowController::onSingleVideoWindowVideoViewWindowWillClose(VQSingleVideoWindowController* window) {
    auto it = std::find_if(videoViewWindowArray_.begin(), videoViewWindowArray_.end(),
                           [&](const SingleWindowRef& w) { return w.get() == window; });
    // A window no longer listed is ignored, so a repeated close notice cannot reach the code that
    // ends the application.
    if (it == videoViewWindowArray_.end()) return;
    // Keeps the window alive past the erase; the list may hold the last reference while the window
    // is still inside the call that led here.
    SingleWindowRef held = *it;
    // Observing stops before the close result is posted below, so the closing window doesn't
    // receive it.
    removeWindowObserver(window);
    videoViewWindowArray_.erase(it);
    syncSingleWindowViews();
    // Three outcomes: other windows remain and are told; the last one in single mode ends the
    // application; the last one in grid mode does neither.
    if (!videoViewWindowArray_.empty()) {
        onSingleVideoWindowCloseTermDeviceSuccess();
    } else if (isInSingleVideoType_) {
        auto& app = ui::appkit::AppKitApplication::shared();
        if (account_ && account_->isLoggedIn()) {
            sdk::SdkError error{};
            // The logout's result quits the application.
            if (account_->logout(kCloseLogoutTimeoutSec, &error))
                allSingleVideoWindowIsClose_ = true;
            else
                app.terminate();
        } else {
            app.terminate();
        }
    }
    forgetSingleWindows({held});
}

void VQMultiVideoWindowController::onSingleVideoWindowSetMultiWindowVideoView() {
    // The layout and the new views may change the selection, so the current one is remembered. It
    // is only compared by address until it is known to be in the grid still.
    GridVideoView* previous = seletedVideoViewController_;
    std::vector<SingleWindowRef> windows;
    // Emptying the member list first means a close notice sent while these windows go finds no
    // match, and so cannot log out or quit.
    windows.swap(videoViewWindowArray_);
    for (auto& w : windows) {
        removeWindowObserver(w.get());
        const ViewRef view = w->getVideoViewController();
        // Only playing views move to the grid; an idle one stays with its window.
        if (view && view->isPlaying()) {
            // The window's origin on screen has to be read now, before forgetSingleWindows
            // releases the window.
            if (ui::Window* win = w->window()) view->setVideoViewWindowPoint(win->convertToScreen({0, 0}));
            videoViewControllerArray_.push_back(view);
            view->setIsInSingleType(false);
            // The view reports to the main window from here on, no longer to the window about to
            // go.
            view->setDelegate(this);
        }
    }
    syncSingleWindowViews();
    forgetSingleWindows(windows);

    if (isWindowLoad_) {
        const size_t n = videoViewControllerArray_.size();
        // Picks the smallest layout that holds all the views: 3 give 4, 5 give 9, 10 give 16.
        // Above 25 the current layout stays.
        videoLayoutType_ = n <= 4 ? 4 : n <= 9 ? 9 : n <= 16 ? 16 : n <= 25 ? 25 : videoLayoutType_;
        videoViewLayout();
    }
    // From here on postToSingleWindows drops the notes meant for single mode only. The choice is
    // stored as well as set.
    isInSingleVideoType_ = false;
    auto& services = ui::appkit::AppKitApplication::shared().services();
    if (services.defaults) services.defaults->setText(kIsSingleTypeDefault, "NO");
    showWindow();
    const bool stillThere = std::any_of(videoViewControllerArray_.begin(), videoViewControllerArray_.end(),
                                        [&](const ViewRef& v) { return v.get() == previous; });
    // The earlier selection is restored if its view is still in the grid; otherwise whatever is
    // selected now is confirmed, and with no selection nothing happens.
    GridVideoView* select = stillThere ? previous : seletedVideoViewController_;
    if (select) videoViewHasSelected(select);
}

// Drops all the windows without hiding them or waiting for the loop's next pass, and without
// telling the panel or quitting. The swap empties the list first, so a close notice during the
// release finds nothing. Windows held nowhere else are destroyed when the local list goes out of
// scope.
void VQMultiVideoWindowController::releaseSingleWindows() {
    std::vector<SingleWindowRef> windows;
    windows.swap(videoViewWindowArray_);
    for (auto& w : windows) {
        removeWindowObserver(w.get());
        w->releaseWindow();
    }
}

} // namespace vq::app
