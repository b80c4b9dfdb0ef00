// Captures for tshark: datagrams written as UDP over IPv4 into a pcap file, as a capture would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vq::test {

// Raw IP link type, 127.0.0.1 to 127.0.0.1 from sourcePort to destinationPort, one packet per
// datagram 20 ms apart. false when the file could not be written.
bool writeUdpPcap(const std::string& path, const std::vector<std::vector<std::uint8_t>>& datagrams,
                  std::uint16_t sourcePort, std::uint16_t destinationPort);

} // namespace vq::test
