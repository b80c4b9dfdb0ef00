// The SIP event thread against sipp playing cameras and a registrar on loopback: requests go out
// within a turn with the given Call-ID, headers and body; answers are matched and reported with
// the right result codes; calls are refreshed on a virtual clock and dropped when stale.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "SippPeer.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"

using namespace vq::sdk;
using vq::test::SippPeer;

namespace {

struct Recorder : SipOperationDelegate {
    std::vector<SipRespMsgRef> got; // main thread only
    void onReceiveSipMsg(const SipRespMsgRef& m) override { got.push_back(m); }
};

const char* kLocal = "127.0.0.1";

SipServer serverAt(uint16_t port) {
    return SipServer{"cam.example.com", kLocal, port};
}

LanCamera lanCameraAt(uint16_t port) {
    return LanCamera{"SN1", kLocal, std::to_string(port), kLocal, "admin", "secret", "DEV1"};
}

class SipOperationTest : public ::testing::Test {
protected:
    void SetUp() override { vq::RunLoop::main().bindToCurrentThread(); }

    void start(int t1Ms = 0) {
        SipOperation::Settings s;
        s.listenAddress = kLocal;
        s.clock = &clock;
        s.stackT1Ms = t1Ms;
        op = std::make_unique<SipOperation>(s);
        rec = std::make_shared<Recorder>();
        op->setDelegate(rec);
        op->startEventThread();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->localPort() != 0; }, 5));
    }

    void TearDown() override {
        if (op) op->stopEventThread();
    }

    // The next result not yet looked at, waiting at most maxSec.
    SipRespMsgRef next(double maxSec = 5) {
        vq::RunLoop::main().runUntil([&] { return rec->got.size() > seen; }, maxSec);
        return rec->got.size() > seen ? rec->got[seen++] : nullptr;
    }

    // Queues cmd and returns the ms until the thread had taken it from the queue and sent it.
    int64_t sendAndTime(const SipCmdMsgRef& cmd) {
        const int64_t t0 = vq::monotonicMs();
        EXPECT_TRUE(op->addRequest(cmd));
        EXPECT_TRUE(vq::RunLoop::main().runUntil([&] { return op->queuedCount() == 0; }, 2));
        return vq::monotonicMs() - t0;
    }

    SipCmdMsgRef serverInvite(uint16_t port, const std::string& callId) {
        MediaOffer media{kLocal, 12000, kLocal, 12002, 96};
        return makeServerInviteCmd(serverAt(port), "cam01", "alice", "pw", false, 2, 3, kLocal, media, callId,
                                   generateSecurityOffer());
    }

    std::map<std::string, std::string> inviteKeys(const std::string& callId, uint16_t port) {
        return {{"CALLID", callId},
                {"LOCALMODE", "False"},
                {"NATTYPE", "3"},
                {"NETMODE", "Normal"},
                {"ROUTE", "sip:cam01@127.0.0.1:" + std::to_string(port)}};
    }

    // Runs a call through sipp up to its 200 OK and returns the answer.
    SipRespMsgRef openCall(SippPeer& peer, const std::string& callId) {
        auto inv = serverInvite(peer.port(), callId);
        sendAndTime(inv);
        auto r = next();
        EXPECT_NE(r, nullptr) << peer.log();
        if (r) {
            EXPECT_EQ(r->error(), 0);
            EXPECT_EQ(r->cmdMsg(), inv);
        }
        return r;
    }

    // The thread started and a call opened with sipp playing scenario; the call's Call-ID, or
    // empty when it did not open.
    std::string callThrough(SippPeer& cam, const char* scenario) {
        start();
        if (!cam.start(scenario, {})) return {};
        const std::string callId = generateCallId(kLocal);
        return openCall(cam, callId) ? callId : std::string();
    }

    vq::VirtualClock clock;
    std::unique_ptr<SipOperation> op;
    std::shared_ptr<Recorder> rec;
    size_t seen = 0;
};

} // namespace

