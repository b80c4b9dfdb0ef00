// Call teardown and abandoned opens in the adapter, with a live SIP event thread on loopback and
// answers made as that thread makes them. Requests go to loopback ports where nothing listens,
// or to a socket of the test that reads what was offered. The cameras' STUN server does not
// resolve, so each mapping costs one 0.5 s turn of the run loop and gives NAT type 4.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "AdapterTestUtil.h"
#include "foundation/RunLoop.h"
#include "session/MacSDKUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

using namespace vq::sdk;
using namespace adaptertest;

namespace {

using Calls = AdapterTest;

// A socket of the test holding an even port of the audio range on 127.0.0.1.
std::unique_ptr<vq::test::UdpSocket> holdEvenPort() {
    for (int i = 0; i < 200; ++i) {
        const int p = vq::sdk::MacSDKUtils::generateRandomUdpPort("127.0.0.1", 10000, 15000) & ~1;
        auto s = std::make_unique<vq::test::UdpSocket>("127.0.0.1", static_cast<uint16_t>(p));
        if (s->bound()) return s;
    }
    return nullptr;
}

// Draws that give the listed ports first, then free ones.
SipAdapter::PortDraw scriptedDraw(std::shared_ptr<std::deque<int>> first) {
    return [first](const std::string& ip, int lo, int hi) {
        if (!first->empty()) {
            const int p = first->front();
            first->pop_front();
            return p;
        }
        return MacSDKUtils::generateRandomUdpPort(ip, lo, hi);
    };
}

// What an INVITE offered, read from its text.
struct Offer {
    int audio = 0, video = 0;
    std::string nattype, localmode;
};
// The text after marker up to the end of its line ("" when absent).
std::string after(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const size_t from = at + marker.size();
    return text.substr(from, text.find("\r\n", from) - from);
}
// The first INVITE of that call to reach the socket (others, and retransmissions, are skipped).
std::optional<Offer> readInvite(const vq::test::UdpSocket& server, const std::string& callId, int boundMs) {
    const int64_t end = vq::test::nowMs() + boundMs;
    while (vq::test::nowMs() < end) {
        auto d = server.receive(100);
        if (!d || d->rfind("INVITE ", 0) != 0 || after(*d, "\r\nCall-ID: ") != callId) continue;
        Offer o;
        o.audio = std::atoi(after(*d, "m=audio ").c_str());
        o.video = std::atoi(after(*d, "m=video ").c_str());
        o.nattype = after(*d, "\r\nNattype: ");
        o.localmode = after(*d, "\r\nLocalmode: ");
        return o;
    }
    return std::nullopt;
}

std::shared_ptr<TestCamera> lanCamera(const std::string& sn) {
    auto c = TestCamera::make(sn, "", 0);
    c->isLocalDevice = true;
    c->localIp = "127.0.0.1";
    c->localUsername = "admin";
    c->localPassword = "pw";
    c->localAttribute = {{"sn", sn}, {"port", "9"}, {"searchsourceip", "127.0.0.1"}};
    return c;
}

} // namespace

// Two cameras invited by one REGISTER answer and a third invited at once after it: each BYE answer
// closes its camera, and only the last one of the server also ends the registration.
TEST_F(Calls, TheLastCameraOfAServerEndsItsRegistration) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    auto d = TestCamera::make("cam-d", "127.0.0.1", 9);
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    ASSERT_TRUE(adapter->openDevice(b, std::nullopt, &err));
    const std::string regId = *a->registerCallID;
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
    for (const auto& c : {a, b})
        adapter->onReceiveSipMsg(inviteAnswer(*c->inviteCallID));
    bringIntoCall(d);
    EXPECT_FALSE(d->registerCallID); // invited at once: it never sent or waited for the REGISTER
    SipRegisterObjRef record = adapter->findCurrentRegisterObjByDevice(a);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->followedDevice.size(), 3u);

    int closedSoFar = 0;
    for (const auto& c : {a, b, d}) {
        SCOPED_TRACE(*c->sipAccount);
        const std::string callId = *c->inviteCallID;
        ASSERT_TRUE(adapter->closeDevice(c, &err, nullptr));
        EXPECT_EQ(c->connectionState, 6);
        ASSERT_TRUE(adapter->responderFor(callId));
        EXPECT_EQ(adapter->responderFor(callId)->method, "terminate");
        adapter->onReceiveSipMsg(answer(kSipCmdTerminate, callId, 0, sipAnswer(200, callId, "21 BYE")));
        EXPECT_EQ(c->closed, 1);
        EXPECT_TRUE(c->closeHadDict);
        EXPECT_EQ(c->connectionState, 0);
        EXPECT_FALSE(adapter->responderFor(callId));
        EXPECT_EQ(adapter->callIdSet().count(callId), 0u);
        ++closedSoFar;
        const bool last = closedSoFar == 3;
        EXPECT_EQ(adapter->stats().unregistersQueued, last ? 1 : 0);
        EXPECT_EQ(adapter->registerClientSet().size(), last ? 0u : 1u);
    }
    EXPECT_EQ(adapter->stats().byesQueued, 3);
    EXPECT_EQ(d->registerCallID, regId); // the un-REGISTER names the registration's REGISTER
}

