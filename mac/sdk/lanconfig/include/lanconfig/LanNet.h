#pragma once
// Sockets of the LAN configuration commands.
#include <map>
#include <string>

namespace vq::lan {

// Local ports of the LAN requests: from 20000 up to but not including 30000.
constexpr int kLanLocalPortFirst = 20000;
constexpr int kLanLocalPortEnd = 30000;

// MAC address text (aa:bb:cc:dd:ee:ff) of a local interface -> its IPv4 address text.
using InterfaceTable = std::map<std::string, std::string>;

// A UDP socket bound to the given local IPv4 address (strict dotted text) on a random free port of
// the range above, or -1. The caller closes it.
int generateSocketByAddress(const std::string& localIp);

} // namespace vq::lan
