// SIP user agent over libosip2. One context per stack; everything runs on the thread that calls
// eXosip_event_wait (no internal thread), under the context's recursive lock. libosip2 keeps the
// transaction state machines; this file keeps registrations, calls, dialogs, credentials and the
// event queue, and moves datagrams through the pluggable transport.
#include "sip/eXosip.h"

#include "Digest.h"

#include <foundation/Clock.h>
#include <foundation/Random.h>

#include <osip2/osip_dialog.h>
#include <osip2/osip_time.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Defaults of the stack, in one place.
constexpr int kDefaultT1Ms = 500;
constexpr int kDefaultAuthRetries = 3;
constexpr int kDefaultMaxDatagram = 65507; // largest UDP payload over IPv4
constexpr int kRecvBufferSize = 65536;
constexpr int kMaxDatagramsPerPump = 64;
constexpr int kMaxPollSliceMs = 20;
constexpr int64_t kRefreshRetryMs = 10000; // pause before an automatic refresh that failed is retried
// Requests from peers that the caller has not answered yet; beyond this a new one is refused
// with 503 at once, so a flood of requests cannot grow the stack without bound.
constexpr int kMaxUnansweredIncoming = 256;
// Dialogs one INVITE may open (one per To tag of its answers); a peer that sends answers with
// ever new tags gets no further dialogs, so a call cannot grow without bound.
constexpr size_t kMaxDialogsPerCall = 16;
// Challenge counts of request chains; a chain whose last challenge nobody answered leaves its
// count behind, so beyond this many the old counts are forgotten.
constexpr size_t kMaxAuthChains = 64;
constexpr const char* kDefaultUserAgent = "RQ-IPCAM/1.0.0";
constexpr const char* kProbeAddress = "192.0.2.1"; // any routable address: only the route is asked

enum class TxKind { Register, Message, Invite, CallRequest, Cancel, Incoming };

struct Auth {
    std::string user, userid, passwd, ha1, realm;
};

struct Reg {
    int rid = 0;
    std::string from, proxy, contact;
    int expires = 0;              // expiry of the REGISTER as last sent, seconds
    osip_message_t* last = nullptr; // the REGISTER as last sent
    int cseq = 0;
    int64_t okAtMs = -1;          // when the last 2xx arrived
    int64_t autoAtMs = -1;        // when the last automatic refresh went out
    int granted = 0;              // expiry the registrar granted, seconds
    bool inProgress = false;
    ~Reg() {
        if (last) osip_message_free(last);
    }
};

struct Dialog {
    int did = 0;
    osip_dialog_t* d = nullptr;
    std::string remoteSdp;
    int inviteCseq = 0;            // CSeq of the INVITE whose 2xx the ACK answers
    osip_message_t* ack = nullptr; // last ACK sent, resent on a retransmitted 2xx
    bool confirmed = false;
    ~Dialog() {
        if (ack) osip_message_free(ack);
        if (d) osip_dialog_free(d);
    }
};

struct Call {
    int cid = 0;
    osip_transaction_t* ict = nullptr; // current initial INVITE transaction
    bool gotProvisional = false;
    bool cancelWanted = false;
    bool cancelSent = false;
    bool answered = false;
    std::vector<std::unique_ptr<Dialog>> dialogs;
};

struct TxInfo {
    eXosip_t* ctx = nullptr;
    TxKind kind = TxKind::Message;
    int rid = 0, cid = 0, did = 0;
    bool reinvite = false;
    bool answered = false;     // a final answer was handed to a server transaction
    std::string localTag;      // To tag of our answers to a request outside a dialog
};

} // namespace

struct eXosip_t {
    std::recursive_mutex mu;
    osip_t* osip = nullptr;
    int sock = -1;
    std::string listenIp;
    bool anyAddr = true;
    int port = -1;
    std::string ua = kDefaultUserAgent;
    int t1 = kDefaultT1Ms;
    int authMax = kDefaultAuthRetries;
    int maxDatagram = kDefaultMaxDatagram;
    int keepAliveMs = 0;
    int64_t lastKeepAliveMs = 0;
    const vq::Clock* clock = &vq::SystemClock::instance();
    eXosip_transport_hooks_t hooks{};
    std::deque<eXosip_event_t*> events;
    std::vector<Auth> auths;
    std::map<int, std::unique_ptr<Reg>> regs;
    std::map<int, std::unique_ptr<Call>> calls;
    std::map<int, osip_transaction_t*> txs;
    std::vector<osip_transaction_t*> dead;
    std::map<std::string, unsigned> nonceCount;
    std::map<std::string, int> authTries; // "Call-ID|method" -> challenges answered
    int nextRid = 1, nextCid = 1, nextDid = 1;
    int unansweredIncoming = 0; // server transactions the caller has not answered yet
    int executing = 0;          // depth of nested runs of the transactions
    std::vector<char> rxbuf;
};

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using namespace vq::sip;

int64_t nowMs(const eXosip_t* c) { return c->clock->nowUs() / 1000; }

std::string randomHex(int bytes) {
    std::string s;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        uint32_t r = vq::random32();
        s.push_back(hex[(r >> 4) & 15]);
        s.push_back(hex[r & 15]);
    }
    return s;
}

std::string localAddr(eXosip_t* c) {
    if (!c->anyAddr && !c->listenIp.empty()) return c->listenIp;
    char buf[64];
    eXosip_guess_localip(c, AF_INET, buf, sizeof buf);
    return buf;
}

std::string viaText(eXosip_t* c) {
    return "SIP/2.0/UDP " + localAddr(c) + ":" + std::to_string(c->port < 0 ? 5060 : c->port) +
           ";rport;branch=z9hG4bK" + randomHex(10);
}

void freeList(osip_list_t* l, void (*fn)(void*)) { osip_list_special_free(l, fn); }

void replaceVia(eXosip_t* c, osip_message_t* m) {
    freeList(&m->vias, (void (*)(void*))osip_via_free);
    osip_message_set_via(m, viaText(c).c_str());
}

void stripAuth(osip_message_t* m) {
    freeList(&m->authorizations, (void (*)(void*))osip_authorization_free);
    freeList(&m->proxy_authorizations, (void (*)(void*))osip_authorization_free);
}

void setCseqNumber(osip_message_t* m, int n) {
    if (!m->cseq) return;
    osip_free(m->cseq->number);
    m->cseq->number = osip_strdup(std::to_string(n).c_str());
}

int cseqNumber(const osip_message_t* m) {
    if (!m || !m->cseq || !m->cseq->number) return 0;
    return std::atoi(m->cseq->number);
}

std::string callIdText(const osip_message_t* m) {
    if (!m || !m->call_id) return {};
    char* s = nullptr;
    if (osip_call_id_to_str(m->call_id, &s) != 0 || !s) return {};
    std::string r(s);
    osip_free(s);
    return r;
}

std::string tagOf(osip_from_t* f) {
    if (!f) return {};
    osip_generic_param_t* p = nullptr;
    if (osip_from_get_tag(f, &p) != 0 || !p || !p->gvalue) return {};
    return p->gvalue;
}

std::string userOf(const osip_message_t* m) {
    if (m && m->from && m->from->url && m->from->url->username) return m->from->url->username;
    return {};
}

