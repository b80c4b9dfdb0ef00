// The LocalWirelessScan exports: each finds its handle among the live ones, holds the handle's
// mutex for its whole run (Execute included) and keeps the outcome as the handle's last error.
#include "DevSetup/WirelessScan.h"
#include "HandleFrame.h"
#include "devsetup/ScanItems.h"
#include "devsetup/WirelessScan.h"

using devsetup::kWirelessScanMagic;
using devsetup::LocalWirelessScanRecord;
using Record = LocalWirelessScanRecord;

namespace {

// Fixes the record type and magic for this family, so the exports below only state what to do with
// the locked record.
template <class Work> int32_t onHandle(LocalWirelessScanHandle handle, Work work) {
    return devsetup::onLiveHandle<Record>(handle, kWirelessScanMagic, work);
}

} // namespace

DEVSETUP_API LocalWirelessScanHandle LocalWirelessScanInit(int32_t timeoutMs, const char* clientIp,
                                                           const char* clientMac, const char* gatewayIp,
                                                           const char* gatewayMac, const char* deviceSn,
                                                           const char* deviceMac, const char* user,
                                                           const char* password) {
    const devsetup::ClientTexts texts{clientIp, clientMac, gatewayIp, gatewayMac, deviceSn, deviceMac, user, password};
    // The texts are checked before a handle exists, so a refusal shows only as null and leaves no
    // error code to query.
    if (!texts.pass()) return nullptr;
    return devsetup::newHandle<Record>(kWirelessScanMagic, [&](Record& r) {
        r.timeoutMs = timeoutMs;
        // Runs while the record is being set up, before the caller has the handle.
        texts.copyTo(r);
    });
}

DEVSETUP_API int32_t LocalWirelessScanAddInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId,
                                              const char* value) {
    // Only user, password and camera address can be set this way; other items give
    // CONFIG_ERROR_ARGUMENT.
    return onHandle(handle, [&](Record& r) { return devsetup::addSurveyItem(r, itemId, value); });
}

DEVSETUP_API int32_t LocalWirelessScanRemoveInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId) {
    return onHandle(handle, [&](Record& r) { return devsetup::removeSurveyItem(r, itemId); });
}

DEVSETUP_API int32_t LocalWirelessScanRemoveAllInfo(LocalWirelessScanHandle handle) {
    return onHandle(handle, [](Record& r) {
        // Clears the three caller-set texts only. Networks already found stay listed and can still
        // be exported.
        devsetup::removeAllSurveyItems(r);
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVSETUP_API int32_t LocalWirelessScanExecute(LocalWirelessScanHandle handle) {
    // The lock is held through the whole network exchange, so another thread using the same handle
    // waits until the scan ends. Each run begins by clearing the networks of the one before.
    return onHandle(handle, [](Record& r) { return devsetup::runWirelessScan(r); });
}

DEVSETUP_API int32_t LocalWirelessScanExportInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId, char* out,
                                                 int32_t outLen) {
    // Network items come from the entry chosen by the last seek, while user, password and address
    // items need no seek.
    return devsetup::exportToBuffer<Record>(handle, kWirelessScanMagic, out, outLen, [&](Record& r, std::string* text) {
        return devsetup::exportSurveyItem(r, itemId, text);
    });
}

DEVSETUP_API int32_t LocalWirelessScanSeekToFirst(LocalWirelessScanHandle handle) {
    // Moves the cursor that LocalWirelessScanExportInfo reads. To walk the results, start here and
    // go on with LocalWirelessScanSeekToNext until it no longer returns CONFIG_OK.
    return onHandle(handle, [](Record& r) { return r.networks.seekToFirst(); });
}

DEVSETUP_API int32_t LocalWirelessScanSeekToNext(LocalWirelessScanHandle handle) {
    return onHandle(handle, [](Record& r) { return r.networks.seekToNext(); });
}

DEVSETUP_API int32_t LocalWirelessScanSeekToItem(LocalWirelessScanHandle handle, int32_t index) {
    // The index is passed on as given; the list itself decides whether it is in range.
    return onHandle(handle, [&](Record& r) { return r.networks.seekToItem(index); });
}

DEVSETUP_API int32_t LocalWirelessScanQueryCount(LocalWirelessScanHandle handle) {
    // Uses countOf instead of onHandle because the result is a number of networks, not an error
    // code.
    return devsetup::countOf<Record>(handle, kWirelessScanMagic, [](Record& r) { return r.networks.count(); });
}

DEVSETUP_API int32_t LocalWirelessScanQueryErrorCode(LocalWirelessScanHandle handle) {
    // Bypasses onHandle so that asking for the code does not overwrite it.
    return devsetup::lastErrorOf<Record>(handle, kWirelessScanMagic);
}

DEVSETUP_API int32_t LocalWirelessScanUninit(LocalWirelessScanHandle handle) {
    // The handle must not be used after this call; a new scan needs a new LocalWirelessScanInit.
    return devsetup::releaseHandle<Record>(handle, kWirelessScanMagic);
}
