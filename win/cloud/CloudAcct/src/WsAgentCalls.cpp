#include "WsAgentCalls.h"

namespace cloudacct {

constexpr WsAgentCalls kWsAgentExports = {
    CallUserRegistrationServiceEx,
    CallUserLoginServiceEx,
    CallUserLogoutService,
    CallQueryUserDeviceListServiceEx,
    CallAddOrRemoveDeviceServiceEx,
    CallUserInfoModificationService,
    CallUserPasswordClaimService,
    CallUserLoginResetService,
    CallQueryOrConfigureDeviceInfoServiceEx,
    CallCheckLatestVersionService,
    DoHashAlgorithm,
    InitCryptionModule,
    UninitCryptionModule,
};

namespace {
// Constant-initialised, so the library's load notice may call through it before any constructor.
constinit WsAgentCalls gCalls = kWsAgentExports;
} // namespace

WsAgentCalls& wsAgentCalls() {
    return gCalls;
}

} // namespace cloudacct
