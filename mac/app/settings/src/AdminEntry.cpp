/*
 * Keeps a camera's administrator name and password in the application's credential store, one
 * entry per device number. Loading, storing and removing look the store up on each call and do
 * nothing when there is none or the number names no one camera. The secrets they work with are
 * cleared before they return, and a pair handed out clears itself when destroyed. The replaceable
 * maker of LAN clients and the text check beside them use none of this.
 */
#include "settings/AdminEntry.h"

#include <cstdio>

#include "ui/appkit/Application.h"
#include "ui/services/CredentialStore.h"

namespace vq::app {

namespace {
// Built at the first call, so a factory can be set even during static initialisation.
AdminLocalSettingFactory& factory() {
    static AdminLocalSettingFactory f;
    return f;
}

std::shared_ptr<ui::CredentialStore> store() {
    return ui::appkit::AppKitApplication::shared().services().credentials;
}

// The marker and the empty number name no one camera: nothing is kept under them.
bool nameable(const std::string& deviceNumber) {
    return !deviceNumber.empty() && deviceNumber != sdk::kManualWatchSerial;
}
} // namespace

AdminPair::~AdminPair() {
    clear();
}

void AdminPair::clear() {
    ui::ClearSecret(username);
    ui::ClearSecret(password);
}

std::optional<AdminPair> loadAdminEntry(const std::string& deviceNumber) {
    const auto s = store();
    if (!s || !nameable(deviceNumber)) return std::nullopt;
    ui::Secret secret;
    std::optional<AdminPair> out;
    if (s->load(deviceNumber, secret) == ui::CredentialError::Ok) {
        // Another kind of secret, or one lacking either field, counts as no entry.
        if (const auto* fields = std::get_if<ui::SecretDictionary>(&secret)) {
            const auto u = fields->find(kAdminEntryUsername);
            const auto p = fields->find(kAdminEntryPassword);
            if (u != fields->end() && p != fields->end()) out.emplace(u->second, p->second);
        }
    }
    // Only after the copies are made: the field iterators point into this secret.
    ui::ClearSecret(secret);
    return out;
}

bool storeAdminEntry(const std::string& deviceNumber, const AdminPair& pair) {
    const auto s = store();
    if (!s || !nameable(deviceNumber)) return false;
    ui::Secret secret{ui::SecretDictionary{{kAdminEntryUsername, pair.username}, {kAdminEntryPassword, pair.password}}};
    const ui::CredentialError e = s->store(deviceNumber, secret);
    ui::ClearSecret(secret);
    if (e != ui::CredentialError::Ok)
        std::fprintf(stderr, "administrator login: the entry was not remembered (%s)\n", ui::ErrorName(e));
    return e == ui::CredentialError::Ok;
}

void removeAdminEntry(const std::string& deviceNumber) {
    const auto s = store();
    if (!s || !nameable(deviceNumber)) return;
    if (const ui::CredentialError e = s->remove(deviceNumber); e != ui::CredentialError::Ok)
        std::fprintf(stderr, "administrator login: the entry was not removed (%s)\n", ui::ErrorName(e));
}

// Empty for no camera or no number, which the entry functions then refuse.
std::string deviceNumberOf(const sdk::TermDeviceRef& device) {
    return device && device->deviceNumber ? *device->deviceNumber : std::string();
}

bool isManualAddressCamera(const sdk::TermDeviceRef& device) {
    return device && device->deviceNumber == sdk::kManualWatchSerial;
}

// An empty function brings back the default client.
void setAdminLocalSettingFactory(AdminLocalSettingFactory f) {
    factory() = std::move(f);
}

std::shared_ptr<lan::LocalSetting> makeAdminLocalSetting() {
    return factory() ? factory()() : lan::LocalSetting::create();
}

// Empty text passes, so callers check for that themselves.
bool isAsciiAlphanumeric(const std::string& text) {
    for (unsigned char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return false; // also every byte of a character above 127
    }
    return true;
}

} // namespace vq::app
