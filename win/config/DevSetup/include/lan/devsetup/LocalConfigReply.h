// A reply datagram of a LocalConfig exchange: whether it answers the latest request, and what a
// valid one leaves in the handle (the reply status, and for a query the type's values).
#pragma once

#include <string>

#include "devsetup/LanExchange.h"
#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

class LanReply;

// True when the datagram (NUL-terminated) ends the wait: a valid reply, unless it says that
// formatting is still under way, which clears the status and raises the wait once.
bool takeLocalConfigReply(LocalConfigRecord& record, const char* datagram, bool commit, WaitLimit& limit);

// What every valid reply leaves in a status (the scan's and survey's handles keep one too): the
// valid flag and, where nothing is held yet, the handle's own four addresses and the reply's
// dev_ver, reboot (the first at or after params when `afterParams`) and charset.
void takeReplyStatus(ReplyStatus& status, const LanReply& reply, bool afterParams, const std::string& clientIp,
                     const std::string& clientMac, const std::string& gatewayIp, const std::string& gatewayMac);

} // namespace devsetup
