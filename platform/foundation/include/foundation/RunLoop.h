#pragma once
// The main-thread run loop of the SDK: posted work, one-shot timers with user data, nested runs
// for short waits from inside a handler. Work tied to an owner (a weak pointer) is skipped once the
// owner is gone.
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Clock.h"

namespace vq {

class RunLoop;

// A one-shot timer. It fires at most once, on its run loop's thread, unless invalidated first.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    void invalidate();
    bool isValid() const;
    const std::any& userInfo() const { return userInfo_; }
    int64_t fireAtUs() const { return fireAtUs_; }

private:
    friend class RunLoop;
    Timer(int64_t fireAtUs, std::any userInfo, std::function<void(Timer&)> fn, std::weak_ptr<void> owner, bool hasOwner,
          uint64_t seq)
        : fireAtUs_(fireAtUs), seq_(seq), userInfo_(std::move(userInfo)), fn_(std::move(fn)), owner_(std::move(owner)),
          hasOwner_(hasOwner) {}
    int64_t fireAtUs_;
    uint64_t seq_;
    std::any userInfo_;
    std::function<void(Timer&)> fn_;
    std::weak_ptr<void> owner_;
    bool hasOwner_;
    std::atomic<bool> valid_{true};
};
using TimerRef = std::shared_ptr<Timer>;

// Takes over a run loop's blocking waits, so that another event system (a UI toolkit's) keeps
// running on the loop's thread meanwhile.
class RunLoopWaiter {
public:
    virtual ~RunLoopWaiter() = default;
    // On the loop's thread, without the loop's lock. Returns by the deadline, or sooner once wake()
    // was called since it last returned (a wake before the wait ends it at once).
    virtual void wait(std::chrono::steady_clock::time_point deadline) = 0;
    // From any thread: a post, a new timer or a clock step. Must not block.
    virtual void wake() = 0;
};

class RunLoop {
public:
    explicit RunLoop(Clock& clock = SystemClock::instance());
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main run loop. Its thread is the one that called bindToCurrentThread() last,
    // or the first thread that asked for it.
    static RunLoop& main();
    // The loop of the calling thread: the main loop on the main thread, otherwise a loop of its own.
    static RunLoop& current();
    void bindToCurrentThread();
    bool isLoopThread() const;

    // Replaces the clock (tests). Only while no timer is scheduled.
    void setClock(Clock& clock);
    Clock& clock() const { return *clock_; }

    // Queues fn to run on the loop's thread; returns at once. Safe from any thread.
    void post(std::function<void()> fn);
    // Same, but fn is dropped if the owner has expired by the time it would run.
    void post(std::weak_ptr<void> owner, std::function<void()> fn);
    // Runs fn on the loop's thread and returns after it ran. On the loop thread itself it runs inline.
    void postAndWait(std::function<void()> fn);

    // Schedules a one-shot timer after delaySec seconds.
    TimerRef scheduleTimer(double delaySec, std::function<void(Timer&)> fn, std::any userInfo = {});
    TimerRef scheduleTimer(double delaySec, std::weak_ptr<void> owner, std::function<void(Timer&)> fn,
                           std::any userInfo = {});

    // Runs the loop (posted work and due timers) until the given time on its clock has passed.
    // May be called from inside a handler (nested). Returns the number of items dispatched.
    int runForSec(double sec);
    // Runs until pred() is true or maxSec seconds of loop-clock time passed; returns pred().
    bool runUntil(const std::function<bool()>& pred, double maxSec, int* dispatched = nullptr);
    // Dispatches everything that is ready now (posted work and timers due now), repeatedly until
    // nothing is ready. Returns the number dispatched.
    int runUntilIdle();

    // Where a run would block, it calls the waiter instead; null gives the plain wait back. Set on
    // the loop's thread, not while a wait is in progress.
    void setWaiter(std::shared_ptr<RunLoopWaiter> waiter);

    // Number of valid timers still scheduled.
    size_t pendingTimers() const;
    // When the earliest valid timer is due on the loop's clock; INT64_MAX when none is scheduled.
    // A caller stepping a virtual clock moves it there next.
    int64_t nextTimerDueUs() const;

private:
    struct Item {
        std::function<void()> fn;
        std::weak_ptr<void> owner;
        bool hasOwner;
    };
    bool dispatchOne(int64_t nowUs);
    TimerRef schedule(double delaySec, std::weak_ptr<void> owner, bool hasOwner, std::function<void(Timer&)> fn,
                      std::any userInfo);
    void wake();
    int64_t nextTimerUs() const; // caller holds mu_
    friend class Timer;

    Clock* clock_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Item> posted_;
    std::vector<TimerRef> timers_;
    uint64_t timerSeq_ = 0;
    std::thread::id thread_;
    int listenerId_ = 0;
    std::shared_ptr<RunLoopWaiter> waiter_; // under mu_
};

// Starts fn on a detached worker thread. Exceptions never leave the thread.
void startDetachedThread(std::function<void()> fn);

} // namespace vq