TEST_F(SipOperationTest, AddRequestRefusals) {
    op = std::make_unique<SipOperation>(); // no thread: only the queue is exercised
    const SipServer s = serverAt(5060);
    const LanCamera lan = lanCameraAt(5060);
    const std::vector<std::pair<SipCmdMsgRef, std::vector<const char*>>> kinds = {
        {makeRegisterCmd(s, "a", "p", "c", kLocal, 4000, 4, "r@h"),
         {"registeraccount", "registerproxy", "registercontact", "registercontenttype", "registercontentbody",
          "registerexpire", "callid"}},
        {makeRelayInviteCmd(s, "c", "a", "p", kLocal, 1, 2, 96, "i@h", "1&0"),
         {"inviteto", "invitefrom", "invitesubject", "invitecontenttype", "invitecontentbody", "callid"}},
        {makeInfoCmd("i@h", "text/xml", "<x/>"), {"infocontenttype", "infocontentbody", "callid"}},
        {makeLocalMessageCmd(lan, "m@h", "text/xml", "<x/>"),
         {"requestmethod", "requestto", "requestfrom", "requestcontenttype", "requestcontentbody", "callid"}},
        {makeUnregisterCmd("r@h"), {"callid"}},
        {makeTerminateCmd("i@h"), {"callid"}},
    };
    size_t accepted = 0;
    for (const auto& [cmd, required] : kinds) {
        for (const char* key : required) {
            auto copy = std::make_shared<SipCmdMsg>(*cmd);
            copy->paramDict()->erase(key);
            EXPECT_FALSE(op->addRequest(copy)) << "type " << cmd->cmdType() << " without " << key;
        }
        for (int32_t bad : {-1, 6, 7, 8, 99}) {
            auto copy = std::make_shared<SipCmdMsg>(*cmd);
            copy->setCmdType(bad);
            EXPECT_FALSE(op->addRequest(copy)) << "type " << bad;
        }
        auto none = std::make_shared<SipCmdMsg>(*cmd);
        none->setParamDict(std::nullopt);
        EXPECT_FALSE(op->addRequest(none));
        EXPECT_TRUE(op->addRequest(cmd)) << "type " << cmd->cmdType();
        EXPECT_EQ(op->queuedCount(), ++accepted);
    }
    // The Route of an INVITE is optional.
    auto noRoute = std::make_shared<SipCmdMsg>(*kinds[1].first);
    noRoute->paramDict()->erase("inviteroute");
    EXPECT_TRUE(op->addRequest(noRoute));
    EXPECT_FALSE(op->addRequest(nullptr));
}

