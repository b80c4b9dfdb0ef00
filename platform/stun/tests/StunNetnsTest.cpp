// The client behind a real NAT: the network lab's gateway namespace masquerades the client's
// subnets towards its "wan" namespace, where stund listens on two addresses. Skips without root
// or nftables.
#include <gtest/gtest.h>

#include "netlab/NetLab.h"
#include "stun/StunClient.h"
#include "testsupport/Stund.h"

using namespace vq::stun;
using vq::netlab::Lab;

namespace {

constexpr uint32_t kWanIp = 0x0a4d0902;    // 10.77.9.2, the lab's wan address
constexpr uint32_t kWanIp2 = 0x0a4d0903;   // 10.77.9.3, stund's second address
constexpr uint32_t kUplinkIp = 0x0a4d0901; // 10.77.9.1, the gateway's address towards wan

struct NatCase {
    const char* name;
    const char* masquerade; // the nftables statement on traffic leaving towards wan
    StunResult expect;
    const char* debianMapping; // what Debian's client says of the mapping
};

class StunBehindNat : public ::testing::TestWithParam<NatCase> {};

} // namespace

TEST_P(StunBehindNat, ClassifiesLikeDebiansClient) {
    const NatCase& c = GetParam();
    vq::netlab::NatLab nat;
    ASSERT_NO_FATAL_FAILURE(vq::netlab::startNatLab(c.masquerade, &nat));
    if (IsSkipped()) return;
    Lab* lab = nat.lab.get();
    std::string out;

    ASSERT_TRUE(lab->enterClient());
    NatTestResult r = runNatTypeTest(StunAddress{kWanIp, 3478}, 0);
    lab->leaveClient();

    EXPECT_STREQ(stunResultName(r.result), stunResultName(c.expect));
    EXPECT_EQ(addressText(r.mapped, false), addressText(StunAddress{kUplinkIp, 0}, false));
    EXPECT_EQ(r.changed, (StunAddress{kWanIp2, 3479}));

    ASSERT_GE(lab->run("client", "stun 10.77.9.2:3478", &out, 20000), 0) << out;
    size_t at = out.find("Primary: ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string verdict = out.substr(at, out.find('\n', at) - at);
    std::printf("%s: ours %s; Debian's %s\n", c.name, stunResultName(r.result), verdict.c_str());
    EXPECT_EQ(verdict.find(c.debianMapping), 9u) << verdict;
    nat.stund->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Masquerade, StunBehindNat,
    ::testing::Values(NatCase{"masquerade", "masquerade", StunResult::PortRestrictedCone,
                              "Independent Mapping, Port Dependent Filter"},
                      NatCase{"masquerade random", "masquerade random", StunResult::Symmetric, "Dependent Mapping"}),
    [](const auto& info) { return std::string(info.param.expect == StunResult::Symmetric ? "Random" : "Plain"); });
