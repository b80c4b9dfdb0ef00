// The camera object on its own: the check orders, the output codes, the time-outs on a virtual
// clock and the answers turned into delegate callbacks. The adapter is a recording stand-in of
// the interface the camera object calls; the real adapter with real peers is in the peer tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <string>
#include <vector>

#include "DeviceTestUtil.h"
#include "foundation/Clock.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "session/TermDevice.h"

using namespace vq::sdk;
using devicetest::Device;
using devicetest::RecordingDelegate;

// Exercises TermDevice through its public calls and fields. The first tests need only the object
// itself; the Device fixture tests make a camera with camera(), set fields such as connectionState
// by hand, then request an open or close or feed in an answer. Each outcome is read from four
// places: the returned code, state(), the calls recorded by the adapter and the events recorded by
// the delegate. Time moves only through advance(), so a time-out fires exactly when a test steps
// past it. Rows of one table share the adapter and delegate, so recordings are cleared wherever a
// row compares them exactly.
TEST(TermDeviceCodes, AdapterErrorTable) {
    // Codes outside 1 to 21 (0, 22, 24, -1, 99) fall back to -42, the same result as most known
    // ones. Adapter errors 11 and 21 map to -1, which is also the code the delegate gets for a
    // time-out.
    const std::pair<int32_t, SdkError> table[] = {
        {1, -42},  {2, -42},  {3, -50},  {4, -42},  {5, -42},  {6, -50},  {7, -42},  {8, -42},  {9, -50},
        {10, -42}, {11, -1},  {12, -50}, {13, -42}, {14, -42}, {15, -42}, {16, -50}, {17, -42}, {18, -42},
        {19, -50}, {20, -46}, {21, -1},  {0, -42},  {22, -42}, {24, -42}, {-1, -42}, {99, -42},
    };
    for (const auto& [adapterError, code] : table)
        EXPECT_EQ(TermDevice::adapterErrorToOutputError(adapterError), code) << adapterError;
}

TEST(TermDeviceObject, MadeWithItsDefaultsAndListedWhileItLives) {
    // Taken first and compared as a difference, because the list covers the whole process and may
    // already hold cameras.
    const size_t before = TermDevice::allObjects().size();
    {
        auto a = TermDevice::create();
        auto b = TermDevice::deviceForManulWatch();
        EXPECT_TRUE(a->platformPC);
        EXPECT_EQ(a->payloadType, 97);
        EXPECT_EQ(a->state(), kTermClosed);
        EXPECT_TRUE(a->receiver);
        EXPECT_TRUE(a->localAttribute.empty());
        // Exact sizes plus one present and one absent key per set: adding a parameter to either
        // set means changing these numbers too.
        EXPECT_EQ(a->video1ParamSet.size(), 30u);
        EXPECT_EQ(a->video2ParamSet.size(), 25u);
        EXPECT_TRUE(a->video1ParamSet.count("CONFIG_VIDEO_ENABLE_DELAYOPT"));
        EXPECT_FALSE(a->video1ParamSet.count("CONFIG_VIDEO2_ENABLE"));
        EXPECT_TRUE(a->video2ParamSet.count("CONFIG_VIDEO_MFLIP"));
        EXPECT_FALSE(a->video2ParamSet.count("CONFIG_VIDEO_WIDTH"));
        EXPECT_TRUE(b->isLocalDevice);
        EXPECT_EQ(b->deviceNumber, std::optional<std::string>("%20"));
        // The serial is kept twice, as deviceNumber and as the "sn" attribute, and both must hold
        // the same text.
        EXPECT_EQ(b->localAttributeValue("sn"), std::optional<std::string>("%20"));
        // Declared inside the block so that whatever it holds is released together with a and b
        // before the final count.
        auto all = TermDevice::allObjects();
        ASSERT_EQ(all.size(), before + 2);
        EXPECT_EQ(all[all.size() - 2], a); // in order of creation
        EXPECT_EQ(all.back(), b);
        // A camera with nothing configured is not equal even to itself, so isEqualTo cannot serve
        // as an identity test.
        EXPECT_FALSE(a->isEqualTo(a));
    }
    // The list owns none: cameras nobody holds any more are gone from it.
    EXPECT_EQ(TermDevice::allObjects().size(), before);
}

