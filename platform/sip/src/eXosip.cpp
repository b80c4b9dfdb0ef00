// The public API: each call takes the stack lock, checks its arguments and hands over to the
// module that owns the behaviour (Context, Transactions, Dialogs, Registrations, Auth, Incoming).
#include "sip/eXosip.h"

#include "Context.h"
#include "Incoming.h"
#include "sip/Parser.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace vq::sip;

namespace {

constexpr const char* kProbeAddress = "192.0.2.1"; // any routable address: only the route is asked

// A taken message is freed on every path that does not pass it on.
MessagePtr take(osip_message_t* m) {
    return MessagePtr(m);
}

// The shape of every build call: the arguments checked, the lock held while build makes the
// message, and the message handed out to the caller (null on failure).
template <class Build> int handOut(eXosip_t* c, osip_message_t** out, Build build) {
    if (!c || !out) return OSIP_BADPARAMETER;
    *out = nullptr;
    Entry e(c);
    if (!c->ready) return OSIP_API_NOT_INITIALIZED;
    MessagePtr m;
    const int r = build(m);
    // Ownership leaves m only on success. After a failure m frees whatever build had made so far,
    // and the caller's pointer stays null.
    if (r == OSIP_SUCCESS) *out = m.release();
    return r;
}

// These four do not stand alone: INVITE has its own build function here, ACK and CANCEL refer to
// an earlier INVITE, and BYE needs a dialog. OPTIONS, for example, passes.
bool outOfDialogMethod(const char* method) {
    for (const char* m : {"INVITE", "ACK", "CANCEL", "BYE"})
        if (std::strcmp(method, m) == 0) return false;
    return true;
}

} // namespace

extern "C" {

struct eXosip_t* eXosip_malloc(void) {
    // Callers may be C code, which no exception may reach, so a failed allocation or a throwing
    // constructor becomes null here.
    try {
        return new eXosip_t;
    } catch (...) {
        return nullptr;
    }
}

int eXosip_init(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    // A second init is refused and leaves the running stack as it is.
    if (c->ready) return OSIP_WRONG_STATE;
    initParser();
    c->ready = true;
    return OSIP_SUCCESS;
}

void eXosip_quit(struct eXosip_t* c) {
    if (!c) return;
    {
        // The inner block releases the guard before the delete, because the mutex is a member of c
        // and must not be destroyed while locked. The caller must ensure that no other thread
        // still uses c or waits in one of these calls.
        std::lock_guard<std::recursive_mutex> g(c->mu);
        c->shutdown();
    }
    delete c;
}

int eXosip_listen_addr(struct eXosip_t* c, int transport, const char* addr, int port, int family, int secure) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    if (!c->ready) return OSIP_API_NOT_INITIALIZED;
    if (transport != IPPROTO_UDP || family != AF_INET || secure != 0) return OSIP_BADPARAMETER;
    return c->transport.listen(addr, port);
}

int eXosip_get_local_port(struct eXosip_t* c) {
    if (!c) return -1;
    Entry e(c);
    // Transport::close() leaves the last port number in place, so the socket itself is asked
    // first; without that check a closed transport would still report its old port.
    return c->transport.listening() ? c->transport.port() : -1;
}

// Uses no stack state, so it takes no lock and the stack pointer may be null.
int eXosip_guess_localip(struct eXosip_t*, int family, char* address, int size) {
    if (!address || size <= 0) return OSIP_BADPARAMETER;
    address[0] = '\0';
    if (family != AF_INET) return OSIP_BADPARAMETER;
    // Even on failure the buffer gets a usable text, the loopback address; only the return value
    // tells the caller that it is not a real route.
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
    // An all-zero address means the kernel named no particular source address, which would be
    // useless to a peer, so it counts as a failure.
    if (r != 0 || me.sin_addr.s_addr == 0) return fallback();
    char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf)) return fallback();
    std::snprintf(address, static_cast<size_t>(size), "%s", buf);
    return OSIP_SUCCESS;
}

void eXosip_set_user_agent(struct eXosip_t* c, const char* ua) {
    if (!c) return;
    Entry e(c);
    c->userAgent = ua ? ua : "";
}