TEST_F(Calls, ByeAnswerGivesOneOutcomeOrNone) {
    // A camera from the LAN search whose server fields match a registered server: closed once.
    auto cloud = TestCamera::make("cam-a", "127.0.0.1", 9);
    bringIntoCall(cloud);
    auto lan = lanCamera("SN1");
    lan->sipServerIp = "127.0.0.1";
    lan->sipServerPort = 9;
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(lan, std::nullopt, &err));
    adapter->onReceiveSipMsg(inviteAnswer(*lan->inviteCallID));
    ASSERT_EQ(lan->opened, 1);
    ASSERT_TRUE(adapter->closeDevice(lan, &err, nullptr));
    adapter->onReceiveSipMsg(answer(kSipCmdTerminate, *lan->inviteCallID));
    EXPECT_EQ(lan->closed, 1);
    EXPECT_EQ(adapter->findCurrentRegisterObjByDevice(cloud)->followedDevice.count(cloud), 1u);
    EXPECT_EQ(adapter->stats().unregistersQueued, 0);

    // A failed BYE: the camera's state is cleared but only its close time-out reports.
    ASSERT_TRUE(adapter->closeDevice(cloud, &err, nullptr));
    adapter->onReceiveSipMsg(
        answer(kSipCmdTerminate, *cloud->inviteCallID, 23, sipAnswer(481, *cloud->inviteCallID, "21 BYE")));
    EXPECT_EQ(cloud->connectionState, 0);
    EXPECT_EQ(cloud->closed, 0);
    EXPECT_TRUE(cloud->closeFails.empty());

    // A BYE answer for a camera whose registration is already gone.
    auto c = TestCamera::make("cam-c", "127.0.0.1", 11);
    bringIntoCall(c);
    const std::string regId = adapter->findCurrentRegisterObjByDevice(c)->callId;
    adapter->onReceiveSipMsg(event(kSipCmdUnregister, regId, 0));
    ASSERT_FALSE(adapter->findCurrentRegisterObjByDevice(c));
    ASSERT_TRUE(adapter->closeDevice(c, &err, nullptr));
    adapter->onReceiveSipMsg(answer(kSipCmdTerminate, *c->inviteCallID));
    EXPECT_EQ(c->closed, 0);
    EXPECT_EQ(c->connectionState, 0);

    // Without a call there is nothing to end.
    auto idle = TestCamera::make("cam-i", "127.0.0.1", 9);
    idle->connectionState = 5;
    err = 0;
    EXPECT_FALSE(adapter->terminateCamera(idle, &err));
    EXPECT_EQ(err, kAdapterErrNotQueued);
}

// The REGISTER's first camera gives up its open while others wait for the same answer: the
// REGISTER goes on for them, and only they are invited by its answer.
TEST_F(Calls, CancelWhileRegisteringDoesNotStrandTheOthers) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    auto q = TestCamera::make("cam-q", "127.0.0.1", 9);
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err));
    ASSERT_TRUE(adapter->openDevice(q, std::nullopt, &err));
    ASSERT_TRUE(adapter->openDevice(b, std::nullopt, &err));
    const std::string regId = *a->registerCallID;

    adapter->cancelOpen(q); // queued, state 0: it only leaves the queue
    EXPECT_EQ(adapter->deviceToInviteSet(), (std::vector<TermDeviceRef>{a, b}));
    adapter->cancelOpen(a);
    EXPECT_EQ(a->connectionState, 0);
    EXPECT_FALSE(a->registerCallID);
    EXPECT_EQ(adapter->deviceToInviteSet(), (std::vector<TermDeviceRef>{b}));
    ASSERT_EQ(adapter->registerClientSet().size(), 1u);
    ASSERT_TRUE(adapter->responderFor(regId));
    EXPECT_EQ(adapter->responderFor(regId)->dev, b);
    EXPECT_EQ(b->registerCallID, regId);
    EXPECT_EQ(b->connectionState, 1);

    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
    EXPECT_EQ(adapter->stats().invitesQueued, 1);
    EXPECT_TRUE(b->inviteCallID);
    EXPECT_FALSE(a->inviteCallID);
    EXPECT_FALSE(q->inviteCallID);
    EXPECT_TRUE(a->openFails.empty() && q->openFails.empty());

    // The last camera waiting gives up: the REGISTER is withdrawn and the record dropped.
    auto lone = TestCamera::make("cam-l", "127.0.0.1", 13);
    ASSERT_TRUE(adapter->openDevice(lone, std::nullopt, &err));
    const std::string loneId = *lone->registerCallID;
    adapter->cancelOpen(lone);
    EXPECT_FALSE(adapter->findCurrentRegisterObjByDevice(lone));
    EXPECT_FALSE(adapter->responderFor(loneId));
    EXPECT_EQ(adapter->callIdSet().count(loneId), 0u);
    EXPECT_EQ(lone->connectionState, 0);
    EXPECT_TRUE(adapter->deviceToInviteSet().empty());
    ASSERT_TRUE(adapter->openDevice(lone, std::nullopt, &err)); // registers anew
    EXPECT_NE(lone->registerCallID, loneId);
}

