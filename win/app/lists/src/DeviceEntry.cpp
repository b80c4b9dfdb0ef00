/*
 * Creates, fills and frees the records behind the rows of the device lists, and builds those rows.
 * An entry comes zeroed from NewDeviceEntry and takes its values from a cloud reply, a LAN scan
 * record or a typed address; its pointer then travels as the tag of its row. Code that has kept an
 * entry pointer for a while asks FindLiveEntry whether a row still carries it before using it.
 * Text fields have fixed widths, so longer text is cut on the way in.
 */
#include "lists/DeviceEntry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "skin/UIlib.h"

// The layout the property pages and device windows share.
static_assert(sizeof(DeviceEntry::address) == 32 && sizeof(DeviceEntry::serial) == 64 &&
              sizeof(DeviceEntry::name) == 128 && sizeof(DeviceEntry::account) == 32 &&
              sizeof(DeviceEntry::oemId) == 128 && sizeof(DeviceEntry::lanAddress) == 32 &&
              sizeof(DeviceEntry::mac) == 32 && sizeof(DeviceEntry::stunPort) == 64);
static_assert(sizeof(EntryCredentials) == 68);
// Holds for 64-bit builds only: the handle fills bytes 8 to 15, the values start at 16, and no
// tail padding may follow them.
static_assert(sizeof(void*) == 8 && offsetof(PageBlock, handle) == 8 && offsetof(PageBlock, values) == 16 &&
              sizeof(PageBlock) == 16 + kPageValuesSize);
static_assert(offsetof(DeviceEntry, furtherHandle) ==
              offsetof(DeviceEntry, blocks) + kPageBlockCount * sizeof(PageBlock));
static_assert(offsetof(DeviceEntry, name) == offsetof(DeviceEntry, serial) + 64);
static_assert(sizeof(DeviceEntry::propertyWindow) == sizeof(void*));

DeviceEntry* NewDeviceEntry() {
    // calloc leaves the texts empty, the window pointers null and loginLevel at 0, and ties the
    // entry to std::free in FreeDeviceEntry.
    auto* entry = static_cast<DeviceEntry*>(std::calloc(1, sizeof(DeviceEntry)));
    if (!entry) return nullptr;
    entry->initResult = -1;
    entry->registerResult = -1;
    entry->netMode = -1;
    return entry;
}

void FreeDeviceEntry(DeviceEntry* entry) {
    if (!entry) return;
    // The credentials live only in memory, and not beyond the entry.
    volatile char* p = reinterpret_cast<volatile char*>(&entry->enteredCredentials);
    // Runs 3 * 68 = 204 bytes from enteredCredentials on, so the three credential blocks must stay
    // adjacent. Volatile keeps these writes from being dropped as dead stores ahead of the free.
    for (size_t i = 0; i < 3 * sizeof(EntryCredentials); ++i)
        p[i] = 0;
    std::free(entry);
}

void CopyEntryText(char* field, size_t width, const char* text) {
    if (!field || width == 0) return;
    // Clearing the whole field removes the tail of a longer earlier text and supplies the
    // terminator: a width of 32 keeps at most 31 characters. Null text leaves the field empty.
    std::memset(field, 0, width);
    if (text) std::strncpy(field, text, width - 1);
}

namespace {
std::string exportCloud(RemoteServiceHandle reply, uint32_t key, int32_t size) {
    std::string buffer(size_t(size), '\0');
    // A failed export becomes an empty string, which std::atoi later reads as 0. The size must be
    // at least 1.
    if (Exports().RemoteServiceExport(reply, RemoteServiceItemId(key), buffer.data(), size) != 0) return {};
    buffer[size_t(size) - 1] = '\0';
    return buffer.c_str();
}
std::string exportScan(LocalDeviceScanHandle scan, ScanItemId item) {
    char buffer[128] = {};
    if (Exports().LocalDeviceScanExportInfo(scan, item, buffer, sizeof buffer) != 0) return {};
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}
} // namespace

