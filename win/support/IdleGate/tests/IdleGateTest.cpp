/*
 * Checks what acquiring and releasing the idle status does to the busy lock and to the atomic
 * query count. In single mode a successful acquire leaves one lock level on the calling thread and
 * raises the count by one, and the release undoes both; in concurrent mode no level of that lock
 * is held. The count and the mode carry over from one test to the next, so a test that changes
 * them puts them back.
 */
#include "IdleGate/IdleGate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "PostBox/PostBox.h"
#include "Worker.h"

namespace {

// Levels of the busy lock the calling thread holds: unlock until refused, then lock them back.
int heldLevels() {
    int n = 0;
    // One held level means one successful unlock, a refusal, and one lock to restore it. The limit
    // of 100 ends the loop should an unlock never be refused.
    while (n < 100 && LocalUnlockAppBusyStatus())
        ++n;
    for (int i = 0; i < n; ++i)
        LocalLockAppBusyStatus(1);
    return n;
}

TEST(IdleGate, AcquireThenReleaseSingleMode) {
    ASSERT_EQ(GlobalQueryConcurrentModeEx(), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(AcquireSessionIdleStatus(), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 1);
    EXPECT_EQ(heldLevels(), 1);
    Worker other;
    EXPECT_EQ(other.run([] { return LocalGetAppBusyStatus(0); }), 1); // held: others read busy
    EXPECT_EQ(ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(heldLevels(), 0);
    EXPECT_EQ(other.run([] { return LocalGetAppBusyStatus(0); }), 0);
}

TEST(IdleGate, RefusedWhileTheControlIsBusy) {
    ASSERT_EQ(LocalAcquireAppIdleStatus(0), 1); // the control's own bracket on this thread
    EXPECT_EQ(heldLevels(), 1);
    // The refused call must give back whatever its status read took and leave the control's own
    // level in place.
    EXPECT_EQ(AcquireSessionIdleStatus(), -1);
    EXPECT_EQ(heldLevels(), 1); // unchanged
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(LocalReleaseAppIdleStatus(), 1);
}

TEST(IdleGate, RefusedAtOnceWhileAnotherThreadHoldsTheLock) {
    Worker control;
    ASSERT_EQ(control.run([] { return LocalLockAppBusyStatus(1); }), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AcquireSessionIdleStatus(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)); // did not wait for it
    EXPECT_EQ(heldLevels(), 0);
    EXPECT_EQ(control.run([] { return LocalUnlockAppBusyStatus(); }), 1);
    EXPECT_EQ(AcquireSessionIdleStatus(), 0);
    EXPECT_EQ(ReleaseSessionIdleStatus(), 0);
}

TEST(IdleGate, ReleaseWithoutAcquire) {
    // Raised by hand so that a wrong decrement in the refused release would show.
    EXPECT_EQ(LocalStepAtomicQueryCountEx(1), 1);
    EXPECT_EQ(ReleaseSessionIdleStatus(), -1);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 1); // unchanged
    EXPECT_EQ(LocalStepAtomicQueryCountEx(-1), 0);
}

TEST(IdleGate, ConcurrentModeLooksOnlyAtTheCallersStatus) {
    ASSERT_EQ(GlobalConfigureConcurrentModeEx(1), 1);
    Worker busy;
    EXPECT_EQ(busy.run([] { return LocalLockAppBusyStatusEx(1); }), 1);
    EXPECT_EQ(AcquireSessionIdleStatus(), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 1);
    EXPECT_EQ(heldLevels(), 0); // nothing is held in this mode
    EXPECT_EQ(ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(LocalLockAppBusyStatusEx(1), 1);
    EXPECT_EQ(AcquireSessionIdleStatus(), -1);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(LocalUnlockAppBusyStatusEx(), 1);
    // Puts back single mode, which the first test asserts at its start.
    EXPECT_EQ(GlobalConfigureConcurrentModeEx(0), 1);
}

} // namespace