// A text that goes into a header must not end it and start another.
bool breaksLine(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Sets the request line, From (with a new tag), To, Call-ID, CSeq 1, Via, Max-Forwards, Route.
int newRequest(eXosip_t* c, osip_message_t** out, const char* method, const char* requestUri, const char* from,
               const char* to, const char* route) {
    *out = nullptr;
    if (!method || !*method || !requestUri || !*requestUri || !from || !*from || !to || !*to)
        return OSIP_BADPARAMETER;
    for (const char* v : {method, requestUri, from, to, route})
        if (breaksLine(v)) return OSIP_BADPARAMETER;
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return OSIP_NOMEM;
    osip_message_set_method(m, osip_strdup(method));
    osip_message_set_version(m, osip_strdup("SIP/2.0"));
    osip_uri_t* uri = nullptr;
    osip_uri_init(&uri);
    if (osip_uri_parse(uri, requestUri) != 0) {
        osip_uri_free(uri);
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    osip_message_set_uri(m, uri);
    if (osip_message_set_from(m, from) != 0 || osip_message_set_to(m, to) != 0 || !m->from || !m->to) {
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    osip_from_set_tag(m->from, osip_strdup(randomHex(5).c_str()));
    std::string cid = randomHex(8) + "@" + localAddr(c);
    osip_message_set_call_id(m, cid.c_str());
    std::string cseq = std::string("1 ") + method;
    osip_message_set_cseq(m, cseq.c_str());
    osip_message_set_via(m, viaText(c).c_str());
    osip_message_set_max_forwards(m, "70");
    if (route && *route) {
        if (osip_message_set_route(m, route) != 0) {
            osip_message_free(m);
            return OSIP_SYNTAXERROR;
        }
    }
    if (!c->ua.empty()) osip_message_set_user_agent(m, c->ua.c_str());
    *out = m;
    return OSIP_SUCCESS;
}

// A new request whose request URI is the address inside the To value.
int newRequestTo(eXosip_t* c, osip_message_t** out, const char* method, const char* from, const char* to,
                 const char* route) {
    osip_to_t* t = nullptr;
    osip_to_init(&t);
    char* uri = nullptr;
    if (osip_to_parse(t, to) != 0 || !t->url || osip_uri_to_str(t->url, &uri) != 0) {
        osip_to_free(t);
        return OSIP_SYNTAXERROR;
    }
    int r = newRequest(c, out, method, uri, from, to, route);
    osip_free(uri);
    osip_to_free(t);
    return r;
}

std::string contactFor(eXosip_t* c, const std::string& user) {
    std::string s = "<sip:";
    if (!user.empty()) s += user + "@";
    s += localAddr(c) + ":" + std::to_string(c->port < 0 ? 5060 : c->port) + ">";
    return s;
}

// Next hop of a request: the first Route, else the request URI.
bool nextHop(const osip_message_t* m, std::string& host, int& port) {
    osip_uri_t* u = m->req_uri;
    osip_route_t* r = (osip_route_t*)osip_list_get(&m->routes, 0);
    if (r && r->url) u = r->url;
    if (!u || !u->host || !*u->host) return false;
    host = u->host;
    port = (u->port && *u->port) ? std::atoi(u->port) : 5060;
    return port > 0 && port < 65536;
}

bool resolve(const std::string& host, int port, sockaddr_in& sa) {
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

int sendRaw(eXosip_t* c, const char* data, size_t len, const std::string& host, int port) {
    if (c->sock < 0) return -1;
    sockaddr_in sa;
    if (!resolve(host, port, sa)) return -1;
    int n;
    if (c->hooks.sendto)
        n = c->hooks.sendto(c->sock, data, static_cast<int>(len), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa,
                            c->hooks.user);
    else
        n = static_cast<int>(::sendto(c->sock, data, len, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    return n < 0 ? -1 : 0;
}

int sendMessage(eXosip_t* c, osip_message_t* m, const std::string& host, int port) {
    char* buf = nullptr;
    size_t len = 0;
    if (osip_message_to_str(m, &buf, &len) != 0 || !buf) return -1;
    int r = sendRaw(c, buf, len, host, port);
    osip_free(buf);
    return r;
}

// Where an answer goes: the top Via, with received and rport when the sender was behind a NAT.
bool responseDestination(const osip_message_t* m, std::string& host, int& port) {
    osip_via_t* v = (osip_via_t*)osip_list_get(&m->vias, 0);
    if (!v || !v->host) return false;
    host = v->host;
    port = (v->port && *v->port) ? std::atoi(v->port) : 5060;
    osip_generic_param_t* p = nullptr;
    if (osip_via_param_get_byname(v, (char*)"received", &p) == 0 && p && p->gvalue) host = p->gvalue;
    p = nullptr;
    if (osip_via_param_get_byname(v, (char*)"rport", &p) == 0 && p && p->gvalue && *p->gvalue)
        port = std::atoi(p->gvalue);
    return port > 0 && port < 65536;
}

TxInfo* infoOf(osip_transaction_t* tr) {
    return tr ? static_cast<TxInfo*>(osip_transaction_get_your_instance(tr)) : nullptr;
}

int cbSend(osip_transaction_t* tr, osip_message_t* sip, char* host, int port, int) {
    TxInfo* ti = infoOf(tr);
    if (!ti || !sip) return -1;
    eXosip_t* c = ti->ctx;
    std::string h;
    int p = 0;
    if (MSG_IS_RESPONSE(sip)) {
        if (!responseDestination(sip, h, p)) return -1;
    } else {
        if (!host) return -1;
        h = host;
        p = port;
    }
    return sendMessage(c, sip, h, p);
}

// Scales the transaction timers to our T1 (tests shorten it; the state machines stay libosip2's).
void scaleTimers(eXosip_t* c, osip_transaction_t* tr) {
    if (c->t1 == kDefaultT1Ms) return;
    const int t1 = c->t1, t4 = c->t1 * 10;
    timeval now;
    osip_gettimeofday(&now, nullptr);
    auto restart = [&](timeval& start, int len) {
        if (start.tv_sec == -1) return;
        start = now;
        add_gettimeofday(&start, len);
    };
    if (tr->ict_context) {
        tr->ict_context->timer_a_length = t1;
        tr->ict_context->timer_b_length = 64 * t1;
        tr->ict_context->timer_d_length = 64 * t1;
        restart(tr->ict_context->timer_a_start, t1);
        restart(tr->ict_context->timer_b_start, 64 * t1);
    }
    if (tr->nict_context) {
        tr->nict_context->timer_e_length = t1;
        tr->nict_context->timer_f_length = 64 * t1;
        tr->nict_context->timer_k_length = t4;
        restart(tr->nict_context->timer_e_start, t1);
        restart(tr->nict_context->timer_f_start, 64 * t1);
    }
    if (tr->ist_context) {
        tr->ist_context->timer_g_length = 2 * t1;
        tr->ist_context->timer_h_length = 64 * t1;
        tr->ist_context->timer_i_length = t4;
    }
    if (tr->nist_context) tr->nist_context->timer_j_length = 64 * t1;
}

eXosip_event_t* newEvent(eXosip_event_type_t type, const TxInfo* ti, osip_transaction_t* tr,
                         const osip_message_t* req, const osip_message_t* resp) {
    auto* e = static_cast<eXosip_event_t*>(std::calloc(1, sizeof(eXosip_event_t)));
    if (!e) return nullptr;
    e->type = type;
    std::snprintf(e->textinfo, sizeof e->textinfo, "%s", eXosip_event_type_name(type));
    if (tr) e->tid = tr->transactionid;
    if (ti) {
        e->rid = ti->rid;
        e->cid = ti->cid;
        e->did = ti->did;
    }
    if (req) osip_message_clone(req, &e->request);
    if (resp) {
        osip_message_clone(resp, &e->response);
        e->ss_status = resp->status_code;
    }
    return e;
}

void push(eXosip_t* c, eXosip_event_t* e) {
    if (e) c->events.push_back(e);
}

Call* findCall(eXosip_t* c, int cid) {
    auto it = c->calls.find(cid);
    return it == c->calls.end() ? nullptr : it->second.get();
}

Dialog* findDialog(eXosip_t* c, int did, Call** owner = nullptr) {
    for (auto& [cid, call] : c->calls)
        for (auto& d : call->dialogs)
            if (d->did == did) {
                if (owner) *owner = call.get();
                return d.get();
            }
    return nullptr;
}

void releaseCall(eXosip_t* c, int cid) {
    auto it = c->calls.find(cid);
    if (it == c->calls.end()) return;
    TxInfo ti;
    ti.cid = cid;
    push(c, newEvent(EXOSIP_CALL_RELEASED, &ti, nullptr, nullptr, nullptr));
    // Transactions still running for this call keep their ids but find no call any more.
    c->calls.erase(it);
}

void keepSdp(Dialog* dg, const osip_message_t* m) {
    osip_body_t* body = nullptr;
    if (osip_message_get_body(m, 0, &body) != 0 || !body || !body->body || body->length == 0) return;
    osip_content_type_t* ct = m->content_type;
    if (ct && ct->type && ct->subtype &&
        !(osip_strcasecmp(ct->type, "application") == 0 && osip_strcasecmp(ct->subtype, "sdp") == 0))
        return;
    dg->remoteSdp.assign(body->body, body->length);
}

Dialog* dialogForResponse(eXosip_t* c, Call* call, osip_message_t* resp) {
    std::string tag = tagOf(resp->to);
    if (tag.empty()) return nullptr;
    for (auto& d : call->dialogs)
        if (d->d && d->d->remote_tag && tag == d->d->remote_tag) return d.get();
    if (call->dialogs.size() >= kMaxDialogsPerCall) return nullptr;
    osip_dialog_t* od = nullptr;
    if (osip_dialog_init_as_uac(&od, resp) != 0 || !od) return nullptr;
    auto dg = std::make_unique<Dialog>();
    dg->did = c->nextDid++;
    dg->d = od;
    osip_dialog_set_state(od, MSG_IS_STATUS_2XX(resp) ? DIALOG_CONFIRMED : DIALOG_EARLY);
    call->dialogs.push_back(std::move(dg));
    return call->dialogs.back().get();
}

eXosip_event_type_t failureType(int status, eXosip_event_type_t redirected) {
    // The four failure kinds follow each other in every family of events.
    if (status < 400) return redirected;
    if (status < 500) return static_cast<eXosip_event_type_t>(redirected + 1);
    if (status < 600) return static_cast<eXosip_event_type_t>(redirected + 2);
    return static_cast<eXosip_event_type_t>(redirected + 3);
}

std::string chainKey(const osip_message_t* m) {
    return callIdText(m) + "|" + (m && m->cseq && m->cseq->method ? m->cseq->method : "");
}

void endAuthChain(eXosip_t* c, const osip_message_t* req, int status) {
    if (status != 401 && status != 407) c->authTries.erase(chainKey(req));
}

void sendCancel(eXosip_t* c, Call* call);

void onIctStatus(int, osip_transaction_t* tr, osip_message_t* resp) {
    TxInfo* ti = infoOf(tr);
    if (!ti || !resp) return;
    eXosip_t* c = ti->ctx;
    Call* call = findCall(c, ti->cid);
    if (!call) return;
    const int st = resp->status_code;
    if (st >= 200) endAuthChain(c, tr->orig_request, st);
    if (ti->reinvite) {
        if (st < 200) return;
        Dialog* dg = findDialog(c, ti->did);
        if (st < 300) {
            if (dg) {
                keepSdp(dg, resp);
                dg->inviteCseq = cseqNumber(resp);
                osip_contact_t* ct = nullptr;
                if (dg->d && osip_message_get_contact(resp, 0, &ct) >= 0 && ct) {
                    osip_contact_t* copy = nullptr;
                    if (osip_contact_clone(ct, &copy) == 0) {
                        osip_contact_free(dg->d->remote_contact_uri);
                        dg->d->remote_contact_uri = copy;
                    }
                }
            }
            push(c, newEvent(EXOSIP_CALL_ANSWERED, ti, tr, tr->orig_request, resp));
        } else {
            push(c, newEvent(failureType(st, EXOSIP_CALL_REDIRECTED), ti, tr, tr->orig_request, resp));
        }
        return;
    }
    if (st < 200) {
        call->gotProvisional = true;
        Dialog* dg = st > 100 ? dialogForResponse(c, call, resp) : nullptr;
        if (dg) keepSdp(dg, resp);
        TxInfo e = *ti;
        e.did = dg ? dg->did : 0;
        push(c, newEvent(st == 180 || st == 183 ? EXOSIP_CALL_RINGING : EXOSIP_CALL_PROCEEDING, &e, tr,
                         tr->orig_request, resp));
        if (call->cancelWanted && !call->cancelSent) sendCancel(c, call);
        return;
    }
    if (st < 300) {
        Dialog* dg = dialogForResponse(c, call, resp);
        TxInfo e = *ti;
        if (dg) {
            if (!dg->confirmed && dg->d) {
                osip_dialog_update_route_set_as_uac(dg->d, resp);
                osip_dialog_set_state(dg->d, DIALOG_CONFIRMED);
            }
            dg->confirmed = true;
            dg->inviteCseq = cseqNumber(resp);
            keepSdp(dg, resp);
            e.did = dg->did;
        }
        call->answered = true;
        push(c, newEvent(EXOSIP_CALL_ANSWERED, &e, tr, tr->orig_request, resp));
        return;
    }
    TxInfo e = *ti;
    for (auto& d : call->dialogs)
        if (d->d && d->d->remote_tag && tagOf(resp->to) == d->d->remote_tag) e.did = d->did;
    push(c, newEvent(failureType(st, EXOSIP_CALL_REDIRECTED), &e, tr, tr->orig_request, resp));
    // A challenge may still be answered by the caller; the call then lives on with a new INVITE.
    if (st != 401 && st != 407 && !call->answered) releaseCall(c, call->cid);
}

// The expiry the registrar granted: the expires parameter of our own binding among the
// answer's contacts, else its Expires header, else what we asked for.
int grantedExpiry(eXosip_t* c, const Reg* r, const osip_message_t* resp) {
    const std::string host = localAddr(c);
    const int port = c->port < 0 ? 5060 : c->port;
    for (int i = 0;; ++i) {
        osip_contact_t* ct = nullptr;
        if (osip_message_get_contact(resp, i, &ct) < 0 || !ct) break;
        if (!ct->url || !ct->url->host || host != ct->url->host) continue;
        if ((ct->url->port ? std::atoi(ct->url->port) : 5060) != port) continue;
        osip_generic_param_t* p = nullptr;
        if (osip_contact_param_get_byname(ct, (char*)"expires", &p) == 0 && p && p->gvalue) return std::atoi(p->gvalue);
    }
    osip_header_t* h = nullptr;
    if (osip_message_header_get_byname(resp, "expires", 0, &h) >= 0 && h && h->hvalue) return std::atoi(h->hvalue);
    return r->expires;
}

void onNictStatus(int, osip_transaction_t* tr, osip_message_t* resp) {
    TxInfo* ti = infoOf(tr);
    if (!ti || !resp) return;
    eXosip_t* c = ti->ctx;
    const int st = resp->status_code;
    if (st >= 200) endAuthChain(c, tr->orig_request, st);
    switch (ti->kind) {
    case TxKind::Register: {
        if (st < 200) return;
        auto it = c->regs.find(ti->rid);
        if (it != c->regs.end()) {
            Reg* r = it->second.get();
            r->inProgress = false;
            if (st < 300) {
                r->okAtMs = nowMs(c);
                r->granted = std::max(0, grantedExpiry(c, r, resp));
            }
        }
        push(c, newEvent(st < 300 ? EXOSIP_REGISTRATION_SUCCESS : EXOSIP_REGISTRATION_FAILURE, ti, tr,
                         tr->orig_request, resp));
        return;
    }
    case TxKind::Message:
        if (st < 200)
            push(c, newEvent(EXOSIP_MESSAGE_PROCEEDING, ti, tr, tr->orig_request, resp));
        else if (st < 300)
            push(c, newEvent(EXOSIP_MESSAGE_ANSWERED, ti, tr, tr->orig_request, resp));
        else
            push(c, newEvent(failureType(st, EXOSIP_MESSAGE_REDIRECTED), ti, tr, tr->orig_request, resp));
        return;
    case TxKind::CallRequest: {
        if (st < 200) {
            push(c, newEvent(EXOSIP_CALL_MESSAGE_PROCEEDING, ti, tr, tr->orig_request, resp));
            return;
        }
        push(c, newEvent(st < 300 ? EXOSIP_CALL_MESSAGE_ANSWERED : failureType(st, EXOSIP_CALL_MESSAGE_REDIRECTED),
                         ti, tr, tr->orig_request, resp));
        const bool bye = tr->orig_request && MSG_IS_BYE(tr->orig_request);
        if (bye && st != 401 && st != 407) releaseCall(c, ti->cid);
        return;
    }
    default:
        return;
    }
}

void onTimeout(int type, osip_transaction_t* tr, osip_message_t*) {
    TxInfo* ti = infoOf(tr);
    if (!ti) return;
    eXosip_t* c = ti->ctx;
    c->authTries.erase(chainKey(tr->orig_request));
    if (type == OSIP_ICT_STATUS_TIMEOUT) {
        if (ti->reinvite) {
            push(c, newEvent(EXOSIP_CALL_TIMEOUT, ti, tr, tr->orig_request, nullptr));
        } else if (Call* call = findCall(c, ti->cid); call && call->ict == tr) {
            push(c, newEvent(EXOSIP_CALL_NOANSWER, ti, tr, tr->orig_request, nullptr));
            releaseCall(c, ti->cid);
        }
        return;
    }
    switch (ti->kind) {
    case TxKind::Register:
        if (auto it = c->regs.find(ti->rid); it != c->regs.end()) it->second->inProgress = false;
        push(c, newEvent(EXOSIP_REGISTRATION_FAILURE, ti, tr, tr->orig_request, nullptr));
        break;
    case TxKind::Message:
        push(c, newEvent(EXOSIP_MESSAGE_REQUESTFAILURE, ti, tr, tr->orig_request, nullptr));
        break;
    case TxKind::CallRequest:
        push(c, newEvent(EXOSIP_CALL_MESSAGE_REQUESTFAILURE, ti, tr, tr->orig_request, nullptr));
        if (tr->orig_request && MSG_IS_BYE(tr->orig_request)) releaseCall(c, ti->cid);
        break;
    default:
        break;
    }
}

void onTransportError(int type, osip_transaction_t* tr, int) {
    if (type == OSIP_ICT_TRANSPORT_ERROR) onTimeout(OSIP_ICT_STATUS_TIMEOUT, tr, nullptr);
    else if (type == OSIP_NICT_TRANSPORT_ERROR) onTimeout(OSIP_NICT_STATUS_TIMEOUT, tr, nullptr);
}

void onKill(int, osip_transaction_t* tr) {
    TxInfo* ti = infoOf(tr);
    if (!ti) return;
    eXosip_t* c = ti->ctx;
    // An initial INVITE that ended on a challenge nobody answered leaves a call without future.
    if (ti->kind == TxKind::Invite && !ti->reinvite)
        if (Call* call = findCall(c, ti->cid); call && call->ict == tr && !call->answered) releaseCall(c, ti->cid);
    c->dead.push_back(tr);
}

void freeTransaction(eXosip_t* c, osip_transaction_t* tr) {
    TxInfo* ti = infoOf(tr);
    if (ti && ti->kind == TxKind::Incoming && !ti->answered) --c->unansweredIncoming;
    c->txs.erase(tr->transactionid);
    for (auto& [cid, call] : c->calls)
        if (call->ict == tr) call->ict = nullptr;
    osip_transaction_set_your_instance(tr, nullptr);
    osip_transaction_free(tr);
    delete ti;
}

void collect(eXosip_t* c) {
    std::vector<osip_transaction_t*> dead;
    dead.swap(c->dead);
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
    for (auto* tr : dead) freeTransaction(c, tr);
}

void execute(eXosip_t* c) {
    // A callback may start a transaction (a CANCEL on the first 180), which runs this again while
    // libosip2 walks its copy of a transaction list: only the outermost run frees transactions.
    ++c->executing;
    osip_timers_ict_execute(c->osip);
    osip_timers_nict_execute(c->osip);
    osip_timers_ist_execute(c->osip);
    osip_timers_nist_execute(c->osip);
    osip_ict_execute(c->osip);
    osip_nict_execute(c->osip);
    osip_ist_execute(c->osip);
    osip_nist_execute(c->osip);
    if (--c->executing == 0) collect(c);
}

// Starts a client transaction for m (which it takes) and runs it once, so it goes out now.
int startClient(eXosip_t* c, osip_message_t* m, const TxInfo& info) {
    std::string host;
    int port = 0;
    if (!nextHop(m, host, port)) {
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    sockaddr_in sa;
    if (!resolve(host, port, sa)) {
        osip_message_free(m);
        return OSIP_UNKNOWN_HOST;
    }
    const bool invite = MSG_IS_INVITE(m);
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, invite ? ICT : NICT, c->osip, m) != 0 || !tr) {
        osip_message_free(m);
        return OSIP_UNDEFINED_ERROR;
    }
    if (invite) osip_ict_set_destination(tr->ict_context, osip_strdup(host.c_str()), port);
    else osip_nict_set_destination(tr->nict_context, osip_strdup(host.c_str()), port);
    scaleTimers(c, tr);
    auto* ti = new TxInfo(info);
    ti->ctx = c;
    osip_transaction_set_your_instance(tr, ti);
    c->txs[tr->transactionid] = tr;
    // The call learns its INVITE transaction before it runs: a send that fails at once ends it.
    if (info.kind == TxKind::Invite && !info.reinvite)
        if (Call* call = findCall(c, info.cid)) call->ict = tr;
    osip_event_t* ev = osip_new_outgoing_sipmessage(m);
    ev->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, ev);
    const int tid = tr->transactionid;
    execute(c);
    return tid;
}

osip_transaction_t* liveTransaction(eXosip_t* c, int tid) {
    auto it = c->txs.find(tid);
    if (it == c->txs.end()) return nullptr;
    for (auto* d : c->dead)
        if (d == it->second) return nullptr;
    return it->second;
}

// ---- requests inside a dialog

int buildInDialog(eXosip_t* c, Dialog* dg, const char* method, int cseq, osip_message_t** out) {
    *out = nullptr;
    osip_dialog_t* d = dg->d;
    if (!d || !d->remote_uri || !d->local_uri || !d->call_id) return OSIP_WRONG_STATE;
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return OSIP_NOMEM;
    osip_message_set_method(m, osip_strdup(method));
    osip_message_set_version(m, osip_strdup("SIP/2.0"));
    osip_uri_t* uri = nullptr;
    if (d->remote_contact_uri && d->remote_contact_uri->url)
        osip_uri_clone(d->remote_contact_uri->url, &uri);
    else if (d->remote_uri->url)
        osip_uri_clone(d->remote_uri->url, &uri);
    if (!uri) {
        osip_message_free(m);
        return OSIP_WRONG_STATE;
    }
    osip_message_set_uri(m, uri);
    osip_from_clone(d->remote_uri, &m->to);
    osip_from_clone(d->local_uri, &m->from);
    if (!m->to || !m->from) {
        osip_message_free(m);
        return OSIP_NOMEM;
    }
    if (d->remote_tag && tagOf(m->to).empty()) osip_to_set_tag(m->to, osip_strdup(d->remote_tag));
    if (d->local_tag && tagOf(m->from).empty()) osip_from_set_tag(m->from, osip_strdup(d->local_tag));
    osip_message_set_call_id(m, d->call_id);
    std::string cs = std::to_string(cseq) + " " + method;
    osip_message_set_cseq(m, cs.c_str());
    osip_message_set_via(m, viaText(c).c_str());
    osip_message_set_max_forwards(m, "70");
    for (int i = 0; i < osip_list_size(&d->route_set); ++i) {
        auto* rr = (osip_record_route_t*)osip_list_get(&d->route_set, i);
        osip_route_t* r = nullptr;
        if (rr && osip_from_clone(rr, &r) == 0) osip_list_add(&m->routes, r, -1);
    }
    if (std::strcmp(method, "INVITE") == 0) osip_message_set_contact(m, contactFor(c, userOf(m)).c_str());
    if (!c->ua.empty()) osip_message_set_user_agent(m, c->ua.c_str());
    *out = m;
    return OSIP_SUCCESS;
}

void sendCancel(eXosip_t* c, Call* call) {
    osip_message_t* inv = call->ict ? call->ict->orig_request : nullptr;
    if (!inv) return;
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return;
    osip_message_set_method(m, osip_strdup("CANCEL"));
    osip_message_set_version(m, osip_strdup("SIP/2.0"));
    osip_uri_t* uri = nullptr;
    osip_uri_clone(inv->req_uri, &uri);
    osip_message_set_uri(m, uri);
    osip_via_t* v = (osip_via_t*)osip_list_get(&inv->vias, 0);
    osip_via_t* vc = nullptr;
    if (v && osip_via_clone(v, &vc) == 0) osip_list_add(&m->vias, vc, -1);
    osip_from_clone(inv->from, &m->from);
    osip_to_clone(inv->to, &m->to);
    osip_call_id_clone(inv->call_id, &m->call_id);
    std::string cs = std::to_string(cseqNumber(inv)) + " CANCEL";
    osip_message_set_cseq(m, cs.c_str());
    osip_list_clone(&inv->routes, &m->routes, (int (*)(void*, void**))osip_route_clone);
    osip_message_set_max_forwards(m, "70");
    if (!c->ua.empty()) osip_message_set_user_agent(m, c->ua.c_str());
    TxInfo info;
    info.kind = TxKind::Cancel;
    info.cid = call->cid;
    call->cancelSent = true;
    startClient(c, m, info);
}

// ---- incoming datagrams

bool allDigits(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The stack only looks at messages that carry what every later step reads.
bool wellFormed(const osip_message_t* m) {
    if (!m->call_id || !m->call_id->number || !m->cseq || !m->cseq->method || !allDigits(m->cseq->number))
        return false;
    if (std::strlen(m->cseq->number) > 9) return false;
    if (!m->from || !m->from->url || !m->to || !m->to->url) return false;
    osip_via_t* v = (osip_via_t*)osip_list_get(&m->vias, 0);
    if (!v || !v->host || !v->protocol) return false;
    if (MSG_IS_RESPONSE(m)) return m->status_code >= 100 && m->status_code <= 699;
    if (!m->sip_method || !m->req_uri) return false;
    return std::strcmp(m->sip_method, m->cseq->method) == 0;
}

Dialog* dialogForRequest(eXosip_t* c, const osip_message_t* m, Call** owner) {
    std::string cid = callIdText(m), ft = tagOf(m->from), tt = tagOf(m->to);
    if (tt.empty()) return nullptr;
    for (auto& [id, call] : c->calls)
        for (auto& d : call->dialogs) {
            osip_dialog_t* od = d->d;
            if (!od || !od->call_id || !od->local_tag || !od->remote_tag) continue;
            if (cid == od->call_id && ft == od->remote_tag && tt == od->local_tag) {
                *owner = call.get();
                return d.get();
            }
        }
    return nullptr;
}

int answerNow(eXosip_t* c, osip_transaction_t* tr, int status);
void answerStateless(eXosip_t* c, const osip_message_t* req, int status);

void onResponse(eXosip_t* c, osip_event_t* ev) {
    if (osip_find_transaction_and_add_event(c->osip, ev) == 0) return;
    osip_message_t* m = ev->sip;
    // A 2xx to an INVITE outlives its transaction: answer its retransmissions with our ACK again.
    if (MSG_IS_STATUS_2XX(m) && std::strcmp(m->cseq->method, "INVITE") == 0) {
        std::string tag = tagOf(m->to);
        for (auto& [id, call] : c->calls)
            for (auto& d : call->dialogs)
                if (d->ack && d->d && d->d->remote_tag && tag == d->d->remote_tag &&
                    d->inviteCseq == cseqNumber(m) && callIdText(m) == (d->d->call_id ? d->d->call_id : "")) {
                    std::string host;
                    int port;
                    if (nextHop(d->ack, host, port)) sendMessage(c, d->ack, host, port);
                }
    }
    osip_event_free(ev);
}

void onRequest(eXosip_t* c, osip_event_t* ev) {
    osip_message_t* m = ev->sip;
    if (MSG_IS_ACK(m)) {
        if (osip_find_transaction_and_add_event(c->osip, ev) == 0) return;
        Call* call = nullptr;
        if (Dialog* dg = dialogForRequest(c, m, &call)) {
            TxInfo ti;
            ti.cid = call->cid;
            ti.did = dg->did;
            eXosip_event_t* e = newEvent(EXOSIP_CALL_ACK, &ti, nullptr, nullptr, nullptr);
            if (e) osip_message_clone(m, &e->ack);
            push(c, e);
        }
        osip_event_free(ev);
        return;
    }
    if (osip_find_transaction_and_add_event(c->osip, ev) == 0) return; // a retransmission
    if (c->unansweredIncoming >= kMaxUnansweredIncoming) {
        // Refused without a transaction, so that a flood keeps nothing alive in the stack.
        answerStateless(c, m, 503);
        osip_event_free(ev);
        return;
    }
    osip_transaction_t* tr = osip_create_transaction(c->osip, ev);
    if (!tr) {
        osip_event_free(ev);
        return;
    }
    scaleTimers(c, tr);
    auto* ti = new TxInfo;
    ti->ctx = c;
    ti->kind = TxKind::Incoming;
    ++c->unansweredIncoming;
    osip_transaction_set_your_instance(tr, ti);
    c->txs[tr->transactionid] = tr;
    ev->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, ev); // the transaction owns m from here
    // Run it once so the request becomes the transaction's own before anyone answers it.
    const int tid = tr->transactionid;
    execute(c);
    if (!liveTransaction(c, tid)) return;

    Call* call = nullptr;
    Dialog* dg = dialogForRequest(c, m, &call);
    if (dg) {
        ti->cid = call->cid;
        ti->did = dg->did;
        if (dg->d) dg->d->remote_cseq = cseqNumber(m);
        eXosip_event_type_t t = MSG_IS_BYE(m)      ? EXOSIP_CALL_CLOSED
                                : MSG_IS_INVITE(m) ? EXOSIP_CALL_REINVITE
                                                   : EXOSIP_CALL_MESSAGE_NEW;
        push(c, newEvent(t, ti, tr, m, nullptr));
        return;
    }
    if (MSG_IS_CANCEL(m)) {
        // CANCEL of an INVITE we still hold open: 200 to the CANCEL, 487 to the INVITE.
        osip_via_t* v = (osip_via_t*)osip_list_get(&m->vias, 0);
        osip_generic_param_t* br = nullptr;
        osip_via_param_get_byname(v, (char*)"branch", &br);
        osip_transaction_t* found = nullptr;
        for (auto& [id, t] : c->txs) {
            TxInfo* oi = infoOf(t);
            if (t == tr || !oi || oi->kind != TxKind::Incoming || oi->answered || !t->orig_request ||
                !MSG_IS_INVITE(t->orig_request))
                continue;
            osip_via_t* ov = (osip_via_t*)osip_list_get(&t->orig_request->vias, 0);
            osip_generic_param_t* obr = nullptr;
            if (ov) osip_via_param_get_byname(ov, (char*)"branch", &obr);
            if (br && obr && br->gvalue && obr->gvalue && std::strcmp(br->gvalue, obr->gvalue) == 0 &&
                callIdText(m) == callIdText(t->orig_request))
                found = t;
        }
        answerNow(c, tr, found ? 200 : 481);
        if (found) {
            push(c, newEvent(EXOSIP_CALL_CANCELLED, infoOf(found), found, found->orig_request, nullptr));
            answerNow(c, found, 487);
        }
        return;
    }
    if (!tagOf(m->to).empty()) {
        answerNow(c, tr, 481); // names a dialog we do not have
        return;
    }
    push(c, newEvent(MSG_IS_INVITE(m) ? EXOSIP_CALL_INVITE : EXOSIP_MESSAGE_NEW, ti, tr, m, nullptr));
}

// ---- answers

// An answer to req; localTag is the To tag of our answers to it (made here when still empty).
int buildAnswerTo(eXosip_t* c, const osip_message_t* req, std::string& localTag, int status, osip_message_t** out) {
    *out = nullptr;
    if (!req || status < 100 || status > 699) return OSIP_BADPARAMETER;
    osip_message_t* r = nullptr;
    if (osip_message_init(&r) != 0) return OSIP_NOMEM;
    osip_message_set_version(r, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r, status);
    const char* reason = osip_message_get_reason(status);
    osip_message_set_reason_phrase(r, osip_strdup(reason ? reason : "Unknown"));
    osip_list_clone(&req->vias, &r->vias, (int (*)(void*, void**))osip_via_clone);
    osip_from_clone(req->from, &r->from);
    osip_to_clone(req->to, &r->to);
    osip_call_id_clone(req->call_id, &r->call_id);
    osip_cseq_clone(req->cseq, &r->cseq);
    if (!r->from || !r->to || !r->call_id || !r->cseq) {
        osip_message_free(r);
        return OSIP_NOMEM;
    }
    if (status > 100 && tagOf(r->to).empty()) {
        if (localTag.empty()) localTag = randomHex(5);
        osip_to_set_tag(r->to, osip_strdup(localTag.c_str()));
    }
    if (MSG_IS_INVITE(req) && status >= 200 && status < 300) {
        std::string user = (req->req_uri && req->req_uri->username) ? req->req_uri->username : "";
        osip_message_set_contact(r, contactFor(c, user).c_str());
    }
    if (!c->ua.empty()) osip_message_set_user_agent(r, c->ua.c_str());
    *out = r;
    return OSIP_SUCCESS;
}

int buildAnswer(eXosip_t* c, osip_transaction_t* tr, int status, osip_message_t** out) {
    *out = nullptr;
    TxInfo* ti = infoOf(tr);
    if (!ti) return OSIP_BADPARAMETER;
    return buildAnswerTo(c, tr->orig_request, ti->localTag, status, out);
}

// Answers req without a transaction (nothing is kept for it); the caller keeps req.
void answerStateless(eXosip_t* c, const osip_message_t* req, int status) {
    std::string tag;
    osip_message_t* a = nullptr;
    if (buildAnswerTo(c, req, tag, status, &a) != 0) return;
    std::string host;
    int port = 0;
    if (responseDestination(a, host, port)) sendMessage(c, a, host, port);
    osip_message_free(a);
}

int sendAnswer(eXosip_t* c, osip_transaction_t* tr, osip_message_t* answer) {
    TxInfo* ti = infoOf(tr);
    if (!ti || !answer || !MSG_IS_RESPONSE(answer)) {
        if (answer) osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    const int status = answer->status_code;
    osip_event_t* ev = osip_new_outgoing_sipmessage(answer);
    ev->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, ev);
    if (status >= 200 && !ti->answered) {
        ti->answered = true;
        --c->unansweredIncoming;
    }
    const bool byeDone = status >= 200 && tr->orig_request && MSG_IS_BYE(tr->orig_request) && ti->cid > 0;
    const int cid = ti->cid;
    execute(c);
    if (byeDone) releaseCall(c, cid);
    return OSIP_SUCCESS;
}

int answerNow(eXosip_t* c, osip_transaction_t* tr, int status) {
    osip_message_t* a = nullptr;
    int r = buildAnswer(c, tr, status, &a);
    if (r != 0) return r;
    return sendAnswer(c, tr, a);
}

osip_transaction_t* serverTransaction(eXosip_t* c, int tid) {
    osip_transaction_t* tr = liveTransaction(c, tid);
    TxInfo* ti = infoOf(tr);
    if (!tr || !ti || ti->kind != TxKind::Incoming || ti->answered) return nullptr;
    return tr;
}

// ---- digest

const Auth* credentialsFor(eXosip_t* c, const std::string& realm) {
    for (auto& a : c->auths)
        if (a.realm == realm) return &a;
    for (auto& a : c->auths)
        if (a.realm.empty()) return &a;
    return nullptr;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Adds one Authorization (401) or Proxy-Authorization (407) per challenge; false when a
// challenge has no usable credentials.
bool addCredentials(eXosip_t* c, osip_message_t* req, const osip_message_t* resp) {
    const bool proxy = resp->status_code == 407;
    const osip_list_t* list = proxy ? &resp->proxy_authenticates : &resp->www_authenticates;
    const int n = osip_list_size(list);
    if (n <= 0) return false;
    char* uriText = nullptr;
    if (osip_uri_to_str(req->req_uri, &uriText) != 0 || !uriText) return false;
    std::string uri = uriText;
    osip_free(uriText);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        auto* ch = (osip_www_authenticate_t*)osip_list_get(list, i);
        if (!ch || !ch->auth_type || osip_strcasecmp(ch->auth_type, "Digest") != 0 || !ch->nonce) continue;
        std::string algo = unquote(ch->algorithm);
        if (!algo.empty() && osip_strcasecmp(algo.c_str(), "MD5") != 0) continue;
        const std::string realm = unquote(ch->realm);
        const Auth* a = credentialsFor(c, realm);
        if (!a) continue;
        const std::string user = a->userid.empty() ? a->user : a->userid;
        DigestInput in;
        in.ha1 = a->ha1.empty() ? md5Hex(user + ":" + realm + ":" + a->passwd) : a->ha1;
        in.nonce = unquote(ch->nonce);
        in.method = req->sip_method;
        in.uri = uri;
        const bool qop = ch->qop_options && qopOffersAuth(ch->qop_options);
        if (qop) {
            // Nonce counts are kept for recent nonces only; servers change nonces often.
            if (c->nonceCount.size() > 64 && !c->nonceCount.count(in.nonce)) c->nonceCount.clear();
            char nc[16];
            std::snprintf(nc, sizeof nc, "%08x", ++c->nonceCount[in.nonce]);
            in.qop = "auth";
            in.nc = nc;
            in.cnonce = randomHex(8);
        }
        osip_authorization_t* h = nullptr;
        if (osip_authorization_init(&h) != 0) continue;
        osip_authorization_set_auth_type(h, osip_strdup("Digest"));
        osip_authorization_set_username(h, osip_strdup(quoted(user).c_str()));
        osip_authorization_set_realm(h, osip_strdup(quoted(realm).c_str()));
        osip_authorization_set_nonce(h, osip_strdup(quoted(in.nonce).c_str()));
        osip_authorization_set_uri(h, osip_strdup(quoted(uri).c_str()));
        osip_authorization_set_response(h, osip_strdup(quoted(digestResponse(in)).c_str()));
        osip_authorization_set_algorithm(h, osip_strdup("MD5"));
        if (ch->opaque) osip_authorization_set_opaque(h, osip_strdup(ch->opaque));
        if (qop) {
            osip_authorization_set_message_qop(h, osip_strdup("auth"));
            osip_authorization_set_nonce_count(h, osip_strdup(in.nc.c_str()));
            osip_authorization_set_cnonce(h, osip_strdup(quoted(in.cnonce).c_str()));
        }
        osip_list_add(proxy ? &req->proxy_authorizations : &req->authorizations, h, -1);
        ++added;
    }
    return added > 0;
}

int sendRegister(eXosip_t* c, Reg* r, osip_message_t* m) {
    if (r->last) osip_message_free(r->last);
    r->last = nullptr;
    osip_message_clone(m, &r->last);
    r->cseq = cseqNumber(m);
    osip_header_t* h = nullptr;
    if (osip_message_header_get_byname(m, "expires", 0, &h) >= 0 && h && h->hvalue) r->expires = std::atoi(h->hvalue);
    r->inProgress = true;
    TxInfo info;
    info.kind = TxKind::Register;
    info.rid = r->rid;
    return startClient(c, m, info);
}

int buildRefresh(eXosip_t* c, Reg* r, int expires, osip_message_t** out) {
    *out = nullptr;
    if (!r->last) return OSIP_WRONG_STATE;
    osip_message_t* m = nullptr;
    if (osip_message_clone(r->last, &m) != 0 || !m) return OSIP_NOMEM;
    stripAuth(m);
    setCseqNumber(m, r->cseq + 1);
    replaceVia(c, m);
    if (expires >= 0) osip_message_replace_header(m, "Expires", std::to_string(expires).c_str());
    *out = m;
    return OSIP_SUCCESS;
}

void keepAlive(eXosip_t* c) {
    if (c->keepAliveMs <= 0 || c->sock < 0) return;
    const int64_t now = nowMs(c);
    if (now - c->lastKeepAliveMs < c->keepAliveMs) return;
    c->lastKeepAliveMs = now;
    for (auto& [rid, r] : c->regs) {
        std::string host;
        int port;
        if (r->last && r->okAtMs >= 0 && nextHop(r->last, host, port)) sendRaw(c, "\r\n\r\n", 4, host, port);
    }
}

void pump(eXosip_t* c) {
    if (c->sock >= 0) {
        if (c->rxbuf.size() < static_cast<size_t>(kRecvBufferSize)) c->rxbuf.resize(kRecvBufferSize);
        for (int i = 0; i < kMaxDatagramsPerPump; ++i) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            int n;
            if (c->hooks.recvfrom)
                n = c->hooks.recvfrom(c->sock, c->rxbuf.data(), kRecvBufferSize, 0, reinterpret_cast<sockaddr*>(&from),
                                      &fl, c->hooks.user);
            else
                n = static_cast<int>(::recvfrom(c->sock, c->rxbuf.data(), kRecvBufferSize, 0,
                                                reinterpret_cast<sockaddr*>(&from), &fl));
            if (n <= 0) break;
            // A datagram that fills the whole buffer may have been cut: drop it.
            if (n >= kRecvBufferSize) continue;
            eXosip_process_datagram(c, c->rxbuf.data(), static_cast<size_t>(n), reinterpret_cast<sockaddr*>(&from),
                                    fl);
        }
    }
    execute(c);
    keepAlive(c);
}

void freeContext(eXosip_t* c) {
    for (auto* e : c->events) eXosip_event_free(e);
    c->events.clear();
    c->calls.clear();
    c->regs.clear();
    if (c->osip) {
        for (auto& [tid, tr] : c->txs) {
            delete infoOf(tr);
            osip_transaction_set_your_instance(tr, nullptr);
            osip_transaction_free(tr);
        }
        c->txs.clear();
        c->dead.clear();
        osip_release(c->osip);
        c->osip = nullptr;
    }
    if (c->sock >= 0) close(c->sock);
    c->sock = -1;
}

} // namespace

// ===================================================================== public API

extern "C" {

struct eXosip_t* eXosip_malloc(void) { return new (std::nothrow) eXosip_t; }

int eXosip_init(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    if (c->osip) return OSIP_WRONG_STATE;
    // libosip2 reports every parse error on stderr; peer input is ours to judge quietly.
    for (int level = 0; level < END_TRACE_LEVEL; ++level) osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
    if (osip_init(&c->osip) != 0) return OSIP_UNDEFINED_ERROR;
    osip_set_application_context(c->osip, c);
    osip_set_cb_send_message(c->osip, cbSend);
    for (int t : {OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED, OSIP_ICT_STATUS_3XX_RECEIVED,
                  OSIP_ICT_STATUS_4XX_RECEIVED, OSIP_ICT_STATUS_5XX_RECEIVED, OSIP_ICT_STATUS_6XX_RECEIVED})
        osip_set_message_callback(c->osip, t, onIctStatus);
    for (int t : {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED, OSIP_NICT_STATUS_3XX_RECEIVED,
                  OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED, OSIP_NICT_STATUS_6XX_RECEIVED})
        osip_set_message_callback(c->osip, t, onNictStatus);
    osip_set_message_callback(c->osip, OSIP_ICT_STATUS_TIMEOUT, onTimeout);
    osip_set_message_callback(c->osip, OSIP_NICT_STATUS_TIMEOUT, onTimeout);
    for (int t : {OSIP_ICT_KILL_TRANSACTION, OSIP_IST_KILL_TRANSACTION, OSIP_NICT_KILL_TRANSACTION,
                  OSIP_NIST_KILL_TRANSACTION})
        osip_set_kill_transaction_callback(c->osip, t, onKill);
    for (int t : {OSIP_ICT_TRANSPORT_ERROR, OSIP_IST_TRANSPORT_ERROR, OSIP_NICT_TRANSPORT_ERROR,
                  OSIP_NIST_TRANSPORT_ERROR})
        osip_set_transport_error_callback(c->osip, t, onTransportError);
    return OSIP_SUCCESS;
}

void eXosip_quit(struct eXosip_t* c) {
    if (!c) return;
    {
        Guard g(c->mu);
        freeContext(c);
    }
    delete c;
}

int eXosip_listen_addr(struct eXosip_t* c, int transport, const char* addr, int port, int family, int secure) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    if (transport != IPPROTO_UDP || family != AF_INET || secure != 0 || port < 0 || port > 65535)
        return OSIP_BADPARAMETER;
    if (c->sock >= 0) return OSIP_WRONG_STATE;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    bool any = !addr || !*addr || std::strcmp(addr, "0.0.0.0") == 0;
    if (!any && inet_pton(AF_INET, addr, &sa.sin_addr) != 1) return OSIP_BADPARAMETER;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return OSIP_NO_NETWORK;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(s);
        return OSIP_PORT_BUSY;
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    c->sock = s;
    c->port = ntohs(sa.sin_port);
    c->anyAddr = any;
    c->listenIp = any ? "" : addr;
    return OSIP_SUCCESS;
}

int eXosip_get_local_port(struct eXosip_t* c) {
    if (!c) return -1;
    Guard g(c->mu);
    return c->sock >= 0 ? c->port : -1;
}

int eXosip_guess_localip(struct eXosip_t*, int family, char* address, int size) {
    if (!address || size <= 0) return OSIP_BADPARAMETER;
    address[0] = '\0';
    if (family != AF_INET) return OSIP_BADPARAMETER;
    auto fallback = [&]() {
        std::snprintf(address, static_cast<size_t>(size), "%s", "127.0.0.1");
        return OSIP_NO_NETWORK;
    };
    // Connecting a datagram socket sends nothing; it only makes the kernel pick the route.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fallback();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9);
    inet_pton(AF_INET, kProbeAddress, &sa.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(s);
        return fallback();
    }
    sockaddr_in me{};
    socklen_t len = sizeof me;
    int r = getsockname(s, reinterpret_cast<sockaddr*>(&me), &len);
    close(s);
    if (r != 0 || me.sin_addr.s_addr == 0) return fallback();
    char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf)) return fallback();
    std::snprintf(address, static_cast<size_t>(size), "%s", buf);
    return OSIP_SUCCESS;
}

