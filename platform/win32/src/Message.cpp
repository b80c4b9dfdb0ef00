// Per-thread message queues: posted and sent messages, WM_QUIT, and waits that wake for input.
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Internal.h"

namespace w32 {
namespace {

struct ThreadQueue;

// A message sent from another thread; its sender waits until done.
struct SentMsg {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;                  // under the sender queue's wm
    bool done = false;                   // under the sender queue's wm
    std::shared_ptr<ThreadQueue> sender; // whose owner waits
};

struct ThreadQueue : Waitable {
    explicit ThreadQueue(DWORD t) : tid(t) {}

    // A MsgWaitForMultipleObjects of the owner is satisfied by input of its wake mask.
    bool tryTake(DWORD, DWORD* result) override {
        const bool ready = ((wakeMask & QS_POSTMESSAGE) && unseenPost) ||
                           ((wakeMask & QS_SENDMESSAGE) && !incoming.empty()) ||
                           ((wakeMask & QS_ALLPOSTMESSAGE) && (!posted.empty() || quit)) ||
                           ((wakeMask & QS_PAINT) && nextPaintWindow(tid, nullptr));
        if (ready) *result = WAIT_OBJECT_0;
        return ready;
    }
    void untake(DWORD, DWORD) override {}

    // Under wm, after every change.
    void changed() {
        ++changes;
        cv.notify_all();
        wakeWaiters();
        if (waiter.wake) waiter.wake(waiter.context);
    }

    const DWORD tid;
    std::condition_variable cv; // the owner's GetMessageA and SendMessageA waits
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMsg>> incoming;
    uint64_t changes = 0;
    bool quit = false;
    int quitCode = 0;
    bool unseenPost = false; // posted since the owner last looked (QS_POSTMESSAGE)
    DWORD wakeMask = 0;      // of the owner's message wait in progress
    bool ended = false;
    W32QueueWaiter waiter{}; // the owner's, if it hands its waits over
};

struct Queues {
    std::mutex m;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> byThread;
};
Queues& queues() {
    static Queues* q = new Queues;
    return *q;
}

thread_local ThreadQueue* tlsQueue = nullptr; // owned by the registry
thread_local bool tlsQueueEnded = false;

std::shared_ptr<ThreadQueue> queueOf(DWORD tid) {
    Queues& q = queues();
    std::lock_guard<std::mutex> lk(q.m);
    auto it = q.byThread.find(tid);
    return it == q.byThread.end() ? nullptr : it->second;
}

// The calling thread's queue, made on first use; null once the thread is ending.
std::shared_ptr<ThreadQueue> myQueue() {
    if (tlsQueueEnded) return nullptr;
    const DWORD tid = currentThreadId();
    if (tlsQueue) return queueOf(tid);
    auto q = std::make_shared<ThreadQueue>(tid);
    {
        std::lock_guard<std::mutex> lk(queues().m);
        queues().byThread[tid] = q;
    }
    tlsQueue = q.get();
    return q;
}

void complete(const std::shared_ptr<SentMsg>& sm, LRESULT result) {
    std::lock_guard<std::mutex> lk(sm->sender->wm);
    sm->result = result;
    sm->done = true;
    sm->sender->changed();
}

// By the owner: runs a message another thread sent and lets the sender go on.
void handleSent(const std::shared_ptr<SentMsg>& sm) {
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    LRESULT result = 0;
    if (windowTarget(sm->hwnd, &tid, &proc) && tid == currentThreadId() && proc)
        result = proc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    complete(sm, result);
}

// By the owner, lock held: runs every message sent to it so far (unlocking meanwhile).
void serveSends(ThreadQueue& q, std::unique_lock<std::mutex>& lk) {
    while (!q.incoming.empty()) {
        auto sm = std::move(q.incoming.front());
        q.incoming.pop_front();
        lk.unlock();
        handleSent(sm);
        lk.lock();
    }
}

bool matches(const MSG& m, HWND hwnd, UINT msgMin, UINT msgMax) {
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    return (msgMin == 0 && msgMax == 0) || (m.message >= msgMin && m.message <= msgMax);
}

bool filterValid(HWND hwnd) {
    return !hwnd || hwnd == reinterpret_cast<HWND>(-1) || IsWindow(hwnd);
}

// Lock held: takes (or reads) the next message the filters let through; WM_QUIT after every
// posted message, then WM_PAINT, which stays until the window is validated, then a due timer.
bool takeMessage(ThreadQueue& q, LPMSG out, HWND hwnd, UINT msgMin, UINT msgMax, bool remove) {
    q.unseenPost = false;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, hwnd, msgMin, msgMax)) continue;
        *out = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    if (q.quit) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(q.quitCode);
        out->time = GetTickCount();
        if (remove) q.quit = false;
        return true;
    }
    const bool paintInRange = (msgMin == 0 && msgMax == 0) || (WM_PAINT >= msgMin && WM_PAINT <= msgMax);
    if (paintInRange && hwnd != reinterpret_cast<HWND>(-1)) {
        if (HWND painted = nextPaintWindow(q.tid, hwnd)) {
            *out = MSG{};
            out->hwnd = painted;
            out->message = WM_PAINT;
            out->time = GetTickCount();
            return true;
        }
    }
    const bool timerInRange = (msgMin == 0 && msgMax == 0) || (WM_TIMER >= msgMin && WM_TIMER <= msgMax);
    return timerInRange && takeTimer(q.tid, hwnd, remove, nowMs(), out);
}

