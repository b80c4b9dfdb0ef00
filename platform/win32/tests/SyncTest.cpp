// Events, waits for several objects, message waits and thread priorities.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "w32/windows.h"

namespace {

// Limits the waits that are expected to end, so that a lost wake-up shows as a failed check
// instead of a test that hangs.
constexpr DWORD kBoundMs = 10000;
// How long a wait that must not end is given before the test moves on.
constexpr DWORD kQuietMs = 100;

// Closes the handle at the end of the scope and converts to HANDLE for the calls. A copy would
// close the same handle a second time, so pass the HANDLE on and not this object.
struct Handle {
    explicit Handle(HANDLE v) : h(v) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    operator HANDLE() const { return h; }
    HANDLE h;
};

TEST(Event, AutoResetFreesOneWaiterManualFreesAll) {
    Handle ev(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle oneDone(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> freed{0};
    // Counts before it signals, so the count already includes this waiter when the main thread
    // wakes from oneDone.
    auto waiter = [&] {
        if (WaitForSingleObject(ev, kBoundMs) == WAIT_OBJECT_0) {
            ++freed;
            SetEvent(oneDone);
        }
    };
    std::thread a(waiter), b(waiter);
    // It does not matter whether the threads are waiting yet: the event stays set until one of
    // them takes it.
    ASSERT_TRUE(SetEvent(ev));
    ASSERT_EQ(WaitForSingleObject(oneDone, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(oneDone, kQuietMs), WAIT_TIMEOUT); // the other one still waits
    EXPECT_EQ(freed.load(), 1);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT); // reset by the waiter it freed
    // Frees the second waiter. Without it the join below would last until that wait times out.
    ASSERT_TRUE(SetEvent(ev));
    a.join();
    b.join();
    EXPECT_EQ(freed.load(), 2);

    Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> through{0};
    // The comparison adds 1 for a wait that succeeded and 0 for one that timed out.
    std::thread c([&] { through += WaitForSingleObject(manual, kBoundMs) == WAIT_OBJECT_0; });
    std::thread d([&] { through += WaitForSingleObject(manual, kBoundMs) == WAIT_OBJECT_0; });
    ASSERT_TRUE(SetEvent(manual));
    c.join();
    d.join();
    EXPECT_EQ(through.load(), 2);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays set
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    // Named events are refused with null.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x1234)));
}

TEST(WaitForMultiple, AnyGivesTheFirstSignalledAllWaitsForEvery) {
    // e0 is manual and starts unset; e1 resets itself and starts set. The first wait therefore
    // reports index 1 and uses e1 up.
    Handle e0(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle e1(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle mx(CreateMutexA(nullptr, FALSE, nullptr));
    HANDLE any[] = {e0, e1};
    EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_TIMEOUT); // e1 reset itself

    // All: nothing is taken until every object can be, then all at once.
    HANDLE all[] = {mx, e0, e1};
    // Runs on its own thread because a mutex belongs to a thread. Had the failed wait kept the
    // mutex, the thread's end would abandon it, and the later wait would give WAIT_ABANDONED_0
    // instead of WAIT_OBJECT_0.
    std::thread([&] { EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT); }).join();
    SetEvent(e0);
    std::thread([&] { EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT); }).join();
    EXPECT_EQ(WaitForSingleObject(e0, 0), WAIT_OBJECT_0); // manual: untouched by the failed waits
    // The mutex is released inside the task, since only the thread that took it can do so.
    auto waiter = std::async(std::launch::async, [&] {
        DWORD r = WaitForMultipleObjects(3, all, TRUE, kBoundMs);
        ReleaseMutex(mx);
        return r;
    });
    // The mutex is free and e0 is set, so e1 alone holds the wait back.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(kQuietMs)), std::future_status::timeout);
    SetEvent(e1);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_TIMEOUT); // taken by the wait for all

    // The same handle twice is an error when waiting for all, but allowed when waiting for any.
    HANDLE twice[] = {e0, e0};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    // The first object is set, yet the bad handle next to it makes the whole call fail.
    HANDLE bad[] = {e0, reinterpret_cast<HANDLE>(0x4321)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
}

TEST(WaitForMultiple, AbandonedMutexAndEndedThread) {
    Handle ev(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle mx(CreateMutexA(nullptr, FALSE, nullptr));
    std::promise<DWORD> id;
    // Takes the mutex and ends without releasing it. The id is published only after that, so the
    // mutex is surely held once the main thread has the id.
    std::thread t([&] {
        WaitForSingleObject(mx, 0);
        id.set_value(GetCurrentThreadId());
        WaitForSingleObject(ev, kBoundMs);
    });
    // Opened while the thread is still held by ev, so the id belongs to a live thread.
    Handle th(OpenThread(SYNCHRONIZE, FALSE, id.get_future().get()));
    HANDLE both[] = {ev, mx, th};
    // Nothing is ready yet: the event is unset, the mutex is held and the thread is running.
    EXPECT_EQ(WaitForMultipleObjects(3, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(ev);
    t.join();
    HANDLE rest[] = {mx, th};
    // The wait succeeds and takes the mutex, but the code says that its owner ended without
    // releasing it. The ReleaseMutex below works because this thread now owns it.
    EXPECT_EQ(WaitForMultipleObjects(2, rest, TRUE, kBoundMs), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mx));
}

TEST(MsgWait, WakesForAPostAndAnEventNotForAMessageAlreadyPeeked) {
    Handle ev(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE h[] = {ev};
    MSG m{};
    // The first peek gives this thread its queue, without which another thread could not post to
    // it.
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue
    // Read here because inside the lambdas the call would give the id of the posting thread.
    const DWORD me = GetCurrentThreadId();

    std::thread([&] { SetEvent(ev); }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, h, FALSE, kBoundMs, QS_ALLINPUT), WAIT_OBJECT_0);

    // With one handle, the index after it, 1, stands for a message.
    std::thread([&] { PostThreadMessageA(me, WM_USER, 9, 0); }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, h, FALSE, kBoundMs, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // Looked at but left in the queue: no longer new.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, h, FALSE, kQuietMs, QS_POSTMESSAGE), WAIT_TIMEOUT);
    // A wake mask for any posted message still sees it.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, h, FALSE, 0, QS_ALLPOSTMESSAGE), WAIT_OBJECT_0 + 1);
    // Takes the message out; its wParam of 9 shows that it is the one posted above.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 9u);

    // A post from another thread wakes a wait already in progress.
    auto waiting = std::async(std::launch::async, [&] { return PostThreadMessageA(me, WM_USER, 10, 0); });
    // With no handles the message itself has index 0. The post may come before or during the wait,
    // and both must end it.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kBoundMs, QS_POSTMESSAGE), WAIT_OBJECT_0);
    EXPECT_TRUE(waiting.get());
    // Empties the queue so that later tests on this thread find no old messages.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Mutexes are looked up through a per-thread cache; a close by another thread still counts at once.
TEST(Handles, ClosedByAnotherThreadIsRefused) {
    // Kept as a bare HANDLE because the other thread closes it; the wrapper would close it once
    // more.
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    // One full lock and release first, so that this thread has already looked the mutex up when it
    // is closed elsewhere.
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(m));
    std::thread([&] { EXPECT_TRUE(CloseHandle(m)); }).join();
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ThreadPriority, IsKeptAndReportedNotApplied) {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    std::promise<DWORD> id;
    Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Reads its own priority only after go is set, so it sees what the main thread stored through
    // another handle.
    std::thread t([&] {
        id.set_value(GetCurrentThreadId());
        WaitForSingleObject(go, kBoundMs);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    });
    Handle th(OpenThread(THREAD_ALL_ACCESS, FALSE, id.get_future().get()));
    // The plain levels end at 2 and -2, so 3 and -3 are refused, while the separate time-critical
    // level is accepted. The last row sets the value that both later reads expect.
    struct Case {
        int priority;
        bool accepted;
    } cases[] = {{THREAD_PRIORITY_HIGHEST, true},
                 {THREAD_PRIORITY_TIME_CRITICAL, true},
                 {3, false},
                 {-3, false},
                 {THREAD_PRIORITY_ABOVE_NORMAL, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetThreadPriority(th, c.priority) != FALSE, c.accepted) << c.priority;
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
    }
    EXPECT_EQ(GetThreadPriority(th), THREAD_PRIORITY_ABOVE_NORMAL);
    SetEvent(go);
    t.join();
    EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(0x1234), 0));
    // A bad handle gives a special value, since 0 is a valid priority.
    EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x1234)), THREAD_PRIORITY_ERROR_RETURN);
}

} // namespace
