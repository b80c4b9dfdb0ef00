// Per-thread message queues: post, send, peek, get, dispatch and quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "w32/windows.h"

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;
constexpr UINT kOrder = WM_USER + 3;
// Limits waits on other threads, so that a lost message shows up as a failed check instead of a
// hang.
constexpr DWORD kBoundMs = 10000;

// A message-only window of the calling thread; one class per procedure.
HWND makeWindow(WNDPROC proc) {
    // The procedure's address makes the class name unique. Later windows of the same procedure
    // find the class already registered, so the result of RegisterClassA is not checked.
    char name[64];
    snprintf(name, sizeof name, "MessageTest:%p", reinterpret_cast<void*>(proc));
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassA(&wc); // the first window of a procedure registers its class
    return CreateWindowExA(0, name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

class TestWindow {
public:
    explicit TestWindow(WNDPROC proc) : hwnd_(makeWindow(proc)) {}
    ~TestWindow() {
        // The window may already be gone, as when WM_CLOSE destroyed it. DestroyWindow works only
        // on the owning thread, so the object has to end on the thread that made it.
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_;
};

LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(Messages, PeekFiltersAndRemoveFlags) {
    TestWindow a(plainProc), b(plainProc);
    // The wParam values 1 to 4 identify the four messages in the order they are posted.
    ASSERT_TRUE(PostMessageA(a.hwnd(), WM_USER + 10, 1, 0));
    ASSERT_TRUE(PostMessageA(b.hwnd(), WM_USER + 20, 2, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 30, 3, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 40, 4, 0)); // no window: a thread message
    struct Case {
        const char* what;
        HWND filter;
        UINT min, max;
        bool found;
        WPARAM wParam;
    } cases[] = {
        {"any: the oldest", nullptr, 0, 0, true, 1},
        {"window b", b.hwnd(), 0, 0, true, 2},
        {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, true, 3},
        {"code range", nullptr, WM_USER + 35, WM_USER + 45, true, 4},
        {"range and window that do not meet", a.hwnd(), WM_USER + 15, WM_USER + 45, false, 0},
        {"range above every code", nullptr, WM_USER + 50, WM_USER + 60, false, 0},
    };
    // PM_NOREMOVE leaves the queue as it was, so each row searches the same four messages. A range
    // of 0 to 0 means no filter on the code, and the handle -1 selects messages that have no
    // window.
    for (const auto& c : cases) {
        MSG m{};
        EXPECT_EQ(PeekMessageA(&m, c.filter, c.min, c.max, PM_NOREMOVE) != FALSE, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(m.wParam, c.wParam) << c.what;
        }
    }
    // PM_REMOVE takes them out in order; the last one is gone afterwards.
    std::vector<WPARAM> order;
    MSG m{};
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_NE(m.time, 0u);
}

TEST(Messages, QuitComesAfterThePostedMessagesAndEndsGetMessage) {
    TestWindow w(plainProc);
    PostMessageA(w.hwnd(), WM_USER, 1, 0);
    PostQuitMessage(7);
    // Posted after the quit but still delivered before it: the quit is held back until the posted
    // messages are out.
    PostMessageA(w.hwnd(), WM_USER, 2, 0);
    MSG m{};
    std::vector<WPARAM> got;
    BOOL r;
    // GetMessageA returns -1 on an error, which a test for nonzero would take as a message and
    // loop on.
    while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0)
        got.push_back(m.wParam);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // the quit is taken once
    EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x7777), 0, 0), -1);
}

