/*
 * Ties each scan item id to the reply element that fills it and to the rule for exporting it, and
 * turns an id into its table row. The scan stores the text of row i at index i of a record, so the
 * row order is also the storage order. A row added, removed or moved here must be matched in the
 * arithmetic of scanTextIndex.
 */
#include "devsetup/DeviceScanRecord.h"

namespace devsetup {

namespace {
constexpr uint32_t item(uint32_t number) {
    return kScanItemBase | number;
}
using E = ExportRule;
} // namespace

// {item, element, localText, export, fallback}
const ScanTextRule kScanTexts[kScanTextCount] = {
    {item(0x03), nullptr, false, E::Held, nullptr}, // the adapter's IP, MAC, gateway and gateway MAC
    {item(0x04), nullptr, false, E::Held, nullptr},
    {item(0x05), nullptr, false, E::Held, nullptr},
    {item(0x06), nullptr, false, E::Held, nullptr},
    {item(0x08), "dev_ver", false, E::Held, nullptr},
    {item(0x09), "result", false, E::Held, nullptr},
    {item(0x0A), "reboot", false, E::Held, nullptr},
    {item(0x0B), "charset", false, E::Held, nullptr},
    {item(0x0C), "name", true, E::Held, nullptr},
    {item(0x0D), "sn", false, E::Held, nullptr},
    {item(0x0E), "mac", false, E::Held, nullptr},
    {item(0x0F), "model", true, E::Held, nullptr},
    {item(0x10), "hardversion", false, E::Held, nullptr},
    {item(0x11), "currentversion", false, E::Held, nullptr},
    {item(0x12), "factoryversion", false, E::Held, nullptr},
    {item(0x13), "intversion", false, E::Held, nullptr},
    {item(0x14), "oemid", true, E::Held, nullptr},
    {item(0x15), "manufacturer", true, E::Held, nullptr},
    {item(0x16), "custom", true, E::Held, nullptr},
    {item(0x17), "ethip", false, E::Held, nullptr},
    {item(0x18), "ethmask", false, E::Held, nullptr},
    {item(0x19), "ethflags", false, E::Held, nullptr},
    {item(0x1A), "wifiip", false, E::Held, nullptr},
    {item(0x1B), "wifimask", false, E::Held, nullptr},
    {item(0x1C), "wififlags", false, E::Held, nullptr},
    {item(0x1D), "essid", false, E::Held, nullptr},
    {item(0x1E), "port", false, E::Held, nullptr},
    {item(0x1F), "rtp", false, E::Held, nullptr},
    {item(0x20), "netstatus", false, E::Netstatus, nullptr},
    {item(0x21), "mode", false, E::Held, nullptr},
    {item(0x22), "platform", false, E::HeldOrDefault, kDefaultPlatform},
    {item(0x23), "hwcaps", false, E::HeldOrDefault, kDefaultHwcaps},
};

// Gives -1 for an id without a text. The range is tested on the whole id before the subtraction,
// since an id below the base would wrap around.
int scanTextIndex(uint32_t item) {
    if (item < kScanFirstItem || item > kScanLastItem || item == kScanTargetItem) return -1;
    const int number = static_cast<int>(item - kScanItemBase);
    // Numbers start at 0x03 and skip 0x07: 0x06 gives row 3, 0x08 gives row 4 and 0x23 gives row
    // 31, the last. 0x07 itself would come out as 3, the row of 0x06, so it must not get this far.
    return number < 7 ? number - 3 : number - 4;
}

} // namespace devsetup
