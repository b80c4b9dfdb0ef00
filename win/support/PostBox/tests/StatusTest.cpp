/*
 * Checks a busy lock shared by all threads, and the calls ending in Ex, which keep a separate
 * status and counters for each thread. The shared lock combines an owning thread, a count of
 * levels and a busy flag that can be set apart from the levels. Tests take it on one thread and
 * probe it from another, since the owner gets through where others fail. There is no fixture to
 * reset this state, so each test has to leave the lock free, the flag clear and the concurrent
 * mode off for the next.
 */
#include <gtest/gtest.h>

#include "PostBox/PostBox.h"
#include "Worker.h"

namespace {

// Whether another thread can take the busy lock right now (without waiting).
bool freeForOthers() {
    // A new thread is needed because the lock is recursive: the owner asking for itself would
    // succeed. A successful probe gives its level back at once.
    Worker other;
    return other.run([] {
        if (!LocalLockAppBusyStatus(0)) return false;
        LocalUnlockAppBusyStatus();
        return true;
    });
}

TEST(BusyLock, RecursiveForItsOwner) {
    // Three levels need three unlocks. After two the lock is still held, and a fourth returns 0
    // because nothing is left to release.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LocalLockAppBusyStatus(1), 1);
    EXPECT_FALSE(freeForOthers());
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 1);
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 1);
    EXPECT_FALSE(freeForOthers());
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 1);
    EXPECT_TRUE(freeForOthers());
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 0);
}

TEST(BusyLock, OthersFailWithoutWaitingAndTheOwnerPasses) {
    Worker holder;
    // A sum of 2 means that both calls returned 1. The holder leaves the flag at 0, so the busy
    // readings below come from the held lock and not from the flag.
    ASSERT_EQ(holder.run([] { return LocalSetAppBusyStatus(0, 1) + LocalLockAppBusyStatus(1); }), 2);
    EXPECT_EQ(LocalLockAppBusyStatus(0), 0);
    EXPECT_EQ(LocalAcquireAppIdleStatus(0), 0);
    int32_t status = 0;
    // The query fails, yet it still writes 1 to status.
    EXPECT_EQ(LocalAtomicQueryAppStatus(&status, 0), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LocalGetAppBusyStatus(0), 1); // cannot be taken: reads as busy
    EXPECT_EQ(LocalSetAppBusyStatus(1, 0), 0);
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 0); // not the owner
    EXPECT_EQ(LocalReleaseAppIdleStatus(), 0);
    // The owner's own calls pass.
    EXPECT_EQ(holder.run([] { return LocalGetAppBusyStatus(0); }), 0);
    EXPECT_EQ(holder.run([] { return LocalSetAppBusyStatus(1, 0); }), 1);
    EXPECT_EQ(holder.run([] { return LocalUnlockAppBusyStatus(); }), 1);
    // The flag stays as set when the lock is released.
    EXPECT_EQ(LocalGetAppBusyStatus(0), 1);
    // Clears the flag for the tests that follow.
    EXPECT_EQ(LocalSetAppBusyStatus(0, 0), 1);
}

TEST(BusyLock, TakenOverFromAnOwnerThatEnded) {
    Worker a;
    // Acquiring idle takes one level and sets the flag, and the lock adds the second level.
    ASSERT_EQ(a.run([] { return LocalAcquireAppIdleStatus(1) + LocalLockAppBusyStatus(1); }), 2);
    EXPECT_EQ(LocalGetAppBusyStatus(0), 1);
    a.stop(); // ends holding two levels and the busy flag
    Worker b;
    EXPECT_EQ(b.run([] { return LocalLockAppBusyStatus(1); }), 1);
    // The flag went with the ended owner, so the new one starts from 0.
    EXPECT_EQ(b.run([] { return LocalGetAppBusyStatus(1); }), 0);
    EXPECT_EQ(b.run([] { return LocalUnlockAppBusyStatus(); }), 1);
    EXPECT_EQ(b.run([] { return LocalUnlockAppBusyStatus(); }), 0); // one level taken, one released
    EXPECT_TRUE(freeForOthers());
}

TEST(BusyLock, AcquireIdleClaimsTheFlagOnce) {
    ASSERT_EQ(LocalSetAppBusyStatus(0, 1), 1);
    EXPECT_EQ(LocalAcquireAppIdleStatus(0), 1);
    EXPECT_EQ(LocalGetAppBusyStatus(0), 1);
    EXPECT_EQ(LocalAcquireAppIdleStatus(0), 0); // flag already set: the level just taken is released
    int32_t status = 0;
    // A successful query keeps the level it takes: one from the acquire and one from here make
    // two, and the atomic release brings it back to one.
    EXPECT_EQ(LocalAtomicQueryAppStatus(&status, 0), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LocalAtomicReleaseAppStatus(), 1);
    EXPECT_FALSE(freeForOthers()); // one level still held
    Worker other;
    EXPECT_EQ(other.run([] { return LocalReleaseAppIdleStatus(); }), 0);
    // Clears the flag and gives up the last level together, which the two checks after it confirm.
    EXPECT_EQ(LocalReleaseAppIdleStatus(), 1);
    EXPECT_EQ(LocalGetAppBusyStatus(0), 0);
    EXPECT_TRUE(freeForOthers());
    EXPECT_EQ(LocalReleaseAppIdleStatus(), 0);
}