TEST(Messages, PostOrderAcrossThreads) {
    constexpr int kPerPoster = 500;
    std::promise<HWND> made;
    std::promise<std::vector<LPARAM>> received;
    // The window is made inside this thread because posted messages go to the queue of the thread
    // that created it.
    std::thread receiver([&] {
        TestWindow w(plainProc);
        made.set_value(w.hwnd());
        std::vector<LPARAM> got;
        MSG m{};
        // Ends by count, after 2 * 500 messages, so no WM_QUIT has to be sent.
        while (got.size() < 2 * kPerPoster && GetMessageA(&m, nullptr, 0, 0) > 0)
            if (m.message == kOrder) got.push_back(m.lParam);
        received.set_value(got);
    });
    HWND target = made.get_future().get();
    // The poster and the sequence number share one value: message 37 of poster 2 is 200037, which
    // divides back into 2 and 37.
    auto poster = [&](LPARAM who) {
        for (int i = 0; i < kPerPoster; ++i)
            ASSERT_TRUE(PostMessageA(target, kOrder, 0, who * 100000 + i));
    };
    std::thread p1(poster, 1), p2(poster, 2);
    p1.join();
    p2.join();
    auto fut = received.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    receiver.join();
    // Each poster's messages arrive whole and in the order it posted them.
    int next[3] = {0, 0, 0};
    // The two posters may interleave in any way, so each has its own counter of the next number
    // expected.
    for (LPARAM v : fut.get()) {
        const int who = static_cast<int>(v / 100000), seq = static_cast<int>(v % 100000);
        ASSERT_TRUE(who == 1 || who == 2);
        EXPECT_EQ(seq, next[who]++);
    }
    EXPECT_EQ(next[1], kPerPoster);
    EXPECT_EQ(next[2], kPerPoster);
}

TEST(Messages, PostThreadMessageNeedsAQueue) {
    std::promise<DWORD> id;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE queued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<WPARAM> got{0};
    std::thread t([&] {
        // Hands over the id and then waits, so that the first post below meets a thread that still
        // has no queue.
        id.set_value(GetCurrentThreadId()); // known to the layer, but no message call yet
        WaitForSingleObject(go, kBoundMs);
        MSG m{};
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        SetEvent(queued);
        if (GetMessageA(&m, nullptr, 0, 0) > 0) got = m.wParam;
    });
    const DWORD tid = id.get_future().get();
    EXPECT_FALSE(PostThreadMessageA(tid, WM_USER, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    SetEvent(go);
    // Only after this event is the queue sure to exist, so the post that must succeed comes after
    // it.
    ASSERT_EQ(WaitForSingleObject(queued, kBoundMs), WAIT_OBJECT_0);
    EXPECT_TRUE(PostThreadMessageA(tid, WM_USER, 5, 0));
    // Joining first makes sure that got has been written and that the thread has ended before the
    // last post is tried.
    t.join();
    EXPECT_EQ(got.load(), 5u);
    EXPECT_FALSE(PostThreadMessageA(tid, WM_USER, 1, 0)); // ended
    CloseHandle(go);
    CloseHandle(queued);
}

// ---- SendMessage --------------------------------------------------------------------------------

HWND callerWindow = nullptr;

LRESULT callerProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    return msg == kPong ? static_cast<LRESULT>(wParam) + 40 : 0;
}

LRESULT calleeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The sender is still blocked in its own SendMessageA here, so it must handle this incoming
    // send while it waits, or both threads would wait for each other.
    if (msg == kPing) {
        // A send back to the sender while it waits for this one.
        return SendMessageA(callerWindow, kPong, wParam, 0) + 1;
    }
    // Ends the owner's message loop. Without it the join in the PumpThread destructor would not
    // return.
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A thread that owns a window and pumps its messages until the window is closed.
struct PumpThread {
    explicit PumpThread(WNDPROC proc) {
        std::promise<HWND> made;
        thread = std::thread([&made, proc] {
            TestWindow w(proc);
            made.set_value(w.hwnd());
            MSG m{};
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m); // WM_CLOSE destroys the window, whose WM_DESTROY quits
        });
        // Waits until the new thread has made its window, so hwnd is ready for use once the
        // constructor returns.
        hwnd = made.get_future().get();
    }
    ~PumpThread() {
        // The window belongs to the other thread, so it is asked to close itself. This has to come
        // before the join, since the thread stays in its loop until then.
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        thread.join();
    }
    HWND hwnd;
    std::thread thread;
};

TEST(SendMessage, ReturnsTheResultAndASendBackDoesNotDeadlock) {
    TestWindow caller(callerProc);
    // Set before the callee's thread starts, because its procedure reads this handle when it sends
    // back.
    callerWindow = caller.hwnd();
    PumpThread callee(calleeProc);
    // The callee sends kPong with 1, the caller's procedure answers 1 + 40 = 41, and the callee
    // adds 1, which gives 42.
    EXPECT_EQ(SendMessageA(callee.hwnd, kPing, 1, 0), 42);
    // From the owner thread itself a send is a direct call.
    EXPECT_EQ(SendMessageA(caller.hwnd(), kPong, 2, 0), 42);
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x7777), kPing, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

