// Calls against sipp playing the camera (and kamailio in front where the call is routed).
#include "SipTestUtil.h"
#include "sip/LossyTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

using namespace sipt;

namespace {

const char* kOffer = "v=0\r\no=client 1 1 IN IP4 127.0.0.1\r\ns=conversation\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                     "m=audio 10000 RTP/AVP 8\r\nm=video 10002 RTP/AVP 96\r\n";

int invite(Stack& s, const std::string& to, const char* route = nullptr, osip_message_t** sent = nullptr) {
    osip_message_t* inv = nullptr;
    int r = eXosip_call_build_initial_invite(s.ctx, &inv, to.c_str(), s.uri("alice").c_str(), route, "Play");
    if (r != 0) return r;
    osip_message_set_content_type(inv, "application/sdp");
    osip_message_set_body(inv, kOffer, std::strlen(kOffer));
    if (sent) osip_message_clone(inv, sent);
    return eXosip_call_send_initial_invite(s.ctx, inv);
}

std::string camera(int port, const char* user = "camera") {
    return std::string("sip:") + user + "@127.0.0.1:" + std::to_string(port);
}

bool isFinalCallEvent(const eXosip_event_t* e) {
    return e->type != EXOSIP_CALL_PROCEEDING && e->type != EXOSIP_CALL_RINGING;
}

int videoPort(Stack& s, int did) {
    sdp_message_t* sdp = eXosip_get_remote_sdp(s.ctx, did);
    if (!sdp) return -1;
    sdp_media_t* v = eXosip_get_video_media(sdp);
    int port = (v && v->m_port) ? std::atoi(v->m_port) : -1;
    sdp_message_free(sdp);
    return port;
}

void ack(Stack& s, int did) {
    osip_message_t* a = nullptr;
    ASSERT_EQ(eXosip_call_build_ack(s.ctx, did, &a), 0);
    ASSERT_EQ(eXosip_call_send_ack(s.ctx, did, a), 0);
}

bool seen(const Stack& s, const char* name) {
    return std::find(s.log.begin(), s.log.end(), name) != s.log.end();
}

class SipCallPeer : public ::testing::Test {
protected:
    // sipp playing the camera of a scenario, and our INVITE to it once it listens; true when the
    // call started (cid), else log() tells why.
    bool call(Stack& s, const std::string& scenario, const Substitutions& values = {}, const char* user = "camera",
              const char* route = nullptr, osip_message_t** sent = nullptr) {
        peer = sippPeer(scenario, values, {}, &why);
        cid = peer ? invite(s, camera(peer->port(), user), route, sent) : -1;
        return cid > 0;
    }
    std::string log() const { return peer ? peer->log() : why; }

    std::unique_ptr<Sipp> peer;
    std::string why;
    int cid = -1;
};

} // namespace

