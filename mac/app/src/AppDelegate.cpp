#include "app/AppDelegate.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "app/lan/LanSettings.h"
#include "app/outline/GridOutlineLink.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "session/CamConnection.h"
#include "ui/appkit/Animator.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

using ui::appkit::AppKitApplication;
using ui::appkit::Notification;
using ui::appkit::Selector;

namespace {

const ui::Services& services() {
    return AppKitApplication::shared().services();
}

// Every missing folder of path, as mkdir -p; a file in the way is left alone.
bool makeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The connection's account, for the quit's logout; it goes with the connection.
class ConnectionAccount : public AccountSession {
public:
    explicit ConnectionAccount(std::weak_ptr<sdk::CamConnection> c) : c_(std::move(c)) {}
    bool isLoggedIn() const override {
        auto c = c_.lock();
        return c && c->isLoggedIn();
    }
    bool logout(double sec, sdk::SdkError* error) override {
        auto c = c_.lock();
        return c && c->logout(sec, error);
    }

private:
    std::weak_ptr<sdk::CamConnection> c_;
};

} // namespace

// The start-up LAN client's delegate: the client holds its delegate weakly, the application
// delegate holds this.
class AppDelegate::SearchListener : public lan::LocalSettingDelegate {
public:
    explicit SearchListener(AppDelegate* owner) : owner_(owner) {}
    void onSearchCameraFinished(lan::LocalSetting&, const std::vector<sdk::TermDeviceRef>& list) override {
        owner_->onSearchCameraFinished(&list);
    }

private:
    AppDelegate* owner_;
};

AppDelegate::AppDelegate() {
    makeConnection_ = [] { return sdk::CamConnection::init(); };
    makeMainWindow_ = [] {
        auto window = std::make_shared<VQMultiVideoWindowController>();
        // The device outline's rows open cameras in this window.
        linkOutlineToGrid(window);
        return window;
    };
    makeLocalSetting_ = [] { return makeLocalSetting(); };
}

AppDelegate::~AppDelegate() {
    if (localSetting_) localSetting_->setDelegate(nullptr);
    if (VQMultiVideoWindow_) VQMultiVideoWindow_->releaseWindow();
    VQMultiVideoWindow_.reset();
    camConnection_.reset();
}

const ui::appkit::ClassTable& AppDelegate::table() {
    static const ui::appkit::ClassTable t =
        ui::appkit::ClassTableOf<AppDelegate>("AppDelegate")
            // The About command of the main file's menu.
            .action("showAboutVisteloWindow:", &AppDelegate::showAboutVisteloWindow);
    return t;
}

bool AppDelegate::respondsToSelector(Selector s) const {
    using namespace ui::appkit;
    return among(s, {AppSel::DidFinishLaunching, AppSel::ShouldTerminateAfterLastWindowClosed, AppSel::WillTerminate,
                     sel("newGuideWindowPlayOver"), AboutSel::Close});
}

void AppDelegate::applicationDidFinishLaunching(const Notification&) {
    auto& app = AppKitApplication::shared();
    // 1. Sleep and wake.
    auto& workspace = app.workspaceNotificationCenter();
    workspace.addObserver(*static_cast<ApplicationDelegate*>(this), ui::appkit::NotificationName::WorkspaceWillSleep,
                          nullptr, [this](const Notification& n) { receiveSleepNotification(n); });
    workspace.addObserver(*static_cast<ApplicationDelegate*>(this), ui::appkit::NotificationName::WorkspaceDidWake,
                          nullptr, [this](const Notification& n) { receiveWakeNotification(n); });
    // 2. The thumbnail folder, in the per-user data folder: the resources are only read.
    const std::string thumbnails = services().folders ? services().folders->thumbnails() : std::string{};
    makeFolders(thumbnails);
    // 3. The connection.
    if (!camConnection_ && makeConnection_) camConnection_ = makeConnection_();
    if (!account_) account_ = std::make_shared<ConnectionAccount>(camConnection_);
    // 4. The main window, given the connection.
    if (!VQMultiVideoWindow_) {
        VQMultiVideoWindow_ = makeMainWindow_();
        VQMultiVideoWindow_->setThumbnailFolder(thumbnails);
        if (camConnection_) VQMultiVideoWindow_->setCamConnection(camConnection_.get());
        // The window is the connection's delegate; one given before the launch (a test's) stays.
        if (camConnection_ && !camConnection_->delegate()) VQMultiVideoWindow_->takeCamConnectionResults();
    }
    // The single-window start is the main window's own; a starter given before (a test's) stays.
    if (!startSingleType_)
        startSingleType_ = [this] {
            if (VQMultiVideoWindow_) VQMultiVideoWindow_->startWithSingleType();
        };
    // 5. The guide first, once.
    if (services().defaults && services().defaults->text(kFirstInstallDefault)) {
        start();
        return;
    }
    if (!newGuideWidnow_) {
        newGuideWidnow_ = std::make_shared<VQNewGuideWindowController>();
        newGuideWidnow_->setDelegate(this);
    }
    newGuideWidnow_->showWindow();
}

