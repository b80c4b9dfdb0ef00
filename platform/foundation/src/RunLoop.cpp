/*
 * Runs posted functions and one-shot timers one at a time on the thread that drives the loop,
 * while other threads may add work under mu_. post and schedule queue an item and then call wake,
 * which ends a wait in runUntil. dispatchOne takes a single item out under the lock and runs it
 * unlocked; runUntilIdle and runUntil are built on it. Due times come from the loop's clock, which
 * may be virtual, but the waits themselves are in real time.
 */
#include "foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vq {

namespace {
thread_local RunLoop* tlsLoop = nullptr;
// Owns the loop that tlsLoop points to, and destroys it when its thread ends.
thread_local std::unique_ptr<RunLoop> tlsOwnLoop;

// Caller-given spans (time-outs) become microseconds: negative and NaN mean now, and anything
// beyond a century is a century, so no span overflows the clock's arithmetic.
int64_t spanUs(double sec) {
    constexpr double kMaxSec = 100.0 * 365 * 24 * 3600;
    // Written as a negated test because every comparison with NaN is false.
    if (!(sec > 0)) return 0;
    if (sec > kMaxSec) sec = kMaxSec;
    return static_cast<int64_t>(sec * 1e6);
}
} // namespace

void Timer::invalidate() {
    // Only the flag changes here. The loop's list keeps the entry until the next dispatchOne
    // erases it, and pendingTimers and nextTimerUs skip it meanwhile.
    valid_.store(false);
}

bool Timer::isValid() const {
    return valid_.load();
}

RunLoop::RunLoop(Clock& clock) : clock_(&clock), thread_(std::this_thread::get_id()) {
    if (auto* vc = dynamic_cast<VirtualClock*>(clock_)) listenerId_ = vc->addListener([this] { wake(); });
}

RunLoop::~RunLoop() {
    // The listener captures this, so it must not outlive the loop.
    if (auto* vc = dynamic_cast<VirtualClock*>(clock_)) vc->removeListener(listenerId_);
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop(); // never destroyed: detached threads may still post
    return *loop;
}

RunLoop& RunLoop::current() {
    // The first call constructs the main loop, whose constructor records the calling thread as its
    // own. Another thread has to call bindToCurrentThread to take it over.
    RunLoop& m = main();
    if (m.isLoopThread()) return m;
    if (tlsLoop) return *tlsLoop;
    tlsOwnLoop = std::make_unique<RunLoop>();
    tlsLoop = tlsOwnLoop.get();
    return *tlsLoop;
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard<std::mutex> lk(mu_);
    thread_ = std::this_thread::get_id();
}

bool RunLoop::isLoopThread() const {
    std::lock_guard<std::mutex> lk(mu_);
    return thread_ == std::this_thread::get_id();
}

void RunLoop::setClock(Clock& clock) {
    // listenerId_ belongs to the old clock, so it is removed before clock_ changes.
    if (auto* vc = dynamic_cast<VirtualClock*>(clock_)) vc->removeListener(listenerId_);
    {
        std::lock_guard<std::mutex> lk(mu_);
        clock_ = &clock;
        // Due times were computed on the old clock and mean nothing on the new one. Posted work
        // has no due time and stays.
        timers_.clear();
    }
    if (auto* vc = dynamic_cast<VirtualClock*>(clock_)) listenerId_ = vc->addListener([this] { wake(); });
}

void RunLoop::wake() {
    std::shared_ptr<RunLoopWaiter> w;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The copy keeps the waiter alive if setWaiter replaces it, and lets its wake run without
        // mu_ held.
        w = waiter_;
    }
    cv_.notify_all();
    if (w) w->wake();
}

void RunLoop::setWaiter(std::shared_ptr<RunLoopWaiter> waiter) {
    std::lock_guard<std::mutex> lk(mu_);
    waiter_ = std::move(waiter);
}

void RunLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        posted_.push_back(Item{std::move(fn), {}, false});
    }
    wake();
}

void RunLoop::post(std::weak_ptr<void> owner, std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The flag is needed because an empty weak_ptr and an expired one both fail to lock; only
        // an item posted with an owner is dropped for that.
        posted_.push_back(Item{std::move(fn), std::move(owner), true});
    }
    wake();
}

void RunLoop::postAndWait(std::function<void()> fn) {
    // Waiting on the loop's own thread would deadlock, so the function runs at once. From any
    // other thread, somebody must be running the loop or the wait does not end.
    if (isLoopThread()) {
        fn();
        return;
    }
    struct Done {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared, so the mutex and condition variable survive until both the waiting caller and the
    // posted function have let go.
    auto d = std::make_shared<Done>();
    post([d, fn = std::move(fn)] {
        fn();
        std::lock_guard<std::mutex> lk(d->mu);
        d->done = true;
        d->cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(d->mu);
    d->cv.wait(lk, [&] { return d->done; });
}

TimerRef RunLoop::scheduleTimer(double delaySec, std::function<void(Timer&)> fn, std::any userInfo) {
    return schedule(delaySec, {}, false, std::move(fn), std::move(userInfo));
}

TimerRef RunLoop::scheduleTimer(double delaySec, std::weak_ptr<void> owner, std::function<void(Timer&)> fn,
                                std::any userInfo) {
    return schedule(delaySec, std::move(owner), true, std::move(fn), std::move(userInfo));
}

TimerRef RunLoop::schedule(double delaySec, std::weak_ptr<void> owner, bool hasOwner, std::function<void(Timer&)> fn,
                           std::any userInfo) {
    TimerRef t;
    {
        std::lock_guard<std::mutex> lk(mu_);
        int64_t at = clock_->nowUs() + spanUs(delaySec);
        t = TimerRef(new Timer(at, std::move(userInfo), std::move(fn), std::move(owner), hasOwner, ++timerSeq_));
        timers_.push_back(t);
    }
    wake();
    return t;
}

size_t RunLoop::pendingTimers() const {
    std::lock_guard<std::mutex> lk(mu_);
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const TimerRef& t) { return t->isValid(); }));
}