std::atomic<int> handledSends{0};
LRESULT countingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPing) return ++handledSends;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The owner sees the send waiting (QS_SENDMESSAGE), then ends or destroys the window unhandled.
TEST(SendMessage, ZeroWhenTheWindowOrItsThreadGoes) {
    for (bool endThread : {true, false}) {
        handledSends = 0;
        std::promise<HWND> made;
        std::thread owner([&] {
            HWND w = makeWindow(countingProc); // not destroyed on the way out: the thread's end takes it
            made.set_value(w);
            // Returns once a send is pending but does not run it, so the sender is known to be
            // waiting when the window or thread goes.
            EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kBoundMs, QS_SENDMESSAGE), WAIT_OBJECT_0);
            if (!endThread) {
                EXPECT_TRUE(DestroyWindow(w));
                MSG m{};
                PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); // would run the send if it were still there
            }
        });
        HWND target = made.get_future().get();
        // The send must return 0 instead of waiting for an answer that can no longer come.
        EXPECT_EQ(SendMessageA(target, kPing, 0, 0), 0) << (endThread ? "thread ended" : "window destroyed");
        owner.join();
        // Shows that the zero came from the window's end and not from the procedure, which would
        // have counted the send.
        EXPECT_EQ(handledSends.load(), 0);
    }
}

} // namespace

namespace {

// A queue waiter that blocks on its own condition until the time-out or a wake.
struct QueueWaiterRecord {
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    std::vector<DWORD> timeouts;
    static void wait(void* ctx, DWORD timeoutMs) {
        auto* self = static_cast<QueueWaiterRecord*>(ctx);
        std::unique_lock<std::mutex> lk(self->mu);
        self->timeouts.push_back(timeoutMs);
        // Testing the flag as well as the condition means that a wake arriving before the wait is
        // not lost, and that a spurious wake-up does not end it.
        auto done = [&] { return self->woken; };
        if (timeoutMs == INFINITE)
            self->cv.wait(lk, done);
        else
            self->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), done);
        // Uses up the wake while the lock is still held, so the next wait blocks again. Several
        // wakes before one wait count as one.
        self->woken = false;
    }
    static void wake(void* ctx) {
        auto* self = static_cast<QueueWaiterRecord*>(ctx);
        std::lock_guard<std::mutex> lk(self->mu);
        self->woken = true;
        self->cv.notify_all();
    }
};

} // namespace

TEST(QueueWaiter, AWorkerPostWakesTheWaiterOfGetMessageAndOfAQueueWait) {
    using namespace std::chrono;
    // The waiter holds a bare pointer to this record, so it must be taken off the thread before
    // the record goes out of scope.
    QueueWaiterRecord rec;
    const W32QueueWaiter w{&QueueWaiterRecord::wait, &QueueWaiterRecord::wake, &rec};
    MSG m{};
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
    W32SetQueueWaiter(&w);
    const DWORD me = GetCurrentThreadId();
    std::thread worker([&] {
        // The pause gives the main thread time to enter the waiter, so that the post has to wake
        // it and does not simply find the queue read later.
        std::this_thread::sleep_for(milliseconds(50));
        PostThreadMessageA(me, kPing, 7, 0);
        std::this_thread::sleep_for(milliseconds(50));
        PostThreadMessageA(me, kPong, 8, 0);
    });
    auto start = steady_clock::now();
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, kPing);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    start = steady_clock::now();
    // Reports that input is there but leaves it queued for the peek below. Returning within 5 s of
    // the allowed 60 shows that the post ended the wait, not the time-out.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    worker.join();
    ASSERT_EQ(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(m.message, kPong);
    W32SetQueueWaiter(nullptr);
    std::lock_guard<std::mutex> lk(rec.mu);
    ASSERT_GE(rec.timeouts.size(), 2u);
    EXPECT_EQ(rec.timeouts.front(), INFINITE); // GetMessageA with no timer: no time-out
    EXPECT_GT(rec.timeouts.back(), 50000u);    // the queue wait's 60 s, handed over whole
    // The queue is empty again and the waiter is gone, so a wait of 0 ms must return at once with
    // a time-out.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
}
