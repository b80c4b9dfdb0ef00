// The camera search and the Wi-Fi survey against the simulator on loopback. The broadcast
// destination is pointed at the camera's own address here; the broadcast itself is exercised
// inside the network lab.
#include "LanTestSupport.h"

using namespace lantest;

namespace {

const char* kCam = "127.0.0.2";

// Both arguments are pasted into the JSON as they are: script must be a complete JSON object, and
// netstatus must not contain an unescaped quote. The script maps a command to the list of answers
// the camera gives, so "search ipcam": [{}, {"delay": 0.05}] means two answers to one request.
// Port 0 leaves the choice of port to the simulator; start() reads it back.
std::string cameraJson(const std::string& script = "{}", const std::string& netstatus = "SIP Registration Succeeded") {
    return std::string("{\"port\": 0, \"cameras\": [{\"bind\": \"") + kCam +
           "\", \"sn\": \"S1\", \"name\": \"Porch\", \"platform\": \"P7\", \"user\": \"admin\", \"password\": "
           "\"secret\", \"netstatus\": \"" +
           netstatus +
           "\", \"networks\": [{\"ID\": \"1\", \"essid\": \"home\"}, {\"ID\": \"2\", \"essid\": \"cafe\"}, "
           "{\"ID\": \"3\", \"essid\": \"office\"}], \"script\": " +
           script + "}]}";
}

// Compares text and does not parse the log line, so it depends on the exact spacing the simulator
// writes.
bool sentLine(const std::string& l) {
    return has(l, "\"event\": \"sent\"");
}

// start() ties a LocalSetting to the running simulator: it takes over the simulator's port and
// aims the broadcasts at kCam. The default table has two interfaces, so a search sends two
// requests; tests that count single datagrams pass a table with one.
class Search : public LanFixture {
protected:
    std::shared_ptr<LocalSetting> start(CamSim& sim, InterfaceTable table = {{"0a:1b:2c:3d:4e:01", "127.0.0.1"},
                                                                             {"0a:1b:2c:3d:4e:04", "127.0.0.4"}}) {
        uint16_t port = sim.port();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(port, 0);
        auto s = makeSetting(std::move(table), port);
        s->setTargetAddr(kCam);
        return s;
    }
};

TEST_F(Search, OneCallbackAfterTheTimeOutListingACameraHeardTwiceOnce) {
    // The camera answers each interface's request twice.
    CamSim sim(cameraJson("{\"search ipcam\": [{}, {\"delay\": 0.05}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->searchIPCam(nullptr, 5, nullptr));
    // Two interfaces times two scripted answers make four datagrams. Their arrival is awaited
    // before the clock moves, or the time-out could end the search with some still on their way.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sim.count(sentLine) == 4; }, 5.0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived == 4; }, 5.0));
    // Lets any callback already queued run, so that the check for an early report means something.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate_->calls.empty()) << "the search reports at its time-out";
    clock_.advanceSec(5);
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(waitWorkers(*s));
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate_->calls.size(), 1u);
    const auto& list = delegate_->calls[0].devices;
    ASSERT_EQ(list.size(), 1u);
    const auto& cam = *list[0];
    EXPECT_EQ(cam.localIp, std::string(kCam));
    EXPECT_EQ(cam.deviceNumber, std::string("S1"));
    EXPECT_EQ(cam.localDeviceName, std::string("Porch"));
    EXPECT_EQ(cam.platform, std::string("P7"));
    EXPECT_TRUE(cam.isLocalDevice);
    EXPECT_TRUE(cam.localDeviceIsOnline);
    // Both interfaces heard the camera and only one entry is kept; which one it is depends on
    // timing, so either source address is right.
    const auto source = cam.localAttributeValue("searchsourceip");
    EXPECT_TRUE(source == std::string("127.0.0.1") || source == std::string("127.0.0.4"));
    EXPECT_EQ(cam.localAttributeValue("rtp"), std::string("554"));
    EXPECT_EQ(s->stats().duplicatesIgnored, 3u); // one by sender on each interface, one by serial number
    EXPECT_EQ(sim.count([](const std::string& l) { return has(l, "\"ok\": false"); }), 0u);
}

TEST_F(Search, OnlineFlagFollowsNetstatus) {
    // The second row shows that the phrase may stand anywhere in the text, the fourth that upper
    // and lower case matter.
    const std::vector<std::pair<std::string, bool>> table = {
        {"SIP Registration Succeeded", true},
        {"state: SIP Registration Succeeded (2)", true},
        {"SIP Registration Failed", false},
        {"sip registration succeeded", false},
    };
    for (const auto& [text, online] : table) {
        // The delegate outlives the rounds. Without clearing it, waitCallbacks(1) would be met by
        // the previous round's call. The counters need no reset, as start() makes a new
        // LocalSetting.
        delegate_->calls.clear();
        CamSim sim(cameraJson("{}", text));
        auto s = start(sim, {{"0a:1b:2c:3d:4e:01", "127.0.0.1"}});
        ASSERT_TRUE(s->searchIPCam(nullptr, 2, nullptr));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived == 1; }, 5.0)) << text;
        clock_.advanceSec(2);
        ASSERT_TRUE(waitCallbacks(1)) << text;
        ASSERT_EQ(delegate_->calls[0].devices.size(), 1u) << text;
        EXPECT_EQ(delegate_->calls[0].devices[0]->localDeviceIsOnline, online) << text;
    }
}

