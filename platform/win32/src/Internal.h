// Shared between the sources of W32Compat; not installed.
#pragma once

#include <memory>

#include "w32/windows.h"

namespace w32 {

enum class Kind { Thread, Mutex, File, Mapping };

struct KObject {
  explicit KObject(Kind k) : kind(k) {}
  virtual ~KObject() = default;
  const Kind kind;
};

HANDLE addHandle(std::shared_ptr<KObject> obj);
std::shared_ptr<KObject> lookupKind(HANDLE h, Kind kind);
DWORD currentThreadId();
void destroyThreadWindows(DWORD tid);

}  // namespace w32