void eXosip_set_user_agent(struct eXosip_t* c, const char* ua) {
    if (!c) return;
    Guard g(c->mu);
    c->ua = ua ? ua : "";
}

int eXosip_set_option(struct eXosip_t* c, int opt, const void* value) {
    if (!c || !value) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    const int v = (opt == EXOSIP_OPT_SET_CLOCK) ? 0 : *static_cast<const int*>(value);
    switch (opt) {
    case EXOSIP_OPT_UDP_KEEP_ALIVE:
        if (v < 0) return OSIP_BADPARAMETER;
        c->keepAliveMs = v;
        c->lastKeepAliveMs = nowMs(c);
        return OSIP_SUCCESS;
    case EXOSIP_OPT_DONT_SEND_101:
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_T1:
        if (v < 1 || v > 60000) return OSIP_BADPARAMETER;
        c->t1 = v;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_AUTH_MAX_RETRIES:
        if (v < 0 || v > 100) return OSIP_BADPARAMETER;
        c->authMax = v;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_CLOCK:
        c->clock = static_cast<const vq::Clock*>(value);
        c->lastKeepAliveMs = nowMs(c);
        return OSIP_SUCCESS;
    case EXOSIP_OPT_MAX_DATAGRAM:
        if (v < 64 || v > kDefaultMaxDatagram) return OSIP_BADPARAMETER;
        c->maxDatagram = v;
        return OSIP_SUCCESS;
    default:
        return OSIP_BADPARAMETER;
    }
}

