// Handles, the thread registry, mutexes, thread priorities, last error and library entry points.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace w32 {
namespace {

constexpr uintptr_t kPseudoProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kPseudoThread = static_cast<uintptr_t>(-2);
constexpr DWORD kFirstThreadId = 4; // ids step by 4 as on Windows; never 0

struct MutexObj;

struct CacheEntry {
    uintptr_t handle = 0;
    uint64_t epoch = 0;
    MutexObj* mutex = nullptr; // obj when it is a mutex: one load on the hot paths
    std::shared_ptr<KObject> obj;
};
constexpr size_t kCacheEntries = 8;

struct ThreadRec : Waitable {
    DWORD tid = 0;
    CacheEntry cache[kCacheEntries]; // the thread's own lookups (cachedFor), touched by it only
    bool ended = false;              // under wm
    DWORD exitCode = STILL_ACTIVE;
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

    bool tryTake(DWORD, DWORD* result) override {
        if (!ended) return false;
        *result = WAIT_OBJECT_0;
        return true;
    }
    void untake(DWORD, DWORD) override {}
};

struct ThreadObj : KObject {
    explicit ThreadObj(std::shared_ptr<ThreadRec> r) : KObject(Kind::Thread), rec(std::move(r)) {}
    Waitable* asWaitable() override { return rec.get(); }
    std::shared_ptr<ThreadRec> rec;
};

// Owner and recursion count; the owner word is taken with one compare-and-swap and given back with
// one store, so an uncontended mutex costs about what a std::mutex does.
struct MutexObj : KObject, Waitable {
    MutexObj() : KObject(Kind::Mutex) {}
    Waitable* asWaitable() override { return this; }

