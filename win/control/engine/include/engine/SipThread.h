// SipProc, the one SIP user agent thread of the process, and the calls the control's Init and
// UnInit start and stop it with. Each pass of the thread: apply the scrambling request, expire and
// bound the pending lists, one window message, the call timers, one queue request, then up to
// 50 ms for one event of the SIP stack. Registration, MESSAGE and INFO are handled here; calls
// and notifications by the handlers of SipHandlers.h.
#pragma once

#include <cstdint>

#include "engine/EngineRecords.h"
#include "engine/SipHandlers.h"

constexpr int32_t kSipPortBase = 4260;  // the first candidate is kSipPortBase + 2 r, r from 1 to 255
constexpr int32_t kSipPortLimit = 5999; // candidates stay below it
constexpr const char* kSipUserAgent = "Vistelo";
constexpr int32_t kSipKeepAliveMs = 50000; // UDP keep-alive interval of the stack
constexpr int32_t kSipEventWaitMs = 50;
constexpr int32_t kPendingListBound = 30; // a list with more records is emptied at once
constexpr DWORD kSipReadyWaitMs = 15000;  // Init: 1500 x 10 ms
constexpr DWORD kSipStopWaitMs = 5000;    // UnInit: 50 x 100 ms
constexpr DWORD kChallengePauseMs = 250;  // before a request is repeated with credentials

// 0 when a UDP socket can be bound to the port on any address (and is closed again), -1 otherwise.
int32_t ProbeUdpPort(int32_t port);
// Clears buffer and copies the part of text before the first separator (at most size - 1
// characters); returns what follows it. Without separator the whole text is copied and NULL
// returned; an empty or NULL text gives NULL.
const char* SplitAtSeparator(const char* text, const char* separator, char* buffer, size_t size);

// What tests change before a start (the defaults are the system's).
struct SipThreadSettings {
    int32_t (*probePort)(int32_t port) = ProbeUdpPort;
    int32_t transactionT1Ms = 0; // 0: the stack's default (500 ms)
};
void SetSipThreadSettings(const SipThreadSettings& settings);

// The thread itself: argument a SipThreadStartRecord from NewSipThreadStartRecord, taken over.
DWORD WINAPI SipProc(LPVOID startRecord);

// Init of the first control: starts SipProc with record (taken over, also on failure) and waits up
// to waitMs for its ready flag and for NTF_SIP_READY on the calling thread's queue (the record's
// control window must be the caller's). 0 with the hidden window in *hiddenWindow; -1 when the
// thread could not start or did not announce itself in time (it is then stopped and joined before
// the return, and a late announcement is taken from the caller's queue), or while a SIP thread of
// an earlier start still runs.
int32_t StartSipThread(SipThreadStartRecord* record, DWORD waitMs, HWND* hiddenWindow);
// UnInit of the last control: posts REQ_SIP_EXIT and joins the thread for up to waitMs. 0 when it
// ended; -1 when it is still running: it is left to end by itself (logged), and no new SIP thread
// starts until it has.
int32_t StopSipThread(DWORD waitMs);
// 1 while the SIP thread runs its loop.
int32_t SipThreadReady(void);
// Its queue address; NULL when it does not run.
HWND SipThreadWindow(void);
// The local SIP port it listens on; 0 when it does not run.
int32_t SipThreadPort(void);
// Its thread id (the one its log prefix carries); 0 when it does not run.
DWORD SipThreadId(void);
