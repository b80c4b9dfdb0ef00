// The crash filter the control installs on request. It runs in a signal handler, so it uses only
// async-signal-safe calls and takes no lock: the settings are a snapshot published as a whole.
// It writes a report (the message text, the signal and the faulting thread's id) to the dump file,
// created anew, or to stderr when no dump file is set, and ends the process with _exit(-1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "w32/windows.h"

constexpr size_t kCrashMessageSize = 1024; // message text, terminator included
constexpr size_t kCrashPathSize = 4096;    // dump file name

// Non-empty texts replace the earlier ones, empty ones keep them; CrashDumpFilter becomes the
// process's unhandled-exception filter.
void InstallCrashDumpFilter(const char* messageText, const char* dumpFileName);
// Both texts cleared; the earlier signal handlers are back.
void RemoveCrashDumpFilter(void);
// Does not return.
LONG CrashDumpFilter(PEXCEPTION_POINTERS info);
