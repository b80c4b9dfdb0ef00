// The session's windows in turn: the login window, then the cloud or LAN device window it hands
// over to, and a new login window when the device window returns to it (log-out, leaving LAN mode,
// a changed account). No modal session nests in another: each window's session has ended before
// the next one begins, and a return ends the device window and destroys the old login window, so
// at most one of each lives. The quit message ends whatever is open and nothing follows it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lists/UserLogin.h"
#include "ui/services/CredentialStore.h"

namespace app {

enum class DeviceKind { Cloud, Lan };

// A device window as the chain sees it; the window itself is its own class's.
class DeviceSession {
public:
    virtual ~DeviceSession() = default;
    // Shows the window as the session's state. ended runs once, from the window's modal completion
    // (its window gone): true to return to the login window, false when nothing is to follow (the
    // quit message, the program's end).
    virtual void Open(std::function<void(bool backToLogin)> ended) = 0;
    // Ends and destroys the window if it is still there (nothing is reported then).
    virtual void Close() = 0;
};
using DeviceSessionMaker = std::function<std::unique_ptr<DeviceSession>(DeviceKind)>;

struct LoginValues {
    bool remember = false;
    bool autoLogin = false;
    bool autoLoginNow = false; // at start only
    std::string userName, password;
};

class SessionChain {
public:
    SessionChain(vq::ui::CredentialStore* credentials, DeviceSessionMaker makeDevices);
    ~SessionChain();
    SessionChain(const SessionChain&) = delete;
    SessionChain& operator=(const SessionChain&) = delete;

    // The first login window with the remembered values; prepare runs on each login window before
    // it shows.
    void Start(const LoginValues& values, std::function<void(CUserLogin&)> prepare = {});
    // Ends every window that lives and destroys them.
    void End();

    CUserLogin* Login() const { return login_.get(); }
    DeviceSession* Devices() const { return devices_.get(); }
    // Login windows made so far.
    int LoginsMade() const { return loginsMade_; }

private:
    void openLogin(const LoginValues& values);
    void openDevices(DeviceKind kind);
    void backToLogin();

    vq::ui::CredentialStore* credentials_;
    DeviceSessionMaker makeDevices_;
    std::function<void(CUserLogin&)> prepare_;
    std::unique_ptr<CUserLogin> login_;
    std::unique_ptr<DeviceSession> devices_;
    int loginsMade_ = 0;
    // Guards against a report that arrives after the chain ended.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace app
