#include "PostBox/PostBox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <new>
#include <vector>

W32_EXPORT_ORDINALS("PostBox", {{1, "GlobalConfigureConcurrentModeEx"},
                                {2, "GlobalQueryConcurrentModeEx"},
                                {3, "LocalAcquireAppIdleStatus"},
                                {4, "LocalAcquireAppIdleStatusEx"},
                                {5, "LocalAtomicQueryAppStatus"},
                                {6, "LocalAtomicQueryAppStatusEx"},
                                {7, "LocalAtomicReleaseAppStatus"},
                                {8, "LocalAtomicReleaseAppStatusEx"},
                                {9, "LocalDispatchMessage"},
                                {10, "LocalFlushMessageQueue"},
                                {11, "LocalGetAppBusyStatus"},
                                {12, "LocalGetAppBusyStatusEx"},
                                {13, "LocalGetMessage"},
                                {14, "LocalInitAppIdleStatusEx"},
                                {15, "LocalInitMessageQueue"},
                                {16, "LocalLockAppBusyStatus"},
                                {17, "LocalLockAppBusyStatusEx"},
                                {18, "LocalPeekMessage"},
                                {19, "LocalPostMessage"},
                                {20, "LocalPostThreadMessage"},
                                {21, "LocalQueryAcquireOpCountEx"},
                                {22, "LocalQueryAtomicQueryCountEx"},
                                {23, "LocalQueryMessageQueueLength"},
                                {24, "LocalReleaseAppIdleStatus"},
                                {25, "LocalReleaseAppIdleStatusEx"},
                                {26, "LocalSendMessage"},
                                {27, "LocalSetAppBusyStatus"},
                                {28, "LocalSetAppBusyStatusEx"},
                                {29, "LocalStepAcquireOpCountEx"},
                                {30, "LocalStepAtomicQueryCountEx"},
                                {31, "LocalTranslateMessage"},
                                {32, "LocalUninitAppIdleStatusEx"},
                                {33, "LocalUninitMessageQueue"},
                                {34, "LocalUnlockAppBusyStatus"},
                                {35, "LocalUnlockAppBusyStatusEx"},
                                {36, "LocalValidateAppIdleStatusEx"},
                                {37, "LocalValidateMessageQueues"}})

namespace {

constexpr DWORD kGetPollMs = 10;
constexpr DWORD kZeroTickRetryMs = 10;
constexpr DWORD kThreadRights = SYNCHRONIZE | THREAD_QUERY_INFORMATION;
// A data block up to this size is kept inside its message; a larger one gets a block of its own.
constexpr size_t kInlineData = 256;
// Messages taken out are kept for reuse up to this many, so that a busy queue allocates nothing.
constexpr size_t kKeptMessages = 1024;

// A queued message: the record with the library's own copy of the data in its data words, linked
// into its queue.
struct Queued {
    LocalMessage rec;
    Queued* prev;
    Queued* next;
    unsigned char inlineData[kInlineData];
};

// First-in first-out list of messages, linked through the messages themselves.
struct MessageList {
    Queued* head = nullptr;
    Queued* tail = nullptr;

