// The dialect on the wire: each request the event thread sends, received on a plain loopback
// socket and read back with libosip2, and the three INVITE variants checked by sipp line by line.
#include <gtest/gtest.h>

#include <osipparser2/osip_parser.h>
#include <sip/Parser.h>

#include "SippPeer.h"
#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"

using namespace vq::sdk;

namespace {

// Runs a real SipOperation event thread on loopback and compares the requests it sends with the
// expected wire text. Each test builds command records, queues them with addRequest and picks up
// the resulting datagram by its Call-ID. That text is read twice: Parsed gives the URIs as
// libosip2 sees them, and SipRespMsg gives headers and body. The last test hands the comparison to
// sipp, through checks generated for each variant. Once a record is queued the event thread writes
// into it, so whatever a test needs from it is read before.
const char* kLocal = "127.0.0.1";

// Drops every report: these tests look only at what is sent, and the Listener gives no answers to
// report on.
struct Nobody : SipOperationDelegate {
    void onReceiveSipMsg(const SipRespMsgRef&) override {}
};

// A loopback socket that only listens: the requests sent to it are read and never answered.
class Listener {
public:
    uint16_t port() const { return socket_.port(); }
    // The first datagram whose Call-ID is callId, within maxMs.
    std::string receive(const std::string& callId, int maxMs = 2000) {
        // The deadline is fixed once, so skipped datagrams use up the wait instead of extending
        // it: with maxMs 2000, a foreign datagram after 300 ms leaves 1700 ms for the next
        // receive. An empty result means that no matching request came in time.
        const int64_t end = vq::monotonicMs() + maxMs;
        for (int64_t left = maxMs; left > 0; left = end - vq::monotonicMs()) {
            auto d = socket_.receive(int(left));
            if (!d) break;
            SipRespMsg m;
            m.setSipMsgStr(*d);
            // Requests of an earlier variant can still arrive on the same socket, since SIP over
            // UDP repeats what is not answered. Text without a readable Call-ID compares unequal
            // too and is skipped.
            if (m.callId() == callId) return *m.sipMsgStr();
        }
        return {};
    }

private:
    vq::test::UdpSocket socket_{kLocal};
};

// Owns the libosip2 message. After a failed parse m is null, and the accessors dereference it, so
// a test must assert that m is set before calling any of them.
struct Parsed {
    osip_message_t* m = nullptr;
    explicit Parsed(const std::string& text) {
        // libosip2 needs its parser set up before the first message is parsed.
        vq::sip::initParser();
        osip_message_init(&m);
        // On failure the message is freed here and m cleared, which keeps the destructor from
        // freeing it again and lets the test see that parsing failed.
        if (osip_message_parse(m, text.data(), text.size()) != 0) {
            osip_message_free(m);
            m = nullptr;
        }
    }
    ~Parsed() {
        if (m) osip_message_free(m);
    }
    // osip_uri_to_str allocates the text, so it is copied into a std::string and released with
    // osip_free. A missing or unprintable URI becomes the empty string.
    static std::string uri(osip_uri_t* u) {
        char* s = nullptr;
        if (!u || osip_uri_to_str(u, &s) != 0) return {};
        std::string out = s;
        osip_free(s);
        return out;
    }
    std::string requestUri() const { return uri(m->req_uri); }
    std::string from() const { return m->from ? uri(m->from->url) : ""; }
    std::string to() const { return m->to ? uri(m->to->url) : ""; }
    // Looks at the first Route only. Without one r stays null and the result is empty, which is
    // how MessageOnTheWire checks that no Route was sent.
    std::string route() const {
        osip_route_t* r = nullptr;
        osip_message_get_route(m, 0, &r);
        return r ? uri(r->url) : "";
    }
    std::string contact() const {
        osip_contact_t* c = nullptr;
        osip_message_get_contact(m, 0, &c);
        return c ? uri(c->url) : "";
    }
};

class SipGoldenTest : public ::testing::Test {
protected:
    // The main run loop is bound to the test's thread before it is run. A port other than 0 shows
    // that the event thread is listening; the tests put that port into the URIs they expect, so
    // none may start earlier than this.
    void SetUp() override {
        vq::RunLoop::main().bindToCurrentThread();
        SipOperation::Settings s;
        s.listenAddress = kLocal;
        op = std::make_unique<SipOperation>(s);
        op->setDelegate(std::make_shared<Nobody>());
        op->startEventThread();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op->localPort() != 0; }, 5));
    }
    // RegisterOnTheWire has already stopped the thread when this runs, so stopEventThread must
    // accept a second call.
    void TearDown() override { op->stopEventThread(); }

    // Queues the command and gives back the text the peer received for it (empty when it was not
    // queued or nothing came).
    std::string sendTo(Listener& peer, const SipCmdMsgRef& cmd) {
        // The event thread writes into the record once it is queued: the call-id is read first.
        const std::string id = *cmd->param("callid");
        if (!op->addRequest(cmd)) {
            // A fatal gtest assertion cannot be used in a function that returns a value. The
            // failure is recorded here, and the caller's check for empty text then ends the test.
            ADD_FAILURE() << "not queued: " << id;
            return {};
        }
        return peer.receive(id);
    }

    std::unique_ptr<SipOperation> op;
};