// The matching rule of the searches, over the queue: every given key equal as text, the type
// equal, and an empty dictionary matching the oldest entry whatever its type.
TEST_F(SipOperationTest, SearchMatching) {
    op = std::make_unique<SipOperation>();
    auto reg = makeRegisterCmd(serverAt(5060), "a", "p", "c", kLocal, 4000, 4, "r@h");
    auto info1 = makeInfoCmd("c1@h", "text/xml", "<a/>");
    auto info2 = makeInfoCmd("c2@h", "text/xml", "<b/>");
    for (auto& c : {reg, info1, info2})
        ASSERT_TRUE(op->addRequest(c));
    struct Case {
        Dict attrs;
        int32_t type;
        SipCmdMsgRef want;
    };
    const Case cases[] = {
        {{}, kSipCmdTerminate, reg},
        {{{"callid", "c2@h"}}, kSipCmdInfo, info2},
        {{{"callid", "c2@h"}, {"infocontentbody", "<b/>"}}, kSipCmdInfo, info2},
        {{{"callid", "c2@h"}, {"infocontentbody", "<a/>"}}, kSipCmdInfo, nullptr},
        {{{"callid", "c1@h"}}, kSipCmdRequest, nullptr},
        {{{"infocontenttype", "text/xml"}}, kSipCmdInfo, info1},
        {{{"callid", 1}}, kSipCmdInfo, nullptr},
        {{{"nosuchkey", "x"}}, kSipCmdRegister, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(op->searchUnsentRequestMsgByAttribute(cases[i].attrs, cases[i].type), cases[i].want) << i;
    EXPECT_EQ(op->searchRequestMsgByAttribute({}, kSipCmdRegister), nullptr); // nothing sent yet
}

// The whole life of a call: INVITE with its headers and SDP, the answer's fields read back, an
// INFO and its answer, our BYE.
TEST_F(SipOperationTest, CallInfoAndBye) {
    start();
    SippPeer cam;
    const std::string callId = generateCallId(kLocal);
    ASSERT_TRUE(cam.start("camera_call", inviteKeys(callId, cam.port())));
    auto inv = serverInvite(cam.port(), callId);
    const int64_t ms = sendAndTime(inv);
    EXPECT_LT(ms, 300) << "INVITE should leave within about one turn";
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), inv);
    EXPECT_EQ(r->sipCode(), 200);
    EXPECT_EQ(*inv->param("method"), "INVITE");
    // The answer's fields, by position, from a real answer.
    const std::pair<const char*, std::optional<std::string>> fields[] = {
        {"callId", r->callId()},
        {"method", r->method()},
        {"cseq", r->cseq()},
        {"audioIp", r->audioIp()},
        {"audioPort", r->audioPort()},
        {"videoIp", r->videoIp()},
        {"videoPort", r->videoPort()},
        {"rtpSesionId", r->rtpSesionId()},
        {"linkId", r->linkId()},
        {"securityInfo", r->securityInfo()},
        {"videoWidth", r->videoWidth()},
        {"videoHeight", r->videoHeight()},
        {"framerate", r->framerate()},
        {"fres", r->fres()},
        {"quality", r->quality()},
        {"bitrate", r->bitrate()},
        {"forwardFlags", r->forwardFlags()},
        {"bodyType", r->bodyType()},
    };
    const std::optional<std::string> want[] = {
        callId,
        "INVITE",
        *inv->param("cseq"),
        "127.0.0.2",
        "20000",
        "127.0.0.3",
        "20002",
        "4242",
        callId,
        "1&0123456789abcdef",
        "640",
        "480",
        "25",
        "3",
        "4",
        "1024",
        "False",
        "application/sdp",
    };
    for (size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(fields[i].second, want[i]) << fields[i].first;
    EXPECT_TRUE(r->audioOn());
    auto call = op->callRecord(callId);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->connectionState(), InviteSession::kAnswered);

    auto info = makeInfoCmd(callId, "text/xml",
                            "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation><method>get</method>"
                            "<name>framesize</name></operation></ipcam>");
    EXPECT_LT(sendAndTime(info), 300);
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), info);
    EXPECT_EQ(*info->param("callid"), callId);
    EXPECT_EQ(r->method(), "INFO");
    ASSERT_TRUE(r->body());
    EXPECT_NE(r->body()->find("<value>2</value>"), std::string::npos);

    auto bye = makeTerminateCmd(callId);
    EXPECT_LT(sendAndTime(bye), 300);
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), bye);
    EXPECT_EQ(r->method(), "BYE");
    EXPECT_EQ(op->callCount(), 0u);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
    EXPECT_EQ(op->pendingCount(), 0u);
}

TEST_F(SipOperationTest, FailureAnswers) {
    start();
    for (const char* status : {"486 Busy Here", "408 Request Timeout", "503 Service Unavailable"}) {
        SippPeer cam;
        ASSERT_TRUE(cam.start("camera_fail", {{"STATUS", status}}));
        const std::string callId = generateCallId(kLocal);
        auto inv = serverInvite(cam.port(), callId);
        sendAndTime(inv);
        auto r = next();
        ASSERT_NE(r, nullptr) << status << cam.log();
        EXPECT_EQ(r->error(), kSipInviteAnswerFailed) << status;
        EXPECT_EQ(r->cmdMsg(), inv) << status;
        EXPECT_EQ(r->sipCode(), std::atoi(status)) << status;
        EXPECT_EQ(r->callId(), callId);
        EXPECT_EQ(op->callCount(), 0u) << status;
        EXPECT_EQ(op->pendingCount(), 0u) << status;
        EXPECT_EQ(cam.wait(10), 0) << status << cam.log();
    }
}

