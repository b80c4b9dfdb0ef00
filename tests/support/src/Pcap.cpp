#include "testsupport/Pcap.h"

#include <fstream>

namespace vq::test {

bool writeUdpPcap(const std::string& path, const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint16_t sport,
                  std::uint16_t dport) {
    std::ofstream f(path, std::ios::binary);
    // Capture fields go out in the host's byte order, which readers recognise from the magic
    // number below. The packet headers are built byte by byte instead, since networks want the
    // high byte first.
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    u32(0xa1b2c3d4);
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(101); // LINKTYPE_RAW
    std::uint32_t t = 0;
    for (const auto& d : datagrams) {
        // The length has 16 bits, so a payload may hold at most 65507 bytes. One of 160 bytes
        // gives 188.
        const std::uint16_t total = static_cast<std::uint16_t>(20 + 8 + d.size());
        u32(1700000000);
        u32(t += 20000);
        // Captured and original length are equal because no packet is cut short.
        u32(total);
        u32(total);
        std::uint8_t ip[20] = {0x45,
                               0,
                               static_cast<std::uint8_t>(total >> 8),
                               static_cast<std::uint8_t>(total),
                               0,
                               0,
                               0x40,
                               0,
                               64,
                               17,
                               0,
                               0,
                               127,
                               0,
                               0,
                               1,
                               127,
                               0,
                               0,
                               1};
        // The header checksum adds ten 16-bit words with its own field still zero, folds the
        // carries back in and inverts the result. For a total of 188 the sum 0x1C3CF folds to
        // 0xC3D0, and 0x3C2F is stored.
        std::uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += std::uint32_t(ip[i] << 8 | ip[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = static_cast<std::uint8_t>(~sum >> 8);
        ip[11] = static_cast<std::uint8_t>(~sum);
        const std::uint16_t ulen = static_cast<std::uint16_t>(8 + d.size());
        // The last two bytes are the UDP checksum, where zero means over IPv4 that none was
        // computed.
        const std::uint8_t udp[8] = {static_cast<std::uint8_t>(sport >> 8),
                                     static_cast<std::uint8_t>(sport),
                                     static_cast<std::uint8_t>(dport >> 8),
                                     static_cast<std::uint8_t>(dport),
                                     static_cast<std::uint8_t>(ulen >> 8),
                                     static_cast<std::uint8_t>(ulen),
                                     0,
                                     0};
        f.write(reinterpret_cast<const char*>(ip), 20);
        f.write(reinterpret_cast<const char*>(udp), 8);
        f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }
    // Stream errors stick, so a failed open or any failed write above gives false here.
    return static_cast<bool>(f);
}

} // namespace vq::test