int eXosip_set_transport_hooks(struct eXosip_t* c, const eXosip_transport_hooks_t* hooks) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    c->hooks = hooks ? *hooks : eXosip_transport_hooks_t{};
    return OSIP_SUCCESS;
}

int eXosip_lock(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    c->mu.lock();
    return OSIP_SUCCESS;
}

int eXosip_unlock(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    c->mu.unlock();
    return OSIP_SUCCESS;
}

eXosip_event_t* eXosip_event_wait(struct eXosip_t* c, int tv_s, int tv_ms) {
    if (!c) return nullptr;
    const int64_t total = std::max<int64_t>(0, int64_t(tv_s) * 1000 + tv_ms);
    const int64_t deadline = vq::monotonicMs() + total;
    for (;;) {
        int fd;
        {
            Guard g(c->mu);
            if (!c->osip) return nullptr;
            if (c->events.empty()) pump(c);
            if (!c->events.empty()) {
                eXosip_event_t* e = c->events.front();
                c->events.pop_front();
                return e;
            }
            fd = c->sock;
        }
        const int64_t left = deadline - vq::monotonicMs();
        if (left <= 0) return nullptr;
        const int slice = static_cast<int>(std::min<int64_t>(left, kMaxPollSliceMs));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            usleep(static_cast<useconds_t>(slice) * 1000);
        }
    }
}

