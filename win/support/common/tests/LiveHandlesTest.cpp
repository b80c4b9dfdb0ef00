// The table of live handles: lookups by pointer and family, and retirement that waits for the
// calls still running on a handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/LiveHandles.h"
#include "testsupport/Wait.h"

namespace {

using config::HandleCall;
using config::liveHandles;

constexpr uint32_t kFamilyA = 0x41414141;
constexpr uint32_t kFamilyB = 0x42424242;

struct Record {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ~Record() { CloseHandle(mutex); }
};

// Polls a condition that another thread makes true; false after two seconds.
template <class F> bool eventually(F condition) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(2), std::chrono::milliseconds(0), condition);
}

TEST(LiveHandles, OnlyListedHandlesOfTheirFamilyAreFound) {
    Record listed, never;
    ASSERT_TRUE(liveHandles().add(&listed, kFamilyA));
    EXPECT_FALSE(liveHandles().add(&listed, kFamilyA)); // listed once
    const struct {
        void* handle;
        uint32_t magic;
        bool found;
    } cases[] = {
        {&listed, kFamilyA, true},
        {&listed, kFamilyB, false}, // another family's pointer
        {&never, kFamilyA, false},  // never handed out
        {nullptr, kFamilyA, false},
    };
    for (const auto& c : cases) {
        HandleCall<Record> call(c.handle, c.magic);
        EXPECT_EQ(static_cast<bool>(call), c.found);
    }
    EXPECT_EQ(liveHandles().calls(&listed), 0);
    EXPECT_FALSE(liveHandles().retire(&listed, kFamilyB));
    EXPECT_TRUE(liveHandles().retire(&listed, kFamilyA));
    HandleCall<Record> released(&listed, kFamilyA);
    EXPECT_FALSE(released);
    EXPECT_FALSE(liveHandles().retire(&listed, kFamilyA));
}

TEST(LiveHandles, RetireWaitsForTheRunningCallAndTurnsAwayTheWaitingOne) {
    Record r;
    ASSERT_TRUE(liveHandles().add(&r, kFamilyA));
    std::atomic<bool> running{false}, finish{false}, firstDone{false};
    std::atomic<int> secondFound{-1};
    std::atomic<bool> doneWhenRetired{false};

    std::thread first([&] {
        HandleCall<Record> call(&r, kFamilyA);
        ASSERT_TRUE(call);
        running = true;
        while (!finish)
            std::this_thread::yield();
        firstDone = true;
    });
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    std::thread second([&] {
        HandleCall<Record> call(&r, kFamilyA); // waits for the mutex behind `first`
        secondFound = call ? 1 : 0;
    });
    ASSERT_TRUE(eventually([&] { return liveHandles().calls(&r) == 2; }));
    std::thread retiring([&] {
        EXPECT_TRUE(liveHandles().retire(&r, kFamilyA));
        doneWhenRetired = firstDone.load();
    });
    ASSERT_TRUE(eventually([&] { return !liveHandles().live(&r); }));
    EXPECT_FALSE(HandleCall<Record>(&r, kFamilyA)); // new calls are refused at once
    finish = true;
    first.join();
    second.join();
    retiring.join();
    EXPECT_TRUE(doneWhenRetired);
    EXPECT_EQ(secondFound, 0);
    EXPECT_EQ(liveHandles().calls(&r), 0);
}

} // namespace