// How long GetMessageA may wait before a timer of the thread comes due. Under a replaced time
// source the time moves by other threads' calls, so the wait looks again every millisecond.
std::chrono::milliseconds timerWait(DWORD tid, bool* bounded) {
    uint64_t due = 0;
    *bounded = nextTimerDue(tid, &due);
    if (!*bounded) return std::chrono::milliseconds(0);
    const uint64_t now = nowMs();
    const uint64_t ms = due <= now ? 0 : due - now;
    return std::chrono::milliseconds(timeSourcePolled() ? std::min<uint64_t>(ms, 1) : ms);
}

BOOL post(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    std::lock_guard<std::mutex> lk(q->wm);
    if (q->ended) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    try {
        q->posted.push_back(m);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    q->unseenPost = true;
    q->changed();
    return TRUE;
}

// Owner, lock held: a wait on the queue alone, handed to its waiter. Under a replaced time source
// the time moves by other threads' calls, so each wait is at most a millisecond.
DWORD waiterWait(ThreadQueue& q, std::unique_lock<std::mutex>& lk, DWORD timeoutMs) {
    const uint64_t start = nowMs();
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        serveSends(q, lk);
        DWORD ready = 0;
        if (q.tryTake(q.tid, &ready)) {
            result = WAIT_OBJECT_0;
            break;
        }
        const uint64_t elapsed = nowMs() - start;
        if (timeoutMs != INFINITE && elapsed >= timeoutMs) break;
        DWORD left = timeoutMs == INFINITE ? INFINITE : static_cast<DWORD>(timeoutMs - elapsed);
        if (timeSourcePolled()) left = std::min<DWORD>(left, 1);
        const W32QueueWaiter w = q.waiter;
        lk.unlock();
        w.wait(w.context, left);
        lk.lock();
    }
    q.wakeMask = 0;
    return result;
}

} // namespace

W32_API void W32SetQueueWaiter(const W32QueueWaiter* waiter) {
    auto q = myQueue();
    if (!q) return;
    std::lock_guard<std::mutex> lk(q->wm);
    q->waiter = waiter ? *waiter : W32QueueWaiter{};
}

void ensureThreadQueue() {
    myQueue();
}

void wakeQueue(DWORD tid) {
    auto q = queueOf(tid);
    if (!q) return;
    std::lock_guard<std::mutex> lk(q->wm);
    q->changed();
}

void endThreadQueue(DWORD tid) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> lk(queues().m);
        auto it = queues().byThread.find(tid);
        if (it != queues().byThread.end()) {
            q = std::move(it->second);
            queues().byThread.erase(it);
        }
    }
    tlsQueue = nullptr;
    tlsQueueEnded = true;
    dropThreadTimers(tid);
    if (!q) return;
    std::deque<std::shared_ptr<SentMsg>> pending;
    {
        std::lock_guard<std::mutex> lk(q->wm);
        q->ended = true;
        pending.swap(q->incoming);
        q->posted.clear();
        q->changed();
    }
    for (auto& sm : pending)
        complete(sm, 0);
}