int eXosip_masquerade_contact(struct eXosip_t* c, const char* address, int) {
    if (!c) return OSIP_BADPARAMETER;
    // This only receives the result of the syntax check; the text itself is what gets stored. Null
    // or empty skips the check and clears an earlier address. The last parameter is ignored.
    in_addr a{};
    if (address && *address && inet_pton(AF_INET, address, &a) != 1) return OSIP_BADPARAMETER;
    Entry e(c);
    c->masqueradeAddress = address ? address : "";
    return OSIP_SUCCESS;
}

int eXosip_set_option(struct eXosip_t* c, int opt, const void* value) {
    if (!c || !value) return OSIP_BADPARAMETER;
    Entry e(c);
    // For the clock option value points to a Clock object, not to an int, so it must not be read
    // as a number.
    const int v = (opt == EXOSIP_OPT_SET_CLOCK) ? 0 : *static_cast<const int*>(value);
    switch (opt) {
    case EXOSIP_OPT_UDP_KEEP_ALIVE:
        if (v < 0) return OSIP_BADPARAMETER;
        c->keepAliveMs = v;
        // Milliseconds become microseconds on the stack's clock: 25000 puts the first keep-alive
        // 25,000,000 us from now. Zero cancels the timer instead. The widening to int64_t comes
        // before the multiplication, since from 2,147,484 ms on the product no longer fits an int.
        if (v > 0)
            c->timers.schedule(c->keepAliveTimer, TimerOwner::KeepAlive, 0, 0, c->nowUs() + int64_t(v) * 1000);
        else
            TimerQueue::cancel(c->keepAliveTimer, 0);
        return OSIP_SUCCESS;
    // Accepted without effect, so a caller that sets this option gets no error.
    case EXOSIP_OPT_DONT_SEND_101:
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_T1:
        if (v < 1 || v > 60000) return OSIP_BADPARAMETER;
        c->t1Ms = v;
        c->applyT1();
        return OSIP_SUCCESS;
    case EXOSIP_OPT_AUTH_MAX_RETRIES:
        if (v < 0 || v > 100) return OSIP_BADPARAMETER;
        c->authMax = v;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_SET_CLOCK:
        // Only the pointer is kept, so the clock must live until the stack is gone or is given
        // another one. The keep-alive was due at a time read from the old clock, which means
        // nothing on the new one, so it is scheduled again from the new clock's present.
        c->clock = static_cast<const vq::Clock*>(value);
        if (c->keepAliveMs > 0)
            c->timers.schedule(c->keepAliveTimer, TimerOwner::KeepAlive, 0, 0,
                               c->nowUs() + int64_t(c->keepAliveMs) * 1000);
        return OSIP_SUCCESS;
    case EXOSIP_OPT_MAX_DATAGRAM:
        // The default is also the upper limit, so this option can lower the size but never raise
        // it beyond the default.
        if (v < 64 || v > kDefaultMaxDatagram) return OSIP_BADPARAMETER;
        c->maxDatagram = v;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_ANSWER_BOUND:
        if (v < 1) return OSIP_BADPARAMETER;
        // Given in milliseconds, kept in microseconds: 32000 gives 32,000,000, the value
        // TransactionTimes starts with.
        c->txs.times.answerBoundUs = int64_t(v) * 1000;
        return OSIP_SUCCESS;
    case EXOSIP_OPT_MAX_TRANSACTIONS:
        if (v < 1) return OSIP_BADPARAMETER;
        c->maxTransactions = static_cast<size_t>(v);
        return OSIP_SUCCESS;
    default:
        return OSIP_BADPARAMETER;
    }
}

int eXosip_set_transport_hooks(struct eXosip_t* c, const eXosip_transport_hooks_t* hooks) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    c->transport.setHooks(hooks);
    return OSIP_SUCCESS;
}

