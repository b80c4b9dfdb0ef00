// One bounded wait for every test: WaitUntil(clock, bound, step, predicate) asks predicate until
// it holds or bound has passed on the clock, letting step pass on the clock between asks, and
// gives the last answer. A clock is anything with now() and sleep(step) in milliseconds:
// RealClock (the steady clock and sleeping), LoopClock (a run loop run for each step), or a test's
// virtual clock, whose sleep advances it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vq::test {

using std::chrono::milliseconds;

template <class Clock, class Predicate>
bool WaitUntil(Clock& clock, milliseconds bound, milliseconds step, Predicate predicate) {
    const milliseconds end = clock.now() + bound;
    while (!predicate()) {
        if (clock.now() >= end) return predicate();
        clock.sleep(step);
    }
    return true;
}

// The steady clock; a step of 0 yields the processor.
struct RealClock {
    milliseconds now() const {
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(milliseconds step) const {
        if (step.count() <= 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(step);
    }
};
inline RealClock& realClock() {
    static RealClock clock;
    return clock;
}

// A run loop (runUntil(predicate, seconds)) that dispatches its work for each step, on the steady
// clock; for conditions that the loop's own handlers make true.
template <class Loop> struct LoopClock {
    Loop& loop;
    milliseconds now() const { return realClock().now(); }
    void sleep(milliseconds step) const {
        loop.runUntil([] { return false; }, static_cast<double>(step.count()) / 1000.0);
    }
};
template <class Loop> LoopClock<Loop> loopClock(Loop& loop) {
    return LoopClock<Loop>{loop};
}

// The calling thread's kernel id, for threadIsAsleep.
inline int currentThreadId() {
    return static_cast<int>(::gettid());
}
// Whether thread tid of this process sleeps in the kernel (state S: waiting for a lock, a
// condition or a socket), as /proc tells; false while it runs or when it is gone. A test waits
// (WaitUntil) for another thread to block before it does what must wake it, so that a check of
// "it waited" cannot pass by the other thread simply being late.
inline bool threadIsAsleep(int tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t name = line.rfind(')'); // the state follows the command name in parentheses
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

} // namespace vq::test
