// Requests from a peer through the loop network: what the UA core answers itself (RFC 3261 8.2),
// what reaches the application, the bounds on live and unanswered requests, the application's
// answer bound, and the rules of the called side of an INVITE.
#include "LoopTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace loopt;
using vq::sip::LoopDatagram;

namespace {

constexpr const char* kPeer = "127.0.0.1:7300";

// The application of these tests: it keeps the type and request body of every event, and
// answers the kinds of events it is given a status for (by default MESSAGE 200, a new INVITE 486).
struct App {
    std::vector<std::pair<int, std::string>> seen;
    vq::sip::LoopNetwork::EventHandler handler(std::map<int, int> answers = {{EXOSIP_MESSAGE_NEW, 200},
                                                                             {EXOSIP_CALL_INVITE, 486}}) {
        return [this, answers](eXosip_t* ctx, eXosip_event_t* e) {
            std::string body;
            osip_body_t* b = nullptr;
            if (e->request && osip_message_get_body(e->request, 0, &b) == 0 && b) body.assign(b->body, b->length);
            seen.emplace_back(e->type, body);
            if (auto it = answers.find(e->type); it != answers.end())
                eXosip_call_send_answer(ctx, e->tid, it->second, nullptr);
        };
    }
    long count(int type) const {
        return std::count_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == type; });
    }
};

std::vector<int> statuses(const std::vector<LoopDatagram>& got) {
    std::vector<int> out;
    for (const auto& d : got)
        out.push_back(statusOf(d.data));
    return out;
}

} // namespace

TEST(SipIncoming, EachRequestGetsItsAnswerAndOnlyTheApplicationsReachIt) {
    const std::string binary("\x01\x00\x02\xff\x00", 5);
    constexpr auto kNone = EXOSIP_EVENT_COUNT;
    const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, INFO";
    struct Case {
        const char* what;
        Request req;
        std::vector<int> answers;     // statuses the peer gets, in order
        int event;                    // what reaches the application (kNone: nothing)
        const char* header = nullptr; // a header the final answer must carry...
        const char* value = nullptr;  // ...with this value
        std::string body = {};        // the body the application sees
    };
    auto method = [](const char* m, const char* toTag = "") {
        Request r;
        r.method = m;
        r.toTag = toTag;
        return r;
    };
    auto withBody = [](const char* type, const std::string& body, const char* length = "") {
        Request r;
        r.contentType = type;
        r.body = body;
        r.contentLength = length;
        return r;
    };
    auto edited = [](void (*edit)(Request&)) {
        Request r;
        edit(r);
        return r;
    };
    std::vector<Case> cases = {
        {"MESSAGE", withBody("text/xml", "<ipcam/>"), {200}, EXOSIP_MESSAGE_NEW, nullptr, nullptr, "<ipcam/>"},
        {"INVITE", method("INVITE"), {100, 486}, EXOSIP_CALL_INVITE},
        {"OPTIONS", method("OPTIONS"), {200}, kNone, "Allow", kAllow},
        {"BYE for no dialog", method("BYE"), {481}, kNone},
        {"BYE naming an unknown dialog", method("BYE", "gone"), {481}, kNone},
        {"INFO outside a dialog", method("INFO"), {481}, kNone},
        {"CANCEL of nothing", method("CANCEL"), {481}, kNone},
        {"unknown method", method("FROB"), {501}, kNone},
        {"unknown extension required",
         edited([](Request& r) { r.headers = {"Require: 100rel, foo"}; }),
         {420},
         kNone,
         "Unsupported",
         "100rel, foo"},
        {"unsupported media type",
         withBody("application/octet-stream", "x"),
         {415},
         kNone,
         "Accept",
         "application/sdp, text/xml, application/xml, text/plain"},
        {"SIP/3.0", edited([](Request& r) { r.version = "SIP/3.0"; }), {505}, kNone},
        // The version token in any case is SIP/2.0 (RFC 3261 7.1); the answer writes it in upper case.
        {"sip/2.0", edited([](Request& r) { r.version = "sip/2.0"; }), {200}, EXOSIP_MESSAGE_NEW},
        {"Sip/2.0 INVITE",
         edited([](Request& r) { r.version = "Sip/2.0", r.method = "INVITE"; }),
         {100, 486},
         EXOSIP_CALL_INVITE},
        {"sip/3.0", edited([](Request& r) { r.version = "sip/3.0"; }), {505}, kNone},
        {"sip/2.00", edited([](Request& r) { r.version = "sip/2.00"; }), {505}, kNone},
        {"tel: request URI", edited([](Request& r) { r.uri = "tel:+4930123"; }), {416}, kNone},
        {"Content-Length past the body", withBody("text/plain", "abc", "10"), {400}, kNone},
        {"negative Content-Length", withBody("text/plain", "abc", "-1"), {400}, kNone},
        {"Content-Length not a number", withBody("text/plain", "abc", "3x"), {400}, kNone},
        {"bytes past Content-Length",
         withBody("text/plain", "abcdef", "3"),
         {200},
         EXOSIP_MESSAGE_NEW,
         nullptr,
         nullptr,
         "abc"},
        {"binary body with NULs", withBody("text/plain", binary), {200}, EXOSIP_MESSAGE_NEW, nullptr, nullptr, binary},
    };
    // Methods of extensions the stack knows and does not serve.
    for (const char* m : {"SUBSCRIBE", "REFER", "NOTIFY", "PUBLISH", "UPDATE", "PRACK", "REGISTER"})
        cases.push_back({m, method(m), {405}, kNone, "Allow", kAllow});
    for (const auto& c : cases) {
        World w;
        App app;
        Ua& b = w.ua(app.handler());
        auto& peer = w.net.addPeer(kPeer);
        peer.send(b.address, requestText(c.req, kPeer, b.address));
        w.net.advanceMs(10);
        EXPECT_EQ(statuses(peer.received), c.answers) << c.what;
        if (c.event == kNone) {
            EXPECT_TRUE(app.seen.empty()) << c.what << ": " << eXosip_event_type_name(app.seen[0].first);
        } else {
            ASSERT_EQ(app.seen.size(), 1u) << c.what;
            EXPECT_EQ(app.seen[0].first, c.event) << c.what;
            EXPECT_EQ(app.seen[0].second, c.body) << c.what;
        }
        if (c.header && !peer.received.empty()) {
            EXPECT_EQ(headerOf(peer.received.back().data, c.header), c.value) << c.what;
        }
        // Every answer is kept by a transaction for the peer's retransmissions, or kept nowhere.
        EXPECT_EQ(b.stats().unanswered, 0u) << c.what;
    }
}

