// The LocalConfig exports: each finds its handle among the live ones, holds the handle's mutex
// for its whole run and keeps the outcome as the handle's last error.
#include <algorithm>
#include <cstring>
#include <exception>

#include "DevSetup/DevSetup.h"
#include "config/LiveHandles.h"
#include "devsetup/ConfigEntryItems.h"
#include "devsetup/LocalConfigExchange.h"
#include "devsetup/LocalConfigItems.h"
#include "devsetup/LocalConfigRecord.h"

using devsetup::kLocalConfigMagic;
using devsetup::LocalConfigRecord;

namespace {

using Call = config::HandleCall<LocalConfigRecord>;

bool given(const char* text) {
    return text && *text;
}

// The frame of every export that works on a handle: -1 for a handle that is not a live one;
// otherwise last error 0, the work, and its code kept when it fails.
template <class Work> int32_t onHandle(LocalConfigHandle handle, Work work) {
    Call call(handle, kLocalConfigMagic);
    if (!call) return -1;
    call->lastError = CONFIG_OK;
    int32_t code;
    try {
        code = call->type->refusesAll ? CONFIG_ERROR_UNSUPPORTED : work(*call);
    } catch (const std::exception&) {
        code = CONFIG_ERROR_MEMORY;
    }
    call->lastError = code;
    return code == CONFIG_OK ? 0 : -1;
}

} // namespace

DEVSETUP_API LocalConfigHandle LocalConfigInit(int32_t timeoutMs, LocalConfigType type, const char* clientIp,
                                               const char* clientMac, const char* gatewayIp, const char* gatewayMac,
                                               const char* deviceSn, const char* deviceMac, const char* user,
                                               const char* password) {
    if (!given(clientIp) || !given(deviceSn) || !ConfigTextPasses(clientIp) || !ConfigTextPasses(deviceSn))
        return nullptr;
    for (const char* optional : {clientMac, gatewayIp, gatewayMac, deviceMac})
        if (given(optional) && !ConfigTextPasses(optional)) return nullptr;
    const devsetup::SettingType* setting = devsetup::settingType(type);
    if (!setting) return nullptr;
    LocalConfigRecord* record = nullptr;
    try {
        record = new LocalConfigRecord;
        record->timeoutMs = timeoutMs;
        record->clientIp = clientIp;
        record->clientMac = clientMac ? clientMac : "";
        record->gatewayIp = gatewayIp ? gatewayIp : "";
        record->gatewayMac = gatewayMac ? gatewayMac : "";
        record->deviceSn = deviceSn;
        record->deviceMac = deviceMac ? deviceMac : "";
        record->user = user ? user : "";
        record->password = password ? password : "";
        record->type = setting;
    } catch (const std::exception&) {
        delete record;
        return nullptr;
    }
    record->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!record->mutex || !config::liveHandles().add(record, kLocalConfigMagic)) {
        if (record->mutex) CloseHandle(record->mutex);
        delete record;
        return nullptr;
    }
    return record;
}

DEVSETUP_API int32_t LocalConfigAdd(LocalConfigHandle handle, LocalConfigItemId itemId, const char* value,
                                    int32_t replace) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        // replace matters only for general configuration entries
        return r.type->configEntries ? devsetup::addEntryItem(r, itemId, value, replace)
                                     : devsetup::addItem(r, itemId, value);
    });
}

DEVSETUP_API int32_t LocalConfigRemove(LocalConfigHandle handle, LocalConfigItemId itemId) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        return r.type->configEntries ? devsetup::removeEntryItem(r, itemId) : devsetup::removeItem(r, itemId);
    });
}

DEVSETUP_API int32_t LocalConfigRemoveAll(LocalConfigHandle handle) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        if (r.type->configEntries)
            devsetup::removeAllEntryItems(r);
        else
            devsetup::removeAllItems(r);
        return CONFIG_OK;
    });
}

DEVSETUP_API int32_t LocalConfigExport(LocalConfigHandle handle, LocalConfigItemId itemId, char* buffer, int32_t size) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        if (!buffer || size <= 0) return CONFIG_ERROR_ARGUMENT;
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::string text;
        const int32_t code = r.type->configEntries ? devsetup::exportEntryItem(r, itemId, &text)
                                                   : devsetup::exportItem(r, itemId, &text);
        if (code != CONFIG_OK) return code;
        std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size) - 1));
        return CONFIG_OK;
    });
}

DEVSETUP_API int32_t LocalConfigQueryErrorCode(LocalConfigHandle handle) {
    Call call(handle, kLocalConfigMagic);
    return call ? call->lastError : -1;
}

DEVSETUP_API int32_t LocalConfigQueryExecute(LocalConfigHandle handle) {
    return onHandle(handle, [](LocalConfigRecord& r) -> int32_t {
        if (!r.type->queryRuns) return CONFIG_ERROR_UNSUPPORTED;
        return r.type->configEntries ? devsetup::runEntryExecution(r, false)
                                     : devsetup::runLocalConfigExchange(r, false);
    });
}

DEVSETUP_API int32_t LocalConfigCommitExecute(LocalConfigHandle handle) {
    return onHandle(handle, [](LocalConfigRecord& r) -> int32_t {
        if (!r.type->commitRuns) return CONFIG_ERROR_UNSUPPORTED;
        return r.type->configEntries ? devsetup::runEntryExecution(r, true) : devsetup::runLocalConfigExchange(r, true);
    });
}

DEVSETUP_API int32_t LocalConfigUninit(LocalConfigHandle handle) {
    // Out of the table first; the record goes once a call still running on it has let go.
    if (!handle || !config::liveHandles().retire(handle, kLocalConfigMagic)) return -1;
    auto* record = static_cast<LocalConfigRecord*>(handle);
    record->lastError = CONFIG_OK;
    CloseHandle(record->mutex);
    delete record;
    return 0;
}