void eXosip_event_free(eXosip_event_t* e) {
    if (!e) return;
    if (e->request) osip_message_free(e->request);
    if (e->response) osip_message_free(e->response);
    if (e->ack) osip_message_free(e->ack);
    std::free(e);
}

void eXosip_automatic_refresh(struct eXosip_t* c) {
    if (!c) return;
    Guard g(c->mu);
    if (!c->osip) return;
    const int64_t now = nowMs(c);
    std::vector<int> due;
    for (auto& [rid, r] : c->regs) {
        if (r->inProgress || r->okAtMs < 0 || r->granted <= 0 || r->expires <= 0) continue;
        // A refresh that failed is not repeated on every turn: the registrar gets a pause.
        if (r->autoAtMs > r->okAtMs && now - r->autoAtMs < kRefreshRetryMs) continue;
        // Refresh a minute early on long registrations, at half time on short ones.
        const int64_t margin = r->granted >= 120 ? 60 : r->granted / 2;
        if (now - r->okAtMs >= (int64_t(r->granted) - margin) * 1000) due.push_back(rid);
    }
    for (int rid : due) {
        Reg* r = c->regs[rid].get();
        osip_message_t* m = nullptr;
        if (buildRefresh(c, r, r->expires, &m) == 0) {
            r->autoAtMs = now;
            sendRegister(c, r, m);
        }
    }
}

