// The transaction layer on the virtual clock through the loop network: retransmission schedules
// (timer A doubling, timer E doubling up to T2), the give-up at 64*T1, lost datagrams, failed
// sends, lost ACKs and challenges, with the stack's counters.
#include "LoopTestUtil.h"

#include <gtest/gtest.h>

using namespace loopt;
using vq::sip::LoopDatagram;

namespace {

int sendRequest(Ua& ua, const char* method, const std::string& to) {
    osip_message_t* m = nullptr;
    if (std::string(method) == "INVITE") {
        if (eXosip_call_build_initial_invite(ua.ctx, &m, to.c_str(), ua.uri("me").c_str(), nullptr, "x") != 0)
            return -1;
        return eXosip_call_send_initial_invite(ua.ctx, m);
    }
    if (eXosip_message_build_request(ua.ctx, &m, method, to.c_str(), ua.uri("me").c_str(), nullptr) != 0) return -1;
    return eXosip_message_send_request(ua.ctx, m);
}

std::vector<int> types(std::vector<vq::sip::EventPtr>& events) {
    std::vector<int> out;
    for (auto& e : events)
        out.push_back(e->type);
    return out;
}

} // namespace

TEST(SipTransactions, RetransmissionScheduleAndGiveUpAtDefaultT1) {
    struct Case {
        const char* method;
        bool provisional;             // the peer answers 100 at once, and nothing more
        std::vector<int64_t> sendsMs; // when the request leaves (T1 500 ms, T2 4 s)
        std::vector<int> events;
    } cases[] = {
        {"MESSAGE",
         false,
         {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500},
         {EXOSIP_MESSAGE_REQUESTFAILURE}},
        {"MESSAGE",
         true,
         {0, 500, 4500, 8500, 12500, 16500, 20500, 24500, 28500},
         {EXOSIP_MESSAGE_PROCEEDING, EXOSIP_MESSAGE_REQUESTFAILURE}},
        {"INVITE", false, {0, 500, 1500, 3500, 7500, 15500, 31500}, {EXOSIP_CALL_NOANSWER, EXOSIP_CALL_RELEASED}},
        // A provisional answer ends the INVITE's retransmissions and its timer B.
        {"INVITE", true, {0}, {EXOSIP_CALL_PROCEEDING}},
    };
    for (const auto& c : cases) {
        World w;
        Ua& a = w.ua();
        auto& peer = w.net.addPeer("127.0.0.1:7000");
        if (c.provisional)
            peer.onReceive = [](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
                if (p.received.size() == 1) p.send(d.from, answerText(d.data, 100));
            };
        const int64_t start = w.clock.nowUs();
        ASSERT_GT(sendRequest(a, c.method, "sip:cam@127.0.0.1:7000"), 0);
        w.net.advanceMs(31999);
        const auto sends = timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return d.from == a.address; });
        EXPECT_EQ(sends, c.sendsMs) << c.method << (c.provisional ? " after 100" : "");
        const size_t before = w.net.events(a.ctx).size();
        w.net.advanceMs(1); // 64 x T1
        EXPECT_EQ(types(w.net.events(a.ctx)), c.events) << c.method;
        EXPECT_GE(w.net.events(a.ctx).size(), before);
        w.net.advanceMs(40000);
        EXPECT_EQ(timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return d.from == a.address; }), sends);
        EXPECT_EQ(a.stats().retransmissions_sent, sends.size() - 1);
        if (!c.provisional || std::string(c.method) != "INVITE") {
            EXPECT_EQ(a.stats().live_transactions, 0u);
        }
    }
}

TEST(SipTransactions, LostRequestAndLostAnswerAreRecovered) {
    World w;
    Ua& b = w.ua([](eXosip_t* ctx, eXosip_event_t* e) {
        if (e->type == EXOSIP_MESSAGE_NEW) eXosip_message_send_answer(ctx, e->tid, 200, nullptr);
    });
    Ua& a = w.ua();
    w.net.dropNext(a.address, 2); // the MESSAGE and its first retransmission
    w.net.dropNext(b.address, 1); // b's first answer
    const int64_t start = w.clock.nowUs();
    ASSERT_GT(sendRequest(a, "MESSAGE", b.uri("cam")), 0);
    ASSERT_TRUE(w.net.runUntil([&] { return !w.net.events(a.ctx).empty(); }, 10000));
    EXPECT_EQ(types(w.net.events(a.ctx)), std::vector<int>{EXOSIP_MESSAGE_ANSWERED});
    // Sent at 0 and 500 (lost), 1500 (reaches b, whose answer is lost), 3500 (answered again by
    // b's transaction from what it kept).
    EXPECT_EQ(timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return d.from == a.address; }),
              (std::vector<int64_t>{0, 500, 1500, 3500}));
    EXPECT_EQ(timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return d.from == b.address; }),
              (std::vector<int64_t>{1500, 3500}));
    EXPECT_EQ(a.stats().retransmissions_sent, 3u);
    EXPECT_EQ(b.stats().retransmissions_received, 1u);
    EXPECT_EQ(b.stats().retransmissions_sent, 1u);
    EXPECT_EQ(b.stats().datagrams_in, 2u);
    EXPECT_EQ(a.stats().datagrams_in, 1u);
    // b keeps the answered transaction for 64 x T1 to absorb retransmissions, then lets it go.
    EXPECT_EQ(b.stats().live_server_transactions, 1u);
    w.net.advanceMs(32000);
    EXPECT_EQ(b.stats().live_transactions, 0u);
    EXPECT_EQ(a.stats().live_transactions, 0u);
}

