#include "Incoming.h"

#include "Context.h"
#include "Dialogs.h"
#include "Events.h"

#include <cstring>

namespace vq::sip::incoming {

namespace {

constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, INFO";
constexpr const char* kAccept = "application/sdp, text/xml, application/xml, text/plain";
// Methods of the SIP extensions we know and do not implement (RFC 3261 8.2.1: 405, not 501).
constexpr const char* kKnownMethods[] = {"REGISTER", "SUBSCRIBE", "NOTIFY", "REFER", "PUBLISH", "UPDATE", "PRACK"};
constexpr const char* kMediaTypes[][2] = {
    {"application", "sdp"}, {"text", "xml"}, {"application", "xml"}, {"text", "plain"}};

bool oneOf(const char* method, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(method, n) == 0) return true;
    return false;
}

// What the UA core does with a new request: answer it (status) or hand it over (event).
struct Decision {
    int status = 0;
    eXosip_event_type_t event = EXOSIP_EVENT_COUNT;
    std::string unsupported; // 420: the option tags we do not support
    int did = 0, cid = 0;
};

std::string requireTags(const osip_message_t* m) {
    std::string tags;
    osip_header_t* h = nullptr;
    // The position given is where the search starts; the one returned is where it found one.
    for (int i = 0; (i = osip_message_header_get_byname(m, "require", i, &h)) >= 0 && h; ++i) {
        if (!h->hvalue || !*h->hvalue) continue;
        if (!tags.empty()) tags += ", ";
        tags += h->hvalue;
    }
    return tags;
}

bool acceptedBody(const osip_message_t* m) {
    if (osip_list_size(&m->bodies) == 0) return true;
    const osip_content_type_t* ct = m->content_type;
    if (!ct || !ct->type || !ct->subtype) return true; // bytes without a type are not refused
    for (const auto& t : kMediaTypes)
        if (osip_strcasecmp(ct->type, t[0]) == 0 && osip_strcasecmp(ct->subtype, t[1]) == 0) return true;
    return false;
}

// RFC 3261 8.2 in its order (method, Request-URI, merged request, Require, body), then the
// dialog the request names (12.2.2): what the application never sees is answered here.
Decision decide(eXosip_t* c, const osip_message_t* req) {
    Decision d;
    const char* method = req->sip_method;
    const bool handled = oneOf(method, {"INVITE", "CANCEL", "BYE", "OPTIONS", "MESSAGE", "INFO"});
    if (!handled) {
        d.status = 501;
        for (const char* known : kKnownMethods)
            if (std::strcmp(method, known) == 0) d.status = 405;
        return d;
    }
    if (!req->req_uri || !req->req_uri->scheme || osip_strcasecmp(req->req_uri->scheme, "sip") != 0) {
        d.status = 416;
        return d;
    }
    if (c->txs.merged(req)) {
        d.status = 482;
        return d;
    }
    if (!isMethod(req, "CANCEL")) {
        d.unsupported = requireTags(req);
        if (!d.unsupported.empty()) {
            d.status = 420;
            return d;
        }
    }
    if (!acceptedBody(req)) {
        d.status = 415;
        return d;
    }
    if (isMethod(req, "CANCEL")) return d; // matched to its INVITE by the caller
    if (tagOf(req->to).empty()) {
        if (isMethod(req, "OPTIONS"))
            d.status = 200;
        else if (isMethod(req, "INVITE"))
            d.event = EXOSIP_CALL_INVITE;
        else if (isMethod(req, "MESSAGE"))
            d.event = EXOSIP_MESSAGE_NEW;
        else
            d.status = 481; // BYE, INFO: no dialog without a To tag
        return d;
    }
    Dialog* dg = dialogs::forRequest(c, req);
    if (!dg) {
        d.status = 481;
        return d;
    }
    // RFC 3261 12.2.2: requests of the peer come in CSeq order.
    const uint32_t cseq = cseqNumber(req);
    if (dg->remoteCseqKnown && cseq < dg->remoteCseq) {
        d.status = 500;
        return d;
    }
    dg->remoteCseq = cseq;
    dg->remoteCseqKnown = true;
    if (isMethod(req, "OPTIONS")) {
        d.status = 200;
        return d;
    }
    if (isMethod(req, "BYE"))
        d.event = EXOSIP_CALL_CLOSED;
    else if (isMethod(req, "INVITE"))
        d.event = EXOSIP_CALL_REINVITE;
    else
        d.event = EXOSIP_CALL_MESSAGE_NEW; // INFO, MESSAGE
    // Only what the application is given belongs to its call: an answer of ours (out of order,
    // OPTIONS) leaves the call as it is.
    d.did = dg->did;
    d.cid = dg->cid;
    return d;
}

// Where the answers of req go, as the transaction layer needs it.
bool route(eXosip_t* c, Transaction& tx, const osip_message_t* req) {
    std::string host;
    int port = 0;
    if (!responseDestination(req, host, port)) return false;
    const int tid = tx.id;
    c->whenResolved(host, port, [c, tid](const sockaddr_in* to) {
        Transaction* t = c->txs.find(tid);
        if (!t) return;
        if (to)
            c->txs.destinationKnown(*t, *to);
        else
            c->txs.destinationFailed(*t);
    });
    return true;
}

void answerNow(eXosip_t* c, Transaction& tx, int status, const std::string& unsupported = {}) {
    MessagePtr a;
    if (buildAnswer(c, tx, status, a) != 0) return;
    if (status == 405 || (status == 200 && isMethod(tx.request.get(), "OPTIONS")))
        osip_message_set_allow(a.get(), kAllow);
    if (status == 415 || (status == 200 && isMethod(tx.request.get(), "OPTIONS")))
        osip_message_set_accept(a.get(), kAccept);
    if (status == 420) osip_message_set_unsupported(a.get(), unsupported.c_str());
    sendAnswer(c, tx, std::move(a));
}

} // namespace

