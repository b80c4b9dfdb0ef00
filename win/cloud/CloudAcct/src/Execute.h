// RemoteServiceExecute's routine: the previous answer dropped, the time-out in seconds, a new
// Random, the checks before the call, the account password as it goes out, one WsAgent call, and
// the answer stored whatever the call returned.
#pragma once

#include <cstdint>
#include <string>

#include "HandleRecord.h"

namespace cloudacct {

// Seconds for the call from the handle's milliseconds: 0 gives -10 (not applied, so the SOAP
// runtime's defaults hold), a negative value INT32_MAX, 1 to 999 one second, else whole seconds.
int32_t timeoutSeconds(int32_t timeoutMs);

int32_t execute(RemoteServiceRecord& record);

} // namespace cloudacct
