// DevSetup: LAN configuration of cameras (the LocalConfig family of handles) over the XML-over-UDP
// protocol, Base64 as TextCodec has it, and the text checks and list functions of the device
// configuration libraries (config/TextCheck.h, config/ListNode.h). Windows Sockets is started
// when the library is loaded and stopped when it is unloaded. Type 12 keeps general
// configuration entries, keyed 0x0C00000C to 0x0C0000E6; the RemoteConfig family, which carries
// the same kind of entries over the caller's own transport, is in DevSetup/RemoteConfig.h.
//
// Every LocalConfig export but Init, QueryErrorCode and Uninit returns 0 on success and -1 on
// failure; the reason is then the handle's last error (config/ConfigError.h). A pointer that is
// not a live LocalConfig handle gives -1 and records nothing.
#pragma once

#include <cstdint>

#include "config/ConfigError.h"
#include "config/ListNode.h"
#include "config/TextCheck.h"

#define DEVSETUP_API extern "C" __attribute__((visibility("default")))

typedef void* LocalConfigHandle;
typedef int32_t LocalConfigType;   // 1 to 12
typedef int32_t LocalConfigItemId; // (type << 24) | field

#define LOCAL_CONFIG_ITEM(type, field) ((LocalConfigItemId)(((uint32_t)(type) << 24) | (uint32_t)(field)))

// Fields every type has.
enum LocalConfigCommonField : int32_t {
    LOCAL_CONFIG_USER = 1,
    LOCAL_CONFIG_PASSWORD = 2,
    LOCAL_CONFIG_CLIENT_IP = 3, // 3 to 6: the caller's addresses, echoed by the latest valid exchange
    LOCAL_CONFIG_CLIENT_MAC = 4,
    LOCAL_CONFIG_GATEWAY_IP = 5,
    LOCAL_CONFIG_GATEWAY_MAC = 6,
    LOCAL_CONFIG_CAMERA_ADDRESS = 7, // absent: the request is broadcast
    LOCAL_CONFIG_DEV_VER = 8,        // 8 to 11: texts of the latest valid reply
    LOCAL_CONFIG_RESULT = 9,
    LOCAL_CONFIG_REBOOT = 10,
    LOCAL_CONFIG_CHARSET = 11,
    LOCAL_CONFIG_FIRST_TYPE_FIELD = 12,
};

DEVSETUP_API LocalConfigHandle LocalConfigInit(int32_t timeoutMs, LocalConfigType type, const char* clientIp,
                                               const char* clientMac, const char* gatewayIp, const char* gatewayMac,
                                               const char* deviceSn, const char* deviceMac, const char* user,
                                               const char* password);
DEVSETUP_API int32_t LocalConfigAdd(LocalConfigHandle handle, LocalConfigItemId itemId, const char* value,
                                    int32_t replace);
DEVSETUP_API int32_t LocalConfigRemove(LocalConfigHandle handle, LocalConfigItemId itemId);
DEVSETUP_API int32_t LocalConfigRemoveAll(LocalConfigHandle handle);
DEVSETUP_API int32_t LocalConfigExport(LocalConfigHandle handle, LocalConfigItemId itemId, char* buffer, int32_t size);
DEVSETUP_API int32_t LocalConfigQueryErrorCode(LocalConfigHandle handle);
DEVSETUP_API int32_t LocalConfigQueryExecute(LocalConfigHandle handle);
DEVSETUP_API int32_t LocalConfigCommitExecute(LocalConfigHandle handle);
DEVSETUP_API int32_t LocalConfigUninit(LocalConfigHandle handle);

// TextCodec's Base64 (standard alphabet, padding, no line breaks), the same code.
DEVSETUP_API char* Base64Encode(const void* data, int length);
DEVSETUP_API int Base64Release(char* text);
DEVSETUP_API int Base64Decode(void* dst, const char* text, int dstSize);