void refuse(eXosip_t* c, const osip_message_t* req, int status) {
    std::string tag;
    MessagePtr a;
    if (vq::sip::buildAnswer(c, req, tag, status, a) != 0) return;
    std::string host;
    int port = 0;
    if (responseDestination(a.get(), host, port)) c->sendTo(host, port, toText(a.get()));
}

void onRequest(eXosip_t* c, MessagePtr req) {
    if (c->txs.absorbRequest(req.get())) return; // a retransmission, or the ACK of a failure answer
    if (isMethod(req.get(), "ACK")) {
        if (Dialog* dg = dialogs::forRequest(c, req.get())) dialogs::onAck(c, *dg, req.get());
        return;
    }
    const bool cancel = isMethod(req.get(), "CANCEL");
    // Refused without a transaction, so that a flood keeps nothing alive in the stack. A CANCEL
    // always gets through: it is what frees room.
    if (!cancel && c->txs.liveServer() >= c->maxTransactions) {
        ++c->stats.refused_503;
        refuse(c, req.get(), 503);
        return;
    }
    Decision d = decide(c, req.get());
    if (d.event != EXOSIP_EVENT_COUNT && c->txs.unanswered() >= kMaxUnanswered) {
        ++c->stats.refused_503;
        refuse(c, req.get(), 503);
        return;
    }
    std::string host;
    int port = 0;
    if (!responseDestination(req.get(), host, port)) return; // no way to answer it
    TxInfo info;
    info.kind = TxKind::Incoming;
    info.did = d.did;
    info.cid = d.cid;
    info.reinvite = d.event == EXOSIP_CALL_REINVITE;
    Transaction& tx = c->txs.createServer(std::move(req), info);
    if (!route(c, tx, tx.request.get())) {
        c->txs.terminate(tx);
        return;
    }
    if (cancel) {
        // CANCEL of an INVITE we still hold open: 200 to the CANCEL, 487 to the INVITE.
        Transaction* inv = c->txs.cancelled(tx.request.get());
        answerNow(c, tx, inv ? 200 : 481);
        if (inv) {
            events::push(c, EXOSIP_CALL_CANCELLED, &inv->info, inv->id, inv->request.get(), nullptr);
            answerNow(c, *inv, 487);
        }
        return;
    }
    if (d.status) {
        answerNow(c, tx, d.status, d.unsupported);
        return;
    }
    c->txs.handOver(tx);
    // An INVITE is answered 100 at once, so the caller stops resending it (RFC 3261 17.2.1).
    if (tx.type == TxType::Ist) answerNow(c, tx, 100);
    events::push(c, d.event, &tx.info, tx.id, tx.request.get(), nullptr);
}

void onAnswerDue(eXosip_t* c, Transaction& tx) {
    // The application kept it too long: a final answer frees its slot.
    const bool newCall = tx.type == TxType::Ist && tx.info.did == 0;
    answerNow(c, tx, newCall ? 480 : 500);
}

Transaction* pending(eXosip_t* c, int tid) {
    Transaction* tx = c->txs.find(tid);
    if (!tx || tx->isClient() || tx->answered || !tx->request) return nullptr;
    return tx;
}

int buildAnswer(eXosip_t* c, Transaction& tx, int status, MessagePtr& out) {
    int r = vq::sip::buildAnswer(c, tx.request.get(), tx.localTag, status, out);
    if (r != 0) return r;
    // The answers that make a dialog carry the INVITE's Record-Route (RFC 3261 12.1.1).
    if (tx.type == TxType::Ist && tx.info.did == 0 && status > 100 && status < 300)
        osip_list_clone(&tx.request->record_routes, &out->record_routes,
                        (int (*)(void*, void**))osip_record_route_clone);
    return OSIP_SUCCESS;
}

int sendAnswer(eXosip_t* c, Transaction& tx, MessagePtr answer) {
    if (!answer || !MSG_IS_RESPONSE(answer.get()) || answer->status_code < 100 || answer->status_code > 699)
        return OSIP_BADPARAMETER;
    const int status = answer->status_code;
    if (tx.type == TxType::Ist && status >= 200 && status < 300 && !dialogs::acceptInvite(c, tx, answer.get()))
        return OSIP_SYNTAXERROR;
    const bool byeDone = status >= 200 && isMethod(tx.request.get(), "BYE") && tx.info.cid > 0;
    const int cid = tx.info.cid;
    if (!c->txs.respond(tx, answer.get())) return OSIP_WRONG_STATE;
    if (byeDone) dialogs::releaseCall(c, cid);
    return OSIP_SUCCESS;
}

} // namespace vq::sip::incoming
