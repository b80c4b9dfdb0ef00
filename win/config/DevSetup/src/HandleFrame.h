// What the exports of DevSetup's handle families share: making and releasing a handle, the frame
// every other export runs in, and the copy of a text into the caller's buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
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

// A new handle filled by `fill`, with its mutex and in the table of live handles; null when
// memory or the mutex runs out.
template <class Record, class Fill> Record* newHandle(uint32_t magic, Fill fill) {
    Record* record = nullptr;
    try {
        record = new Record;
        fill(*record);
    } catch (const std::exception&) {
        delete record;
        return nullptr;
    }
    record->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!record->mutex || !config::liveHandles().add(record, magic)) {
        if (record->mutex) CloseHandle(record->mutex);
        delete record;
        return nullptr;
    }
    return record;
}

// Out of the table first; the record goes once a call still running on it has let go.
template <class Record> int32_t releaseHandle(void* handle, uint32_t magic) {
    if (!handle || !config::liveHandles().retire(handle, magic)) return -1;
    auto* record = static_cast<Record*>(handle);
    record->lastError = CONFIG_OK;
    CloseHandle(record->mutex);
    delete record;
    return 0;
}

// -1 for a pointer that is not a live handle of the family; otherwise last error 0, the work
// under the handle's mutex, and its code kept when it fails.
template <class Record, class Work> int32_t onLiveHandle(void* handle, uint32_t magic, Work work) {
    config::HandleCall<Record> call(handle, magic);
    if (!call) return -1;
    call->lastError = CONFIG_OK;
    int32_t code;
    try {
        code = work(*call);
    } catch (const std::exception&) {
        code = CONFIG_ERROR_MEMORY;
    }
    call->lastError = code;
    return code == CONFIG_OK ? 0 : -1;
}

template <class Record> int32_t lastErrorOf(void* handle, uint32_t magic) {
    config::HandleCall<Record> call(handle, magic);
    return call ? call->lastError : -1;
}

// The count, or -1 for a pointer that is not a live handle.
template <class Record, class Count> int32_t countOf(void* handle, uint32_t magic, Count count) {
    int32_t n = 0;
    const int32_t rc = onLiveHandle<Record>(handle, magic, [&](Record& r) {
        n = count(r);
        return CONFIG_OK;
    });
    return rc == 0 ? n : -1;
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