// A 200 OK with no 180 before it still opens the call: acknowledged and reported. The call then
// ends by a BYE command (its answer reported) or by abortInvite: (a BYE, sipp checks; nothing reported).
TEST_F(SipOperationTest, AnswerWithoutRinging) {
    start();
    for (bool byAbort : {false, true}) {
        SCOPED_TRACE(byAbort ? "abortInvite" : "BYE command");
        SippPeer cam;
        ASSERT_TRUE(cam.start("camera_no_ringing", {}));
        const std::string callId = generateCallId(kLocal);
        auto r = openCall(cam, callId);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->audioPort(), "20000");
        ASSERT_TRUE(op->callRecord(callId));
        EXPECT_EQ(op->callRecord(callId)->connectionState(), InviteSession::kAnswered);
        if (byAbort) {
            op->abortInvite(callId);
            EXPECT_EQ(cam.wait(10), 0) << cam.log();
            EXPECT_TRUE(vq::RunLoop::main().runUntil([&] { return op->callCount() == 0; }, 3));
            vq::RunLoop::main().runUntilIdle();
            EXPECT_EQ(rec->got.size(), seen);
        } else {
            op->addRequest(makeTerminateCmd(callId));
            r = next();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->error(), 0);
            EXPECT_EQ(cam.wait(10), 0) << cam.log();
        }
        EXPECT_EQ(op->pendingCount(), 0u);
    }
}

// An INFO withdrawn after it was sent: its late answer matches no pending request and is dropped,
// not reported; the camera's BYE that follows is the next result.
TEST_F(SipOperationTest, WithdrawnInfoAnswerIsDropped) {
    start(1000); // the INFO is not resent while the camera holds its answer back (700 ms)
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_info_late", {}));
    const std::string callId = generateCallId(kLocal);
    ASSERT_NE(openCall(cam, callId), nullptr);
    ASSERT_TRUE(op->addRequest(makeInfoCmd(callId, "text/xml", "<x/>")));
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->pendingCount() == 1; }, 2));
    op->abortInfo(callId);
    EXPECT_EQ(op->pendingCount(), 0u);
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), kSipCallEnded);
    EXPECT_EQ(r->cmdType(), kSipCmdCallEvent);
    EXPECT_EQ(r->callId(), callId);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
    vq::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rec->got.size(), seen);
}

// An INVITE withdrawn before its answer: the late 200 is acknowledged and the call ended by BYE;
// nothing is reported.
TEST_F(SipOperationTest, WithdrawnInviteAnsweredLater) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_late", {{"PAUSE", "600"}}));
    const std::string callId = generateCallId(kLocal);
    sendAndTime(serverInvite(cam.port(), callId));
    op->abortInvite(callId);
    EXPECT_EQ(op->pendingCount(), 0u);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
    vq::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(rec->got.empty());
    EXPECT_EQ(op->callCount(), 0u);
}

// A BYE from the camera is answered 200 (sipp checks) and reported as code 22 with type 8.
TEST_F(SipOperationTest, PeerEndsCall) {
    SippPeer cam;
    const std::string callId = callThrough(cam, "camera_hangs_up");
    ASSERT_FALSE(callId.empty());
    auto info = makeInfoCmd(callId, "text/xml", "<x/>");
    op->addRequest(info);
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->cmdMsg(), info);
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), kSipCallEnded);
    EXPECT_EQ(r->cmdType(), kSipCmdCallEvent);
    EXPECT_EQ(r->cmdMsg(), nullptr);
    EXPECT_EQ(r->callId(), callId);
    EXPECT_EQ(op->callCount(), 0u);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

// What the camera asks that the client does not take up is answered all the same (sipp checks
// each answer): OPTIONS in the call 200, INFO 501, a re-INVITE 488, a call of its own 603; none of
// it is reported, and the call ends with the camera's BYE.
TEST_F(SipOperationTest, CameraRequestsGetTheirAnswers) {
    SippPeer cam;
    const std::string callId = callThrough(cam, "camera_calls_back");
    ASSERT_FALSE(callId.empty());
    auto r = next(10);
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), kSipCallEnded);
    EXPECT_EQ(r->callId(), callId);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
    EXPECT_EQ(op->callCount(), 0u);
}

