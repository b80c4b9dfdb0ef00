// Waits on one or several objects, and events.
#include <algorithm>
#include <chrono>
#include <thread>

#include "Internal.h"

namespace w32 {
namespace {

struct EventObj : KObject, Waitable {
    EventObj(bool manualReset, bool initial) : KObject(Kind::Event), manual(manualReset), state(initial) {}
    Waitable* asWaitable() override { return this; }
    bool tryTake(DWORD, DWORD* result) override {
        if (!state) return false;
        if (!manual) state = false; // an auto-reset event frees one waiter
        *result = WAIT_OBJECT_0;
        return true;
    }
    // Waiters that saw the event set were woken by SetEvent and retry once wm is free.
    void untake(DWORD, DWORD) override {
        if (!manual) state = true;
    }
    const bool manual;
    bool state; // under wm
};

// The caller holds w.wm here and in delist; waiterCount must stay equal to the length of the list.
void enlist(Waitable& w, Waiter* waiter) {
    w.waiters.push_back(waiter);
    ++w.waiterCount;
}

// Removes one entry for each call. A wait for any object may name the same one twice and is then
// listed twice, so delisting runs once for each position.
void delist(Waitable& w, Waiter* waiter) {
    auto it = std::find(w.waiters.begin(), w.waiters.end(), waiter);
    if (it == w.waiters.end()) return;
    w.waiters.erase(it);
    --w.waiterCount;
}

void delistAll(const std::vector<std::shared_ptr<Waitable>>& objects, size_t upTo, Waiter* waiter) {
    for (size_t i = 0; i < upTo; ++i) {
        std::lock_guard<std::mutex> lk(objects[i]->wm);
        delist(*objects[i], waiter);
    }
}

// One pass: enlists the waiter with every object first, so that no change after the test is
// missed, then tries to satisfy the wait. True with *result when it was; the waiter is then no
// longer enlisted anywhere.
bool attemptAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD tid, Waiter* waiter, DWORD* result) {
    for (size_t i = 0; i < objects.size(); ++i) {
        Waitable& w = *objects[i];
        DWORD taken = 0;
        bool done;
        {
            std::lock_guard<std::mutex> lk(w.wm);
            enlist(w, waiter);
            done = w.tryTake(tid, &taken);
            if (done) delist(w, waiter);
        }
        if (done) {
            // The object at i has already delisted the waiter, which leaves those before it; those
            // after it were not reached.
            delistAll(objects, i, waiter);
            *result = taken + static_cast<DWORD>(i);
            return true;
        }
    }
    return false;
}

// Takes every object or none. All wm locks are held from enlisting to the outcome, so no other
// thread sees a partial take. On failure the waiter stays enlisted everywhere, and the caller must
// delist it.
bool attemptAll(const std::vector<std::shared_ptr<Waitable>>& objects, const std::vector<Waitable*>& sorted, DWORD tid,
                Waiter* waiter, DWORD* result) {
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(sorted.size());
    // Locks are taken in address order, so two threads waiting on the same objects in different
    // orders can't deadlock.
    for (Waitable* w : sorted) {
        locks.emplace_back(w->wm);
        enlist(*w, waiter);
    }
    std::vector<DWORD> taken(objects.size());
    size_t got = 0;
    for (; got < objects.size(); ++got)
        if (!objects[got]->tryTake(tid, &taken[got])) break;
    if (got < objects.size()) {
        // Gives back in reverse what was taken. If the third object isn't ready, the second is
        // returned first, then the first.
        while (got > 0) {
            --got;
            objects[got]->untake(tid, taken[got]);
        }
        return false;
    }
    for (Waitable* w : sorted)
        delist(*w, waiter);
    *result = WAIT_OBJECT_0;
    // The lowest abandoned position decides the result: with WAIT_ABANDONED at 0x80, index 2 gives
    // 0x82.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (taken[i] == WAIT_ABANDONED) {
            *result = WAIT_ABANDONED + static_cast<DWORD>(i);
            break;
        }
    }
    return true;
}

} // namespace

// woken is set under m, so a wake that arrives before the thread starts to wait is remembered and
// the wait ends at once.
void Waiter::wake() {
    std::lock_guard<std::mutex> lk(m);
    woken = true;
    cv.notify_one();
}

// The caller must hold wm, as SetEvent does. That keeps the list steady and the Waiter objects
// alive, since a waiting thread needs wm to delist its own before it returns.
void Waitable::wakeWaiters() {
    for (Waiter* w : waiters)
        w->wake();
}

bool collectWaitables(DWORD count, const HANDLE* handles, bool all, DWORD minCount, DWORD maxCount,
                      std::vector<std::shared_ptr<Waitable>>* out) {
    if (count < minCount || count > maxCount || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        auto w = waitableOf(handles[i]);
        DWORD error = !w ? ERROR_INVALID_HANDLE : 0;
        // A wait for all can't name an object twice, because attemptAll would lock the same wm a
        // second time.
        if (w && all && std::find(out->begin(), out->end(), w) != out->end()) error = ERROR_INVALID_PARAMETER;
        if (error) {
            SetLastError(error);
            return false;
        }
        out->push_back(std::move(w));
    }
    return true;
}

