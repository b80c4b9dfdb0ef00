// The Wi-Fi survey (the LocalWirelessScan family of handles): one camera, named by its serial
// number, is asked for the wireless networks it hears and answers with one datagram per network;
// the networks are read through a cursor. Return values and errors as for the camera scan
// (DevSetup/DeviceScan.h).
#pragma once

#include <cstdint>

#include "DevSetup/DevSetup.h"

typedef void* LocalWirelessScanHandle;
typedef uint32_t WifiScanItemId;

enum : WifiScanItemId {
    WIFI_SCAN_ITEM_USER = 0xFE000001, // settable
    WIFI_SCAN_ITEM_PASSWORD = 0xFE000002,
    WIFI_SCAN_ITEM_CLIENT_IP = 0xFE000003, // 3 to 6: the handle's addresses, echoed by the first answer
    WIFI_SCAN_ITEM_CLIENT_MAC = 0xFE000004,
    WIFI_SCAN_ITEM_GATEWAY_IP = 0xFE000005,
    WIFI_SCAN_ITEM_GATEWAY_MAC = 0xFE000006,
    WIFI_SCAN_ITEM_CAMERA_ADDRESS = 0xFE000007, // settable; absent: the limited broadcast
    WIFI_SCAN_ITEM_DEV_VER = 0xFE000008,        // 8 to 11: from the answers; none before one
    WIFI_SCAN_ITEM_RESULT = 0xFE000009,
    WIFI_SCAN_ITEM_REBOOT = 0xFE00000A,
    WIFI_SCAN_ITEM_CHARSET = 0xFE00000B,
    WIFI_SCAN_ITEM_ESSID = 0xFE00000C, // from here on the network under the cursor
    WIFI_SCAN_ITEM_ENCRYPTION = 0xFE00000D,
    WIFI_SCAN_ITEM_WPA = 0xFE00000E,
    WIFI_SCAN_ITEM_WPA2 = 0xFE00000F,
    WIFI_SCAN_ITEM_KEY_MANAGEMENT = 0xFE000010,
    WIFI_SCAN_ITEM_LINK_QUALITY = 0xFE000011,
};

// clientIp (an address of the adapter to ask from) and deviceSn are required; they and each given
// one of the other addresses must be 7-bit ASCII without the forbidden characters. User and
// password travel only inside the Base64 credentials.
DEVSETUP_API LocalWirelessScanHandle LocalWirelessScanInit(int32_t timeoutMs, const char* clientIp,
                                                           const char* clientMac, const char* gatewayIp,
                                                           const char* gatewayMac, const char* deviceSn,
                                                           const char* deviceMac, const char* user,
                                                           const char* password);
DEVSETUP_API int32_t LocalWirelessScanAddInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId, const char* value);
DEVSETUP_API int32_t LocalWirelessScanRemoveInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId);
DEVSETUP_API int32_t LocalWirelessScanRemoveAllInfo(LocalWirelessScanHandle handle);
// Blocks until the camera says it has listed every network, or the time-out.
DEVSETUP_API int32_t LocalWirelessScanExecute(LocalWirelessScanHandle handle);
DEVSETUP_API int32_t LocalWirelessScanExportInfo(LocalWirelessScanHandle handle, WifiScanItemId itemId, char* out,
                                                 int32_t outLen);
DEVSETUP_API int32_t LocalWirelessScanSeekToFirst(LocalWirelessScanHandle handle);
DEVSETUP_API int32_t LocalWirelessScanSeekToNext(LocalWirelessScanHandle handle);
DEVSETUP_API int32_t LocalWirelessScanSeekToItem(LocalWirelessScanHandle handle, int32_t index);
DEVSETUP_API int32_t LocalWirelessScanQueryCount(LocalWirelessScanHandle handle);
DEVSETUP_API int32_t LocalWirelessScanQueryErrorCode(LocalWirelessScanHandle handle);
DEVSETUP_API int32_t LocalWirelessScanUninit(LocalWirelessScanHandle handle);