void eXosip_automatic_action(struct eXosip_t* c) {
    if (!c) return;
    Guard g(c->mu);
    eXosip_automatic_refresh(c);
    keepAlive(c);
}

int eXosip_default_action(struct eXosip_t* c, eXosip_event_t* je) {
    if (!c || !je || !je->request || !je->response) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    const int st = je->response->status_code;
    if (st != 401 && st != 407) return OSIP_WRONG_STATE;
    const std::string key = chainKey(je->request);
    if (c->authTries.size() >= kMaxAuthChains && !c->authTries.count(key)) c->authTries.clear();
    int& tries = c->authTries[key];
    if (tries >= c->authMax) {
        c->authTries.erase(key);
        return OSIP_RETRY_LIMIT;
    }
    osip_message_t* m = nullptr;
    if (osip_message_clone(je->request, &m) != 0 || !m) return OSIP_NOMEM;
    stripAuth(m);
    if (!addCredentials(c, m, je->response)) {
        osip_message_free(m);
        c->authTries.erase(key);
        return OSIP_NOTFOUND;
    }
    replaceVia(c, m);
    ++tries;
    TxInfo info;
    if (je->rid > 0) {
        auto it = c->regs.find(je->rid);
        if (it == c->regs.end()) {
            osip_message_free(m);
            return OSIP_NOTFOUND;
        }
        setCseqNumber(m, it->second->cseq + 1);
        int r = sendRegister(c, it->second.get(), m);
        return r > 0 ? OSIP_SUCCESS : r;
    }
    const bool inDialog = !tagOf(m->to).empty();
    if (inDialog) {
        Call* call = nullptr;
        Dialog* dg = findDialog(c, je->did, &call);
        if (!dg || !dg->d) {
            osip_message_free(m);
            return OSIP_NOTFOUND;
        }
        setCseqNumber(m, ++dg->d->local_cseq);
        info.kind = MSG_IS_INVITE(m) ? TxKind::Invite : TxKind::CallRequest;
        info.reinvite = MSG_IS_INVITE(m);
        info.cid = call->cid;
        info.did = dg->did;
        int r = startClient(c, m, info);
        return r > 0 ? OSIP_SUCCESS : r;
    }
    setCseqNumber(m, cseqNumber(m) + 1);
    if (MSG_IS_INVITE(m)) {
        Call* call = findCall(c, je->cid);
        if (!call) {
            osip_message_free(m);
            return OSIP_NOTFOUND;
        }
        info.kind = TxKind::Invite;
        info.cid = call->cid;
        call->gotProvisional = false;
        int r = startClient(c, m, info);
        return r > 0 ? OSIP_SUCCESS : r;
    }
    info.kind = TxKind::Message;
    int r = startClient(c, m, info);
    return r > 0 ? OSIP_SUCCESS : r;
}

