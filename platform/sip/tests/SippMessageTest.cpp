// Requests outside a dialog against sipp playing the camera.
#include "SipTestUtil.h"

#include <gtest/gtest.h>

using namespace sipt;

namespace {

// Returns -1 when the request cannot be built and otherwise the send's own result, so the tests
// take only a value above 0 as sent. The Call-ID goes to cid only if the caller asks for it.
int sendMessage(Stack& s, int peerPort, std::string* cid = nullptr) {
    osip_message_t* msg = nullptr;
    const std::string to = "sip:camera@127.0.0.1:" + std::to_string(peerPort);
    if (eXosip_message_build_request(s.ctx, &msg, "MESSAGE", to.c_str(), s.uri("alice").c_str(), nullptr) != 0)
        return -1;
    osip_message_set_content_type(msg, "text/xml");
    const char* xml = "<ipcam><operation>get</operation></ipcam>";
    osip_message_set_body(msg, xml, std::strlen(xml));
    // Copied out before the send, because the stack owns msg from then on.
    if (cid) *cid = callId(msg);
    return eXosip_message_send_request(s.ctx, msg);
}

// sipp playing the camera; the tests read peer and port once it listens.
class SipMessagePeer : public ::testing::Test {
protected:
    // A failed start leaves port at 0 and the reason in why, which the tests print. Called again
    // on the same fixture, it creates the new Sipp before the assignment destroys the old one.
    bool startPeer(const std::string& name, const Substitutions& values = {}, const std::string& remote = {}) {
        peer = sippPeer(name, values, remote, &why);
        port = peer ? peer->port() : 0;
        return peer != nullptr;
    }
    std::unique_ptr<Sipp> peer;
    int port = 0;
    std::string why;
};

} // namespace

TEST_F(SipMessagePeer, EachAnswerGivesItsEvent) {
    for (const PeerAnswer& c : kPeerAnswers) {
        // A fresh stack for each answer, so that nothing left over from one case can satisfy the
        // wait of the next.
        Stack s;
        ASSERT_TRUE(startPeer("uas_message", c.values())) << why << c.status;
        std::string cid;
        ASSERT_GT(sendMessage(s, port, &cid), 0);
        // A provisional answer is not the outcome, so it is passed over. Any other type ends the
        // wait, so a wrong event shows up in the type comparison with its name.
        EventPtr e = s.waitFor([](const eXosip_event_t* e) { return e->type != EXOSIP_MESSAGE_PROCEEDING; });
        ASSERT_TRUE(e) << c.status;
        EXPECT_EQ(e->type, c.messageEvent) << c.status << " gave " << eXosip_event_type_name(e->type);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, std::atoi(c.status));
        EXPECT_EQ(callId(e->request), cid);
        // The peer has to agree as well: sipp exits with 0 only when its calls succeeded.
        EXPECT_EQ(peer->wait(5), 0) << c.status;
    }
}

TEST_F(SipMessagePeer, ProxyChallengeIsAnsweredWithCredentials) {
    Stack s;
    ASSERT_TRUE(startPeer("uas_message_auth")) << why;
    // Registered under the empty realm: it matches the peer's "proxy".
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", "secret", nullptr, ""), 0);
    std::string cid;
    ASSERT_GT(sendMessage(s, port, &cid), 0);
    EventPtr ch = s.waitType(EXOSIP_MESSAGE_REQUESTFAILURE);
    ASSERT_TRUE(ch);
    ASSERT_NE(ch->response, nullptr);
    EXPECT_EQ(ch->response->status_code, 407);
    // The retry leaves only through this call. It takes the challenge event, so ch has to stay
    // alive until here.
    ASSERT_EQ(eXosip_default_action(s.ctx, ch.e), 0);
    EventPtr ok = s.waitFor([](const eXosip_event_t* e) { return e->type != EXOSIP_MESSAGE_PROCEEDING; });
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->type, EXOSIP_MESSAGE_ANSWERED)
        << eXosip_event_type_name(ok->type) << " " << (ok->response ? ok->response->status_code : 0);
    // The retry keeps the Call-ID and raises the CSeq by one.
    EXPECT_EQ(callId(ok->request), cid);
    EXPECT_EQ(std::atoi(ok->request->cseq->number), std::atoi(ch->request->cseq->number) + 1);
    EXPECT_EQ(peer->wait(5), 0);
}

// sipp checks the digest itself here (for 401; it cannot for 407).
TEST_F(SipMessagePeer, PrecomputedHa1IsUsedAsGiven) {
    Stack s;
    ASSERT_TRUE(startPeer("uas_message_401")) << why;
    // MD5("alice:proxy:secret"), given as the hash; the password text is deliberately wrong.
    ASSERT_EQ(
        eXosip_add_authentication_info(s.ctx, "alice", "alice", "wrong", "82afdd933586393fc3a07e83e06eb250", "proxy"),
        0);
    ASSERT_GT(sendMessage(s, port), 0);
    EventPtr ch = s.waitType(EXOSIP_MESSAGE_REQUESTFAILURE);
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->response->status_code, 401);
    ASSERT_EQ(eXosip_default_action(s.ctx, ch.e), 0);
    EventPtr ok = s.waitFor([](const eXosip_event_t* e) { return e->type != EXOSIP_MESSAGE_PROCEEDING; });
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->type, EXOSIP_MESSAGE_ANSWERED) << (ok->response ? ok->response->status_code : 0);
    EXPECT_EQ(peer->wait(5), 0);
}

TEST_F(SipMessagePeer, IncomingMessageIsReportedAndOurAnswerReachesThePeer) {
    Stack s;
    // The stack must exist first, since its port is the address that sipp sends to.
    ASSERT_TRUE(startPeer("uac_message", {}, "127.0.0.1:" + std::to_string(s.port))) << why;
    EventPtr e = s.waitType(EXOSIP_MESSAGE_NEW);
    ASSERT_TRUE(e);
    ASSERT_NE(e->request, nullptr);
    EXPECT_STREQ(e->request->sip_method, "MESSAGE");
    EXPECT_EQ(header(e->request, "ctype"), "Notify");
    EXPECT_EQ(body(e->request), "<ipcam><operation>notify</operation></ipcam>\r\n");
    ASSERT_EQ(eXosip_message_send_answer(s.ctx, e->tid, 200, nullptr), 0);
    s.runFor(100);
    // The 0 from the send shows only that the stack accepted the answer; the peer's result shows
    // that it arrived.
    EXPECT_EQ(peer->wait(5), 0);
}
