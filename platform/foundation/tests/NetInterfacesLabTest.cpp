/*
 * Checks the interface queries and broadcast sending against a lab network with two subnets,
 * numbered 0 and 1. Each test creates its own lab and passes the reason for a failure to
 * VQ_REQUIRE_LAB, then enters the client side before opening its sockets. Names, addresses and
 * MACs are compared with what the lab says it set up, and the broadcast test reads the output of a
 * Python listener on each subnet.
 */
#include "foundation/NetInterfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "netlab/NetLab.h"

using namespace vq::net;
using vq::netlab::Lab;

namespace {

// Starts a UDP receiver on port 600 in the given role. It returns only after the script has
// printed "ready", which follows the bind, so a datagram sent afterwards cannot arrive too early.
// Null means it did not start in time.
std::unique_ptr<vq::netlab::Process> listener(Lab& lab, const std::string& role) {
    const char* code = "import socket\n"
                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                       "s.bind(('0.0.0.0',600))\n"
                       "print('ready',flush=True)\n"
                       "while True:\n"
                       "  d,a=s.recvfrom(2048)\n"
                       "  print('rx',len(d),a[0],flush=True)\n";
    auto p = lab.spawn(role, {"python3", "-c", code});
    if (!p || !p->waitFor("ready", 10000)) return nullptr;
    return p;
}

} // namespace

TEST(NetInterfacesLab, AdaptersCarryTheirAddressesFlagsAndMacs) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    ASSERT_TRUE(lab->enterClient());
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    auto records = readInterfaceConfig(fd);
    ASSERT_TRUE(records);
    for (int s = 0; s < 2; ++s) {
        // Name and address must match within one record; finding them in two different records is
        // not enough.
        bool listed = false;
        for (const auto& r : *records)
            listed |= r.name == lab->ifname(s) && dotted(r.address) == Lab::clientIp(s);
        EXPECT_TRUE(listed) << lab->ifname(s);
        auto flags = interfaceFlags(fd, lab->ifname(s));
        ASSERT_TRUE(flags);
        EXPECT_TRUE(*flags & IFF_UP);
        unsigned index = interfaceIndex(lab->ifname(s));
        ASSERT_NE(index, 0u);
        auto mac = linkAddress(index);
        ASSERT_TRUE(mac);
        EXPECT_EQ(formatMac(*mac), Lab::clientMac(s));
        in_addr a{};
        ASSERT_TRUE(parseDotted(Lab::clientIp(s), &a));
        // The way back from address to index must reach the same adapter as the lookup by name.
        EXPECT_EQ(interfaceIndexOfAddress(a), index);
    }
    close(fd);
}

// The default route leads through en0; a limited broadcast from en1's address must still leave
// by en1 and be seen on en1's subnet only.
TEST(NetInterfacesLab, LimitedBroadcastLeavesByTheBoundAdapter) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam0 = listener(*lab, Lab::camera(0));
    auto cam1 = listener(*lab, Lab::camera(1));
    ASSERT_TRUE(cam0 && cam1);
    ASSERT_TRUE(lab->enterClient());
    // Subnet 1 goes first, the one the default route does not lead to.
    for (int s : {1, 0}) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        int on = 1;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ASSERT_TRUE(parseDotted(Lab::clientIp(s), &local.sin_addr));
        // Only the address is fixed; port 0 lets the kernel pick a free one.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(600);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        char payload[40 + 1] = {};
        std::snprintf(payload, sizeof payload, "subnet%d", s);
        // The length tells the senders apart: 10 bytes from subnet 0 and 11 from subnet 1. The
        // text is shorter, and the zeroed buffer supplies the rest.
        ASSERT_EQ(sendDatagram(fd, payload, 10 + s, to), 10 + s);
        close(fd);
    }
    std::string line;
    ASSERT_TRUE(cam1->waitFor("rx", 5000, &line));
    EXPECT_EQ(line, "rx 11 " + Lab::clientIp(1));
    ASSERT_TRUE(cam0->waitFor("rx", 5000, &line));
    EXPECT_EQ(line, "rx 10 " + Lab::clientIp(0));
    // Nothing else arrives: each datagram went to its own subnet only.
    EXPECT_TRUE(cam0->drainLines(300).empty());
    EXPECT_TRUE(cam1->drainLines(0).empty());
}