void FillFromCloud(DeviceEntry& entry, RemoteServiceHandle reply, uint32_t listBase, int32_t i) {
    // A row owns 64 consecutive item ids: the name (field 1) of row 2 is at listBase + 2 * 64 + 1
    // = listBase + 129.
    const uint32_t base = listBase + 64u * uint32_t(i);
    auto field = [&](uint32_t f, int32_t size = 128) { return exportCloud(reply, base + f, size); };
    entry.index = i;
    entry.manual = 0;
    VQ_ENTRY_TEXT(entry, serial, field(0).c_str());
    VQ_ENTRY_TEXT(entry, name, field(1).c_str());
    VQ_ENTRY_TEXT(entry, account, field(2).c_str());
    entry.online = std::atoi(field(3).c_str());
    VQ_ENTRY_TEXT(entry, devAttr, field(26).c_str());
    VQ_ENTRY_TEXT(entry, platform, field(27).c_str());
    VQ_ENTRY_TEXT(entry, hwCaps, field(28).c_str());
    VQ_ENTRY_TEXT(entry, firmwareVersion, field(29).c_str());
    VQ_ENTRY_TEXT(entry, hairpin, field(30).c_str());
    VQ_ENTRY_TEXT(entry, localAddrInfo, field(31).c_str());
    VQ_ENTRY_TEXT(entry, sipServerName, field(8, 64).c_str());
    VQ_ENTRY_TEXT(entry, sipServerDomain, field(9, 64).c_str());
    VQ_ENTRY_TEXT(entry, sipServerIp, field(10, 64).c_str());
    VQ_ENTRY_TEXT(entry, sipServerPort, field(11, 64).c_str());
    VQ_ENTRY_TEXT(entry, stunServer, field(20, 64).c_str());
    VQ_ENTRY_TEXT(entry, stunPort, field(21, 64).c_str());
    if (listBase == kCloudLoginListBase) VQ_ENTRY_TEXT(entry, oemId, field(4).c_str());
}

// The exports read the record the scan currently stands on, so the caller seeks first; index is
// merely stored, for later seeks.
void FillFromScan(DeviceEntry& entry, LocalDeviceScanHandle scan, int32_t index) {
    entry.index = index;
    entry.manual = 0;
    entry.port = std::atoi(exportScan(scan, SCAN_ITEM_PORT).c_str());
    VQ_ENTRY_TEXT(entry, name, exportScan(scan, SCAN_ITEM_NAME).c_str());
    VQ_ENTRY_TEXT(entry, serial, exportScan(scan, SCAN_ITEM_SN).c_str());
    VQ_ENTRY_TEXT(entry, firmwareVersion, exportScan(scan, SCAN_ITEM_CURRENTVERSION).c_str());
    VQ_ENTRY_TEXT(entry, lanAddress, exportScan(scan, SCAN_ITEM_ETHIP).c_str());
    VQ_ENTRY_TEXT(entry, mac, exportScan(scan, SCAN_ITEM_MAC).c_str());
    VQ_ENTRY_TEXT(entry, platform, exportScan(scan, SCAN_ITEM_PLATFORM).c_str());
    VQ_ENTRY_TEXT(entry, hwCaps, exportScan(scan, SCAN_ITEM_HWCAPS).c_str());
    entry.online = std::atoi(exportScan(scan, SCAN_ITEM_NETSTATUS).c_str());
    (void)exportScan(scan, SCAN_ITEM_OEMID); // read as the scan is read, not kept
}

void FillByAddress(DeviceEntry& entry, int32_t rowsBefore, const char* address, int32_t port) {
    entry.index = rowsBefore;
    entry.manual = 1;
    entry.port = port;
    VQ_ENTRY_TEXT(entry, address, address);
    VQ_ENTRY_TEXT(entry, lanAddress, address);
    VQ_ENTRY_TEXT(entry, name, "");
    // One space, not an empty text: GatePasses refuses an entry whose serial starts with the
    // terminator.
    VQ_ENTRY_TEXT(entry, serial, " ");
    entry.online = 2;
}

DuiLib::CListTextElementUI* MakeDeviceRow(DeviceEntry* entry) {
    auto* row = new DuiLib::CListTextElementUI;
    row->SetFixedHeight(kDeviceRowHeight);
    row->SetTag(reinterpret_cast<UINT_PTR>(entry));
    return row;
}

const char* KeepRowText(DuiLib::CListTextElementUI* row, const std::string& text) {
    if (!row) return "";
    row->SetUserData(text);
    return row->GetUserData().c_str();
}

// The value is compared as a number and not dereferenced, so a pointer to an entry already freed
// may be passed. Zero is refused because it would match a row without a tag.
DeviceEntry* FindLiveEntry(DuiLib::CListUI* list, uintptr_t value) {
    if (!list || value == 0) return nullptr;
    for (int i = 0; i < list->GetCount(); ++i)
        if (DuiLib::CControlUI* row = list->GetItemAt(i); row && row->GetTag() == value)
            return reinterpret_cast<DeviceEntry*>(value);
    return nullptr;
}
