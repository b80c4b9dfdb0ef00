// PostBox: per-thread message queues addressed by window or thread, and the process-wide
// application busy/idle status (a recursive busy lock in single mode; per-thread status records in
// concurrent mode). Exports are by name, ordinals in alphabetical order (1 to 37).
#pragma once

#include <cstdint>

#include "w32/windows.h"

#define POSTBOX_API extern "C" __attribute__((visibility("default")))

// What a reader gets back. Twelve words in the documented order; on 64-bit the window handle, the
// two parameters and the data address are pointer-sized.
struct LocalMessage {
    uint32_t msg; // message code
    HWND hwnd;    // window posted to; 0 when posted by thread id or to every queue
    WPARAM wParam;
    LPARAM lParam;
    void* data;          // the reader's buffer holding the copied block, or 0
    uint32_t dataLength; // bytes copied into that buffer, or 0
    uint32_t extra1;     // filter words
    uint32_t extra2;
    uint32_t time;   // tick count when posted; never 0
    uint32_t sender; // id of the posting thread
    uint32_t reserved[2];
};

#define POSTBOX_BROADCAST ((HWND)(uintptr_t)0xFFFF) // every queue
#define POSTBOX_PM_REMOVE 0x1u                      // peek flag: take the message out
#define POSTBOX_TARGET_WINDOW 0x1u                  // queue length: target is a window
#define POSTBOX_TARGET_THREAD 0x2u                  // queue length: target is a thread id

// Queues.
POSTBOX_API int32_t LocalInitMessageQueue(void);
POSTBOX_API int32_t LocalUninitMessageQueue(void);
POSTBOX_API int32_t LocalValidateMessageQueues(void);
POSTBOX_API int32_t LocalPostMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, const void* data,
                                     int32_t length, uint32_t extra1, uint32_t extra2);
POSTBOX_API int32_t LocalSendMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, const void* data,
                                     int32_t length, uint32_t extra1, uint32_t extra2);
POSTBOX_API int32_t LocalPostThreadMessage(uint32_t threadId, uint32_t msg, WPARAM wParam, LPARAM lParam,
                                           const void* data, int32_t length, uint32_t extra1, uint32_t extra2);
POSTBOX_API int32_t LocalPeekMessage(LocalMessage* record, void* dataBuffer, int32_t dataBufferSize, int32_t* copied,
                                     int32_t* fullLength, HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                     uint32_t extra2, uint32_t flags);
POSTBOX_API int32_t LocalGetMessage(LocalMessage* record, void* dataBuffer, int32_t dataBufferSize, int32_t* copied,
                                    int32_t* fullLength, HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                    uint32_t extra2);
POSTBOX_API int32_t LocalFlushMessageQueue(HWND hwnd, uint32_t msgMin, uint32_t msgMax, uint32_t extra1,
                                           uint32_t extra2);
POSTBOX_API int32_t LocalQueryMessageQueueLength(uintptr_t target, uint32_t flags, uint32_t msgMin, uint32_t msgMax,
                                                 uint32_t extra1, uint32_t extra2);
POSTBOX_API int32_t LocalTranslateMessage(const LocalMessage* record);
POSTBOX_API int32_t LocalDispatchMessage(const LocalMessage* record);

// Application status, single mode. wait: non-zero waits for the busy lock without limit.
POSTBOX_API int32_t LocalLockAppBusyStatus(int32_t wait);
POSTBOX_API int32_t LocalUnlockAppBusyStatus(void);
POSTBOX_API int32_t LocalGetAppBusyStatus(int32_t wait);
POSTBOX_API int32_t LocalSetAppBusyStatus(int32_t value, int32_t wait);
POSTBOX_API int32_t LocalAcquireAppIdleStatus(int32_t wait);
POSTBOX_API int32_t LocalReleaseAppIdleStatus(void);
POSTBOX_API int32_t LocalAtomicQueryAppStatus(int32_t* status, int32_t wait);
POSTBOX_API int32_t LocalAtomicReleaseAppStatus(void);

// Application status, concurrent mode: the calling thread's own record.
POSTBOX_API int32_t LocalInitAppIdleStatusEx(void);
POSTBOX_API int32_t LocalUninitAppIdleStatusEx(void);
POSTBOX_API int32_t LocalValidateAppIdleStatusEx(void);
POSTBOX_API int32_t LocalLockAppBusyStatusEx(int32_t enable);
POSTBOX_API int32_t LocalAcquireAppIdleStatusEx(int32_t enable);
POSTBOX_API int32_t LocalUnlockAppBusyStatusEx(void);
POSTBOX_API int32_t LocalReleaseAppIdleStatusEx(void);
POSTBOX_API int32_t LocalGetAppBusyStatusEx(int32_t enable);
POSTBOX_API int32_t LocalSetAppBusyStatusEx(int32_t value, int32_t enable);
POSTBOX_API int32_t LocalAtomicQueryAppStatusEx(int32_t* status, int32_t enable);
POSTBOX_API int32_t LocalAtomicReleaseAppStatusEx(void);
POSTBOX_API int32_t LocalQueryAcquireOpCountEx(void);
POSTBOX_API int32_t LocalQueryAtomicQueryCountEx(void);
POSTBOX_API int32_t LocalStepAcquireOpCountEx(int32_t delta);
POSTBOX_API int32_t LocalStepAtomicQueryCountEx(int32_t delta);
POSTBOX_API int32_t GlobalQueryConcurrentModeEx(void);
POSTBOX_API int32_t GlobalConfigureConcurrentModeEx(int32_t mode);
