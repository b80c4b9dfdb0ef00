// The pieces SipProc is a loop around, each a plain function of the thread's context so that tests
// drive them directly (with the tick moved through W32SetTickCountOffset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/SipHandlers.h"

// ---- Registration -------------------------------------------------------------------------------
void HandleRegisterRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam);
void HandleUnregisterRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam);
void OnRegistrationSuccess(SipThreadContext& sip, eXosip_event_t* event);
void OnRegistrationFailure(SipThreadContext& sip, eXosip_event_t* event);
// The REGISTER expiry as sent: 0 gives 3600, other values below 100 give 100.
int32_t RegisterExpiry(int32_t blockExpirySec);
// The REGISTER's CType header for the notification selection bits; NULL for none.
const char* RegisterCType(int32_t selection);
// The REGISTER body; its length, or -1 when it does not fit.
int32_t WriteRegisterBody(char* body, size_t capacity, const char* oemId, int32_t natType);

// What the XML body of a REGISTER answer tells: the client's address and port as the server
// saw them. Bit 0 of the result: address found, bit 1: port found; 0 for no XML or neither.
// The texts are cut to their buffers.
int32_t ReadRegisterAnswerBody(const char* body, size_t length, char* address, size_t addressSize, char* port,
                               size_t portSize);
// Keeps the first address and port (logging changes), as the SIP thread does with each answer.
void NoteRegistrationAddress(SipThreadContext& sip, const char* body, size_t length);

// ---- MESSAGE and INFO ---------------------------------------------------------------------------
void HandleMessageRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam);
void HandleInfoRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam);
// An answer (2xx or failure, response NULL for none) to a MESSAGE or an INFO of ours.
void OnCommandAnswer(SipThreadContext& sip, SipCommandMethod method, eXosip_event_t* event, int32_t success);
// "User-Authorization" value of B2B mode: "Basic " and the Base64 of "user:password" (each at
// most 63 characters). The length written, or -1.
int32_t B2BAuthorization(const char* user, const char* password, char* out, size_t size);

// ---- Queue requests the thread keeps for itself -------------------------------------------------
void HandleDetachRequests(SipThreadContext& sip, WPARAM wParam);
void HandleMediaSettings(SipThreadContext& sip, WPARAM wParam);
void HandleDetachControl(SipThreadContext& sip, WPARAM wParam);

// ---- Timers -------------------------------------------------------------------------------------
constexpr DWORD kReinviteAnswerMs = 32000; // a re-INVITE unanswered this long is reported lost
constexpr DWORD kNatKeepAlivePeriodMs = 10000;
// One walk of the call list: re-INVITE time-outs, due re-INVITEs, NAT keep-alives.
void RunCallTimers(SipThreadContext& sip);
// Steps 1 to 3 of a pass: the scrambling request, expiry, the bound of each pending list.
void MaintainPendingLists(SipThreadContext& sip);
// One pass of the SIP thread's loop on its clock: the pending lists, one window message, the call
// timers, one request of its queue, then one event of the stack (waited for up to
// kSipEventWaitMs) or the stack's refreshes.
void RunSipPass(SipThreadContext& sip);

// ---- Events -------------------------------------------------------------------------------------
// Routes one event of the stack (the challenge step already done).
void DispatchSipEvent(SipThreadContext& sip, eXosip_event_t* event);
// One request from the thread's queue.
void DispatchSipRequest(SipThreadContext& sip, uint32_t code, WPARAM wParam, LPARAM lParam);
