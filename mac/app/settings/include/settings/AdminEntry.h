#pragma once
// What the camera administrator windows share: the remembered administrator entry of a camera,
// kept in the platform's credential store under the camera's device number (never in the
// settings, a file or a log), and where their LAN configuration clients come from.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lanconfig/LocalSetting.h"
#include "session/TermDevice.h"
#include "ui/appkit/Nib.h"

namespace vq::app {

// The two fields of a remembered administrator entry.
inline constexpr const char* kAdminEntryUsername = "localUsername";
inline constexpr const char* kAdminEntryPassword = "localPassword";
// Every request of the administrator windows waits this long for the camera's answer.
inline constexpr double kAdminRequestTimeoutSec = 5.0;

// A name and password; the copies are cleared when it goes.
struct AdminPair {
    std::string username;
    std::string password;
    AdminPair() = default;
    AdminPair(std::string u, std::string p) : username(std::move(u)), password(std::move(p)) {}
    AdminPair(const AdminPair&) = default;
    AdminPair& operator=(const AdminPair&) = default;
    ~AdminPair();
    void clear();
};

// The entry remembered for a device number: none when there is no credential store, nothing is
// stored under the number, or the stored secret lacks one of the two fields.
std::optional<AdminPair> loadAdminEntry(const std::string& deviceNumber);
// Replaces the entry; false when there is no store or it refused (the reason goes to the log,
// never a field).
bool storeAdminEntry(const std::string& deviceNumber, const AdminPair& pair);
void removeAdminEntry(const std::string& deviceNumber);

// The camera's device number, or the empty text.
std::string deviceNumberOf(const sdk::TermDeviceRef& device);
// A camera added by its address: its credentials are taken without asking it, and no entry is
// remembered under the marker (every such camera has the same one).
bool isManualAddressCamera(const sdk::TermDeviceRef& device);

using AdminLocalSettingFactory = std::function<std::shared_ptr<lan::LocalSetting>()>;
// Where the administrator windows' clients come from (tests point them at a simulated camera);
// null restores LocalSetting::create. Main thread only.
void setAdminLocalSettingFactory(AdminLocalSettingFactory factory);
std::shared_ptr<lan::LocalSetting> makeAdminLocalSetting();

// YES when every character is an ASCII letter or digit (also for the empty text): the
// classification of the default locale, which takes no character above 127.
bool isAsciiAlphanumeric(const std::string& text);

// The owner classes of the administrator windows' interface files.
void registerAdminWindowClasses(ui::appkit::ClassRegistry& registry);

} // namespace vq::app