// The mutex is recursive, so the holding thread may go on calling this API. Each lock needs its
// own unlock from the same thread. An event wait gives up only its own hold, so a thread that
// waits while holding this lock keeps the others out for the whole wait.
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
    // One second and 500 ms give 1500. A negative sum becomes 0, which still makes one full turn
    // over timers and input and then returns without polling.
    const int64_t total = std::max<int64_t>(0, int64_t(tv_s) * 1000 + tv_ms);
    // The deadline is taken from the monotonic clock and not from the stack's, so moving a
    // replaced clock neither shortens nor stretches the caller's timeout.
    const int64_t deadline = vq::monotonicMs() + total;
    for (;;) {
        int fd, wake;
        int64_t sliceMs = kMaxPollSliceMs;
        {
            // The lock covers this block only. The descriptors are copied out so that the poll
            // below runs unlocked and other threads can use the stack meanwhile.
            Entry e(c);
            if (!c->ready) return nullptr;
            // Timers run on every turn, whatever the traffic: a refresh is never held up by events.
            c->runDue();
            // Events already queued go out first, one per call and from the front; pump() runs
            // only when there is none to give.
            if (c->events.empty()) c->pump();
            if (!c->events.empty()) {
                // The event leaves the queue for good: the caller owns it and frees it with
                // eXosip_event_free().
                eXosip_event_t* ev = c->events.front();
                c->events.pop_front();
                return ev;
            }
            fd = c->transport.socket();
            wake = c->transport.wakeFd();
            // On the system clock the wait ends when the next timer is due; another clock is
            // asked again every slice, since it may be moved meanwhile.
            if (c->clock == &vq::SystemClock::instance()) {
                sliceMs = INT32_MAX;
                // Adding 999 rounds up to whole milliseconds: a timer 1200 us ahead gives 2 ms.
                // Rounding down to 1 would end the poll before the timer is due and make needless
                // extra turns. An overdue timer gives 0, and with no timer at all only the
                // caller's deadline limits the wait.
                if (auto next = c->timers.nextDueUs())
                    sliceMs = std::max<int64_t>(0, (*next - c->clock->nowUs() + 999) / 1000);
            }
        }
        const int64_t left = deadline - vq::monotonicMs();
        if (left <= 0) return nullptr;
        // Before listen() the socket is -1. poll() skips negative descriptors, so the wait then
        // ends by a wake-up or by the timeout.
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        poll(p, 2, static_cast<int>(std::min(left, sliceMs)));
        // The wake-up descriptor stays readable until it is read, so without draining it each
        // later poll would return at once and the loop would spin.
        if (p[1].revents & POLLIN) {
            Entry e(c);
            c->transport.drainWake();
        }
    }
}

void eXosip_event_free(eXosip_event_t* e) {
    if (!e) return;
    // The event owns its messages. Code that keeps one, or passes it to a call that takes it, must
    // first set the field to null, or the message is freed twice.
    if (e->request) osip_message_free(e->request);
    if (e->response) osip_message_free(e->response);
    if (e->ack) osip_message_free(e->ack);
    std::free(e);
}

void eXosip_automatic_refresh(struct eXosip_t* c) {
    if (!c) return;
    Entry e(c);
    if (c->ready) registrations::refreshDue(c);
}

void eXosip_automatic_action(struct eXosip_t* c) {
    if (!c) return;
    Entry e(c);
    if (!c->ready) return;
    registrations::refreshDue(c);
    c->runDue(); // keep-alives that are due
}

int eXosip_default_action(struct eXosip_t* c, eXosip_event_t* je) {
    // Both messages are needed: the response carries the challenge, and the request is the one it
    // was given to.
    if (!c || !je || !je->request || !je->response) return OSIP_BADPARAMETER;
    Entry e(c);
    if (!c->ready) return OSIP_API_NOT_INITIALIZED;
    return auth::answerChallenge(c, je);
}

int eXosip_clear_authentication_info(struct eXosip_t* c) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    c->auth.credentials.clear();
    return OSIP_SUCCESS;
}

int eXosip_add_authentication_info(struct eXosip_t* c, const char* username, const char* userid, const char* passwd,
                                   const char* ha1, const char* realm) {
    if (!c || !username || !*username) return OSIP_BADPARAMETER;
    Entry e(c);
    Credential a;
    a.user = username;
    a.userid = userid ? userid : "";
    a.passwd = passwd ? passwd : "";
    a.ha1 = ha1 ? ha1 : "";
    a.realm = realm ? realm : "";
    return auth::addCredential(c, std::move(a));
}

