// The event thread's handlers fed with synthetic stack events, without the thread: requests are
// made pending through the stack (toward a loopback port nobody answers), an event made from
// message texts is handed to its handler, and what the handler reports and keeps is checked.
#include <gtest/gtest.h>

#include <osipparser2/osip_parser.h>
#include <sip/Parser.h>
#include <sip/eXosip.h>

#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"

using namespace vq::sdk;

namespace {

const char* kLocal = "127.0.0.1";
const SipServer kServer{"cam.example.com", kLocal, 9}; // the discard port: nothing answers

// Results arrive through the run loop the test drives itself, so the vector needs no lock, and it
// is read once that loop is idle.
struct Recorder : SipOperationDelegate {
    std::vector<SipRespMsgRef> got;
    void onReceiveSipMsg(const SipRespMsgRef& m) override { got.push_back(m); }
};

// Returns a message the caller owns, or null for empty text. A case uses that to leave out the
// request or the response of its event. Text that osip cannot parse gives null as well, after the
// half-built message is freed.
osip_message_t* parse(const std::string& text) {
    if (text.empty()) return nullptr;
    vq::sip::initParser();
    osip_message_t* m = nullptr;
    osip_message_init(&m);
    if (osip_message_parse(m, text.data(), text.size()) != 0) {
        osip_message_free(m);
        return nullptr;
    }
    return m;
}

// Builds a message without a body; firstLine alone decides whether it is a request or a response.
// The extra text goes in between CSeq and Content-Length, so it must consist of whole header
// lines, each ending in CRLF, as "Expires: 3600\r\n" does.
std::string message(const std::string& firstLine, const std::string& callId, const std::string& cseq,
                    const std::string& extra = {}) {
    return firstLine + "\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKx\r\nFrom: <sip:alice@127.0.0.1>;tag=a\r\n" +
           "To: <sip:cam@127.0.0.1>;tag=c\r\nCall-ID: " + callId + "\r\nCSeq: " + cseq + "\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

// One row of the table. Rows are filled by position, so a new field or a changed order affects
// every row.
struct Case {
    const char* what;
    int32_t pending; // command type made pending first, -1 for none
    eXosip_event_type_t type;
    std::string request; // with @ID@ for the pending request's Call-ID
    std::string response;
    // The exact results expected, in order; an empty list means that nothing may be reported.
    std::vector<std::pair<int32_t, int32_t>> reports; // (error, cmdType)
    size_t pendingAfter, registrationsAfter, callsAfter;
};

// Puts id in place of each @ID@. The search restarts at the beginning after every replacement, so
// id must not contain the placeholder itself, or the loop would never end.
std::string fill(std::string s, const std::string& id) {
    for (size_t at = s.find("@ID@"); at != std::string::npos; at = s.find("@ID@"))
        s.replace(at, 4, id);
    return s;
}

} // namespace

TEST(SipOperationEvents, HandlersOnSyntheticEvents) {
    // The placeholder stays in these texts because the Call-ID is generated later, once per case.
    const std::string reg = message("REGISTER sip:127.0.0.1:9 SIP/2.0", "@ID@", "1 REGISTER");
    const std::string inv = message("INVITE sip:cam@127.0.0.1:9 SIP/2.0", "@ID@", "1 INVITE");
    const std::string msg = message("MESSAGE sip:cam@127.0.0.1:9 SIP/2.0", "@ID@", "1 MESSAGE");
    auto answer = [](const char* status, const char* cseq, const std::string& extra = {}) {
        return message(std::string("SIP/2.0 ") + status, "@ID@", cseq, extra);
    };
    // The three closing numbers tell the outcomes apart. A refused REGISTER is reported yet stays
    // pending (1, 0, 0), while a refused INVITE is reported and forgotten (0, 0, 0). A ringing
    // INVITE is still pending and already counts as a call (1, 0, 1); a 200 without SDP ends the
    // wait and keeps the call (0, 0, 1), though nothing is reported.
    const Case cases[] = {
        {"REGISTER answered",
         kSipCmdRegister,
         EXOSIP_REGISTRATION_SUCCESS,
         reg,
         answer("200 OK", "1 REGISTER", "Expires: 3600\r\n"),
         {{kSipResultOk, kSipCmdRegister}},
         0,
         1,
         0},
        {"REGISTER refused",
         kSipCmdRegister,
         EXOSIP_REGISTRATION_FAILURE,
         reg,
         answer("403 Forbidden", "1 REGISTER"),
         {{kSipRegisterAnswerFailed, kSipCmdRegister}},
         1,
         0,
         0},
        {"REGISTER challenged: retried, nothing reported",
         kSipCmdRegister,
         EXOSIP_REGISTRATION_FAILURE,
         reg,
         answer("401 Unauthorized", "1 REGISTER", "WWW-Authenticate: Digest realm=\"proxy\", nonce=\"n\"\r\n"),
         {},
         1,
         0,
         0},
        {"INVITE ringing", kSipCmdInvite, EXOSIP_CALL_RINGING, inv, answer("180 Ringing", "1 INVITE"), {}, 1, 0, 1},
        {"INVITE refused",
         kSipCmdInvite,
         EXOSIP_CALL_REQUESTFAILURE,
         inv,
         answer("486 Busy Here", "1 INVITE"),
         {{kSipInviteAnswerFailed, kSipCmdInvite}},
         0,
         0,
         0},
        {"INVITE answered without SDP: not reported",
         kSipCmdInvite,
         EXOSIP_CALL_ANSWERED,
         inv,
         answer("200 OK", "1 INVITE"),
         {},
         0,
         0,
         1},
        {"MESSAGE answered",
         kSipCmdRequest,
         EXOSIP_MESSAGE_ANSWERED,
         msg,
         answer("200 OK", "1 MESSAGE"),
         {{kSipResultOk, kSipCmdRequest}},
         0,
         0,
         0},
        {"MESSAGE refused",
         kSipCmdRequest,
         EXOSIP_MESSAGE_REQUESTFAILURE,
         msg,
         answer("404 Not Found", "1 MESSAGE"),
         {{kSipRequestAnswerFailed, kSipCmdRequest}},
         0,
         0,
         0},
        {"MESSAGE of the camera", -1, EXOSIP_MESSAGE_NEW, msg, "", {{kSipResultOk, kSipCmdIncoming}}, 0, 0, 0},
        {"BYE of the camera",
         -1,
         EXOSIP_CALL_CLOSED,
         message("BYE sip:alice@127.0.0.1 SIP/2.0", "@ID@", "2 BYE"),
         "",
         {{kSipCallEnded, kSipCmdCallEvent}},
         0,
         0,
         0},
        {"answer in a call nobody waits for",
         -1,
         EXOSIP_CALL_MESSAGE_ANSWERED,
         "",
         answer("200 OK", "7 INFO"),
         {},
         0,
         0,
         0},
        {"call of the camera: declined", -1, EXOSIP_CALL_INVITE, inv, "", {}, 0, 0, 0},
        {"re-INVITE of the camera", -1, EXOSIP_CALL_REINVITE, inv, "", {}, 0, 0, 0},
        {"OPTIONS of the camera in a call",
         -1,
         EXOSIP_CALL_MESSAGE_NEW,
         message("OPTIONS sip:alice@127.0.0.1 SIP/2.0", "@ID@", "3 OPTIONS"),
         "",
         {},
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        // A new loop and a new operation for each case, so the counts start from nothing and no
        // result leaks into the next case. The loop is declared before op, which is given its
        // address, and therefore outlives it.
        vq::RunLoop loop;
        loop.bindToCurrentThread();
        SipOperation::Settings s;
        s.listenAddress = kLocal;
        s.resultLoop = &loop;
        SipOperation op(s);
        auto rec = std::make_shared<Recorder>();
        op.setDelegate(rec);
        ASSERT_TRUE(op.openStack());
        // The same id goes into the command and into the event's texts, which lets a handler pair
        // the event with the pending request.
        const std::string id = generateCallId(kLocal);
        if (c.pending == kSipCmdRegister)
            op.addRequest(makeRegisterCmd(kServer, "alice", "pw", "cam01", kLocal, 4000, 4, id));
        else if (c.pending == kSipCmdInvite)
            op.addRequest(makeRelayInviteCmd(kServer, "cam01", "alice", "pw", kLocal, 12000, 12002, 96, id, "1&0"));
        else if (c.pending == kSipCmdRequest)
            op.addRequest(makeServerMessageCmd(kServer, "cam01", "alice", "pw", id, "text/xml", "<x/>"));
        // Stands in for the thread's turn: the queued command is sent and becomes pending. With
        // pending at -1 nothing was queued, and the count must stay 0.
        op.drainQueue();
        ASSERT_EQ(op.pendingCount(), c.pending < 0 ? 0u : 1u) << c.what;
        // Zeroed, so that the fields not set below are null or 0, and taken from the C heap
        // because eXosip_event_free releases it.
        eXosip_event_t* e = static_cast<eXosip_event_t*>(std::calloc(1, sizeof(eXosip_event_t)));
        e->type = c.type;
        e->request = parse(fill(c.request, id));
        e->response = parse(fill(c.response, id));
        e->tid = e->rid = e->did = e->cid = 1;
        op.handleEvent(e);
        // Frees the parsed request and response along with the event. This happens before the loop
        // runs, so whatever is read from the results below must not depend on the event still
        // existing.
        eXosip_event_free(e);
        loop.runUntilIdle();
        // Reduced to pairs so that one comparison covers the number of results, their order and
        // their values.
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const auto& r : rec->got)
            got.emplace_back(r->error(), r->cmdType());
        EXPECT_EQ(got, c.reports) << c.what;
        EXPECT_EQ(op.pendingCount(), c.pendingAfter) << c.what;
        EXPECT_EQ(op.registrationCount(), c.registrationsAfter) << c.what;
        EXPECT_EQ(op.callCount(), c.callsAfter) << c.what;
        // The case's loop is destroyed at the end of this pass, so the thread is bound back to the
        // main loop first.
        vq::RunLoop::main().bindToCurrentThread();
    }
}
