// Items of a LocalConfig handle: the common fields 1 to 11 and the type's own, by their rules.
// Each returns 0 or a ConfigErrorCode and changes nothing when it fails.
#pragma once

#include <cstdint>
#include <string>

#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

int32_t addItem(LocalConfigRecord& record, int32_t itemId, const char* value);
int32_t removeItem(LocalConfigRecord& record, int32_t itemId);
int32_t exportItem(const LocalConfigRecord& record, int32_t itemId, std::string* text);
// Credentials, camera address and every settable value; selectors and the format time-out reset.
void removeAllItems(LocalConfigRecord& record);

} // namespace devsetup