int eXosip_register_build_initial_register(struct eXosip_t* c, const char* from, const char* proxy, const char* contact,
                                           int expires, osip_message_t** reg) {
    // The new id comes out of the lambda through rid, because handOut() returns only a status. On
    // success the caller gets this positive id, otherwise the error code.
    int rid = 0;
    const int r = handOut(c, reg, [&](MessagePtr& m) {
        if (expires < 0) return OSIP_BADPARAMETER;
        int res = newRequest(c, m, "REGISTER", proxy, from, from, nullptr);
        if (res != 0) return res;
        // Without a contact from the caller, one is derived from the user in the request just
        // built, so this has to follow newRequest().
        const std::string ct = (contact && *contact) ? contact : contactFor(c, userOf(m.get()));
        if (breaksLine(ct.c_str()) || osip_message_set_contact(m.get(), ct.c_str()) != 0) return OSIP_SYNTAXERROR;
        osip_message_set_expires(m.get(), std::to_string(expires).c_str());
        // The registration is stored only once the message is complete, so a failed build leaves
        // no entry behind. Its expires value is kept for refreshes that
        // eXosip_register_send_register() builds itself.
        auto rg = std::make_unique<Registration>();
        rg->rid = rid = c->nextRid++;
        if (c->nextRid <= 0) c->nextRid = 1;
        rg->expires = expires;
        c->regs[rid] = std::move(rg);
        return OSIP_SUCCESS;
    });
    return r == OSIP_SUCCESS ? rid : r;
}

int eXosip_register_build_register(struct eXosip_t* c, int rid, int expires, osip_message_t** reg) {
    return handOut(c, reg, [&](MessagePtr& m) {
        Registration* r = registrations::find(c, rid);
        return r ? registrations::buildRefresh(c, *r, expires, m) : OSIP_NOTFOUND;
    });
}

int eXosip_register_send_register(struct eXosip_t* c, int rid, osip_message_t* reg) {
    // Ownership is taken before the first check, so the caller must neither use nor free reg
    // afterwards, whatever the result. The other send calls that take a message do the same.
    MessagePtr m = take(reg);
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    Registration* r = registrations::find(c, rid);
    if (!r || !c->ready) return OSIP_NOTFOUND;
    // A null message asks for a plain refresh, built with the lifetime the registration already
    // has.
    if (!m) {
        int res = registrations::buildRefresh(c, *r, r->expires, m);
        if (res != 0) return res;
    }
    if (!isMethod(m.get(), "REGISTER")) return OSIP_BADPARAMETER;
    int res = registrations::send(c, *r, std::move(m));
    // A positive result is folded into plain success: the caller follows a registration by its
    // rid, not by a transaction id.
    return res > 0 ? OSIP_SUCCESS : res;
}

int eXosip_register_remove(struct eXosip_t* c, int rid) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    // Drops the local entry only. No REGISTER with a lifetime of 0 is sent from here, so a binding
    // at the registrar stays until it expires or is removed by a request of its own.
    return c->regs.erase(rid) ? OSIP_SUCCESS : OSIP_NOTFOUND;
}

int eXosip_message_build_request(struct eXosip_t* c, osip_message_t** message, const char* method, const char* to,
                                 const char* from, const char* route) {
    return handOut(c, message, [&](MessagePtr& m) {
        // The recipient is checked before it goes into a header; a text that could break the line
        // would let its remainder be read as further headers.
        if (!method || !to || !*to || breaksLine(to) || !outOfDialogMethod(method)) return OSIP_BADPARAMETER;
        return newRequestTo(c, m, method, from, to, route);
    });
}

int eXosip_message_send_request(struct eXosip_t* c, osip_message_t* message) {
    MessagePtr m = take(message);
    if (!c || !m) return OSIP_BADPARAMETER;
    Entry e(c);
    if (!c->ready || !MSG_IS_REQUEST(m.get())) return OSIP_BADPARAMETER;
    TxInfo info;
    info.kind = TxKind::Message;
    return c->startClient(std::move(m), info);
}

int eXosip_message_build_answer(struct eXosip_t* c, int tid, int status, osip_message_t** answer) {
    return handOut(c, answer, [&](MessagePtr& a) {
        Transaction* tx = incoming::pending(c, tid);
        return tx ? incoming::buildAnswer(c, *tx, status, a) : OSIP_NOTFOUND;
    });
}

