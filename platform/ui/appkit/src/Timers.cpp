#include "ui/appkit/Timers.h"

#include <vector>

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

namespace {

std::vector<std::weak_ptr<ScheduledTimer::State>>& liveStates() {
    static std::vector<std::weak_ptr<ScheduledTimer::State>> states;
    return states;
}

void end(const std::shared_ptr<ScheduledTimer::State>& s) {
    if (!s->valid) return;
    s->valid = false;
    s->timer.invalidate(); // drops the loop's entry, which may hold the last reference to s
    s->fire = nullptr;
    auto target = std::move(s->target); // may end the target: nothing of it is touched after this
}

} // namespace

void ScheduledTimer::invalidate() {
    if (auto s = state_.lock()) end(s);
}
bool ScheduledTimer::isValid() const {
    auto s = state_.lock();
    return s && s->valid;
}
double ScheduledTimer::timeInterval() const {
    auto s = state_.lock();
    return s ? s->intervalSec : 0;
}
const std::any& ScheduledTimer::userInfo() const {
    static const std::any none;
    auto s = state_.lock();
    return s ? s->userInfo : none; // the loop's entry keeps it while the timer is valid
}
bool ScheduledTimer::repeats() const {
    auto s = state_.lock();
    return s && s->repeats;
}

void invalidateAllTimers() {
    auto states = std::move(liveStates());
    liveStates().clear();
    for (auto& w : states)
        if (auto s = w.lock()) end(s);
}

ScheduledTimer scheduleTimer(double intervalSec, bool repeats, std::shared_ptr<void> target,
                             std::function<void(ScheduledTimer&)> fire, std::any userInfo) {
    auto state = std::make_shared<ScheduledTimer::State>();
    ScheduledTimer handle;
    handle.state_ = state;
    auto& states = liveStates();
    std::erase_if(states, [](const std::weak_ptr<ScheduledTimer::State>& w) { return w.expired(); });
    states.push_back(state);
    auto& s = *state;
    s.target = std::move(target);
    s.fire = std::move(fire);
    s.userInfo = std::move(userInfo);
    s.intervalSec = intervalSec < 0 ? 0 : intervalSec;
    s.repeats = repeats;
    // The loop's entry holds the state; the state holds the target.
    auto fireOnce = [state](Timer&) {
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