TEST(TermDeviceObject, ConfigForLocalWatchWithoutAnInterfaceSetsOnlyTheSerial) {
    // The interface names are a process-wide setting. A name that matches nothing leaves the
    // camera without a local address, and the default is put back right after the call so later
    // tests are not affected.
    vq::net::setLanInterfaceNames("vq-no-such-interface");
    auto d = TermDevice::create();
    d->configForLocalWatch(std::string("192.168.1.20"), std::string("81"));
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    EXPECT_TRUE(d->isLocalDevice);
    EXPECT_EQ(d->deviceNumber, std::optional<std::string>("%20"));
    // The whole dictionary is compared, which shows that the address and port passed in are not
    // stored here when no interface is found.
    EXPECT_EQ(d->localAttribute, (Dict{{"sn", "%20"}}));
    EXPECT_FALSE(d->localIp);
}

TEST(TermDeviceObject, SearchSourceIsTheInterfaceOfTheCamerasSubnet) {
    // The first entry is a /24 and the second a /16, so the masks decide, not just the leading
    // digits of the address.
    const std::vector<LocalInterfaceAddress> two = {{"10.1.0.5", "255.255.255.0"}, {"192.168.7.2", "255.255.0.0"}};
    struct Case {
        std::vector<LocalInterfaceAddress> interfaces;
        const char* camera;
        const char* expect;
    };
    const Case cases[] = {
        {two, "192.168.200.9", "192.168.7.2"}, // the second interface's /16
        {two, "10.1.0.77", "10.1.0.5"},
        {two, "10.1.1.77", "10.1.0.5"},    // no subnet holds it: the first
        {two, "", "10.1.0.5"},             // no address given
        {two, "camera.local", "10.1.0.5"}, // not an address
        {{{"10.1.0.5", ""}, {"172.16.0.1", "255.240.0.0"}}, "172.31.3.3", "172.16.0.1"}, // unknown mask skipped
        {{}, "10.1.0.77", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSearchSourceIp(c.interfaces, c.camera), c.expect) << c.camera;
}

TEST(TermDeviceObject, SameConfigTable) {
    struct Case {
        const char* name;
        Dict mine, theirs; // LAN search replies; empty: cloud cameras compared by server data
        bool cloudDiffer;  // for cloud cameras: one server field differs
        bool expect;
    };
    // LAN cameras are the same when the ports agree and at least one of the two addresses agrees;
    // the variants below each break one part of that.
    const Dict base{{"sn", "S1"}, {"ethip", "10.0.0.2"}, {"wifiip", "10.0.1.2"}, {"port", "80"}, {"rtp", "554"}};
    Dict otherEth = base, otherBoth = base, otherRtp = base, noWifi = base, noEth = base, noAddress = base;
    otherEth["ethip"] = "10.0.0.9";
    otherBoth["ethip"] = "10.0.0.9";
    otherBoth["wifiip"] = "10.0.1.9";
    otherRtp["rtp"] = "555";
    noWifi.erase("wifiip");
    noEth.erase("ethip");
    // With both addresses gone, the two sides hold the same dictionary and still must not match:
    // two missing values say nothing about being the same camera.
    noAddress.erase("ethip");
    noAddress.erase("wifiip");
    const Case cases[] = {
        {"all equal", base, base, false, true},
        {"ethip differs, wifiip equal", base, otherEth, false, true},
        {"both addresses differ", base, otherBoth, false, false},
        {"rtp differs", base, otherRtp, false, false},
        {"absent texts are never equal", noAddress, noAddress, false, false},
        {"ethip absent, wifiip equal", noEth, noEth, false, true},
        {"wifiip absent, ethip equal", noWifi, noWifi, false, true},
        {"cloud equal", {}, {}, false, true},
        {"cloud port differs", {}, {}, true, false},
    };
    for (const Case& c : cases) {
        auto a = TermDevice::create();
        auto b = TermDevice::create();
        const bool lan = !c.mine.empty();
        // Only the argument's flag is set and a keeps its default, so the flag on b is enough to
        // select the LAN comparison.
        b->isLocalDevice = lan;
        a->localAttribute = c.mine;
        b->localAttribute = c.theirs;
        // Both cameras get identical server data in the LAN rows as well, so a false result there
        // can only come from the LAN attributes.
        for (const auto& d : {a, b}) {
            d->deviceNumber = "N1";
            d->sipServerName = "sip";
            d->sipServerDomain = "example.net";
            d->sipServerIp = "10.9.9.9";
            d->sipServerPort = 5060;
            d->sipAccount = "acct";
            d->stunServerIp = "stun.example.net";
            d->stunServerPort = 3478;
        }
        // One differing field, 5062 against 5060, is enough to make two cloud cameras different.
        if (c.cloudDiffer) b->sipServerPort = 5062;
        EXPECT_EQ(a->hasTheSameConfigTo(b), c.expect) << c.name;
    }
    auto a = TermDevice::create();
    EXPECT_FALSE(a->hasTheSameConfigTo(nullptr));
    EXPECT_FALSE(a->hasTheSameConfigTo(TermDevice::create())); // no server data on either side
}

// Each refusal writes its code, calls nothing and reports nothing; an accepted request leaves the
// out-parameter untouched and reaches the adapter.
TEST_F(Device, CheckOrders) {
    struct Case {
        const char* name;
        int op; // 0 open, 1 forced relay, 2 close
        double timeout;
        bool local, online, inConnect, inInfo;
        int32_t connectionState;
        SdkError expect; // 0: accepted
    };
    // NaN compares false with everything, so a plain "timeout < 2" check would let it through; the
    // row demands that it is refused like a short time-out.
    const double nan = std::nan("");
    // Rows with several faults at once fix the order of the checks. Opening looks at the time-out
    // (at least 2 s), then reach, then state; closing looks at state first, so 1.5 s with nothing
    // open gives -44, not -2. A local camera counts as reachable without being online. State 2 is
    // accepted by a normal open but refused by a forced relay.
    const Case cases[] = {
        {"open 1.5 s", 0, 1.5, false, true, false, false, 0, -2},
        {"open 1.9 s", 0, 1.9, false, true, false, false, 0, -2},
        {"open NaN", 0, nan, false, true, false, false, 0, -2},
        {"open time-out before reach and state", 0, 1.5, false, false, false, false, 4, -2},
        {"open unreachable before state", 0, 2, false, false, false, false, 4, -43},
        {"open inviting", 0, 2, false, true, false, false, 4, -44},
        {"open registering", 0, 2, false, true, false, false, 1, -44},
        {"open in call", 0, 2, false, true, false, false, 5, -44},
        {"open ending", 0, 2, false, true, false, false, 6, -44},
        {"open 2.0 s", 0, 2.0, false, true, false, false, 0, 0},
        {"open registered", 0, 2, false, true, false, false, 2, 0},
        {"open local, not online", 0, 2, true, false, false, false, 0, 0},
        {"relay 1.5 s", 1, 1.5, false, false, true, false, 2, -2},
        {"relay unreachable", 1, 2, false, false, true, false, 2, -43},
        {"relay registered", 1, 2, false, true, false, false, 2, -44},
        {"relay while opening", 1, 2, false, true, true, false, 0, -44},
        {"relay", 1, 2, false, true, false, false, 0, 0},
        {"close none, before the time-out", 2, 1.5, false, true, false, false, 0, -44},
        {"close ending", 2, 2, false, true, false, false, 6, -44},
        {"close with an INFO in flight", 2, 2, false, true, false, true, 5, -44},
        {"close unreachable", 2, 2, false, false, false, false, 5, -44},
        {"close 1.5 s", 2, 1.5, false, true, false, false, 5, -2},
        {"close in call", 2, 2, false, true, false, false, 5, 0},
        {"close local in call", 2, 2, true, false, false, false, 5, 0},
    };
    // Indexed by op. A forced relay reaches the adapter through the same openDevice call as a
    // normal open; the difference shows in inReconnect below.
    const char* kCalls[] = {"openDevice", "openDevice", "closeDevice"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = camera();
        d->isLocalDevice = c.local;
        d->isOnline = c.online;
        d->inConnect = c.inConnect;
        d->inInfo = c.inInfo;
        d->connectionState = c.connectionState;
        adapter->calls.clear();
        delegate->events.clear();
        // 7 is not a code that any row expects, so finding it afterwards proves that an accepted
        // request did not write to err.
        SdkError err = 7;
        const bool ok = c.op == 0   ? d->open(c.timeout, &err)
                        : c.op == 1 ? d->openForceRelay(c.timeout, &err)
                                    : d->close(c.timeout, &err);
        if (c.expect == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(err, 7);
            EXPECT_EQ(adapter->calls, std::vector<std::string>{kCalls[c.op]});
            EXPECT_EQ(adapter->seen, d);
            // No answer has come yet, so an accepted request leaves the camera in the in-between
            // state.
            EXPECT_EQ(d->state(), c.op == 2 ? kTermClosing : kTermOpening);
            EXPECT_EQ(d->inReconnect, c.op == 1);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.expect);
            EXPECT_TRUE(adapter->calls.empty());
            // state() does not simply follow connectionState: rows with 4, 5 or 6 there still read
            // closed, because no open was ever answered.
            EXPECT_EQ(d->state(), kTermClosed);
            // An open refused for its time-out or reach also clears inConnect; the others leave it.
            EXPECT_EQ(d->inConnect, (c.op == 0 && c.expect != -44) ? false : c.inConnect);
        }
        EXPECT_TRUE(delegate->events.empty());
    }
}