int eXosip_message_send_answer(struct eXosip_t* c, int tid, int status, osip_message_t* answer) {
    MessagePtr a = take(answer);
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    Transaction* tx = incoming::pending(c, tid);
    if (!tx) return OSIP_NOTFOUND;
    // Without an answer of the caller's, a bare one with the status.
    const int r = a ? OSIP_SUCCESS : incoming::buildAnswer(c, *tx, status, a);
    // The status argument matters only for an answer built here. When the caller supplies the
    // message, that message is sent and status is not consulted.
    return r != OSIP_SUCCESS ? r : incoming::sendAnswer(c, *tx, std::move(a));
}

int eXosip_call_build_initial_invite(struct eXosip_t* c, osip_message_t** invite, const char* to, const char* from,
                                     const char* route, const char* subject) {
    return handOut(c, invite, [&](MessagePtr& m) {
        if (!to || !*to || breaksLine(to) || breaksLine(subject)) return OSIP_BADPARAMETER;
        int r = newRequestTo(c, m, "INVITE", from, to, route);
        if (r != 0) return r;
        // The peer sends its later requests in the dialog to this Contact, so an INVITE has to
        // carry one.
        osip_message_set_contact(m.get(), contactFor(c, userOf(m.get())).c_str());
        if (subject && *subject) osip_message_set_subject(m.get(), subject);
        return OSIP_SUCCESS;
    });
}

int eXosip_call_send_initial_invite(struct eXosip_t* c, osip_message_t* invite) {
    MessagePtr m = take(invite);
    if (!c || !m) return OSIP_BADPARAMETER;
    Entry e(c);
    if (!c->ready || !isMethod(m.get(), "INVITE")) return OSIP_BADPARAMETER;
    // The call must exist before the request starts, because the transaction's info carries its
    // cid.
    const int cid = dialogs::newCall(c);
    TxInfo info;
    info.kind = TxKind::Invite;
    info.cid = cid;
    int r = c->startClient(std::move(m), info);
    // The call made above is removed again when nothing was started, so no orphan stays in the
    // table. A result of 0 is no valid transaction either, and returning it would look like
    // OSIP_SUCCESS, so it becomes an error.
    if (r <= 0) {
        c->calls.erase(cid);
        return r < 0 ? r : OSIP_UNDEFINED_ERROR;
    }
    return cid;
}

int eXosip_call_build_request(struct eXosip_t* c, int did, const char* method, osip_message_t** request) {
    return handOut(c, request, [&](MessagePtr& m) {
        // ACK and CANCEL reuse the CSeq number of the INVITE they belong to, whereas each request
        // built here takes a new one.
        if (!method || !*method || !std::strcmp(method, "ACK") || !std::strcmp(method, "CANCEL"))
            return OSIP_BADPARAMETER;
        Dialog* dg = dialogs::findDialog(c, did);
        if (!dg) return OSIP_NOTFOUND;
        // A new INVITE has to wait until the dialog is confirmed; other methods, such as INFO, may
        // be built in an early one.
        if (!dg->confirmed && std::strcmp(method, "INVITE") == 0) return OSIP_WRONG_STATE;
        // The number is used up at build time, even if building fails or the message is never
        // sent: from 7, two builds get 8 and 9. Send requests in the order they were built, since
        // a peer rejects a CSeq lower than the last it saw.
        return dialogs::buildRequest(c, *dg, method, ++dg->localCseq, m);
    });
}

int eXosip_call_build_info(struct eXosip_t* c, int did, osip_message_t** request) {
    return eXosip_call_build_request(c, did, "INFO", request);
}

int eXosip_call_send_request(struct eXosip_t* c, int did, osip_message_t* request) {
    MessagePtr m = take(request);
    if (!c || !m) return OSIP_BADPARAMETER;
    Entry e(c);
    Dialog* dg = dialogs::findDialog(c, did);
    if (!dg) return OSIP_NOTFOUND;
    // An ACK gets no answer, so it cannot run as a client transaction; it goes through
    // eXosip_call_send_ack().
    if (!MSG_IS_REQUEST(m.get()) || isMethod(m.get(), "ACK")) return OSIP_BADPARAMETER;
    TxInfo info;
    info.kind = isMethod(m.get(), "INVITE") ? TxKind::Invite : TxKind::CallRequest;
    // An INVITE sent here already has a dialog, so it is marked as a re-INVITE. The initial one
    // leaves the flag false and has no did yet.
    info.reinvite = isMethod(m.get(), "INVITE");
    info.cid = dg->cid;
    info.did = did;
    return c->startClient(std::move(m), info);
}