// An answer whose status line writes the version in lower case is an answer like any other.
TEST(SipIncoming, AnAnswerWithTheVersionInLowerCaseIsRead) {
    for (const char* version : {"SIP/2.0", "sip/2.0", "Sip/2.0", "sip/2.1"}) {
        World w;
        Ua& a = w.ua();
        auto& peer = w.net.addPeer(kPeer);
        peer.onReceive = [&](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
            std::string answer = answerText(d.data, 200, "p2");
            p.send(d.from, answer.replace(0, 7, version));
        };
        osip_message_t* msg = nullptr;
        ASSERT_EQ(eXosip_message_build_request(a.ctx, &msg, "MESSAGE", (std::string("sip:cam@") + kPeer).c_str(),
                                               a.uri("me").c_str(), nullptr),
                  0);
        ASSERT_GT(eXosip_message_send_request(a.ctx, msg), 0);
        w.net.advanceMs(100);
        auto& events = w.net.events(a.ctx);
        const bool known = std::string(version) != "sip/2.1";
        ASSERT_EQ(events.size(), known ? 1u : 0u) << version;
        if (known) {
            EXPECT_EQ(events[0]->type, EXOSIP_MESSAGE_ANSWERED) << version;
        }
    }
}

TEST(SipIncoming, MergedRequestIsRefused) {
    World w;
    App app;
    Ua& b = w.ua(app.handler({}));
    auto& peer = w.net.addPeer(kPeer);
    Request first;
    Request forked = first;
    forked.branch = "z9hG4bKother"; // the same request reaching us along another path
    peer.send(b.address, requestText(first, kPeer, b.address));
    peer.send(b.address, requestText(forked, kPeer, b.address));
    w.net.run();
    EXPECT_EQ(statuses(peer.received), std::vector<int>{482});
    EXPECT_EQ(app.seen.size(), 1u);
}

