/*
 * Reads single fields out of libosip2 messages and builds the requests and answers the stack
 * sends. Field readers such as tagOf and cseqNumber give an empty or zero value when the message
 * or field is missing. The builders hold their work in a MessagePtr, so an early return frees a
 * half-built message. newRequestTo goes through newRequest, which starts from requestLine, while
 * sameTransaction and buildAnswer copy headers out of an earlier request. Via, Contact and Call-ID
 * take their address from localAddress.
 */
#include "Message.h"

#include "Context.h"

#include <foundation/Random.h>

#include <cstdlib>
#include <cstring>

namespace vq::sip {

MessagePtr newMessage() {
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return nullptr;
    return MessagePtr(m);
}

MessagePtr cloneMessage(const osip_message_t* m) {
    osip_message_t* copy = nullptr;
    if (!m || osip_message_clone(m, &copy) != 0) return nullptr;
    return MessagePtr(copy);
}

std::string toText(const osip_message_t* m) {
    char* buf = nullptr;
    size_t len = 0;
    if (!m || osip_message_to_str(const_cast<osip_message_t*>(m), &buf, &len) != 0 || !buf) return {};
    // The text is copied by its reported length, and the library's buffer then goes back through
    // osip_free, the counterpart of its allocator.
    std::string s(buf, len);
    osip_free(buf);
    return s;
}

std::string randomHex(int bytes) {
    return vq::randomHex(static_cast<size_t>(bytes));
}

bool breaksLine(const char* s) {
    // Null counts as harmless, which lets newRequest pass an absent route through the same check
    // as the other texts.
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

std::string tagOf(const osip_from_t* f) {
    osip_generic_param_t* p = nullptr;
    // The library's accessor macro hands a string literal to a char*; its function takes it as is.
    if (!f ||
        osip_generic_param_get_byname(&const_cast<osip_from_t*>(f)->gen_params, const_cast<char*>("tag"), &p) != 0 ||
        !p || !p->gvalue)
        return {};
    return p->gvalue;
}

std::string callIdText(const osip_message_t* m) {
    if (!m || !m->call_id || !m->call_id->number) return {};
    std::string id = m->call_id->number;
    // The library splits a Call-ID at the @: number "a1b2" and host "pc" give "a1b2@pc" again, and
    // without a host the number stands alone.
    if (m->call_id->host) id += std::string("@") + m->call_id->host;
    return id;
}

std::string userOf(const osip_message_t* m) {
    if (m && m->from && m->from->url && m->from->url->username) return m->from->url->username;
    return {};
}

uint32_t cseqNumber(const osip_message_t* m) {
    if (!m || !m->cseq || !m->cseq->number) return 0;
    // A number without leading digits gives 0, the same result as a missing CSeq.
    return static_cast<uint32_t>(std::strtoul(m->cseq->number, nullptr, 10));
}

void setCseqNumber(osip_message_t* m, uint32_t n) {
    if (!m || !m->cseq) return;
    // The message owns the old string, so it is freed before the pointer is replaced. The method
    // part of the CSeq stays as it was.
    osip_free(m->cseq->number);
    m->cseq->number = osip_strdup(std::to_string(n).c_str());
}

const char* cseqMethod(const osip_message_t* m) {
    return (m && m->cseq && m->cseq->method) ? m->cseq->method : "";
}

osip_via_t* topVia(const osip_message_t* m) {
    return m ? static_cast<osip_via_t*>(osip_list_get(&m->vias, 0)) : nullptr;
}

std::string viaParam(const osip_via_t* v, const char* name) {
    osip_generic_param_t* p = nullptr;
    if (!v || osip_via_param_get_byname(const_cast<osip_via_t*>(v), const_cast<char*>(name), &p) != 0 || !p ||
        !p->gvalue)
        return {};
    return p->gvalue;
}

std::string sentBy(const osip_via_t* v) {
    if (!v || !v->host) return {};
    // Filling in the default port makes a Via with no port and one with an explicit 5060 give the
    // same text, so both match the same transaction.
    return std::string(v->host) + ":" + ((v->port && *v->port) ? v->port : "5060");
}

std::string headerValue(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    // The library returns the position of the header it found, so only a negative result means
    // failure.
    if (!m || osip_message_header_get_byname(m, name, 0, &h) < 0 || !h || !h->hvalue) return {};
    return h->hvalue;
}

bool isMethod(const osip_message_t* m, const char* method) {
    return m && m->sip_method && std::strcmp(m->sip_method, method) == 0;
}

namespace {

// Leaves port untouched when the text is missing or empty, so the caller must set its default
// first. Otherwise the whole text has to be a number from 1 to 65535: "5070" is taken, while
// "5070x", "0" and "70000" return false.
bool portOf(const char* text, int& port) {
    if (!text || !*text) return true; // the default stays
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end || v <= 0 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

} // namespace

bool responseDestination(const osip_message_t* m, std::string& host, int& port) {
    const osip_via_t* v = topVia(m);
    if (!v || !v->host) return false;
    host = v->host;
    port = 5060;
    if (!portOf(v->port, port)) return false;
    if (std::string r = viaParam(v, "received"); !r.empty()) host = r;
    // A value in rport overrides the port of the Via: port 5062 with rport=40112 gives 40112. A
    // bare rport reads as empty and leaves 5062. On false, host and port may already have been
    // written and must not be used.
    if (std::string rp = viaParam(v, "rport"); !rp.empty() && !portOf(rp.c_str(), port)) return false;
    return true;
}

// Needs a non-null m. A Route without a URL is passed over in favour of the request URI, and the
// host may come back as a name that still has to be resolved.
bool nextHop(const osip_message_t* m, std::string& host, int& port) {
    osip_uri_t* u = m->req_uri;
    auto* r = static_cast<osip_route_t*>(osip_list_get(&m->routes, 0));
    if (r && r->url) u = r->url;
    if (!u || !u->host || !*u->host) return false;
    host = u->host;
    port = 5060;
    return portOf(u->port, port);
}

// ---- builders

std::string localAddress(eXosip_t* c) {
    // A configured masquerade address wins over the listening address. That one is used only when
    // the socket is bound to a specific address, since the wildcard address is of no use to a
    // peer.
    if (!c->masqueradeAddress.empty()) return c->masqueradeAddress;
    if (!c->transport.anyAddress() && !c->transport.listenIp().empty()) return c->transport.listenIp();
    // Guessing asks the kernel for a route: reused for a moment instead of asked per message.
    const int64_t now = vq::monotonicMs();
    if (c->localAddressAtMs < 0 || now - c->localAddressAtMs >= kLocalAddressTtlMs) {
        char buf[64];
        eXosip_guess_localip(c, AF_INET, buf, sizeof buf);
        c->localAddressCache = buf;
        c->localAddressAtMs = now;
    }
    return c->localAddressCache;
}

int localPort(eXosip_t* c) {
    return c->transport.port() < 0 ? 5060 : c->transport.port();
}

std::string viaText(eXosip_t* c) {
    // The z9hG4bK prefix marks the branch as unique in the sense of RFC 3261, and each call draws
    // a new one, so each call names a new transaction. The empty rport asks the peer to answer to
    // the port it saw the request come from.
    return "SIP/2.0/UDP " + localAddress(c) + ":" + std::to_string(localPort(c)) + ";rport;branch=z9hG4bK" +
           randomHex(10);
}

std::string contactFor(eXosip_t* c, const std::string& user) {
    std::string s = "<sip:";
    if (!user.empty()) s += user + "@";
    s += localAddress(c) + ":" + std::to_string(localPort(c)) + ">";
    return s;
}

void replaceVia(eXosip_t* c, osip_message_t* m) {
    // All old Vias go first, leaving the new one alone in the message. Its fresh branch makes a
    // copied request a new transaction rather than a retransmission.
    osip_list_special_free(&m->vias, (void (*)(void*))osip_via_free);
    osip_message_set_via(m, viaText(c).c_str());
}

void stripCredentials(osip_message_t* m) {
    osip_list_special_free(&m->authorizations, (void (*)(void*))osip_authorization_free);
    osip_list_special_free(&m->proxy_authorizations, (void (*)(void*))osip_authorization_free);
}

void setUserAgent(eXosip_t* c, osip_message_t* m) {
    if (!c->userAgent.empty()) osip_message_set_user_agent(m, c->userAgent.c_str());
}

MessagePtr requestLine(const char* method, const char* uri) {
    MessagePtr m = newMessage();
    osip_uri_t* u = nullptr;
    if (!m || osip_uri_init(&u) != 0) return nullptr;
    if (osip_uri_parse(u, uri) != 0) {
        // The URI is not attached to the message yet, so freeing the message would not free it.
        // From osip_message_set_uri on, the message owns it.
        osip_uri_free(u);
        return nullptr;
    }
    // The message keeps the pointer it is given and frees it later, hence the heap copies of
    // method and version.
    osip_message_set_method(m.get(), osip_strdup(method));
    osip_message_set_version(m.get(), osip_strdup("SIP/2.0"));
    osip_message_set_uri(m.get(), u);
    return m;
}

MessagePtr sameTransaction(const osip_message_t* invite, const char* method, const osip_to_t* to) {
    MessagePtr m = newMessage();
    osip_uri_t* uri = nullptr;
    if (!m || !invite || osip_uri_clone(invite->req_uri, &uri) != 0) return nullptr;
    osip_message_set_method(m.get(), osip_strdup(method));
    osip_message_set_version(m.get(), osip_strdup("SIP/2.0"));
    osip_message_set_uri(m.get(), uri);
    osip_via_t* via = nullptr;
    // The cloned Via keeps the INVITE's branch, by which the next hop matches the ACK or CANCEL to
    // it.
    if (topVia(invite) && osip_via_clone(topVia(invite), &via) == 0) osip_list_add(&m->vias, via, -1);
    osip_from_clone(invite->from, &m->from);
    osip_to_clone(to, &m->to);
    osip_call_id_clone(invite->call_id, &m->call_id);
    osip_list_clone(&invite->routes, &m->routes, (int (*)(void*, void**))osip_route_clone);
    // The number stays and the method changes: "7 INVITE" becomes "7 ACK".
    const std::string cseq = std::to_string(cseqNumber(invite)) + " " + method;
    osip_message_set_cseq(m.get(), cseq.c_str());
    osip_message_set_max_forwards(m.get(), "70");
    // The clone calls above are not checked one by one; a From, To, Call-ID or CSeq that failed to
    // copy shows up here as null.
    if (!m->from || !m->to || !m->call_id || !m->cseq) return nullptr;
    return m;
}

int newRequest(eXosip_t* c, MessagePtr& out, const char* method, const char* requestUri, const char* from,
               const char* to, const char* route) {
    // Cleared first and set only at the very end, so out is null after every error.
    out.reset();
    if (!method || !*method || !requestUri || !*requestUri || !from || !*from || !to || !*to) return OSIP_BADPARAMETER;
    for (const char* v : {method, requestUri, from, to, route})
        if (breaksLine(v)) return OSIP_BADPARAMETER;
    MessagePtr m = requestLine(method, requestUri);
    if (!m) return OSIP_SYNTAXERROR;
    if (osip_message_set_from(m.get(), from) != 0 || osip_message_set_to(m.get(), to) != 0 || !m->from || !m->to)
        return OSIP_SYNTAXERROR;
    osip_from_set_tag(m->from, osip_strdup(randomHex(5).c_str()));
    const std::string callId = randomHex(8) + "@" + localAddress(c);
    osip_message_set_call_id(m.get(), callId.c_str());
    const std::string cseq = std::string("1 ") + method;
    osip_message_set_cseq(m.get(), cseq.c_str());
    osip_message_set_via(m.get(), viaText(c).c_str());
    osip_message_set_max_forwards(m.get(), "70");
    if (route && *route && osip_message_set_route(m.get(), route) != 0) return OSIP_SYNTAXERROR;
    setUserAgent(c, m.get());
    out = std::move(m);
    return OSIP_SUCCESS;
}

int newRequestTo(eXosip_t* c, MessagePtr& out, const char* method, const char* from, const char* to,
                 const char* route) {
    osip_to_t* t = nullptr;
    osip_to_init(&t);
    char* uri = nullptr;
    if (!to || osip_to_parse(t, to) != 0 || !t->url || osip_uri_to_str(t->url, &uri) != 0) {
        osip_to_free(t);
        return OSIP_SYNTAXERROR;
    }
    // newRequest parses uri, so the text is released only after it returns.
    int r = newRequest(c, out, method, uri, from, to, route);
    osip_free(uri);
    osip_to_free(t);
    return r;
}

int buildAnswer(eXosip_t* c, const osip_message_t* req, std::string& localTag, int status, MessagePtr& out) {
    out.reset();
    if (!req || status < 100 || status > 699) return OSIP_BADPARAMETER;
    MessagePtr r = newMessage();
    if (!r) return OSIP_NOMEM;
    osip_message_set_version(r.get(), osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r.get(), status);
    const char* reason = osip_message_get_reason(status);
    osip_message_set_reason_phrase(r.get(), osip_strdup(reason ? reason : "Unknown"));
    osip_list_clone(&req->vias, &r->vias, (int (*)(void*, void**))osip_via_clone);
    osip_from_clone(req->from, &r->from);
    osip_to_clone(req->to, &r->to);
    osip_call_id_clone(req->call_id, &r->call_id);
    osip_cseq_clone(req->cseq, &r->cseq);
    if (!r->from || !r->to || !r->call_id || !r->cseq) return OSIP_NOMEM;
    // A 100 carries no tag of ours, and a To that already has one keeps it. Otherwise the first
    // answer fills localTag and later ones reuse it, so a 180 and the 200 after it show the peer
    // the same dialog.
    if (status > 100 && tagOf(r->to).empty()) {
        if (localTag.empty()) localTag = randomHex(5);
        osip_to_set_tag(r->to, osip_strdup(localTag.c_str()));
    }
    // The Contact of a 2xx tells the caller where to send its later requests in the dialog; its
    // user part is the one the INVITE was addressed to.
    if (isMethod(req, "INVITE") && status >= 200 && status < 300) {
        const std::string user = (req->req_uri && req->req_uri->username) ? req->req_uri->username : "";
        osip_message_set_contact(r.get(), contactFor(c, user).c_str());
    }
    setUserAgent(c, r.get());
    out = std::move(r);
    return OSIP_SUCCESS;
}

} // namespace vq::sip
