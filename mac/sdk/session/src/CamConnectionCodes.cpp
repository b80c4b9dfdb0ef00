// The operation names and the code tables of the cloud account connection.
#include "session/CamConnectionCodes.h"

#include <iterator>

#include "session/SoapOperation.h"

namespace vq::sdk {

namespace {

// One service code and the SDK error it stands for in a single operation. The same code maps
// differently elsewhere: -500 has its own error for registercamera and another for adddevice.
struct CodePair {
    int64_t service;
    SdkError sdk;
};

// Per operation, in request-kind order: its name, the service codes it tells apart, whether a
// zero or positive code is a success, and the code of a refused credential. Any other code is -42.
struct OperationCodes {
    const char* name;
    // Five slots are the most one row can hold, and registercamera fills all of them, so a sixth
    // code there needs a larger array.
    CodePair listed[5];
    bool zeroOrPositiveSucceeds;
    SdkError refused;
};

// The request kind is the index, so row order is part of the contract: a row moved without its
// kind hands one operation the name and errors of another.
const OperationCodes kOperations[] = {
    {"registercamera",
     {{-402, kSdkErrRegister402},
      {-403, kSdkErrRegister403},
      {-404, kSdkErrRegister404},
      {-405, kSdkErrRegister405},
      {-500, kSdkErrRegister500}},
     true,
     kSdkErrRegisterRefused},
    {"login", {{-406, kSdkErrLogin406}, {-407, kSdkErrLogin407}, {-408, kSdkErrLogin408}}, true, kSdkErrLoginRefused},
    {"logout", {{-401, kSdkErrLogout401}}, false, kSdkErrOther},
    {"getdevicelist", {{-401, kSdkErrDeviceList401}}, false, kSdkErrDeviceList401},
    {"adddevice",
     {{-401, kSdkErrAddDevice401},
      {-409, kSdkErrAddDevice409},
      {-410, kSdkErrAddDevice410},
      {-500, kSdkErrAddDevice500}},
     false,
     kSdkErrAddDevice401},
    {"removedevice",
     {{-401, kSdkErrRemoveDevice401}, {-415, kSdkErrRemoveDevice415}, {-500, kSdkErrRemoveDevice500}},
     false,
     kSdkErrRemoveDevice401},
    {"modifylogininfo",
     {{-401, kSdkErrModify401}, {-411, kSdkErrModify411}, {-412, kSdkErrModify412}, {-500, kSdkErrModify500}},
     false,
     kSdkErrModify401},
    {"claimpassword",
     {{-413, kSdkErrClaim413}, {-414, kSdkErrClaim414}, {-500, kSdkErrClaim500}},
     false,
     kSdkErrClaimRefused},
    {"resetlogininfo",
     {{-401, kSdkErrReset401}, {-402, kSdkErrReset402}, {-500, kSdkErrReset500}},
     false,
     kSdkErrReset401},
    {"querydeviceinfo", {{-401, kSdkErrQueryDevice401}, {-415, kSdkErrQueryDevice415}}, false, kSdkErrQueryDevice401},
    {"configuredeviceinfo",
     {{-401, kSdkErrConfigDevice401}, {-415, kSdkErrConfigDevice415}, {-500, kSdkErrConfigDevice500}},
     false,
     kSdkErrConfigDevice401},
    {"checkclientversion", {{-500, kSdkErrVersion500}}, false, kSdkErrOther},
};
// Stops the build when a row or a request kind is added without its counterpart. Two rows swapped
// still pass, since the count stays the same.
static_assert(std::size(kOperations) == kSoapOpCheckVersion + 1);

// Holds the range check for the lookups by kind. A kind outside 0 to kSoapOpCheckVersion gives
// null, which each caller turns into its own default.
const OperationCodes* codesOf(int32_t op) {
    return op >= 0 && op <= kSoapOpCheckVersion ? &kOperations[op] : nullptr;
}

} // namespace

// Null for an unknown kind, so test the result before building a string from it.
const char* camOperationName(int32_t op) {
    const OperationCodes* c = codesOf(op);
    return c ? c->name : nullptr;
}

// The match is exact and case matters: "login" gives 1, "Login" gives nullopt.
std::optional<int32_t> camOperationNamed(std::string_view name) {
    for (int32_t op = 0; op <= kSoapOpCheckVersion; ++op)
        if (name == kOperations[op].name) return op;
    return std::nullopt;
}

// For login (kind 1), -407 gives kSdkErrLogin407, 0 gives kSdkOk, and -500, which its row does not
// list, gives kSdkErrOther.
SdkError camServiceCodeToSdkError(int32_t op, int64_t serviceCode) {
    const OperationCodes* c = codesOf(op);
    if (!c) return kSdkErrOther;
    // This has to precede the scan, because a code of 0 would match an unused slot.
    if (serviceCode >= 0) return c->zeroOrPositiveSucceeds ? kSdkOk : kSdkErrOther;
    // Unused slots hold {0, 0}, which no negative code matches.
    for (const CodePair& p : c->listed)
        if (p.service == serviceCode) return p.sdk;
    return kSdkErrOther;
}

// Refusal is kept apart from the service codes because some operations give it an error of its
// own: login reports kSdkErrLoginRefused, while getdevicelist reuses its -401 error.
SdkError camRefusedCredentialError(int32_t op) {
    const OperationCodes* c = codesOf(op);
    return c ? c->refused : kSdkErrOther;
}

} // namespace vq::sdk
