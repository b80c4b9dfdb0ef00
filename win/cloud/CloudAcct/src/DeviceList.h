// The device fields of a DeviceInfoRecord as texts, the device-list buffer of operations 2 and 4,
// and the export of list items and of AddDevice's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HandleRecord.h"

namespace cloudacct {

constexpr int32_t kDeviceListCapacity = 256; // records asked for first; halved while that fails

// Allocates the device-list buffer: bytes of memory that std::free releases, or null. A test may
// put its own in place to see the buffer shrink.
using DeviceAllocator = void* (*)(size_t bytes);
DeviceAllocator& deviceAllocator();

// The buffer at the largest capacity that can be had (256, 128, ... 1), zeroed; none at all leaves
// the capacity 0.
void makeDeviceList(RemoteServiceRecord& record);
void freeDeviceList(RemoteServiceRecord& record);

// The text form of a device field; false for a field that is not exported (12 to 19, 22 to 25, 32
// and above).
bool deviceFieldText(const DeviceInfoRecord& device, uint32_t field, std::string* text);

// A device-list item (field at or above the list's base): 0 with its text, or 6, 8 or 3.
int32_t exportListItem(const RemoteServiceRecord& record, uint32_t field, std::string* text);
// An item of AddDevice's answered record: 0 with its text, or 3.
int32_t exportAddedDeviceItem(const RemoteServiceRecord& record, uint32_t field, std::string* text);

} // namespace cloudacct