    void pushBack(Queued* m) {
        m->prev = tail;
        m->next = nullptr;
        (tail ? tail->next : head) = m;
        tail = m;
    }
    void pushFront(Queued* m) {
        m->prev = nullptr;
        m->next = head;
        (head ? head->prev : tail) = m;
        head = m;
    }
    void unlink(Queued* m) {
        (m->prev ? m->prev->next : head) = m->next;
        (m->next ? m->next->prev : tail) = m->prev;
    }
};

struct Queue {
    DWORD tid;
    MessageList messages;
};

struct AppStatusRecord {
    DWORD tid;
    HANDLE thread; // duplicated handle of the thread
    int32_t status;
    int32_t acquireOps;
    int32_t atomicQueries;
};

// Process-wide state, made when the library is loaded. The queue mutex is a plain one: it is held
// only inside a queue export, never across a thread's end, so it needs none of a Win32 mutex's
// handle bookkeeping, which showed as two registry lookups per message.
std::mutex queueMutex;
HANDLE busyMutex = nullptr;
HANDLE recordMutex = nullptr;
std::list<Queue*>* queues = nullptr;            // in order of creation, under queueMutex
std::vector<Queued*>* keptMessages = nullptr;   // taken out and kept for reuse, under queueMutex
std::list<AppStatusRecord*>* records = nullptr; // in order of creation, under recordMutex
int32_t concurrentMode = 0;                     // under recordMutex

// Single-mode busy status. The owner's fields are written only by the holder of busyMutex; the
// owner id is atomic because other threads compare it with their own id.
std::atomic<int32_t> busyFlag{0};
std::atomic<DWORD> busyOwner{0};
HANDLE busyOwnerHandle = nullptr;
uint32_t busyCount = 0;

struct Hold {
    explicit Hold(HANDLE m) : mutex(m) { WaitForSingleObject(mutex, INFINITE); }
    ~Hold() { ReleaseMutex(mutex); }
    HANDLE mutex;
};

bool threadEnded(DWORD tid) {
    HANDLE h = OpenThread(kThreadRights, FALSE, tid);
    if (!h) return true;
    bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// Under queueMutex: the message and its data are done with.
void freeMessage(Queued* q) {
    if (q->rec.data != q->inlineData) free(q->rec.data);
    if (keptMessages && keptMessages->size() < kKeptMessages) {
        keptMessages->push_back(q); // reserved to the bound: never allocates
        return;
    }
    delete q;
}

void freeMessages(MessageList& list) {
    for (Queued* m = list.head; m;) {
        Queued* next = m->next;
        freeMessage(m);
        m = next;
    }
    list = MessageList{};
}

void freeQueue(Queue* q) {
    freeMessages(q->messages);
    delete q;
}

Queue* findQueue(DWORD tid) {
    for (Queue* q : *queues)
        if (q->tid == tid) return q;
    return nullptr;
}

// Under queueMutex: drops the queues of ended threads, never the caller's own.
void dropEndedQueues() {
    DWORD me = GetCurrentThreadId();
    for (auto it = queues->begin(); it != queues->end();) {
        if ((*it)->tid != me && threadEnded((*it)->tid)) {
            freeQueue(*it);
            it = queues->erase(it);
        } else {
            ++it;
        }
    }
}

bool rangeValid(uint32_t msgMin, uint32_t msgMax) {
    return msgMax >= msgMin;
}

// The tick count for a message being posted. A reading of the system clock for every message was
// half the cost of a post, and a tick count is only as fine as the system's timer anyway: one
// reading serves every post within the same millisecond of the coarse clock (which itself moves
// at the timer's rate). The cache holds that millisecond (high half) and the tick read (low half).
DWORD postingTick() {
    static std::atomic<uint64_t> cache{0};
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    const auto coarseMs = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
    const uint64_t c = cache.load(std::memory_order_relaxed);
    if (c != 0 && static_cast<uint32_t>(c >> 32) == coarseMs) return static_cast<DWORD>(c);
    const DWORD t = GetTickCount();
    cache.store(uint64_t{coarseMs} << 32 | t, std::memory_order_relaxed);
    return t;
}

bool passes(const LocalMessage& m, HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1, uint32_t extra2) {
    if (hwnd && hwnd != m.hwnd) return false;
    if ((msgMin || msgMax) && (m.msg < msgMin || m.msg > msgMax)) return false;
    if (extra1 && extra1 != m.extra1) return false;
    if (extra2 && extra2 != m.extra2) return false;
    return true;
}

// Under queueMutex. sender: the posting thread.
Queued* makeMessage(DWORD sender, HWND hwndWord, uint32_t msg, WPARAM wParam, LPARAM lParam, const void* data,
                    int32_t length, uint32_t extra1, uint32_t extra2) {
    Queued* q = nullptr;
    if (!keptMessages->empty()) {
        q = keptMessages->back();
        keptMessages->pop_back();
    } else {
        q = new (std::nothrow) Queued;
        if (!q) return nullptr;
    }
    q->rec = LocalMessage{};
    q->rec.msg = msg;
    q->rec.hwnd = hwndWord;
    q->rec.wParam = wParam;
    q->rec.lParam = lParam;
    q->rec.extra1 = extra1;
    q->rec.extra2 = extra2;
    if (data && length > 0) {
        // A failed copy queues the message without data.
        void* copy = static_cast<size_t>(length) <= kInlineData ? q->inlineData : malloc(static_cast<size_t>(length));
        if (copy) {
            memcpy(copy, data, static_cast<size_t>(length));
            q->rec.data = copy;
            q->rec.dataLength = static_cast<uint32_t>(length);
        }
    }
    DWORD t = postingTick();
    if (t == 0) {
        Sleep(kZeroTickRetryMs);
        t = GetTickCount();
    }
    q->rec.time = t ? t : 1; // the time word is never 0
    q->rec.sender = sender;
    return q;
}

enum class Where { Back, Front };

// Links m into q. True when queued.
bool link(Queue* q, Queued* m, Where where) {
    if (where == Where::Front)
        q->messages.pushFront(m);
    else
        q->messages.pushBack(m);
    return true;
}

// Under queueMutex: removes the queue of tid with its messages, if it has one.
void removeQueue(DWORD tid) {
    for (auto it = queues->begin(); it != queues->end(); ++it) {
        if ((*it)->tid == tid) {
            freeQueue(*it);
            queues->erase(it);
            return;
        }
    }
}

// Addresses hwnd (0xFFFF: every queue; 0: the thread tid) and queues there. 1 when queued. The
// calling thread is asked for its id once and passed along.
int32_t enqueue(DWORD sender, HWND hwnd, DWORD tid, Where where, uint32_t msg, WPARAM wParam, LPARAM lParam,
                const void* data, int32_t length, uint32_t extra1, uint32_t extra2) {
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 0;
    if (hwnd == POSTBOX_BROADCAST) {
        int32_t queued = 0;
        for (Queue* q : *queues) {
            Queued* m = makeMessage(sender, nullptr, msg, wParam, lParam, data, length, extra1, extra2);
            if (m && link(q, m, where)) queued = 1;
        }
        return queued;
    }
    if (hwnd) {
        tid = GetWindowThreadProcessId(hwnd, nullptr);
        if (!tid) return 0;
    }
    if (!tid) return 0;
    Queue* q = findQueue(tid);
    if (!q) return 0; // queues are never created by posting
    Queued* m = makeMessage(sender, hwnd, msg, wParam, lParam, data, length, extra1, extra2);
    return m && link(q, m, where) ? 1 : 0;
}

// ---- Busy lock -------------------------------------------------------------------------------

// By the holder of busyMutex: no owner, no level, no owner handle.
void forgetOwner() {
    busyCount = 0;
    busyOwner = 0;
    if (busyOwnerHandle) CloseHandle(busyOwnerHandle);
    busyOwnerHandle = nullptr;
}

// Takes one level of the busy mutex. Clears the state of an owner that ended holding it.
bool takeBusyMutex(int32_t wait) {
    if (!busyMutex) return false;
    DWORD r = WaitForSingleObject(busyMutex, wait ? INFINITE : 0);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return false;
    if (r == WAIT_ABANDONED) {
        busyFlag = 0;
        forgetOwner();
    }
    return true;
}

int32_t lockBusy(int32_t wait) {
    if (!busyMutex) return 0;
    DWORD r = WaitForSingleObject(busyMutex, wait ? INFINITE : 0);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return 0;
    DWORD me = GetCurrentThreadId();
    if (busyOwner == me && r != WAIT_ABANDONED) {
        ++busyCount;
        return 1;
    }
    // Any recorded owner is gone; taking over from one clears its busy flag. A lock taken while no
    // owner is recorded leaves the flag as it was set, since the flag outlives the lock.
    if (busyOwner != 0 || r == WAIT_ABANDONED) busyFlag = 0;
    forgetOwner();
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, kThreadRights, FALSE, 0);
    busyOwnerHandle = self;
    busyOwner = me;
    busyCount = 1;
    return 1;
}

// The calling thread ends or unloads the library: when it owns the busy lock, the flag, owner and
// count are cleared and the mutex is released once per level.
void dropBusyOfCaller() {
    if (!busyMutex || busyOwner != GetCurrentThreadId()) return;
    uint32_t levels = busyCount;
    busyFlag = 0;
    forgetOwner();
    for (uint32_t i = 0; i < levels; ++i)
        ReleaseMutex(busyMutex);
}

int32_t unlockBusy() {
    if (!busyMutex || busyOwner != GetCurrentThreadId()) return 0;
    if (busyCount <= 1)
        forgetOwner();
    else
        --busyCount;
    ReleaseMutex(busyMutex);
    return 1;
}

// ---- Concurrent-mode records -----------------------------------------------------------------

AppStatusRecord* findRecord(DWORD tid) {
    for (AppStatusRecord* r : *records)
        if (r->tid == tid) return r;
    return nullptr;
}

void freeRecord(AppStatusRecord* r) {
    if (r->thread) CloseHandle(r->thread);
    delete r;
}

// Under recordMutex. created (optional) tells whether it was made now.
AppStatusRecord* ownRecord(bool create, bool* created = nullptr) {
    if (created) *created = false;
    DWORD me = GetCurrentThreadId();
    AppStatusRecord* r = findRecord(me);
    if (r || !create) return r;
    r = new (std::nothrow) AppStatusRecord{me, nullptr, 0, 0, 0};
    if (!r) return nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &r->thread, kThreadRights, FALSE, 0);
    try {
        records->push_back(r);
    } catch (...) {
        freeRecord(r);
        return nullptr;
    }
    if (created) *created = true;
    return r;
}

