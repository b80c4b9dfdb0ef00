// Named secrets of one application: a text, or a dictionary of texts (a camera's administrator
// entry, a network's tokens). Secrets are never logged; the store's own copies are cleared after
// use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

using SecretDictionary = std::map<std::string, std::string>;
using Secret = std::variant<std::string, SecretDictionary>;

// Overwrites the bytes of a text or of every entry before they are given back to the allocator.
void ClearSecret(std::string& text);
void ClearSecret(SecretDictionary& dictionary);
void ClearSecret(Secret& secret);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialError store(const std::string& name, const Secret& secret) = 0;
    virtual CredentialError load(const std::string& name, Secret& secret) = 0;
    // Ok also when nothing was stored under the name.
    virtual CredentialError remove(const std::string& name) = 0;
    // Every secret of this application; other applications' stay.
    virtual CredentialError removeAll() = 0;
};

// The Secret Service (gnome-keyring and the like) on the session bus through libsecret. Items
// carry the schema "org.vistelo.Credential" with the attributes "application" and "name"; a
// dictionary is stored as one secret of content type "application/x-vistelo-dictionary". Each
// call is bounded at 5 s. Without a service every call fails and nothing is kept anywhere else.
class SecretServiceStore final : public CredentialStore {
public:
    static constexpr int kCallTimeoutMs = 5000;
    // On the session bus of DBUS_SESSION_BUS_ADDRESS.
    explicit SecretServiceStore(std::string application);
    ~SecretServiceStore() override;

    CredentialError store(const std::string& name, const Secret& secret) override;
    CredentialError load(const std::string& name, Secret& secret) override;
    CredentialError remove(const std::string& name) override;
    CredentialError removeAll() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The dictionary secret's form (its reader is shared with the double's checks): entries in key
// order, key and value each followed by a NUL byte.
std::string EncodeSecretDictionary(const SecretDictionary& dictionary);
bool DecodeSecretDictionary(const std::string& bytes, SecretDictionary& dictionary);

// The double: in memory; a test can make the service absent.
class MemoryCredentialStore final : public CredentialStore {
public:
    CredentialError store(const std::string& name, const Secret& secret) override;
    CredentialError load(const std::string& name, Secret& secret) override;
    CredentialError remove(const std::string& name) override;
    CredentialError removeAll() override;

    std::map<std::string, Secret> items;
    bool serviceAbsent = false;
};

} // namespace vq::ui
