/*
 * Runs the work of the UI thread: posted closures, one-shot and repeating timers, and hooks called
 * after such work. A posted closure goes into a queue behind a mutex, and the platform binding is
 * woken to have it run; timers live in a table, and the binding is armed for the earliest one.
 * With a virtual clock, run moves time itself from one due moment to the next; otherwise the
 * binding does the waiting. Scheduling and running abort when called off the UI thread, while post
 * makes no such check.
 */
#include "ui/Loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vq::ui {

namespace {
// Caller-given spans become microseconds: negative and NaN mean now, beyond a century a century.
int64_t spanUs(double sec) {
    constexpr double kMaxSec = 100.0 * 365 * 24 * 3600;
    // Written as a negation because every comparison with NaN is false; sec <= 0 would let it
    // through. The cap keeps the product, about 3.15e15, well inside int64_t.
    if (!(sec > 0)) return 0;
    return static_cast<int64_t>(std::llround(std::min(sec, kMaxSec) * 1e6));
}
// A run that finds work due without the time moving this many times in a row stops: something
// re-posts itself for ever.
constexpr int kMaxStillPasses = 100000;
} // namespace

// A default handle has no loop and does nothing here. Other handles point at their loop and must
// not be used once it is gone.
void Timer::invalidate() {
    if (!loop_) return;
    loop_->checkUiThread("ui::Timer::invalidate");
    loop_->timers_.cancel(id_);
}

bool Timer::isValid() const {
    if (!loop_) return false;
    loop_->checkUiThread("ui::Timer::isValid");
    return loop_->timers_.isLive(id_);
}

double Timer::intervalSec() const {
    if (!loop_) return 0;
    loop_->checkUiThread("ui::Timer::intervalSec");
    return static_cast<double>(loop_->timers_.intervalUs(id_)) / 1e6;
}

Loop::Loop(Clock& clock, std::function<std::unique_ptr<LoopBinding>(Loop&)> makeBinding)
    : clock_(clock), virtual_(dynamic_cast<VirtualClock*>(&clock)) {
    // Made in the body, when the loop's members exist, because the factory is handed the loop
    // itself.
    binding_ = makeBinding(*this);
}

Loop::~Loop() {
    binding_.reset(); // no platform callback reaches the loop from here on
}

bool Loop::isUiThread() const {
    return binding_->onUiThread();
}

void Loop::checkUiThread(const char* what) const {
    if (binding_->onUiThread()) return;
    std::fprintf(stderr, "vq::ui: %s called off the UI thread\n", what);
    std::abort();
}

void Loop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lk(postedMutex_);
        posted_.push_back(std::move(fn));
    }
    binding_->wake(); // one wake per closure keeps them in turn with the platform queue's work
}

void Loop::runOnePosted() {
    std::function<void()> fn;
    {
        // The closure is moved out and the lock released before the call, so a closure that posts
        // again does not deadlock.
        std::lock_guard<std::mutex> lk(postedMutex_);
        if (posted_.empty()) return;
        fn = std::move(posted_.front());
        posted_.pop_front();
    }
    // While this is above zero, a call to run comes from inside a closure or timer and counts as
    // nested.
    ++dispatching_;
    fn();
    --dispatching_;
    endPass();
}

void Loop::runDueTimers() {
    ++dispatching_;
    const int fired = timers_.runDue(clock_.nowUs());
    --dispatching_;
    // Forgetting the armed time makes rearm arm again even if the next timer is due at the same
    // moment.
    armedUs_ = TimerTable::kNone; // the platform timer that called here has fired
    rearm();
    if (fired) endPass();
}

void Loop::quitRequested(int code) {
    if (quitHandler_) quitHandler_(code);
}

Timer Loop::scheduleOnce(double delaySec, TimerFn fn) {
    return add(delaySec, 0, {}, false, std::move(fn));
}
Timer Loop::scheduleOnce(double delaySec, std::weak_ptr<void> owner, TimerFn fn) {
    return add(delaySec, 0, std::move(owner), true, std::move(fn));
}
Timer Loop::scheduleRepeating(double intervalSec, TimerFn fn) {
    return add(intervalSec, intervalSec, {}, false, std::move(fn));
}
Timer Loop::scheduleRepeating(double intervalSec, std::weak_ptr<void> owner, TimerFn fn) {
    return add(intervalSec, intervalSec, std::move(owner), true, std::move(fn));
}

