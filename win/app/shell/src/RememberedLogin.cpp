/*
 * Keeps a login between runs: two flags in the current user's registry, and the name and password
 * as Base64 of "name:password" in a credential store. Reading takes the flags first and turns to
 * the store only when the login is to be remembered; writing follows the same order. The store may
 * be null, in which case only the flags are handled.
 */
#include "shell/RememberedLogin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/Base64.h"
#include "w32/windows.h"

namespace app {

namespace {
constexpr size_t kCredentialMax = 64; // the Base64 text read back
constexpr size_t kJoinedMax = 127;    // "name:password" as decoded
constexpr size_t kFieldMax = 63;

// A value that is missing, of another type or of another size reads as 0, which leaves the option
// off.
uint32_t readDword(HKEY key, const char* name) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return 0;
    return value;
}

void writeDword(HKEY key, const char* name, uint32_t value) {
    const DWORD v = value;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}
} // namespace

// keyOpened lets the caller tell a missing registry key from flags that are 0. The name and
// password stay empty whenever a later step fails.
RememberedLogin ReadRememberedLogin(vq::ui::CredentialStore* store) {
    RememberedLogin out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    out.keyOpened = true;
    out.remember = readDword(key, "RememberUserInfo");
    out.autoLogin = readDword(key, "AutoLogin");
    RegCloseKey(key);
    if (!out.remember || !store) return out;
    vq::ui::Secret secret;
    if (store->load(kUserKeyCredential, secret) != vq::ui::CredentialError::Ok) return out;
    // A secret that holds something other than a string gives empty text and so no login. The text
    // is copied out before the secret is cleared.
    std::string text = std::holds_alternative<std::string>(secret) ? std::get<std::string>(secret) : std::string();
    vq::ui::ClearSecret(secret);
    if (text.size() > kCredentialMax) text.resize(kCredentialMax);
    if (text.empty()) return out;
    // Decoded Base64 is shorter than its text, so this buffer is large enough.
    std::vector<unsigned char> decoded(text.size() + 1);
    int32_t length = 0;
    const int32_t rc = DecodeBase64(text.c_str(), static_cast<int32_t>(text.size()), decoded.data(),
                                    static_cast<int32_t>(decoded.size()), &length);
    vq::ui::ClearSecret(text);
    if (rc == 0 && length > 0) {
        std::string joined(reinterpret_cast<const char*>(decoded.data()),
                           std::min<size_t>(static_cast<size_t>(length), kJoinedMax));
        joined.resize(std::strlen(joined.c_str())); // a decoded NUL ends the text
        // The first colon separates the fields, so a password may contain colons: "ann:pa:ss"
        // gives the user "ann" and the password "pa:ss".
        const size_t colon = joined.find(':');
        if (colon != std::string::npos) {
            out.userName = joined.substr(0, std::min(colon, kFieldMax));
            out.password = joined.substr(colon + 1, kFieldMax);
        }
        vq::ui::ClearSecret(joined);
    }
    // This buffer still holds the name and password in plain form.
    std::fill(decoded.begin(), decoded.end(), 0);
    return out;
}

// False means the registry key could not be opened for writing, and nothing has been stored then.
// True does not tell whether the credential store accepted the login.
bool WriteRememberedLogin(vq::ui::CredentialStore* store, bool remember, bool autoLogin, const std::string& userName,
                          const std::string& password) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    writeDword(key, "RememberUserInfo", remember ? 1 : 0);
    writeDword(key, "AutoLogin", autoLogin ? 1 : 0);
    RegCloseKey(key);
    if (!remember || !store) return true;
    std::string joined = userName.substr(0, kFieldMax) + ":" + password.substr(0, kFieldMax);
    // Base64 turns every started group of three bytes into four characters, with one more byte to
    // spare. "ann:secret" has 10 bytes, so the buffer gets 4 * 4 + 1 = 17.
    std::vector<char> encoded(4 * ((joined.size() + 2) / 3) + 1);
    int32_t length = 0;
    if (EncodeBase64(joined.data(), static_cast<int32_t>(joined.size()), encoded.data(),
                     static_cast<int32_t>(encoded.size()), &length) == 0)
        store->store(kUserKeyCredential, vq::ui::Secret(std::string(encoded.data(), static_cast<size_t>(length))));
    vq::ui::ClearSecret(joined);
    std::fill(encoded.begin(), encoded.end(), 0);
    return true;
}

} // namespace app
