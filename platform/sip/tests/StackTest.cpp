// Two stacks on loopback talking to each other, and what a stack does with bad datagrams.
#include "SipTestUtil.h"
#include "sip/LossyTransport.h"
#include "testsupport/Wait.h"

#include <foundation/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <mutex>

using namespace sipt;

namespace {

// A scrambling-style layer: every datagram goes out as a code byte followed by the message XOR
// that byte, and comes in the same way. Counts and keeps every datagram both ways.
struct XorLayer {
    // Must lie in 0x80 to 0xBF, the range recvHook accepts. The receiver takes the code from the
    // datagram itself, so two layers need not share one value.
    uint8_t code = 0x85;
    // Guards sent and received, which both hooks append to and the test reads.
    std::mutex mu;
    std::vector<std::string> sent, received;

    // Puts the code byte in front and XORs the rest, so 'M' (0x4D) leaves as 0xC8 with code 0x85.
    // The stack must not notice the extra byte: a 7-byte message goes out as 8 bytes and 7 is
    // returned.
    static int sendHook(int sock, const void* data, int len, int flags, const sockaddr* to, socklen_t tolen,
                        void* user) {
        auto* self = static_cast<XorLayer*>(user);
        std::string wire(1, static_cast<char>(self->code));
        for (int i = 0; i < len; ++i)
            wire.push_back(static_cast<char>(static_cast<const uint8_t*>(data)[i] ^ self->code));
        {
            // Keeps the plain text, not the wire form, so that one side's sent list can be
            // compared with the other's received list. The lock ends with this block and is not
            // held during sendto.
            std::lock_guard<std::mutex> g(self->mu);
            self->sent.emplace_back(static_cast<const char*>(data), len);
        }
        int n = static_cast<int>(::sendto(sock, wire.data(), wire.size(), flags, to, tolen));
        return n <= 0 ? -1 : n - 1;
    }
    // Undoes sendHook: reads into a buffer of its own, takes the first byte as the code and writes
    // the plain message to buf. Both hooks are static and find their layer through user.
    static int recvHook(int sock, void* buf, int size, int flags, sockaddr* from, socklen_t* fromlen, void* user) {
        auto* self = static_cast<XorLayer*>(user);
        // Room beyond size for the code byte, so a message that exactly fills buf still arrives
        // whole.
        std::vector<uint8_t> wire(static_cast<size_t>(size) + 4);
        int n = static_cast<int>(::recvfrom(sock, wire.data(), wire.size(), flags, from, fromlen));
        if (n <= 1) return n;
        // SIP text begins with an ASCII letter, which is below 0x80, so an unscrambled datagram is
        // told apart by its first byte alone.
        const uint8_t k = wire[0];
        if (k < 0x80 || k > 0xBF) return -1; // this pair only talks scrambled
        // The wire buffer can hold up to size + 3 message bytes but buf only size. With size 100,
        // a read of 104 bytes gives min(103, 100) = 100.
        int out = std::min(n - 1, size);
        for (int i = 0; i < out; ++i)
            static_cast<uint8_t*>(buf)[i] = wire[i + 1] ^ k;
        std::lock_guard<std::mutex> g(self->mu);
        self->received.emplace_back(static_cast<char*>(buf), out);
        return out;
    }
    eXosip_transport_hooks_t hooks() { return {recvHook, sendHook, this}; }
};

// With a start position of 0, rfind can match only at the beginning, so the rest of the string is
// not searched.
bool startsWith(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}

} // namespace

