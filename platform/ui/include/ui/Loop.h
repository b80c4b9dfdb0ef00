#pragma once
// The UI thread's loop: work posted from any thread, and the model's timers on the loop's clock.
// It rides on the platform's queue of the UI thread through a binding: foundation's RunLoop (the
// macOS side; its timers are one-shot, so repeating ones are the model's own) or the W32 layer's
// message queue (a message-only window whose private message runs one posted closure).
//
// post() is the only call allowed off the UI thread: every other call of the model checks the
// thread and aborts with the call's name.
//
// Runs: on a VirtualClock the loop steps the clock itself from one due time to the next, so a
// nested run of 0.5 s or a driver's advance of 180 s dispatches everything at its own time without
// waiting; on a real clock it waits on the platform queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Clock.h"
#include "ui/TimerTable.h"

namespace vq {
class RunLoop;
}

namespace vq::ui {

class Loop;

// A model timer as its creator holds it: cheap to copy, harmless once the timer is gone.
class Timer {
public:
    Timer() = default;
    void invalidate();
    bool isValid() const;
    double intervalSec() const; // 0 for a one-shot timer

private:
    friend class Loop;
    Timer(Loop* loop, TimerId id) : loop_(loop), id_(id) {}
    Loop* loop_ = nullptr;
    TimerId id_;
};

// The platform queue under a Loop. Everything but wake() runs on the UI thread.
class LoopBinding {
public:
    virtual ~LoopBinding() = default;
    virtual bool onUiThread() const = 0;
    // Any thread: the UI thread is to call Loop::runOnePosted once, in turn with the platform
    // queue's own work.
    virtual void wake() = 0;
    // The UI thread is to call Loop::runDueTimers at dueUs (TimerTable::kNone: never); replaces the
    // previous request.
    virtual void arm(int64_t dueUs) = 0;
    // Dispatches what the platform queue has ready now; returns how many items ran.
    virtual int pumpReady() = 0;
    // The earliest timer of the platform queue itself, TimerTable::kNone when none.
    virtual int64_t queueNextDueUs() = 0;
    // Real clock: runs the platform queue until the clock reaches untilUs or stop (may be empty)
    // is true; returns how many items ran.
    virtual int runRealUntil(int64_t untilUs, const std::function<bool()>& stop) = 0;
};

class Loop {
public:
    using TimerFn = std::function<void(Timer&)>;

    // On foundation's run loop (of the calling thread, the UI thread), reading its clock.
    static std::unique_ptr<Loop> onRunLoop(RunLoop& runLoop);
    // On the calling thread's W32 message queue, reading clock (the W32 time source should read
    // the same clock: see W32ClockSource).
    static std::unique_ptr<Loop> onW32Queue(Clock& clock);

    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    Clock& clock() const { return clock_; }
    int64_t nowUs() const { return clock_.nowUs(); }

    // Any thread: fn runs on the UI thread, in posting order.
    void post(std::function<void()> fn);

    Timer scheduleOnce(double delaySec, TimerFn fn);
    Timer scheduleOnce(double delaySec, std::weak_ptr<void> owner, TimerFn fn);
    Timer scheduleRepeating(double intervalSec, TimerFn fn);
    Timer scheduleRepeating(double intervalSec, std::weak_ptr<void> owner, TimerFn fn);
    size_t liveTimers() const { return timers_.liveCount(); }

    bool isUiThread() const;
    // Aborts, naming what, when called off the UI thread.
    void checkUiThread(const char* what) const;

    // Runs for sec seconds of the loop's clock (nested when called from a handler); returns the
    // number of items dispatched.
    int runForSec(double sec);
    // Runs until pred() or maxSec seconds passed; returns pred().
    bool runUntil(const std::function<bool()>& pred, double maxSec);
    // Dispatches what is ready now: the platform queue, posted work, timers due.
    int runReady();
    // How many runs are under way inside a dispatched item (nested runs).
    int nestingDepth() const { return nestedRuns_; }
    // The earliest due time of the model's timers and the platform queue's.
    int64_t nextDueUs();

    // Called after each pass (a posted item, a batch of due timers): the change journal is
    // drained here, so a backend updates each widget once per pass.
    int addPassHook(std::function<void()> fn);
    void removePassHook(int id);
    // The platform asked the application to quit (WM_QUIT on the W32 queue).
    void setQuitHandler(std::function<void(int)> fn) { quitHandler_ = std::move(fn); }

    // For bindings, on the UI thread.
    void runOnePosted();
    void runDueTimers();
    void quitRequested(int code);

private:
    friend class Timer;
    Loop(Clock& clock, std::function<std::unique_ptr<LoopBinding>(Loop&)> makeBinding);
    Timer add(double delaySec, double intervalSec, std::weak_ptr<void> owner, bool hasOwner, TimerFn fn);
    void rearm();
    void endPass();
    int run(int64_t untilUs, const std::function<bool()>& stop);
    int stepVirtual(int64_t untilUs, const std::function<bool()>& stop);

    Clock& clock_;
    VirtualClock* virtual_;
    std::unique_ptr<LoopBinding> binding_;
    TimerTable timers_;
    int64_t armedUs_ = TimerTable::kNone;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    int dispatching_ = 0;
    int nestedRuns_ = 0;
    int nextHookId_ = 1;
    std::vector<std::pair<int, std::function<void()>>> passHooks_;
    std::function<void(int)> quitHandler_;
};

} // namespace vq::ui