int eXosip_clear_authentication_info(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    c->auths.clear();
    return OSIP_SUCCESS;
}

int eXosip_add_authentication_info(struct eXosip_t* c, const char* username, const char* userid,
                                   const char* passwd, const char* ha1, const char* realm) {
    if (!c || !username || !*username) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    Auth a;
    a.user = username;
    a.userid = userid ? userid : "";
    a.passwd = passwd ? passwd : "";
    a.ha1 = ha1 ? ha1 : "";
    a.realm = realm ? realm : "";
    if (a.passwd.empty() && a.ha1.empty()) return OSIP_BADPARAMETER;
    // A later entry for the same realm replaces the earlier one.
    for (auto& x : c->auths)
        if (x.realm == a.realm) {
            x = a;
            return OSIP_SUCCESS;
        }
    c->auths.push_back(a);
    return OSIP_SUCCESS;
}

int eXosip_register_build_initial_register(struct eXosip_t* c, const char* from, const char* proxy,
                                           const char* contact, int expires, osip_message_t** reg) {
    if (!c || !reg) return OSIP_BADPARAMETER;
    *reg = nullptr;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    if (expires < 0) return OSIP_BADPARAMETER;
    osip_message_t* m = nullptr;
    int r = newRequest(c, &m, "REGISTER", proxy, from, from, nullptr);
    if (r != 0) return r;
    std::string ct = (contact && *contact) ? contact : contactFor(c, userOf(m));
    if (breaksLine(ct.c_str()) || osip_message_set_contact(m, ct.c_str()) != 0) {
        osip_message_free(m);
        return OSIP_SYNTAXERROR;
    }
    osip_message_set_expires(m, std::to_string(expires).c_str());
    auto rg = std::make_unique<Reg>();
    rg->rid = c->nextRid++;
    rg->from = from;
    rg->proxy = proxy;
    rg->contact = ct;
    rg->expires = expires;
    rg->cseq = 0;
    const int rid = rg->rid;
    c->regs[rid] = std::move(rg);
    *reg = m;
    return rid;
}

int eXosip_register_build_register(struct eXosip_t* c, int rid, int expires, osip_message_t** reg) {
    if (!c || !reg) return OSIP_BADPARAMETER;
    *reg = nullptr;
    Guard g(c->mu);
    auto it = c->regs.find(rid);
    if (it == c->regs.end()) return OSIP_NOTFOUND;
    return buildRefresh(c, it->second.get(), expires, reg);
}

int eXosip_register_send_register(struct eXosip_t* c, int rid, osip_message_t* reg) {
    if (!c) {
        if (reg) osip_message_free(reg);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    auto it = c->regs.find(rid);
    if (it == c->regs.end() || !c->osip) {
        if (reg) osip_message_free(reg);
        return OSIP_NOTFOUND;
    }
    if (!reg) {
        int r = buildRefresh(c, it->second.get(), it->second->expires, &reg);
        if (r != 0) return r;
    }
    if (!MSG_IS_REGISTER(reg)) {
        osip_message_free(reg);
        return OSIP_BADPARAMETER;
    }
    int r = sendRegister(c, it->second.get(), reg);
    return r > 0 ? OSIP_SUCCESS : r;
}

int eXosip_register_remove(struct eXosip_t* c, int rid) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    return c->regs.erase(rid) ? OSIP_SUCCESS : OSIP_NOTFOUND;
}

int eXosip_message_build_request(struct eXosip_t* c, osip_message_t** message, const char* method,
                                 const char* to, const char* from, const char* route) {
    if (!c || !message) return OSIP_BADPARAMETER;
    *message = nullptr;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    if (!method || !to || !*to || breaksLine(to)) return OSIP_BADPARAMETER;
    if (!std::strcmp(method, "INVITE") || !std::strcmp(method, "ACK") || !std::strcmp(method, "CANCEL") ||
        !std::strcmp(method, "BYE"))
        return OSIP_BADPARAMETER;
    return newRequestTo(c, message, method, from, to, route);
}

