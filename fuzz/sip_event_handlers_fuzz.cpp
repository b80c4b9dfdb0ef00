// The SIP event thread's handlers on synthetic stack events made from the input, between the stack
// and the handlers: up to four records, each a byte for the event type, a byte for the ids, then
// the event's request and response texts, each ended by a NUL (an empty text: no message). Each
// input starts from an event thread without its thread whose lists hold a pending REGISTER
// (Call-ID reg@fuzz), INVITE (inv@fuzz) and MESSAGE (msg@fuzz), sent toward the loopback discard
// port. Nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <osipparser2/osip_parser.h>
#include <sip/Parser.h>
#include <sip/eXosip.h>

#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"

namespace {

using namespace vq::sdk;

struct Sink : SipOperationDelegate {
    size_t got = 0;
    void onReceiveSipMsg(const SipRespMsgRef& m) override { got += m->sipMsgStr() ? m->sipMsgStr()->size() : 1; }
};

osip_message_t* parse(const char* p, size_t n) {
    if (n == 0) return nullptr;
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return nullptr;
    if (osip_message_parse(m, p, n) != 0) {
        osip_message_free(m);
        return nullptr;
    }
    return m;
}

// The next NUL-ended text of the input.
bool text(const uint8_t*& p, const uint8_t* end, const char*& s, size_t& n) {
    const void* nul = std::memchr(p, 0, size_t(end - p));
    if (!nul) return false;
    s = reinterpret_cast<const char*>(p);
    n = size_t(static_cast<const uint8_t*>(nul) - p);
    p = static_cast<const uint8_t*>(nul) + 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vq::sip::initParser();
    vq::RunLoop loop;
    loop.bindToCurrentThread();
    SipOperation::Settings s;
    s.listenAddress = "127.0.0.1";
    s.resultLoop = &loop;
    SipOperation op(s);
    auto sink = std::make_shared<Sink>();
    op.setDelegate(sink);
    if (!op.openStack()) return 0;
    const SipServer server{"cam.example.com", "127.0.0.1", 9};
    op.addRequest(makeRegisterCmd(server, "alice", "pw", "cam01", "127.0.0.1", 4000, 4, "reg@fuzz"));
    op.addRequest(makeRelayInviteCmd(server, "cam01", "alice", "pw", "127.0.0.1", 12000, 12002, 96, "inv@fuzz", "1&0"));
    op.addRequest(makeServerMessageCmd(server, "cam01", "alice", "pw", "msg@fuzz", "text/xml", "<x/>"));
    op.drainQueue();

    const uint8_t* p = data;
    const uint8_t* end = data + size;
    for (int n = 0; n < 4 && end - p >= 2; ++n) {
        const int type = p[0] % EXOSIP_EVENT_COUNT;
        const int id = p[1] % 4; // 0: none; small ids name the stack's first registration, call, dialog
        p += 2;
        const char *req = nullptr, *resp = nullptr;
        size_t reqLen = 0, respLen = 0;
        if (!text(p, end, req, reqLen) || !text(p, end, resp, respLen)) break;
        auto* e = static_cast<eXosip_event_t*>(std::calloc(1, sizeof(eXosip_event_t)));
        if (!e) break;
        e->type = static_cast<eXosip_event_type_t>(type);
        e->request = parse(req, reqLen);
        e->response = parse(resp, respLen);
        e->tid = e->rid = e->cid = e->did = id;
        op.handleEvent(e);
        eXosip_event_free(e);
        loop.runUntilIdle();
    }
    op.stopEventThread();
    vq::RunLoop::main().bindToCurrentThread();
    return sink->got == size_t(-1) ? 1 : 0;
}
