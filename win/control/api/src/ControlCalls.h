// What the scripting methods of the control share beyond the control object: the clock their waits
// run on, the device service record, and the data the server and account methods keep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "w32/windows.h"

namespace ctl {

// The tick and sleep every reply wait of the control uses. Tests replace them to move time on
// without waiting; a member left NULL keeps the system's (GetTickCount, Sleep).
struct CallClock {
    DWORD (*tick)() = nullptr;
    void (*sleep)(DWORD ms) = nullptr;
};
void SetCallClock(const CallClock& clock);
// The tick of a wait; a tick of 0 means "not read": the wait sleeps 10 ms and reads again.
DWORD CallTick();
void CallSleep(DWORD ms);

constexpr size_t kServiceTextSize = 64;

// One camera account's server data (the device service list holds them; FindSipServerConfig hands
// one to the request builders, account and OEM id then empty).
struct DeviceServiceRecord {
    char serialNumber[kServiceTextSize];
    char account[kServiceTextSize];
    char sipServerAddress[kServiceTextSize];
    int32_t sipServerPort; // 0: unset
    char sipDomain[kServiceTextSize];
    char sipServerName[kServiceTextSize];
    char oemId[kServiceTextSize];
    char stunServerAddress[kServiceTextSize];
    int32_t stunServerPort; // 0: unset
};

constexpr size_t kB2BTextSize = 64;

// The control's copies of the account secrets for the engine, under the session-state record's
// mutex. Held only in memory; never logged.
struct AccountSecrets {
    char clientAccount[256];
    char clientPassword[256];
    char b2bUser[kB2BTextSize];
    char b2bPassword[kB2BTextSize];
};

// "1..2.3.4" passes: empty parts are skipped. 0 and the four numbers read, or -1.
int32_t CheckIpv4Address(const char* text, uint8_t parts[4]);

// The local setting that lets the debug log go to hosts outside loopback: a comma-separated list of
// dotted IPv4 addresses. A script or page cannot change it.
constexpr const char* kDebugLogHostsSetting = "VQ_DEBUG_LOG_HOSTS";

// What an Init puts into the SIP thread before it starts it: the engine's call handler with its
// receive threads, the camera command tables and the notification handler. Tests install their own (stand-in address
// services, say); NULL restores it.
using EngineInstaller = void (*)();
void SetEngineInstaller(EngineInstaller installer);
void InstallEngine();

// A Win32 mutex held for a scope (none: nothing held).
class HeldMutex {
public:
    explicit HeldMutex(HANDLE mutex) : mutex_(mutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~HeldMutex() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;

private:
    HANDLE mutex_;
};

} // namespace ctl
