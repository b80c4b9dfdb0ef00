/*
 * Keeps one execution state per thread: a request carrying ES_CONTINUOUS replaces it, others leave
 * it unchanged, and the call returns the previous state.
 */
#include "comwnd/ExecutionState.h"

namespace {
thread_local EXECUTION_STATE tState = ES_CONTINUOUS;
}

VQ_WND_C_API EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    EXECUTION_STATE previous = tState;
    if (flags & ES_CONTINUOUS) tState = flags;
    return previous;
}
