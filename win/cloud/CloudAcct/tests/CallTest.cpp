// The WsAgent call as CloudAcct makes it, seen through the call table with the real exports behind
// it and the peer answering: time-outs, the password when hashing fails, the device-list buffer
// when memory is short, and handles on several threads.
#include <atomic>
#include <climits>
#include <future>
#include <thread>

#include "PeerFixture.h"
#include "config/LiveHandles.h"
#include "crypto/Crypto.h"

using namespace cloudacct::test;

namespace {

// What the last call through a spy was given.
struct Seen {
    std::string password;
    int32_t timeouts[4] = {};
};
Seen gSeen;
std::atomic<int> gLogoutCalls{0};
std::function<void()> gBeforeLogout; // run inside the logout call, before the exchange

int32_t spyLogout(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId, char* soapConfigDataOut,
                  int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS) {
    gSeen.password = password ? password : "(null)";
    gSeen.timeouts[0] = connectTimeoutSec;
    gSeen.timeouts[1] = sendTimeoutSec;
    gSeen.timeouts[2] = receiveTimeoutSec;
    gSeen.timeouts[3] = acceptTimeoutSec;
    ++gLogoutCalls;
    if (gBeforeLogout) gBeforeLogout();
    // The exchange itself gets at least 30 s, so that a loaded machine cannot time it out.
    auto atLeast30 = [](int32_t sec) { return sec > 0 && sec < 30 ? 30 : sec; };
    return CallUserLogoutService(endpoint, soapAction, userName, password, sessionId, localeName, charSetName, version,
                                 transactionName, random, soapConfigData, oemId, soapConfigDataOut,
                                 soapConfigDataOutSize, errorInfo, atLeast30(connectTimeoutSec),
                                 atLeast30(sendTimeoutSec), atLeast30(receiveTimeoutSec), acceptTimeoutSec);
}

struct CallTest : PeerTest {
    Seams seams;
    void SetUp() override {
        PeerTest::SetUp();
        gSeen = Seen{};
        gLogoutCalls = 0;
        gBeforeLogout = nullptr;
        seams.calls().userLogout = spyLogout;
        peer.setAnswer(okAnswer());
    }
    void TearDown() override {
        gBeforeLogout = nullptr;
        PeerTest::TearDown();
    }
    Handle logout(int32_t timeoutMs = 30000) {
        Handle h(3, nullptr, timeoutMs);
        EXPECT_EQ(addCode(h, item(3, 5), "sess"), 0);
        return h;
    }
};

// Milliseconds become whole seconds for connect, send and receive; the accept time-out is 0.
TEST_F(CallTest, TimeOutsAreWholeSecondsAtTheCall) {
    const struct {
        int32_t ms, sec;
    } cases[] = {
        {1, 1},
        {999, 1},
        {1000, 1},
        {1500, 1},
        {2999, 2},
        {30000, 30},
        {INT32_MAX, INT32_MAX / 1000},
        {0, -10}, // not applied: the runtime's defaults hold
        {-1, INT32_MAX},
        {INT32_MIN, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        Handle h = logout(c.ms);
        ASSERT_EQ(executeCode(h), 0);
        EXPECT_EQ(gSeen.timeouts[0], c.sec);
        EXPECT_EQ(gSeen.timeouts[1], c.sec);
        EXPECT_EQ(gSeen.timeouts[2], c.sec);
        EXPECT_EQ(gSeen.timeouts[3], 0);
    }
}

// The account password goes out as MD5 hex; when hashing fails, or reports more than the 64
// bytes there is room for, as stored (at most 129 characters).
TEST_F(CallTest, PasswordIsSentUnhashedOnlyWhenHashingFails) {
    static int32_t digestLength;
    static int32_t hashResult;
    seams.calls().hash = [](int32_t algorithm, const void* data, int32_t length, void* out, int32_t outSize,
                            int32_t* outLength) -> int32_t {
        const int32_t r = DoHashAlgorithm(algorithm, data, length, out, outSize, outLength);
        if (outLength && digestLength) *outLength = digestLength;
        return hashResult ? hashResult : r;
    };
    const std::string longPassword(200, 'p');
    const struct {
        int32_t result, length;
        std::string stored, sent;
    } cases[] = {
        {0, 0, "secret", vq::crypto::md5Hex("secret")},
        {-1, 0, "secret", "secret"},
        {0, 65, "secret", "secret"},
        {0, 64, "secret", vq::crypto::toHex(vq::crypto::md5("secret")) + std::string(96, '0')},
        {-1, 0, longPassword, longPassword.substr(0, 129)},
        {0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        hashResult = c.result;
        digestLength = c.length;
        Handle h = logout();
        ASSERT_EQ(addCode(h, item(3, 4), c.stored.c_str()), 0);
        ASSERT_EQ(executeCode(h), 0);
        EXPECT_EQ(gSeen.password, c.sent);
        EXPECT_EQ(text(h, item(3, 4)), c.stored);
    }
}

// When 256 records cannot be had the buffer halves; with none at all the handle is still made,
// and its executions and list items give 6 without a request.
TEST_F(CallTest, TheDeviceListBufferHalvesWhenMemoryIsShort) {
    static int32_t recordsAvailable;
    seams.calls().userLogout = CallUserLogoutService;
    cloudacct::deviceAllocator() = [](size_t bytes) -> void* {
        return bytes <= static_cast<size_t>(recordsAvailable) * sizeof(DeviceInfoRecord) ? std::malloc(bytes) : nullptr;
    };
    peer.setAnswer(okAnswer(deviceList(200)));
    const struct { int32_t available, capacity; } cases[] = {{255, 128}, {128, 128}, {127, 64}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        recordsAvailable = c.available;
        Handle h(4);
        ASSERT_TRUE(h.get());
        ASSERT_EQ(addCode(h, item(4, 5), "sess"), 0);
        EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LIST_DEVICE(0, 0)), 8);
        ASSERT_EQ(executeCode(h), 0);
        EXPECT_EQ(text(h, item(4, 14)), std::to_string(c.capacity));
        EXPECT_EQ(text(h, item(4, 15)), std::to_string(c.capacity));
        EXPECT_EQ(text(h, REMOTE_SERVICE_LIST_DEVICE(c.capacity - 1, 0)), "dev-" + std::to_string(c.capacity - 1));
        EXPECT_EQ(exportCode(h, REMOTE_SERVICE_LIST_DEVICE(c.capacity, 0)), 3);
    }
    recordsAvailable = 0;
    for (int32_t op : {2, 4}) {
        SCOPED_TRACE(op);
        Handle h(op);
        ASSERT_TRUE(h.get());
        for (uint32_t f : {3u, 4u, 5u})
            RemoteServiceAdd(h, item(op, f), "x", 1);
        const int32_t firstDevice = op == 2 ? REMOTE_SERVICE_LOGIN_DEVICE(0, 0) : REMOTE_SERVICE_LIST_DEVICE(0, 0);
        EXPECT_EQ(exportCode(h, firstDevice), 6);
        const size_t before = requestCount();
        EXPECT_EQ(executeCode(h), 6);
        EXPECT_EQ(requestCount(), before);
        EXPECT_EQ(exportCode(h, firstDevice), 6);
        EXPECT_EQ(exportCode(h, item(op, op == 2 ? 37 : 14)), 3); // no answer stored
        RemoteServiceRemove(h, item(op, op == 2 ? 3 : 5));
        EXPECT_EQ(executeCode(h), 6); // tested before the required items
    }
}

// While one handle's call is under way, another handle on another thread makes a whole
// transaction and its look-ups wait for nothing.
TEST_F(CallTest, TwoHandlesExecuteAtOnce) {
    Handle first = logout();
    Handle second(10);
    ASSERT_EQ(addCode(second, item(10, 5), "sess"), 0);
    ASSERT_EQ(addCode(second, item(10, 14), "SN-9"), 0);
    std::atomic<bool> secondDone{false};
    std::atomic<bool> sawSecondDone{false};
    gBeforeLogout = [&] { sawSecondDone = eventually([&] { return secondDone.load(); }); };
    std::thread t([&] { EXPECT_EQ(executeCode(first), 0); });
    ASSERT_TRUE(eventually([&] { return gLogoutCalls == 1; }));
    EXPECT_EQ(executeCode(second), 0);
    EXPECT_EQ(RemoteServiceQueryErrorCode(second), 0);
    EXPECT_EQ(text(second, item(10, 12)), "0");
    secondDone = true;
    t.join();
    EXPECT_TRUE(sawSecondDone);
    EXPECT_EQ(text(first, item(3, 12)), "0");
}

// Uninit while another thread executes: the handle leaves the table at once, so later calls get
// -1 without waiting; the record is freed once the execution has ended (the sanitizer would see a
// write to it after).
TEST_F(CallTest, UninitWaitsForAnExecutionOnAnotherThread) {
    Handle h = logout();
    RemoteServiceHandle raw = h.release();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gBeforeLogout = [released] { released.wait_for(std::chrono::seconds(20)); };
    std::atomic<int32_t> executeResult{99};
    std::atomic<bool> uninitDone{false};
    std::thread executing([&] { executeResult = RemoteServiceExecute(raw); });
    ASSERT_TRUE(eventually([&] { return gLogoutCalls == 1; }));
    std::thread uninit([&] {
        EXPECT_EQ(RemoteServiceUninit(raw), 0);
        uninitDone = true;
    });
    ASSERT_TRUE(eventually([&] { return !config::liveHandles().live(raw); }));
    EXPECT_EQ(RemoteServiceQueryErrorCode(raw), -1);
    EXPECT_EQ(RemoteServiceAdd(raw, item(3, 5), "x", 1), -1);
    EXPECT_EQ(RemoteServiceUninit(raw), -1);
    EXPECT_FALSE(uninitDone);
    EXPECT_EQ(executeResult, 99);
    release.set_value();
    executing.join();
    uninit.join();
    EXPECT_EQ(executeResult, 0);
    EXPECT_TRUE(uninitDone);
    EXPECT_EQ(RemoteServiceExecute(raw), -1);
    EXPECT_EQ(config::liveHandles().calls(raw), 0);
}

TEST(CloudAcctModule, StartAndStopAreWsAgentsCrypto) {
    Seams seams;
    static int inits, uninits;
    inits = uninits = 0;
    seams.calls().initCryption = []() -> int32_t { return ++inits, 0; };
    seams.calls().uninitCryption = []() -> int32_t { return ++uninits, 0; };
    EXPECT_EQ(InitAcctHubModule(), 0);
    EXPECT_EQ(InitAcctHubModule(), 0);
    EXPECT_EQ(UninitAcctHubModule(), 0);
    EXPECT_EQ(inits, 2);
    EXPECT_EQ(uninits, 1);
}

} // namespace
