#pragma once
// The one table of result codes of the camera SDK. 0 is success and is never reported as a
// failure; every failure is one of the negative codes below, reported either as a synchronous
// refusal (the operation returns false and writes the code to the caller's out-parameter) or as
// the argument of the operation's failure callback on the main thread.
#include <cstdint>

namespace vq::sdk {

using SdkError = int64_t;

enum : SdkError {
    kSdkOk = 0,
    kSdkErrTimeout = -1,
    kSdkErrInvalidArgument = -2,
    kSdkErrRegister402 = -3,
    kSdkErrRegister403 = -4,
    kSdkErrRegister404 = -5,
    kSdkErrRegister405 = -6,
    kSdkErrRegister500 = -7,
    kSdkErrRegisterRefused = -8,
    kSdkErrLogin406 = -9,
    kSdkErrLogin407 = -10,
    kSdkErrLogin408 = -11,
    kSdkErrLoginRefused = -12,
    kSdkErrDeviceList401 = -13,
    kSdkErrLogout401 = -14,
    kSdkErrAddDevice401 = -15,
    kSdkErrAddDevice409 = -16,
    kSdkErrAddDevice410 = -17,
    kSdkErrAddDevice500 = -18,
    kSdkErrRemoveDevice401 = -19,
    kSdkErrRemoveDevice415 = -20,
    kSdkErrRemoveDevice500 = -21,
    kSdkErrClaimRefused = -22,
    kSdkErrClaim413 = -23,
    kSdkErrClaim414 = -24,
    kSdkErrClaim500 = -25,
    kSdkErrModify401 = -26,
    kSdkErrModify411 = -27,
    kSdkErrModify412 = -28,
    kSdkErrModify500 = -29,
    kSdkErrReset401 = -30,
    kSdkErrReset402 = -31,
    kSdkErrReset500 = -32,
    kSdkErrQueryDevice401 = -33,
    kSdkErrQueryDevice415 = -34,
    kSdkErrConfigDevice401 = -35,
    kSdkErrConfigDevice415 = -36,
    kSdkErrConfigDevice500 = -37,
    kSdkErrVersion500 = -38,
    kSdkErrPending = -39,
    kSdkErrLoggedIn = -40,
    kSdkErrNotLoggedIn = -41,
    kSdkErrOther = -42,
    kSdkErrUnreachable = -43,
    kSdkErrWrongState = -44,
    kSdkErrNoInterface = -45,
    kSdkErrClosedByCamera = -46,
    kSdkErrNoFile = -47,
    kSdkErrNotFirmware = -48,
    kSdkErrHttpStatus = -49,
    kSdkErrRefused = -50,
};

constexpr SdkError kSdkErrFirst = -1;
constexpr SdkError kSdkErrLast = -50;

// Smallest time-out, in seconds, that an operation of the SDK accepts.
constexpr double kSdkMinTimeoutSec = 2.0;

// True for 0 and for every code of the table.
constexpr bool isSdkError(SdkError code) {
    return code == kSdkOk || (code <= kSdkErrFirst && code >= kSdkErrLast);
}

// A short English name of the code, for logs ("timeout", "invalid argument", ...); "unknown" outside the table.
const char* sdkErrorName(SdkError code);

// Synchronous refusal: writes code to *error when the caller passed one, and returns false so an
// operation can `return refuse(error, kSdkErr...)`.
inline bool refuse(SdkError* error, SdkError code) {
    if (error) *error = code;
    return false;
}

// The time-out check every operation starts with: false (and -2) below the floor of 2 s.
inline bool checkTimeout(double timeoutSec, SdkError* error) {
    if (!(timeoutSec >= kSdkMinTimeoutSec)) return refuse(error, kSdkErrInvalidArgument);
    return true;
}

} // namespace vq::sdk
