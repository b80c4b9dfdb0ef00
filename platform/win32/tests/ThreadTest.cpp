/*
 * Runs real threads against the Win32 thread calls: ids, opened and duplicated handles, exit
 * codes, and what happens as a thread ends. Where a test needs a thread that is surely still
 * running, a promise keeps the worker parked until the test lets it go, so a zero wait has one
 * right answer. The hook test counts in globals, because the hook gets no context pointer, and it
 * expects exact totals.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "w32/windows.h"

namespace {

TEST(Thread, IdsAreNonZeroAndDistinct) {
    // Starts with the caller's own id, so four workers make 1 + 4 = 5. Each worker is joined
    // before the next starts, so an id reused straight away would fail too.
    std::set<DWORD> ids{GetCurrentThreadId()};
    for (int i = 0; i < 4; ++i) {
        DWORD id = 0;
        std::thread([&] { id = GetCurrentThreadId(); }).join();
        EXPECT_NE(id, 0u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(Thread, ZeroWaitTellsWhetherAThreadHasEnded) {
    std::promise<DWORD> idP;
    std::promise<void> go;
    std::thread t([&] {
        idP.set_value(GetCurrentThreadId());
        go.get_future().wait();
    });
    DWORD id = idP.get_future().get();
    HANDLE h = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    go.set_value();
    t.join();
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
    // No handle is made between the two closes, so the old value cannot have been given out again.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // An ended thread can no longer be opened by its id.
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, id), nullptr);
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, 0), nullptr);
}

TEST(Thread, DuplicatedPseudoHandleNamesTheThread) {
    HANDLE dup = nullptr;
    std::promise<void> go;
    std::promise<void> ready;
    std::thread t([&] {
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so the
        // worker must duplicate its own.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &dup,
                                    SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
        ready.set_value();
        go.get_future().wait();
    });
    // Also orders the worker's write of dup before the read below.
    ready.get_future().wait();
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);
    go.set_value();
    t.join();
    EXPECT_EQ(WaitForSingleObject(dup, INFINITE), WAIT_OBJECT_0);
    CloseHandle(dup);
}

TEST(Thread, CreateThreadReportsItsIdAndExitCode) {
    DWORD seen = 0;
    DWORD id = 0;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            *static_cast<DWORD*>(p) = GetCurrentThreadId();
            return 42;
        },
        &seen, 0, &id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(seen, id);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(h);
}

// Libraries free per-thread blocks in pthread key destructors (libmxml does); a waiter that woke
// before them would let the process end with the block still live, which the leak checker reports.
std::atomic<bool> keyBlockFreed{false};
TEST(Thread, WaitersWakeOnlyAfterTheThreadsKeyDestructors) {
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     // The delay widens the gap between the thread function's
                                     // return and the end of its destructors; a waiter woken too
                                     // early would still read false.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     keyBlockFreed = true;
                                 }),
              0);
    keyBlockFreed = false;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            // pthreads runs a key's destructor only for a non-null value; here any non-null
            // pointer will do.
            pthread_setspecific(*static_cast<pthread_key_t*>(p), p);
            return 0;
        },
        &key, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(keyBlockFreed);
    CloseHandle(h);
    pthread_key_delete(key);
}

std::atomic<int> attaches{0};
std::atomic<DWORD> detachedIn{0};
std::atomic<int> detaches{0};
BOOL testMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ++attaches;
    if (reason == DLL_THREAD_DETACH) {
        detachedIn = GetCurrentThreadId(); // runs in the ending thread
        ++detaches;
    }
    return TRUE;
}

TEST(Thread, DetachHookRunsInTheEndingThread) {
    W32RegisterDllMain(testMain);
    // Registering calls the hook with the attach reason before it returns.
    EXPECT_EQ(attaches.load(), 1);
    DWORD id = 0;
    // Asking for its id is what makes this thread known to the layer.
    std::thread([&] { id = GetCurrentThreadId(); }).join();
    EXPECT_EQ(detachedIn.load(), id);
    EXPECT_EQ(detaches.load(), 1);
    // A thread that never touched the layer is not known to it and gets no notice.
    std::thread([] {}).join();
    EXPECT_EQ(detaches.load(), 1);
    W32UnregisterDllMain(testMain);
    std::thread([] { GetCurrentThreadId(); }).join();
    EXPECT_EQ(detaches.load(), 1);
}

} // namespace
