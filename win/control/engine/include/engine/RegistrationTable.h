// The process-wide table of established registrations. Controls that register the same client
// account at the same SIP server share one REGISTER: the first enters the registration, later ones
// take a reference and reuse its state, and the UNREGISTER goes out only with the last reference.
// Entries keep insertion order; one recursive mutex guards the table. Every operation takes it
// when its lock flag is set, and may run inside a caller that holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineRecords.h"

// The registration state a control keeps: the SIP stack's registration id, then the REGISTER's
// Call-ID text, as they follow each other in the registration request block.
struct RegistrationState {
    int32_t registrationId;
    char callId[kSipTextSize];
};
constexpr size_t kRegistrationStateBytes = 260;
static_assert(sizeof(RegistrationState) == kRegistrationStateBytes);
static_assert(offsetof(RegistrationBlock, registerCallId) == offsetof(RegistrationBlock, registrationId) + 4,
              "the block's registration state is one RegistrationState");

// The fields that describe a registration, in their documented order. Key: domain, SIP server
// address, SIP port and client account, compared byte for byte (case counts; a missing text equals
// an empty one). Texts may be NULL.
struct RegistrationFields {
    const char* serverName;
    const char* domain;
    const char* sipServerAddress;
    int32_t sipPort;
    const char* stunAddress;
    int32_t stunPort;
    const char* clientAccount;
    const char* clientPassword;
    const char* reserved1; // always none
    const char* serialNumber;
    const char* deviceAccount;
    const char* reserved2; // always none
};

struct RegistrationEntry; // opaque

// The entry whose key matches, or NULL.
RegistrationEntry* RegistrationTableFind(int32_t lock, void* owner, const RegistrationFields* fields);
// The matching entry's reference count (after one more when addReference is set) with its state
// copied out; -1 when none matches. state (260 bytes) is cleared first.
int32_t RegistrationTableQuery(int32_t lock, int32_t addReference, RegistrationState* state, void* owner,
                               const RegistrationFields* fields);
// A reference more for entry, or (entry NULL, or no longer in the table) for the entry of the key;
// a new entry with count 1 and a copy of state when none matches. The new count; -1 without state
// or when memory runs out.
int32_t RegistrationTableAdd(int32_t lock, RegistrationEntry* entry, const RegistrationState* state, void* owner,
                             const RegistrationFields* fields);
// The matching entry's state copied out; with dropReference one reference less (never below 0),
// the entry removed when fewer than 1 remain. The remaining count (0 after removal); -1 when none
// matches. state is cleared first.
int32_t RegistrationTableRelease(int32_t lock, int32_t dropReference, RegistrationState* state, void* owner,
                                 const RegistrationFields* fields);
// Removes every entry: 0.
int32_t RegistrationTableClear(int32_t lock);
// Number of entries (tests).
int32_t RegistrationTableCount(int32_t lock);
