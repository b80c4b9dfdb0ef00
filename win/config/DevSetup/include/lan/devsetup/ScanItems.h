// The items of the camera scan and of the Wi-Fi survey. Each returns 0 or a ConfigErrorCode and
// changes nothing when it fails.
#pragma once

#include <cstdint>
#include <string>

#include "devsetup/DeviceScanRecord.h"
#include "devsetup/WirelessScanRecord.h"

namespace devsetup {

// The target (camera) address rule of both families: null or empty clears it; an address other
// than 0.0.0.0, or exactly "255.255.255.255", is kept; anything else is CONFIG_ERROR_ARGUMENT.
int32_t storeTargetAddress(std::string* target, const char* value);

int32_t addScanItem(LocalDeviceScanRecord& scan, uint32_t item, const char* value);
int32_t removeScanItem(LocalDeviceScanRecord& scan, uint32_t item);
// The target address, or a text of the record under the cursor.
int32_t exportScanItem(const LocalDeviceScanRecord& scan, uint32_t item, std::string* text);

int32_t addSurveyItem(LocalWirelessScanRecord& survey, uint32_t item, const char* value);
int32_t removeSurveyItem(LocalWirelessScanRecord& survey, uint32_t item);
void removeAllSurveyItems(LocalWirelessScanRecord& survey);
int32_t exportSurveyItem(const LocalWirelessScanRecord& survey, uint32_t item, std::string* text);

} // namespace devsetup