TEST(SipStack, MessageThroughTransportHooksBothWays) {
    Stack a, b;
    XorLayer la, lb;
    auto ha = la.hooks(), hb = lb.hooks();
    // Both sides need their hooks before the first message: a plain datagram would be refused by
    // the other layer, and the counts compared at the end would not cover it.
    ASSERT_EQ(eXosip_set_transport_hooks(a.ctx, &ha), 0);
    ASSERT_EQ(eXosip_set_transport_hooks(b.ctx, &hb), 0);

    eXosip_set_user_agent(a.ctx, "Vistelo View Mac OS Client");
    osip_message_t* msg = nullptr;
    ASSERT_EQ(eXosip_message_build_request(a.ctx, &msg, "MESSAGE", b.uri("cam").c_str(), a.uri("me").c_str(), nullptr),
              0);
    osip_message_set_content_type(msg, "text/xml");
    const std::string xml = "<ipcam><operation>get</operation></ipcam>";
    osip_message_set_body(msg, xml.data(), xml.size());
    // Taken before the send hands msg over; it then ties the request b receives and the event a
    // gets to this message.
    const std::string cid = callId(msg);
    ASSERT_GT(eXosip_message_send_request(a.ctx, msg), 0);

    EventPtr in = b.waitType(EXOSIP_MESSAGE_NEW);
    ASSERT_TRUE(in);
    EXPECT_EQ(body(in->request), xml);
    EXPECT_EQ(callId(in->request), cid);
    EXPECT_EQ(header(in->request, "user-agent"), "Vistelo View Mac OS Client");
    osip_message_t* ans = nullptr;
    ASSERT_EQ(eXosip_message_build_answer(b.ctx, in->tid, 200, &ans), 0);
    osip_message_set_content_type(ans, "text/xml");
    osip_message_set_body(ans, "<ok/>", 5);
    ASSERT_EQ(eXosip_message_send_answer(b.ctx, in->tid, 200, ans), 0);
    // A transaction takes one final answer.
    EXPECT_LT(eXosip_message_send_answer(b.ctx, in->tid, 500, nullptr), 0);

    EventPtr done = a.waitType(EXOSIP_MESSAGE_ANSWERED);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->response->status_code, 200);
    EXPECT_EQ(body(done->response), "<ok/>");
    EXPECT_EQ(callId(done->request), cid);

    // The hooks append under these locks, so holding both keeps the four lists still while they
    // are compared.
    std::lock_guard<std::mutex> g1(la.mu), g2(lb.mu);
    ASSERT_FALSE(la.sent.empty());
    ASSERT_FALSE(la.received.empty());
    // The request is looked for at the front of the lists and the final answer at the back, so
    // other datagrams in between do not matter.
    EXPECT_TRUE(startsWith(la.sent[0], "MESSAGE sip:cam@127.0.0.1"));
    EXPECT_TRUE(startsWith(la.received.back(), "SIP/2.0 200"));
    EXPECT_TRUE(startsWith(lb.received[0], "MESSAGE sip:cam@127.0.0.1"));
    EXPECT_TRUE(startsWith(lb.sent.back(), "SIP/2.0 200"));
    // Every datagram one side sent, the other received (no loss on loopback).
    EXPECT_EQ(la.sent.size(), lb.received.size());
    EXPECT_EQ(lb.sent.size(), la.received.size());
}

namespace {

// The text of an answer to inv as its callee would send it, with To tag toTag.
std::string answerTo(const osip_message_t* inv, const char* statusLine, const std::string& toTag) {
    // Via, From and Call-ID are copied from the INVITE because the stack matches an answer to its
    // transaction by them. Only the first Via is used, and the CSeq is fixed at 1, so inv must be
    // an initial INVITE with that number. Different tags make the answers look like different
    // callees.
    char *via = nullptr, *from = nullptr, *to = nullptr;
    osip_via_to_str(static_cast<osip_via_t*>(osip_list_get(&inv->vias, 0)), &via);
    osip_from_to_str(inv->from, &from);
    osip_to_to_str(inv->to, &to);
    const std::string m = std::string("SIP/2.0 ") + statusLine + "\r\nVia: " + via + "\r\nFrom: " + from +
                          "\r\nTo: " + to + ";tag=" + toTag + "\r\nCall-ID: " + callId(inv) +
                          "\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    // osip allocated these three strings; m already holds copies of their text.
    osip_free(via);
    osip_free(from);
    osip_free(to);
    return m;
}
} // namespace