TEST_F(SipCallPeer, RingingAnswerReinviteInfoAndOurBye) {
    Stack s;
    ASSERT_TRUE(call(s, "uas_call")) << log();

    EventPtr ring = s.waitType(EXOSIP_CALL_RINGING);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->cid, cid);
    EXPECT_GT(ring->did, 0);
    EventPtr ans = s.waitType(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(ans);
    EXPECT_EQ(ans->cid, cid);
    EXPECT_EQ(ans->did, ring->did);
    EXPECT_EQ(ans->response->status_code, 200);
    EXPECT_EQ(header(ans->request, "subject"), "Play");
    EXPECT_EQ(osip_list_size(&ans->request->routes), 0); // no route given, no Route header
    const int did = ans->did;
    EXPECT_EQ(videoPort(s, did), 9078);
    ack(s, did); // sipp insists on it before anything else

    // re-INVITE inside the dialog: answered again, with the new SDP.
    osip_message_t* re = nullptr;
    ASSERT_EQ(eXosip_call_build_request(s.ctx, did, "INVITE", &re), 0);
    osip_message_set_content_type(re, "application/sdp");
    osip_message_set_body(re, kOffer, std::strlen(kOffer));
    ASSERT_GT(eXosip_call_send_request(s.ctx, did, re), 0);
    EventPtr ans2 = s.waitType(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(ans2);
    EXPECT_EQ(ans2->did, did);
    EXPECT_EQ(ans2->cid, cid);
    EXPECT_EQ(videoPort(s, did), 9080);
    ack(s, did);

    // INFO answered with an XML body.
    osip_message_t* info = nullptr;
    ASSERT_EQ(eXosip_call_build_info(s.ctx, did, &info), 0);
    osip_message_set_content_type(info, "text/xml");
    const char* xml = "<ipcam><operation>getstatus</operation></ipcam>";
    osip_message_set_body(info, xml, std::strlen(xml));
    const int infoCseq = std::atoi(info->cseq->number);
    ASSERT_GT(eXosip_call_send_request(s.ctx, did, info), 0);
    EventPtr infoOk = s.waitType(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(infoOk);
    EXPECT_EQ(infoOk->did, did);
    EXPECT_STREQ(infoOk->response->cseq->method, "INFO");
    EXPECT_EQ(std::atoi(infoOk->response->cseq->number), infoCseq);
    EXPECT_EQ(body(infoOk->response), "<ipcam><operation>getstatus</operation><result>0</result></ipcam>\r\n");

    // Our BYE, answered; the call is then released.
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, did), 0);
    EventPtr byeOk = s.waitType(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(byeOk);
    EXPECT_STREQ(byeOk->response->cseq->method, "BYE");
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipCallPeer, TryingThenAnswerInDialogRequestsBothWaysAndByeFromCamera) {
    Stack s;
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", "secret", nullptr, "proxy"), 0);
    ASSERT_TRUE(call(s, "uas_call_peer_bye")) << log();
    EventPtr ans = s.waitFor(isFinalCallEvent);
    ASSERT_TRUE(ans);
    ASSERT_EQ(ans->type, EXOSIP_CALL_ANSWERED) << eXosip_event_type_name(ans->type);
    EXPECT_TRUE(seen(s, "EXOSIP_CALL_PROCEEDING"));
    EXPECT_FALSE(seen(s, "EXOSIP_CALL_RINGING"));
    const int did = ans->did;
    ASSERT_GT(did, 0);
    ack(s, did);

    osip_message_t* info = nullptr;
    ASSERT_EQ(eXosip_call_build_info(s.ctx, did, &info), 0);
    ASSERT_GT(eXosip_call_send_request(s.ctx, did, info), 0);
    EventPtr ch = s.waitType(EXOSIP_CALL_MESSAGE_REQUESTFAILURE);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->response->status_code, 407);
    EXPECT_EQ(ch->did, did);
    ASSERT_EQ(eXosip_default_action(s.ctx, ch.e), 0);
    EventPtr ok = s.waitType(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::atoi(ok->request->cseq->number), std::atoi(ch->request->cseq->number) + 1);

    // A request of the camera inside the call: reported, answered by us.
    EventPtr req = s.waitType(EXOSIP_CALL_MESSAGE_NEW);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->did, did);
    EXPECT_STREQ(req->request->sip_method, "INFO");
    EXPECT_EQ(body(req->request), "<ipcam><operation>alarm</operation></ipcam>\r\n");
    ASSERT_EQ(eXosip_call_send_answer(s.ctx, req->tid, 200, nullptr), 0);

    // The camera hangs up; nothing answers its BYE until we do.
    EventPtr closed = s.waitType(EXOSIP_CALL_CLOSED);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->cid, cid);
    EXPECT_EQ(closed->did, did);
    ASSERT_NE(closed->request, nullptr);
    EXPECT_STREQ(closed->request->sip_method, "BYE");
    osip_message_t* a = nullptr;
    ASSERT_EQ(eXosip_call_build_answer(s.ctx, closed->tid, 200, &a), 0);
    ASSERT_EQ(eXosip_call_send_answer(s.ctx, closed->tid, 200, a), 0);
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipCallPeer, UnansweredReinviteFailsAfterTimers) {
    Stack s(20);
    ASSERT_TRUE(call(s, "uas_call_silent_reinvite")) << log();
    EventPtr ans = s.waitType(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(ans);
    const int did = ans->did;
    ack(s, did);
    osip_message_t* re = nullptr;
    ASSERT_EQ(eXosip_call_build_request(s.ctx, did, "INVITE", &re), 0);
    ASSERT_GT(eXosip_call_send_request(s.ctx, did, re), 0);
    EventPtr to = s.waitType(EXOSIP_CALL_TIMEOUT, 5000);
    ASSERT_TRUE(to);
    EXPECT_EQ(to->did, did);
    EXPECT_EQ(to->cid, cid);
    EXPECT_EQ(to->response, nullptr);
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, did), 0);
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipCallPeer, TerminateWhileRingingSendsCancel) {
    Stack s;
    ASSERT_TRUE(call(s, "uas_call_cancel")) << log();
    EventPtr ring = s.waitType(EXOSIP_CALL_RINGING);
    ASSERT_TRUE(ring);
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, ring->did), 0);
    EventPtr end = s.waitFor(isFinalCallEvent);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->type, EXOSIP_CALL_REQUESTFAILURE);
    EXPECT_EQ(end->response->status_code, 487);
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0); // sipp saw the CANCEL and the ACK of the 487
}