int eXosip_call_build_ack(struct eXosip_t* c, int did, osip_message_t** ack) {
    return handOut(c, ack, [&](MessagePtr& m) {
        Dialog* dg = dialogs::findDialog(c, did);
        return dg ? dialogs::buildAck(c, *dg, m) : OSIP_NOTFOUND;
    });
}

int eXosip_call_send_ack(struct eXosip_t* c, int did, osip_message_t* ack) {
    MessagePtr m = take(ack);
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    Dialog* dg = dialogs::findDialog(c, did);
    if (!dg) return OSIP_NOTFOUND;
    // As with answers, a null message means that a standard one is built from the dialog.
    const int r = m ? OSIP_SUCCESS : dialogs::buildAck(c, *dg, m);
    return r != OSIP_SUCCESS ? r : dialogs::sendAck(c, *dg, std::move(m));
}

int eXosip_call_build_answer(struct eXosip_t* c, int tid, int status, osip_message_t** answer) {
    // Answers are found by transaction, so calls and single messages share one path; tid is the
    // transaction's id, not the cid or did.
    return eXosip_message_build_answer(c, tid, status, answer);
}

int eXosip_call_send_answer(struct eXosip_t* c, int tid, int status, osip_message_t* answer) {
    return eXosip_message_send_answer(c, tid, status, answer);
}

int eXosip_call_terminate(struct eXosip_t* c, int cid, int did) {
    if (!c) return OSIP_BADPARAMETER;
    Entry e(c);
    return dialogs::terminate(c, cid, did);
}

sdp_message_t* eXosip_get_remote_sdp(struct eXosip_t* c, int did) {
    if (!c) return nullptr;
    Entry e(c);
    Dialog* dg = dialogs::findDialog(c, did);
    if (!dg || dg->remoteSdp.empty()) return nullptr;
    sdp_message_t* sdp = nullptr;
    // The stored text is parsed afresh on each call. The caller owns the result and frees it with
    // sdp_message_free(), and changes to it do not reach the dialog.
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
        auto* m = static_cast<sdp_media_t*>(osip_list_get(&sdp->m_medias, i));
        // The first match wins, and case is ignored. The result points into sdp, so it is valid
        // only as long as sdp is and must not be freed separately.
        if (m && m->m_media && osip_strcasecmp(m->m_media, kind) == 0) return m;
    }
    return nullptr;
}

sdp_media_t* eXosip_get_audio_media(sdp_message_t* sdp) {
    return mediaOf(sdp, "audio");
}
sdp_media_t* eXosip_get_video_media(sdp_message_t* sdp) {
    return mediaOf(sdp, "video");
}

int eXosip_process_datagram(struct eXosip_t* c, const char* buf, size_t len, const struct sockaddr* from,
                            socklen_t fromlen) {
    if (!c || !buf) return OSIP_BADPARAMETER;
    Entry e(c);
    if (!c->ready) return OSIP_API_NOT_INITIALIZED;
    const int r = c->processDatagram(buf, len, from, fromlen);
    // Timers run here too, so a caller that feeds datagrams itself gets due work done without an
    // event wait.
    c->runDue();
    return r;
}

int eXosip_get_stats(struct eXosip_t* c, eXosip_stats_t* stats) {
    if (!c || !stats) return OSIP_BADPARAMETER;
    Entry e(c);
    *stats = c->stats;
    // The structure was just overwritten with the stack's own counts, so adding does not pile up
    // from call to call: 2 there and 5 in the transaction layer give 7 each time. The figures from
    // live_transactions on are current sizes and are simply assigned.
    stats->retransmissions_sent += c->txs.counters.retransmissionsSent;
    stats->retransmissions_received += c->txs.counters.retransmissionsReceived;
    stats->live_transactions = c->txs.live();
    stats->live_server_transactions = c->txs.liveServer();
    stats->unanswered = c->txs.unanswered();
    stats->timers = c->timers.size();
    return OSIP_SUCCESS;
}

} // extern "C"
