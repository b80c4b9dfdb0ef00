// One camera scan: the request broadcast from every local adapter (or the one the scan is
// limited to), each with its own socket and its own addresses in the request, then every answer
// collected until the time-out.
#pragma once

#include <cstdint>

#include "devsetup/DeviceScanRecord.h"

namespace devsetup {

constexpr int kScanReceiveBufferBytes = 65536; // set on every socket before anything is sent
constexpr int kAdapterTextBytes = 32;          // each of an adapter's four address texts

// Replaces the scan's tag and records. 0 when at least one camera was recorded; else
// CONFIG_ERROR_SOCKET (no adapter, no socket, no send), CONFIG_ERROR_NOT_FOUND (no camera) or
// CONFIG_ERROR_ARGUMENT (a request the filters would make too long).
int32_t runDeviceScan(LocalDeviceScanRecord& scan);

} // namespace devsetup