// Under recordMutex: removes the record of tid; true when it had one.
bool removeRecord(DWORD tid) {
    for (auto it = records->begin(); it != records->end(); ++it) {
        if ((*it)->tid == tid) {
            freeRecord(*it);
            records->erase(it);
            return true;
        }
    }
    return false;
}

void dropEndedRecords() {
    DWORD me = GetCurrentThreadId();
    for (auto it = records->begin(); it != records->end();) {
        AppStatusRecord* r = *it;
        bool ended = r->tid != me && (!r->thread || WaitForSingleObject(r->thread, 0) == WAIT_OBJECT_0);
        if (ended) {
            freeRecord(r);
            it = records->erase(it);
        } else {
            ++it;
        }
    }
}

// Runs fn on the caller's record under the record mutex, then drops ended threads' records.
template <typename Fn> int32_t withRecords(Fn fn) {
    if (!recordMutex) return -1;
    Hold hold(recordMutex);
    int32_t r = fn();
    dropEndedRecords();
    return r;
}

int32_t stepCount(int32_t AppStatusRecord::*field, int32_t delta) {
    return withRecords([&]() -> int32_t {
        AppStatusRecord* r = ownRecord(true);
        if (!r) return -1;
        int64_t v = static_cast<int64_t>(r->*field) + delta;
        r->*field = v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
        return r->*field;
    });
}

