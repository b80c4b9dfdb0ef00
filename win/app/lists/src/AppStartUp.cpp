#include "lists/AppStartUp.h"

#include <cstdio>

#include "com/ComApi.h"
#include "shell/AppExports.h"
#include "shell/ControlCodes.h"
#include "shell/ControlHost.h"
#include "shell/CrashFilter.h"
#include "shell/Firewall.h"
#include "shell/RememberedLogin.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"

namespace app {

namespace {
constexpr uint32_t kTextNotInstalled = 698, kTextPrompt = 119;
} // namespace

AppStartUp::AppStartUp(StartUpSettings settings) : settings_(std::move(settings)) {}

AppStartUp::~AppStartUp() = default;

void AppStartUp::firewallStep() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
        std::printf("CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(static_cast<uint32_t>(init)));
        trace.push_back("firewall skipped");
        return;
    }
    vq::com::ComPtr<INetFwProfile> profile;
    if (FAILED(GetFirewallProfile(profile.Put()))) {
        trace.push_back("firewall profile failed");
    } else {
        std::string path = settings_.programPath;
        if (path.empty()) {
            char own[261] = {};
            path.assign(own, GetModuleFileNameA(nullptr, own, sizeof own - 1));
        }
        const FirewallProgram program = FirewallProgramOf(path);
        const HRESULT hr = WindowsFirewallAddApp(profile.Get(), program.path, program.name);
        if (FAILED(hr)) {
            std::printf("WindowsFirewallAddApp failed: 0x%08lx\n",
                        static_cast<unsigned long>(static_cast<uint32_t>(hr)));
            trace.push_back("firewall add failed");
        } else {
            trace.push_back("firewall app enabled");
        }
    }
    profile.Reset();
    if (SUCCEEDED(init)) CoUninitialize();
}

BOOL AppStartUp::InitInstance() {
    InstallCrashFilter(settings_.crashReportPath.empty() ? CrashReportPath() : settings_.crashReportPath);
    trace.push_back("crash filter");
    const RememberedLogin remembered = ReadRememberedLogin(settings_.credentials);
    trace.push_back(remembered.keyOpened ? "remembered login" : "no remembered login");
    firewallStep();

    auto strings = std::make_shared<vq::ui::TableStrings>(settings_.programFolder, settings_.programFolder);
    if (strings->libraryResult() != vq::ui::StringsError::Ok) {
        trace.push_back("no strings");
        ::MessageBoxA(nullptr, vq::ui::kResourceLibraryFailureText, "", MB_OK);
        return FALSE;
    }
    strings_ = strings;
    SetResourceStrings(strings_);
    trace.push_back("strings");

    // The check is a COM creation of its own: the apartment is opened for it and closed again.
    const HRESULT checkInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool controlThere = CurrentControlHost().CanCreate(kControlClassId);
    if (SUCCEEDED(checkInit)) CoUninitialize();
    if (!controlThere) {
        trace.push_back("no control");
        ::MessageBoxA(nullptr, LoadResString(kTextNotInstalled).c_str(), LoadResString(kTextPrompt).c_str(),
                      MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    trace.push_back("control");

    Exports().InitAcctHubModule();
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    trace.push_back("cloud module");
    UseSkinArchive(settings_.programFolder);
    trace.push_back("skin");

    chain_ = std::make_unique<SessionChain>(settings_.credentials, settings_.makeDevices);
    LoginValues values;
    values.remember = remembered.remember != 0;
    values.autoLogin = values.autoLoginNow = remembered.autoLogin != 0;
    values.userName = remembered.userName;
    values.password = remembered.password;
    chain_->Start(values, settings_.prepareLogin);
    trace.push_back("login window");
    return FALSE;
}

int AppStartUp::ExitInstance() {
    Exports().UninitAcctHubModule();
    trace.push_back("cloud module ended");
    if (comInitialised_) CoUninitialize();
    comInitialised_ = false;
    RemoveCrashFilter();
    return 0;
}

} // namespace app
