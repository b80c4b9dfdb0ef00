// Window handles: each names the thread that made it.
#include <mutex>
#include <unordered_map>

#include "Internal.h"

namespace {
struct Windows {
  std::mutex m;
  std::unordered_map<uintptr_t, DWORD> owner;  // handle -> thread id
  uintptr_t next = 0x10010;                    // above 0xFFFF, which means "every queue"
};
Windows& wins() {
  static Windows* w = new Windows;
  return *w;
}
}  // namespace

namespace w32 {
void destroyThreadWindows(DWORD tid) {
  Windows& w = wins();
  std::lock_guard<std::mutex> lk(w.m);
  for (auto it = w.owner.begin(); it != w.owner.end();) {
    if (it->second == tid)
      it = w.owner.erase(it);
    else
      ++it;
  }
}
}  // namespace w32

W32_API HWND W32CreateWindowHandle(void) {
  DWORD tid = w32::currentThreadId();
  Windows& w = wins();
  std::lock_guard<std::mutex> lk(w.m);
  uintptr_t v = w.next;
  w.next += 4;
  w.owner[v] = tid;
  return reinterpret_cast<HWND>(v);
}

W32_API BOOL DestroyWindow(HWND hwnd) {
  Windows& w = wins();
  std::lock_guard<std::mutex> lk(w.m);
  if (w.owner.erase(reinterpret_cast<uintptr_t>(hwnd)) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

W32_API BOOL IsWindow(HWND hwnd) {
  Windows& w = wins();
  std::lock_guard<std::mutex> lk(w.m);
  return w.owner.count(reinterpret_cast<uintptr_t>(hwnd)) ? TRUE : FALSE;
}

W32_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  Windows& w = wins();
  std::lock_guard<std::mutex> lk(w.m);
  auto it = w.owner.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == w.owner.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = GetCurrentProcessId();
  return it->second;
}
