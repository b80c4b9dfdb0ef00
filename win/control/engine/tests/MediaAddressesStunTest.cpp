// StunQuery and the media address decision against Debian's stund on 127.0.0.1 with 127.0.0.2
// as its second address (started on free ports, stopped by pid), and against servers that cannot
// be reached, each query within the STUN client's own bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "MediaAddressTestUtil.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

// The Win32 socket layer last: its socket names are macros.
#include "NetUtil/NetUtil.h"
#include "engine/MediaAddresses.h"

namespace {

constexpr int64_t kQueryBoundMs = 4000; // the STUN client's bound on one test
constexpr int kPortAttempts = 5;        // a free port may go to a parallel test before the bind

int64_t msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

class StunPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitWinSocketIntf(), 0);
        ASSERT_TRUE(stund_.start()) << "stund did not start on 127.0.0.1/127.0.0.2";
    }
    void TearDown() override {
        stund_.stop();
        FlushDevManList(1);
        DeinitWinSocketIntf();
    }
    // A call block whose camera the device table knows as not reachable on the link: no probe.
    CallBlock block(const std::string& stunServer, int32_t stunPort) {
        EXPECT_EQ(AddToDevManList(1, 1, 0, "127.0.0.1", mediatest::kSerial, mediatest::kCameraAccount, "",
                                  "example.net", "10.9.9.9", 5060),
                  0);
        return mediatest::callBlock(stunServer.c_str(), stunPort, 200, 20000, 20002);
    }
    vq::test::Stund stund_;
};

} // namespace

TEST_F(StunPeer, QueriesFromThePortAskedFor) {
    struct Case {
        const char* server;
        bool fixedPort; // false: StunQuery picks one of its random ports
    } cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"127.0.0.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.fixedPort ? "" : ", random port"));
        int32_t rc = -1, type = -1, port = -1, want = 0;
        char mapped[kIpTextSize];
        for (int i = 0; i < kPortAttempts; ++i) {
            want = c.fixedPort ? vq::test::freeUdpPort() : 0;
            rc = StunQuery(c.server, stund_.port(), "127.0.0.1", want, 1, &type, mapped, sizeof mapped, &port);
            if (rc == 0 && type == 1) break;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(type, 1); // open internet
        EXPECT_STREQ(mapped, "127.0.0.1");
        if (c.fixedPort) {
            EXPECT_EQ(port, want);
        } else {
            EXPECT_GE(port, kRandomPortFirst);
            EXPECT_LE(port, kRandomPortLast);
        }
    }
}

TEST_F(StunPeer, OpenInternetOffersTheMappedAddressesWithTheLocalPorts) {
    CallBlock b{};
    for (int i = 0; i < kPortAttempts && b.natType != 1; ++i) {
        b = block(stund_.ip(), stund_.port());
        b.localVideoPort = vq::test::freeUdpPort();
        b.localAudioPort = vq::test::freeUdpPort();
        ASSERT_EQ(PrepareMediaAddresses(&b, "127.0.0.1", mediatest::kLogPrefix, 1, 1), 0);
    }
    EXPECT_EQ(b.localLinkResult, 1);
    EXPECT_EQ(b.natType, 1);
    mediatest::expectOffer(b, mediatest::offerAt("127.0.0.1", b.localVideoPort, b.localAudioPort));
}

// An unresolvable name fails at once; a server that never answers ends each query within the
// client's bound. Both give NAT type 4 with the local addresses.
TEST_F(StunPeer, UnreachableServersGiveType4WithinTheBound) {
    vq::test::UdpSocket silent;
    ASSERT_TRUE(silent.bound());
    struct Case {
        const char* name;
        std::string server;
        int32_t port;
        int32_t queryResult;
        int64_t maxMs; // for the two queries of the decision
    } cases[] = {
        {"unresolvable", "no such host", 3478, -1, 1000},
        {"no server", "", 3478, -1, 1000},
        {"silent", "127.0.0.1", silent.port(), 0, 2 * kQueryBoundMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t type = -1, port = -1;
        char mapped[kIpTextSize] = "junk";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StunQuery(c.server.c_str(), c.port, "127.0.0.1", 0, 1, &type, mapped, sizeof mapped, &port),
                  c.queryResult);
        EXPECT_LT(msSince(start), c.maxMs / 2);
        EXPECT_EQ(type, 0);
        EXPECT_STREQ(mapped, "");
        EXPECT_EQ(port, 0);

        CallBlock b = block(c.server, c.port);
        start = std::chrono::steady_clock::now();
        ASSERT_EQ(PrepareMediaAddresses(&b, "127.0.0.1", mediatest::kLogPrefix, 1, 1), 0);
        EXPECT_LT(msSince(start), c.maxMs);
        EXPECT_EQ(b.natType, 4);
        mediatest::expectOffer(b, mediatest::offerAt("127.0.0.1", 20000, 20002));
    }
}
