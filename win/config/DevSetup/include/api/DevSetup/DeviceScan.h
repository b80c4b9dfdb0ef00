// The camera scan (the LocalDeviceScan family of handles): "search ipcam" broadcast from every
// local adapter at once, one record per camera that answers before the time-out, read through a
// cursor. Every export but Init, QueryCount, QueryErrorCode and Uninit returns 0 on success and -1
// on failure, the reason then being the handle's last error (config/ConfigError.h); a pointer
// that is not a live scan handle gives -1 and records nothing.
#pragma once

#include <cstdint>

#include "DevSetup/DevSetup.h"

typedef void* LocalDeviceScanHandle;
typedef uint32_t ScanItemId;

// The items of a scan: the target address, and the texts of the record under the cursor.
enum : ScanItemId {
    SCAN_ITEM_ADAPTER_IP = 0xFF000003, // the local adapter the answer came through
    SCAN_ITEM_ADAPTER_MAC = 0xFF000004,
    SCAN_ITEM_GATEWAY_IP = 0xFF000005,
    SCAN_ITEM_GATEWAY_MAC = 0xFF000006,
    SCAN_ITEM_TARGET_ADDRESS = 0xFF000007, // settable; absent: the limited broadcast
    SCAN_ITEM_DEV_VER = 0xFF000008,        // from here on the elements of the camera's answer
    SCAN_ITEM_RESULT = 0xFF000009,
    SCAN_ITEM_REBOOT = 0xFF00000A,
    SCAN_ITEM_CHARSET = 0xFF00000B,
    SCAN_ITEM_NAME = 0xFF00000C, // in the ANSI code page
    SCAN_ITEM_SN = 0xFF00000D,
    SCAN_ITEM_MAC = 0xFF00000E,
    SCAN_ITEM_MODEL = 0xFF00000F, // in the ANSI code page
    SCAN_ITEM_HARDVERSION = 0xFF000010,
    SCAN_ITEM_CURRENTVERSION = 0xFF000011,
    SCAN_ITEM_FACTORYVERSION = 0xFF000012,
    SCAN_ITEM_INTVERSION = 0xFF000013,
    SCAN_ITEM_OEMID = 0xFF000014,        // in the ANSI code page
    SCAN_ITEM_MANUFACTURER = 0xFF000015, // in the ANSI code page
    SCAN_ITEM_CUSTOM = 0xFF000016,       // in the ANSI code page
    SCAN_ITEM_ETHIP = 0xFF000017,
    SCAN_ITEM_ETHMASK = 0xFF000018,
    SCAN_ITEM_ETHFLAGS = 0xFF000019,
    SCAN_ITEM_WIFIIP = 0xFF00001A,
    SCAN_ITEM_WIFIMASK = 0xFF00001B,
    SCAN_ITEM_WIFIFLAGS = 0xFF00001C,
    SCAN_ITEM_ESSID = 0xFF00001D,
    SCAN_ITEM_PORT = 0xFF00001E,
    SCAN_ITEM_RTP = 0xFF00001F,
    SCAN_ITEM_NETSTATUS = 0xFF000020, // "1" when registered, else "0"
    SCAN_ITEM_MODE = 0xFF000021,
    SCAN_ITEM_PLATFORM = 0xFF000022, // "ZEP6710" when the camera names none
    SCAN_ITEM_HWCAPS = 0xFF000023,   // "0xFFFFFFFF" when the camera names none
};

// Each filter may be null or empty (none); a given one must be 7-bit ASCII without the forbidden
// characters. clientIp scans from that adapter only; deviceSn asks for and accepts only that
// camera; acceptEmptySn lets one camera without a serial number be recorded.
DEVSETUP_API LocalDeviceScanHandle LocalDeviceScanInit(int32_t timeoutMs, const char* clientIp, const char* deviceSn,
                                                       const char* deviceMac, int32_t acceptEmptySn);
DEVSETUP_API int32_t LocalDeviceScanAddInfo(LocalDeviceScanHandle handle, ScanItemId itemId, const char* value);
DEVSETUP_API int32_t LocalDeviceScanRemoveInfo(LocalDeviceScanHandle handle, ScanItemId itemId);
DEVSETUP_API int32_t LocalDeviceScanRemoveAllInfo(LocalDeviceScanHandle handle);
// Blocks for the whole time-out; 0 when at least one camera was recorded.
DEVSETUP_API int32_t LocalDeviceScanExecute(LocalDeviceScanHandle handle);
// Writes at most outLen - 1 bytes and always terminates; out is zeroed first.
DEVSETUP_API int32_t LocalDeviceScanExportInfo(LocalDeviceScanHandle handle, ScanItemId itemId, char* out,
                                               int32_t outLen);
DEVSETUP_API int32_t LocalDeviceScanSeekToFirst(LocalDeviceScanHandle handle);
DEVSETUP_API int32_t LocalDeviceScanSeekToNext(LocalDeviceScanHandle handle);
DEVSETUP_API int32_t LocalDeviceScanSeekToItem(LocalDeviceScanHandle handle, int32_t index);
DEVSETUP_API int32_t LocalDeviceScanQueryCount(LocalDeviceScanHandle handle);
DEVSETUP_API int32_t LocalDeviceScanQueryErrorCode(LocalDeviceScanHandle handle);
DEVSETUP_API int32_t LocalDeviceScanUninit(LocalDeviceScanHandle handle);
