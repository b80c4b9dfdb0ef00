// Shared between the sources of W32Compat; not installed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "w32/windows.h"

namespace w32 {

struct Waitable;

// Kinds of kernel objects behind handles; further parts of the layer (sockets, ...) use the kinds
// reserved for them, or Other.
enum class Kind { Thread, Mutex, File, Mapping, Event, Socket, Other };

struct KObject {
    explicit KObject(Kind k) : kind(k) {}
    virtual ~KObject() = default;
    // What a wait on the handle waits for; null for objects that cannot be waited for.
    virtual Waitable* asWaitable() { return nullptr; }
    const Kind kind;
};

// Handle table: a new handle for obj; the object behind h when it is of the kind, else null.
HANDLE addHandle(std::shared_ptr<KObject> obj);
std::shared_ptr<KObject> lookupKind(HANDLE h, Kind kind);
// CloseHandle releases any kind; the object goes with its last handle.
DWORD currentThreadId();
// The calling thread's id as far as it is known, without registering the thread (signal handlers).
DWORD knownThreadId();

// ---- Time (Time.cpp) ---------------------------------------------------------------------------
// Milliseconds of the installed time source (or the system's monotonic clock), without the tick
// offset: the time base of window timers and wait time-outs.
uint64_t nowMs();
// A source is installed that other threads move (not one running in real time): waits with a
// time-out look at it every millisecond.
bool timeSourcePolled();

// ---- Waiting ---------------------------------------------------------------------------------
// A thread blocked in a wait: woken by any object it is registered with.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    void wake();
};

// Something a thread can wait for: a mutex, an event, a thread, a message queue. Its state and its
// list of waiters are guarded by wm; every change that may satisfy a wait calls wakeWaiters().
// A mutex is also taken and given back without wm (its owner word is atomic); waiterCount tells
// the releasing thread whether anyone must be woken.
struct Waitable {
    virtual ~Waitable() = default;
    // Under wm: satisfies the wait for thread tid when the object is signalled (taking a mutex,
    // resetting an auto-reset event). True and *result (WAIT_OBJECT_0 or WAIT_ABANDONED) when it was.
    virtual bool tryTake(DWORD tid, DWORD* result) = 0;
    // Under wm: gives back what tryTake took with that result (a wait for all objects that could
    // not take every one).
    virtual void untake(DWORD tid, DWORD result) = 0;
    void wakeWaiters(); // under wm
    std::mutex wm;
    std::vector<Waiter*> waiters;
    std::atomic<int> waiterCount{0};
};

// The object a handle waits on, kept alive by the result; null for a handle that cannot be waited
// for. The current-thread pseudo handle gives the calling thread, which never ends while it waits.
std::shared_ptr<Waitable> waitableOf(HANDLE h);

// Waits for one (all == false) or every object. Returns the index of the object that satisfied the
// wait (for all: the first abandoned mutex, else 0) plus WAIT_OBJECT_0 or WAIT_ABANDONED, or
// WAIT_TIMEOUT.
// WaitForSingleObject past its lock-free attempt on a cached mutex.
DWORD waitOne(HANDLE h, DWORD timeoutMs);
// The lock-free attempt, looking the handle up: true and *result when a mutex was taken.
bool tryMutex(HANDLE h, DWORD* result);
// The waitables of a handle array of minCount to maxCount handles. False, with the last error set
// (ERROR_INVALID_PARAMETER for a bad count or one object twice in a wait for all,
// ERROR_INVALID_HANDLE), when they cannot be waited for.
bool collectWaitables(DWORD count, const HANDLE* handles, bool all, DWORD minCount, DWORD maxCount,
                      std::vector<std::shared_ptr<Waitable>>* out);
DWORD waitObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool all, DWORD timeoutMs);

// ---- Windows and message queues -----------------------------------------------------------------
void destroyThreadWindows(DWORD tid);
// The owner thread and procedure of a window (procedure null for a bare handle); false for no window.
bool windowTarget(HWND hwnd, DWORD* tid, WNDPROC* proc);
// By the owner of a window just destroyed: sends to it that wait in its queue return 0.
void cancelSendsTo(HWND hwnd);
// Ends the message queue of a thread that ends: pending sends to it return 0.
void endThreadQueue(DWORD tid);
// Makes the calling thread's message queue when it has none (a window or message call).
void ensureThreadQueue();
// Wakes the message wait of a thread (an update rectangle appeared for one of its windows).
void wakeQueue(DWORD tid);
// A visible window of the thread, passing the window filter of GetMessageA, with an update
// rectangle; null when none.
HWND nextPaintWindow(DWORD tid, HWND filter);

// Window timers (Timer.cpp), under their own lock. takeTimer: the WM_TIMER of the thread's first
// timer due at nowMs that passes the window filter; with remove it is due again an interval later.
bool takeTimer(DWORD tid, HWND filter, bool remove, uint64_t nowMs, MSG* out);
// The earliest due time of the thread's timers; false when it has none.
bool nextTimerDue(DWORD tid, uint64_t* dueMs);
void dropThreadTimers(DWORD tid);
// Whether proc is the procedure of the live timer (hwnd, id): DispatchMessageA calls only those.
bool isTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc);

// Thread start and end hooks of the exception filter: an alternate signal stack per thread.
void threadSignalStackStart();
void threadSignalStackEnd();

} // namespace w32

namespace w32 {
// ---- Paths (Paths.cpp) ---------------------------------------------------------------------------
// A path as the Windows code writes it, as POSIX reads it: "\" becomes "/", and a run of separators
// counts as one.
std::string nativePath(const char* path);
// The path as given when something of that name exists (on POSIX "\" may be part of a name),
// else its native form.
std::string resolvePath(const char* path);
// A path into a caller's buffer: cut to size - 1 and terminated (then ERROR_INSUFFICIENT_BUFFER and
// size), else its length.
DWORD copyPath(const std::string& path, LPSTR out, DWORD size);
} // namespace w32