int64_t RunLoop::nextTimerDueUs() const {
    std::lock_guard<std::mutex> lk(mu_);
    return nextTimerUs();
}

int64_t RunLoop::nextTimerUs() const {
    int64_t best = INT64_MAX;
    for (const auto& t : timers_)
        if (t->isValid()) best = std::min(best, t->fireAtUs_);
    return best;
}

// Runs one ready item: posted work first (in order), then the earliest due timer.
bool RunLoop::dispatchOne(int64_t nowUs) {
    std::unique_lock<std::mutex> lk(mu_);
    std::erase_if(timers_, [](const TimerRef& t) { return !t->isValid(); });
    if (!posted_.empty()) {
        Item it = std::move(posted_.front());
        posted_.pop_front();
        // Unlocked before running, so the function can post, schedule or invalidate on this loop
        // without deadlock.
        lk.unlock();
        std::shared_ptr<void> keep;
        if (it.hasOwner) {
            // Holding the owner keeps it alive until the function returns.
            keep = it.owner.lock();
            if (!keep) return true; // owner gone: dropped, but it counts as handled
        }
        it.fn();
        return true;
    }
    // Ties go to the lower seq_, the timer scheduled first. With nowUs 300 and timers due at 500
    // (seq 3), 200 (seq 5) and 200 (seq 4), the first is passed over and seq 4 replaces seq 5.
    auto due = timers_.end();
    for (auto i = timers_.begin(); i != timers_.end(); ++i) {
        if ((*i)->fireAtUs_ > nowUs) continue;
        if (due == timers_.end() || (*i)->fireAtUs_ < (*due)->fireAtUs_ ||
            ((*i)->fireAtUs_ == (*due)->fireAtUs_ && (*i)->seq_ < (*due)->seq_))
            due = i;
    }
    if (due == timers_.end()) return false;
    TimerRef t = *due;
    timers_.erase(due);
    lk.unlock();
    // A one-shot timer is invalid from the moment it fires, as the handler sees it.
    if (!t->valid_.exchange(false)) return true;
    std::shared_ptr<void> keep;
    if (t->hasOwner_) {
        keep = t->owner_.lock();
        if (!keep) return true;
    }
    t->fn_(*t);
    return true;
}

int RunLoop::runUntilIdle() {
    int n = 0;
    // Work posted by a handler runs in the same call, but timers not yet due are not waited for.
    // Items dropped for a dead owner are counted too.
    while (dispatchOne(clock_->nowUs()))
        ++n;
    return n;
}

int RunLoop::runForSec(double sec) {
    int n = 0;
    runUntil([&] { return false; }, sec, &n);
    return n;
}

// Returns whether pred held, testing it after each item so that no further work runs once it does.
bool RunLoop::runUntil(const std::function<bool()>& pred, double maxSec, int* dispatched) {
    using namespace std::chrono;
    const int64_t deadline = clock_->nowUs() + spanUs(maxSec);
    // A virtual clock that nobody advances must not hang the caller: the wait also ends after
    // the same span of real time.
    const auto realDeadline = steady_clock::now() + microseconds(spanUs(maxSec));
    for (;;) {
        while (dispatchOne(clock_->nowUs())) {
            if (dispatched) ++*dispatched;
            if (pred()) return true;
        }
        if (pred()) return true;
        int64_t now = clock_->nowUs();
        if (now >= deadline || steady_clock::now() >= realDeadline) return pred();
        std::unique_lock<std::mutex> lk(mu_);
        // Work may have arrived since dispatchOne found nothing. Checking under mu_, which post
        // also takes, means no post slips in unseen before the wait on cv_.
        if (!posted_.empty()) continue;
        int64_t wakeAt = std::min(deadline, nextTimerUs());
        if (wakeAt <= now) continue;
        // With now 1,000,000, deadline 3,000,000 and a timer due at 1,250,000, this is 250 ms. A
        // waiter may sleep that long, while cv_ wakes after 10 ms and goes round again.
        auto realWait = microseconds(wakeAt - now);
        // Slices of at most 10 ms, so a predicate that depends on another thread is seen soon.
        auto until = std::min({realDeadline, steady_clock::now() + realWait, steady_clock::now() + milliseconds(10)});
        // A waiter gets the whole span: posts and timers wake it, and a predicate that depends on
        // another thread is seen after that thread's next post.
        if (std::shared_ptr<RunLoopWaiter> w = waiter_) {
            // Posting threads need mu_, so it cannot be held while the waiter sleeps.
            lk.unlock();
            w->wait(std::min(realDeadline, steady_clock::now() + realWait));
            continue;
        }
        cv_.wait_until(lk, until);
    }
}

void startDetachedThread(std::function<void()> fn) {
    // An exception leaving a thread's function would terminate the process, so it is caught and
    // reported on stderr.
    std::thread([fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "worker thread ended by exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "worker thread ended by exception\n");
        }
    }).detach();
}

} // namespace vq