TEST(BusyLock, WaitingLockerGetsItWhenReleased) {
    ASSERT_EQ(LocalLockAppBusyStatus(1), 1);
    std::promise<int32_t> got;
    std::thread waiter([&] { got.set_value(LocalLockAppBusyStatus(1) + LocalUnlockAppBusyStatus()); });
    auto f = got.get_future();
    // Still pending after 20 ms means the waiter is blocked. The 10 seconds after the unlock are
    // just an upper limit.
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 1);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 2);
    waiter.join();
}

TEST(ConcurrentMode, PerThreadStatusAndCounters) {
    EXPECT_EQ(GlobalQueryConcurrentModeEx(), 0);
    EXPECT_EQ(GlobalConfigureConcurrentModeEx(1), 1);
    EXPECT_EQ(GlobalQueryConcurrentModeEx(), 1);
    Worker w;
    w.run([] {
        EXPECT_EQ(LocalUnlockAppBusyStatusEx(), 0); // no record, none created
        EXPECT_EQ(LocalInitAppIdleStatusEx(), 1);
        EXPECT_EQ(LocalInitAppIdleStatusEx(), 0);
        // The steps run in order on one record, each building on the state left by those before
        // it. Lock, set and atomic query fail when their last argument is 0. A second claim while
        // busy returns 0, as does a release while idle. The counters stop at zero: stepping 1 by
        // -3 gives 0, not -2.
        struct Step {
            int32_t (*call)();
            int32_t result;
        } steps[] = {
            {[] { return LocalLockAppBusyStatusEx(0); }, 0},     {[] { return LocalGetAppBusyStatusEx(1); }, 0},
            {[] { return LocalLockAppBusyStatusEx(1); }, 1},     {[] { return LocalAcquireAppIdleStatusEx(1); }, 0},
            {[] { return LocalGetAppBusyStatusEx(1); }, 1},      {[] { return LocalGetAppBusyStatusEx(0); }, 1},
            {[] { return LocalUnlockAppBusyStatusEx(); }, 1},    {[] { return LocalReleaseAppIdleStatusEx(); }, 0},
            {[] { return LocalSetAppBusyStatusEx(5, 0); }, 0},   {[] { return LocalSetAppBusyStatusEx(5, 1); }, 1},
            {[] { return LocalGetAppBusyStatusEx(1); }, 5},      {[] { return LocalUnlockAppBusyStatusEx(); }, 1},
            {[] { return LocalStepAtomicQueryCountEx(-1); }, 0}, {[] { return LocalStepAtomicQueryCountEx(1); }, 1},
            {[] { return LocalStepAtomicQueryCountEx(1); }, 2},  {[] { return LocalQueryAtomicQueryCountEx(); }, 2},
            {[] { return LocalStepAcquireOpCountEx(1); }, 1},    {[] { return LocalStepAcquireOpCountEx(-3); }, 0},
            {[] { return LocalQueryAcquireOpCountEx(); }, 0},    {[] { return LocalAtomicReleaseAppStatusEx(); }, 1},
            {[] { return LocalValidateAppIdleStatusEx(); }, 1},
        };
        int i = 0;
        for (const Step& s : steps)
            EXPECT_EQ(s.call(), s.result) << "step " << i++;
        int32_t status = 0;
        // The status is really 0 here, as the next query shows, but a refused query reports 1.
        EXPECT_EQ(LocalAtomicQueryAppStatusEx(&status, 0), 0);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(LocalAtomicQueryAppStatusEx(&status, 1), 1);
        EXPECT_EQ(status, 0);
        return 0;
    });
    // Another thread's status and counts are its own; nobody waits for anybody.
    Worker busy;
    EXPECT_EQ(busy.run([] { return LocalLockAppBusyStatusEx(1); }), 1);
    w.run([] {
        int32_t status = 1;
        EXPECT_EQ(LocalAtomicQueryAppStatusEx(&status, 1), 1);
        EXPECT_EQ(status, 0);
        // Still the 2 left by the steps, so the atomic queries since then did not add to it.
        EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 2);
        EXPECT_EQ(LocalUninitAppIdleStatusEx(), 1);
        EXPECT_EQ(LocalUninitAppIdleStatusEx(), 0);
        EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0); // a fresh record
        return 0;
    });
    // Removing the other worker's record left this one's busy status alone.
    EXPECT_EQ(busy.run([] { return LocalGetAppBusyStatusEx(1); }), 1);
    EXPECT_EQ(GlobalConfigureConcurrentModeEx(0), 1);
}

TEST(ThreadEnd, QueueAndBusyLevelsAreReleased) {
    Worker w;
    // Taken before the stop, to ask for the queue by id after the thread is gone.
    DWORD id = w.id();
    w.run([] {
        LocalInitMessageQueue();
        LocalPostMessage(nullptr, 1, 0, 0, "data", 5, 0, 0);
        for (int i = 0; i < 3; ++i)
            LocalLockAppBusyStatus(1);
        LocalSetAppBusyStatus(1, 1);
        LocalLockAppBusyStatusEx(1);
        return 0;
    });
    // Fails while the worker lives, which shows that it is the thread's end that frees the lock.
    EXPECT_EQ(LocalLockAppBusyStatus(0), 0);
    w.stop();
    EXPECT_EQ(LocalQueryMessageQueueLength(id, POSTBOX_TARGET_THREAD, 0, 0, 0, 0), -1);
    EXPECT_EQ(LocalGetAppBusyStatus(0), 0); // the owner's end clears the flag
    // One lock and one unlock, then 0: none of the worker's three levels carried over to this
    // thread.
    EXPECT_EQ(LocalLockAppBusyStatus(0), 1);
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 1);
    EXPECT_EQ(LocalUnlockAppBusyStatus(), 0);
}

} // namespace