// Refresh on the virtual clock: a re-INVITE 60 s after the last 200 OK, an INFO held back while it
// is outstanding, and the drop at 120 s when the next one stays unanswered.
// The camera vanishes and its BYE goes unanswered: the call ended when the BYE went out, so at the
// next period no re-INVITE follows it, and it is not reported stale later.
TEST_F(SipOperationTest, CallIsOverOnceItsByeWentOut) {
    start();
    SippPeer cam;
    const std::string callId = generateCallId(kLocal);
    ASSERT_TRUE(cam.start("camera_call", inviteKeys(callId, cam.port())));
    ASSERT_NE(openCall(cam, callId), nullptr);
    cam.stop();
    ASSERT_LT(sendAndTime(makeTerminateCmd(callId)), 2000);
    EXPECT_FALSE(op->callRecord(callId));
    for (int period = 1; period <= 2; ++period) {
        clock.advanceSec(InviteSession::kDefaultReInvitePeriodSec);
        vq::RunLoop::main().runForSec(0.3);
        EXPECT_FALSE(op->callRecord(callId)) << "period " << period;
    }
    for (size_t i = seen; i < rec->got.size(); ++i)
        EXPECT_NE(rec->got[i]->cmdType(), kSipCmdReInvite);
    for (size_t i = seen; i < rec->got.size(); ++i)
        EXPECT_NE(rec->got[i]->error(), kSipCallEnded);
}

TEST_F(SipOperationTest, RefreshAndStaleDrop) {
    start();
    SippPeer cam;
    const std::string callId = generateCallId(kLocal);
    ASSERT_TRUE(cam.start("camera_refresh", {{"CALLID", callId}, {"NATTYPE", "3"}}));
    ASSERT_NE(openCall(cam, callId), nullptr);

    clock.advanceSec(59);
    vq::RunLoop::main().runForSec(0.2);
    EXPECT_EQ(op->callRecord(callId)->connectionState(), InviteSession::kAnswered);
    clock.advanceSec(1);
    ASSERT_TRUE(vq::RunLoop::main().runUntil(
        [&] { return op->callRecord(callId)->connectionState() == InviteSession::kReInviting; }, 2));
    // Queued while the re-INVITE is outstanding: it must not go out before that is answered
    // (sipp would fail on an INFO before its ACK).
    auto info = makeInfoCmd(callId, "text/xml", "<x/>");
    ASSERT_TRUE(op->addRequest(info));
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdType(), kSipCmdReInvite);
    EXPECT_EQ(r->cmdMsg(), nullptr);
    EXPECT_EQ(r->videoPort(), "20002");
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->cmdMsg(), info);
    EXPECT_EQ(r->error(), 0);

    // Next period: the re-INVITE goes unanswered, and at twice the period the call is dropped.
    clock.advanceSec(60);
    ASSERT_TRUE(vq::RunLoop::main().runUntil(
        [&] { return op->callRecord(callId)->connectionState() == InviteSession::kReInviting; }, 2));
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
    clock.advanceSec(59);
    vq::RunLoop::main().runForSec(0.2);
    EXPECT_TRUE(op->callRecord(callId));
    clock.advanceSec(1);
    r = next();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->error(), kSipCallEnded);
    EXPECT_EQ(r->cmdType(), kSipCmdCallEvent);
    EXPECT_EQ(r->attrDict(), (Dict{{"callid", callId}}));
    EXPECT_EQ(r->callId(), callId);
    EXPECT_FALSE(op->callRecord(callId));
}