TEST_F(Calls, CancelOpenByState) {
    int64_t err = 0;
    // Inviting: the INVITE is withdrawn and the camera is registered without a call.
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    bringIntoCall(a);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    ASSERT_TRUE(adapter->openDevice(b, std::nullopt, &err));
    ASSERT_EQ(b->connectionState, 4);
    const std::string inviteId = *b->inviteCallID;
    adapter->cancelOpen(b);
    EXPECT_EQ(b->connectionState, 2);
    EXPECT_FALSE(b->inviteCallID);
    EXPECT_FALSE(adapter->responderFor(inviteId));
    adapter->onReceiveSipMsg(inviteAnswer(inviteId)); // a late answer opens nothing
    EXPECT_EQ(b->opened, 0);

    // In call: a BYE goes out.
    adapter->cancelOpen(a);
    EXPECT_EQ(adapter->stats().byesQueued, 1);
    EXPECT_EQ(a->connectionState, 6);

    // Registered without a call: only the flag.
    adapter->cancelOpen(b);
    EXPECT_TRUE(b->shouldAbortOpen);
    EXPECT_EQ(b->connectionState, 2);

    // A camera from the LAN search keeps its state while its INVITE is out; its open given up,
    // the INVITE is withdrawn and a late answer opens nothing.
    auto lan = lanCamera("SN1");
    ASSERT_TRUE(adapter->openDevice(lan, std::nullopt, &err));
    ASSERT_EQ(lan->connectionState, 0);
    const std::string lanId = *lan->inviteCallID;
    adapter->cancelOpen(lan);
    EXPECT_FALSE(lan->inviteCallID);
    adapter->onReceiveSipMsg(inviteAnswer(lanId));
    EXPECT_EQ(lan->opened, 0);
}

// The invite's STUN wait turns the run loop; a cancel that comes meanwhile stops the invite
// before anything is sent, reports nothing, and leaves the camera ready for a new open.
TEST_F(Calls, CancelDuringTheStunWaitSendsNothing) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    bringIntoCall(a);
    for (bool byRegisterAnswer : {false, true}) {
        SCOPED_TRACE(byRegisterAnswer ? "invited by the REGISTER answer" : "invited at once");
        auto c = TestCamera::make(byRegisterAnswer ? "cam-r" : "cam-c", "127.0.0.1", byRegisterAnswer ? 11 : 9);
        int64_t err = 0;
        std::string regId;
        if (byRegisterAnswer) {
            ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
            regId = *c->registerCallID;
        }
        const int queued = adapter->stats().invitesQueued;
        bool sawFlag = false;
        vq::RunLoop::main().scheduleTimer(0.1, [&](vq::Timer&) {
            EXPECT_EQ(c->connectionState, 4);
            adapter->cancelOpen(c);
            sawFlag = c->shouldAbortOpen;
            // Opening again while the abandoned invite still waits is refused by its state.
            EXPECT_EQ(c->connectionState, 4);
        });
        if (byRegisterAnswer)
            adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
        else
            EXPECT_FALSE(adapter->openDevice(c, std::nullopt, &err));
        EXPECT_TRUE(sawFlag);
        EXPECT_FALSE(c->shouldAbortOpen);
        EXPECT_EQ(adapter->stats().invitesQueued, queued);
        EXPECT_EQ(c->connectionState, 2);
        EXPECT_TRUE(c->openFails.empty());
        EXPECT_FALSE(c->inviteCallID);
        // A new open goes ahead.
        ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
        EXPECT_EQ(adapter->stats().invitesQueued, queued + 1);
        EXPECT_EQ(c->connectionState, 4);
    }
    EXPECT_EQ(adapter->stats().invitesAbandoned, 2);
}