// ---- Load, unload, thread end ----------------------------------------------------------------

void threadEnds() {
    DWORD me = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        if (queues) removeQueue(me);
    }
    dropBusyOfCaller();
    if (recordMutex) {
        Hold hold(recordMutex);
        removeRecord(me);
    }
}

void load() {
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        queues = new (std::nothrow) std::list<Queue*>;
        keptMessages = new (std::nothrow) std::vector<Queued*>;
        if (keptMessages) {
            try {
                keptMessages->reserve(kKeptMessages);
            } catch (...) {
                delete keptMessages;
                keptMessages = nullptr;
            }
        }
        if (!keptMessages) {
            delete queues;
            queues = nullptr;
        }
    }
    records = new (std::nothrow) std::list<AppStatusRecord*>;
    busyFlag = 0;
    busyOwner = 0;
    busyCount = 0;
    concurrentMode = 0;
    if (!queues || !records) return;
    busyMutex = CreateMutex(nullptr, FALSE, nullptr);
    recordMutex = CreateMutex(nullptr, FALSE, nullptr);
}

void unload() {
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        if (queues) {
            for (Queue* q : *queues)
                freeQueue(q);
            delete queues;
            queues = nullptr;
        }
        if (keptMessages) {
            for (Queued* m : *keptMessages)
                delete m;
            delete keptMessages;
            keptMessages = nullptr;
        }
    }
    dropBusyOfCaller();
    if (busyOwnerHandle) CloseHandle(busyOwnerHandle);
    busyOwnerHandle = nullptr;
    if (recordMutex) {
        WaitForSingleObject(recordMutex, INFINITE);
        for (AppStatusRecord* r : *records)
            freeRecord(r);
        records->clear();
        ReleaseMutex(recordMutex);
    }
    for (HANDLE* m : {&busyMutex, &recordMutex}) {
        if (*m) CloseHandle(*m);
        *m = nullptr;
    }
    delete records;
    records = nullptr;
}

