// What the exports of DevSetup's handle families share: making and releasing a handle and the frame
// every other export runs in (the configuration libraries' own, from config/LiveHandles.h), the
// client texts, counts, and the copy of a text into the caller's buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "config/ConfigError.h"
#include "config/LiveHandles.h"
#include "config/TextCheck.h"

namespace devsetup {

// What Init takes from the callers of the LocalConfig and LocalWirelessScan families: the client
// address and the camera's serial number are required, and they and every other address given
// must pass the text check; user and password travel only inside Base64 and are taken as they come.
struct ClientTexts {
    const char *clientIp, *clientMac, *gatewayIp, *gatewayMac, *deviceSn, *deviceMac, *user, *password;

    bool pass() const {
        auto given = [](const char* text) { return text && *text; };
        if (!given(clientIp) || !given(deviceSn) || !ConfigTextPasses(clientIp) || !ConfigTextPasses(deviceSn))
            return false;
        for (const char* optional : {clientMac, gatewayIp, gatewayMac, deviceMac})
            if (given(optional) && !ConfigTextPasses(optional)) return false;
        return true;
    }
    // Into a record with the same fields; an absent text becomes empty.
    template <class Record> void copyTo(Record& r) const {
        auto text = [](const char* t) { return std::string(t ? t : ""); };
        r.clientIp = text(clientIp);
        r.clientMac = text(clientMac);
        r.gatewayIp = text(gatewayIp);
        r.gatewayMac = text(gatewayMac);
        r.deviceSn = text(deviceSn);
        r.deviceMac = text(deviceMac);
        r.user = text(user);
        r.password = text(password);
    }
};

using config::lastErrorOf;
using config::newHandle;
using config::onLiveHandle;
using config::releaseHandle;

// The count, or -1 for a pointer that is not a live handle.
template <class Record, class Count> int32_t countOf(void* handle, uint32_t magic, Count count) {
    int32_t n = 0;
    const int32_t rc = onLiveHandle<Record>(handle, magic, [&](Record& r) {
        n = count(r);
        return CONFIG_OK;
    });
    return rc == 0 ? n : -1;
}

// Inside a call: the text `exportText` gives into the caller's buffer, zeroed first and cut to
// size - 1 bytes; error 3 (argument) for a missing or empty buffer.
template <class Export> int32_t textIntoBuffer(char* buffer, int32_t size, Export exportText) {
    if (!buffer || size <= 0) return CONFIG_ERROR_ARGUMENT;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::string text;
    const int32_t code = exportText(&text);
    if (code != CONFIG_OK) return code;
    std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size) - 1));
    return CONFIG_OK;
}

// An export into the caller's buffer: zeroed first whenever it is given, then -1 without an
// error for a missing or empty buffer as for a bad handle; the text is cut to outLen - 1 bytes.
template <class Record, class Export>
int32_t exportToBuffer(void* handle, uint32_t magic, char* out, int32_t outLen, Export exportText) {
    if (out && outLen > 0) std::memset(out, 0, static_cast<size_t>(outLen));
    if (!out || outLen <= 0) return -1;
    return onLiveHandle<Record>(handle, magic, [&](Record& r) -> int32_t {
        std::string text;
        const int32_t code = exportText(r, &text);
        if (code == CONFIG_OK) std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(outLen) - 1));
        return code;
    });
}

} // namespace devsetup
