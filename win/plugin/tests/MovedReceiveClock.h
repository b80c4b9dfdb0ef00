// The receive threads' clock for one test, moved by the test; the system's again when it ends.
// Threads copy it when they start: make it before the call.
#pragma once

#include <atomic>

#include "engine/ReceiveThreads.h"

namespace plugintest {

class MovedReceiveClock {
public:
    MovedReceiveClock() {
        ReceiveThreadSeams seams;
        seams.clock.tick = &tick;
        SetReceiveThreadSeams(seams);
    }
    ~MovedReceiveClock() { SetReceiveThreadSeams({}); }
    MovedReceiveClock(const MovedReceiveClock&) = delete;
    MovedReceiveClock& operator=(const MovedReceiveClock&) = delete;
    void Move(DWORD ms) { now_ += ms; }

private:
    static DWORD tick() { return now_.load(); }
    static inline std::atomic<DWORD> now_{100000};
};

} // namespace plugintest
