// Every WsAgent export CloudAcct uses, reached through one table so that a test can put its own
// function in a slot and see the exact arguments of a call (time-outs, password, items).
#pragma once

#include "WsAgent/WsAgent.h"

namespace cloudacct {

struct WsAgentCalls {
    decltype(&CallUserRegistrationServiceEx) userRegistration;
    decltype(&CallUserLoginServiceEx) userLogin;
    decltype(&CallUserLogoutService) userLogout;
    decltype(&CallQueryUserDeviceListServiceEx) queryUserDeviceList;
    decltype(&CallAddOrRemoveDeviceServiceEx) addOrRemoveDevice;
    decltype(&CallUserInfoModificationService) userInfoModification;
    decltype(&CallUserPasswordClaimService) userPasswordClaim;
    decltype(&CallUserLoginResetService) userLoginReset;
    decltype(&CallQueryOrConfigureDeviceInfoServiceEx) queryOrConfigureDeviceInfo;
    decltype(&CallCheckLatestVersionService) checkLatestVersion;
    decltype(&DoHashAlgorithm) hash;
    decltype(&InitCryptionModule) initCryption;
    decltype(&UninitCryptionModule) uninitCryption;
};

// WsAgent's own exports.
extern const WsAgentCalls kWsAgentExports;

// The table the library calls through; it starts as kWsAgentExports.
WsAgentCalls& wsAgentCalls();

} // namespace cloudacct
