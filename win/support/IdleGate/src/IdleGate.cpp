#include "IdleGate/IdleGate.h"

#include "PostBox/PostBox.h"

W32_EXPORT_ORDINALS("IdleGate", {{1, "AcquireSessionIdleStatus"}, {2, "ReleaseSessionIdleStatus"}})

IDLEGATE_API int32_t AcquireSessionIdleStatus(void) {
    const bool concurrent = GlobalQueryConcurrentModeEx() != 0;
    int32_t status = 1;
    // Single mode does not wait: a status held by another thread refuses at once.
    int32_t read = concurrent ? LocalAtomicQueryAppStatusEx(&status, 1) : LocalAtomicQueryAppStatus(&status, 0);
    if (!read) return -1;
    if (status == 0) {
        LocalStepAtomicQueryCountEx(1);
        return 0; // what the read took stays held
    }
    if (concurrent)
        LocalAtomicReleaseAppStatusEx();
    else
        LocalAtomicReleaseAppStatus();
    return -1;
}

IDLEGATE_API int32_t ReleaseSessionIdleStatus(void) {
    const bool concurrent = GlobalQueryConcurrentModeEx() != 0;
    int32_t released = concurrent ? LocalAtomicReleaseAppStatusEx() : LocalAtomicReleaseAppStatus();
    if (!released) return -1;
    LocalStepAtomicQueryCountEx(-1);
    return 0;
}
