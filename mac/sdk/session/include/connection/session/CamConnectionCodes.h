#pragma once
// The cloud account connection's operations and how their outcomes become SDK codes. Operations
// are numbered as the request kinds of SoapOperation (kSoapOpRegister .. kSoapOpCheckVersion).
#include <cstdint>
#include <optional>
#include <string_view>

#include "session/SdkError.h"

namespace vq::sdk {

// The operation's name, which its time-out timer carries ("login", "getdevicelist", ...); null
// for a number that names no operation.
const char* camOperationName(int32_t op);
// The operation of a name, or nothing.
std::optional<int32_t> camOperationNamed(std::string_view name);

// A readable answer that is not a plain success: the service's code (SoapParser::getErrorCode,
// -1 without a Code) as the SDK code of the operation. kSdkOk where the operation counts the code
// as success (zero and positive codes of login and registration); -42 for a code the operation
// does not list.
SdkError camServiceCodeToSdkError(int32_t op, int64_t serviceCode);
// The SDK code when the service refused the operation's credential.
SdkError camRefusedCredentialError(int32_t op);

} // namespace vq::sdk
