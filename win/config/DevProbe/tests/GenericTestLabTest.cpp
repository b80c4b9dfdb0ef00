// DoGenericConfigTest inside the network lab: the camera simulator's factory service answers the
// broadcast datagram on UDP port 50000 in the camera namespaces; the client's socket and its
// neighbour-table flushes stay in the client's namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "DevProbe/DevProbe.h"
#include "netlab/LabSuite.h"
#include "testsupport/TestData.h"

using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

// An answered call returns long before these 3000 ms, so the limit can be generous. A call nobody
// answers lasts its whole timeout, which is why such cases use the 300 ms below.
constexpr int32_t kAnsweredMs = 3000;
constexpr int32_t kSilentMs = 300;

// The datagrams (as hex) a camera logged within waitMs, stopping once `count` came.
std::vector<std::string> datagramsSeen(Process& cam, size_t count, int waitMs) {
    // The result may hold fewer than `count` entries, or none, when the wait runs out, so callers
    // check its size before indexing.
    std::vector<std::string> seen;
    const std::string key = "\"hex\": \"";
    for (const std::string& line : cam.linesWith("factory generic {", count, waitMs)) {
        // The value runs from just past the key to the next quote. Hex digits never contain a
        // quote, so that quote ends it.
        const size_t at = line.find(key) + key.size();
        seen.push_back(line.substr(at, line.find('"', at) - at));
    }
    return seen;
}

// One set of arguments whose defaults make a valid broadcast call: no target and port 0 reach port
// 50000 on the first adapter's subnet. A test changes only the fields it is about, so a different
// result comes from those fields.
struct Call {
    int32_t version = 1;
    int32_t timeoutMs = kAnsweredMs;
    const char* command = "";
    const char* reserved[7] = {};
    int32_t repeat = 0;
    const char* text = "factory line 3";
    std::string localIp = Lab::clientIp(0);
    std::string targetIp;
    int32_t port = 0;

    // Passes the fields on unchanged and, if asked, measures the time on the steady clock, which
    // clock adjustments do not disturb. The tests use that time to tell an early return from a
    // wait that ran out.
    int32_t run(double* seconds = nullptr) const {
        const auto start = Clock::now();
        const int32_t rc = DoGenericConfigTest(version, timeoutMs, command, reserved[0], reserved[1], reserved[2],
                                               reserved[3], reserved[4], reserved[5], reserved[6], repeat, text,
                                               localIp.c_str(), targetIp.c_str(), port);
        if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return rc;
    }
};

class GenericTestLab : public vq::netlab::LabSuite<2> {
protected:
    // The factory service as camera cam<subnet>-<index>, answering datagrams as `answers` says.
    static std::unique_ptr<Process> camera(const std::string& answers = "echo", int index = 0, int port = 50000,
                                           int subnet = 0) {
        auto p = lab().spawn(Lab::camera(subnet, index),
                             {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "factory",
                              "--factory-port", "0", "--factory-udp-port", std::to_string(port), "--generic-answers",
                              answers});
        // Waits up to ten seconds for the simulator to report ready, since a datagram sent before
        // it listens would be lost. Null means it did not start, so each test asserts the pointer
        // before using it.
        if (!p || !p->waitFor("ready", 10000)) return nullptr;
        return p;
    }
};

} // namespace

TEST_F(GenericTestLab, TheDatagramIsBroadcastToPort50000) {
    auto cam = camera(), neighbour = camera("silent", 1), far = camera("echo", 0, 50000, 1);
    ASSERT_TRUE(cam && neighbour && far);
    Call call;
    EXPECT_EQ(call.run(), 0);
    // Asks for two datagrams though one is expected. The wait then lasts the full 300 ms and an
    // unwanted second one would be counted.
    const auto seen = datagramsSeen(*cam, 2, 300);
    ASSERT_EQ(seen.size(), 1u);                         // a repeat count of 0 sends once
    EXPECT_EQ(datagramsSeen(*neighbour, 2, 300), seen); // both cameras of the subnet heard it
    EXPECT_TRUE(datagramsSeen(*far, 1, 100).empty());   // the other adapter's subnet did not
    const std::string& d = seen[0];
    // Two hex digits stand for one byte, so offsets below are twice the byte offsets: version at
    // 0, identifier at 4, text at 8 (64 bytes), command at 72 (32 bytes), then 224 zero bytes up
    // to 328.
    ASSERT_EQ(d.size(), 2u * 328);
    EXPECT_EQ(d.substr(0, 8), "01000000");
    EXPECT_NE(d.substr(8, 8), "00000000"); // the identifier is never 0
    EXPECT_EQ(d.substr(16, 128), vq::test::hexOf(std::string("factory line 3") + std::string(50, '\0')));
    // The call passed an empty command, and the datagram carries "stop" in its place.
    EXPECT_EQ(d.substr(144, 64), vq::test::hexOf(std::string("stop") + std::string(28, '\0')));
    EXPECT_EQ(d.substr(208), std::string(2 * 224, '0'));
}

