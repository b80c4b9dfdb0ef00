// The local subnet test against the real UdpLink, on the lab client's en0 and en1.
#include <gtest/gtest.h>

#include "netlab/NetLab.h"
#include "shell/AppExports.h"
#include "shell/Subnet.h"

using vq::netlab::Lab;

TEST(SubnetLab, TellsWhichAddressLiesOnEn0OrEn1) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    ASSERT_TRUE(lab->enterClient());
    const AppExports& udp = Exports();
    ASSERT_NE(udp.EnumAddressList, nullptr);
    ASSERT_EQ(udp.InitUdpSocketIntf(), 0);
    // The lab's client has en0 and en1 (and no other adapter with an address but loopback, if any).
    int adapters = udp.EnumAddressList(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_GE(adapters, 2);

    struct Case {
        std::string first, second;
        int32_t expected;
    } cases[] = {
        {Lab::cameraIp(0), "172.31.0.5", 1}, // on en0's subnet
        {Lab::cameraIp(1), "172.31.0.5", 1}, // on en1's subnet
        {"172.31.0.5", Lab::cameraIp(1), 2}, // only the second address
        {"172.31.0.5", "172.30.0.5", 7},     // neither: left as set
    };
    for (const Case& c : cases) {
        int32_t result = 7;
        EXPECT_EQ(
            CheckLocalSubnet(c.first.c_str(), c.second.c_str(), Lab::mask().c_str(), Lab::mask().c_str(), &result), 0);
        EXPECT_EQ(result, c.expected) << c.first << " " << c.second;
    }
    // The camera's own mask is applied to its address: one that keeps the host part matches no adapter.
    int32_t result = 7;
    EXPECT_EQ(CheckLocalSubnet(Lab::cameraIp(1).c_str(), "172.31.0.5", "255.255.255.255", "255.255.255.0", &result), 0);
    EXPECT_EQ(result, 7);

    // Without en1 the same address is no longer local.
    ASSERT_EQ(lab->run("client", "ip link set en1 down && ip addr flush dev en1"), 0);
    result = 7;
    EXPECT_EQ(
        CheckLocalSubnet("172.31.0.5", Lab::cameraIp(1).c_str(), Lab::mask().c_str(), Lab::mask().c_str(), &result), 0);
    EXPECT_EQ(result, 7);
    udp.DeinitUdpSocketIntf();
}
