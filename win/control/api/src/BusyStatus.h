// The busy status of a scripting call for a scope: taken in the concurrent mode read at the start,
// given back in the same mode on every path.
#pragma once

#include "CtlQORVIpcamCtrl.h"

namespace ctl {

class BusyStatus {
public:
    explicit BusyStatus(CCtlQORVIpcamCtrl& control, bool take = true)
        : control_(control), mode_(control.ConcurrentMode()), held_(take && control.AcquireIdleStatus(mode_)) {}
    ~BusyStatus() {
        if (held_) control_.ReleaseIdleStatus(mode_);
    }
    BusyStatus(const BusyStatus&) = delete;
    BusyStatus& operator=(const BusyStatus&) = delete;
    bool Held() const { return held_; }

private:
    CCtlQORVIpcamCtrl& control_;
    int32_t mode_;
    bool held_;
};

} // namespace ctl
