/*
 * Checks who may take and release a mutex, and what the next taker is told when an owner's thread
 * ends while holding it. Ownership belongs to a thread, so the view of a non-owner is taken from a
 * second thread. Joining that thread fixes the order of the steps and, where it still holds the
 * mutex, is what abandons it.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "w32/windows.h"

namespace {

TEST(Mutex, RecursiveForItsOwnerAndOnlyTheOwnerReleases) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // The second wait by the owner returns at once and raises the count to 2, so the first release
    // below still leaves the mutex held, the second frees it and a third fails.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(m, 20), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
    }).join();
    EXPECT_TRUE(CloseHandle(m));
}

TEST(Mutex, InitialOwnerAndNamedMutexRefused) {
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
    // Names are not supported: a named mutex is refused rather than handed out as one that is not
    // shared.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, "Global\\x"), nullptr);
}

TEST(Mutex, ThreadEndingWithTheMutexHandsItOverAbandoned) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    // Held twice, then the owner ends without releasing.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    }).join();
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    // The new owner holds it once: one release frees it, and the next taker sees a normal wait.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
    }).join();
    CloseHandle(m);
}

TEST(Mutex, BlockedWaiterWakesWhenTheOwnerEnds) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    // held tells the test that the owner has the mutex, so the waiter cannot get in first; end
    // keeps the owner alive until the test has seen the waiter block.
    std::promise<void> held, end;
    std::thread owner([&] {
        WaitForSingleObject(m, INFINITE);
        held.set_value();
        end.get_future().wait();
    });
    held.get_future().wait();
    auto waiter = std::async(std::launch::async, [&] {
        DWORD r = WaitForSingleObject(m, 10000);
        // The release must happen on the waiter's own thread, since no other thread owns the
        // mutex.
        if (r == WAIT_ABANDONED || r == WAIT_OBJECT_0) ReleaseMutex(m);
        return r;
    });
    // Still waiting after 30 ms, so the later wake comes from the owner's end.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    end.set_value();
    owner.join();
    EXPECT_EQ(waiter.get(), static_cast<DWORD>(WAIT_ABANDONED));
    CloseHandle(m);
}

TEST(Mutex, BadHandles) {
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    // A closed handle does not reach the object that takes its place.
    HANDLE first = CreateMutex(nullptr, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = CreateMutex(nullptr, FALSE, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(CloseHandle(second));
}

} // namespace
