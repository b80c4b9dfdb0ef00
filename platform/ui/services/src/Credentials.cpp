// The parts of the credential store that do not talk to a service: clearing, the dictionary's
// form, and the in-memory double.
#include <cstring>
#include <string.h>

#include "ui/services/CredentialStore.h"

namespace vq::ui {

// The bytes are overwritten before clear(), which sets the length to zero but need not touch the
// buffer's contents.
void ClearSecret(std::string& text) {
    // explicit_bzero is not optimised away like a plain memset before a free.
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

// The values are wiped in place first, since clear() alone would release their memory with the
// texts still in it.
void ClearSecret(SecretDictionary& dictionary) {
    for (auto& [key, value] : dictionary)
        ClearSecret(value);
    dictionary.clear();
}

void ClearSecret(Secret& secret) {
    if (auto* text = std::get_if<std::string>(&secret))
        ClearSecret(*text);
    else
        ClearSecret(std::get<SecretDictionary>(secret));
}

// Each pair becomes key, NUL, value, NUL: "user" with "a" gives 7 bytes. Nothing is escaped, so a
// pair survives the round trip only if neither text holds a NUL and the key is not empty.
std::string EncodeSecretDictionary(const SecretDictionary& dictionary) {
    std::string out;
    for (const auto& [key, value] : dictionary) {
        out.append(key);
        out.push_back('\0');
        out.append(value);
        out.push_back('\0');
    }
    return out;
}

// Reads the form EncodeSecretDictionary writes. Empty input is a valid empty dictionary. False
// means an empty key, a missing terminator or a repeated key, and the dictionary then keeps the
// pairs read before that point.
bool DecodeSecretDictionary(const std::string& bytes, SecretDictionary& dictionary) {
    dictionary.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t keyEnd = bytes.find('\0', pos);
        if (keyEnd == std::string::npos || keyEnd == pos) return false;
        size_t valueEnd = bytes.find('\0', keyEnd + 1);
        if (valueEnd == std::string::npos) return false;
        if (!dictionary.emplace(bytes.substr(pos, keyEnd - pos), bytes.substr(keyEnd + 1, valueEnd - keyEnd - 1))
                 .second)
            return false;
        pos = valueEnd + 1;
    }
    return true;
}

// An empty name is refused before serviceAbsent is considered, here and in load and remove. An
// existing item of that name is replaced.
CredentialError MemoryCredentialStore::store(const std::string& name, const Secret& secret) {
    if (name.empty()) return CredentialError::BadName;
    if (serviceAbsent) return CredentialError::NoService;
    items[name] = secret;
    return CredentialError::Ok;
}

// The caller's secret is written only when the result is Ok.
CredentialError MemoryCredentialStore::load(const std::string& name, Secret& secret) {
    if (name.empty()) return CredentialError::BadName;
    if (serviceAbsent) return CredentialError::NoService;
    auto it = items.find(name);
    if (it == items.end()) return CredentialError::NotFound;
    secret = it->second;
    return CredentialError::Ok;
}

CredentialError MemoryCredentialStore::remove(const std::string& name) {
    if (name.empty()) return CredentialError::BadName;
    if (serviceAbsent) return CredentialError::NoService;
    // Removing a name that is not stored is also Ok.
    items.erase(name);
    return CredentialError::Ok;
}

CredentialError MemoryCredentialStore::removeAll() {
    if (serviceAbsent) return CredentialError::NoService;
    items.clear();
    return CredentialError::Ok;
}

} // namespace vq::ui
