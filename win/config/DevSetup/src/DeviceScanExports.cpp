// The LocalDeviceScan exports: each finds its handle among the live ones, holds the handle's
// mutex for its whole run (Execute included) and keeps the outcome as the handle's last error.
#include "DevSetup/DeviceScan.h"
#include "HandleFrame.h"
#include "devsetup/DeviceScan.h"
#include "devsetup/ScanItems.h"

using devsetup::kDeviceScanMagic;
using devsetup::LocalDeviceScanRecord;
using Record = LocalDeviceScanRecord;

namespace {

// Fixes the record type and the magic for the exports below, so each one supplies only its work
// and the code that work returns.
template <class Work> int32_t onHandle(LocalDeviceScanHandle handle, Work work) {
    return devsetup::onLiveHandle<Record>(handle, kDeviceScanMagic, work);
}

} // namespace

// The three filters are optional: a null or empty text means no filter and skips the check. A
// non-empty one that fails the check gives a null handle before any record is made.
DEVSETUP_API LocalDeviceScanHandle LocalDeviceScanInit(int32_t timeoutMs, const char* clientIp, const char* deviceSn,
                                                       const char* deviceMac, int32_t acceptEmptySn) {
    for (const char* filter : {clientIp, deviceSn, deviceMac})
        if (filter && *filter && !ConfigTextPasses(filter)) return nullptr;
    return devsetup::newHandle<Record>(kDeviceScanMagic, [&](Record& r) {
        r.timeoutMs = timeoutMs;
        // A std::string must not be built from a null pointer, so null becomes empty, which the
        // scan reads as no filter.
        r.adapterFilter = clientIp ? clientIp : "";
        r.serialFilter = deviceSn ? deviceSn : "";
        r.macFilter = deviceMac ? deviceMac : "";
        r.acceptEmptySn = acceptEmptySn;
    });
}

DEVSETUP_API int32_t LocalDeviceScanAddInfo(LocalDeviceScanHandle handle, ScanItemId itemId, const char* value) {
    return onHandle(handle, [&](Record& r) { return devsetup::addScanItem(r, itemId, value); });
}

DEVSETUP_API int32_t LocalDeviceScanRemoveInfo(LocalDeviceScanHandle handle, ScanItemId itemId) {
    return onHandle(handle, [&](Record& r) { return devsetup::removeScanItem(r, itemId); });
}

DEVSETUP_API int32_t LocalDeviceScanRemoveAllInfo(LocalDeviceScanHandle handle) {
    return onHandle(handle, [](Record& r) { return devsetup::removeScanItem(r, SCAN_ITEM_TARGET_ADDRESS); });
}

// The run clears the tag and the records before anything can fail, so a scan that ends in an error
// has also dropped the earlier results. Finding no camera is an error code too, not success with a
// count of 0.
DEVSETUP_API int32_t LocalDeviceScanExecute(LocalDeviceScanHandle handle) {
    return onHandle(handle, [](Record& r) { return devsetup::runDeviceScan(r); });
}

// The buffer is zeroed even when the handle turns out to be bad. With outLen 8 at most 7 bytes are
// copied, and the last zero ends the text.
DEVSETUP_API int32_t LocalDeviceScanExportInfo(LocalDeviceScanHandle handle, ScanItemId itemId, char* out,
                                               int32_t outLen) {
    return devsetup::exportToBuffer<Record>(handle, kDeviceScanMagic, out, outLen, [&](Record& r, std::string* text) {
        return devsetup::exportScanItem(r, itemId, text);
    });
}

DEVSETUP_API int32_t LocalDeviceScanSeekToFirst(LocalDeviceScanHandle handle) {
    return onHandle(handle, [](Record& r) { return r.records.seekToFirst(); });
}

// The position belongs to the handle's record list, so threads that walk one handle move the same
// position.
DEVSETUP_API int32_t LocalDeviceScanSeekToNext(LocalDeviceScanHandle handle) {
    return onHandle(handle, [](Record& r) { return r.records.seekToNext(); });
}

DEVSETUP_API int32_t LocalDeviceScanSeekToItem(LocalDeviceScanHandle handle, int32_t index) {
    return onHandle(handle, [&](Record& r) { return r.records.seekToItem(index); });
}

// The count travels beside the result code, so a count of 3 is not taken for error 3; 0 means no
// records and -1 a failed call.
DEVSETUP_API int32_t LocalDeviceScanQueryCount(LocalDeviceScanHandle handle) {
    return devsetup::countOf<Record>(handle, kDeviceScanMagic, [](Record& r) { return r.records.count(); });
}

DEVSETUP_API int32_t LocalDeviceScanQueryErrorCode(LocalDeviceScanHandle handle) {
    return devsetup::lastErrorOf<Record>(handle, kDeviceScanMagic);
}

DEVSETUP_API int32_t LocalDeviceScanUninit(LocalDeviceScanHandle handle) {
    return devsetup::releaseHandle<Record>(handle, kDeviceScanMagic);
}