int eXosip_message_send_request(struct eXosip_t* c, osip_message_t* message) {
    if (!c || !message) {
        if (message) osip_message_free(message);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    if (!c->osip || !MSG_IS_REQUEST(message)) {
        osip_message_free(message);
        return OSIP_BADPARAMETER;
    }
    TxInfo info;
    info.kind = TxKind::Message;
    return startClient(c, message, info);
}

int eXosip_message_build_answer(struct eXosip_t* c, int tid, int status, osip_message_t** answer) {
    if (!c || !answer) return OSIP_BADPARAMETER;
    *answer = nullptr;
    Guard g(c->mu);
    osip_transaction_t* tr = serverTransaction(c, tid);
    if (!tr) return OSIP_NOTFOUND;
    return buildAnswer(c, tr, status, answer);
}

int eXosip_message_send_answer(struct eXosip_t* c, int tid, int status, osip_message_t* answer) {
    if (!c) {
        if (answer) osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    osip_transaction_t* tr = serverTransaction(c, tid);
    if (!tr) {
        if (answer) osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    if (!answer) {
        int r = buildAnswer(c, tr, status, &answer);
        if (r != 0) return r;
    }
    return sendAnswer(c, tr, answer);
}

int eXosip_call_build_initial_invite(struct eXosip_t* c, osip_message_t** invite, const char* to, const char* from,
                                     const char* route, const char* subject) {
    if (!c || !invite) return OSIP_BADPARAMETER;
    *invite = nullptr;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    if (!to || !*to || breaksLine(to) || breaksLine(subject)) return OSIP_BADPARAMETER;
    int r = newRequestTo(c, invite, "INVITE", from, to, route);
    if (r != 0) return r;
    osip_message_set_contact(*invite, contactFor(c, userOf(*invite)).c_str());
    if (subject && *subject) osip_message_set_subject(*invite, subject);
    return OSIP_SUCCESS;
}

int eXosip_call_send_initial_invite(struct eXosip_t* c, osip_message_t* invite) {
    if (!c || !invite) {
        if (invite) osip_message_free(invite);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    if (!c->osip || !MSG_IS_INVITE(invite)) {
        osip_message_free(invite);
        return OSIP_BADPARAMETER;
    }
    auto call = std::make_unique<Call>();
    call->cid = c->nextCid++;
    const int cid = call->cid;
    c->calls[cid] = std::move(call);
    TxInfo info;
    info.kind = TxKind::Invite;
    info.cid = cid;
    int r = startClient(c, invite, info);
    if (r <= 0) {
        c->calls.erase(cid);
        return r < 0 ? r : OSIP_UNDEFINED_ERROR;
    }
    return cid;
}

int eXosip_call_build_request(struct eXosip_t* c, int did, const char* method, osip_message_t** request) {
    if (!c || !request || !method || !*method) return OSIP_BADPARAMETER;
    *request = nullptr;
    Guard g(c->mu);
    if (!std::strcmp(method, "ACK") || !std::strcmp(method, "CANCEL")) return OSIP_BADPARAMETER;
    Dialog* dg = findDialog(c, did);
    if (!dg || !dg->d) return OSIP_NOTFOUND;
    if (!dg->confirmed && std::strcmp(method, "INVITE") == 0) return OSIP_WRONG_STATE;
    return buildInDialog(c, dg, method, ++dg->d->local_cseq, request);
}

int eXosip_call_build_info(struct eXosip_t* c, int did, osip_message_t** request) {
    return eXosip_call_build_request(c, did, "INFO", request);
}

int eXosip_call_send_request(struct eXosip_t* c, int did, osip_message_t* request) {
    if (!c || !request) {
        if (request) osip_message_free(request);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    Call* call = nullptr;
    Dialog* dg = findDialog(c, did, &call);
    if (!dg || !MSG_IS_REQUEST(request) || MSG_IS_ACK(request)) {
        osip_message_free(request);
        return dg ? OSIP_BADPARAMETER : OSIP_NOTFOUND;
    }
    TxInfo info;
    info.kind = MSG_IS_INVITE(request) ? TxKind::Invite : TxKind::CallRequest;
    info.reinvite = MSG_IS_INVITE(request);
    info.cid = call->cid;
    info.did = did;
    return startClient(c, request, info);
}

int eXosip_call_build_ack(struct eXosip_t* c, int did, osip_message_t** ack) {
    if (!c || !ack) return OSIP_BADPARAMETER;
    *ack = nullptr;
    Guard g(c->mu);
    Dialog* dg = findDialog(c, did);
    if (!dg) return OSIP_NOTFOUND;
    if (!dg->confirmed || dg->inviteCseq <= 0) return OSIP_WRONG_STATE;
    return buildInDialog(c, dg, "ACK", dg->inviteCseq, ack);
}

int eXosip_call_send_ack(struct eXosip_t* c, int did, osip_message_t* ack) {
    if (!c) {
        if (ack) osip_message_free(ack);
        return OSIP_BADPARAMETER;
    }
    Guard g(c->mu);
    Dialog* dg = findDialog(c, did);
    if (!dg) {
        if (ack) osip_message_free(ack);
        return OSIP_NOTFOUND;
    }
    if (!ack) {
        int r = eXosip_call_build_ack(c, did, &ack);
        if (r != 0) return r;
    }
    std::string host;
    int port = 0;
    if (!MSG_IS_ACK(ack) || !nextHop(ack, host, port)) {
        osip_message_free(ack);
        return OSIP_BADPARAMETER;
    }
    int r = sendMessage(c, ack, host, port);
    if (dg->ack) osip_message_free(dg->ack);
    dg->ack = ack;
    return r == 0 ? OSIP_SUCCESS : OSIP_NO_NETWORK;
}

int eXosip_call_build_answer(struct eXosip_t* c, int tid, int status, osip_message_t** answer) {
    return eXosip_message_build_answer(c, tid, status, answer);
}

int eXosip_call_send_answer(struct eXosip_t* c, int tid, int status, osip_message_t* answer) {
    return eXosip_message_send_answer(c, tid, status, answer);
}

int eXosip_call_terminate(struct eXosip_t* c, int cid, int did) {
    if (!c) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    Call* call = cid > 0 ? findCall(c, cid) : nullptr;
    Dialog* dg = nullptr;
    if (did > 0) {
        Call* owner = nullptr;
        dg = findDialog(c, did, &owner);
        if (!call) call = owner;
        if (owner && owner != call) dg = nullptr;
    }
    if (!call) return OSIP_NOTFOUND;
    if (!dg || !dg->confirmed) {
        dg = nullptr;
        for (auto& d : call->dialogs)
            if (d->confirmed) dg = d.get();
    }
    if (dg) {
        osip_message_t* bye = nullptr;
        int r = buildInDialog(c, dg, "BYE", ++dg->d->local_cseq, &bye);
        if (r != 0) return r;
        TxInfo info;
        info.kind = TxKind::CallRequest;
        info.cid = call->cid;
        info.did = dg->did;
        r = startClient(c, bye, info);
        return r > 0 ? OSIP_SUCCESS : r;
    }
    if (call->cancelSent) return OSIP_WRONG_STATE;
    call->cancelWanted = true;
    // CANCEL only after a provisional answer; otherwise it leaves with the first one.
    if (call->gotProvisional) sendCancel(c, call);
    return OSIP_SUCCESS;
}

sdp_message_t* eXosip_get_remote_sdp(struct eXosip_t* c, int did) {
    if (!c) return nullptr;
    Guard g(c->mu);
    Dialog* dg = findDialog(c, did);
    if (!dg || dg->remoteSdp.empty()) return nullptr;
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return nullptr;
    if (sdp_message_parse(sdp, dg->remoteSdp.c_str()) != 0) {
        sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

static sdp_media_t* mediaOf(sdp_message_t* sdp, const char* kind) {
    if (!sdp) return nullptr;
    for (int i = 0; i < osip_list_size(&sdp->m_medias); ++i) {
        auto* m = (sdp_media_t*)osip_list_get(&sdp->m_medias, i);
        if (m && m->m_media && osip_strcasecmp(m->m_media, kind) == 0) return m;
    }
    return nullptr;
}

sdp_media_t* eXosip_get_audio_media(sdp_message_t* sdp) { return mediaOf(sdp, "audio"); }
sdp_media_t* eXosip_get_video_media(sdp_message_t* sdp) { return mediaOf(sdp, "video"); }

int eXosip_process_datagram(struct eXosip_t* c, const char* buf, size_t len, const struct sockaddr* from,
                            socklen_t fromlen) {
    if (!c || !buf) return OSIP_BADPARAMETER;
    Guard g(c->mu);
    if (!c->osip) return OSIP_API_NOT_INITIALIZED;
    if (len == 0 || len > static_cast<size_t>(c->maxDatagram)) return OSIP_BADPARAMETER;
    bool blank = true;
    for (size_t i = 0; i < len && blank; ++i)
        blank = buf[i] == '\r' || buf[i] == '\n' || buf[i] == ' ' || buf[i] == '\t';
    if (blank) return OSIP_SUCCESS; // keep-alive
    // libosip2 reads the text as a C string: give it a terminated copy without inner NULs.
    if (std::memchr(buf, 0, len)) return OSIP_SYNTAXERROR;
    std::string copy(buf, len);
    osip_event_t* ev = osip_parse(copy.c_str(), copy.size());
    if (!ev) return OSIP_SYNTAXERROR;
    if (!ev->sip || !wellFormed(ev->sip)) {
        osip_event_free(ev);
        return OSIP_SYNTAXERROR;
    }
    if (MSG_IS_REQUEST(ev->sip) && from && fromlen >= sizeof(sockaddr_in) && from->sa_family == AF_INET) {
        auto* sin = reinterpret_cast<const sockaddr_in*>(from);
        char ip[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof ip))
            osip_message_fix_last_via_header(ev->sip, ip, ntohs(sin->sin_port));
    }
    if (MSG_IS_RESPONSE(ev->sip)) onResponse(c, ev);
    else onRequest(c, ev);
    execute(c);
    return OSIP_SUCCESS;
}

const char* eXosip_event_type_name(int type) {
    static const char* const names[] = {
        "EXOSIP_REGISTRATION_SUCCESS",
        "EXOSIP_REGISTRATION_FAILURE",
        "EXOSIP_CALL_INVITE",
        "EXOSIP_CALL_REINVITE",
        "EXOSIP_CALL_NOANSWER",
        "EXOSIP_CALL_PROCEEDING",
        "EXOSIP_CALL_RINGING",
        "EXOSIP_CALL_ANSWERED",
        "EXOSIP_CALL_REDIRECTED",
        "EXOSIP_CALL_REQUESTFAILURE",
        "EXOSIP_CALL_SERVERFAILURE",
        "EXOSIP_CALL_GLOBALFAILURE",
        "EXOSIP_CALL_ACK",
        "EXOSIP_CALL_CANCELLED",
        "EXOSIP_CALL_TIMEOUT",
        "EXOSIP_CALL_MESSAGE_NEW",
        "EXOSIP_CALL_MESSAGE_PROCEEDING",
        "EXOSIP_CALL_MESSAGE_ANSWERED",
        "EXOSIP_CALL_MESSAGE_REDIRECTED",
        "EXOSIP_CALL_MESSAGE_REQUESTFAILURE",
        "EXOSIP_CALL_MESSAGE_SERVERFAILURE",
        "EXOSIP_CALL_MESSAGE_GLOBALFAILURE",
        "EXOSIP_CALL_CLOSED",
        "EXOSIP_CALL_RELEASED",
        "EXOSIP_MESSAGE_NEW",
        "EXOSIP_MESSAGE_PROCEEDING",
        "EXOSIP_MESSAGE_ANSWERED",
        "EXOSIP_MESSAGE_REDIRECTED",
        "EXOSIP_MESSAGE_REQUESTFAILURE",
        "EXOSIP_MESSAGE_SERVERFAILURE",
        "EXOSIP_MESSAGE_GLOBALFAILURE",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == EXOSIP_EVENT_COUNT, "one name per event type");
    if (type < 0 || type >= EXOSIP_EVENT_COUNT) return "EXOSIP_UNKNOWN";
    return names[type];
}

} // extern "C"
