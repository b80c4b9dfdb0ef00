// The query or commit of a LocalConfig handle as one LAN exchange: the request from the type's
// table and the handle's values, the reply check, and what a valid reply leaves in the handle.
#pragma once

#include <cstdint>

#include "devsetup/LanRequest.h"
#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

// The request of the handle's query or commit, with the latest tag and, for a commit, the
// type's values.
LanRequest localConfigRequest(const LocalConfigRecord& record, bool commit);

// 0, or the ConfigErrorCode of the failure (1, 3, 4, 5 or 6).
int32_t runLocalConfigExchange(LocalConfigRecord& record, bool commit);

} // namespace devsetup
