#pragma once
// The program's LAN settings, read once at start, and the one factory of the application's LAN
// clients, which applies them: where the camera search is sent and the cameras' LAN port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lanconfig/LocalSetting.h"

namespace vq::app {

inline constexpr const char* kLanSearchAddressVariable = "VQ_LAN_SEARCH_ADDRESS";
inline constexpr const char* kLanPortVariable = "VQ_LAN_PORT";

struct LanSettings {
    std::string searchAddress = "255.255.255.255";
    uint16_t port = 500;
};

// Reads the settings through env (null: not set). False with a message naming the setting when a
// value is not a dotted quad or a port outside 1 to 65535.
bool readLanSettings(const std::function<const char*(const char*)>& env, LanSettings& out, std::string& message);

// The settings every LAN client from makeLocalSetting gets (the defaults until set).
void setLanSettings(const LanSettings& s);
const LanSettings& lanSettings();
std::shared_ptr<lan::LocalSetting> makeLocalSetting();

} // namespace vq::app