// Two calls whose INFOs carry the same CSeq number: each answer goes to the INFO of its own call.
TEST_F(SipOperationTest, InCallAnswersMatchCallIdAndCseq) {
    start();
    SippPeer camA, camB;
    const std::string idA = generateCallId(kLocal), idB = generateCallId(kLocal);
    ASSERT_TRUE(camA.start("camera_call", inviteKeys(idA, camA.port())));
    ASSERT_TRUE(camB.start("camera_call", inviteKeys(idB, camB.port())));
    ASSERT_NE(openCall(camA, idA), nullptr);
    ASSERT_NE(openCall(camB, idB), nullptr);
    const char* body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation><method>get</method>"
                       "<name>framesize</name></operation></ipcam>";
    // B's INFO is queued first, so a match by CSeq alone would hand A's answer to it.
    auto infoB = makeInfoCmd(idB, "text/xml", body), infoA = makeInfoCmd(idA, "text/xml", body);
    ASSERT_TRUE(op->addRequest(infoB));
    ASSERT_TRUE(op->addRequest(infoA));
    for (int i = 0; i < 2; ++i) {
        auto r = next();
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->cmdMsg(), nullptr);
        EXPECT_EQ(r->cmdMsg(), r->callId() == idA ? infoA : infoB);
        EXPECT_EQ(*r->cmdMsg()->param("cseq"), r->cseq());
    }
    EXPECT_EQ(*infoA->param("cseq"), *infoB->param("cseq"));
    for (const auto& id : {idA, idB}) {
        op->addRequest(makeTerminateCmd(id));
        auto r = next();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->callId(), id);
    }
    EXPECT_EQ(camA.wait(10), 0) << camA.log();
    EXPECT_EQ(camB.wait(10), 0) << camB.log();
}

// A call that rings and is never answered ages out like any other: dropped at twice the period.
TEST_F(SipOperationTest, RingingCallAgesOut) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_rings", {}));
    const std::string callId = generateCallId(kLocal);
    sendAndTime(serverInvite(cam.port(), callId));
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->callRecord(callId).has_value(); }, 3)) << cam.log();
    EXPECT_EQ(op->callRecord(callId)->connectionState(), InviteSession::kRinging);
    clock.advanceSec(119);
    vq::RunLoop::main().runForSec(0.2);
    EXPECT_TRUE(rec->got.empty());
    clock.advanceSec(1);
    auto r = next();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->error(), kSipCallEnded);
    EXPECT_EQ(r->cmdType(), kSipCmdCallEvent);
    EXPECT_EQ(r->callId(), callId);
    EXPECT_FALSE(op->callRecord(callId));
    op->abortInvite(callId);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

// An INVITE challenged with 407 is retried with its own credentials and opens; the call's
// re-INVITE answered 408 then ends it with code 6 and type 6.
TEST_F(SipOperationTest, InviteDigestThenReInviteTimeout) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_auth", {}));
    const std::string callId = generateCallId(kLocal);
    auto r = openCall(cam, callId);
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->sipCode(), 200);
    EXPECT_EQ(rec->got.size(), 1u); // the challenge itself is not reported
    clock.advanceSec(60);
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), kSipInviteAnswerFailed);
    EXPECT_EQ(r->cmdType(), kSipCmdReInvite);
    EXPECT_EQ(r->cmdMsg(), nullptr);
    EXPECT_EQ(r->sipCode(), 408);
    EXPECT_EQ(r->callId(), callId);
    EXPECT_FALSE(op->callRecord(callId));
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

// Ending a call that still rings: the stack cancels it, and the INVITE's final 487 reports both
// the failed INVITE and the completed end of the call.
TEST_F(SipOperationTest, EndWhileRinging) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_cancel", {}));
    const std::string callId = generateCallId(kLocal);
    auto inv = serverInvite(cam.port(), callId);
    sendAndTime(inv);
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->callRecord(callId).has_value(); }, 3)) << cam.log();
    auto bye = makeTerminateCmd(callId);
    ASSERT_TRUE(op->addRequest(bye));
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), kSipInviteAnswerFailed);
    EXPECT_EQ(r->cmdMsg(), inv);
    EXPECT_EQ(r->sipCode(), 487);
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), bye);
    EXPECT_EQ(op->pendingCount(), 0u);
    EXPECT_FALSE(op->callRecord(callId));
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

// An INFO challenged inside the call is retried with credentials, and the retry's answer still
// finds the INFO it belongs to.
TEST_F(SipOperationTest, InfoDigestRetry) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_info_auth", {}));
    const std::string callId = generateCallId(kLocal);
    ASSERT_NE(openCall(cam, callId), nullptr);
    auto info = makeInfoCmd(callId, "text/xml", "<x/>");
    Dict& p = *info->paramDict();
    p["authusername"] = "alice";
    p["authuserid"] = "alice";
    p["authpassword"] = "0123456789abcdef0123456789abcdef";
    p["authrealm"] = "proxy";
    ASSERT_TRUE(op->addRequest(info));
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), info);
    EXPECT_EQ(r->sipCode(), 200);
    op->addRequest(makeTerminateCmd(callId));
    r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

