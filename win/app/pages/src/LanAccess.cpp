/*
 * Opens local configuration handles for scanned devices and runs gets, sets and commands on them.
 * Handles are opened on first use and kept in the device entry, so later calls for the same device
 * share them. The generic calls name each key they want, while the typed get relies on the type
 * its handle was opened with. Each exchange returns a LanResult that is ok, has no handle, or
 * carries the handle's error code, and ReportLanFailure turns it into a message.
 */
#include "pages/LanAccess.h"

#include "lists/LocalFrame.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"

namespace pages {

// Moves the scan to the device's item, reads its adapter, gateway and serial texts from there, and
// opens a handle with them and the stored admin credentials. Returns null when there is no scan or
// the item cannot be reached, so entry.index must belong to this same scan.
LocalConfigHandle OpenLanHandle(LocalDeviceScanHandle scan, const DeviceEntry& entry, int32_t type) {
    AppExports& x = Exports();
    if (!scan || x.LocalDeviceScanSeekToItem(scan, entry.index) != 0) return nullptr;
    char adapterIp[32], adapterMac[32], gatewayIp[32], gatewayMac[32], serial[128];
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_ADAPTER_IP, adapterIp, sizeof adapterIp);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_ADAPTER_MAC, adapterMac, sizeof adapterMac);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_GATEWAY_IP, gatewayIp, sizeof gatewayIp);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_GATEWAY_MAC, gatewayMac, sizeof gatewayMac);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_SN, serial, sizeof serial);
    return x.LocalConfigInit(kLanTimeoutMs, type, adapterIp, adapterMac, gatewayIp, gatewayMac, serial, nullptr,
                             entry.adminCredentials.user, entry.adminCredentials.password);
}

// Uses the application's shared scan, so its current item is moved as a side effect.
LocalConfigHandle OpenLanHandle(const DeviceEntry& entry, int32_t type) {
    return OpenLanHandle(app::Lan().scan, entry, type);
}

ShortLivedHandle::~ShortLivedHandle() {
    if (handle_) Exports().LocalConfigUninit(handle_);
}

// Opens the handle on first use and keeps it in the block. A failed open leaves null there, so the
// next call tries again. A record whose lanType is 0 is never opened here and returns whatever the
// block holds.
LocalConfigHandle EnsureRecordHandle(DeviceEntry& entry, int record) {
    const RecordUse* use = FindRecord(record);
    if (!use) return nullptr;
    PageBlock& block = entry.blocks[record];
    if (!block.handle && use->lanType != 0) block.handle = OpenLanHandle(entry, use->lanType);
    return block.handle;
}

// A second, generic handle per device, kept apart from the handles of the blocks.
LocalConfigHandle EnsureFurtherHandle(DeviceEntry& entry) {
    if (!entry.furtherHandle) entry.furtherHandle = OpenLanHandle(entry, kLanGeneric);
    return entry.furtherHandle;
}

namespace {

// Leaves ok at its default, which callers read as failure.
LanResult failed(LocalConfigHandle handle) {
    LanResult r;
    r.error = Exports().LocalConfigQueryErrorCode(handle);
    return r;
}

// Kept distinct from an error code, because without a handle there is nothing to ask for one.
LanResult noHandle() {
    LanResult r;
    r.noHandle = true;
    return r;
}

void exportAll(LocalConfigHandle handle, const std::vector<ValueSlot>& slots) {
    for (const ValueSlot& slot : slots) {
        // A slot without a buffer is passed over here, though LanGetGeneric has still asked for
        // its key.
        if (!slot.text || slot.size == 0) continue;
        Exports().LocalConfigExport(handle, static_cast<LocalConfigItemId>(slot.key), slot.text,
                                    static_cast<int32_t>(slot.size));
    }
}

} // namespace

// All keys are added before the single query, and the texts are written only after it succeeds, so
// a failed get leaves them as they were.
LanResult LanGetGeneric(LocalConfigHandle handle, const std::vector<ValueSlot>& slots) {
    if (!handle) return noHandle();
    AppExports& x = Exports();
    for (const ValueSlot& slot : slots)
        if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(slot.key), nullptr, 1) != 0) return failed(handle);
    if (x.LocalConfigQueryExecute(handle) != 0) return failed(handle);
    exportAll(handle, slots);
    LanResult r;
    r.ok = true;
    return r;
}

// No keys are added; the slots only choose which of the answers are copied out.
LanResult LanGetTyped(LocalConfigHandle handle, const std::vector<ValueSlot>& slots) {
    if (!handle) return noHandle();
    if (Exports().LocalConfigQueryExecute(handle) != 0) return failed(handle);
    exportAll(handle, slots);
    LanResult r;
    r.ok = true;
    return r;
}

LanResult LanSetGeneric(LocalConfigHandle handle, const DeviceEntry& entry, const ChangeList& changes) {
    if (!handle) return noHandle();
    AppExports& x = Exports();
    // The handle is reused, and an earlier get leaves its keys on it. Without this they would go
    // into the commit together with the changes.
    x.LocalConfigRemoveAll(handle);
    // The admin user and password go ahead of the changes in each generic set.
    if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(kLanUserKey), entry.adminCredentials.user, 1) != 0 ||
        x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(kLanPasswordKey), entry.adminCredentials.password, 1) !=
            0)
        return failed(handle);
    for (const PendingChange& change : changes)
        if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(change.key), change.value, 1) != 0)
            return failed(handle);
    if (x.LocalConfigCommitExecute(handle) != 0) return failed(handle);
    LanResult r;
    r.ok = true;
    return r;
}

// Adds neither credentials nor a cleanup, so the commit also covers whatever was already added to
// the handle.
LanResult LanSetTyped(LocalConfigHandle handle, const ChangeList& changes) {
    if (!handle) return noHandle();
    AppExports& x = Exports();
    for (const PendingChange& change : changes)
        if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(change.key), change.value, 1) != 0)
            return failed(handle);
    if (x.LocalConfigCommitExecute(handle) != 0) return failed(handle);
    LanResult r;
    r.ok = true;
    return r;
}

// Sends one value under the first field of the given type and commits it at once, so type has to
// match the handle.
LanResult LanCommand(LocalConfigHandle handle, int32_t type, const char* value) {
    if (!handle) return noHandle();
    AppExports& x = Exports();
    if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(LanKey(type, LOCAL_CONFIG_FIRST_TYPE_FIELD)), value,
                         1) != 0)
        return failed(handle);
    if (x.LocalConfigCommitExecute(handle) != 0) return failed(handle);
    LanResult r;
    r.ok = true;
    return r;
}

// Does nothing for a successful result, so callers can pass each result on without checking it
// first.
void ReportLanFailure(PageMessenger& messenger, CWnd* page, uint32_t titleId, const std::string& operation,
                      const LanResult& result) {
    if (result.ok) return;
    messenger.Show(page, result.noHandle ? RequestFailureText(operation) : LanFailureText(operation, result.error),
                   PageCaption(titleId), kStyleFailure);
}

} // namespace pages
