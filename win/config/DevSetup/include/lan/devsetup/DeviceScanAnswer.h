// One datagram received during a camera scan: whether it is an answer of this scan from a camera
// not found yet, and the record it then makes.
#pragma once

#include <string>

#include "devsetup/DeviceScanRecord.h"

namespace devsetup {

// The local adapter whose socket received the answer: its four address texts.
struct ScanAdapter {
    std::string ip, mac, gatewayIp, gatewayMac;
};

// True when the datagram (NUL-terminated) made a new record. Anything else (not XML, another
// scan's tag, a refusal, a serial the scan does not take, a camera already found) is dropped.
bool readScanAnswer(LocalDeviceScanRecord& scan, const ScanAdapter& adapter, const char* datagram);

} // namespace devsetup