TEST_F(SipOperationTest, MessageAnswers) {
    start();
    for (auto [status, code] : {std::pair{"200 OK", 0}, {"404 Not Found", kSipRequestAnswerFailed}}) {
        SippPeer cam;
        const std::string callId = generateCallId(kLocal);
        ASSERT_TRUE(cam.start("message_peer", {{"CALLID", callId}, {"STATUS", status}}));
        auto msg = makeLocalMessageCmd(lanCameraAt(cam.port()), callId, "text/xml", *configGetBody({"CONFIG_ALIAS"}));
        EXPECT_LT(sendAndTime(msg), 300);
        auto r = next();
        ASSERT_NE(r, nullptr) << cam.log();
        EXPECT_EQ(r->error(), code) << status;
        EXPECT_EQ(r->cmdMsg(), msg);
        EXPECT_EQ(r->sipCode(), std::atoi(status));
        EXPECT_EQ(r->callId(), callId);
        EXPECT_EQ(cam.wait(10), 0) << cam.log();
    }
}

// A camera's own MESSAGE is answered 200 (sipp waits for it) and reported as type 7.
TEST_F(SipOperationTest, IncomingMessageAnswered) {
    start();
    SippPeer cam;
    ASSERT_TRUE(cam.start("camera_notifies", {}, "127.0.0.1:" + std::to_string(op->localPort())));
    auto r = next();
    ASSERT_NE(r, nullptr) << cam.log();
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdType(), kSipCmdIncoming);
    ASSERT_TRUE(r->body());
    EXPECT_NE(r->body()->find("<name>alarm</name>"), std::string::npos);
    EXPECT_EQ(cam.wait(10), 0) << cam.log();
}

// REGISTER challenged and retried with the request's credentials; "30" goes out as 60. The
// registration then ends by an un-REGISTER command or by abortRegister:; either way a REGISTER with
// expiry 0 goes out (sipp checks) and nothing more is reported.
TEST_F(SipOperationTest, RegisterDigestAndRemoval) {
    start();
    for (bool byAbort : {false, true}) {
        SCOPED_TRACE(byAbort ? "abortRegister" : "un-REGISTER");
        SippPeer reg;
        const std::string callId = generateCallId(kLocal);
        ASSERT_TRUE(reg.start("registrar", {{"CALLID", callId}, {"EXPIRES", "60"}}));
        auto cmd = makeRegisterCmd(serverAt(reg.port()), "alice", "0123456789abcdef0123456789abcdef", "cam01", kLocal,
                                   int64_t(op->localPort()), 4, callId);
        (*cmd->paramDict())["registerexpire"] = "30";
        EXPECT_LT(sendAndTime(cmd), 300);
        auto r = next();
        ASSERT_NE(r, nullptr) << reg.log();
        EXPECT_EQ(r->error(), 0);
        EXPECT_EQ(r->cmdMsg(), cmd);
        EXPECT_EQ(r->expire(), "60");
        EXPECT_EQ(op->registrationCount(), 1u);
        if (byAbort) {
            op->abortRegister(callId);
            EXPECT_EQ(op->registrationCount(), 0u);
        } else {
            ASSERT_TRUE(op->addRequest(makeUnregisterCmd(callId)));
        }
        EXPECT_EQ(reg.wait(10), 0) << reg.log();
        EXPECT_TRUE(vq::RunLoop::main().runUntil([&] { return op->registrationCount() == 0; }, 3));
        vq::RunLoop::main().runUntilIdle();
        EXPECT_EQ(rec->got.size(), seen);
    }
}

