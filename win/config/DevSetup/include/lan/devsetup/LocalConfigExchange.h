// The query or commit of a LocalConfig handle as one LAN exchange: the request from the type's
// table and the handle's values, the reply check, and what a valid reply leaves in the handle.
#pragma once

#include <cstdint>

#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

// 0, or the ConfigErrorCode of the failure (1, 3, 4, 5 or 6).
int32_t runLocalConfigExchange(LocalConfigRecord& record, bool commit);

} // namespace devsetup