void cancelSendsTo(HWND hwnd) {
    auto q = myQueue();
    if (!q) return;
    std::deque<std::shared_ptr<SentMsg>> cancelled;
    {
        std::lock_guard<std::mutex> lk(q->wm);
        for (auto it = q->incoming.begin(); it != q->incoming.end();) {
            if ((*it)->hwnd == hwnd) {
                cancelled.push_back(std::move(*it));
                it = q->incoming.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& sm : cancelled)
        complete(sm, 0);
}

} // namespace w32

using namespace w32;

W32_API BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = queueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return post(q, nullptr, msg, wParam, lParam);
}

W32_API BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) {
        auto q = myQueue();
        return q ? post(q, nullptr, msg, wParam, lParam) : FALSE;
    }
    DWORD tid = 0;
    if (!windowTarget(hwnd, &tid, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto q = queueOf(tid);
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE); // the owner is ending
        return FALSE;
    }
    return post(q, hwnd, msg, wParam, lParam);
}

W32_API LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    if (!windowTarget(hwnd, &tid, &proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (tid == currentThreadId()) return proc ? proc(hwnd, msg, wParam, lParam) : 0;
    auto me = myQueue();
    auto target = queueOf(tid);
    if (!me || !target) return 0;
    auto sm = std::make_shared<SentMsg>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = me;
    {
        std::lock_guard<std::mutex> lk(target->wm);
        if (target->ended) return 0;
        target->incoming.push_back(sm);
        target->changed();
    }
    // Until the owner has run it, serve what others send to this thread, so that a send back
    // from the handler does not deadlock.
    std::unique_lock<std::mutex> lk(me->wm);
    for (;;) {
        if (sm->done) return sm->result;
        if (!me->incoming.empty()) {
            serveSends(*me, lk);
            continue;
        }
        me->cv.wait(lk);
    }
}

W32_API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags) {
    auto q = myQueue();
    if (!q || !msg) return FALSE;
    if (!filterValid(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::unique_lock<std::mutex> lk(q->wm);
    serveSends(*q, lk);
    return takeMessage(*q, msg, hwnd, msgMin, msgMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

W32_API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax) {
    auto q = myQueue();
    if (!q || !msg || !filterValid(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::unique_lock<std::mutex> lk(q->wm);
    for (;;) {
        serveSends(*q, lk);
        const uint64_t seen = q->changes;
        if (takeMessage(*q, msg, hwnd, msgMin, msgMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        bool bounded = false;
        const auto wait = timerWait(q->tid, &bounded);
        if (q->waiter.wait) {
            const W32QueueWaiter w = q->waiter;
            lk.unlock();
            w.wait(w.context, bounded ? static_cast<DWORD>(std::min<int64_t>(wait.count(), INFINITE - 1)) : INFINITE);
            lk.lock();
        } else if (bounded)
            q->cv.wait_for(lk, wait, [&] { return q->changes != seen; });
        else
            q->cv.wait(lk, [&] { return q->changes != seen; });
    }
}

W32_API LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // Only the procedure of a live timer is called: a posted WM_TIMER cannot name any address.
    if (msg->message == WM_TIMER && msg->lParam && isTimerProc(msg->hwnd, msg->wParam, msg->lParam)) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    if (!windowTarget(msg->hwnd, &tid, &proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (tid != currentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

W32_API void PostQuitMessage(int exitCode) {
    auto q = myQueue();
    if (!q) return;
    std::lock_guard<std::mutex> lk(q->wm);
    q->quit = true;
    q->quitCode = exitCode;
    q->unseenPost = true;
    q->changed();
}

W32_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                        DWORD wakeMask) {
    auto q = myQueue();
    std::vector<std::shared_ptr<Waitable>> objects; // the queue takes the last place
    if (!q || !collectWaitables(count, handles, waitAll != FALSE, 0, MAXIMUM_WAIT_OBJECTS - 1, &objects))
        return WAIT_FAILED;
    {
        std::unique_lock<std::mutex> lk(q->wm);
        q->wakeMask = wakeMask;
        if (count == 0 && q->waiter.wait) return waiterWait(*q, lk, timeoutMs);
    }
    objects.push_back(q);
    const DWORD result = waitObjects(objects, waitAll != FALSE, timeoutMs);
    std::lock_guard<std::mutex> lk(q->wm);
    q->wakeMask = 0;
    return result;
}
