#pragma once
// Timers and deferred work, AppKit style, on the model's loop. A scheduled timer retains its
// target until it is invalidated or, when it does not repeat, until it has fired: an object held
// only by its pending timer lives until then. perform-after-a-delay retains its target the same
// way; work for the main thread holds it weakly and never runs once it is gone.
#include <any>
#include <functional>
#include <memory>

#include "ui/Loop.h"

namespace vq::ui::appkit {

class ScheduledTimer {
public:
    ScheduledTimer() = default;
    void invalidate();
    bool isValid() const;
    double timeInterval() const;
    const std::any& userInfo() const;
    bool repeats() const;
    struct State;

private:
    friend ScheduledTimer scheduleTimer(double, bool, std::shared_ptr<void>, std::function<void(ScheduledTimer&)>,
                                        std::any);
    // The loop's entry owns the state (and through it the target); a handle only looks at it, so
    // a target that keeps its own timer's handle makes no cycle.
    std::weak_ptr<State> state_;
};

// Invalidates every scheduled timer and pending delayed work (the application ends: what they
// retain goes while the model still stands).
void invalidateAllTimers();

// Fires fire every interval seconds (once when repeats is false) on the running application's
// loop. An interval of 0 fires in the next pass, never inside this call.
ScheduledTimer scheduleTimer(double intervalSec, bool repeats, std::shared_ptr<void> target,
                             std::function<void(ScheduledTimer&)> fire, std::any userInfo = {});

// The member-function form: target->*action(timer).
template <class T>
ScheduledTimer scheduleTimer(double intervalSec, bool repeats, const std::shared_ptr<T>& target,
                             void (T::*action)(ScheduledTimer&), std::any userInfo = {}) {
    T* raw = target.get();
    return scheduleTimer(
        intervalSec, repeats, target, [raw, action](ScheduledTimer& t) { (raw->*action)(t); }, std::move(userInfo));
}

// Runs fn after delaySec, holding target until then.
void performAfterDelay(std::shared_ptr<void> target, double delaySec, std::function<void()> fn);
// Queues fn for the main thread without waiting (any thread); it does not run when target is
// gone by then.
void performOnMainThread(std::weak_ptr<void> target, std::function<void()> fn);
// A nested run of the main loop for sec seconds: due timers, posted work and animation steps run
// at their times. Returns how many items ran.
int runUntilDate(double sec);

} // namespace vq::ui::appkit
