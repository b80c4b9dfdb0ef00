// Handles, the thread registry, mutexes, last error and library entry points.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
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
constexpr DWORD kFirstThreadId = 4;  // ids step by 4 as on Windows; never 0

struct ThreadRec;

struct MutexObj : KObject {
  MutexObj() : KObject(Kind::Mutex) {}
  std::mutex m;
  std::condition_variable cv;
  DWORD owner = 0;
  uint32_t count = 0;
  bool abandoned = false;
};

struct ThreadRec {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
};

struct ThreadObj : KObject {
  explicit ThreadObj(std::shared_ptr<ThreadRec> r) : KObject(Kind::Thread), rec(std::move(r)) {}
  std::shared_ptr<ThreadRec> rec;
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
  std::vector<std::weak_ptr<MutexObj>> mutexes;  // every mutex, for the end of an owner thread
  std::unordered_map<DWORD, std::weak_ptr<ThreadRec>> threads;  // live threads by id
  DWORD nextTid = kFirstThreadId;
  std::vector<W32DllMainProc> dllMains;
};

// Never destroyed: libraries unloaded at exit may still call in after our statics are gone.
Registry& reg() {
  static Registry* r = new Registry;
  return *r;
}

thread_local DWORD tlsLastError = 0;
thread_local ThreadRec* tlsRec = nullptr;
thread_local DWORD tlsTid = 0;
thread_local bool tlsEnded = false;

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
  if (r.nextTid < kFirstThreadId) r.nextTid = kFirstThreadId;  // wrapped: never hand out 0
  r.threads[rec->tid] = rec;
  return rec;
}

void adopt(std::shared_ptr<ThreadRec> rec) {
  tlsRec = rec.get();
  tlsTid = rec->tid;
  tlsGuard.rec = std::move(rec);
}

ThreadRec* currentRec() {
  if (tlsRec) return tlsRec;
  if (tlsEnded) return nullptr;
  adopt(newRec());
  return tlsRec;
}

void threadEnded(const std::shared_ptr<ThreadRec>& rec) {
  // Detach notices run first, in this thread, while it still counts as alive.
  std::vector<W32DllMainProc> procs;
  {
    std::lock_guard<std::mutex> lk(reg().m);
    procs = reg().dllMains;
  }
  for (auto it = procs.rbegin(); it != procs.rend(); ++it) (*it)(nullptr, DLL_THREAD_DETACH, nullptr);

  std::vector<std::weak_ptr<MutexObj>> mutexes;
  {
    std::lock_guard<std::mutex> lk(reg().m);
    mutexes = reg().mutexes;
  }
  for (auto& w : mutexes) {
    auto mx = w.lock();
    if (!mx) continue;
    std::lock_guard<std::mutex> lk(mx->m);
    if (mx->owner == rec->tid) {
      mx->owner = 0;
      mx->count = 0;
      mx->abandoned = true;
      mx->cv.notify_one();
    }
  }
  destroyThreadWindows(rec->tid);
  {
    std::lock_guard<std::mutex> lk(reg().m);
    reg().threads.erase(rec->tid);
  }
  {
    std::lock_guard<std::mutex> lk(rec->m);
    rec->ended = true;
    rec->cv.notify_all();
  }
  tlsRec = nullptr;
  tlsEnded = true;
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

bool deadlineWait(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, DWORD timeoutMs,
                  const std::function<bool()>& ready) {
  if (timeoutMs == INFINITE) {
    cv.wait(lk, ready);
    return true;
  }
  return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
}

DWORD waitMutex(MutexObj& mx, DWORD timeoutMs) {
  ThreadRec* me = currentRec();
  if (!me) return WAIT_FAILED;
  std::unique_lock<std::mutex> lk(mx.m);
  if (mx.owner == me->tid) {
    ++mx.count;
    return WAIT_OBJECT_0;
  }
  if (!deadlineWait(mx.cv, lk, timeoutMs, [&] { return mx.owner == 0; })) return WAIT_TIMEOUT;
  mx.owner = me->tid;
  mx.count = 1;
  DWORD result = mx.abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  mx.abandoned = false;
  return result;
}

}  // namespace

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

DWORD currentThreadId() {
  ThreadRec* rec = currentRec();
  return rec ? rec->tid : tlsTid;
}

}  // namespace w32

using namespace w32;

W32_API DWORD GetLastError(void) { return tlsLastError; }
W32_API void SetLastError(DWORD code) { tlsLastError = code; }

W32_API DWORD GetCurrentThreadId(void) { return currentThreadId(); }
W32_API HANDLE GetCurrentThread(void) { return reinterpret_cast<HANDLE>(kPseudoThread); }
W32_API HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(kPseudoProcess); }
W32_API DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

W32_API BOOL CloseHandle(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == kPseudoThread || v == kPseudoProcess) return TRUE;
  std::shared_ptr<KObject> gone;  // destroyed outside the registry lock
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

W32_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                            DWORD /*flags*/, LPDWORD threadId) {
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
      std::lock_guard<std::mutex> lk(rec->m);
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
  std::lock_guard<std::mutex> lk(obj->rec->m);
  *exitCode = obj->rec->ended ? obj->rec->exitCode : STILL_ACTIVE;
  return TRUE;
}

W32_API DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
  if (reinterpret_cast<uintptr_t>(h) == kPseudoThread) {
    // A thread never sees itself end.
    if (timeoutMs == INFINITE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return WAIT_TIMEOUT;
  }
  auto obj = lookup(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (obj->kind == Kind::Mutex) {
    return waitMutex(static_cast<MutexObj&>(*obj), timeoutMs);
  }
  if (obj->kind == Kind::Thread) {
    auto rec = std::static_pointer_cast<ThreadObj>(obj)->rec;
    std::unique_lock<std::mutex> lk(rec->m);
    return deadlineWait(rec->cv, lk, timeoutMs, [&] { return rec->ended; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

W32_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (name && *name) {
    SetLastError(ERROR_INVALID_PARAMETER);  // named objects are not offered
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
  HANDLE h = addHandle(mx);
  if (initialOwner) WaitForSingleObject(h, 0);
  SetLastError(ERROR_SUCCESS);
  return h;
}

W32_API BOOL ReleaseMutex(HANDLE h) {
  auto mx = std::static_pointer_cast<MutexObj>(lookupKind(h, Kind::Mutex));
  if (!mx) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ThreadRec* me = currentRec();
  std::lock_guard<std::mutex> lk(mx->m);
  if (!me || mx->owner != me->tid || mx->count == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--mx->count == 0) {
    mx->owner = 0;
    mx->cv.notify_one();
  }
  return TRUE;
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
