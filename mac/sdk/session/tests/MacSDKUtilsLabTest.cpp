/*
 * Checks the lookup of local addresses and the LAN camera probe on a small virtual network with a
 * client and simulated cameras on two subnets. The tests start the cameras, enter the client, call
 * MacSDKUtils there, and then compare its result with the probe lines the cameras printed. The
 * time taken is checked as well, since it tells a wait that ran out from an answer that was judged
 * at once. Output strings start as "unset" where a test must show that a failed probe leaves them
 * alone.
 */
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "netlab/NetLab.h"
#include "session/MacSDKUtils.h"

using vq::netlab::Lab;
using vq::sdk::MacSDKUtils;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSerial = "VQCAM0001";

// Starts a simulated camera on the given subnet and waits up to 10 seconds for its "ready" line,
// so that no probe goes out before the peer is up. Null means it did not start or did not get
// ready in time; the returned object must be kept while the camera is needed.
std::unique_ptr<vq::netlab::Process> camera(Lab& lab, int subnet, const std::string& answers,
                                            const std::string& serial = kSerial) {
    auto p = lab.spawn(Lab::camera(subnet), {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
                                             "--serial", serial, "--probe-answers", answers});
    if (!p || !p->waitFor("ready", 10000)) return nullptr;
    return p;
}

// Probe datagrams a camera saw ("probe rx ..." lines).
std::vector<std::string> received(vq::netlab::Process& cam, int waitMs) {
    std::vector<std::string> rx;
    // Waits for output up to waitMs; lines of other kinds read on the way are dropped.
    for (auto& l : cam.drainLines(waitMs))
        if (l.rfind("probe rx", 0) == 0) rx.push_back(l);
    return rx;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

} // namespace

TEST(MacSDKUtilsLab, LocalTableHoldsEn0AndEn1ButNoAlias) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    // An alias address on en0 appears as its own "en0:1" record and must not replace en0's.
    ASSERT_EQ(lab->run("client", "ip addr add 10.77.0.11/24 dev en0 label en0:1"), 0);
    ASSERT_TRUE(lab->enterClient());
    auto table = MacSDKUtils::getLocalIpAndMac();
    std::map<std::string, std::string> expected = {{Lab::clientMac(0), Lab::clientIp(0)},
                                                   {Lab::clientMac(1), Lab::clientIp(1)}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(MacSDKUtils::macaddress("en1"), Lab::clientMac(1));
    MacSDKUtils utils;
    EXPECT_EQ(utils.macaddress("en0"), Lab::clientMac(0));

    // An interface that is down is left out.
    lab->leaveClient();
    ASSERT_EQ(lab->run("client", "ip link set en1 down"), 0);
    ASSERT_TRUE(lab->enterClient());
    EXPECT_EQ(MacSDKUtils::getLocalIpAndMac().size(), 1u);
}