TEST_F(Device, PayloadTypeFollowsTheStream) {
    auto d = camera();
    // The flag has to be cleared before open, which is where the payload type is picked: 98 here
    // instead of the 97 a new camera starts with.
    d->platformPC = false;
    ASSERT_TRUE(d->open(2, nullptr));
    EXPECT_EQ(d->payloadType, 98);
    EXPECT_TRUE(d->inConnect);
    EXPECT_FALSE(adapter->lastParam); // the camera object passes no dictionary
}

TEST_F(Device, AdapterRefusalIsMappedAndNothingFollows) {
    struct Case {
        int op;
        int64_t adapterError;
        SdkError expect;
    };
    // The expected codes are those of the adapter error table, here reached through the requests:
    // 6 gives -50, 24 gives -42, 21 gives -1.
    for (const Case& c : {Case{0, 6, -50}, Case{0, 24, -42}, Case{1, 21, -1}, Case{2, 16, -50}, Case{2, 20, -46}}) {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.adapterError));
        auto d = camera();
        // Without a call in progress, close would be refused by its own state check with -44 and
        // never reach the adapter.
        if (c.op == 2) d->connectionState = 5;
        adapter->accept = false;
        adapter->refuseWith = c.adapterError;
        SdkError err = 0;
        const bool ok = c.op == 0 ? d->open(5, &err) : c.op == 1 ? d->openForceRelay(5, &err) : d->close(5, &err);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.expect);
        EXPECT_EQ(d->state(), kTermClosed);
        EXPECT_FALSE(d->inConnect);
        EXPECT_FALSE(d->inReconnect);
        EXPECT_FALSE(d->openTimer);
        EXPECT_FALSE(d->closeTimer);
        // Goes past the 5 s limit: a timer left running after a refusal would report a failure
        // here.
        advance(10);
        EXPECT_TRUE(delegate->events.empty());
    }
}

