// The recording IdleGate fake: while it lives, the application's IdleGate entries are its own.
// AcquireSessionIdleStatus gives 0 and counts a holder unless `busy` is set (-1).
#pragma once

#include "apptest/Recorder.h"
#include "shell/AppExports.h"

namespace vq::apptest {

class FakeIdleGate : public Recorder {
public:
    FakeIdleGate();
    ~FakeIdleGate();
    FakeIdleGate(const FakeIdleGate&) = delete;
    FakeIdleGate& operator=(const FakeIdleGate&) = delete;

    bool busy = false;
    int32_t holders = 0; // acquired and not yet released

private:
    static int32_t Acquire();
    static int32_t Release();
    AppExports saved_;
};

} // namespace vq::apptest
