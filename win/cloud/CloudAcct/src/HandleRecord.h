// The record behind a handle, in the documented order: lock, magic, last error, time-out, locale
// and charset, operation, result-valid flag, the request texts, the answer and the device list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Operations.h"
#include "WsAgent/WsAgent.h"
#include "w32/windows.h"

namespace cloudacct {

constexpr uint32_t kRemoteServiceMagic = 0x5253434D; // "MCSR" in memory

struct RemoteServiceRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kRemoteServiceMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0;
    std::optional<std::string> localeName; // absent when not given or empty
    std::optional<std::string> charSet;
    const Operation* operation = nullptr;
    bool resultValid = false;
    std::string version = "1.0.0";
    std::string random; // made anew by every execution
    // Stored request items by field, endpoint and SOAP action included; absent when not stored.
    std::map<uint32_t, std::string> requests;
    // Result texts by field; a text the answer held empty is absent.
    std::map<uint32_t, std::string> results;
    DeviceInfoRecord addedDevice{}; // AddDevice's answered device
    // Operations 2 and 4: the device list of the last answer.
    DeviceInfoRecord* devices = nullptr;
    int32_t deviceCapacity = 0;
    int32_t deviceCount = 0;

    RemoteServiceRecord() = default;
    RemoteServiceRecord(const RemoteServiceRecord&) = delete;
    RemoteServiceRecord& operator=(const RemoteServiceRecord&) = delete;
    ~RemoteServiceRecord();

    // The stored text of a request field, or null when none is stored.
    const char* request(uint32_t field) const;
};

} // namespace cloudacct
