// LocalConfig type 12, the general configuration entries: the common items 1 to 11 as every type
// has them, and one item per row of the config entry table's second block, keyed by the row's id
// and held as an entry. Each returns 0 or a ConfigErrorCode and changes nothing when it fails.
#pragma once

#include <cstdint>
#include <string>

#include "devsetup/LanExchange.h"
#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

constexpr long kEntryDatagramBytes = 1400; // the most a type-12 request may take

// An entry id takes a value that passes its row's check; a present entry is replaced only when
// `replace` is set (error 7 otherwise).
int32_t addEntryItem(LocalConfigRecord& record, int32_t itemId, const char* value, int32_t replace);
// Remove and Export of an id that is no common item and no entry of the handle: error 8.
int32_t removeEntryItem(LocalConfigRecord& record, int32_t itemId);
int32_t exportEntryItem(const LocalConfigRecord& record, int32_t itemId, std::string* text);
// Credentials, camera address and every entry.
void removeAllEntryItems(LocalConfigRecord& record);

// One reply datagram (NUL-terminated) of a type-12 exchange: true when it is a valid reply to the
// latest request; a query's reply then gives its entry list to the handle's entries.
bool takeEntryReply(LocalConfigRecord& record, const char* datagram, bool commit, WaitLimit& limit);

// Query ("get") or commit ("set") of every entry: one LAN exchange per datagram of at most
// kEntryDatagramBytes, each numbering its entries from 1. Each datagram is judged by its own
// reply: one without a valid reply ends the execution with error 4, one whose result is not "0"
// with error 1; the values answered until then stay. A query's answers are merged by name.
int32_t runEntryExecution(LocalConfigRecord& record, bool commit);

} // namespace devsetup
