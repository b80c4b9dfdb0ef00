// Vistelo, the Windows application: the widget model on the UI thread's W32 queue, its windows
// shown through the Qt backend when a display is there (headless otherwise), the Win32 layer's
// windows mirrored into the model and its message boxes shown as the model's alerts; then the
// class library's main, whose application CCampilotApp prepares the process and runs the session:
// the login window, then the cloud or LAN device window it hands over to, and back.
#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "ProgramScript.h"
#include "ProgramSoundTap.h"
#include "afx/WinApp.h"
#include "cloudframe/InternetFrame.h"
#include "cloudframe/SessionWindows.h"
#include "foundation/Clock.h"
#include "lists/AppStartUp.h"
#include "lists/LocalDialogs.h"
#include "property/DeviceProperty.h"
#include "shell/SkinWindows.h"
#include "ui/Application.h"
#include "ui/services/Alerts.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/Folders.h"
#include "ui/services/Resources.h"
#include "ui/start/UiStart.h"
#include "ui/w32hooks/W32ServiceHooks.h"
#include "ui/w32hooks/W32WindowMirror.h"
#include "video/ProgramSetting.h"
#include "video/SDMediaWnd.h"
#include "video/ShowVideo.h"
#include "w32/windows.h"

namespace {

// The folder of the running program (language.xml and Skin/ lie beside it).
std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The message boxes' alerts: each request ends a pass of the loop, so that the Qt dialogs show it
// at once (a box waiting for its answer would otherwise see no pass until something else came).
class ShownAlerts final : public vq::ui::Alerts {
public:
    ShownAlerts(std::shared_ptr<vq::ui::ModalAlerts> alerts, vq::ui::Loop& loop)
        : alerts_(std::move(alerts)), loop_(loop) {}
    void showAlert(const vq::ui::AlertRequest& request, vq::ui::AlertCompletion completion) override {
        alerts_->showAlert(request, std::move(completion));
        loop_.post([] {});
    }
    void showChooser(const vq::ui::ChooserRequest& request, vq::ui::ChooserCompletion completion) override {
        alerts_->showChooser(request, std::move(completion));
        loop_.post([] {});
    }

private:
    std::shared_ptr<vq::ui::ModalAlerts> alerts_;
    vq::ui::Loop& loop_;
};

class CCampilotApp : public CWinApp {
public:
    explicit CCampilotApp(app::StartUpSettings settings) : CWinApp("Vistelo"), start_(std::move(settings)) {
        SetResources(&SkinDialogTemplates);
    }
    BOOL InitInstance() override { return start_.InitInstance(); }
    // The cloud module ends whatever happened, then the class library's exit code.
    int ExitInstance() override {
        start_.ExitInstance();
        return CWinApp::ExitInstance();
    }
    // Called as the program's loop starts serving the queue (the UI script starts there).
    std::function<void()> m_onRun;
    int Run() override {
        if (m_onRun) m_onRun();
        return CWinApp::Run();
    }

private:
    app::AppStartUp start_;
};

// The windows the device windows open that this program has: the program settings window from
// either device window (the cloud one through the opener, the LAN one through its own seam), the
// LAN window's add-camera dialog and the device properties window of both.
class ProgramWindows final : public app::ProgramDeviceWindows {
public:
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd* parent, bool fromLanWindow) override {
        return MakeProgramSettingWindow(parent, fromLanWindow);
    }
    CWnd* CreateProperty(CWnd* parent, DeviceEntry* entry, bool cloud) override {
        return property::CreatePropertyWindow(parent, entry, cloud);
    }
    void ActivatePropertySheet(CWnd* window) override { property::ActivatePropertyWindow(window); }
    // The live video window.
    CWnd* CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) override {
        return OpenLiveVideoWindow(parent, setup);
    }
    bool IsVideoConnected(CWnd* video) override { return IsLiveVideoConnected(video); }
    void CloseVideo(CWnd* video) override { CloseLiveVideo(video); }
    void OpenVideo(CWnd* video) override { OpenLiveVideo(video); }
    // The SD-card media window.
    CWnd* CreateMedia(CWnd* parent, const MediaSetup& setup) override { return OpenSDMediaWindow(parent, setup); }
    bool IsMediaPlaying(CWnd* media) override { return IsSDMediaPlaying(media); }
    void StopPlay(CWnd* media) override { StopSDMediaPlay(media); }
    void Replay(CWnd* media) override { ReplaySDMedia(media); }
};

class LanProgramWindows final : public app::LanWindowOpeners {
public:
    bool OpenAddDevice(CLocalFrame& frame) override { return OpenAddLocalDevice(frame); }
    bool OpenProgramSetting(CLocalFrame& frame) override { return OpenProgramSettingFromLan(frame); }
    void ActivateProgramSetting() override { ActivateProgramSettingFromLan(); }
};

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    auto loop = vq::ui::Loop::onW32Queue(vq::SystemClock::instance());
    vq::ui::Application model(*loop);
    vq::ui::SystemFolders folders;
    auto alerts = std::make_shared<vq::ui::ModalAlerts>(folders.home());
    vq::ui::UiStartOptions options;
    options.argc = &argc;
    options.argv = argv;
    options.app = &model;
    options.w32Queue = true;
    options.alerts = alerts.get();
    // The skin's images (the device lists' status icons) beside its archive.
    vq::ui::FolderResources skinImages(ProgramFolder() + "/Skin");
    options.resources = &skinImages;
    std::unique_ptr<vq::ui::UiSession> session = vq::ui::StartUi(options);
    if (!session) return -1;
    int code = 0;
    {
        vq::ui::W32WindowMirror mirror(model);
        vq::ui::W32ServiceHooks hooks(nullptr, std::make_shared<ShownAlerts>(alerts, *loop), session->screens(), *loop);
        vq::ui::SecretServiceStore credentials("Vistelo");
        app::StartUpSettings settings;
        settings.programFolder = ProgramFolder();
        settings.credentials = &credentials;
        ProgramWindows opener;
        LanProgramWindows lanOpeners;
        app::SessionWindowsSetup windows;
        windows.credentials = &credentials;
        windows.lanOpeners = &lanOpeners;
        settings.makeDevices = app::DeviceWindowsOf(windows);
        app::UseAccountWindows();
        SetDeviceWindowOpener(&opener);
        CInternetFrame::SetProgramFolder(settings.programFolder);
        CCampilotApp application(std::move(settings));
        // VQ_UI_SCRIPT: a person's actions by window and view names (the demo's); VQ_SOUND_TAP_FILE:
        // what was played, kept for the demo's checks.
        app::ProgramSoundTap soundTap;
        app::ProgramScript script(model, *loop);
        application.m_onRun = [&script] { script.Start(); };
        code = AfxWinMain();
        if (script.Status() != 0) code = script.Status();
        SetDeviceWindowOpener(nullptr);
    }
    session.reset();
    return code;
}