BOOL postBoxMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) load();
    if (reason == DLL_THREAD_DETACH) threadEnds();
    if (reason == DLL_PROCESS_DETACH) unload();
    return TRUE;
}

} // namespace

W32_DLL_ENTRY(postBoxMain)

// ---- Queues ----------------------------------------------------------------------------------

POSTBOX_API int32_t LocalInitMessageQueue(void) {
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 0;
    DWORD me = GetCurrentThreadId();
    if (Queue* q = findQueue(me)) {
        freeMessages(q->messages);
    } else {
        Queue* fresh = new (std::nothrow) Queue{me, {}};
        if (!fresh) return 0;
        try {
            queues->push_back(fresh);
        } catch (...) {
            delete fresh;
            return 0;
        }
    }
    dropEndedQueues();
    return 1;
}

POSTBOX_API int32_t LocalUninitMessageQueue(void) {
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 1;
    removeQueue(GetCurrentThreadId());
    dropEndedQueues();
    return 1;
}

POSTBOX_API int32_t LocalValidateMessageQueues(void) {
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 1;
    dropEndedQueues();
    return 1;
}

POSTBOX_API int32_t LocalPostMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, const void* data,
                                     int32_t length, uint32_t extra1, uint32_t extra2) {
    const DWORD me = GetCurrentThreadId();
    return enqueue(me, hwnd, hwnd ? 0 : me, Where::Back, msg, wParam, lParam, data, length, extra1, extra2);
}

POSTBOX_API int32_t LocalSendMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, const void* data,
                                     int32_t length, uint32_t extra1, uint32_t extra2) {
    const DWORD me = GetCurrentThreadId();
    return enqueue(me, hwnd, hwnd ? 0 : me, Where::Front, msg, wParam, lParam, data, length, extra1, extra2);
}

POSTBOX_API int32_t LocalPostThreadMessage(uint32_t threadId, uint32_t msg, WPARAM wParam, LPARAM lParam,
                                           const void* data, int32_t length, uint32_t extra1, uint32_t extra2) {
    if (threadId == 0) return 0;
    return enqueue(GetCurrentThreadId(), nullptr, threadId, Where::Back, msg, wParam, lParam, data, length, extra1,
                   extra2);
}

POSTBOX_API int32_t LocalPeekMessage(LocalMessage* record, void* dataBuffer, int32_t dataBufferSize, int32_t* copied,
                                     int32_t* fullLength, HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                     uint32_t extra2, uint32_t flags) {
    if (record) memset(record, 0, sizeof *record);
    if (copied) *copied = 0;
    if (fullLength) *fullLength = 0;
    if (!rangeValid(msgMin, msgMax)) return 0;
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 0;
    DWORD me = GetCurrentThreadId();
    Queue* q = findQueue(me);
    if (!q) {
        Queue* fresh = new (std::nothrow) Queue{me, {}};
        if (fresh) {
            try {
                queues->push_back(fresh);
            } catch (...) {
                delete fresh;
            }
        }
        dropEndedQueues();
        return 0;
    }
    for (Queued* m = q->messages.head; m; m = m->next) {
        if (!passes(m->rec, hwnd, msgMin, msgMax, extra1, extra2)) continue;
        if (record) {
            *record = m->rec;
            record->data = nullptr;
            record->dataLength = 0;
        }
        if (m->rec.data) {
            if (fullLength) *fullLength = static_cast<int32_t>(m->rec.dataLength);
            if (dataBuffer && dataBufferSize > 0) {
                uint32_t n = m->rec.dataLength < static_cast<uint32_t>(dataBufferSize)
                                 ? m->rec.dataLength
                                 : static_cast<uint32_t>(dataBufferSize);
                memcpy(dataBuffer, m->rec.data, n);
                if (copied) *copied = static_cast<int32_t>(n);
                if (record) {
                    record->data = dataBuffer;
                    record->dataLength = n;
                }
            }
        }
        if (flags & POSTBOX_PM_REMOVE) {
            q->messages.unlink(m);
            freeMessage(m);
        }
        return 1;
    }
    return 0;
}