TEST_F(Calls, CancelClose) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    bringIntoCall(a);
    bringIntoCall(b);
    SipRegisterObjRef record = adapter->findCurrentRegisterObjByDevice(a);
    int64_t err = 0;
    // BYE sent, no answer: given up.
    ASSERT_TRUE(adapter->closeDevice(a, &err, nullptr));
    const std::string aId = *a->inviteCallID;
    adapter->cancelClose(a);
    EXPECT_FALSE(adapter->responderFor(aId));
    EXPECT_FALSE(a->inviteCallID);
    EXPECT_EQ(a->connectionState, 0);
    EXPECT_EQ(record->followedDevice.count(a), 0u);
    adapter->onReceiveSipMsg(answer(kSipCmdTerminate, aId)); // a late answer reports nothing
    EXPECT_EQ(a->closed, 0);
    // In call: the BYE goes out now.
    adapter->cancelClose(b);
    EXPECT_EQ(adapter->stats().byesQueued, 2);
    EXPECT_FALSE(b->inviteCallID);
    EXPECT_EQ(b->connectionState, 0);
    // Otherwise nothing.
    adapter->cancelClose(b);
    EXPECT_EQ(adapter->stats().byesQueued, 2);
}

TEST_F(Calls, ReInviteAnswers) {
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    auto c = TestCamera::make("cam-c", "127.0.0.1", 11);
    bringIntoCall(a);
    bringIntoCall(c);
    const int dispatched = adapter->stats().answersDispatched;
    // Without request, as the event thread reports a refresh answer, and with one.
    std::string changed = kAnswerSdp;
    for (auto [from, to] : {std::pair<std::string, std::string>{"20000", "20004"},
                            {"20002", "20006"},
                            {"7788", "7789"},
                            {"Info:0&", "Info:1&1&salt&hash"},
                            {"640-480", "320-240"}}) {
        const size_t at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
    }
    adapter->onReceiveSipMsg(inviteAnswer(*a->inviteCallID, kSipCmdReInvite, changed.c_str()));
    auto withRequest = inviteAnswer(*a->inviteCallID, kSipCmdReInvite, changed.c_str());
    withRequest->setCmdMsg(std::make_shared<SipCmdMsg>(kSipCmdReInvite, Dict{{"callid", *a->inviteCallID}}));
    adapter->onReceiveSipMsg(withRequest);
    EXPECT_EQ(adapter->stats().answersDispatched, dispatched + 2);
    ASSERT_EQ(a->reInviteAnswers.size(), 2u);
    const Dict want{{"audioip", "127.0.0.1"}, {"audioport", "20004"}, {"videoip", "127.0.0.1"},
                    {"videoport", "20006"},   {"width", "320"},       {"height", "240"},
                    {"rtpsessionid", "7789"}, {"framerate", "15"},    {"securityinfo", "1&1&salt&hash"}};
    EXPECT_EQ(a->reInviteAnswers[0], want);

    // A failed refresh of the camera on the second server: out of that server's followed set.
    const std::string cId = *c->inviteCallID;
    auto failed = event(kSipCmdReInvite, cId, 6);
    failed->setSipCode(408);
    adapter->onReceiveSipMsg(failed);
    EXPECT_EQ(c->reInviteFails, (std::vector<int64_t>{21}));
    EXPECT_EQ(adapter->findCurrentRegisterObjByDevice(c)->followedDevice.count(c), 0u);
    EXPECT_EQ(adapter->findCurrentRegisterObjByDevice(a)->followedDevice.count(a), 1u);
    EXPECT_EQ(adapter->callIdSet().count(cId), 0u);
    EXPECT_TRUE(a->reInviteFails.empty());
}