// Each round enlists and tries, sleeps until woken or out of time, then delists and starts again.
// A wake is only a hint: SetEvent wakes all waiters of an auto-reset event, but the first to take
// it clears it and the others wait on. The deadline is fixed before the loop, so such rounds don't
// lengthen the wait.
DWORD waitObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool all, DWORD timeoutMs) {
    const DWORD tid = currentThreadId();
    std::vector<Waitable*> sorted;
    if (all) {
        for (const auto& o : objects)
            sorted.push_back(o.get());
        std::sort(sorted.begin(), sorted.end());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Under a replaced time source the time-out is on its clock, which other threads move: the
    // wait looks at it every millisecond.
    const bool onSource = timeSourcePolled() && timeoutMs != INFINITE;
    const uint64_t sourceDeadline = onSource ? nowMs() + timeoutMs : 0;
    Waiter waiter;
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(waiter.m);
            // Must come before the attempt. Cleared after it, a wake that arrived since enlisting
            // would be lost.
            waiter.woken = false;
        }
        DWORD result = WAIT_TIMEOUT;
        if (all ? attemptAll(objects, sorted, tid, &waiter, &result) : attemptAny(objects, tid, &waiter, &result))
            return result;
        bool expired = timeoutMs == 0;
        if (!expired) {
            std::unique_lock<std::mutex> lk(waiter.m);
            if (timeoutMs == INFINITE) {
                waiter.cv.wait(lk, [&] { return waiter.woken; });
            } else if (onSource) {
                waiter.cv.wait_for(lk, std::chrono::milliseconds(1), [&] { return waiter.woken; });
                // A wake in the same millisecond wins over the time-out and leads to another
                // attempt.
                expired = !waiter.woken && nowMs() >= sourceDeadline;
            } else {
                expired = !waiter.cv.wait_until(lk, deadline, [&] { return waiter.woken; });
            }
        }
        // waiter.m is released by now. Wakers lock wm and then waiter.m, so holding it while
        // taking wm here could deadlock.
        delistAll(objects, objects.size(), &waiter);
        if (expired) {
            // A last look: what became signalled as the time ran out still counts.
            Waiter last;
            if (all ? attemptAll(objects, sorted, tid, &last, &result) : attemptAny(objects, tid, &last, &result))
                return result;
            // Both waiters live on this stack, so neither may stay in a list after the return.
            delistAll(objects, objects.size(), &last);
            return WAIT_TIMEOUT;
        }
    }
}

} // namespace w32

using namespace w32;

DWORD w32::waitOne(HANDLE h, DWORD timeoutMs) {
    // When tryMutex settles the wait, its result is returned without a handle lookup.
    if (DWORD result; tryMutex(h, &result)) return result;
    if (h == GetCurrentThread()) {
        // A thread never sees itself end.
        if (timeoutMs == INFINITE) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        Sleep(timeoutMs);
        return WAIT_TIMEOUT;
    }
    auto w = waitableOf(h);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitObjects({w}, false, timeoutMs);
}

W32_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!collectWaitables(count, handles, waitAll != FALSE, 1, MAXIMUM_WAIT_OBJECTS, &objects)) return WAIT_FAILED;
    return waitObjects(objects, waitAll != FALSE, timeoutMs);
}

W32_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name && *name) {
        SetLastError(ERROR_INVALID_PARAMETER); // named objects are not offered
        return nullptr;
    }
    std::shared_ptr<EventObj> ev;
    try {
        ev = std::make_shared<EventObj>(manualReset != FALSE, initialState != FALSE);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = addHandle(std::move(ev));
    SetLastError(ERROR_SUCCESS);
    return h;
}

namespace {
std::shared_ptr<EventObj> eventOf(HANDLE h) {
    // The cast relies on Kind::Event being the kind that EventObj passes to KObject. A failed
    // lookup stays null through it and sets the error.
    auto ev = std::static_pointer_cast<EventObj>(lookupKind(h, Kind::Event));
    if (!ev) SetLastError(ERROR_INVALID_HANDLE);
    return ev;
}
} // namespace

W32_API BOOL SetEvent(HANDLE h) {
    auto ev = eventOf(h);
    if (!ev) return FALSE;
    std::lock_guard<std::mutex> lk(ev->wm);
    ev->state = true;
    // Runs with wm still held, as wakeWaiters needs; woken threads go on once this function
    // releases it.
    ev->wakeWaiters();
    return TRUE;
}

W32_API BOOL ResetEvent(HANDLE h) {
    auto ev = eventOf(h);
    if (!ev) return FALSE;
    std::lock_guard<std::mutex> lk(ev->wm);
    ev->state = false;
    return TRUE;
}
