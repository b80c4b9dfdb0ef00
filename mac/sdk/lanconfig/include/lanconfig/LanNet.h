#pragma once
// Sockets and the local interface table of the LAN configuration commands.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vq::lan {

// Local ports of the LAN requests: from 20000 up to but not including 30000.
constexpr int kLanLocalPortFirst = 20000;
constexpr int kLanLocalPortEnd = 30000;
// Names of the interfaces the SDK may use, comma-separated.
constexpr const char* kLanDefaultInterfaceNames = "en0,en1";

// MAC address text (aa:bb:cc:dd:ee:ff) of a local interface -> its IPv4 address text.
using InterfaceTable = std::map<std::string, std::string>;

// Which interfaces getLocalIpAndMac looks at (a setting; default "en0,en1").
void setLanInterfaceNames(std::string commaSeparated);
std::string lanInterfaceNames();

// The current table: the named interfaces that are up and have an IPv4 address (the last address
// the system lists for an interface) and a MAC address.
InterfaceTable getLocalIpAndMac();
// The MAC address text of an interface, or nothing when it does not exist or cannot be read.
std::optional<std::string> macaddress(const std::string& interfaceName);

// A UDP socket bound to the given local IPv4 address on a random free port of the range above,
// or -1. The caller closes it.
int generateSocketByAddress(const std::string& localIp);

// A port from [startPort, endPort) that can be bound on the address, or 0 when none was found.
uint16_t lanRandomUdpPort(const std::string& localIp, int startPort, int endPort);

// True for an IPv4 address in dotted decimal text and nothing after it.
bool isDottedQuad(std::string_view text);

} // namespace vq::lan
