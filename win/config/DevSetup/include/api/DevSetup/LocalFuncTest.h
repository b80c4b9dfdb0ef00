// DoLocalFuncTest: asks a camera on the local network to try one of its functions and reports its
// verdict. One "test" request of the LAN configuration protocol, sent once from a socket bound to
// the client address; no handle, no state kept between calls, no error code.
#pragma once

#include <cstdint>

#include "DevSetup/DevSetup.h"

// The functions a camera tries.
enum LocalFuncTestFunction : int32_t {
    LOCAL_FUNC_TEST_SMTP = 253, // sends a test mail with its own settings
    LOCAL_FUNC_TEST_FTP = 254,  // reaches its FTP server
    LOCAL_FUNC_TEST_PING = 255, // pings `args` (a host name or address; empty: the default target)
    LOCAL_FUNC_TEST_PTZ = 256,  // moves its head as `args` says (empty: "stop")
};

// 0 when the camera answered with result 0, else -1. `reserved` must be absent or empty. clientIp
// (an address of this machine) and deviceSn (the camera that must answer) are required; they and
// the optional addresses pass the common text check. cameraAddress absent or empty means the
// broadcast address, port 0 or less 500. result and reboot (may be null) get the camera's numbers
// or -1, charset (may be null) its charset text cut to charsetSize - 1 bytes.
DEVSETUP_API int32_t DoLocalFuncTest(int32_t function, int32_t timeoutMs, const char* args, const char* reserved,
                                     const char* clientIp, const char* clientMac, const char* gatewayIp,
                                     const char* gatewayMac, const char* deviceSn, const char* deviceMac,
                                     const char* user, const char* password, const char* cameraAddress, int32_t port,
                                     int32_t* result, int32_t* reboot, char* charset, int32_t charsetSize);
