// The record behind a LocalWirelessScan handle, and the networks it lists. Field order follows
// the handle's documented layout: mutex, magic, last error, then the survey's settings.
#pragma once

#include <cstdint>
#include <string>

#include "devsetup/LocalConfigRecord.h"
#include "devsetup/ScanList.h"
#include "w32/windows.h"

namespace devsetup {

constexpr uint32_t kWirelessScanMagic = 0x4C57534D; // "MSWL" in memory
constexpr const char* kSurveyCommand = "wlan scan";

// One network the camera hears; the three flags are never empty, the other texts may be.
struct ScanWifiRecord : ScanListEntry {
    std::string id; // the device element's ID attribute
    std::string essid, encryption, wpa, wpa2, keyManagement, linkQuality;
};

struct LocalWirelessScanRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kWirelessScanMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0;
    std::string tag; // of the latest survey
    std::string command = kSurveyCommand;
    // Given to Init; empty when absent. User and password change through items 1 and 2.
    std::string clientIp, clientMac, gatewayIp, gatewayMac, deviceSn, deviceMac, user, password;
    ReplyStatus reply;         // from the accepted answers of the latest survey; the first text wins
    std::string cameraAddress; // empty: the limited broadcast
    ScanList<ScanWifiRecord> networks;
};

} // namespace devsetup
