/*
 * Checks the run loop's timers, posted work, nested runs, thread binding and replaceable waiter.
 * Most tests use a virtual clock that moves only when advanced, so a 60 s timer needs no real
 * minute. Work enters the loop from its own thread or from others and runs when the loop's thread
 * drives it with one of the run calls. The waiter tests use the real clock, because there the
 * length of the actual wait is what counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "testsupport/Wait.h"

using namespace vq;

namespace {

// The clock is declared first because the loop is built on it: it is constructed before the loop
// and destroyed after it.
struct LoopFixture : ::testing::Test {
    VirtualClock clock;
    RunLoop loop{clock};
};

} // namespace

TEST_F(LoopFixture, TimersFireInDueOrderWithUserInfo) {
    std::vector<std::string> fired;
    // The payload must be stored as a std::string, since any_cast throws for any other type, a
    // const char* included.
    auto record = [&](Timer& t) { fired.push_back(std::any_cast<std::string>(t.userInfo())); };
    loop.scheduleTimer(3.0, record, std::string("c"));
    loop.scheduleTimer(1.0, record, std::string("a"));
    loop.scheduleTimer(2.0, record, std::string("b"));
    loop.scheduleTimer(2.0, record, std::string("b2")); // same due time: scheduling order
    EXPECT_EQ(loop.runUntilIdle(), 0);
    // At 2.5 s the timers for 1 s and 2 s are due and the one for 3 s is not; it follows at 3.5 s.
    clock.advanceSec(2.5);
    loop.runUntilIdle();
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "b2"}));
    clock.advanceSec(1);
    loop.runUntilIdle();
    EXPECT_EQ(fired.back(), "c");
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(LoopFixture, InvalidatedTimerNeverFiresAndFiredTimerIsInvalid) {
    int fired = 0;
    auto t1 = loop.scheduleTimer(1.0, [&](Timer&) { ++fired; });
    // Starts as true so that the test fails if the handler never runs. A timer is already invalid
    // while its own handler runs.
    bool validInHandler = true;
    auto t2 = loop.scheduleTimer(1.0, [&](Timer& t) { validInHandler = t.isValid(); });
    EXPECT_TRUE(t1->isValid());
    t1->invalidate();
    EXPECT_FALSE(t1->isValid());
    clock.advanceSec(5);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(validInHandler);
    EXPECT_FALSE(t2->isValid());
}

TEST_F(LoopFixture, NestedRunInsideHandlerDispatchesTimerAndPostedWork) {
    std::vector<std::string> order;
    loop.scheduleTimer(0.0, [&](Timer&) {
        order.push_back("outer-start");
        loop.scheduleTimer(0.2, [&](Timer&) { order.push_back("inner-timer"); });
        // Time passes while the handler waits in its 0.5 s step: the posted work moves the clock
        // past the step, which makes the inner timer due within the same nested run.
        loop.post([&] {
            order.push_back("posted");
            clock.advanceSec(0.6);
        });
        loop.scheduleTimer(0.7, [&](Timer&) { order.push_back("beyond-the-step"); });
        // Two items run inside the step: the posted work, which moves the clock from 0 to 0.6 s,
        // and the timer due at 0.2 s. The timer due at 0.7 s stays pending, even after the outer
        // run has finished.
        EXPECT_EQ(loop.runForSec(0.5), 2);
        order.push_back("outer-end");
    });
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"outer-start", "posted", "inner-timer", "outer-end"}));
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST_F(LoopFixture, SixtySecondTimerFiresOnVirtualAdvanceWithoutRealWait) {
    bool fired = false;
    loop.scheduleTimer(60.0, [&](Timer&) { fired = true; });
    auto start = std::chrono::steady_clock::now();
    // One millisecond short of the due time nothing may fire; the next advance passes it at 60.001
    // s.
    clock.advanceSec(59.999);
    loop.runUntilIdle();
    EXPECT_FALSE(fired);
    clock.advanceSec(0.002);
    loop.runUntilIdle();
    EXPECT_TRUE(fired);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Huge delays become a wait longer than a day, while negative ones and NaN count as due at once.
// Converting such doubles to an integer unclamped would be undefined behaviour.
TEST_F(LoopFixture, OutlandishDelaysAreClampedNotOverflowed) {
    struct Case {
        double delaySec;
        bool firesAfterADay;
    } cases[] = {{std::numeric_limits<double>::infinity(), false},
                 {1e300, false},
                 {std::nan(""), true},
                 {-1e300, true},
                 {-std::numeric_limits<double>::infinity(), true}};
    for (const auto& c : cases) {
        bool fired = false;
        auto t = loop.scheduleTimer(c.delaySec, [&](Timer&) { fired = true; });
        clock.advanceSec(24 * 3600);
        loop.runUntilIdle();
        EXPECT_EQ(fired, c.firesAfterADay) << c.delaySec;
        // The handler refers to this round's local flag, so a timer that is still pending must not
        // outlive the round.
        t->invalidate();
    }
    auto start = std::chrono::steady_clock::now();
    // A time limit of minus infinity or NaN must end the run at once with false, not leave it
    // waiting for a condition that never holds.
    EXPECT_FALSE(loop.runUntil([] { return false; }, -std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(loop.runUntil([] { return false; }, std::nan("")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LoopFixture, AdvanceFromAnotherThreadWakesAWaitingLoop) {
    bool fired = false;
    loop.scheduleTimer(60.0, [&](Timer&) { fired = true; });
    const int looping = vq::test::currentThreadId();
    // Holding the advance back until the loop's thread sleeps makes this a test of the wake-up,
    // not merely of the check for due timers.
    std::thread adv([&] {
        // Advanced once the loop waits (bounded: advanced regardless after the bound).
        vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(10), std::chrono::milliseconds(1),
                            [&] { return vq::test::threadIsAsleep(looping); });
        clock.advanceSec(61);
    });
    // The limit is in virtual time: the 61 s advance passes the timer at 60 s but stays below 120
    // s.
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 120.0));
    adv.join();
}

TEST(VirtualClockTest, LoopDestroyedDuringAnAdvanceIsNotWokenAfterwards) {
    // The first listener holds the advance open while the loop is destroyed on this thread. The
    // destruction must wait for the advance, never leave it a wake-up for a dead loop (the freed
    // mutex is inside libc, so ThreadSanitizer sees that, not AddressSanitizer); the listener gives
    // up waiting after a bounded time.
    VirtualClock clock(0);
    std::mutex mu;
    std::condition_variable cv;
    bool inAdvance = false, destroyed = false;
    // Added before the loop is created, so it can hold up the advance ahead of anything the loop
    // registers.
    clock.addListener([&] {
        std::unique_lock<std::mutex> lk(mu);
        inAdvance = true;
        cv.notify_all();
        // The wait must be bounded. The destruction waits for this advance, and destroyed is set
        // only after the destruction, so an unbounded wait would deadlock. Waiting also releases
        // mu, which the test thread needs to see inAdvance.
        cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return destroyed; });
    });
    auto loop = std::make_unique<RunLoop>(clock);
    std::thread adv([&] { clock.advanceSec(1); });
    {
        std::unique_lock<std::mutex> lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return inAdvance; }));
    }
    // Runs while the advance is known to be in progress, and without holding mu, which the
    // listener needs to finish.
    loop.reset();
    {
        std::lock_guard<std::mutex> lk(mu);
        destroyed = true;
        cv.notify_all();
    }
    adv.join();
    EXPECT_EQ(clock.nowUs(), 1'000'000);
}

TEST_F(LoopFixture, PostAndWaitFromWorkerReturnsAfterLoopRanIt) {
    std::atomic<bool> ran{false}, returned{false};
    // The worker blocks until the loop has run its work, so this thread must drive the loop before
    // it joins. Joining first would deadlock.
    std::thread w([&] {
        loop.postAndWait([&] { ran = true; });
        EXPECT_TRUE(ran.load());
        returned = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return returned.load(); }, 5.0));
    w.join();
    EXPECT_TRUE(ran);
}

// On the loop's own thread, queueing and then waiting would block the only thread able to run the
// work. It runs directly instead, and nothing is left in the queue.
TEST_F(LoopFixture, PostAndWaitOnLoopThreadRunsInline) {
    bool ran = false;
    loop.postAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(loop.runUntilIdle(), 0);
}

TEST_F(LoopFixture, WorkForDestroyedOwnerDoesNotRun) {
    int ran = 0;
    auto owner = std::make_shared<int>(1);
    loop.post(owner, [&] { ++ran; });
    loop.scheduleTimer(1.0, owner, [&](Timer&) { ++ran; });
    auto alive = std::make_shared<int>(2);
    // Adds 10 where the others add 1, so the final 10 proves that only the work with a living
    // owner ran. 11 or 12 would mean that work for the destroyed owner had run too.
    loop.post(alive, [&] { ran += 10; });
    // Drops the last reference held here; the loop must not keep the owner alive itself.
    owner.reset();
    clock.advanceSec(2);
    loop.runUntilIdle();
    EXPECT_EQ(ran, 10);
}

TEST(RunLoopMain, PostedFromManyWorkersAllRunOnTheLoopThread) {
    RunLoop& m = RunLoop::main();
    m.bindToCurrentThread();
    EXPECT_EQ(&RunLoop::current(), &m);
    std::atomic<int> count{0};
    std::atomic<int> offThread{0};
    const auto mainId = std::this_thread::get_id();
    for (int i = 0; i < 8; ++i)
        startDetachedThread([&] {
            for (int k = 0; k < 100; ++k)
                m.post([&] {
                    if (std::this_thread::get_id() != mainId) ++offThread;
                    ++count;
                });
        });
    // Eight threads post 100 items each, so 800 shows that none was lost.
    EXPECT_TRUE(m.runUntil([&] { return count.load() == 800; }, 10.0));
    EXPECT_EQ(offThread.load(), 0);
}

TEST(RunLoopMain, OtherThreadsGetTheirOwnLoop) {
    RunLoop::main().bindToCurrentThread();
    RunLoop* seen = nullptr;
    std::thread t([&] { seen = &RunLoop::current(); });
    t.join();
    // The pointer is only compared, never followed, because the thread it came from has ended.
    EXPECT_NE(seen, &RunLoop::main());
}

namespace {

// A waiter as a toolkit would be: blocks on its own condition until the deadline or a wake, and
// records the deadlines it was given.
struct RecordingWaiter : RunLoopWaiter {
    void wait(std::chrono::steady_clock::time_point deadline) override {
        std::unique_lock<std::mutex> lk(mu);
        deadlines.push_back(deadline);
        // The flag keeps a wake that arrives before the wait begins, which then returns at once.
        // It also filters out spurious wake-ups.
        cv.wait_until(lk, deadline, [&] { return woken; });
        // Clearing the flag makes a wake end one wait only; otherwise each later wait would return
        // immediately.
        woken = false;
    }
    void wake() override {
        std::lock_guard<std::mutex> lk(mu);
        woken = true;
        ++wakes;
        cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    int wakes = 0;
    std::vector<std::chrono::steady_clock::time_point> deadlines;
};

} // namespace

TEST(RunLoopWaiterHook, WorkerPostWakesAWaiterWhoseDeadlineIsFarAway) {
    using namespace std::chrono;
    RunLoop loop; // the system clock: the wait is real
    auto waiter = std::make_shared<RecordingWaiter>();
    loop.setWaiter(waiter);
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(milliseconds(50));
        loop.post([&] { ran = true; });
    });
    const auto start = steady_clock::now();
    // The post comes after about 50 ms. If it did not wake the waiter, the run would last until
    // the 60 s deadline and fail the 5 s check.
    EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 60.0));
    const auto took = steady_clock::now() - start;
    worker.join();
    EXPECT_LT(took, seconds(5));
    // The recorded values are guarded by the waiter's mutex, so the test takes it before reading
    // them.
    std::lock_guard<std::mutex> lk(waiter->mu);
    ASSERT_FALSE(waiter->deadlines.empty());
    EXPECT_GT(waiter->deadlines.front() - start, seconds(50)); // it was handed the whole span
    EXPECT_GE(waiter->wakes, 1);
}

TEST(RunLoopWaiterHook, NewTimerWakesTheWaiterAndRemovingItRestoresThePlainWait) {
    using namespace std::chrono;
    RunLoop loop;
    auto waiter = std::make_shared<RecordingWaiter>();
    loop.setWaiter(waiter);
    std::atomic<bool> fired{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(milliseconds(50));
        // Scheduled from another thread while the loop is already waiting for its 60 s limit, so
        // the new, earlier due time must cut that wait short.
        loop.scheduleTimer(0.01, [&](Timer&) { fired = true; });
    });
    const auto start = steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return fired.load(); }, 60.0));
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    worker.join();
    {
        std::lock_guard<std::mutex> lk(waiter->mu);
        EXPECT_GE(waiter->deadlines.size(), 2u); // the 60 s wait, then the timer's 10 ms
    }
    loop.setWaiter(nullptr);
    const size_t calls = waiter->deadlines.size();
    loop.runForSec(0.02);
    // The loop had 20 ms to wait, yet the removed waiter was given no further deadline.
    EXPECT_EQ(waiter->deadlines.size(), calls);
}
