// Thread execution state, the one kernel call of a control module's start that W32Compat does not
// carry. Linux has no per-thread request to keep the machine and display on; the state is kept
// for the thread and reported back, and nothing else happens.
#pragma once

#include <w32/windows.h>

#include "comwnd/WndApi.h"

typedef DWORD EXECUTION_STATE;
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_USER_PRESENT 0x00000004u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u

// The thread's previous state. With ES_CONTINUOUS the new flags stay until the next continuous
// call; without it they are a one-off request and the kept state does not change.
VQ_WND_C_API EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
