// Window and thread timers. A timer is not a queued message: the queue asks for a due timer when it
// has nothing posted, so a stalled thread finds at most one WM_TIMER per timer waiting.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace w32 {
namespace {

struct TimerRec {
    HWND hwnd = nullptr; // null for a thread timer
    UINT_PTR id = 0;
    uint64_t intervalMs = 0;
    // An absolute time on the clock of nowMs, not a delay.
    uint64_t dueMs = 0;
    TIMERPROC proc = nullptr;
};

struct Timers {
    std::mutex m;
    std::unordered_map<DWORD, std::vector<TimerRec>> byThread;
    UINT_PTR nextThreadId = 0x1000; // ids of thread timers, process-wide as on Windows
};
Timers& timers() {
    static Timers* t = new Timers; // never destroyed: threads may end after static destruction
    return *t;
}

// The filter follows GetMessage: -1 takes thread timers only, null takes all, and a window takes
// just its own.
bool passes(const TimerRec& t, HWND filter) {
    if (filter == reinterpret_cast<HWND>(-1)) return t.hwnd == nullptr;
    return !filter || filter == t.hwnd;
}

// With the Windows minimum of 10, a request for 0 ms becomes 10 ms, so a timer isn't due again at
// once.
uint64_t clampInterval(UINT elapseMs) {
    return std::clamp<uint64_t>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
}

} // namespace

bool takeTimer(DWORD tid, HWND filter, bool remove, uint64_t now, MSG* out) {
    Timers& all = timers();
    std::lock_guard<std::mutex> lk(all.m);
    auto it = all.byThread.find(tid);
    if (it == all.byThread.end()) return false;
    auto& list = it->second;
    // Timers of windows that have gone since go now (handles are never reused).
    std::erase_if(list, [](const TimerRec& t) { return t.hwnd && !IsWindow(t.hwnd); });
    TimerRec* best = nullptr;
    for (auto& t : list)
        if (t.dueMs <= now && passes(t, filter) && (!best || t.dueMs < best->dueMs)) best = &t;
    if (!best) return false;
    *out = MSG{};
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = GetTickCount();
    // Counts from now, not from the old due time, so missed ticks merge into one. With an interval
    // of 100 and a due time of 1000, taking it at 1350 makes it due next at 1450. Without remove
    // the timer stays due.
    if (remove) best->dueMs = now + best->intervalMs;
    return true;
}

bool nextTimerDue(DWORD tid, uint64_t* dueMs) {
    Timers& all = timers();
    std::lock_guard<std::mutex> lk(all.m);
    auto it = all.byThread.find(tid);
    if (it == all.byThread.end()) return false;
    std::erase_if(it->second, [](const TimerRec& t) { return t.hwnd && !IsWindow(t.hwnd); });
    // KillTimer can leave an empty list behind, which counts as having no timer.
    if (it->second.empty()) return false;
    uint64_t best = UINT64_MAX;
    for (const auto& t : it->second)
        best = std::min(best, t.dueMs);
    *dueMs = best;
    return true;
}

void dropThreadTimers(DWORD tid) {
    Timers& all = timers();
    std::lock_guard<std::mutex> lk(all.m);
    all.byThread.erase(tid);
}

// takeTimer puts the callback's address in lParam, and the number alone doesn't show that it is
// still registered. This checks it, with the window and id, against the calling thread's timers.
bool isTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
    Timers& all = timers();
    std::lock_guard<std::mutex> lk(all.m);
    auto it = all.byThread.find(currentThreadId());
    if (it == all.byThread.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const TimerRec& t) {
        return t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc;
    });
}

} // namespace w32

using namespace w32;

W32_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    const DWORD me = currentThreadId();
    if (hwnd) {
        DWORD owner = 0;
        if (!windowTarget(hwnd, &owner, nullptr)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (owner != me) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    ensureThreadQueue();
    UINT_PTR result = 0;
    {
        Timers& all = timers();
        std::lock_guard<std::mutex> lk(all.m);
        auto& list = all.byThread[me];
        // A match is re-armed in place. A thread timer asked for with id 0 matches nothing and is
        // new each time.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const TimerRec& t) { return t.hwnd == hwnd && (hwnd || id != 0) && t.id == id; });
        if (it == list.end()) {
            TimerRec rec;
            rec.hwnd = hwnd;
            // An unknown id for a thread timer is ignored: if the first call passes 7, it gets
            // 0x1000. The caller must keep the returned id for KillTimer.
            rec.id = hwnd ? id : all.nextThreadId++;
            list.push_back(rec);
            it = list.end() - 1;
        }
        it->intervalMs = clampInterval(elapseMs);
        it->dueMs = nowMs() + it->intervalMs;
        it->proc = proc;
        // Zero means failure, so a window timer with id 0 reports 1, while its record and its
        // WM_TIMER keep 0.
        result = hwnd ? (id ? id : 1) : it->id;
    }
    wakeQueue(me); // a wait in progress recomputes its time-out
    return result;
}

W32_API BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    Timers& all = timers();
    std::lock_guard<std::mutex> lk(all.m);
    // Only the calling thread's timers are searched, so one thread can't stop another's.
    auto it = all.byThread.find(currentThreadId());
    if (it != all.byThread.end()) {
        auto& list = it->second;
        auto t =
            std::find_if(list.begin(), list.end(), [&](const TimerRec& r) { return r.hwnd == hwnd && r.id == id; });
        if (t != list.end()) {
            list.erase(t);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

W32_API BOOL W32GetNextTimerDelay(DWORD* delayMs) {
    uint64_t due = 0;
    if (!delayMs || !nextTimerDue(currentThreadId(), &due)) return FALSE;
    const uint64_t now = nowMs();
    *delayMs = due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(due - now, 0xFFFFFFFEu));
    return TRUE;
}
