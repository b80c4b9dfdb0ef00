// What the cloud device window needs of the login side: the session data a successful login
// leaves behind, and the way back to a new login window. The login window fills the data and
// installs its side before it runs the device window; tests install a recording side.
#pragma once

#include <string>

#include "CloudAcct/CloudAcct.h"

class CWnd;

// Process-wide, from a successful login to the log-out (UI thread only).
struct CloudSessionData {
    // The login request, kept open: the first device list is read from it. Released by the device
    // window when it clears its list.
    RemoteServiceHandle loginRequest = nullptr;
    // The request of the last successful refresh (its list is the current one), or null.
    RemoteServiceHandle refreshRequest = nullptr;
    std::string sessionId;
    std::string configuredAccount;
    // The service endpoint of the session's requests (".../ipcam/ssservice" on the cloud host).
    std::string serviceEndpoint;
    std::string sipServerName, sipServerDomain, sipServerIp, sipServerPort;
    std::string stunServer, stunPort;
};
CloudSessionData& CloudSession();

class CloudLoginSide {
public:
    virtual ~CloudLoginSide() = default;
    // Keeps the remembered credential (the Base64 text of "user:password") in the credential store.
    virtual void StoreRememberedCredential(const std::string& base64) = 0;
    // Reads the remembered values as start-up does and runs a new login window modally with them,
    // never logging in by itself; the device window has ended its dialog and hidden itself.
    virtual void RunLoginWindow(CWnd* deviceWindow) = 0;
};
// The installed side, or null (nothing is stored and no login window follows).
void SetCloudLoginSide(CloudLoginSide* side);
CloudLoginSide* GetCloudLoginSide();