POSTBOX_API int32_t LocalGetMessage(LocalMessage* record, void* dataBuffer, int32_t dataBufferSize, int32_t* copied,
                                    int32_t* fullLength, HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                    uint32_t extra2) {
    LocalMessage own;
    LocalMessage* r = record ? record : &own;
    if (!rangeValid(msgMin, msgMax)) {
        // No message can ever pass such a filter: refuse at once rather than poll for ever.
        memset(r, 0, sizeof *r);
        if (copied) *copied = 0;
        if (fullLength) *fullLength = 0;
        return 0;
    }
    while (!LocalPeekMessage(r, dataBuffer, dataBufferSize, copied, fullLength, hwnd, msgMin, msgMax, extra1, extra2,
                             POSTBOX_PM_REMOVE))
        Sleep(kGetPollMs);
    return r->msg == 0 ? 0 : 1;
}

POSTBOX_API int32_t LocalFlushMessageQueue(HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                           uint32_t extra2) {
    if (!rangeValid(msgMin, msgMax)) return 0;
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return 1;
    if (Queue* q = findQueue(GetCurrentThreadId())) {
        for (Queued* m = q->messages.head; m;) {
            Queued* next = m->next;
            if (passes(m->rec, hwnd, msgMin, msgMax, extra1, extra2)) {
                q->messages.unlink(m);
                freeMessage(m);
            }
            m = next;
        }
    }
    return 1;
}

POSTBOX_API int32_t LocalQueryMessageQueueLength(uintptr_t target, uint32_t flags, uint32_t msgMin, uint32_t msgMax,
                                                 uint32_t extra1, uint32_t extra2) {
    uint32_t kind = flags & (POSTBOX_TARGET_WINDOW | POSTBOX_TARGET_THREAD);
    if (kind == 0 || kind == (POSTBOX_TARGET_WINDOW | POSTBOX_TARGET_THREAD) || !rangeValid(msgMin, msgMax)) return -1;
    HWND windowFilter = nullptr;
    DWORD tid;
    if (kind == POSTBOX_TARGET_WINDOW) {
        windowFilter = reinterpret_cast<HWND>(target);
        tid = target ? GetWindowThreadProcessId(windowFilter, nullptr) : GetCurrentThreadId();
    } else {
        tid = static_cast<DWORD>(target);
    }
    if (!tid) return -1;
    std::lock_guard<std::mutex> hold(queueMutex);
    if (!queues) return -1;
    Queue* q = findQueue(tid);
    if (!q) return -1;
    int32_t n = 0;
    for (const Queued* m = q->messages.head; m; m = m->next)
        if (passes(m->rec, windowFilter, msgMin, msgMax, extra1, extra2)) ++n;
    return n;
}

// Nothing to translate or dispatch: the readers act on the record themselves.
POSTBOX_API int32_t LocalTranslateMessage(const LocalMessage*) {
    return 0;
}
POSTBOX_API int32_t LocalDispatchMessage(const LocalMessage*) {
    return 0;
}

// ---- Application status, single mode ---------------------------------------------------------

POSTBOX_API int32_t LocalLockAppBusyStatus(int32_t wait) {
    return lockBusy(wait);
}
POSTBOX_API int32_t LocalUnlockAppBusyStatus(void) {
    return unlockBusy();
}
POSTBOX_API int32_t LocalAtomicReleaseAppStatus(void) {
    return unlockBusy();
}

POSTBOX_API int32_t LocalGetAppBusyStatus(int32_t wait) {
    if (!takeBusyMutex(wait)) return 1; // cannot be taken: busy
    int32_t v = busyFlag;
    ReleaseMutex(busyMutex);
    return v;
}

POSTBOX_API int32_t LocalSetAppBusyStatus(int32_t value, int32_t wait) {
    if (!takeBusyMutex(wait)) return 0;
    busyFlag = value;
    ReleaseMutex(busyMutex);
    return 1;
}

POSTBOX_API int32_t LocalAcquireAppIdleStatus(int32_t wait) {
    if (!lockBusy(wait)) return 0;
    if (busyFlag == 0) {
        busyFlag = 1;
        return 1;
    }
    unlockBusy();
    return 0;
}