TEST_F(Search, AReplyWithoutTheRequestsTagIsNeverListed) {
    // The delay fixes the order: the wrong tag comes first and marks the sender as heard, so the
    // correct answer 0.05 s later is dropped as a duplicate. That accounts for both datagrams and
    // leaves the list empty.
    CamSim sim(cameraJson("{\"search ipcam\": [{\"tag\": \"other\"}, {\"delay\": 0.05}]}"));
    auto s = start(sim, {{"0a:1b:2c:3d:4e:01", "127.0.0.1"}});
    ASSERT_TRUE(s->searchIPCam(nullptr, 2, nullptr));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived == 2; }, 5.0));
    clock_.advanceSec(2);
    ASSERT_TRUE(waitCallbacks(1));
    EXPECT_TRUE(delegate_->calls[0].devices.empty());
    EXPECT_EQ(s->stats().ignoredOtherTag, 1u);
    EXPECT_EQ(s->stats().duplicatesIgnored, 1u); // the sender stays remembered
}

TEST_F(Search, EveryInterfaceFailingReportsAtOnceWithAnEmptyList) {
    auto s = makeSetting({{"0a:1b:2c:3d:4e:0a", "10.255.255.1"}, {"0a:1b:2c:3d:4e:0b", "10.255.255.2"}}, 9);
    s->setTargetAddr(kCam);
    // The clock is never advanced here, so the callback cannot come from the 30 s time-out, only
    // from the failures.
    ASSERT_TRUE(s->searchIPCam(nullptr, 30, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    EXPECT_TRUE(delegate_->calls[0].devices.empty());
    // The time-out's timer must be gone once the search has reported, or it would fire later for a
    // finished search.
    EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

class Survey : public Search {};

TEST_F(Survey, DuplicatesByIdOnceAndEndsAtLast) {
    // In order of arrival: network 1 is listed, its repeat is a duplicate, the answer from S2 is
    // ignored, network 2 is listed. The fifth has a foreign tag, and its "last" must not end the
    // survey; the sixth lists network 3 and ends it. The seventh, due at 1.0 s, comes too late to
    // matter.
    CamSim sim(cameraJson("{\"wlan scan\": [{\"network\": 0}, {\"network\": 0, \"delay\": 0.05}, "
                          "{\"network\": 1, \"delay\": 0.1, \"sn\": \"S2\"}, {\"network\": 1, \"delay\": 0.15}, "
                          "{\"network\": 2, \"delay\": 0.2, \"tag\": \"other\", \"last\": \"1\"}, "
                          "{\"network\": 2, \"delay\": 0.25, \"last\": \"1\"}, {\"network\": 0, \"delay\": 1.0}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->searchWifi(camera(kCam, "S1", "127.0.0.1"), 5, nullptr));
    ASSERT_TRUE(waitCallbacks(1));
    const auto& c = delegate_->calls[0];
    EXPECT_EQ(c.name, "onSearchWifiFinished");
    ASSERT_TRUE(c.networks);
    std::vector<std::string> ids;
    for (const auto& n : *c.networks)
        ids.push_back(n.value("ID") + "=" + n.value("essid"));
    // Comparing vectors also checks that the networks keep the order in which they arrived.
    EXPECT_EQ(ids, (std::vector<std::string>{"1=home", "2=cafe", "3=office"}));
    EXPECT_EQ(s->stats().duplicatesIgnored, 1u);
    EXPECT_EQ(s->stats().ignoredOtherSn, 1u);
    EXPECT_EQ(s->stats().ignoredOtherTag, 1u);
    EXPECT_EQ(s->stats().timeouts, 0u);
    EXPECT_LT(sim.count(sentLine), 7u) << "ended before the camera's last datagram";
    EXPECT_TRUE(sim.waitCount([](const std::string& l) { return has(l, "\"event\": \"request\""); }, 1));
    EXPECT_EQ(sim.count([](const std::string& l) { return has(l, "\"ok\": false"); }), 0u);
}

TEST_F(Survey, ACameraThatKeepsSendingEndsAtTheCallersTimeOut) {
    // 400 answers at 0.02 s apart last about 8 s, so the camera is still sending when the test
    // moves the clock.
    CamSim sim(cameraJson("{\"wlan scan\": [{\"network\": 0, \"repeat\": 400, \"interval\": 0.02}]}"));
    auto s = start(sim);
    ASSERT_TRUE(s->searchWifi(camera(kCam, "S1", "127.0.0.1"), 5, nullptr));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived >= 5; }, 5.0));
    EXPECT_TRUE(delegate_->calls.empty());
    clock_.advanceSec(5);
    ASSERT_TRUE(waitCallbacks(1, 2.0));
    ASSERT_TRUE(delegate_->calls[0].networks);
    ASSERT_EQ(delegate_->calls[0].networks->size(), 1u);
    // Of at least five datagrams for the same network one is listed, which leaves four or more
    // duplicates.
    EXPECT_GE(s->stats().duplicatesIgnored, 4u);
    // Only after the workers have ended and the loop is idle can the last check rule out a second
    // callback from late datagrams.
    ASSERT_TRUE(waitWorkers(*s));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate_->calls.size(), 1u);
}

// Three endings that the caller can tell apart: silence gives the networks heard so far, an
// unusable destination gives no list at all, and an unusable local address gives a list that is
// empty. The calls are not cleared in between, so waitCallbacks counts 1, 2, 3.
TEST_F(Survey, EndsWhenTheCameraFallsSilentAndGivesNilForABadDestination) {
    CamSim sim(cameraJson("{\"wlan scan\": [{\"network\": 1}]}"));
    auto s = start(sim);
    LocalSettingTimings t;
    // Far below the 30 s passed to searchWifi, so moving the clock by 0.3 s can only trigger the
    // end by silence.
    t.surveyIdleSec = 0.3;
    t.surveyWaitSec = 0.05;
    s->setTimings(t);
    ASSERT_TRUE(s->searchWifi(camera(kCam, "S1", "127.0.0.1"), 30, nullptr));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived == 1; }, 5.0));
    EXPECT_TRUE(delegate_->calls.empty());
    clock_.advanceSec(0.3); // silence on the main loop's clock
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(delegate_->calls[0].networks);
    EXPECT_EQ(delegate_->calls[0].networks->size(), 1u);

    // The trailing x makes this no valid IPv4 address.
    s->setTargetAddr("255.255.255.255x");
    ASSERT_TRUE(s->searchWifi(camera(kCam, "S1", "127.0.0.1"), 30, nullptr));
    ASSERT_TRUE(waitCallbacks(2));
    EXPECT_FALSE(delegate_->calls[1].networks);
    // A local address the computer does not have: an empty list.
    s->setTargetAddr(kCam);
    ASSERT_TRUE(s->searchWifi(camera(kCam, "S1", "10.255.255.3"), 30, nullptr));
    ASSERT_TRUE(waitCallbacks(3));
    ASSERT_TRUE(delegate_->calls[2].networks);
    EXPECT_TRUE(delegate_->calls[2].networks->empty());
}

} // namespace
