// Shared between the sources of W32Compat; not installed.
#pragma once

#include <memory>

#include "w32/windows.h"

namespace w32 {

// Kinds of kernel objects behind handles; further parts of the layer (sockets, events) use the
// kinds reserved for them, or Other.
enum class Kind { Thread, Mutex, File, Mapping, Event, Socket, Other };

struct KObject {
  explicit KObject(Kind k) : kind(k) {}
  virtual ~KObject() = default;
  const Kind kind;
};

// Handle table: a new handle for obj; the object behind h when it is of the kind, else null.
HANDLE addHandle(std::shared_ptr<KObject> obj);
std::shared_ptr<KObject> lookupKind(HANDLE h, Kind kind);
// CloseHandle releases any kind; the object goes with its last handle.
DWORD currentThreadId();
void destroyThreadWindows(DWORD tid);

}  // namespace w32