TEST(SipTransactions, SendsThatFailEndTheRequestAtOnce) {
    World w;
    Ua& a = w.ua();
    w.net.failSends(a.address, true);
    ASSERT_GT(sendRequest(a, "MESSAGE", "sip:cam@127.0.0.1:7000"), 0);
    w.net.run();
    ASSERT_EQ(types(w.net.events(a.ctx)), std::vector<int>{EXOSIP_MESSAGE_REQUESTFAILURE});
    EXPECT_EQ(w.net.events(a.ctx)[0]->response, nullptr);
    EXPECT_EQ(a.stats().datagrams_out, 0u);
    EXPECT_EQ(a.stats().live_transactions, 0u);
}

// Two stacks in a call: the caller's ACK is lost, the called side resends its 2xx at T1 and the
// caller answers it with its ACK again; the call is reported once on each side.
TEST(SipTransactions, LostAckIsRecoveredByTheResent2xx) {
    World w;
    Ua& b = w.ua([](eXosip_t* ctx, eXosip_event_t* e) {
        if (e->type == EXOSIP_CALL_INVITE) eXosip_call_send_answer(ctx, e->tid, 200, nullptr);
    });
    Ua& a = w.ua([](eXosip_t* ctx, eXosip_event_t* e) {
        if (e->type == EXOSIP_CALL_ANSWERED) eXosip_call_send_ack(ctx, e->did, nullptr);
    });
    bool dropped = false;
    w.net.dropIf([&](const LoopDatagram& d) {
        if (dropped || methodOf(d.data) != "ACK") return false;
        return dropped = true;
    });
    const int64_t start = w.clock.nowUs();
    ASSERT_GT(sendRequest(a, "INVITE", b.uri("cam")), 0);
    w.net.advanceMs(40000);
    auto from = [&](const Ua& u, auto pred) {
        return timesOf(w.net.log(), start, [&](const LoopDatagram& d) { return d.from == u.address && pred(d); });
    };
    EXPECT_EQ(from(b, [](const LoopDatagram& d) { return statusOf(d.data) == 200; }), (std::vector<int64_t>{0, 500}));
    EXPECT_EQ(from(a, [](const LoopDatagram& d) { return methodOf(d.data) == "ACK"; }), (std::vector<int64_t>{0, 500}));
    EXPECT_EQ(from(b, [](const LoopDatagram& d) { return methodOf(d.data) == "BYE"; }), std::vector<int64_t>{});
    EXPECT_EQ(b.stats().retransmissions_sent, 1u);
    EXPECT_EQ(a.stats().retransmissions_received, 1u);
}

TEST(SipTransactions, ChallengesAreAnsweredABoundedNumberOfTimes) {
    struct Case {
        int status;
        const char* header;
        int maxRetries;
    } cases[] = {{401, "WWW-Authenticate", 2}, {407, "Proxy-Authenticate", 0}, {407, "Proxy-Authenticate", 3}};
    for (const auto& c : cases) {
        World w;
        int lastAction = 1;
        Ua& a = w.ua([&](eXosip_t* ctx, eXosip_event_t* e) {
            if (e->type == EXOSIP_MESSAGE_REQUESTFAILURE && e->response) lastAction = eXosip_default_action(ctx, e);
        });
        ASSERT_EQ(eXosip_set_option(a.ctx, EXOSIP_OPT_AUTH_MAX_RETRIES, &c.maxRetries), 0);
        ASSERT_EQ(eXosip_add_authentication_info(a.ctx, "alice", "alice", "secret", nullptr, "proxy"), 0);
        auto& peer = w.net.addPeer("127.0.0.1:7000");
        const std::string challenge = std::string(c.header) + ": Digest realm=\"proxy\", nonce=\"n1\", qop=\"auth\"";
        peer.onReceive = [&](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
            p.send(d.from, answerText(d.data, c.status, "srv", {challenge}));
        };
        ASSERT_GT(sendRequest(a, "MESSAGE", "sip:cam@127.0.0.1:7000"), 0);
        w.net.advanceMs(100);
        ASSERT_EQ(peer.received.size(), size_t(c.maxRetries + 1)) << c.status;
        EXPECT_EQ(lastAction, OSIP_RETRY_LIMIT);
        EXPECT_EQ(a.stats().challenge_retries, unsigned(c.maxRetries));
        for (size_t i = 0; i < peer.received.size(); ++i) {
            const std::string& req = peer.received[i].data;
            // One Call-ID for the chain, the CSeq raised by each retry, credentials on retries only.
            EXPECT_EQ(headerOf(req, "Call-ID"), headerOf(peer.received[0].data, "Call-ID"));
            EXPECT_EQ(headerOf(req, "CSeq"), std::to_string(i + 1) + " MESSAGE");
            const std::string auth = headerOf(req, c.status == 401 ? "Authorization" : "Proxy-Authorization");
            EXPECT_EQ(auth.empty(), i == 0) << auth;
            if (i > 0) {
                EXPECT_NE(auth.find("nc=0000000" + std::to_string(i)), std::string::npos) << auth;
                EXPECT_NE(auth.find("realm=\"proxy\""), std::string::npos) << auth;
            }
        }
    }
}
