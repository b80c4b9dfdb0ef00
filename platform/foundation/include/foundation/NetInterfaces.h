// Network interfaces of the machine (IPv4 only): the interface configuration list, flags, indexes
// and link-level addresses, the setting that names the interfaces the camera SDK may use, and a
// datagram send that keeps a limited broadcast on the adapter of the socket's bound address.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::net {

// Interfaces the camera SDK may use, by name, comma-separated: the user's setting
// VQ_LAN_INTERFACES (a Linux machine's interfaces have other names, such as eth0 or enp3s0),
// else these.
inline constexpr const char* kDefaultLanInterfaceNames = "en0,en1";
inline constexpr const char* kLanInterfacesVariable = "VQ_LAN_INTERFACES";

// The current setting (process-wide); starts as the user's setting.
std::vector<std::string> lanInterfaceNames();
void setLanInterfaceNames(const std::string& commaSeparated);
// Back to the user's setting, read again from the environment.
void resetLanInterfaceNames();
bool isLanInterfaceName(const std::string& name);

// One record of the interface configuration list: an interface name (aliases carry their label,
// e.g. "en0:1") with one IPv4 address.
struct InterfaceRecord {
    std::string name;
    in_addr address{};
};

// Reads the interface configuration list through `fd` (an IPv4 datagram socket) into a buffer of
// `bufferBytes`; records that do not fit are not listed. nullopt when the list cannot be read.
std::optional<std::vector<InterfaceRecord>> readInterfaceConfig(int fd, size_t bufferBytes = 1024);

// Interface flags (IFF_*) of a name through `fd`; nullopt when they cannot be read.
std::optional<unsigned> interfaceFlags(int fd, const std::string& name);

// 0 when there is no such interface.
unsigned interfaceIndex(const std::string& name);

using Mac = std::array<uint8_t, 6>;
// The link-level address of the interface with that index, from the link-level listing.
std::optional<Mac> linkAddress(unsigned index);
// "%02x:%02x:%02x:%02x:%02x:%02x"
std::string formatMac(const Mac& mac);

// Dotted text of an IPv4 address ("%d.%d.%d.%d").
std::string dotted(in_addr address);
// Strict dotted quad: four decimal numbers 0..255 and nothing after them.
bool parseDotted(const std::string& text, in_addr* out);

// Index of the interface that carries `address`; 0 when none does.
unsigned interfaceIndexOfAddress(in_addr address);

// sendto(), except that a datagram to 255.255.255.255 from a socket bound to one adapter's
// address leaves by that adapter (Linux would route it by the table, i.e. by the default route).
ssize_t sendDatagram(int fd, const void* data, size_t length, const sockaddr_in& to);

} // namespace vq::net