// Each abort withdraws what it should from a peer that never answers; nothing is reported.
TEST_F(SipOperationTest, AbortsWithdraw) {
    start();
    const uint16_t silent = vq::test::freeUdpPort();
    struct Case {
        const char* what;
        std::function<SipCmdMsgRef(const std::string&)> make;
        std::function<void(const std::string&)> abort;
    };
    const Case cases[] = {
        {"REGISTER",
         [&](const std::string& id) {
             return makeRegisterCmd(serverAt(silent), "a", "p", "c", kLocal, int64_t(op->localPort()), 4, id);
         },
         [&](const std::string& id) { op->abortRegister(id); }},
        {"INVITE", [&](const std::string& id) { return serverInvite(silent, id); },
         [&](const std::string& id) { op->abortInvite(id); }},
        {"MESSAGE",
         [&](const std::string& id) { return makeLocalMessageCmd(lanCameraAt(silent), id, "text/xml", "<x/>"); },
         [&](const std::string& id) { op->abortMessage(id); }},
    };
    for (const auto& c : cases) {
        const std::string id = generateCallId(kLocal);
        EXPECT_LT(sendAndTime(c.make(id)), 300) << c.what;
        EXPECT_EQ(op->pendingCount(), 1u) << c.what;
        c.abort(id);
        EXPECT_EQ(op->pendingCount(), 0u) << c.what;
    }
    vq::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(rec->got.empty());

    // Queued withdrawals, with the thread stopped so nothing leaves the queue.
    op->stopEventThread();
    ASSERT_TRUE(op->addRequest(makeInfoCmd("q@h", "text/xml", "<x/>")));
    ASSERT_TRUE(op->addRequest(makeLocalMessageCmd(lanCameraAt(silent), "m@h", "text/xml", "<x/>")));
    ASSERT_TRUE(op->addRequest(serverInvite(silent, "i@h")));
    EXPECT_EQ(op->queuedCount(), 3u);
    op->abortInfo("q@h");
    op->abortMessage("m@h");
    op->abortInvite("i@h");
    EXPECT_EQ(op->queuedCount(), 0u);
}

// An INVITE that the stack gives up on without any answer gets no result and stays pending
// until the adapter withdraws it.
TEST_F(SipOperationTest, InviteNoAnswer) {
    start(10); // short transaction timers: the stack gives up after well under a second
    const std::string id = generateCallId(kLocal);
    sendAndTime(serverInvite(vq::test::freeUdpPort(), id));
    vq::RunLoop::main().runForSec(1.5);
    EXPECT_TRUE(rec->got.empty());
    EXPECT_EQ(op->pendingCount(), 1u);
    op->abortInvite(id);
    EXPECT_EQ(op->pendingCount(), 0u);
}

// A BYE for a call that does not exist is answered by the thread itself with code 16.
TEST_F(SipOperationTest, ByeWithoutCall) {
    start();
    auto bye = makeTerminateCmd("nobody@127.0.0.1");
    ASSERT_TRUE(op->addRequest(bye));
    auto r = next();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->error(), kSipByeNoCall);
    EXPECT_EQ(r->cmdType(), kSipCmdTerminate);
    EXPECT_EQ(r->attrDict(), *bye->paramDict());

    // An INFO for a call that does not exist is dropped without any result.
    ASSERT_TRUE(op->addRequest(makeInfoCmd("nobody@127.0.0.1", "text/xml", "<x/>")));
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->queuedCount() == 0; }, 2));
    vq::RunLoop::main().runForSec(0.2);
    EXPECT_EQ(rec->got.size(), 1u);
    EXPECT_EQ(op->pendingCount(), 0u);
}

// stopEventThread returns only once the stack is down: its port is free again at once.
TEST_F(SipOperationTest, StopShutsStackDown) {
    start();
    const uint16_t port = uint16_t(op->localPort());
    EXPECT_GE(port, SipOperation::kPortRangeStart);
    EXPECT_LT(port, SipOperation::kPortRangeEnd);
    EXPECT_EQ(op->localIp().has_value(), true);
    op->stopEventThread();
    EXPECT_FALSE(op->sipThreadIsRunning());
    EXPECT_FALSE(op->localIp().has_value());
    EXPECT_TRUE(vq::test::UdpSocket(kLocal, port).bound());
}