TEST(MacSDKUtilsLab, OtherInterfaceNamesGiveAnEmptyTableAndNoProbe) {
    std::string why;
    vq::netlab::Options o;
    o.ifname0 = "eth0";
    o.ifname1 = "wlan0";
    auto lab = Lab::create(o, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam0 = camera(*lab, 0, "answer");
    ASSERT_TRUE(cam0);
    ASSERT_TRUE(lab->enterClient());
    EXPECT_TRUE(MacSDKUtils::getLocalIpAndMac().empty());
    std::string cam = "unset", local = "unset";
    auto start = Clock::now();
    EXPECT_FALSE(MacSDKUtils::detectLanCamera(kSerial, "acct", "sip", "example.net", "10.9.9.9", 5060, &cam, &local));
    // One unanswered probe would take about a second, so a return within half a second shows that
    // no wait took place.
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(cam, "unset");
    EXPECT_EQ(local, "unset");
    // This camera would have answered, so an empty list means that nothing was sent to it.
    EXPECT_TRUE(received(*cam0, 200).empty());
}

// Nobody answers: one 176-byte probe per local address, each on its own subnet, 1 s each.
TEST(MacSDKUtilsLab, UnansweredProbeSendsOneDatagramPerAddressAndWaitsOneSecondEach) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    const std::string serial40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
    auto cam0 = camera(*lab, 0, "silent");
    auto cam1 = camera(*lab, 1, "silent");
    ASSERT_TRUE(cam0 && cam1);
    ASSERT_TRUE(lab->enterClient());
    std::string cam = "unset";
    auto start = Clock::now();
    EXPECT_FALSE(
        MacSDKUtils::detectLanCamera(serial40, "acct-1", "sipsrv", "example.net", "10.9.9.9", 5060, &cam, nullptr));
    double took = secondsSince(start);
    // Two addresses at one second each make 2 s. The lower bound leaves 50 ms for timer rounding,
    // and a third wait would break the upper one.
    EXPECT_GE(took, 1.95);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(cam, "unset");
    for (int s = 0; s < 2; ++s) {
        auto rx = received(s == 0 ? *cam0 : *cam1, 300);
        // One datagram on each side shows that a probe leaves through the subnet of its own
        // address and is not repeated.
        ASSERT_EQ(rx.size(), 1u) << "subnet " << s;
        const std::string& l = rx[0];
        EXPECT_TRUE(has(l, "len=176 from=" + Lab::clientIp(s) + ":")) << l;
        EXPECT_TRUE(has(l, " kind=1 ")) << l;
        // The serial stops after 26 letters and 6 digits, the 32 characters its field can hold.
        EXPECT_TRUE(has(l, " magic=MCSF serial=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 account=acct-1 server=sipsrv "
                           "domain=example.net server_ip=10.9.9.9 sip_port=5060"))
            << l;
        // The first 32 characters of the 40-character serial, no terminator.
        std::string hex;
        for (char c : serial40.substr(0, 32)) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
            hex += b;
        }
        EXPECT_TRUE(has(l, "hex_serial=" + hex)) << l;
        // Takes the number after "<client address>:"; stoi stops at the first character that is no
        // digit. The source port must lie in 5000 to 5999.
        int port = std::stoi(l.substr(l.find(Lab::clientIp(s) + ":") + Lab::clientIp(s).size() + 1));
        EXPECT_GE(port, 5000);
        EXPECT_LT(port, 6000);
    }
}

TEST(MacSDKUtilsLab, AnsweredThroughTheFirstAddressStopsThere) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam0 = camera(*lab, 0, "answer");
    auto cam1 = camera(*lab, 1, "answer");
    ASSERT_TRUE(cam0 && cam1);
    ASSERT_TRUE(lab->enterClient());
    std::string cam, local;
    ASSERT_TRUE(MacSDKUtils::detectLanCamera(kSerial, "acct", "sip", "example.net", "10.9.9.9", 5060, &cam, &local));
    // The table is ordered by MAC; en0's comes first.
    EXPECT_EQ(cam, Lab::cameraIp(0));
    EXPECT_EQ(local, Lab::clientIp(0));
    EXPECT_EQ(received(*cam0, 200).size(), 1u);
    // No further wait is needed, because the 200 ms spent on the first camera have given a stray
    // probe time to arrive.
    EXPECT_TRUE(received(*cam1, 0).empty());
}

TEST(MacSDKUtilsLab, ProbeThroughOneAddressJudgesTheFirstDatagram) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    struct Case {
        const char* answers;
        bool found;
    } cases[] = {
        {"answer", true},        {"other-domain", true}, // only kind and number are checked here
        {"wrong-number", false}, {"short", false},       {"wrong-number,answer", false}, // the first datagram decides
        {"silent", false},
    };
    // Every round starts its camera outside the client, probes from inside and leaves again, so
    // the next round can start the same way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        auto cam1 = camera(*lab, 1, c.answers);
        ASSERT_TRUE(cam1);
        ASSERT_TRUE(lab->enterClient());
        std::string addr = "unset";
        auto start = Clock::now();
        EXPECT_EQ(MacSDKUtils::detectLanCamera(Lab::clientIp(1), kSerial, "acct", "sip", "example.net", "10.9.9.9",
                                               5060, &addr),
                  c.found);
        double took = secondsSince(start);
        EXPECT_EQ(addr, c.found ? Lab::cameraIp(1) : "unset");
        if (std::string(c.answers) == "silent") {
            EXPECT_GE(took, 0.95);
            EXPECT_LT(took, 1.5);
        } else {
            // A datagram that is refused ends the wait just as a good one does, so "wrong-number"
            // must also return before the one-second limit.
            EXPECT_LT(took, 0.9);
        }
        lab->leaveClient();
        // Holds for the silent camera too: the probe is sent once, whatever comes back.
        EXPECT_EQ(received(*cam1, 200).size(), 1u);
        cam1->stop();
    }
}