TEST_F(SipCallPeer, RefusalsGiveTheirEvent) {
    for (const PeerAnswer& c : kPeerAnswers) {
        if (!c.callEvent) continue;
        Stack s;
        ASSERT_TRUE(call(s, "uas_call_fail", c.values())) << log();
        EventPtr e = s.waitFor(isFinalCallEvent);
        ASSERT_TRUE(e) << c.status;
        EXPECT_EQ(e->type, c.callEvent) << c.status << " gave " << eXosip_event_type_name(e->type);
        EXPECT_EQ(e->cid, cid);
        EXPECT_EQ(e->response->status_code, std::atoi(c.status));
        EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED)) << c.status;
        EXPECT_EQ(peer->wait(5), 0) << c.status; // the ACK for the refusal reached sipp
    }
}

TEST_F(SipCallPeer, RouteWithoutLrThroughKamailio) {
    auto k = registrar(std::vector<std::pair<std::string, std::string>>{});
    ASSERT_TRUE(k->start()) << k->log();
    Stack s;
    // The route names the server without ";lr", as the SDK writes it.
    const std::string route = k->uri("camera");
    osip_message_t* sent = nullptr;
    ASSERT_TRUE(call(s, "uas_call_routed", {}, "camera", route.c_str(), &sent)) << log();
    ASSERT_NE(sent, nullptr);
    char* ruri = nullptr;
    osip_uri_to_str(sent->req_uri, &ruri);
    EXPECT_STREQ(ruri, camera(peer->port()).c_str()); // the request URI stays the To address
    osip_free(ruri);
    osip_route_t* r = nullptr;
    ASSERT_EQ(osip_message_get_route(sent, 0, &r), 0);
    EXPECT_EQ(std::atoi(r->url->port), k->port());
    osip_message_free(sent);

    EventPtr ans = s.waitFor(isFinalCallEvent);
    ASSERT_TRUE(ans);
    ASSERT_EQ(ans->type, EXOSIP_CALL_ANSWERED) << eXosip_event_type_name(ans->type);
    ack(s, ans->did);
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, ans->did), 0);
    EventPtr byeOk = s.waitType(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_TRUE(byeOk);
    EXPECT_EQ(byeOk->response->status_code, 200);
    // The BYE went through the server: it carried the route set learnt from Record-Route.
    osip_route_t* br = nullptr;
    ASSERT_EQ(osip_message_get_route(byeOk->request, 0, &br), 0);
    EXPECT_EQ(std::atoi(br->url->port), k->port());
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipCallPeer, InviteChallengedByTheServerIsRetriedWithCredentials) {
    const char* ha1 = "82afdd933586393fc3a07e83e06eb250"; // MD5("alice:proxy:secret")
    auto k = registrar(std::vector<std::pair<std::string, std::string>>{{"alice", ha1}});
    ASSERT_TRUE(k->start()) << k->log();
    Stack s;
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", ha1, ha1, "proxy"), 0);
    // Users named "auth-..." are challenged by the server (407) before it routes the call.
    const std::string route = k->uri("auth-camera");
    ASSERT_TRUE(call(s, "uas_call_routed", {}, "auth-camera", route.c_str())) << log();
    EventPtr ch = s.waitFor(isFinalCallEvent);
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->type, EXOSIP_CALL_REQUESTFAILURE) << eXosip_event_type_name(ch->type);
    ASSERT_EQ(ch->response->status_code, 407);
    ASSERT_EQ(eXosip_default_action(s.ctx, ch.e), 0);
    EventPtr ans = s.waitFor(isFinalCallEvent);
    ASSERT_TRUE(ans);
    ASSERT_EQ(ans->type, EXOSIP_CALL_ANSWERED) << eXosip_event_type_name(ans->type);
    EXPECT_EQ(ans->cid, cid);
    EXPECT_EQ(callId(ans->request), callId(ch->request));
    EXPECT_EQ(std::atoi(ans->request->cseq->number), std::atoi(ch->request->cseq->number) + 1);
    ack(s, ans->did);
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, ans->did), 0);
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipCallPeer, LostAckIsSentAgainWhenTheAnswerIsRepeated) {
    Stack s;
    vq::sip::LossyTransport t;
    eXosip_set_transport_hooks(s.ctx, &t.hooks());
    ASSERT_TRUE(call(s, "uas_call_silent_reinvite")) << log();
    EventPtr ans = s.waitType(EXOSIP_CALL_ANSWERED);
    ASSERT_TRUE(ans);
    const int did = ans->did;
    int acks = 0;
    t.onSend([&](const std::string& d) { acks += d.rfind("ACK ", 0) == 0; });
    t.dropOutgoing(1); // our ACK is lost; sipp repeats its 200 until an ACK comes
    ack(s, did);
    // Bounded wait for the repeated 200 to draw our ACK out again.
    for (int i = 0; i < 250 && acks == 0; ++i)
        s.runFor(20);
    EXPECT_GE(acks, 1);
    EXPECT_EQ(s.log.size(), 1u); // the repeated 200 raises no second ANSWERED
    osip_message_t* re = nullptr;
    ASSERT_EQ(eXosip_call_build_request(s.ctx, did, "INVITE", &re), 0);
    ASSERT_GT(eXosip_call_send_request(s.ctx, did, re), 0);
    ASSERT_EQ(eXosip_call_terminate(s.ctx, cid, did), 0);
    EXPECT_TRUE(s.waitType(EXOSIP_CALL_RELEASED));
    EXPECT_EQ(peer->wait(5), 0) << peer->log();
}