    bool tryAcquire(DWORD tid, DWORD* result) {
        DWORD current = owner.load();
        if (current == tid) {
            ++count;
            *result = WAIT_OBJECT_0;
            return true;
        }
        DWORD expected = 0;
        if (current != 0 || !owner.compare_exchange_strong(expected, tid)) return false;
        count = 1;
        *result =
            abandoned.load(std::memory_order_relaxed) && abandoned.exchange(false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
        return true;
    }
    // By the owner: one level less; true when the mutex became free.
    bool releaseOne() {
        if (--count != 0) return false;
        owner.store(0);
        return true;
    }
    bool tryTake(DWORD tid, DWORD* result) override { return tryAcquire(tid, result); }
    // No one is woken: a thread that found the mutex taken meanwhile retries once wm is free.
    void untake(DWORD, DWORD result) override {
        if (result == WAIT_ABANDONED && count == 1) abandoned = true; // before the owner word frees it
        releaseOne();
    }

    std::atomic<DWORD> owner{0};
    uint32_t count = 0; // touched by the owner only
    std::atomic<bool> abandoned{false};
};

// Handle values: slot index in the low word (times 4, from 0x100), the slot's generation in the
// high word, so that a closed handle never reaches the object that reuses its slot.
struct Slot {
    std::shared_ptr<KObject> obj;
    uint32_t gen = 1;
};
constexpr uintptr_t kSlotBase = 0x40;

struct Registry {
    std::mutex m;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::vector<std::weak_ptr<MutexObj>> mutexes;                // every mutex, for the end of an owner thread
    std::unordered_map<DWORD, std::weak_ptr<ThreadRec>> threads; // live threads by id
    DWORD nextTid = kFirstThreadId;
    std::vector<W32DllMainProc> dllMains;
};

// Never destroyed: libraries unloaded at exit may still call in after our statics are gone.
Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

// Raised by every CloseHandle: a cached lookup made before it is looked up again.
std::atomic<uint64_t> closeEpoch{0};

// The words every call reads: in the static TLS block (W32Compat is linked, never loaded later),
// so reading them costs no call.
#define W32_HOT_TLS __attribute__((tls_model("initial-exec")))
thread_local DWORD tlsLastError W32_HOT_TLS = 0;
thread_local ThreadRec* tlsRec W32_HOT_TLS = nullptr;
thread_local DWORD tlsTid W32_HOT_TLS = 0;
thread_local bool tlsEnded W32_HOT_TLS = false;

void threadEnded(const std::shared_ptr<ThreadRec>& rec);

struct ThreadGuard {
    std::shared_ptr<ThreadRec> rec;
    ~ThreadGuard() {
        if (rec) threadEnded(rec);
    }
};
thread_local ThreadGuard tlsGuard;

std::shared_ptr<ThreadRec> newRec() {
    auto rec = std::make_shared<ThreadRec>();
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    rec->tid = r.nextTid;
    r.nextTid += 4;
    if (r.nextTid < kFirstThreadId) r.nextTid = kFirstThreadId; // wrapped: never hand out 0
    r.threads[rec->tid] = rec;
    return rec;
}

void adopt(std::shared_ptr<ThreadRec> rec) {
    tlsRec = rec.get();
    tlsTid = rec->tid;
    tlsGuard.rec = std::move(rec);
    threadSignalStackStart();
}

__attribute__((noinline)) ThreadRec* adoptCurrent() {
    if (tlsEnded) return nullptr;
    adopt(newRec());
    return tlsRec;
}

inline ThreadRec* currentRec() {
    ThreadRec* rec = tlsRec;
    return rec ? rec : adoptCurrent();
}

void signalEnded(const std::shared_ptr<ThreadRec>& rec) {
    std::lock_guard<std::mutex> lk(rec->wm);
    rec->ended = true;
    rec->wakeWaiters();
}

// A waiter for the thread must not wake before the thread's last clean-up has run: libraries free
// their per-thread blocks (libmxml's, for one) in pthread key destructors, which run after the C++
// thread_local destructors that call threadEnded. The notice rides on a key of its own that sets
// itself once more, so it fires in the destructors' next round, after every other key's first.
struct EndNotice {
    std::shared_ptr<ThreadRec> rec;
    int roundsLeft;
};
pthread_key_t g_endKey;
void endNoticeRound(void* value) {
    auto* notice = static_cast<EndNotice*>(value);
    if (notice->roundsLeft-- > 0 && pthread_setspecific(g_endKey, notice) == 0) return;
    signalEnded(notice->rec);
    delete notice;
}
bool endKeyMade() {
    static const bool made = pthread_key_create(&g_endKey, endNoticeRound) == 0;
    return made;
}

void signalEndedAfterThreadCleanup(const std::shared_ptr<ThreadRec>& rec) {
    // The process's first thread ends in exit(), where no key destructor runs.
    const bool firstThread = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    if (!firstThread && endKeyMade()) {
        auto* notice = new EndNotice{rec, 1};
        if (pthread_setspecific(g_endKey, notice) == 0) return;
        delete notice;
    }
    signalEnded(rec);
}

void threadEnded(const std::shared_ptr<ThreadRec>& rec) {
    // Detach notices run first, in this thread, while it still counts as alive.
    std::vector<W32DllMainProc> procs;
    {
        std::lock_guard<std::mutex> lk(reg().m);
        procs = reg().dllMains;
    }
    for (auto it = procs.rbegin(); it != procs.rend(); ++it)
        (*it)(nullptr, DLL_THREAD_DETACH, nullptr);

    std::vector<std::weak_ptr<MutexObj>> mutexes;
    {
        std::lock_guard<std::mutex> lk(reg().m);
        mutexes = reg().mutexes;
    }
    for (auto& w : mutexes) {
        auto mx = w.lock();
        if (!mx || mx->owner.load() != rec->tid) continue;
        std::lock_guard<std::mutex> lk(mx->wm);
        mx->count = 0;
        mx->abandoned = true;
        mx->owner.store(0);
        mx->wakeWaiters();
    }
    endThreadQueue(rec->tid);
    destroyThreadWindows(rec->tid);
    {
        std::lock_guard<std::mutex> lk(reg().m);
        reg().threads.erase(rec->tid);
    }
    for (CacheEntry& e : rec->cache)
        e = CacheEntry{};
    threadSignalStackEnd();
    tlsRec = nullptr;
    tlsEnded = true;
    signalEndedAfterThreadCleanup(rec);
}

// Under reg().m: the slot a handle value names, or null.
Slot* slotOf(Registry& r, uintptr_t v) {
    uintptr_t low = v & 0xFFFFFFFFu;
    if (low & 3 || (low >> 2) < kSlotBase) return nullptr;
    size_t index = (low >> 2) - kSlotBase;
    if (index >= r.slots.size()) return nullptr;
    Slot& s = r.slots[index];
    if (!s.obj || s.gen != static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)) return nullptr;
    return &s;
}

std::shared_ptr<KObject> lookup(HANDLE h) {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    Slot* s = slotOf(r, reinterpret_cast<uintptr_t>(h));
    return s ? s->obj : nullptr;
}

std::shared_ptr<ThreadRec> currentShared() {
    currentRec();
    return tlsGuard.rec;
}

// A thread handle or the current-thread pseudo handle; null otherwise.
std::shared_ptr<ThreadRec> threadOf(HANDLE h) {
    if (reinterpret_cast<uintptr_t>(h) == kPseudoThread) return currentShared();
    auto obj = std::static_pointer_cast<ThreadObj>(lookupKind(h, Kind::Thread));
    return obj ? obj->rec : nullptr;
}

bool validPriority(int p) {
    switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

} // namespace

HANDLE addHandle(std::shared_ptr<KObject> obj) {
    Registry& r = reg();
    std::lock_guard<std::mutex> lk(r.m);
    size_t index;
    if (!r.freeSlots.empty()) {
        index = r.freeSlots.back();
        r.freeSlots.pop_back();
    } else {
        index = r.slots.size();
        r.slots.emplace_back();
    }
    Slot& s = r.slots[index];
    s.obj = std::move(obj);
    uint64_t v = (static_cast<uint64_t>(s.gen) << 32) | ((index + kSlotBase) << 2);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

std::shared_ptr<KObject> lookupKind(HANDLE h, Kind kind) {
    auto obj = lookup(h);
    if (!obj || obj->kind != kind) return nullptr;
    return obj;
}

namespace {

// The calling thread's cached object for h, refreshed from the table on a miss, so that the hot
// paths (a mutex taken and given back) need no lock. The object stays alive while cached; the
// cache is looked up again after any CloseHandle.
__attribute__((noinline)) KObject* cacheMiss(ThreadRec* me, HANDLE h, uint64_t epoch) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    CacheEntry& e = me->cache[(v >> 2) % kCacheEntries];
    auto obj = lookup(h);
    if (!obj || !obj->asWaitable()) return nullptr;
    e.handle = v;
    e.epoch = epoch; // read before the lookup: a close in between is seen next time
    e.mutex = obj->kind == Kind::Mutex ? static_cast<MutexObj*>(obj.get()) : nullptr;
    e.obj = std::move(obj);
    return e.obj.get();
}

inline KObject* cachedFor(ThreadRec* me, HANDLE h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    const CacheEntry& e = me->cache[(v >> 2) % kCacheEntries];
    const uint64_t epoch = closeEpoch.load(std::memory_order_acquire);
    if (e.handle == v && e.epoch == epoch) return e.obj.get(); // a cached handle always has its object
    return cacheMiss(me, h, epoch);
}

__attribute__((noinline)) DWORD waitMiss(HANDLE h, DWORD timeoutMs) {
    return waitOne(h, timeoutMs);
}

__attribute__((noinline)) BOOL releaseFails(DWORD error) {
    SetLastError(error);
    return FALSE;
}

__attribute__((noinline)) void wakeAfterRelease(MutexObj* mx) {
    std::lock_guard<std::mutex> lk(mx->wm);
    mx->wakeWaiters();
}

} // namespace

bool tryMutex(HANDLE h, DWORD* result) {
    ThreadRec* me = currentRec();
    if (!me || reinterpret_cast<uintptr_t>(h) == kPseudoThread) return false;
    KObject* obj = cachedFor(me, h);
    return obj && obj->kind == Kind::Mutex && static_cast<MutexObj*>(obj)->tryAcquire(me->tid, result);
}

std::shared_ptr<Waitable> waitableOf(HANDLE h) {
    if (reinterpret_cast<uintptr_t>(h) == kPseudoThread) return currentShared();
    auto obj = lookup(h);
    if (!obj) return nullptr;
    Waitable* w = obj->asWaitable();
    if (!w) return nullptr;
    return std::shared_ptr<Waitable>(std::move(obj), w);
}

DWORD currentThreadId() {
    ThreadRec* rec = currentRec();
    return rec ? rec->tid : tlsTid;
}

DWORD knownThreadId() {
    return tlsTid;
}

} // namespace w32