TEST(SipIncoming, AnsweredTransactionsCountAgainstTheBound) {
    World w;
    App app;
    Ua& b = w.ua(app.handler());
    const int bound = 10;
    ASSERT_EQ(eXosip_set_option(b.ctx, EXOSIP_OPT_MAX_TRANSACTIONS, &bound), 0);
    auto& peer = w.net.addPeer(kPeer);
    auto message = [&](int i) {
        Request r;
        r.branch = "z9hG4bKm" + std::to_string(i);
        r.callId = "m" + std::to_string(i);
        peer.send(b.address, requestText(r, kPeer, b.address));
        w.net.run();
    };
    for (int i = 0; i < bound + 5; ++i)
        message(i);
    std::vector<int> expected(bound, 200);
    expected.resize(bound + 5, 503);
    EXPECT_EQ(statuses(peer.received), expected);
    EXPECT_EQ(b.stats().refused_503, 5u);
    EXPECT_EQ(b.stats().live_server_transactions, unsigned(bound));
    // A CANCEL is served however full the stack is.
    Request cancel;
    cancel.method = "CANCEL";
    cancel.branch = "z9hG4bKm0";
    peer.send(b.address, requestText(cancel, kPeer, b.address));
    w.net.run();
    EXPECT_EQ(statusOf(peer.received.back().data), 481);
    // The answered transactions go after 64 x T1; then there is room again.
    w.net.advanceMs(32000);
    EXPECT_EQ(b.stats().live_server_transactions, 0u);
    message(100);
    EXPECT_EQ(statusOf(peer.received.back().data), 200);
}

TEST(SipIncoming, UnansweredInvitesAreAnsweredAtTheBoundAndFreeTheirSlots) {
    World w;
    App app;
    // The application answers MESSAGE and leaves every INVITE unanswered.
    Ua& b = w.ua(app.handler({{EXOSIP_MESSAGE_NEW, 200}}));
    auto& peer = w.net.addPeer(kPeer);
    const int64_t start = w.clock.nowUs();
    for (int i = 0; i < 1000; ++i) {
        Request r;
        r.method = "INVITE";
        r.branch = "z9hG4bKi" + std::to_string(i);
        r.callId = "inv" + std::to_string(i);
        peer.send(b.address, requestText(r, kPeer, b.address));
    }
    w.net.run();
    EXPECT_EQ(b.stats().unanswered, 256u);
    auto count = [&](int status) {
        return std::count_if(peer.received.begin(), peer.received.end(),
                             [&](const LoopDatagram& d) { return statusOf(d.data) == status; });
    };
    EXPECT_EQ(count(100), 256);
    EXPECT_EQ(count(503), 744);
    // A MESSAGE probe every 250 ms from 31 s on: refused while the INVITEs hold every slot.
    w.net.advanceMs(31000);
    int64_t firstOkMs = -1;
    for (int i = 0; firstOkMs < 0 && i < 40; ++i) {
        Request probe;
        probe.branch = "z9hG4bKp" + std::to_string(i);
        probe.callId = "probe" + std::to_string(i);
        peer.send(b.address, requestText(probe, kPeer, b.address));
        w.net.run();
        if (statusOf(peer.received.back().data) == 200) firstOkMs = (w.clock.nowUs() - start) / 1000;
        w.net.advanceMs(250);
    }
    EXPECT_GE(firstOkMs, 32000);
    EXPECT_LE(firstOkMs, 33000);
    EXPECT_EQ(count(480), 256);
    EXPECT_EQ(b.stats().unanswered, 0u);
    EXPECT_EQ(app.count(EXOSIP_CALL_INVITE), 256);
}

