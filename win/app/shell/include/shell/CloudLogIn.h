// The cloud log-in's request and the session it leaves: operation 2 with its four items, the
// service's and the transport's failures as the texts the log-in window shows, and on success the
// process-wide session data the device, video, SD-card and property windows read (UI thread only).
#pragma once

#include <cstdint>
#include <string>

#include "CloudAcct/CloudAcct.h"

namespace app {

struct CloudSession {
    // The log-in request, kept open: the first device list is read from it. The cloud device window
    // releases it when it clears its list.
    RemoteServiceHandle loginRequest = nullptr;
    // The request of the last successful refresh (its list is the current one), or null.
    RemoteServiceHandle refreshRequest = nullptr;
    std::string sessionId; // 128 bytes
    // The endpoint of the session's own requests (".../ipcam/ssservice" on the service's host).
    std::string serviceEndpoint;
    std::string sipServerName, sipServerDomain, sipServerIp, sipServerPort; // 64 each
    std::string stunServer, stunPort;
    std::string configuredAccount, configuredPassword; // the reply's UserConfigInfo
    // The account password as typed, whole (the log-in allows 64 characters): the SIP client
    // password of the controls.
    std::string typedPassword;
    std::string bulletinType; // 64 bytes
    std::string bulletinText; // 4,096 bytes
};

// The process's session; empty (no request) while logged out.
CloudSession& Session();
// Log-out: both requests freed, every item cleared.
void EndCloudSession();

struct LogInOutcome {
    bool loggedIn = false;
    // The box's text after a failure; empty when nothing is shown (no request could be made).
    std::string failureText;
    // The refused input's text id (LoginInputTextId); 0 when the inputs passed and the request ran.
    uint32_t refusedInput = 0;
};

// Operation 2 against the cloud service (30 s): endpoint, user name, password and OEM id "0".
// Success ends any earlier session and fills the new one; a failure keeps nothing of the attempt.
// The inputs are checked by the caller (LoginInputTextId).
LogInOutcome CloudLogIn(const std::string& userName, const std::string& password);

// The log-in window's attempt: the checks in order, and the request only when they pass (a refused
// input sends nothing; its text is refusedInput's).
LogInOutcome AttemptCloudLogIn(const std::string& userName, const std::string& password);

// The bulletin is shown when its type reads as the number 1 and its text is not empty.
bool ShowsBulletin(const CloudSession& session);

} // namespace app