using namespace w32;

W32_API DWORD GetLastError(void) {
    return tlsLastError;
}
W32_API void SetLastError(DWORD code) {
    tlsLastError = code;
}

W32_API DWORD GetCurrentThreadId(void) {
    return currentThreadId();
}
W32_API HANDLE GetCurrentThread(void) {
    return reinterpret_cast<HANDLE>(kPseudoThread);
}
W32_API HANDLE GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(kPseudoProcess);
}
W32_API DWORD GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

W32_API BOOL CloseHandle(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v == kPseudoThread || v == kPseudoProcess) return TRUE;
    std::shared_ptr<KObject> gone; // destroyed outside the registry lock
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> lk(r.m);
        Slot* s = slotOf(r, v);
        if (!s) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        gone = std::move(s->obj);
        s->obj.reset();
        if (++s->gen == 0) s->gen = 1;
        r.freeSlots.push_back(static_cast<uint32_t>(s - r.slots.data()));
        ++closeEpoch;
    }
    // The caller's own cache lets go at once; other threads' caches on their next lookup.
    if (tlsRec) {
        CacheEntry& e = tlsRec->cache[(v >> 2) % kCacheEntries];
        if (e.handle == v) e = CacheEntry{};
    }
    return TRUE;
}

W32_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                             DWORD /*access*/, BOOL /*inherit*/, DWORD options) {
    if (reinterpret_cast<uintptr_t>(sourceProcess) != kPseudoProcess ||
        reinterpret_cast<uintptr_t>(targetProcess) != kPseudoProcess || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<KObject> obj;
    if (reinterpret_cast<uintptr_t>(source) == kPseudoThread)
        obj = std::make_shared<ThreadObj>(currentShared());
    else
        obj = lookup(source);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = addHandle(obj);
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    return TRUE;
}

W32_API HANDLE OpenThread(DWORD /*access*/, BOOL /*inherit*/, DWORD threadId) {
    std::shared_ptr<ThreadRec> rec;
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> lk(r.m);
        auto it = r.threads.find(threadId);
        if (it != r.threads.end()) rec = it->second.lock();
    }
    if (!rec) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return addHandle(std::make_shared<ThreadObj>(std::move(rec)));
}

