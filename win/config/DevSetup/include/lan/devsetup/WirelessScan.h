// One Wi-Fi survey: "wlan scan" sent three times to the camera (by default as a broadcast) from
// the client address, then its answers, one per network, until it says it is done or the
// time-out passes.
#pragma once

#include <cstdint>

#include "devsetup/WirelessScanRecord.h"

namespace devsetup {

// Replaces the survey's tag, networks and answer texts. 0 when the first result the camera gave
// is "0"; else CONFIG_ERROR_REFUSED, CONFIG_ERROR_NO_REPLY, CONFIG_ERROR_SOCKET, or the
// request's CONFIG_ERROR_ARGUMENT or CONFIG_ERROR_MEMORY.
int32_t runWirelessScan(LocalWirelessScanRecord& survey);

} // namespace devsetup
