#pragma once
// The application's delegate, made by the main interface file: it owns the one cloud connection
// and the main window, runs the first-start guide, shows the start window while the start-up LAN
// search runs, then opens the grid (or the single-window mode); it stops live views when the
// machine sleeps and says so after the wake, and logs the account out at quit.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/guide/VQNewGuideWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/start/VQAboutVisteloWindowController.h"
#include "app/start/VQStartWindowController.h"
#include "lanconfig/LocalSetting.h"
#include "session/TermDevice.h"
#include "ui/appkit/Application.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kMainMenuNib = "MainMenu";
inline constexpr const char* kFirstInstallDefault = "qorv_ipcam_isTheFirstInstall";
inline constexpr const char* kSingleTypeDefault = "qorv_ipcam_isSingleType";
inline constexpr double kStartSearchSec = 5.0;
inline constexpr double kStartSearchFallbackSec = 3.0;
inline constexpr float kWakeNoticeSec = 4.0f;
inline constexpr double kQuitLogoutTimeoutSec = 15.0;
inline constexpr double kQuitWaitSec = 0.5;

class AppDelegate : public ui::appkit::ApplicationDelegate,
                    public VQNewGuideWindowControllerDelegate,
                    public VQAboutVisteloWindowControllerDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    // How the parts are made (the real ones unless a test says otherwise); set before launch.
    void setConnectionMaker(std::function<std::shared_ptr<sdk::CamConnection>()> m) { makeConnection_ = std::move(m); }
    void setMainWindowMaker(std::function<std::shared_ptr<VQMultiVideoWindowController>()> m) {
        makeMainWindow_ = std::move(m);
    }
    void setLocalSettingMaker(std::function<std::shared_ptr<lan::LocalSetting>()> m) {
        makeLocalSetting_ = std::move(m);
    }
    // The account as quit sees it; by default the connection's.
    void setAccountSession(std::shared_ptr<AccountSession> a) { account_ = std::move(a); }
    // The single-window mode's start; without one the grid opens.
    void setSingleTypeStarter(std::function<void()> s) { startSingleType_ = std::move(s); }

    bool respondsToSelector(ui::appkit::Selector s) const override;
    void applicationDidFinishLaunching(const ui::appkit::Notification& n) override;
    bool applicationShouldTerminateAfterLastWindowClosed(ui::appkit::AppKitApplication&) override { return true; }
    void applicationWillTerminate(const ui::appkit::Notification& n) override;

    void start();
    // The start-up search's end: its cameras, or null when none came (refused, or the fallback).
    void onSearchCameraFinished(const std::vector<sdk::TermDeviceRef>* deviceList);
    void startDone();
    void newGuideWindowPlayOver() override;
    void receiveSleepNotification(const ui::appkit::Notification& n);
    void receiveWakeNotification(const ui::appkit::Notification& n);

    // State.
    const std::shared_ptr<sdk::CamConnection>& camConnection() const { return camConnection_; }
    const std::shared_ptr<VQMultiVideoWindowController>& mainWindow() const { return VQMultiVideoWindow_; }
    const std::shared_ptr<VQStartWindowController>& startWindowController() const { return startWindowController_; }
    const std::shared_ptr<VQNewGuideWindowController>& newGuideWindow() const { return newGuideWidnow_; }
    const std::shared_ptr<lan::LocalSetting>& localSetting() const { return localSetting_; }
    bool isVideoOpen() const { return isVideoOpen_; }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    class SearchListener;

    std::function<std::shared_ptr<sdk::CamConnection>()> makeConnection_;
    std::function<std::shared_ptr<VQMultiVideoWindowController>()> makeMainWindow_;
    std::function<std::shared_ptr<lan::LocalSetting>()> makeLocalSetting_;
    std::function<void()> startSingleType_;
    std::shared_ptr<AccountSession> account_;

    std::shared_ptr<sdk::CamConnection> camConnection_;
    std::shared_ptr<VQMultiVideoWindowController> VQMultiVideoWindow_;
    std::shared_ptr<lan::LocalSetting> localSetting_;
    std::shared_ptr<SearchListener> searchListener_;
    std::shared_ptr<VQStartWindowController> startWindowController_;
    std::shared_ptr<VQNewGuideWindowController> newGuideWidnow_;
    bool isVideoOpen_ = false;
    bool searchEnded_ = false;
    // What timers scheduled here hold: gone with the delegate.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);

    // ---- the About window (AppDelegateAbout.cpp)
public:
    // The About command: one window, brought to the front on every request.
    void showAboutVisteloWindow(ui::View* sender);
    void onVQAboutVisteloWindowClose(VQAboutVisteloWindowController* window) override;
    const std::shared_ptr<VQAboutVisteloWindowController>& aboutVisteloWindow() const { return aboutVisteloWindow_; }

private:
    std::shared_ptr<VQAboutVisteloWindowController> aboutVisteloWindow_;
};

} // namespace vq::app