// The called side of an INVITE: a retransmitted INVITE is absorbed, the 2xx carries the
// Record-Route and is resent T1 doubling up to T2 while no ACK comes, and after 64*T1 the call is
// ended with a BYE along the route set.
TEST(SipIncoming, CalledSideResends2xxUntilAckAndEndsWithBye) {
    World w;
    App app;
    Ua& b = w.ua(app.handler({{EXOSIP_CALL_INVITE, 200}}));
    auto& peer = w.net.addPeer(kPeer);
    auto& proxy = w.net.addPeer("127.0.0.1:7400");
    peer.onReceive = [](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
        if (methodOf(d.data) == "BYE") p.send(d.from, answerText(d.data, 200));
    };
    proxy.onReceive = [&](vq::sip::LoopNetwork::Peer&, const LoopDatagram& d) {
        if (methodOf(d.data) == "BYE") peer.send(b.address, answerText(d.data, 200));
    };
    Request inv;
    inv.method = "INVITE";
    inv.headers = {"Record-Route: <sip:127.0.0.1:7400;lr>"};
    const int64_t start = w.clock.nowUs();
    peer.send(b.address, requestText(inv, kPeer, b.address));
    w.net.advanceMs(200);
    peer.send(b.address, requestText(inv, kPeer, b.address)); // its retransmission
    w.net.advanceMs(40000);
    const auto oks = timesOf(w.net.log(), start, [&](const LoopDatagram& d) {
        return d.from == b.address && statusOf(d.data) == 200 && headerOf(d.data, "CSeq") == "1 INVITE";
    });
    EXPECT_EQ(oks, (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}));
    for (const auto& d : w.net.log()) {
        if (statusOf(d.data) == 200 && d.from == b.address && headerOf(d.data, "CSeq") == "1 INVITE") {
            EXPECT_EQ(headerOf(d.data, "Record-Route"), "<sip:127.0.0.1:7400;lr>");
        }
    }
    // One call for the INVITE and its retransmission.
    EXPECT_EQ(app.count(EXOSIP_CALL_INVITE), 1);
    ASSERT_EQ(proxy.received.size(), 1u);
    const std::string& bye = proxy.received[0].data;
    EXPECT_EQ((proxy.received[0].sentUs - start) / 1000, 32000);
    EXPECT_EQ(methodOf(bye), "BYE");
    EXPECT_EQ(bye.substr(0, bye.find("\r\n")), "BYE sip:peer@127.0.0.1:7300 SIP/2.0");
    EXPECT_EQ(headerOf(bye, "Route"), "<sip:127.0.0.1:7400;lr>");
    EXPECT_EQ(headerOf(bye, "To").find("<sip:peer@127.0.0.1:7300>;tag=p1"), 0u);
    EXPECT_EQ(app.count(EXOSIP_CALL_RELEASED), 1);
}

// Inside a call the peer made: requests in CSeq order reach the application, an older CSeq is
// refused with 500, OPTIONS is answered by the stack, and the ACK stops the resent 2xx.
TEST(SipIncoming, InDialogRequestsOfTheCaller) {
    World w;
    App app;
    std::string localTag;
    Ua& b = w.ua(app.handler({{EXOSIP_CALL_INVITE, 200},
                              {EXOSIP_CALL_MESSAGE_NEW, 200},
                              {EXOSIP_CALL_CLOSED, 200},
                              {EXOSIP_CALL_REINVITE, 200}}));
    auto& peer = w.net.addPeer(kPeer);
    Request inv;
    inv.method = "INVITE";
    inv.cseq = 5;
    peer.send(b.address, requestText(inv, kPeer, b.address));
    w.net.run();
    ASSERT_FALSE(peer.received.empty());
    const std::string to = headerOf(peer.received.back().data, "To");
    localTag = to.substr(to.find(";tag=") + 5);
    Request ack = inv;
    ack.method = "ACK";
    ack.branch = "z9hG4bKack";
    ack.toTag = localTag;
    peer.send(b.address, requestText(ack, kPeer, b.address));
    w.net.advanceMs(5000);
    struct Step {
        const char* method;
        int cseq;
        int status;
        int event;
    } steps[] = {
        {"INFO", 6, 200, EXOSIP_CALL_MESSAGE_NEW}, {"OPTIONS", 7, 200, EXOSIP_EVENT_COUNT},
        {"INFO", 6, 500, EXOSIP_EVENT_COUNT},      {"INVITE", 8, 200, EXOSIP_CALL_REINVITE},
        {"BYE", 7, 500, EXOSIP_EVENT_COUNT},       {"BYE", 9, 200, EXOSIP_CALL_CLOSED},
    };
    int n = 0;
    for (const auto& s : steps) {
        Request r;
        r.method = s.method;
        r.cseq = s.cseq;
        r.toTag = localTag;
        r.branch = "z9hG4bKd" + std::to_string(n++);
        const size_t events = app.seen.size();
        peer.send(b.address, requestText(r, kPeer, b.address));
        w.net.run();
        int status = 0;
        for (const auto& d : peer.received)
            if (headerOf(d.data, "CSeq") == std::to_string(s.cseq) + " " + s.method && statusOf(d.data) >= 200)
                status = statusOf(d.data);
        EXPECT_EQ(status, s.status) << s.method << " " << s.cseq;
        const bool reached = app.seen.size() > events && app.seen[events].first == s.event;
        EXPECT_EQ(reached, s.event != EXOSIP_EVENT_COUNT) << s.method << " " << s.cseq;
    }
    // The ACK came: the first 2xx went out once, and the INVITE's ACK was reported once.
    EXPECT_EQ(std::count_if(w.net.log().begin(), w.net.log().end(),
                            [&](const LoopDatagram& d) {
                                return headerOf(d.data, "CSeq") == "5 INVITE" && statusOf(d.data) == 200;
                            }),
              1);
    EXPECT_EQ(app.count(EXOSIP_CALL_ACK), 1);
}

