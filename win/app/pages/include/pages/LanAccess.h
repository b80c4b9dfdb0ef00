// The LAN side of the pages: opening a configuration handle from the LAN device window's scan
// record of the entry, the records' long-lived handles (opened by the pages only while the field
// is empty, released only by the LAN device window), and the get and set patterns over DevSetup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lists/DeviceEntry.h"
#include "pages/PageRecords.h"

class CWnd;

namespace pages {

class PageMessenger;

inline constexpr int32_t kLanTimeoutMs = 5000;

// A handle of type for the entry: the scan positioned on the entry's list index, the adapter and
// gateway addresses and the serial number exported from it, and the administrator pair kept in
// the entry. Null when the scan has no such record or the library refuses. The caller owns it.
LocalConfigHandle OpenLanHandle(LocalDeviceScanHandle scan, const DeviceEntry& entry, int32_t type);
// The same on the LAN device window's last scan.
LocalConfigHandle OpenLanHandle(const DeviceEntry& entry, int32_t type);

// A handle opened for one operation and freed when the scope ends (the name page's write, the
// maintenance page's HTTP port query).
class ShortLivedHandle {
public:
    ShortLivedHandle(const DeviceEntry& entry, int32_t type) : handle_(OpenLanHandle(entry, type)) {}
    ~ShortLivedHandle();
    ShortLivedHandle(const ShortLivedHandle&) = delete;
    ShortLivedHandle& operator=(const ShortLivedHandle&) = delete;
    LocalConfigHandle Get() const { return handle_; }

private:
    LocalConfigHandle handle_;
};

// The record's handle of the type the record table gives, opened when the field is empty; the
// field's handle (null when it could not be opened or the record opens none).
LocalConfigHandle EnsureRecordHandle(DeviceEntry& entry, int record);
// The further handle of the two network pages (type 12), opened by whichever comes first.
LocalConfigHandle EnsureFurtherHandle(DeviceEntry& entry);

// How a LAN exchange ended.
struct LanResult {
    bool ok = false;
    bool noHandle = false; // nothing was sent
    int32_t error = 0;     // LocalConfigQueryErrorCode after a failed call
};

// Get on a generic handle: every key added (no value, replace 1), stopping at the first failure;
// the query; each value exported into its slot.
LanResult LanGetGeneric(LocalConfigHandle handle, const std::vector<ValueSlot>& slots);
// Get on a typed handle (types 2, 3, 4, 5): the query, then each field exported.
LanResult LanGetTyped(LocalConfigHandle handle, const std::vector<ValueSlot>& slots);
// Set on a generic handle: everything removed, the entry's administrator pair added again (so a
// password changed since the handle was opened is the one used), every change (replace 1)
// stopping at the first failure, then the commit.
LanResult LanSetGeneric(LocalConfigHandle handle, const DeviceEntry& entry, const ChangeList& changes);
// Set on a typed handle: every change (replace 1) stopping at the first failure, then the commit.
LanResult LanSetTyped(LocalConfigHandle handle, const ChangeList& changes);
// A one-shot command (types 6, 7, 8): field 12 of the type with the value, then the commit.
LanResult LanCommand(LocalConfigHandle handle, int32_t type, const char* value);

// Tells the user of a failed exchange: operation is 117, 118 or the command's own title text.
// Without a handle: the operation text and 116; else the code's text too. Style 16.
void ReportLanFailure(PageMessenger& messenger, CWnd* page, uint32_t titleId, const std::string& operation,
                      const LanResult& result);

} // namespace pages
