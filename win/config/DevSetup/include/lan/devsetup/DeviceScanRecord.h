// The record behind a LocalDeviceScan handle, and the camera records it lists. Field order
// follows the handle's documented layout: mutex, magic, last error, then the scan's settings.
#pragma once

#include <cstdint>
#include <string>

#include "devsetup/ScanList.h"
#include "devsetup/SettingTypes.h"
#include "w32/windows.h"

namespace devsetup {

constexpr uint32_t kDeviceScanMagic = 0x4C44534D; // "MSDL" in memory
constexpr const char* kSearchCommand = "search ipcam";

// The item keys of a scan: 0xFF in the top byte, the text's number below.
constexpr uint32_t kScanItemBase = 0xFF000000;
constexpr uint32_t kScanTargetItem = kScanItemBase | 7;
constexpr uint32_t kScanFirstItem = kScanItemBase | 3;
constexpr uint32_t kScanLastItem = kScanItemBase | 0x23;
constexpr int kScanTextCount = 32; // items 3 to 6 and 8 to 0x23

// One text of a camera record: where it comes from and how it is given out.
struct ScanTextRule {
    uint32_t item;
    const char* element; // in the answer; null for the adapter's own addresses
    bool localText;      // received as UTF-8, held in the ANSI code page
    ExportRule exportAs; // Held, HeldOrDefault (with fallback) or Netstatus
    const char* fallback;
};

// The 32 texts in item order.
extern const ScanTextRule kScanTexts[kScanTextCount];
// The position of an item's text in a record; -1 for an item that is no record text.
int scanTextIndex(uint32_t item);

// One camera. An absent text is empty; the serial number is always there, possibly empty.
struct ScanDeviceRecord : ScanListEntry {
    std::string texts[kScanTextCount];
    const std::string& text(uint32_t item) const { return texts[scanTextIndex(item)]; }
    std::string& text(uint32_t item) { return texts[scanTextIndex(item)]; }
};

struct LocalDeviceScanRecord {
    HANDLE mutex = nullptr;
    uint32_t magic = kDeviceScanMagic;
    int32_t lastError = 0;
    int32_t timeoutMs = 0;
    std::string tag; // of the latest scan
    std::string command = kSearchCommand;
    // Empty when not given.
    std::string adapterFilter, serialFilter, macFilter;
    int32_t acceptEmptySn = 0;
    std::string targetAddress; // empty: the limited broadcast
    ScanList<ScanDeviceRecord> records;
};

} // namespace devsetup
