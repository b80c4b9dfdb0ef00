// The Windows application's start-up and exit, the steps of CCampilotApp's InitInstance and
// ExitInstance: the crash filter, the remembered log-in, the firewall step, the strings table
// beside the program, the camera control check, the cloud module, the skin archive, and the login
// window. Each step taken is named in trace, in order (no text of a secret).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lists/SessionChain.h"
#include "lists/UserLogin.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/Strings.h"

namespace app {

struct StartUpSettings {
    std::string programFolder;                      // language.xml and Skin/ beside the program
    vq::ui::CredentialStore* credentials = nullptr; // the remembered credential's store
    std::string crashReportPath;                    // empty: CrashReportPath()
    std::string programPath;                        // the firewall's entry; empty: the running program
    // Each login window before it is shown.
    std::function<void(CUserLogin&)> prepareLogin;
    // The device windows the login windows hand over to.
    DeviceSessionMaker makeDevices;
};

class AppStartUp {
public:
    explicit AppStartUp(StartUpSettings settings);
    ~AppStartUp();
    // Always FALSE: the session runs in the login window's modal state, which the application's
    // Run serves.
    BOOL InitInstance();
    // UninitAcctHubModule whatever happened, then 0.
    int ExitInstance();

    std::vector<std::string> trace;
    CUserLogin* Login() const { return chain_ ? chain_->Login() : nullptr; }
    SessionChain* Sessions() const { return chain_.get(); }

private:
    void firewallStep();
    StartUpSettings settings_;
    std::shared_ptr<const vq::ui::Strings> strings_;
    std::unique_ptr<SessionChain> chain_;
    bool comInitialised_ = false;
};

} // namespace app
