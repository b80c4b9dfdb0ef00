// DevProbe: factory tests of one camera. The TestService family of handles runs one of eleven
// test types over a TCP connection to the camera's factory test service (port 50000 unless told
// otherwise): a 10-byte request frame, a payload for some types, and a 10-byte answer whose
// status says whether the camera passed. DoGenericConfigTest broadcasts one UDP datagram and
// waits for a camera to repeat it. The library also exports the text checks of the device
// configuration libraries (config/TextCheck.h). Windows Sockets is started when the library is
// loaded and stopped when it is unloaded.
//
// Every TestService export but Init, QueryErrorCode and Uninit returns 0 on success and -1 on
// failure; the reason is then the handle's last error (config/ConfigError.h). A pointer that is
// not a live TestService handle gives -1 and records nothing.
#pragma once

#include <cstdint>

#include "config/ConfigError.h"
#include "config/TextCheck.h"

#define DEVPROBE_API extern "C" __attribute__((visibility("default")))

typedef void* TestServiceHandle;
typedef int32_t TestServiceType;   // 1 to 11
typedef int32_t TestServiceItemId; // (type << 24) | field

#define TEST_SERVICE_ITEM(type, field) ((TestServiceItemId)(((uint32_t)(type) << 24) | (uint32_t)(field)))

// Fields every type has; a type's own fields start at 7.
enum TestServiceCommonField : int32_t {
    TEST_SERVICE_DEVICE_IP = 3,
    TEST_SERVICE_PORT = 4,          // empty: 50000
    TEST_SERVICE_ANSWER_STATUS = 5, // 5 and 6: export only, after an answer that echoed the request
    TEST_SERVICE_ANSWER_VALUE = 6,  // bytes 3-4 of the answer, unsigned
    TEST_SERVICE_FIRST_TYPE_FIELD = 7,
};

// timeoutMs bounds every single wait of a test (negative: without practical limit). Null for a
// type outside 1 to 11 or an absent or empty device address; a port below 1 means 50000.
DEVPROBE_API TestServiceHandle TestServiceInit(int32_t timeoutMs, TestServiceType type, const char* deviceIp,
                                               int32_t port);
DEVPROBE_API int32_t TestServiceAdd(TestServiceHandle handle, TestServiceItemId itemId, const char* value);
DEVPROBE_API int32_t TestServiceRemove(TestServiceHandle handle, TestServiceItemId itemId);
DEVPROBE_API int32_t TestServiceRemoveAll(TestServiceHandle handle);
// Texts are cut to outLen - 1 bytes and terminated; the byte fields (received and sent data of
// types 10 and 11) give at most outLen bytes without a terminator.
DEVPROBE_API int32_t TestServiceExport(TestServiceHandle handle, TestServiceItemId itemId, char* out, int32_t outLen);
// 0 when the camera passed the test.
DEVPROBE_API int32_t TestServiceExecute(TestServiceHandle handle);
DEVPROBE_API int32_t TestServiceQueryErrorCode(TestServiceHandle handle);
DEVPROBE_API int32_t TestServiceUninit(TestServiceHandle handle);

// 0 when a camera repeated the datagram and its first word is 0; -1 otherwise, also at once for a
// version other than 1 or a reserved text that is given non-empty. Defaults: a negative time-out
// counts as 2147483647 ms, an empty command is "stop", an empty local address "0.0.0.0", an empty
// target the broadcast address, a port of 0 or less 50000, a repeat count of 0 or less 1.
DEVPROBE_API int32_t DoGenericConfigTest(int32_t version, int32_t timeoutMs, const char* command, const char* reserved1,
                                         const char* reserved2, const char* reserved3, const char* reserved4,
                                         const char* reserved5, const char* reserved6, const char* reserved7,
                                         int32_t repeat, const char* text, const char* localIp, const char* targetIp,
                                         int32_t port);
