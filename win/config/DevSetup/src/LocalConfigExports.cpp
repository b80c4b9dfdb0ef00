// The LocalConfig exports: each finds its handle among the live ones, holds the handle's mutex
// for its whole run and keeps the outcome as the handle's last error.
#include "DevSetup/DevSetup.h"
#include "HandleFrame.h"
#include "devsetup/ConfigEntryItems.h"
#include "devsetup/LocalConfigExchange.h"
#include "devsetup/LocalConfigItems.h"
#include "devsetup/LocalConfigRecord.h"

using devsetup::kLocalConfigMagic;
using devsetup::LocalConfigRecord;

namespace {

// The frame of every export that works on a handle: -1 for a handle that is not a live one;
// otherwise last error 0, the work, and its code kept when it fails.
template <class Work> int32_t onHandle(LocalConfigHandle handle, Work work) {
    // The type is looked at before the work runs, so a type that refuses all fails here with the
    // handle's items untouched.
    return devsetup::onLiveHandle<LocalConfigRecord>(handle, kLocalConfigMagic, [&](LocalConfigRecord& r) -> int32_t {
        return r.type->refusesAll ? CONFIG_ERROR_UNSUPPORTED : work(r);
    });
}

} // namespace

DEVSETUP_API LocalConfigHandle LocalConfigInit(int32_t timeoutMs, LocalConfigType type, const char* clientIp,
                                               const char* clientMac, const char* gatewayIp, const char* gatewayMac,
                                               const char* deviceSn, const char* deviceMac, const char* user,
                                               const char* password) {
    const devsetup::ClientTexts texts{clientIp, clientMac, gatewayIp, gatewayMac, deviceSn, deviceMac, user, password};
    // A failure here gives just a null handle: there is no handle yet that could keep an error
    // code.
    if (!texts.pass()) return nullptr;
    const devsetup::SettingType* setting = devsetup::settingType(type);
    if (!setting) return nullptr;
    // The record is filled inside newHandle's callback. It keeps a pointer to the setting's
    // description, not a copy, so that description must outlive the handle.
    return devsetup::newHandle<LocalConfigRecord>(kLocalConfigMagic, [&](LocalConfigRecord& r) {
        r.timeoutMs = timeoutMs;
        texts.copyTo(r);
        r.type = setting;
    });
}

// For a type without configuration entries a new value takes the place of the held one whatever
// replace says, and a refused value leaves the held one as it was.
DEVSETUP_API int32_t LocalConfigAdd(LocalConfigHandle handle, LocalConfigItemId itemId, const char* value,
                                    int32_t replace) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        // replace matters only for general configuration entries
        return r.type->configEntries ? devsetup::addEntryItem(r, itemId, value, replace)
                                     : devsetup::addItem(r, itemId, value);
    });
}

// For a type without configuration entries, removing an item that holds nothing still succeeds,
// provided callers may change that item.
DEVSETUP_API int32_t LocalConfigRemove(LocalConfigHandle handle, LocalConfigItemId itemId) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        return r.type->configEntries ? devsetup::removeEntryItem(r, itemId) : devsetup::removeItem(r, itemId);
    });
}

DEVSETUP_API int32_t LocalConfigRemoveAll(LocalConfigHandle handle) {
    return onHandle(handle, [&](LocalConfigRecord& r) -> int32_t {
        // Neither branch reports a failure, so the call fails only for a bad handle or a type that
        // refuses all.
        if (r.type->configEntries)
            devsetup::removeAllEntryItems(r);
        else
            devsetup::removeAllItems(r);
        return CONFIG_OK;
    });
}

DEVSETUP_API int32_t LocalConfigExport(LocalConfigHandle handle, LocalConfigItemId itemId, char* buffer, int32_t size) {
    return onHandle(handle, [&](LocalConfigRecord& r) {
        // The item is first made as a string; the caller's buffer and its size are the business of
        // textIntoBuffer alone.
        return devsetup::textIntoBuffer(buffer, size, [&](std::string* text) {
            return r.type->configEntries ? devsetup::exportEntryItem(r, itemId, text)
                                         : devsetup::exportItem(r, itemId, text);
        });
    });
}

// Does not go through onHandle, which sets the last error to 0 before its work and would wipe the
// very code asked for.
DEVSETUP_API int32_t LocalConfigQueryErrorCode(LocalConfigHandle handle) {
    return devsetup::lastErrorOf<LocalConfigRecord>(handle, kLocalConfigMagic);
}

DEVSETUP_API int32_t LocalConfigQueryExecute(LocalConfigHandle handle) {
    return onHandle(handle, [](LocalConfigRecord& r) -> int32_t {
        // Refused before the exchange starts, so the held values and the last reply stay as they
        // were.
        if (!r.type->queryRuns) return CONFIG_ERROR_UNSUPPORTED;
        return r.type->configEntries ? devsetup::runEntryExecution(r, false)
                                     : devsetup::runLocalConfigExchange(r, false);
    });
}

DEVSETUP_API int32_t LocalConfigCommitExecute(LocalConfigHandle handle) {
    return onHandle(handle, [](LocalConfigRecord& r) -> int32_t {
        // A commit sends what the handle holds now. For a type without configuration entries, a
        // committed field that an earlier query filled and nobody changed goes back to the camera
        // with the queried text.
        if (!r.type->commitRuns) return CONFIG_ERROR_UNSUPPORTED;
        return r.type->configEntries ? devsetup::runEntryExecution(r, true) : devsetup::runLocalConfigExchange(r, true);
    });
}

// Also bypasses onHandle, so a handle whose type refuses all other work can still be released.
DEVSETUP_API int32_t LocalConfigUninit(LocalConfigHandle handle) {
    return devsetup::releaseHandle<LocalConfigRecord>(handle, kLocalConfigMagic);
}