W32_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD /*flags*/,
                            LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto rec = newRec();
    HANDLE h = addHandle(std::make_shared<ThreadObj>(rec));
    try {
        std::thread([rec, start, param]() mutable {
            adopt(rec);
            DWORD code = start(param);
            std::lock_guard<std::mutex> lk(rec->wm);
            rec->exitCode = code;
        }).detach();
    } catch (...) {
        CloseHandle(h);
        std::lock_guard<std::mutex> lk(reg().m);
        reg().threads.erase(rec->tid);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = rec->tid;
    return h;
}

W32_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto obj = std::static_pointer_cast<ThreadObj>(lookupKind(thread, Kind::Thread));
    if (!obj || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(obj->rec->wm);
    *exitCode = obj->rec->ended ? obj->rec->exitCode : STILL_ACTIVE;
    return TRUE;
}

W32_API BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto rec = threadOf(thread);
    if (!rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!validPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    rec->priority = priority; // kept and reported; the scheduler is not asked
    return TRUE;
}

W32_API int GetThreadPriority(HANDLE thread) {
    auto rec = threadOf(thread);
    if (!rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return rec->priority;
}

W32_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name && *name) {
        SetLastError(ERROR_INVALID_PARAMETER); // named objects are not offered
        return nullptr;
    }
    std::shared_ptr<MutexObj> mx;
    try {
        mx = std::make_shared<MutexObj>();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> lk(r.m);
        auto& v = r.mutexes;
        v.erase(std::remove_if(v.begin(), v.end(), [](const std::weak_ptr<MutexObj>& w) { return w.expired(); }),
                v.end());
        v.push_back(mx);
    }
    if (initialOwner) {
        DWORD ignored;
        mx->tryAcquire(currentThreadId(), &ignored);
    }
    HANDLE h = addHandle(mx);
    SetLastError(ERROR_SUCCESS);
    return h;
}

W32_API BOOL ReleaseMutex(HANDLE h) {
    ThreadRec* me = tlsRec;
    MutexObj* mx = nullptr;
    if (me) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(h);
        const CacheEntry& e = me->cache[(v >> 2) % kCacheEntries];
        if (e.handle == v && e.epoch == closeEpoch.load(std::memory_order_acquire)) {
            mx = e.mutex;
        } else {
            KObject* obj = cachedFor(me, h);
            if (obj && obj->kind == Kind::Mutex) mx = static_cast<MutexObj*>(obj);
        }
    }
    if (!mx) return releaseFails(ERROR_INVALID_HANDLE);
    if (mx->owner.load(std::memory_order_relaxed) != me->tid || mx->count == 0) return releaseFails(ERROR_NOT_OWNER);
    if (mx->releaseOne() && mx->waiterCount.load() > 0) wakeAfterRelease(mx);
    return TRUE;
}

// A mutex that is free or the caller's is taken here, without any lock; everything else waits.
W32_API DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
    ThreadRec* me = tlsRec;
    if (me && reinterpret_cast<uintptr_t>(h) != kPseudoThread) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(h);
        const CacheEntry& e = me->cache[(v >> 2) % kCacheEntries];
        DWORD result;
        if (e.handle == v && e.epoch == closeEpoch.load(std::memory_order_acquire) && e.mutex &&
            e.mutex->tryAcquire(me->tid, &result))
            return result;
    }
    return waitMiss(h, timeoutMs);
}

W32_API void W32RegisterDllMain(W32DllMainProc proc) {
    if (!proc) return;
    {
        std::lock_guard<std::mutex> lk(reg().m);
        reg().dllMains.push_back(proc);
    }
    proc(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

W32_API void W32UnregisterDllMain(W32DllMainProc proc) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lk(reg().m);
        auto& v = reg().dllMains;
        auto it = std::find(v.begin(), v.end(), proc);
        if (it != v.end()) {
            v.erase(it);
            found = true;
        }
    }
    if (found) proc(nullptr, DLL_PROCESS_DETACH, nullptr);
}