// Whatever the call's shape, a 2xx that no ACK answers ends the session with one BYE 64*T1 (the
// default T1, 500 ms) after that 2xx was first sent: to the Contact when no Record-Route came,
// after a ringing answer, and for a re-INVITE inside a call whose first 2xx was acknowledged.
TEST(SipIncoming, CalledSideByesAfter64T1WithoutAckWhateverTheCallsShape) {
    struct Case {
        const char* what;
        std::vector<int> answers; // the application's answers to the INVITE
        bool reinvite;
    } cases[] = {
        {"no Record-Route, 200 only", {200}, false},
        {"ringing, then 200", {180, 200}, false},
        {"a re-INVITE's 200", {200}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        App app;
        Ua& b = w.ua([&](eXosip_t* ctx, eXosip_event_t* e) {
            app.seen.emplace_back(e->type, "");
            if (e->type == EXOSIP_CALL_INVITE || e->type == EXOSIP_CALL_REINVITE)
                for (int status : c.answers)
                    eXosip_call_send_answer(ctx, e->tid, status, nullptr);
        });
        auto& peer = w.net.addPeer(kPeer);
        peer.onReceive = [](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
            if (methodOf(d.data) == "BYE") p.send(d.from, answerText(d.data, 200));
        };
        Request inv;
        inv.method = "INVITE";
        peer.send(b.address, requestText(inv, kPeer, b.address));
        w.net.advanceMs(10);
        ASSERT_FALSE(peer.received.empty());
        std::string cseq = "1 INVITE";
        if (c.reinvite) {
            const std::string to = headerOf(peer.received.back().data, "To");
            Request ack = inv;
            ack.method = "ACK";
            ack.branch = "z9hG4bKack";
            ack.toTag = to.substr(to.find(";tag=") + 5);
            peer.send(b.address, requestText(ack, kPeer, b.address));
            w.net.advanceMs(1000);
            Request re = inv;
            re.cseq = 2;
            re.branch = "z9hG4bKre";
            re.toTag = ack.toTag;
            peer.send(b.address, requestText(re, kPeer, b.address));
            cseq = "2 INVITE";
        }
        const auto isOk = [&](const LoopDatagram& d) {
            return d.from == b.address && statusOf(d.data) == 200 && headerOf(d.data, "CSeq") == cseq;
        };
        w.net.advanceMs(40000);
        const auto& log = w.net.log();
        const auto firstOk = std::find_if(log.begin(), log.end(), isOk);
        ASSERT_NE(firstOk, log.end());
        std::vector<int64_t> byes; // ms after the first 2xx
        for (const auto& d : peer.received)
            if (methodOf(d.data) == "BYE") byes.push_back((d.sentUs - firstOk->sentUs) / 1000);
        EXPECT_EQ(byes, std::vector<int64_t>{32000});
        EXPECT_EQ(std::count_if(log.begin(), log.end(), isOk), 11); // 0, 500, ... 31500
        EXPECT_EQ(app.count(EXOSIP_CALL_RELEASED), 1);
        EXPECT_EQ(app.count(EXOSIP_CALL_ACK), c.reinvite ? 1 : 0);
    }
}