TEST_F(Device, WithoutAnAdapterNothingCanStart) {
    // Dropped before the camera is made, so a request that passes the camera's own checks has
    // nowhere to go and ends in -42.
    adapter.reset();
    auto d = camera();
    SdkError err = 0;
    EXPECT_FALSE(d->open(5, &err));
    EXPECT_EQ(err, -42);
    // Puts the camera in a call so that close gets past its state check; otherwise the result
    // would be -44.
    d->connectionState = 5;
    EXPECT_FALSE(d->close(5, &err));
    EXPECT_EQ(err, -42);
}

TEST_F(Device, OpenTimeOutReportsOnceAndAbandonsTheOpen) {
    auto d = camera();
    ASSERT_TRUE(d->open(3, nullptr));
    ASSERT_TRUE(d->openTimer);
    // The two steps bracket the limit: silence at 2.9 s, the report at 3.0 s.
    advance(2.9);
    EXPECT_TRUE(delegate->events.empty());
    advance(0.1);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"open fail -1"});
    // The time-out also tells the adapter to drop its attempt; without cancelOpen it would go on
    // opening for a camera that already reported failure.
    EXPECT_EQ(adapter->calls, (std::vector<std::string>{"openDevice", "cancelOpen"}));
    EXPECT_EQ(d->state(), kTermClosed);
    EXPECT_FALSE(d->inConnect || d->inReconnect || d->isConnected);
    EXPECT_FALSE(d->openTimer);
    // The timer fires once. A repeating one would add further events during this minute.
    advance(60);
    EXPECT_EQ(delegate->events.size(), 1u);
}

