// The item routines of RemoteServiceAdd, RemoteServiceRemove, RemoteServiceRemoveAll and
// RemoteServiceExport over the operation's table; each yields a RemoteServiceErrorCode.
#pragma once

#include <cstdint>
#include <string>

#include "HandleRecord.h"

namespace cloudacct {

int32_t addItem(RemoteServiceRecord& record, int32_t itemId, const char* text);
int32_t removeItem(RemoteServiceRecord& record, int32_t itemId);
void removeAllItems(RemoteServiceRecord& record);
// The item's text as it exports (before the cut to the caller's buffer).
int32_t exportItem(const RemoteServiceRecord& record, int32_t itemId, std::string* text);

} // namespace cloudacct
