// The client behind a real NAT: the network lab's gateway namespace masquerades the client's
// subnet towards its "wan" namespace, where stund listens on two addresses. Needs root, the lab
// and nftables; skips with a message otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "StundProcess.h"
#include "foundation/Clock.h"
#include "stun/StunClient.h"

using namespace vq::stun;
using namespace vq::stun::testing;

namespace {

constexpr uint32_t kWanIp = 0x0a4d0902;    // 10.77.9.2, the lab's wan address
constexpr uint32_t kWanIp2 = 0x0a4d0903;   // 10.77.9.3, added here as stund's second address
constexpr uint32_t kUplinkIp = 0x0a4d0901; // 10.77.9.1, the gateway's address towards wan

std::string netlabScript() {
    if (const char* s = std::getenv("VQ_NETLAB_SCRIPT")) return s;
    const char* src = std::getenv("VQ_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/netlab/netlab.sh";
}

std::string whyNoLab() {
    if (geteuid() != 0) return "needs root for network namespaces";
    if (!std::filesystem::exists(netlabScript())) return "the network lab (tests/netlab) is not in this tree";
    if (!std::filesystem::exists("/usr/sbin/nft")) return "nftables (nft) is missing";
    return "";
}

// Runs fn on a thread that has joined the named namespace; the calling thread stays where it is.
void inNamespace(const std::string& ns, const std::function<void()>& fn) {
    std::thread t([&] {
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << ns;
        ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0) << ns;
        ::close(fd);
        fn();
    });
    t.join();
}

class Lab {
public:
    // masquerade: the nftables statement put on traffic leaving towards wan.
    bool up(const std::string& masquerade) {
        std::string out;
        if (runCaptured({netlabScript(), "up", "--wan", "--cameras", "0"}, 30000, &out) != 0) {
            error_ = "netlab up: " + out;
            return false;
        }
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty()) id_ = line; // the id is the last line
        if (runCaptured({netlabScript(), "env", id_}, 5000, &out) != 0) return false;
        std::istringstream env(out);
        while (std::getline(env, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        std::string rules = "add table ip vqnat\n"
                            "add chain ip vqnat post { type nat hook postrouting priority 100 ; }\n"
                            "add rule ip vqnat post oifname \"up0\" ip saddr 10.77.0.0/16 " +
                            masquerade + "\n";
        std::string file = "/tmp/vq-stun-nat-" + id_ + ".nft";
        FILE* f = std::fopen(file.c_str(), "w");
        if (!f) return false;
        std::fputs(rules.c_str(), f);
        std::fclose(f);
        int rc = runCaptured({netlabScript(), "exec", id_, "sw", "nft", "-f", file}, 5000, &out);
        std::remove(file.c_str());
        if (rc != 0) {
            error_ = "nft: " + out;
            return false;
        }
        if (runCaptured({netlabScript(), "exec", id_, "wan", "ip", "addr", "add", "10.77.9.3/24", "dev", "eth0"}, 5000,
                        &out) != 0) {
            error_ = "second wan address: " + out;
            return false;
        }
        return true;
    }
    ~Lab() {
        if (!id_.empty()) runCaptured({netlabScript(), "down", id_}, 30000, nullptr);
    }
    std::string clientNs() { return env_["VQ_NETLAB_CLIENT_NS"]; }
    std::vector<std::string> execIn(const std::string& role) { return {netlabScript(), "exec", id_, role}; }
    const std::string& error() const { return error_; }

private:
    std::string id_;
    std::string error_;
    std::map<std::string, std::string> env_;
};

struct NatCase {
    const char* name;
    const char* masquerade;
    StunResult expect;
};

class StunBehindNat : public ::testing::TestWithParam<NatCase> {};

} // namespace

TEST_P(StunBehindNat, ClassifiesLikeDebiansClient) {
    std::string why = whyNoLab();
    if (!why.empty()) GTEST_SKIP() << "NAT tests skipped: " << why;
    const NatCase& c = GetParam();
    Lab lab;
    ASSERT_TRUE(lab.up(c.masquerade)) << lab.error();
    Stund stund("10.77.9.2", "10.77.9.3", lab.execIn("wan"));
    ASSERT_TRUE(stund.startAt(3478, 3479));

    NatTestResult r;
    inNamespace(lab.clientNs(), [&] {
        // Ready when it answers on both addresses (bounded); then the test proper.
        bool ready = false;
        int64_t end = vq::monotonicMs() + 5000;
        while (!ready && vq::monotonicMs() < end && stund.running())
            ready = answers(StunAddress{kWanIp, 3478}, 100) && answers(StunAddress{kWanIp2, 3479}, 100);
        ASSERT_TRUE(ready) << "stund in the lab did not answer";
        r = runNatTypeTest(StunAddress{kWanIp, 3478}, 0);
    });
    EXPECT_STREQ(stunResultName(r.result), stunResultName(c.expect));
    EXPECT_EQ(addressText(r.mapped, false), addressText(StunAddress{kUplinkIp, 0}, false));
    EXPECT_EQ(r.changed, (StunAddress{kWanIp2, 3479}));

    std::vector<std::string> debian = lab.execIn("client");
    debian.push_back("stun");
    debian.push_back("10.77.9.2:3478");
    std::string out;
    ASSERT_GE(runCaptured(debian, 20000, &out), 0) << out;
    EXPECT_NE(out.find("Primary: "), std::string::npos) << out;
    std::string verdict = out.substr(out.find("Primary: "));
    verdict = verdict.substr(0, verdict.find('\n'));
    RecordProperty("debian_verdict", verdict);
    std::printf("%s: ours %s; Debian's %s\n", c.name, stunResultName(r.result), verdict.c_str());
    if (c.expect == StunResult::Symmetric) EXPECT_NE(verdict.find("Dependent Mapping"), std::string::npos) << verdict;
    else EXPECT_NE(verdict.find("Independent Mapping"), std::string::npos) << verdict;
    stund.stop();
}

INSTANTIATE_TEST_SUITE_P(Masquerade, StunBehindNat,
                         ::testing::Values(NatCase{"masquerade", "masquerade", StunResult::PortRestrictedCone},
                                           NatCase{"masquerade random", "masquerade random", StunResult::Symmetric}),
                         [](const auto& info) { return std::string(info.param.expect == StunResult::Symmetric ? "Random" : "Plain"); });