// sipp calls us as a record-routing proxy, repeats its INVITE and never acknowledges our 200: the
// retransmitted INVITE is no second call, the 200 carries the Record-Route and is resent T1
// doubling up to T2 (T1 = 50 ms here), and after 64*T1 the call ends with a BYE along the route
// set (sipp checks the headers).
TEST_F(SipCallPeer, CalledSideWithoutAckResends2xxThenByes) {
    const int t1Ms = 50;
    Stack s(t1Ms);
    vq::sip::LossyTransport t;
    std::mutex mu;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> sent;
    t.onSend([&](const std::string& d) {
        std::lock_guard<std::mutex> g(mu);
        sent.emplace_back(std::chrono::steady_clock::now(), d);
    });
    eXosip_set_transport_hooks(s.ctx, &t.hooks());
    peer = sippPeer("uac_invite_no_ack", {}, "127.0.0.1:" + std::to_string(s.port), &why);
    ASSERT_TRUE(peer) << why;
    int invites = 0;
    EventPtr released = s.waitType(EXOSIP_CALL_RELEASED, 10000, [&](eXosip_event_t* e) {
        if (e->type != EXOSIP_CALL_INVITE) return;
        ++invites;
        eXosip_call_send_answer(s.ctx, e->tid, 200, nullptr);
    });
    ASSERT_TRUE(released);
    EXPECT_EQ(invites, 1);
    EXPECT_EQ(peer->wait(5), 0) << peer->log();
    std::lock_guard<std::mutex> g(mu);
    std::vector<double> oks; // ms after the first 200
    double byeMs = -1;
    std::chrono::steady_clock::time_point first{};
    for (const auto& [at, d] : sent) {
        const bool ok = d.rfind("SIP/2.0 200", 0) == 0 && d.find(" INVITE\r\n") != std::string::npos;
        if (ok && oks.empty()) first = at;
        const double ms = std::chrono::duration<double, std::milli>(at - first).count();
        if (ok) oks.push_back(ms);
        if (d.rfind("BYE ", 0) == 0 && !oks.empty()) byeMs = ms;
    }
    // 0, 50, 150, 350, 750, then every 400 ms up to 3150: a late thread may stretch a gap, never
    // shorten it.
    ASSERT_GE(oks.size(), 6u);
    EXPECT_LE(oks.size(), 11u);
    const double expected[] = {50, 100, 200, 400, 400};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_GE(oks[i + 1] - oks[i], expected[i] - 2) << i;
        EXPECT_LE(oks[i + 1] - oks[i], expected[i] + 150) << i;
    }
    for (size_t i = 5; i + 1 < oks.size(); ++i)
        EXPECT_GE(oks[i + 1] - oks[i], 8 * t1Ms - 2) << i;
    EXPECT_GE(byeMs, 64 * t1Ms - 2);
    EXPECT_LE(byeMs, 64 * t1Ms + 500);
}

