// The busy status a scripting method holds for its whole run, in the process's concurrent mode as
// read at the start (the release uses the same mode), and the debug log prefix of the methods.
#pragma once

#include <cstdint>
#include <mutex>

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"

namespace ctl {

constexpr const char* kMethodLogPrefix = "IEProc:";

inline int32_t ReadConcurrentMode() {
    std::lock_guard<std::mutex> hold(Statics().concurrentLock);
    return Statics().concurrentMode;
}

inline int32_t ReadBlockingMode() {
    std::lock_guard<std::mutex> hold(Statics().blockingLock);
    return Statics().blockingMode;
}

class BusyStatus {
public:
    BusyStatus() : concurrent_(ReadConcurrentMode()) {
        held_ = (concurrent_ ? LocalAcquireAppIdleStatusEx(1) : LocalAcquireAppIdleStatus(0)) != 0;
        if (held_) LocalStepAcquireOpCountEx(1);
    }
    ~BusyStatus() {
        if (!held_) return;
        if ((concurrent_ ? LocalReleaseAppIdleStatusEx() : LocalReleaseAppIdleStatus()) != 0)
            LocalStepAcquireOpCountEx(-1);
    }
    BusyStatus(const BusyStatus&) = delete;
    BusyStatus& operator=(const BusyStatus&) = delete;
    // False: another scripting call holds it (the method answers -5).
    bool Held() const { return held_; }

private:
    int32_t concurrent_;
    bool held_ = false;
};

// A Win32 mutex held for a scope.
class HeldRecord {
public:
    explicit HeldRecord(HANDLE mutex) : mutex_(mutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~HeldRecord() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

private:
    HANDLE mutex_;
};

} // namespace ctl