void AppDelegate::newGuideWindowPlayOver() {
    // A report from a guide already let go starts nothing: the start runs once.
    if (!newGuideWidnow_) return;
    if (ui::Window* w = newGuideWidnow_->window()) w->orderOut();
    newGuideWidnow_.reset();
    if (services().defaults) {
        services().defaults->setText(kFirstInstallDefault, "no");
        services().defaults->flush();
    }
    start();
}

void AppDelegate::start() {
    searchEnded_ = false;
    if (!startWindowController_) startWindowController_ = std::make_shared<VQStartWindowController>();
    if (ui::Window* w = startWindowController_->window()) {
        // Centred on the screen's size; the screen frame's own origin is not added.
        const ui::Rect screen = w->screen().frame;
        ui::Rect f = ui::appkit::frameOf(*w);
        f.x = screen.width / 2 - f.width / 2;
        f.y = screen.height / 2 - f.height / 2;
        ui::appkit::setFrame(*w, f);
        w->contentView().displayNow();
    }
    localSetting_ = makeLocalSetting_ ? makeLocalSetting_() : nullptr;
    searchListener_ = std::make_shared<SearchListener>(this);
    sdk::SdkError error{};
    bool started = false;
    if (localSetting_) {
        localSetting_->setDelegate(searchListener_);
        started = localSetting_->searchIPCam(nullptr, kStartSearchSec, &error);
    }
    if (!started) {
        // No error is shown: the start goes on as if nothing was found.
        std::weak_ptr<char> alive = alive_;
        ui::appkit::performAfterDelay(nullptr, kStartSearchFallbackSec, [this, alive] {
            if (!alive.expired()) onSearchCameraFinished(nullptr);
        });
    }
}

void AppDelegate::onSearchCameraFinished(const std::vector<sdk::TermDeviceRef>* deviceList) {
    if (searchEnded_) return; // one end per search
    searchEnded_ = true;
    if (deviceList && VQMultiVideoWindow_) VQMultiVideoWindow_->localDeviceList() = *deviceList;
    if (startWindowController_) {
        if (ui::Window* w = startWindowController_->window()) {
            ui::appkit::animator(*w).setAlphaValue(0);
            // The fade keeps the controller, whose file holds the window, until the window went.
            ui::appkit::performAfterDelay(startWindowController_, ui::appkit::animationDuration(),
                                          [w] { w->orderOut(); });
        }
        startWindowController_.reset();
    }
    startDone();
}

void AppDelegate::startDone() {
    const auto single = services().defaults ? services().defaults->text(kSingleTypeDefault) : std::nullopt;
    if (single.value_or("") == "NO" || !startSingleType_) {
        if (VQMultiVideoWindow_) VQMultiVideoWindow_->showWindow();
        return;
    }
    startSingleType_();
}

void AppDelegate::receiveSleepNotification(const Notification&) {
    isVideoOpen_ = VQMultiVideoWindow_ && VQMultiVideoWindow_->systemWillSleep();
}

void AppDelegate::receiveWakeNotification(const Notification&) {
    if (isVideoOpen_) showPromptMessage("kIpcamSystemAwakeFromSleep", kWakeNoticeSec);
}

void AppDelegate::applicationWillTerminate(const Notification&) {
    if (account_ && account_->isLoggedIn()) {
        sdk::SdkError error{};
        account_->logout(kQuitLogoutTimeoutSec, &error); // not awaited beyond the wait below
    }
    // The logout request leaves during this run of the loop.
    ui::appkit::runUntilDate(kQuitWaitSec);
    // Nothing to clear on the connection: it holds its delegate weakly and keeps it on null.
}

} // namespace vq::app
