// IdleGate: brackets an action of the Windows application with PostBox's application status, so
// that the application and a hosted camera control see one busy status per process.
#pragma once

#include <cstdint>

#define IDLEGATE_API extern "C" __attribute__((visibility("default")))

// 0: the application may act, and the status is held for the calling thread; -1: it may not.
IDLEGATE_API int32_t AcquireSessionIdleStatus(void);
// Ends a hold taken by AcquireSessionIdleStatus on the same thread; 0, or -1 with nothing to release.
IDLEGATE_API int32_t ReleaseSessionIdleStatus(void);