// The same at the stack's default T1 (500 ms, so the BYE comes 32 s after the 200) for a call in
// sipp's own default shape: no Record-Route, a ringing answer first. sipp's run is allowed past
// 64*T1 (the runner's usual limit is shorter).
TEST_F(SipCallPeer, CalledSideWithoutAckByesAtTheDefaultT1) {
    const int t1Ms = 500;
    Stack s(t1Ms);
    vq::sip::LossyTransport t;
    std::mutex mu;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> sent;
    t.onSend([&](const std::string& d) {
        std::lock_guard<std::mutex> g(mu);
        sent.emplace_back(std::chrono::steady_clock::now(), d);
    });
    eXosip_set_transport_hooks(s.ctx, &t.hooks());
    peer = std::make_unique<Sipp>();
    ASSERT_TRUE(
        peer->start("uac_invite_no_ack_plain", {}, "127.0.0.1:" + std::to_string(s.port), 64 * t1Ms / 1000 + 15))
        << peer->log();
    EventPtr released = s.waitType(EXOSIP_CALL_RELEASED, 64 * t1Ms + 10000, [&](eXosip_event_t* e) {
        if (e->type != EXOSIP_CALL_INVITE) return;
        eXosip_call_send_answer(s.ctx, e->tid, 180, nullptr);
        eXosip_call_send_answer(s.ctx, e->tid, 200, nullptr);
    });
    ASSERT_TRUE(released);
    EXPECT_EQ(peer->wait(5), 0) << peer->log();
    std::lock_guard<std::mutex> g(mu);
    std::chrono::steady_clock::time_point firstOk{};
    double byeMs = -1;
    for (const auto& [at, d] : sent) {
        if (firstOk == std::chrono::steady_clock::time_point{} && d.rfind("SIP/2.0 200", 0) == 0) firstOk = at;
        if (d.rfind("BYE ", 0) == 0 && byeMs < 0)
            byeMs = std::chrono::duration<double, std::milli>(at - firstOk).count();
    }
    EXPECT_GE(byeMs, 64 * t1Ms - 2);
    EXPECT_LE(byeMs, 64 * t1Ms + 1000);
}
