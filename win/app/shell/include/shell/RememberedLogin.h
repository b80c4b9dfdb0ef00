// The remembered log-in: the two flags as plain values of software\campilot under
// HKEY_CURRENT_USER, the user name and password only in the credential store as "userkey" (the
// Base64 of "name:password"), never in the registry, a file or a log.
#pragma once

#include <cstdint>
#include <string>

#include "ui/services/CredentialStore.h"

namespace app {

inline constexpr const char* kAppRegistryKey = "software\\campilot";
inline constexpr const char* kUserKeyCredential = "userkey";

struct RememberedLogin {
    uint32_t remember = 0;
    uint32_t autoLogin = 0;
    std::string userName; // at most 63 characters
    std::string password; // at most 63 characters
    bool keyOpened = false;
};

// Start-up's reading: the key opened only (never made here); the flags 0 when missing; the
// credential read only while remembering is on, at most 64 characters, decoded, at most 127 kept
// and split at the first colon (none: neither is given).
RememberedLogin ReadRememberedLogin(vq::ui::CredentialStore* store);

// The log-in's writing after success: the key opened or made, both flags written; remembering on
// stores the credential of name and password (63 characters each), off leaves the stored one as
// it is. False when the key could not be opened or made (nothing is written then).
bool WriteRememberedLogin(vq::ui::CredentialStore* store, bool remember, bool autoLogin, const std::string& userName,
                          const std::string& password);

} // namespace app
