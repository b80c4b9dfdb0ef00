// A private D-Bus session for a test: dbus-daemon with a config of our own (no activatable
// services, so nothing starts behind the test's back) listening in a temporary folder, started
// and stopped by pid.
#pragma once

#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace vq::test {

class DBusSession {
public:
    DBusSession();
    ~DBusSession();
    // False when dbus-daemon is missing or did not start (address() then empty).
    bool start();
    void stop();
    const std::string& address() const { return address_; }
    const TempDir& folder() const { return dir_; }
    // Waits (bounded) until the name has an owner (or, owned false, has none).
    bool waitName(const std::string& name, bool owned, int timeoutMs);

private:
    TempDir dir_{"vq-dbus"};
    ChildProcess daemon_;
    std::string address_;
};

// Whether a program is found in PATH.
bool HaveProgram(const std::string& name);

} // namespace vq::test