Timer Loop::add(double delaySec, double intervalSec, std::weak_ptr<void> owner, bool hasOwner, TimerFn fn) {
    checkUiThread("ui::Loop::schedule");
    const int64_t due = clock_.nowUs() + spanUs(delaySec);
    int64_t interval = 0;
    // Zero stands for a one-shot. Other intervals are raised to the minimum, so a tiny or negative
    // one cannot repeat without time passing.
    if (intervalSec != 0) interval = std::max<int64_t>(spanUs(intervalSec), TimerTable::kMinRepeatUs);
    auto call = [this, fn = std::move(fn)](TimerId id) {
        Timer t(this, id);
        fn(t);
    };
    // hasOwner is passed separately because an empty weak_ptr looks just like an expired one.
    const TimerId id = hasOwner ? timers_.add(due, interval, std::move(owner), std::move(call))
                                : timers_.add(due, interval, std::move(call));
    rearm();
    return Timer(this, id);
}

void Loop::rearm() {
    const int64_t next = timers_.nextDueUs();
    if (next == armedUs_) return;
    armedUs_ = next;
    binding_->arm(next);
}

int64_t Loop::nextDueUs() {
    checkUiThread("ui::Loop::nextDueUs");
    return std::min(timers_.nextDueUs(), binding_->queueNextDueUs());
}

int Loop::runReady() {
    checkUiThread("ui::Loop::runReady");
    int n = binding_->pumpReady();
    // Timers due now run even where the platform's timer is coarser than the model's.
    if (timers_.nextDueUs() <= clock_.nowUs()) {
        // However many timers fire, they add one to the count; callers need only know whether
        // something ran.
        runDueTimers();
        ++n;
    }
    return n;
}

int Loop::stepVirtual(int64_t untilUs, const std::function<bool()>& stop) {
    int n = 0;
    int still = 0;
    for (;;) {
        const int ran = runReady();
        n += ran;
        // A met condition returns without moving on to untilUs, so the clock stays at the moment
        // it came true.
        if (stop && stop()) return n;
        const int64_t now = clock_.nowUs();
        const int64_t next = nextDueUs();
        // Work due exactly at untilUs still runs. From 0 to 50000 with one timer at 20000, time
        // jumps to 20000, the timer runs, the loop breaks, and the last 30000 are added below.
        if (next > untilUs) break;
        if (next > now) {
            virtual_->advanceUs(next - now);
            still = 0;
        } else if (!ran && untilUs > now) {
            // Something is due yet nothing ran, so time is nudged by at most 1 ms to let the
            // platform's timer catch up.
            virtual_->advanceUs(std::min<int64_t>(1000, untilUs - now)); // a coarser platform timer
        } else if (++still > kMaxStillPasses || !ran) {
            break;
        }
    }
    const int64_t now = clock_.nowUs();
    if (untilUs > now) virtual_->advanceUs(untilUs - now);
    n += runReady();
    return n;
}

int Loop::run(int64_t untilUs, const std::function<bool()>& stop) {
    checkUiThread("ui::Loop::run");
    const bool nested = dispatching_ > 0;
    if (nested) ++nestedRuns_;
    const int n = virtual_ ? stepVirtual(untilUs, stop) : binding_->runRealUntil(untilUs, stop);
    if (nested) --nestedRuns_;
    return n;
}

int Loop::runForSec(double sec) {
    return run(clock_.nowUs() + spanUs(sec), nullptr);
}

bool Loop::runUntil(const std::function<bool()>& pred, double maxSec) {
    // Asked before running, so a condition that already holds takes no time; asked again at the
    // end because the run may have ended by its time limit.
    if (pred()) return true;
    run(clock_.nowUs() + spanUs(maxSec), pred);
    return pred();
}

int Loop::addPassHook(std::function<void()> fn) {
    passHooks_.emplace_back(nextHookId_, std::move(fn));
    return nextHookId_++;
}

void Loop::removePassHook(int id) {
    std::erase_if(passHooks_, [id](const auto& h) { return h.first == id; });
}

void Loop::endPass() {
    // A hook may add or remove hooks: iterate over a copy of the ids.
    std::vector<int> ids;
    for (const auto& h : passHooks_)
        ids.push_back(h.first);
    for (int id : ids) {
        // Looked up again by id, since an earlier hook may have removed this one. Hooks added
        // during the pass wait for the next.
        auto it = std::find_if(passHooks_.begin(), passHooks_.end(), [id](const auto& h) { return h.first == id; });
        if (it != passHooks_.end()) {
            // A copy is called, because a hook that removes itself or adds another would otherwise
            // destroy or move the function while it runs.
            auto fn = it->second;
            fn();
        }
    }
}

} // namespace vq::ui