TEST_F(Device, AnAnswerStopsTheOpenTimer) {
    for (bool success : {true, false}) {
        auto d = camera();
        delegate->events.clear();
        // A forced relay sets inReconnect, so the check at the end of the loop shows that either
        // answer clears it.
        ASSERT_TRUE(d->openForceRelay(2, nullptr));
        advance(1);
        if (success)
            d->onOpenSuccess(Dict{});
        else
            d->onOpenFail(19);
        // The answer came at 1 s and this runs to 6 s, well past the 2 s limit, so a timer still
        // alive would add "open fail -1".
        advance(5);
        EXPECT_EQ(delegate->events, std::vector<std::string>{success ? "open ok" : "open fail -50"});
        EXPECT_EQ(d->state(), success ? kTermOpen : kTermClosed);
        EXPECT_EQ(d->isConnected, success);
        EXPECT_FALSE(d->inConnect || d->inReconnect);
    }
}

TEST_F(Device, CloseWhileOpeningIsDoneAtOnceAndEndsTheOpen) {
    auto d = camera();
    ASSERT_TRUE(d->open(2, nullptr));
    // The recording adapter does not move the state itself, so the test sets it by hand.
    d->connectionState = 4; // the adapter is inviting
    SdkError err = 0;
    ASSERT_TRUE(d->close(2, &err));
    // Reported before close returned, with the camera already closed.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"close ok"});
    EXPECT_EQ(delegate->states.back(), (std::pair<int32_t, int32_t>{kTermClosed, 0}));
    // No closeDevice here: while the open is unfinished there is no call to end, so close cancels
    // the open instead.
    EXPECT_EQ(adapter->calls, (std::vector<std::string>{"openDevice", "cancelOpen"}));
    EXPECT_FALSE(d->inConnect);
    // The abandoned open reports nothing more, and a new one starts at once.
    advance(10);
    EXPECT_EQ(delegate->events.size(), 1u);
    // A forced relay is refused while inConnect is set, so being accepted shows that nothing of
    // the abandoned open is left behind.
    EXPECT_TRUE(d->openForceRelay(2, nullptr));
}

TEST_F(Device, CloseTimeOutAndCloseAnswers) {
    struct Case {
        int answer; // 0 none (time-out), 1 success, 2 failure
        std::vector<std::string> events;
        std::vector<std::string> calls;
    };
    // Only the time-out calls cancelClose; an answer, good or bad, means the adapter has already
    // finished.
    const Case cases[] = {
        {0, {"close fail -1"}, {"closeDevice", "cancelClose"}},
        {1, {"close ok"}, {"closeDevice"}},
        {2, {"close fail -50"}, {"closeDevice"}},
    };
    for (const Case& c : cases) {
        auto d = camera();
        d->connectionState = 5;
        adapter->calls.clear();
        delegate->events.clear();
        ASSERT_TRUE(d->close(4, nullptr));
        EXPECT_EQ(d->state(), kTermClosing);
        // The answer arrives just before the 4 s limit. The next step reaches the limit and the
        // last one runs far beyond it, so a timer not stopped by the answer would show up as a
        // second event.
        advance(3.9);
        if (c.answer == 1) d->onCloseSuccess(nullptr);
        if (c.answer == 2) d->onCloseFail(16);
        advance(0.1);
        advance(30);
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_EQ(adapter->calls, c.calls);
        // The camera ends closed in every row, even when the close failed or got no answer.
        EXPECT_EQ(d->state(), kTermClosed);
        EXPECT_FALSE(d->closeTimer);
    }
}

