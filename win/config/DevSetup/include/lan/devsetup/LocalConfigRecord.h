// The record behind a LocalConfig handle. Field order follows the handle's documented layout:
// mutex, magic, last error, then the exchange's texts and the type's area.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "devsetup/ConfigEntryList.h"
#include "devsetup/SettingTypes.h"
#include "w32/windows.h"

namespace devsetup {

constexpr uint32_t kLocalConfigMagic = 0x4C43534D; // "MSCL" in memory

// What the latest exchange learnt from its valid replies; the first valid reply's texts win.
struct ReplyStatus {
    bool valid = false;
    std::string clientIp, clientMac, gatewayIp, gatewayMac; // the handle's own, echoed
    std::string devVer, result, reboot, charset;
};

struct LocalConfigRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kLocalConfigMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0;
    std::string requestTag; // of the latest request
    // Given to LocalConfigInit; empty when absent. User and password change through items 1 and 2.
    std::string clientIp, clientMac, gatewayIp, gatewayMac, deviceSn, deviceMac, user, password;
    const SettingType* type = nullptr;
    // The type's area.
    ReplyStatus reply;
    std::string cameraAddress;             // empty: the broadcast address
    std::map<int32_t, std::string> values; // by field (12 on); absent when not held
    int32_t selector = 0;
    int32_t formatTimeoutMs = kFormatTimeoutDefaultMs;
    ConfigEntryList entries; // type 12

    // The command and setting name of the type's query or commit (name null for type 1).
    const char* command(bool commit) const;
    const char* settingName() const;
};

} // namespace devsetup