// A port the receiver cannot bind is never offered: another pair is drawn, a bounded number of
// times, and then the open fails with an adapter error and nothing is sent.
TEST_F(Calls, MediaPortsTheReceiverCannotHoldAreNotOffered) {
    auto held = holdEvenPort();
    ASSERT_TRUE(held);
    const int busy = held->port();
    auto script = std::make_shared<std::deque<int>>(std::deque<int>{busy});
    start(scriptedDraw(script));

    auto lan = lanCamera("SN1");
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(lan, std::nullopt, &err));
    EXPECT_EQ(adapter->stats().mediaPortRedraws, 1);
    EXPECT_NE(lan->localAudioPort, static_cast<uint64_t>(busy));
    EXPECT_EQ(vq::test::boundPort(lan->receiver->audioOp.socketFd()), static_cast<int>(lan->localAudioPort));
    EXPECT_EQ(vq::test::boundPort(lan->receiver->videoOp.socketFd()), static_cast<int>(lan->localVideoPort));
    EXPECT_EQ(lan->externAudioPort, lan->localAudioPort);

    // Nothing bindable: the open fails, for a LAN camera and for one through the server.
    *script = std::deque<int>(64, busy);
    const int queued = adapter->stats().invitesQueued;
    auto lan2 = lanCamera("SN2");
    EXPECT_FALSE(adapter->openDevice(lan2, std::nullopt, &err));
    EXPECT_EQ(err, 4);
    EXPECT_EQ(TermDevice::adapterErrorToOutputError(static_cast<int32_t>(err)), kSdkErrOther);

    *script = {};
    auto a = TestCamera::make("cam-a", "127.0.0.1", 9);
    bringIntoCall(a);
    auto b = TestCamera::make("cam-b", "127.0.0.1", 9);
    *script = std::deque<int>(64, busy);
    err = 0;
    EXPECT_FALSE(adapter->openDevice(b, std::nullopt, &err));
    EXPECT_EQ(err, 4);
    EXPECT_EQ(b->connectionState, 2); // not left inviting: a later open is accepted
    EXPECT_EQ(adapter->stats().invitesQueued, queued + 1);
}

TEST_F(Calls, LanVideoPortIsAudioPlusTwoWhenFree) {
    auto held = holdEvenPort();
    ASSERT_TRUE(held);
    const int audio = held->port();
    held.reset(); // free again: the draw below hands it out
    auto plusTwo = std::make_unique<vq::test::UdpSocket>("127.0.0.1", static_cast<uint16_t>(audio + 2));
    auto script = std::make_shared<std::deque<int>>(std::deque<int>{audio, audio});
    start(scriptedDraw(script));
    auto first = lanCamera("SN1");
    int64_t err = 0;
    if (plusTwo->bound()) {
        ASSERT_TRUE(adapter->openDevice(first, std::nullopt, &err));
        EXPECT_EQ(first->localAudioPort, static_cast<uint64_t>(audio));
        EXPECT_GE(first->localVideoPort, static_cast<uint64_t>(audio + 3)); // the next free one
    }
    plusTwo.reset();
    first->receiver->reset(); // lets go of the audio port
    auto second = lanCamera("SN2");
    ASSERT_TRUE(adapter->openDevice(second, std::nullopt, &err));
    EXPECT_EQ(second->localAudioPort, static_cast<uint64_t>(audio));
    EXPECT_EQ(second->localVideoPort, static_cast<uint64_t>(audio + 2));
}

// The forced relay offers the ports the receiver holds, and binds fresh ones when it holds none.
TEST_F(Calls, ForcedRelayOffersTheReceiversPorts) {
    vq::test::UdpSocket server;
    ASSERT_TRUE(server.bound());
    auto c = TestCamera::make("cam-r", "127.0.0.1", server.port());
    c->inReconnect = true;
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
    adapter->onReceiveSipMsg(answer(kSipCmdRegister, *c->registerCallID));
    ASSERT_EQ(c->connectionState, 4);
    auto fresh = readInvite(server, *c->inviteCallID, 5000);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->nattype, "4");
    EXPECT_EQ(fresh->localmode, "False");
    EXPECT_NE(fresh->audio, 0);
    EXPECT_EQ(fresh->audio, vq::test::boundPort(c->receiver->audioOp.socketFd()));
    EXPECT_EQ(fresh->video, vq::test::boundPort(c->receiver->videoOp.socketFd()));

    // After a normal invite (the receiver bound for it) the relay offers the same ports.
    c->inReconnect = false;
    c->connectionState = 2;
    ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
    auto normal = readInvite(server, *c->inviteCallID, 5000);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->nattype, "4"); // no STUN result
    const int audio = vq::test::boundPort(c->receiver->audioOp.socketFd()),
              video = vq::test::boundPort(c->receiver->videoOp.socketFd());
    EXPECT_EQ(normal->audio, audio);
    ASSERT_TRUE(adapter->reConnectInvite(c, &err));
    auto relay = readInvite(server, *c->inviteCallID, 5000);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->audio, audio);
    EXPECT_EQ(relay->video, video);
    EXPECT_EQ(vq::test::boundPort(c->receiver->audioOp.socketFd()), audio); // the receiver was left as it was
}