TEST_F(Device, OpenAnswerGoesToTheReceiverAndTheRestToTheApplication) {
    auto d = camera();
    d->platformPC = false;
    ASSERT_TRUE(d->open(2, nullptr));
    // Seven of these entries configure the receiver or the link and are taken out: the two
    // addresses, the two ports, rtpsessionid, securityinfo and linkid. The other nine go to the
    // application.
    const Dict answer{{"audioip", "127.0.0.9"},
                      {"audioport", "20000"},
                      {"videoip", "127.0.0.8"},
                      {"videoport", "20002"},
                      {"width", "640"},
                      {"height", "480"},
                      {"Forward-Flags", "False"},
                      {"rtpsessionid", "7788"},
                      {"framerate", "15"},
                      {"securityinfo", "0&"},
                      {"linkid", "L1"},
                      {"audioenable", "1"},
                      {"quality", "3"},
                      {"bitrate", "512"},
                      {"fres", "2"},
                      {"userinfo", Dict{{"k", "v"}}}};
    d->onOpenSuccess(answer);
    ASSERT_EQ(delegate->events, std::vector<std::string>{"open ok"});
    EXPECT_EQ(delegate->states.back().first, kTermOpen);
    ASSERT_EQ(delegate->receiver, d->receiver);
    const TransmissionOp& rx = *d->receiver;
    // The receiver keeps ports and addresses in network byte order, so the expected values go
    // through htons and inet_addr; comparing with a plain 20000 would fail on a little-endian
    // machine.
    EXPECT_EQ(rx.getAudioDstPort(), htons(20000));
    EXPECT_EQ(rx.getVideoDstPort(), htons(20002));
    EXPECT_EQ(rx.getAudioDstAddr(), inet_addr("127.0.0.9"));
    EXPECT_EQ(rx.getVideoDstAddr(), inet_addr("127.0.0.8"));
    // Clearing platformPC chose 98 at the open, and the answer hands that type on to the receiver.
    EXPECT_EQ(rx.getVideoStreamPayloadType(), 98);
    EXPECT_EQ(rx.securityInfo(), std::optional<std::string>("0&"));
    EXPECT_EQ(rx.sessionID(), 7788u);
    const Dict expect{{"width", "640"},    {"height", "480"},    {"Forward-Flags", "False"},
                      {"framerate", "15"}, {"audioenable", "1"}, {"quality", "3"},
                      {"bitrate", "512"},  {"fres", "2"},        {"userinfo", Dict{{"k", "v"}}}};
    // Compares the whole dictionary, so an entry that leaks through fails just as a lost one does.
    EXPECT_EQ(delegate->attributes, expect);
}

TEST_F(Device, WidescreenPlatformHeightTable) {
    struct Case {
        const char* platform;
        std::optional<std::string> width;
        const char* height;
        const char* expect;
    };
    // For ZEP6930 the height is replaced by width * 9 / 16: 1280 gives 720, and 1000 gives 562.5,
    // cut to 562. "640x" is read as 640 and gives 360. Other platforms keep the answered height.
    const Case cases[] = {
        {"ZEP6930", "1280", "960", "720"},       {"ZEP6930", "1000", "480", "562"}, // rounded toward zero
        {"ZEP6930", "640x", "480", "360"},                                          // read as a number
        {"ZEP6931", "1280", "960", "960"},       {"", "1280", "960", "960"},
        {"ZEP6930", std::nullopt, "480", "480"}, // no width: the answer's height
    };
    for (const Case& c : cases) {
        auto d = camera();
        d->platform = c.platform;
        Dict answer{{"height", c.height}};
        if (c.width) answer["width"] = *c.width;
        // Called without an open before it: the answer handling does not depend on a pending
        // request.
        d->onOpenSuccess(answer);
        ASSERT_TRUE(textFor(delegate->attributes, "height")) << c.platform;
        EXPECT_EQ(*textFor(delegate->attributes, "height"), c.expect) << c.platform << " " << c.width.value_or("-");
    }
}

