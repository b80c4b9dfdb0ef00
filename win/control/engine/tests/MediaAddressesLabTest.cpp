// The media address decision inside the network lab, with the real device table, link probe and
// STUN client: behind an nftables NAT towards a stund in the lab's "wan" namespace, and beside the
// camera simulator's probe module on the client's link.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "MediaAddressTestUtil.h"
#include "netlab/NetLab.h"

// The Win32 socket layer last: its socket names are macros.
#include "NetUtil/NetUtil.h"
#include "engine/MediaAddresses.h"

using vq::netlab::Lab;

namespace {

constexpr int32_t kVideoPort = 20000;
constexpr int32_t kAudioPort = 20002;

// STUN at the default port (3478).
CallBlock callBlock(const char* stunServer, int32_t queryTimeoutMs) {
    return mediatest::callBlock(stunServer, 0, queryTimeoutMs, kVideoPort, kAudioPort);
}

// The system's device table and probe; STUN counted, and refused when a case must not reach it.
struct CountingStun final : MediaAddressServices {
    bool stunAllowed = true;
    int stunCalls = 0;
    int32_t QueryDeviceTable(const CameraLinkKeys& k, char* address, int32_t size) override {
        return SystemMediaAddressServices().QueryDeviceTable(k, address, size);
    }
    int32_t ProbeLocalLink(const char* local, const CameraLinkKeys& k, int32_t timeoutMs, char* link,
                           int32_t size) override {
        return SystemMediaAddressServices().ProbeLocalLink(local, k, timeoutMs, link, size);
    }
    int32_t QueryStun(const char* server, int32_t port, const char* local, int32_t localPort, int32_t quiet,
                      int32_t* type, char* mapped, int32_t size, int32_t* mappedPort) override {
        ++stunCalls;
        if (!stunAllowed) ADD_FAILURE() << "STUN was queried";
        return SystemMediaAddressServices().QueryStun(server, port, local, localPort, quiet, type, mapped, size,
                                                      mappedPort);
    }
};

struct NatCase {
    const char* name;
    const char* masquerade; // the nftables statement on traffic leaving towards wan
    int32_t natType;
    bool mappedOffered;
};

class MediaAddressesBehindNat : public ::testing::TestWithParam<NatCase> {};

} // namespace

TEST_P(MediaAddressesBehindNat, OffersWhatTheNatAllows) {
    const NatCase& c = GetParam();
    vq::netlab::NatLab nat;
    ASSERT_NO_FATAL_FAILURE(vq::netlab::startNatLab(c.masquerade, &nat));
    if (IsSkipped()) return;
    Lab* lab = nat.lab.get();

    ASSERT_TRUE(lab->enterClient());
    ASSERT_EQ(InitWinSocketIntf(), 0);
    CountingStun services;
    CallBlock b = callBlock(Lab::wanIp().c_str(), 200);
    const std::string local = Lab::clientIp(0);
    const int32_t rc = PrepareMediaAddresses(&b, local.c_str(), mediatest::kLogPrefix, 1, 1, &services);
    DeinitWinSocketIntf();
    lab->leaveClient();
    nat.stund->stop();

    ASSERT_EQ(rc, 0);
    EXPECT_EQ(b.localLinkResult, -1); // no camera answered the probe
    EXPECT_EQ(services.stunCalls, 2);
    EXPECT_EQ(b.natType, c.natType);
    // Masquerade keeps the source ports; the mapped address is the gateway's towards wan.
    const std::string offered = c.mappedOffered ? Lab::uplinkIp() : local;
    mediatest::expectOffer(b, mediatest::offerAt(offered, kVideoPort, kAudioPort));
}

INSTANTIATE_TEST_SUITE_P(Masquerade, MediaAddressesBehindNat,
                         ::testing::Values(NatCase{"Plain", "masquerade", 3, true},
                                           NatCase{"Random", "masquerade random", 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real link probe against the camera simulator on the first adapter's link.
TEST(MediaAddressesOnTheLink, TheProbeDecides) {
    const std::string clientIp0 = Lab::clientIp(0);
    struct Case {
        const char* name;
        const char* answers;
        const char* local; // what the SIP thread passes as its address
        int32_t linkResult;
        std::string offered;
        bool stun;
    } cases[] = {
        // Bound to every interface, the probe leaves by the default route; the offer names our
        // address on the camera's link.
        {"camera answers", "answer", "0.0.0.0", 0, clientIp0, false},
        {"camera silent", "silent", clientIp0.c_str(), -1, clientIp0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        auto lab = Lab::create(&why);
        VQ_REQUIRE_LAB(lab, why);
        auto cam = lab->spawn(Lab::camera(0), {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
                                               "--serial", mediatest::kSerial, "--probe-answers", c.answers});
        ASSERT_TRUE(cam && cam->waitFor("ready", 10000));

        ASSERT_TRUE(lab->enterClient());
        ASSERT_EQ(InitWinSocketIntf(), 0);
        CountingStun services;
        services.stunAllowed = c.stun;
        constexpr int32_t kTimeoutMs = 600;
        CallBlock b = callBlock("", kTimeoutMs); // no STUN server: a query fails at once
        const auto start = std::chrono::steady_clock::now();
        const int32_t rc = PrepareMediaAddresses(&b, c.local, mediatest::kLogPrefix, 1, 1, &services);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        DeinitWinSocketIntf();
        lab->leaveClient();

        ASSERT_EQ(rc, 0);
        EXPECT_EQ(b.localLinkResult, c.linkResult);
        EXPECT_EQ(b.natType, 4);
        mediatest::expectOffer(b, mediatest::offerAt(c.offered, kVideoPort, kAudioPort));
        EXPECT_EQ(services.stunCalls, c.stun ? 2 : 0);
        if (c.linkResult == 0) {
            EXPECT_LT(tookMs, kTimeoutMs);
        } else {
            EXPECT_GE(tookMs, kTimeoutMs - 10);
            EXPECT_LT(tookMs, kTimeoutMs + 1000);
        }
        // Three copies of the probe, naming the camera's keys.
        int probes = 0;
        for (const std::string& line : cam->drainLines(300)) {
            if (line.rfind("probe rx", 0) != 0) continue;
            ++probes;
            EXPECT_NE(line.find("kind=1 "), std::string::npos) << line;
            EXPECT_NE(line.find("serial=VQCAM0042 account=cam-7 server= domain=example.net server_ip=10.9.9.9 "
                                "sip_port=5060"),
                      std::string::npos)
                << line;
        }
        EXPECT_EQ(probes, kLinkProbeSendCount);
    }
}
