// The rules of every exchange between the control and the SIP thread: a request carries the address
// of a block the control owns and the block's sequence number; the reply goes to the reply queue
// named in the block with that number, so a stale reply can be told from the current one.
#pragma once

#include <cstdint>

#include "engine/EngineRecords.h"

// ---- Control side ---------------------------------------------------------------------------------
// Posts code to the SIP thread's window with the block's address as wParam and its sequence number
// in lParam and in the first extra word. Non-zero when queued (PostBox).
int32_t PostEngineRequest(HWND sipWindow, uint32_t code, RequestHead* block);
// The request has ended (reply or time-out): the next one gets a new sequence number.
void EndEngineRequest(RequestHead* block);
// As EndEngineRequest when the block's mutex can be had within waitMs (non-zero); 0, with nothing
// changed, while the SIP thread still holds the block, so a waiting caller can do other work.
int32_t TryEndEngineRequest(RequestHead* block, DWORD waitMs);

// ---- SIP thread side --------------------------------------------------------------------------------
// The head rule. Returns the block, with its mutex taken when it has one, when the request is to be
// carried out; NULL (nothing held) for a NULL block, an lParam other than the block's sequence
// number, or a block without a reply queue: such a request is dropped without a reply.
RequestHead* OpenEngineRequest(WPARAM wParam, LPARAM lParam);
// Releases what OpenEngineRequest took.
void CloseEngineRequest(RequestHead* block);
// Inside an open request: posts code with the result word to the block's reply queue, with the
// block's sequence number as lParam. Non-zero when queued.
int32_t ReplyEngineRequest(const RequestHead* block, uint32_t code, int32_t result);

// The reply rule for an answer. Takes the block's mutex; only while the block's sequence number is
// still the record's, writes the reply data (write may be NULL; the reply-valid flag is set when it
// is not) and posts code with the result to the record's reply queue. A detached record (NULL block)
// gives no reply. Returns non-zero when a reply was posted. The record stays the caller's to free.
typedef void (*ReplyWriter)(RequestHead* block, void* argument);
int32_t ReplyPendingRequest(const PendingRequestRecord* record, uint32_t code, int32_t result, ReplyWriter write,
                            void* argument);
// As ReplyPendingRequest, with the result computed under the block's mutex while the sequence
// number still matches (from the reply data it writes, which also sets the reply-valid flag), and
// lParam as given (the sequence number, or 0 where a success carries 0).
typedef int32_t (*ReplyComputer)(RequestHead* block, void* argument);
int32_t ReplyPendingRequestComputed(const PendingRequestRecord* record, uint32_t code, ReplyComputer compute,
                                    void* argument, LPARAM lParam);
// A block's own mutex (none: nothing), for work on a block outside a request.
void LockRequestBlock(RequestHead* block);
void UnlockRequestBlock(RequestHead* block);