// The marker lets a table demand that a header is missing with the same comparison as for a value,
// and keeps a missing header apart from an empty one.
std::string hdr(const SipRespMsg& r, const char* name) {
    return r.headAttributeForName(name).value_or("<absent>");
}

} // namespace

TEST_F(SipGoldenTest, RegisterOnTheWire) {
    Listener server;
    const std::string id = generateCallId(kLocal);
    const int64_t lp = int64_t(op->localPort());
    // The server has both a domain and an address, and they must end up in different places: the
    // request URI takes the address and the server's port, while From and To take the domain with
    // the client's own port lp. Contact joins the name cam01 to the local address and lp.
    auto cmd =
        makeRegisterCmd(SipServer{"cam.example.com", kLocal, server.port()}, "alice", "pw", "cam01", kLocal, lp, 4, id);
    const std::string text = sendTo(server, cmd);
    ASSERT_FALSE(text.empty());
    Parsed p(text);
    ASSERT_NE(p.m, nullptr) << text;
    EXPECT_STREQ(p.m->sip_method, "REGISTER");
    EXPECT_EQ(p.requestUri(), "sip:127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(p.from(), "sip:alice@cam.example.com:" + std::to_string(lp));
    EXPECT_EQ(p.to(), "sip:alice@cam.example.com:" + std::to_string(lp));
    EXPECT_EQ(p.contact(), "sip:cam01@127.0.0.1:" + std::to_string(lp));
    SipRespMsg r;
    r.setSipMsgStr(text);
    EXPECT_EQ(hdr(r, "Expires"), "3600");
    EXPECT_EQ(hdr(r, "User-Agent"), "Vistelo View Mac OS Client");
    EXPECT_EQ(r.bodyType(), "text/xml");
    // The 4 is the same number that was given to makeRegisterCmd above; the two have to change
    // together.
    EXPECT_EQ(r.body(), registerBody(4));
    EXPECT_EQ(r.method(), "REGISTER");
    // The event thread writes "cseq" into the record after sending; read it once the thread is gone.
    op->stopEventThread();
    ASSERT_NE(cmd->param("cseq"), nullptr);
    EXPECT_EQ(r.cseq(), *cmd->param("cseq"));
}

TEST_F(SipGoldenTest, InviteVariantsOnTheWire) {
    Listener cam;
    const std::string port = std::to_string(cam.port());
    const SipServer server{"cam.example.com", kLocal, cam.port()};
    const LanCamera lan{"SN1", kLocal, port, kLocal, "admin", "", "DEV1"};
    // The field to is compared with both the request URI and the To header. In headers, the value
    // <absent> means that the header must not be sent.
    struct Variant {
        const char* name;
        SipCmdMsgRef cmd;
        std::string to, from, route;
        std::vector<std::pair<const char*, const char*>> headers;
    };
    // Each variant gets its own Call-ID, because all three go to one socket and receive tells them
    // apart by it.
    const std::string id1 = generateCallId(kLocal), id2 = generateCallId(kLocal), id3 = generateCallId(kLocal);
    // The server and relay variants name the domain in To and From but the address in Route; the
    // lan variant uses the address throughout, with SN1, admin and DEV1 as the three user parts.
    // Localmode and Nattype also tell them apart: True and 3 follow the arguments of the server
    // call, relay gives False and 4 without being passed either, and lan gives Auto and 0.
    const Variant variants[] = {
        {"server",
         makeServerInviteCmd(server, "cam01", "alice", "pw", true, 3, 3, kLocal,
                             MediaOffer{kLocal, 12000, kLocal, 12002, 96}, id1, generateSecurityOffer()),
         "sip:cam01@cam.example.com:" + port,
         "sip:alice@cam.example.com:" + port,
         "sip:cam01@127.0.0.1:" + port,
         {{"Localmode", "True"}, {"Nattype", "3"}, {"Expires", "60"}, {"OEMID", "<absent>"}}},
        {"relay",
         makeRelayInviteCmd(server, "cam01", "alice", "pw", kLocal, 15000, 16000, 96, id2, generateSecurityOffer()),
         "sip:cam01@cam.example.com:" + port,
         "sip:alice@cam.example.com:" + port,
         "sip:cam01@127.0.0.1:" + port,
         {{"Localmode", "False"}, {"Nattype", "4"}, {"Expires", "60"}, {"Userext", "<absent>"}}},
        {"lan",
         makeLocalInviteCmd(lan, kLocal, 12000, 12002, 96, id3, generateSecurityOffer()),
         "sip:SN1@127.0.0.1:" + port,
         "sip:admin@127.0.0.1:" + port,
         "sip:DEV1@127.0.0.1:" + port,
         {{"Localmode", "Auto"},
          {"Nattype", "0"},
          {"Expires", "60"},
          {"OEMID", "0"},
          {"User-Authorization", "Basic YWRtaW46"},
          {"Userext", "Reserved"}}},
    };
    for (const auto& v : variants) {
        // The event thread writes into the record once it is queued: read what is needed first.
        const std::string id = *v.cmd->param("callid");
        // The expected body comes from the record itself, so this test shows that it travels
        // unchanged. What its lines say is matched in the sipp test below.
        const std::string sdp = v.cmd->param("invitecontentbody") ? *v.cmd->param("invitecontentbody") : "";
        const std::string text = sendTo(cam, v.cmd);
        ASSERT_FALSE(text.empty()) << v.name;
        Parsed p(text);
        ASSERT_NE(p.m, nullptr) << text;
        EXPECT_STREQ(p.m->sip_method, "INVITE") << v.name;
        EXPECT_EQ(p.requestUri(), v.to) << v.name;
        EXPECT_EQ(p.to(), v.to) << v.name;
        EXPECT_EQ(p.from(), v.from) << v.name;
        EXPECT_EQ(p.route(), v.route) << v.name;
        SipRespMsg r;
        r.setSipMsgStr(text);
        EXPECT_EQ(hdr(r, "Subject"), "Call from Mac OS") << v.name;
        for (auto [name, value] : v.headers)
            EXPECT_EQ(hdr(r, name), value) << v.name << " " << name;
        EXPECT_EQ(r.bodyType(), "application/sdp") << v.name;
        EXPECT_EQ(r.body(), sdp) << v.name;
        // Nothing answers the INVITE, so the call is withdrawn before the next variant is sent.
        op->abortInvite(id);
    }
}

TEST_F(SipGoldenTest, MessageOnTheWire) {
    Listener cam;
    const std::string port = std::to_string(cam.port());
    // The alias holds a character that is special in XML, so the comparison below also covers a
    // body built from such a value.
    const std::string body = *configSetBodyInOrder({{"CONFIG_ALIAS", "a<b"}});
    struct Variant {
        const char* name;
        SipCmdMsgRef cmd;
        std::string to, from, userext;
    };
    // Unlike the server INVITE, the server MESSAGE has the address and not the domain in its
    // request URI and To; only From keeps the domain.
    const Variant variants[] = {
        {"server",
         makeServerMessageCmd(SipServer{"cam.example.com", kLocal, cam.port()}, "cam01", "alice", "pw",
                              generateCallId(kLocal), "text/xml", body),
         "sip:cam01@127.0.0.1:" + port, "sip:alice@cam.example.com:" + port, "<absent>"},
        {"lan",
         makeLocalMessageCmd(LanCamera{"SN1", kLocal, port, kLocal, "admin", "secret", "DEV1"}, generateCallId(kLocal),
                             "text/xml", body),
         "sip:SN1@127.0.0.1:" + port, "sip:admin@127.0.0.1:" + port, "Reserved"},
    };
    for (const auto& v : variants) {
        const std::string id = *v.cmd->param("callid");
        const std::string text = sendTo(cam, v.cmd);
        ASSERT_FALSE(text.empty()) << v.name;
        Parsed p(text);
        ASSERT_NE(p.m, nullptr) << text;
        EXPECT_STREQ(p.m->sip_method, "MESSAGE");
        EXPECT_EQ(p.requestUri(), v.to) << v.name;
        EXPECT_EQ(p.to(), v.to) << v.name;
        EXPECT_EQ(p.from(), v.from) << v.name;
        EXPECT_EQ(p.route(), "") << v.name; // never a Route outside a call
        SipRespMsg r;
        r.setSipMsgStr(text);
        EXPECT_EQ(hdr(r, "Userext"), v.userext) << v.name;
        EXPECT_EQ(r.bodyType(), "text/xml");
        EXPECT_EQ(r.body(), body);
        // As with the INVITEs, the unanswered request is withdrawn by the id saved before
        // queueing.
        op->abortMessage(id);
    }
}

// The same variants as sipp sees them: headers and SDP lines matched by its regular expressions.
TEST_F(SipGoldenTest, InviteVariantsCheckedBySipp) {
    // make is a function because the port and Call-ID are known only once the variant's own sipp
    // peer exists. The header names carry their colon, as sipp looks them up in the message text.
    struct Variant {
        const char* name;
        std::function<SipCmdMsgRef(uint16_t port, const std::string& id)> make;
        std::vector<std::pair<std::string, std::string>> headers; // header, regexp
        std::string sdp;                                          // regexp over the body
    };
    // The expression is pasted into an XML attribute, so the ampersand is written as an entity and
    // sipp matches a plain one. The doubled backslashes leave \r\n for sipp's regular expressions
    // to interpret.
    const std::string secRe = "a=Video-Security-Info:1&amp;[0-9a-f]{32}\\r\\n";
    const Variant variants[] = {
        {"server",
         [](uint16_t port, const std::string& id) {
             // Audio and video get different addresses and ports here, so a mix-up of the two
             // fails the match. The numbers 1 and 4 differ as well, and Nattype is expected to be
             // 4, whereas the earlier test passes 3 for both.
             return makeServerInviteCmd(SipServer{"cam.example.com", kLocal, port}, "cam01", "alice", "pw", false, 1, 4,
                                        kLocal, MediaOffer{"198.51.100.7", 10002, "198.51.100.8", 10006, 96}, id,
                                        generateSecurityOffer());
         },
         {{"Localmode:", "^ *False$"}, {"Nattype:", "^ *4$"}, {"Expires:", "^ *60$"}},
         "c=IN IP4 198.51.100.7\\r\\nt=0 0\\r\\na=Link-ID:[^\\r]+\\r\\na=Netmode:Normal\\r\\na=Localmode:False\\r\\n"
         "a=Nattype:4\\r\\n" +
             secRe +
             "m=audio 10002 RTP/AVP 8\\r\\nc=IN IP4 198.51.100.7\\r\\n"
             "a=rtpmap:8 PCMA/8000\\r\\nm=video 10006 RTP/AVP 96\\r\\nc=IN IP4 198.51.100.8\\r\\n"
             "a=rtpmap:96 MPEG-4/90000\\r\\na=framesize:320-240\\r\\na=framerate:15\\r\\n$"},
        {"relay",
         [](uint16_t port, const std::string& id) {
             // The payload type is 97 here, not the 96 of the other variants, so a fixed number in
             // the video line would be noticed.
             return makeRelayInviteCmd(SipServer{"cam.example.com", kLocal, port}, "cam01", "alice", "pw", kLocal,
                                       17000, 18000, 97, id, generateSecurityOffer());
         },
         {{"Localmode:", "^ *False$"}, {"Nattype:", "^ *4$"}},
         "a=Netmode:Normal\\r\\na=Localmode:False\\r\\na=Nattype:4\\r\\n" + secRe +
             "m=audio 17000 RTP/AVP 8\\r\\nc=IN IP4 127.0.0.1\\r\\n.*m=video 18000 RTP/AVP 97\\r\\n"},
        {"lan",
         [](uint16_t port, const std::string& id) {
             // The password is not empty, unlike in the earlier test, hence the different
             // User-Authorization value.
             return makeLocalInviteCmd(LanCamera{"SN1", kLocal, std::to_string(port), kLocal, "admin", "secret", "D"},
                                       kLocal, 12000, 12002, 96, id, generateSecurityOffer());
         },
         {{"Localmode:", "^ *Auto$"},
          {"Nattype:", "^ *0$"},
          {"OEMID:", "^ *0$"},
          {"Userext:", "^ *Reserved$"},
          {"User-Authorization:", "^ *Basic YWRtaW46c2VjcmV0$"}},
         "a=Netmode:B2B\\r\\na=Localmode:Auto\\r\\na=Nattype:0\\r\\n" + secRe + "m=audio 12000 RTP/AVP 8\\r\\n"},
    };
    for (const auto& v : variants) {
        // A fresh peer for each variant keeps its exit status and log apart from the others.
        vq::test::SippPeer cam;
        const std::string id = generateCallId(kLocal);
        std::string checks, refs;
        int n = 0;
        // Adds one check to the scenario; check_it makes sipp fail the call when the expression
        // does not match. sipp refuses a scenario whose variable is assigned but not used again,
        // so each name is also collected in refs, giving for example v1,v2,v3.
        auto add = [&](const std::string& where, const std::string& re) {
            const std::string var = "v" + std::to_string(++n);
            checks += "      <ereg regexp=\"" + re + "\" search_in=\"" + where + "\" check_it=\"true\" assign_to=\"" +
                      var + "\"/>\n";
            refs += (refs.empty() ? "" : ",") + var;
        };
        // The quote inside the first argument closes search_in early and opens a header attribute:
        // for Localmode: the result reads search_in="hdr" header="Localmode:". A check on the body
        // needs no such addition.
        for (const auto& [h, re] : v.headers)
            add("hdr\" header=\"" + h, re);
        add("hdr\" header=\"Call-ID:", "^ *" + id + "$");
        add("hdr\" header=\"Subject:", "^ *Call from Mac OS$");
        add("body", v.sdp);
        // sipp must be running before the request is queued, and its port goes into the command.
        ASSERT_TRUE(cam.start("invite_check", {{"CHECKS", checks}, {"REFS", refs}}));
        ASSERT_TRUE(op->addRequest(v.make(cam.port(), id)));
        // Status 0 within 10 s means that the call passed all its checks; otherwise the log is
        // printed with the variant's name.
        EXPECT_EQ(cam.wait(10), 0) << v.name << "\n" << cam.log();
    }
}
