/*
 * Allocates and consumes the SIP thread start record, and compares call and pending request
 * records for list searches. The match functions return nonzero on a match, and 0 when either
 * pointer is null.
 */
#include "engine/EngineRecords.h"

#include <cstdlib>

SipThreadStartRecord* NewSipThreadStartRecord() {
    return static_cast<SipThreadStartRecord*>(calloc(1, sizeof(SipThreadStartRecord)));
}

// Frees heapRecord even when copy is null, so the caller must not use it afterwards.
bool TakeSipThreadStartRecord(SipThreadStartRecord* heapRecord, SipThreadStartRecord* copy) {
    if (!heapRecord) return false;
    if (copy) *copy = *heapRecord;
    free(heapRecord);
    return true;
}

int CallRecordMatches(void* record, void* key) {
    if (!record || !key) return 0;
    return static_cast<CallRecord*>(record)->controlWindow == static_cast<CallRecord*>(key)->controlWindow;
}

int PendingRequestMatches(void* record, void* key) {
    if (!record || !key) return 0;
    const auto* r = static_cast<const PendingRequestRecord*>(record);
    const auto* k = static_cast<const PendingRequestRecord*>(key);
    return r->cseqNumber == k->cseqNumber && strncmp(r->callId, k->callId, sizeof r->callId) == 0;
}