// Each input goes in twice where it can, once through eXosip_process_datagram and once through the
// socket, and the counters must account for both ways. A good message at the end shows that the
// stack still serves requests.
TEST(SipStack, MalformedDatagramsAreDropped) {
    Stack a;
    const std::string good = "MESSAGE sip:me@127.0.0.1 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKgood1\r\n"
                             "From: <sip:cam@127.0.0.1:5999>;tag=1\r\n"
                             "To: <sip:me@127.0.0.1>\r\n"
                             "Call-ID: good@127.0.0.1\r\n"
                             "CSeq: 1 MESSAGE\r\n"
                             "Content-Length: 0\r\n\r\n";
    // Removes one header line and the CR LF after it, hence the + 2: "CSeq: 1 MESSAGE" takes out
    // 15 + 2 characters. The line must match the text of good exactly, or erase throws on the
    // failed find.
    auto without = [&](const std::string& line) {
        std::string s = good;
        s.erase(s.find(line), line.size() + 2);
        return s;
    };
    std::string withNul = good;
    // Index 10 is the 'p' of "sip:" in the request line. The string keeps its full length, so the
    // bytes after the NUL are handed over too.
    withNul[10] = '\0';
    struct Case {
        // Labels failures, and also singles out the stray response in the loop below, so renaming
        // that case means changing the comparison there.
        const char* what;
        // A std::string with its own length, since some inputs hold NUL or non-text bytes.
        std::string data;
    } cases[] = {
        {"truncated", good.substr(0, 40)},
        {"garbage", std::string("\x01\xff\x80 garbage \r\n\r\n\x7f", 18)},
        {"oversized", good + std::string(70000, 'x')},
        {"no Call-ID", without("Call-ID: good@127.0.0.1")},
        {"no CSeq", without("CSeq: 1 MESSAGE")},
        {"no Via", without("Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKgood1")},
        {"no From", without("From: <sip:cam@127.0.0.1:5999>;tag=1")},
        {"CSeq method differs",
         [&] {
             // "1 MESSAGE" is 9 characters long and occurs only in the CSeq line, so the request
             // line keeps MESSAGE while the CSeq says INFO.
             std::string s = good;
             s.replace(s.find("1 MESSAGE"), 9, "1 INFO");
             return s;
         }()},
        {"CSeq not a number",
         [&] {
             std::string s = good;
             s.replace(s.find("1 MESSAGE"), 9, "x MESSAGE");
             return s;
         }()},
        {"NUL inside", withNul},
        {"status 999", "SIP/2.0 999 Odd\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bKx\r\nFrom: <sip:a@b>;tag=1\r\n"
                       "To: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 MESSAGE\r\n\r\n"},
        {"stray response", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bKx\r\nFrom: <sip:a@b>;tag=1\r\n"
                           "To: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        int r = eXosip_process_datagram(a.ctx, c.data.data(), c.data.size(), nullptr, 0);
        // The stray response is well formed and merely belongs to no transaction, so its result is
        // left open; every other input must give an error.
        if (std::string(c.what) != "stray response") {
            EXPECT_LT(r, 0) << c.what;
        }
    }
    // The same inputs through the socket (the oversized one cannot be a UDP datagram).
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(a.port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    uint64_t sent = 0;
    for (const auto& c : cases) {
        // Leaves out only the oversized case, so 11 of the 12 inputs are sent here.
        if (c.data.size() < 65000) {
            sendto(s, c.data.data(), c.data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
        }
    }
    // Drops the final blank line and pads with 'y' to 64996 bytes, just under the 65507 that a UDP
    // datagram over IPv4 can carry. It stands in for the oversized case on the socket, with
    // headers that never end.
    std::string big = good.substr(0, good.size() - 4) + std::string(65000 - good.size(), 'y');
    sendto(s, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++sent;
    // 12 inputs went in directly and 12 by socket (11 from the table and big), so datagrams_in has
    // to reach 24.
    const uint64_t direct = std::size(cases);
    // No event is expected; the wait is there for the counter, as datagrams on the socket are read
    // only while the stack runs.
    a.waitFor([](const eXosip_event_t*) { return true; }, 5000, {},
              [&] { return a.stats().datagrams_in == direct + sent; });
    // gtest evaluates the streamed part only on failure, so front() is not called on an empty log.
    EXPECT_TRUE(a.log.empty()) << a.log.front();
    EXPECT_EQ(a.stats().datagrams_in, direct + sent);
    // Every one but the stray answer counts as unreadable, through either entry.
    EXPECT_EQ(a.stats().malformed, direct - 1 + sent - 1);
    // The stack still works: the good message gives exactly one event.
    sendto(s, good.data(), good.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    EventPtr e = a.waitType(EXOSIP_MESSAGE_NEW, 2000);
    ASSERT_TRUE(e);
    EXPECT_EQ(callId(e->request), "good@127.0.0.1");
    close(s);
}

// libosip2 reports every parse error on standard output unless told not to; peer input is
// judged quietly.
TEST(SipStack, UnreadableDatagramsPrintNothing) {
    // Created before the capture begins, so that only output from handling the datagrams is
    // judged.
    Stack a;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // One input without a start line, one with an unreadable Via, and one that announces 9 body
    // bytes but brings 1.
    for (const char* bad : {"garbage\r\n\r\n", "INVITE sip:x SIP/2.0\r\nVia: nonsense\r\n\r\n",
                            "SIP/2.0 200 OK\r\nContent-Type: a/b\r\nContent-Length: 9\r\n\r\nx"})
        EXPECT_LT(eXosip_process_datagram(a.ctx, bad, std::strlen(bad), nullptr, 0), 0) << bad;
    // Both captures end before the comparison, so that its own failure text is printed and not
    // swallowed.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out + err, "");
}

// Each builder must report the error and leave m null; m is checked again near the end, so a
// message left behind by any call in between would show. The ids 42, 7, 3, 99 and 1 were never
// handed out by this new stack.
TEST(SipStack, BuildersRefuseBadInput) {
    Stack a;
    osip_message_t* m = nullptr;
    EXPECT_LT(eXosip_message_build_request(a.ctx, &m, "MESSAGE", "not a uri", a.uri("me").c_str(), nullptr), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_LT(eXosip_message_build_request(a.ctx, &m, "MESSAGE", "", a.uri("me").c_str(), nullptr), 0);
    EXPECT_LT(eXosip_register_build_initial_register(a.ctx, nullptr, "sip:127.0.0.1", nullptr, 60, &m), 0);
    EXPECT_LT(eXosip_register_build_register(a.ctx, 42, 60, &m), 0);
    EXPECT_LT(eXosip_call_build_info(a.ctx, 7, &m), 0);
    EXPECT_LT(eXosip_call_terminate(a.ctx, 3, 0), 0);
    EXPECT_LT(eXosip_message_send_answer(a.ctx, 99, 200, nullptr), 0);
    EXPECT_EQ(eXosip_get_remote_sdp(a.ctx, 1), nullptr);
    EXPECT_LT(eXosip_add_authentication_info(a.ctx, "", "", "pw", "", ""), 0);
    // A value cannot end its header and start another.
    const std::string me = a.uri("me"), cam = a.uri("cam"), bad = cam + "\r\nX-Injected: 1";
    // The same bad value is tried in turn as the To, the From and the route; the calls after these
    // try the subject and the contact.
    EXPECT_EQ(eXosip_message_build_request(a.ctx, &m, "MESSAGE", bad.c_str(), me.c_str(), nullptr), OSIP_BADPARAMETER);
    EXPECT_EQ(eXosip_message_build_request(a.ctx, &m, "MESSAGE", cam.c_str(), bad.c_str(), nullptr), OSIP_BADPARAMETER);
    EXPECT_EQ(eXosip_message_build_request(a.ctx, &m, "MESSAGE", cam.c_str(), me.c_str(), bad.c_str()),
              OSIP_BADPARAMETER);
    EXPECT_EQ(eXosip_call_build_initial_invite(a.ctx, &m, cam.c_str(), me.c_str(), nullptr, "Play\r\nX-Injected: 1"),
              OSIP_BADPARAMETER);
    EXPECT_EQ(eXosip_register_build_initial_register(a.ctx, me.c_str(), cam.c_str(), ("<" + bad + ">").c_str(), 60, &m),
              OSIP_SYNTAXERROR);
    EXPECT_EQ(m, nullptr);
    char addr[100];
    const int g = eXosip_guess_localip(a.ctx, AF_INET, addr, sizeof addr);
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, addr, &parsed), 1) << addr; // a dotted quad, even without a network
    // A nonzero result is accepted only together with the loopback address as the fallback.
    EXPECT_TRUE(g == 0 || std::string(addr) == "127.0.0.1");
    char ip[4];
    // A buffer too small for any address still comes back terminated.
    eXosip_guess_localip(a.ctx, AF_INET, ip, sizeof ip);
    EXPECT_LT(std::strlen(ip), sizeof ip);
    EXPECT_STREQ(eXosip_event_type_name(EXOSIP_CALL_ANSWERED), "EXOSIP_CALL_ANSWERED");
    EXPECT_STREQ(eXosip_event_type_name(EXOSIP_MESSAGE_GLOBALFAILURE), "EXOSIP_MESSAGE_GLOBALFAILURE");
}

// The stack holds at most 256 unanswered requests. Of 300, the first 256 become events and the
// other 44 are refused with a 503.
TEST(SipStack, FloodOfUnansweredRequestsIsBounded) {
    Stack a;
    // The requests name this socket's port in their Via. They are handed in without a source
    // address, so the Via is what leads the answers here.
    UdpSocket peer;
    const int total = 300;
    // Each i gets its own branch, tag and Call-ID and so counts as a new request, while the same i
    // gives the same text again, which is a retransmission.
    auto request = [&](int i) {
        return "MESSAGE sip:me@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) +
               ";branch=z9hG4bKf" + std::to_string(i) + "\r\nFrom: <sip:cam@127.0.0.1>;tag=" + std::to_string(i) +
               "\r\nTo: <sip:me@127.0.0.1>\r\nCall-ID: flood" + std::to_string(i) +
               "\r\nCSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n";
    };
    for (int i = 0; i < total; ++i) {
        const std::string m = request(i);
        // 0 for the refused ones as well: they were readable, and the refusal goes out as an
        // answer.
        ASSERT_EQ(eXosip_process_datagram(a.ctx, m.data(), m.size(), nullptr, 0), 0);
    }
    int events = 0;
    // With a zero timeout the loop takes what is queued and ends at the first null. Answering each
    // request here is what makes room again.
    while (EventPtr e{eXosip_event_wait(a.ctx, 0, 0)}) {
        events += e->type == EXOSIP_MESSAGE_NEW;
        EXPECT_EQ(eXosip_message_send_answer(a.ctx, e->tid, 200, nullptr), 0);
    }
    EXPECT_EQ(events, 256);
    int refused = 0;
    // The socket also holds the 200 answers, so the refusals are picked out by their status line.
    for (const auto& d : drain(peer))
        refused += d.rfind("SIP/2.0 503", 0) == 0;
    EXPECT_EQ(refused, total - 256);
    EXPECT_EQ(a.stats().refused_503, unsigned(total - 256));
    // The limit is on unanswered requests, not on transactions: 256 are still live after the
    // answers, and yet the next request is accepted.
    EXPECT_EQ(a.stats().unanswered, 0u);
    EXPECT_EQ(a.stats().live_server_transactions, 256u); // answered, kept for retransmissions
    // A refused request left nothing behind: once there is room, its retransmission is served.
    const std::string again = request(total - 1);
    // Number 299 was among the refused. Had its transaction been kept, this identical text would
    // be taken for a repeat and give no event.
    ASSERT_EQ(eXosip_process_datagram(a.ctx, again.data(), again.size(), nullptr, 0), 0);
    EventPtr e(eXosip_event_wait(a.ctx, 0, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, EXOSIP_MESSAGE_NEW);
    EXPECT_EQ(callId(e->request), "flood" + std::to_string(total - 1));
}

TEST(SipStack, StackLockIsRecursiveAndExcludesOtherThreads) {
    Stack a;
    ASSERT_EQ(eXosip_lock(a.ctx), 0);
    // The second lock on the same thread must return at once; a plain mutex would deadlock here.
    ASSERT_EQ(eXosip_lock(a.ctx), 0);
    osip_message_t* m = nullptr; // API calls take the lock again on the same thread
    ASSERT_EQ(eXosip_message_build_request(a.ctx, &m, "MESSAGE", a.uri("x").c_str(), a.uri("y").c_str(), nullptr), 0);
    osip_message_free(m);
    std::atomic<bool> entered{false};
    // 0 until the other thread has started and stored its id, so blocked cannot be true before
    // that.
    std::atomic<int> otherTid{0};
    std::thread other([&] {
        otherTid = vq::test::currentThreadId();
        eXosip_event_t* e = eXosip_event_wait(a.ctx, 0, 0);
        eXosip_event_free(e);
        entered = true;
    });
    // The other thread asleep in a wait that takes no time unlocked: blocked on the lock.
    const auto blocked = [&] { return otherTid != 0 && vq::test::threadIsAsleep(otherTid); };
    // Waits for the thread to be really asleep, as entered would also be false if it had not run
    // yet. It polls every millisecond for up to 10 seconds.
    ASSERT_TRUE(
        vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(10), std::chrono::milliseconds(1), blocked));
    EXPECT_FALSE(entered.load());
    eXosip_unlock(a.ctx);
    EXPECT_FALSE(entered.load());
    EXPECT_TRUE(blocked()); // one of two unlocks: still held
    // Only this second unlock frees the stack. The join has to come after it, since the other
    // thread cannot finish while the lock is held.
    eXosip_unlock(a.ctx);
    other.join();
    EXPECT_TRUE(entered.load());
}

// Both sends still return positive ids; the failure comes later as events, so a caller must not
// take an id as proof that anything left.
TEST(SipStack, SendsThatCannotLeaveEndWithTheirFailureEvents) {
    // A stack that listens nowhere: every send fails in the transport.
    eXosip_t* ctx = eXosip_malloc();
    ASSERT_EQ(eXosip_init(ctx), 0);
    osip_message_t* m = nullptr;
    ASSERT_EQ(eXosip_call_build_initial_invite(ctx, &m, "sip:cam@127.0.0.1:9", "sip:me@127.0.0.1", nullptr, "x"), 0);
    const int cid = eXosip_call_send_initial_invite(ctx, m);
    ASSERT_GT(cid, 0);
    ASSERT_EQ(eXosip_message_build_request(ctx, &m, "MESSAGE", "sip:cam@127.0.0.1:9", "sip:me@127.0.0.1", nullptr), 0);
    ASSERT_GT(eXosip_message_send_request(ctx, m), 0);
    std::vector<int> types;
    // The bound keeps an endless run of events from hanging the test; three are expected.
    for (int i = 0; i < 10; ++i) {
        eXosip_event_t* e = eXosip_event_wait(ctx, 0, 0);
        if (!e) break;
        types.push_back(e->type);
        // The MESSAGE belongs to no call, so only the call's own events are checked for cid.
        if (e->type != EXOSIP_MESSAGE_REQUESTFAILURE) {
            EXPECT_EQ(e->cid, cid);
        }
        eXosip_event_free(e);
    }
    // The order counts: the call first reports that nobody answered, then its release, and the
    // MESSAGE failure follows.
    EXPECT_EQ(types, (std::vector<int>{EXOSIP_CALL_NOANSWER, EXOSIP_CALL_RELEASED, EXOSIP_MESSAGE_REQUESTFAILURE}));
    EXPECT_LT(eXosip_call_terminate(ctx, cid, 0), 0); // the call is gone
    eXosip_quit(ctx);
}

TEST(SipStack, FailingSendsEndTheRequest) {
    Stack a;
    vq::sip::LossyTransport t;
    eXosip_set_transport_hooks(a.ctx, &t.hooks());
    // Unlike in the test above, this stack does listen; it is the hooked transport that refuses
    // the send.
    t.failSends(true);
    osip_message_t* m = nullptr;
    ASSERT_EQ(eXosip_message_build_request(a.ctx, &m, "MESSAGE", "sip:cam@127.0.0.1:9", a.uri("me").c_str(), nullptr),
              0);
    ASSERT_GT(eXosip_message_send_request(a.ctx, m), 0);
    EventPtr e = a.waitType(EXOSIP_MESSAGE_REQUESTFAILURE, 1000);
    ASSERT_TRUE(e);
    // No response tells this apart from a failure status sent by a peer, which comes with the same
    // event type.
    EXPECT_EQ(e->response, nullptr);
    // Exactly one attempt: the first failed send ends the request without retransmissions.
    EXPECT_EQ(t.stats().failedSends, 1u);
    EXPECT_EQ(t.stats().sent, 0u);
}

TEST(SipStack, AnswersWithEverNewTagsOpenABoundedNumberOfDialogs) {
    Stack a;
    UdpSocket camera;
    osip_message_t* inv = nullptr;
    const std::string to = "sip:cam@127.0.0.1:" + std::to_string(camera.port());
    ASSERT_EQ(eXosip_call_build_initial_invite(a.ctx, &inv, to.c_str(), a.uri("me").c_str(), nullptr, "x"), 0);
    osip_message_t* sent = nullptr;
    // The stack owns inv after the send, and each answer needs its Via, From and Call-ID, so a
    // copy is taken first.
    osip_message_clone(inv, &sent);
    const int cid = eXosip_call_send_initial_invite(a.ctx, inv);
    ASSERT_GT(cid, 0);
    // Tag 3 gives a To tag of "t3". Each new tag stands for another callee, and so for another
    // dialog in the same call.
    auto answer = [&](const char* status, int tag) {
        const std::string number = std::to_string(tag);
        const std::string m = answerTo(sent, status, "t" + number);
        return eXosip_process_datagram(a.ctx, m.data(), m.size(), nullptr, 0);
    };
    const int forks = 100;
    std::vector<int> dids;
    int rings = 0;
    for (int i = 0; i < forks; ++i) {
        ASSERT_EQ(answer("180 Ringing", i), 0);
        // Emptied after each answer, so that the events of all 100 are seen and their dialog ids
        // gathered.
        while (EventPtr e{eXosip_event_wait(a.ctx, 0, 0)}) {
            rings += e->type == EXOSIP_CALL_RINGING;
            if (e->did > 0) dids.push_back(e->did);
        }
    }
    EXPECT_EQ(rings, forks); // every answer is still reported
    // unique removes only neighbouring duplicates, so the ids must be sorted first. This also puts
    // the lowest id in front, which the check of the 2xx below uses.
    std::sort(dids.begin(), dids.end());
    dids.erase(std::unique(dids.begin(), dids.end()), dids.end());
    // 16 dialogs out of 100 tags; the remaining answers bring events but no further dialog ids.
    EXPECT_EQ(dids.size(), 16u);
    // A dialog kept from the start is confirmed by its 2xx as usual.
    ASSERT_EQ(answer("200 OK", 0), 0);
    EventPtr ok = a.waitType(EXOSIP_CALL_ANSWERED, 1000);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->cid, cid);
    // Tag "t0" came first, so its dialog has the lowest id.
    EXPECT_EQ(ok->did, dids.front());
    // The copy was never given to the stack, so it is freed here.
    osip_message_free(sent);
}

// A CANCEL that leaves from inside the handling of a 180 starts a transaction while another
// INVITE times out in that same turn; neither may be freed while the other's handling runs.
TEST(SipStack, CancelStartedWhileAnotherInviteTimesOut) {
    Stack a(500);
    vq::VirtualClock clock;
    // Time moves only when the test advances this clock, so the timeout can be placed exactly and
    // needs no real waiting.
    ASSERT_EQ(eXosip_set_option(a.ctx, EXOSIP_OPT_SET_CLOCK, &clock), 0);
    UdpSocket camera;
    const std::string to = "sip:cam@127.0.0.1:" + std::to_string(camera.port());
    osip_message_t* inv = nullptr;
    ASSERT_EQ(eXosip_call_build_initial_invite(a.ctx, &inv, to.c_str(), a.uri("me").c_str(), nullptr, "x"), 0);
    // Written before the send, while inv still belongs to the test.
    const std::string ringing = answerTo(inv, "180 Ringing", "r1");
    const int first = eXosip_call_send_initial_invite(a.ctx, inv); // long timers
    ASSERT_GT(first, 0);
    const int t1Ms = 5; // the second INVITE gives up after 64 x 5 ms
    // Changed between the two sends, so that the first INVITE keeps its long timers and only the
    // second can time out.
    ASSERT_EQ(eXosip_set_option(a.ctx, EXOSIP_OPT_SET_T1, &t1Ms), 0);
    ASSERT_EQ(eXosip_call_build_initial_invite(a.ctx, &inv, to.c_str(), a.uri("me").c_str(), nullptr, "y"), 0);
    const int second = eXosip_call_send_initial_invite(a.ctx, inv);
    ASSERT_GT(second, 0);
    ASSERT_EQ(eXosip_call_terminate(a.ctx, first, 0), 0); // CANCEL waits for the first provisional answer
    // The second INVITE's timer B passes without the stack running, so that it fires in the same
    // turn as the 180.
    clock.advanceMs(64 * t1Ms + 1);
    // The clock now stands at 321 ms, one past the second INVITE's 320. The 180 must come after
    // the terminate call, as it is what releases the waiting CANCEL.
    ASSERT_EQ(eXosip_process_datagram(a.ctx, ringing.data(), ringing.size(), nullptr, 0), 0);
    std::vector<std::pair<int, int>> seen; // (type, cid)
    while (EventPtr e{eXosip_event_wait(a.ctx, 0, 0)})
        seen.emplace_back(e->type, e->cid);
    // Exactly one such event: a repeated one fails the check just as a missing one does.
    auto has = [&](int type, int cid) { return std::count(seen.begin(), seen.end(), std::make_pair(type, cid)) == 1; };
    EXPECT_TRUE(has(EXOSIP_CALL_RINGING, first));
    EXPECT_TRUE(has(EXOSIP_CALL_NOANSWER, second));
    bool cancelled = false;
    // The camera's socket also received the INVITEs, so the CANCEL is searched for among all
    // datagrams, wherever it stands.
    for (const auto& d : drain(camera))
        cancelled |= d.rfind("CANCEL ", 0) == 0;
    EXPECT_TRUE(cancelled);
}