TEST_F(Device, CallClosedByTheCameraOnlyForItsOwnCall) {
    auto d = camera();
    d->inviteCallID = "mine@127.0.0.1";
    d->connectionState = 5;
    d->onOpenSuccess(Dict{});
    delegate->events.clear();
    // A message about another call, for example a late one from an earlier call, must not end the
    // current one; state and connectionState both stay as they were.
    d->onCallClosed("other@127.0.0.1");
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(d->state(), kTermOpen);
    EXPECT_EQ(d->connectionState, 5);
    d->onCallClosed("mine@127.0.0.1");
    EXPECT_EQ(delegate->events, std::vector<std::string>{"closed"});
    EXPECT_EQ(delegate->states.back(), (std::pair<int32_t, int32_t>{kTermClosed, 0}));
}

TEST_F(Device, ReInviteSecurityTable) {
    struct Case {
        std::optional<std::string> held, answered;
        bool changed;
    };
    const Case cases[] = {
        {"0&", "0&", false},
        {"0&", "1&1&salt&hash", true},
        {"0&", std::nullopt, true}, // an answer without it differs too
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "0&", true},
    };
    for (const Case& c : cases) {
        auto d = camera();
        delegate->events.clear();
        // The receiver takes a pointer, with null meaning no security info, so the optional is
        // turned into the address of its text or null.
        d->receiver->setSecurityInfo(c.held ? &*c.held : nullptr);
        Dict answer{{"videoport", "20002"}};
        if (c.answered) answer["securityinfo"] = *c.answered;
        d->onReInviteSuccess(answer);
        EXPECT_EQ(delegate->events.size(), c.changed ? 1u : 0u)
            << c.held.value_or("-") << " " << c.answered.value_or("-");
        if (c.changed) {
            EXPECT_EQ(delegate->events[0], "password changed");
        }
        // The receiver ends up with the answered value in every row, including none at all, so the
        // next re-invite is compared with the latest answer.
        EXPECT_EQ(d->receiver->securityInfo(), c.answered);
    }
}

TEST_F(Device, FailedReInviteLeavesTheCameraClosedAndOpenable) {
    auto d = camera();
    d->connectionState = 5;
    d->onOpenSuccess(Dict{});
    delegate->events.clear();
    d->onReInviteFail(6);
    // The application sees an ordinary "closed" event; the adapter's error 6 is not passed on as a
    // code.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"closed"});
    EXPECT_EQ(delegate->states.back(), (std::pair<int32_t, int32_t>{kTermClosed, 0}));
    // An open is refused while connectionState is 5, so this succeeds only if the failed re-invite
    // has reset it.
    EXPECT_TRUE(d->open(2, nullptr));
}

TEST_F(Device, NotificationsAndConfigurationChanges) {
    auto d = camera();
    d->onNotify(Dict{{"type", "alarm"}});
    // A configuration change reaches the delegate as a request to close, separate from the
    // "closed" event of a call that has ended.
    d->notifyConfigureChange();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"notified", "should close"}));
    EXPECT_EQ(delegate->notification, (Dict{{"type", "alarm"}}));
}

TEST_F(Device, DelegateIsHeldWeakly) {
    auto d = camera();
    std::weak_ptr<RecordingDelegate> w = delegate;
    delegate.reset();
    // The fixture gave up its reference, so expiry proves that the camera holds no strong one; a
    // strong one would keep the delegate alive as long as the camera.
    EXPECT_TRUE(w.expired());
    EXPECT_FALSE(d->delegate());
    ASSERT_TRUE(d->open(2, nullptr));
    advance(3); // the time-out finds no delegate and still abandons the open
    EXPECT_EQ(adapter->calls.back(), "cancelOpen");
}
