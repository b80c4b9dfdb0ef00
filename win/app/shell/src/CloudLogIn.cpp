/*
 * Logs in to the cloud service and keeps the one session that results. AttemptCloudLogIn checks
 * the input and passes it to CloudLogIn, which runs the request and, on success, reads the
 * answer's items into g_session. The session then owns the request handle until EndCloudSession
 * frees it. A failed attempt frees its own handle and leaves an existing session untouched.
 */
#include "shell/CloudLogIn.h"

#include <cstdlib>
#include <vector>

#include "shell/AppExports.h"
#include "shell/LoginChecks.h"
#include "shell/Texts.h"
#include "ui/services/CredentialStore.h"

namespace app {

namespace {
constexpr int32_t kLogInOperation = 2;
constexpr int32_t kTimeoutMs = 30000;

constexpr RemoteServiceItemId item(int32_t field) {
    // The fields belong to operation 2, so kSessionId is 0x0200000B.
    return (kLogInOperation << 24) | field;
}
constexpr RemoteServiceItemId kEndpoint = item(0x01), kUserName = item(0x03), kPassword = item(0x04),
                              kOemId = item(0x09), kSessionId = item(0x0b), kServiceCode = item(0x0d),
                              kBulletinType = item(0x0f), kBulletinText = item(0x10), kSipName = item(0x11),
                              kSipDomain = item(0x12), kSipIp = item(0x13), kSipPort = item(0x14),
                              kStunServer = item(0x1d), kStunPort = item(0x1e), kConfiguredAccount = item(0x23),
                              kConfiguredPassword = item(0x24);

std::string exportItem(RemoteServiceHandle h, RemoteServiceItemId id, size_t size) {
    // size is the buffer the item is read into, its terminator included.
    std::vector<char> buffer(size, '\0');
    // A failed export gives an empty string, so a session field can be empty although the login
    // succeeded.
    if (Exports().RemoteServiceExport(h, id, buffer.data(), static_cast<int32_t>(size)) != 0) return std::string();
    buffer[size - 1] = '\0';
    return std::string(buffer.data());
}

CloudSession g_session;
} // namespace

CloudSession& Session() {
    return g_session;
}

void EndCloudSession() {
    if (g_session.loginRequest) Exports().RemoteServiceUninit(g_session.loginRequest);
    if (g_session.refreshRequest) Exports().RemoteServiceUninit(g_session.refreshRequest);
    // The passwords are cleared first: assigning a fresh session alone would not promise to
    // overwrite their old characters.
    vq::ui::ClearSecret(g_session.typedPassword);
    vq::ui::ClearSecret(g_session.configuredPassword);
    g_session = CloudSession{};
}

LogInOutcome CloudLogIn(const std::string& userName, const std::string& password) {
    LogInOutcome outcome;
    RemoteServiceHandle h =
        Exports().RemoteServiceInit(kTimeoutMs, kLogInOperation, nullptr, nullptr, nullptr, nullptr);
    if (!h) return outcome; // nothing is shown: the window stays for another try
    const std::string endpoint = CloudServiceEndpoint();
    const bool added = Exports().RemoteServiceAdd(h, kEndpoint, endpoint.c_str(), 1) == 0 &&
                       Exports().RemoteServiceAdd(h, kUserName, userName.c_str(), 1) == 0 &&
                       Exports().RemoteServiceAdd(h, kPassword, password.c_str(), 1) == 0 &&
                       Exports().RemoteServiceAdd(h, kOemId, "0", 1) == 0;
    if (!added || Exports().RemoteServiceExecute(h) != 0) {
        // Both codes are read through the handle, so this comes before Uninit.
        const int32_t code = Exports().RemoteServiceQueryErrorCode(h);
        if (code == 1)
            outcome.failureText = LoadResString(LoginServiceCodeTextId(exportItem(h, kServiceCode, 64)));
        else
            outcome.failureText = LoginTransportErrorText(code);
        Exports().RemoteServiceUninit(h);
        return outcome;
    }
    // Ends the former session only now that the new login has succeeded. password must not refer
    // to a password held in the session, as those are cleared here and password is read again
    // below.
    EndCloudSession();
    CloudSession& s = g_session;
    s.loginRequest = h;
    s.sessionId = exportItem(h, kSessionId, 128);
    s.serviceEndpoint = CloudServiceAddress("/ipcam/ssservice");
    s.sipServerName = exportItem(h, kSipName, 64);
    s.sipServerDomain = exportItem(h, kSipDomain, 64);
    s.sipServerIp = exportItem(h, kSipIp, 64);
    s.sipServerPort = exportItem(h, kSipPort, 64);
    s.stunServer = exportItem(h, kStunServer, 64);
    s.stunPort = exportItem(h, kStunPort, 64);
    s.configuredAccount = exportItem(h, kConfiguredAccount, 64);
    s.configuredPassword = exportItem(h, kConfiguredPassword, 64);
    s.typedPassword = password;
    s.bulletinType = exportItem(h, kBulletinType, 64);
    // The bulletin gets a larger buffer: up to 4095 characters fit, where most items get 63.
    s.bulletinText = exportItem(h, kBulletinText, 4096);
    outcome.loggedIn = true;
    return outcome;
}

LogInOutcome AttemptCloudLogIn(const std::string& userName, const std::string& password) {
    LogInOutcome refused;
    // 0 means the input passed; anything else is the id of the text to show, and no request is
    // made.
    refused.refusedInput = LoginInputTextId(userName, password);
    if (refused.refusedInput != 0) {
        refused.failureText = LoadResString(refused.refusedInput);
        return refused;
    }
    return CloudLogIn(userName, password);
}

bool ShowsBulletin(const CloudSession& session) {
    // atoi gives 0 for an empty or non-numeric type, so an item that could not be exported shows
    // no bulletin.
    return std::atoi(session.bulletinType.c_str()) == 1 && !session.bulletinText.empty();
}

} // namespace app
