// The client against Debian's stund on 127.0.0.1 with 127.0.0.2 as its second address, and its
// classification beside that of Debian's own stun client in the same setup.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "foundation/Clock.h"
#include "stun/StunClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

using namespace vq::stun;
using vq::test::ChildProcess;
using vq::test::freeUdpPort;
using vq::test::Stund;
using vq::test::UdpSocket;

namespace {

// Where the runner's stund listens, as the client names a server.
StunAddress at(const std::string& ip, uint16_t port) {
    in_addr a{};
    inet_pton(AF_INET, ip.c_str(), &a);
    return StunAddress{ntohl(a.s_addr), port};
}

// The verdict line of Debian's client ("Primary: ...") read as one of our results.
StunResult debianVerdict(const std::string& out) {
    size_t at = out.find("Primary: ");
    if (at == std::string::npos) return StunResult::Failure;
    std::string line = out.substr(at + 9, out.find('\n', at) - at - 9);
    if (line.find("Open") == 0) return StunResult::Open;
    if (line.find("Blocked") == 0) return StunResult::Blocked;
    if (line.find("Independent Mapping, Independent Filter") != std::string::npos) return StunResult::FullCone;
    if (line.find("Independent Mapping, Address Dependent Filter") != std::string::npos)
        return StunResult::RestrictedCone;
    if (line.find("Independent Mapping, Port Dependent Filter") != std::string::npos)
        return StunResult::PortRestrictedCone;
    if (line.find("Dependent Mapping") != std::string::npos) return StunResult::Symmetric;
    if (line.find("Firewall") != std::string::npos) return StunResult::SymmetricFirewall;
    return StunResult::Unknown;
}

StunResult debianClient(const StunAddress& server) {
    std::string out;
    int rc = ChildProcess::run({"stun", addressText(server)}, 15000, &out);
    EXPECT_GE(rc, 0) << out;
    return debianVerdict(out);
}

class StunPeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stund_.start()) << "stund did not start on 127.0.0.1/127.0.0.2"; }
    StunAddress primary() const { return at(stund_.ip(), stund_.port()); }
    StunAddress alternate() const { return at(stund_.altIp(), stund_.altPort()); }
    Stund stund_;
};

} // namespace

TEST_F(StunPeer, OpenInternetWithTheMappedAddressAndPort) {
    uint16_t want = 0;
    NatTestResult r;
    // The chosen port may be taken by a parallel test between the probe and the bind: try a few.
    for (int i = 0; i < 5; ++i) {
        want = freeUdpPort();
        r = runNatTypeTest(primary(), want);
        if (r.result != StunResult::Failure) break;
    }
    EXPECT_EQ(r.result, StunResult::Open) << stunResultName(r.result);
    EXPECT_EQ(r.localPort, want);
    EXPECT_EQ(addressText(r.mapped), "127.0.0.1:" + std::to_string(want));
    EXPECT_EQ(r.changed, alternate());
    EXPECT_EQ(r.stats.requestsSent, 2);
    EXPECT_EQ(r.stats.wrongSource, 0);
    // The port is free again the moment the call returns.
    UdpSocket again("127.0.0.1", want);
    EXPECT_TRUE(again.bound());

    NatTestResult any = runNatTypeTest(primary(), 0);
    EXPECT_EQ(any.result, StunResult::Open);
    EXPECT_NE(any.localPort, 0);
    EXPECT_EQ(addressText(any.mapped), "127.0.0.1:" + std::to_string(any.localPort));

    // Resolving the server by name gives the same server.
    StunAddress byName;
    ASSERT_TRUE(parseStunServer("localhost:" + std::to_string(stund_.port()), &byName));
    EXPECT_EQ(byName, primary());
}

TEST_F(StunPeer, SameClassificationAsDebiansClient) {
    NatTestResult ours = runNatTypeTest(primary(), 0);
    StunResult theirs = debianClient(primary());
    EXPECT_STREQ(stunResultName(ours.result), stunResultName(theirs));
    EXPECT_EQ(ours.result, StunResult::Open);
}

// Nobody answers: the sequence ends after the first test's wait. Both clients call it blocked
// (the first test unanswered), which the SDK folds into the same NAT number as a failure.
TEST(StunSilent, EndsWithinTheBound) {
    UdpSocket silent;
    ASSERT_TRUE(silent.bound());
    StunAddress server{0x7f000001, silent.port()};
    StunOptions opt;
    int64_t t0 = vq::monotonicMs();
    NatTestResult r = runNatTypeTest(server, 0, opt);
    int64_t took = vq::monotonicMs() - t0;
    EXPECT_EQ(r.result, StunResult::Blocked);
    EXPECT_LE(took, opt.totalTimeoutMs + 500);
    EXPECT_GE(took, opt.perTestTimeoutMs - 50);
    // Resent while the test waits; the exact schedule is checked in virtual time, here a late
    // wake-up of a loaded machine may skip the last resend.
    EXPECT_GE(r.stats.retransmissions, 1);
    EXPECT_LE(r.stats.retransmissions, 4);
    EXPECT_EQ(r.mapped, StunAddress{});
    EXPECT_EQ(debianClient(server), StunResult::Blocked);
}

TEST(StunSilent, BusyLocalPortOrNoServerIsAFailureAtOnce) {
    UdpSocket busy("0.0.0.0");
    ASSERT_TRUE(busy.bound());
    int64_t t0 = vq::monotonicMs();
    NatTestResult r = runNatTypeTest(StunAddress{0x7f000001, 3478}, busy.port());
    EXPECT_EQ(r.result, StunResult::Failure);
    EXPECT_EQ(r.stats.requestsSent, 0);
    EXPECT_EQ(runNatTypeTest(StunAddress{0, 3478}, 0).result, StunResult::Failure);
    EXPECT_LT(vq::monotonicMs() - t0, 500);
}