POSTBOX_API int32_t LocalReleaseAppIdleStatus(void) {
    if (busyOwner != GetCurrentThreadId() || busyFlag == 0) return 0;
    busyFlag = 0;
    return unlockBusy();
}

POSTBOX_API int32_t LocalAtomicQueryAppStatus(int32_t* status, int32_t wait) {
    if (status) *status = 1;
    if (!lockBusy(wait)) return 0;
    if (status) *status = busyFlag;
    return 1;
}

// ---- Application status, concurrent mode -----------------------------------------------------

POSTBOX_API int32_t LocalInitAppIdleStatusEx(void) {
    int32_t r = withRecords([] {
        bool created = false;
        ownRecord(true, &created);
        return created ? 1 : 0;
    });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalUninitAppIdleStatusEx(void) {
    int32_t r = withRecords([] { return removeRecord(GetCurrentThreadId()) ? 1 : 0; });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalValidateAppIdleStatusEx(void) {
    withRecords([] { return 1; });
    return 1;
}

POSTBOX_API int32_t LocalLockAppBusyStatusEx(int32_t enable) {
    if (!enable) return 0;
    int32_t r = withRecords([] {
        AppStatusRecord* rec = ownRecord(true);
        if (!rec || rec->status == 1) return 0;
        rec->status = 1;
        return 1;
    });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalAcquireAppIdleStatusEx(int32_t enable) {
    return LocalLockAppBusyStatusEx(enable);
}

POSTBOX_API int32_t LocalUnlockAppBusyStatusEx(void) {
    int32_t r = withRecords([] {
        AppStatusRecord* rec = ownRecord(false);
        if (!rec || rec->status == 0) return 0;
        rec->status = 0;
        return 1;
    });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalReleaseAppIdleStatusEx(void) {
    return LocalUnlockAppBusyStatusEx();
}

POSTBOX_API int32_t LocalGetAppBusyStatusEx(int32_t enable) {
    if (!enable) return 1;
    int32_t r = withRecords([] {
        AppStatusRecord* rec = ownRecord(true);
        return rec ? rec->status : 1;
    });
    return r < 0 ? 1 : r;
}

POSTBOX_API int32_t LocalSetAppBusyStatusEx(int32_t value, int32_t enable) {
    if (!enable) return 0;
    int32_t r = withRecords([&] {
        AppStatusRecord* rec = ownRecord(true);
        if (!rec) return 0;
        rec->status = value;
        return 1;
    });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalAtomicQueryAppStatusEx(int32_t* status, int32_t enable) {
    if (status) *status = 1;
    if (!enable) return 0;
    int32_t r = withRecords([&] {
        AppStatusRecord* rec = ownRecord(true);
        if (!rec) return 0;
        if (status) *status = rec->status;
        return 1;
    });
    return r < 0 ? 0 : r;
}

POSTBOX_API int32_t LocalAtomicReleaseAppStatusEx(void) {
    withRecords([] { return 1; });
    return 1;
}

POSTBOX_API int32_t LocalQueryAcquireOpCountEx(void) {
    return withRecords([] {
        AppStatusRecord* rec = ownRecord(true);
        return rec ? rec->acquireOps : -1;
    });
}

POSTBOX_API int32_t LocalQueryAtomicQueryCountEx(void) {
    return withRecords([] {
        AppStatusRecord* rec = ownRecord(true);
        return rec ? rec->atomicQueries : -1;
    });
}

POSTBOX_API int32_t LocalStepAcquireOpCountEx(int32_t delta) {
    return stepCount(&AppStatusRecord::acquireOps, delta);
}

POSTBOX_API int32_t LocalStepAtomicQueryCountEx(int32_t delta) {
    return stepCount(&AppStatusRecord::atomicQueries, delta);
}

POSTBOX_API int32_t GlobalQueryConcurrentModeEx(void) {
    if (!recordMutex) return 0;
    Hold hold(recordMutex);
    return concurrentMode;
}

POSTBOX_API int32_t GlobalConfigureConcurrentModeEx(int32_t mode) {
    if (!recordMutex) return 0;
    Hold hold(recordMutex);
    concurrentMode = mode;
    return 1;
}