TEST_F(GenericTestLab, RepeatTextCommandTargetAndPort) {
    auto cam = camera(), other = camera("echo", 1, 50001);
    ASSERT_TRUE(cam && other);
    Call repeated;
    repeated.repeat = 3;
    repeated.command = "reboot";
    const std::string longText(80, 't');
    repeated.text = longText.c_str();
    EXPECT_EQ(repeated.run(), 0);
    const auto seen = datagramsSeen(*cam, 4, 500);
    ASSERT_EQ(seen.size(), 3u);
    // Repeats are the same datagram byte for byte, so they share one identifier. Only a new call
    // brings a new one.
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    // Of the 80 characters 63 are kept, leaving the last byte of the 64-byte field zero.
    EXPECT_EQ(seen[0].substr(16, 128), vq::test::hexOf(std::string(63, 't') + '\0'));
    EXPECT_EQ(seen[0].substr(144, 64), vq::test::hexOf(std::string("reboot") + std::string(26, '\0')));

    Call unicast;
    unicast.targetIp = Lab::cameraIp(0, 1);
    unicast.port = 50001;
    unicast.localIp = ""; // any address of the client
    EXPECT_EQ(unicast.run(), 0);
    EXPECT_EQ(datagramsSeen(*other, 2, 300).size(), 1u);
    // The three earlier datagrams were already collected above, so this wait looks for new ones
    // only.
    EXPECT_TRUE(datagramsSeen(*cam, 1, 100).empty());
}

TEST_F(GenericTestLab, IdentifiersDifferFromCallToCall) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    std::set<std::string> identifiers;
    // Three quick calls must yield at least two different identifiers. A single coincidence among
    // them does not fail the test.
    for (int i = 0; i < 3; ++i) {
        Call call;
        ASSERT_EQ(call.run(), 0);
        const auto seen = datagramsSeen(*cam, 1, 2000);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].substr(8, 8), "00000000");
        identifiers.insert(seen[0].substr(8, 8));
    }
    EXPECT_GT(identifiers.size(), 1u); // within one second too
}

TEST_F(GenericTestLab, AnswersThatDoNotMatchAreIgnored) {
    // Comma-separated answers are judged in turn. Short and foreign ones are passed over, so
    // "short,other-id,echo" still succeeds. The first matching answer decides, so in
    // "other-id,echo-fail,echo" the later good echo no longer helps.
    const struct {
        const char* answers;
        int32_t rc;
        bool waits; // no answer ends the wait
    } cases[] = {
        {"short", -1, true},      {"other-id", -1, true},
        {"silent", -1, true},     {"short,other-id,echo", 0, false},
        {"echo-fail", -1, false}, {"other-id,echo-fail,echo", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        auto cam = camera(c.answers);
        ASSERT_TRUE(cam);
        Call call;
        call.timeoutMs = c.waits ? kSilentMs : kAnsweredMs;
        double seconds = 0;
        EXPECT_EQ(call.run(&seconds), c.rc);
        if (c.waits) {
            EXPECT_GE(seconds, kSilentMs / 1000.0);
            EXPECT_LT(seconds, kSilentMs / 1000.0 + 5.0);
        } else {
            // Finishing below the 3000 ms limit shows that the answer ended the wait, also where
            // the answer was a failure.
            EXPECT_LT(seconds, kAnsweredMs / 1000.0);
        }
    }
}

TEST_F(GenericTestLab, BadArgumentsSendNothing) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    std::vector<Call> cases;
    // Each of the seven reserved texts is filled alone, so a check that skipped one of them would
    // show up.
    for (int i = 0; i < 7; ++i) {
        Call c;
        c.reserved[i] = "x";
        cases.push_back(c);
    }
    Call version2;
    version2.version = 2;
    cases.push_back(version2);
    Call version0;
    version0.version = 0;
    cases.push_back(version0);
    Call notLocal;
    notLocal.localIp = "10.77.5.10";
    cases.push_back(notLocal);
    Call badPort;
    // 115536 does not fit in 16 bits. Cut to 16 bits it would be 50000, the port the camera
    // listens on, so a missing range check would reach the camera.
    badPort.port = 65536 + 50000;
    cases.push_back(badPort);
    for (const Call& c : cases) {
        double seconds = 0;
        EXPECT_EQ(c.run(&seconds), -1);
        // Far below the 3000 ms timeout: the call is refused at once instead of waiting for an
        // answer.
        EXPECT_LT(seconds, 1.0);
    }
    EXPECT_TRUE(datagramsSeen(*cam, 1, 500).empty());
    // The same camera answers a valid call afterwards, so the silence above came from the refusals
    // and not from a dead simulator.
    Call good;
    good.reserved[3] = ""; // empty reserved texts are fine
    EXPECT_EQ(good.run(), 0);
}
