// A reply datagram of a LocalConfig exchange: whether it answers the latest request, and what a
// valid one leaves in the handle (the reply status, and for a query the type's values).
#pragma once

#include "devsetup/LanExchange.h"
#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

// True when the datagram (NUL-terminated) ends the wait: a valid reply, unless it says that
// formatting is still under way, which clears the status and raises the wait once.
bool takeLocalConfigReply(LocalConfigRecord& record, const char* datagram, bool commit, WaitLimit& limit);

} // namespace devsetup
