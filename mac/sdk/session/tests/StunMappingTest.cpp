// The adapter's STUN mapping against Debian's stund on loopback, with the run loop turning
// during the wait.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/StunMapping.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

#include <thread>

using namespace vq::sdk;

TEST(StunMapping, NatTypeTable) {
    const uint64_t want[] = {4, 1, 1, 2, 3, 4, 4, 4, 4, 4};
    for (int64_t r = 0; r <= 9; ++r)
        EXPECT_EQ(natTypeForStunResult(r), want[r]) << r;
    EXPECT_EQ(natTypeForStunResult(-1), 4u);
}

TEST(StunMapping, AgainstStund) {
    vq::test::Stund stund;
    ASSERT_TRUE(stund.start());
    const uint64_t port = stund.port();
    struct Case {
        const char* server;
        uint64_t serverPort;
        bool ran;
        uint64_t natType;
        const char* ip;
    };
    const Case cases[] = {
        {"127.0.0.1", port, true, 1, "127.0.0.1"},
        {"localhost", port, true, 1, "127.0.0.1"},
        {"no such host", port, false, 4, ""},
        {"127.0.0.1", 70000, false, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        std::string ip = "unset";
        uint64_t externPort = 99, natType = 99;
        EXPECT_EQ(stunNatMap(c.server, c.serverPort, 0, &ip, &externPort, &natType), c.ran);
        EXPECT_EQ(natType, c.natType);
        EXPECT_EQ(ip, c.ip);
        if (c.ran) {
            EXPECT_NE(externPort, 0u);
        } else {
            EXPECT_EQ(externPort, 0u);
        }
    }
    // Out-parameters are optional.
    EXPECT_TRUE(stunNatMap("127.0.0.1", port, 0, nullptr, nullptr, nullptr));
}

// A silent server keeps the worker busy for its whole first test; meanwhile the caller's run loop
// turns, so a timer that falls due and work posted from another thread both run inside the wait.
TEST(StunMapping, RunLoopTurnsDuringTheWait) {
    vq::RunLoop& loop = vq::RunLoop::main();
    ASSERT_TRUE(loop.isLoopThread());
    vq::test::UdpSocket silent;
    ASSERT_TRUE(silent.bound());
    const uint16_t silentPort = silent.port();
    bool timerRan = false, postedRan = false;
    int64_t timerAt = 0;
    const int64_t t0 = vq::monotonicMs();
    auto timer = loop.scheduleTimer(0.2, [&](vq::Timer&) {
        timerRan = true;
        timerAt = vq::monotonicMs();
    });
    std::thread([&loop, &postedRan] { loop.post([&postedRan] { postedRan = true; }); }).join();
    uint64_t natType = 0;
    std::string ip;
    bool ran = stunNatMap("127.0.0.1", silentPort, 0, &ip, nullptr, &natType);
    const int64_t took = vq::monotonicMs() - t0;
    EXPECT_TRUE(ran); // the query ran; nobody answered it
    EXPECT_EQ(natType, 4u);
    EXPECT_EQ(ip, "0.0.0.0");
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(postedRan);
    EXPECT_LT(timerAt - t0, took); // it ran inside the wait, not after it
    EXPECT_GE(took, 1500);         // the client's first test waits 1.6 s
    EXPECT_LT(took, 5000);
}
