// UdpLink's adapter lists and broadcasts inside the network lab.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UdpLink/UdpLink.h"
#include "netlab/NetLab.h"

using vq::netlab::Lab;

namespace {

// Output buffers for four adapters, in the pointer-array form that EnumAddressList takes. Each
// string starts as "keep", so a slot that still reads "keep" after a call was not written. The
// pointers aim into the object's own arrays, so a copied Texts would still point at the original.
struct Texts {
    char ip[4][16], mac[4][18], gw[4][16], gwMac[4][18];
    char *ipP[4], *macP[4], *gwP[4], *gwMacP[4];
    Texts() {
        for (int i = 0; i < 4; ++i) {
            std::strcpy(ip[i], "keep");
            std::strcpy(mac[i], "keep");
            std::strcpy(gw[i], "keep");
            std::strcpy(gwMac[i], "keep");
            ipP[i] = ip[i];
            macP[i] = mac[i];
            gwP[i] = gw[i];
            gwMacP[i] = gwMac[i];
        }
    }
};

class UdpLinkLab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        lab_ = Lab::create(&why);
        VQ_REQUIRE_LAB(lab_, why);
        ASSERT_EQ(InitUdpSocketIntf(), 0);
        // A failed ASSERT leaves SetUp before this point, yet TearDown still runs; the flag keeps
        // it from undoing an init that did not succeed.
        started_ = true;
    }
    void TearDown() override {
        if (started_) DeinitUdpSocketIntf();
        lab_.reset();
    }
    std::unique_ptr<Lab> lab_;
    bool started_ = false;
};

} // namespace

TEST_F(UdpLinkLab, BothAdaptersWithAddressMacGatewayAndGatewayMac) {
    ASSERT_TRUE(lab_->enterClient());
    Texts t;
    ASSERT_EQ(EnumAddressList(t.ipP, t.macP, t.gwP, t.gwMacP, 4), 2);
    for (int s = 0; s < 2; ++s) {
        EXPECT_STREQ(t.ip[s], Lab::clientIp(s).c_str());
        EXPECT_STREQ(t.mac[s], Lab::clientMac(s).c_str());
        EXPECT_STREQ(t.gw[s], Lab::gatewayIp(s).c_str());
        EXPECT_STREQ(t.gwMac[s], Lab::gatewayMac(s).c_str());
    }
    // Two adapters were found with room for four, so the third slot must stay untouched.
    EXPECT_STREQ(t.ip[2], "keep");

    char a0[16] = {}, a1[16] = {}, m0[16] = {}, m1[16] = {};
    char* addrs[2] = {a0, a1};
    char* masks[2] = {m0, m1};
    ASSERT_EQ(EnumHostIPSubMaskAddressList(addrs, masks, 2), 2);
    EXPECT_STREQ(a0, Lab::clientIp(0).c_str());
    EXPECT_STREQ(a1, Lab::clientIp(1).c_str());
    EXPECT_STREQ(m0, "255.255.255.0");
    EXPECT_STREQ(m1, "255.255.255.0");
    // The result here is limited by the room given: 1 for one slot, where EnumAddressList returns
    // the full count of 2.
    EXPECT_EQ(EnumHostIPSubMaskAddressList(addrs, masks, 1), 1);
}

TEST_F(UdpLinkLab, CountsWithoutArraysFillsOnlyWhatFitsAndKeepsAMissingGatewayMac) {
    ASSERT_EQ(lab_->run("client", "ip route del default dev en1"), 0);
    ASSERT_TRUE(lab_->enterClient());
    EXPECT_EQ(EnumAddressList(nullptr, nullptr, nullptr, nullptr, 4), 2);
    Texts one;
    // Room for one adapter out of two: the result is still 2, and only slot 0 is filled.
    ASSERT_EQ(EnumAddressList(one.ipP, one.macP, one.gwP, one.gwMacP, 1), 2);
    EXPECT_STREQ(one.ip[0], Lab::clientIp(0).c_str());
    EXPECT_STREQ(one.ip[1], "keep");
    EXPECT_STREQ(one.gwMac[1], "keep");
    Texts t;
    ASSERT_EQ(EnumAddressList(t.ipP, t.macP, t.gwP, t.gwMacP, 4), 2);
    EXPECT_STREQ(t.gw[1], "0.0.0.0");
    EXPECT_STREQ(t.gwMac[1], "keep");
    EXPECT_STREQ(t.gwMac[0], Lab::gatewayMac(0).c_str());
}

TEST_F(UdpLinkLab, BroadcastFromEn1sLinkReachesOnlyEn1sSubnet) {
    const char* code = "import socket\n"
                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                       "s.bind(('0.0.0.0',500))\n"
                       "print('ready',flush=True)\n"
                       "while True:\n"
                       "  d,a=s.recvfrom(2048)\n"
                       "  print('rx',d.decode(),a[0],flush=True)\n";
    auto cam0 = lab_->spawn(Lab::camera(0), {"python3", "-c", code});
    auto cam1 = lab_->spawn(Lab::camera(1), {"python3", "-c", code});
    // The script prints "ready" after its bind, so waiting for it ensures that the broadcast
    // cannot arrive before a camera listens.
    ASSERT_TRUE(cam0 && cam0->waitFor("ready", 10000));
    ASSERT_TRUE(cam1 && cam1->waitFor("ready", 10000));
    ASSERT_TRUE(lab_->enterClient());
    SOCKET s = OpenUdpLink(Lab::clientIp(1).c_str(), 0, 1);
    ASSERT_NE(s, INVALID_SOCKET);
    // Length 0 sends the text up to its terminator, hence 6 for "search".
    EXPECT_EQ(SendWinUdpUserData(s, 1000, "255.255.255.255", 500, "search", 0), 6);
    CloseUdpLink(s);
    std::string line;
    // Camera 1 must have the datagram first; only then does silence from camera 0 show that the
    // broadcast stayed on en1's subnet.
    ASSERT_TRUE(cam1->waitFor("rx", 5000, &line));
    EXPECT_EQ(line, "rx search " + Lab::clientIp(1));
    EXPECT_TRUE(cam0->drainLines(300).empty());
}
