#pragma once
// Clocks the run loop and timers read. Tests inject a VirtualClock and advance it,
// so timed behaviour is checked without sleeping.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vq {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time in microseconds; only differences mean anything.
    virtual int64_t nowUs() const = 0;
};

class SystemClock final : public Clock {
public:
    int64_t nowUs() const override;
    static SystemClock& instance();
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(int64_t startUs = 1'000'000) : now_(startUs) {}
    int64_t nowUs() const override { return now_.load(); }
    // Moves time forward and tells listeners (run loops waiting on it) to re-check their timers.
    void advanceUs(int64_t us);
    void advanceMs(int64_t ms) { advanceUs(ms * 1000); }
    void advanceSec(double sec) { advanceUs(static_cast<int64_t>(sec * 1e6)); }
    // A listener runs under the clock's lock: it must not call back into the clock.
    int addListener(std::function<void()> fn);
    void removeListener(int id);

private:
    std::atomic<int64_t> now_;
    std::mutex mu_;
    int nextId_ = 1;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
};

// Monotonic milliseconds since an arbitrary start (real time).
int64_t monotonicMs();
// Seconds since 1970-01-01 UTC.
int64_t secondsSince1970();

} // namespace vq
