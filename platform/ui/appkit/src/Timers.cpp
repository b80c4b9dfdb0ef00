#include "ui/appkit/Timers.h"

#include "ui/Application.h"

namespace vq::ui::appkit {

struct ScheduledTimer::State {
    Timer timer;
    std::shared_ptr<void> target; // released on invalidate and after a one-shot fires
    std::function<void(ScheduledTimer&)> fire;
    std::any userInfo;
    double intervalSec = 0;
    bool repeats = false;
    bool valid = true;
};

void ScheduledTimer::invalidate() {
    if (!state_ || !state_->valid) return;
    state_->valid = false;
    state_->timer.invalidate();
    state_->fire = nullptr;
    state_->target.reset(); // may end the target: nothing of it is touched after this
}
bool ScheduledTimer::isValid() const {
    return state_ && state_->valid;
}
double ScheduledTimer::timeInterval() const {
    return state_ ? state_->intervalSec : 0;
}
const std::any& ScheduledTimer::userInfo() const {
    static const std::any none;
    return state_ ? state_->userInfo : none;
}
bool ScheduledTimer::repeats() const {
    return state_ && state_->repeats;
}

ScheduledTimer scheduleTimer(double intervalSec, bool repeats, std::shared_ptr<void> target,
                             std::function<void(ScheduledTimer&)> fire, std::any userInfo) {
    ScheduledTimer handle;
    handle.state_ = std::make_shared<ScheduledTimer::State>();
    auto& s = *handle.state_;
    s.target = std::move(target);
    s.fire = std::move(fire);
    s.userInfo = std::move(userInfo);
    s.intervalSec = intervalSec < 0 ? 0 : intervalSec;
    s.repeats = repeats;
    // The loop's entry holds the state; the state holds the target.
    auto fireOnce = [state = handle.state_](Timer&) {
        if (!state->valid) return;
        ScheduledTimer me;
        me.state_ = state;
        auto fn = state->fire; // the handler may invalidate and drop its own function
        if (!state->repeats) {
            state->valid = false;
            auto keep = std::move(state->target); // alive through the handler, released after it
            state->fire = nullptr;
            fn(me);
            return;
        }
        fn(me);
    };
    Loop& loop = Application::shared().loop();
    s.timer = repeats ? loop.scheduleRepeating(s.intervalSec, std::move(fireOnce))
                      : loop.scheduleOnce(s.intervalSec, std::move(fireOnce));
    return handle;
}

void performAfterDelay(std::shared_ptr<void> target, double delaySec, std::function<void()> fn) {
    Application::shared().loop().scheduleOnce(delaySec,
                                              [target = std::move(target), fn = std::move(fn)](Timer&) mutable {
                                                  auto keep = std::move(target);
                                                  fn();
                                              });
}

void performOnMainThread(std::weak_ptr<void> target, std::function<void()> fn) {
    Application::shared().loop().post([target = std::move(target), fn = std::move(fn)] {
        if (auto alive = target.lock()) fn();
    });
}

int runUntilDate(double sec) {
    return Application::shared().loop().runForSec(sec);
}

} // namespace vq::ui::appkit
