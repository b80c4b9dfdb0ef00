/*
 * Sends REGISTER requests and renews them before the granted time runs out. send records the
 * request and starts a client transaction, whose end comes back through onResponse or onTimeout.
 * Both clear inProgress and call schedule, which arms timer slot 0 from the times kept in the
 * Registration. When it fires, onTimer goes through refreshIfDue to buildRefresh and send again,
 * so buildRefresh depends on a request that send stored earlier.
 */
#include "Registrations.h"

#include "Context.h"
#include "Events.h"

#include <algorithm>
#include <cstdlib>

namespace vq::sip::registrations {

namespace {

// The expiry the registrar granted: the expires parameter of our own binding among the answer's
// contacts, else its Expires header, else what we asked for.
int grantedExpiry(eXosip_t* c, const Registration& r, const osip_message_t* resp) {
    const std::string host = localAddress(c);
    const int port = localPort(c);
    for (int i = 0;; ++i) {
        osip_contact_t* ct = nullptr;
        if (osip_message_get_contact(resp, i, &ct) < 0 || !ct) break;
        // A registrar lists every binding of the user, so contacts of other devices are skipped. A
        // contact without a port counts as 5060.
        if (!ct->url || !ct->url->host || host != ct->url->host) continue;
        if ((ct->url->port ? std::atoi(ct->url->port) : 5060) != port) continue;
        osip_generic_param_t* p = nullptr;
        if (osip_contact_param_get_byname(ct, (char*)"expires", &p) == 0 && p && p->gvalue) return std::atoi(p->gvalue);
    }
    const std::string h = headerValue(resp, "expires");
    if (!h.empty()) return std::atoi(h.c_str());
    return r.expires;
}

// The first moment a refresh of r may be due, or -1 when none will be without news.
int64_t nextRefreshMs(const Registration& r) {
    // Nothing is due while a REGISTER is under way, before the first success, or when the granted
    // or requested expiry is 0, as after an unregistration.
    if (r.inProgress || r.okAtMs < 0 || r.granted <= 0 || r.expires <= 0) return -1;
    // Refresh a minute early on long registrations, at half time on short ones.
    const int64_t margin = r.granted >= 120 ? 60 : r.granted / 2;
    // With success at 10000 ms, a grant of 3600 s falls due at 10000 + 3540 * 1000 = 3550000 ms,
    // and one of 90 s at 55000 ms. The cast keeps the product in 64 bits.
    int64_t due = r.okAtMs + (int64_t(r.granted) - margin) * 1000;
    // A refresh that failed is not repeated at once: the registrar gets a pause.
    if (r.autoAtMs > r.okAtMs) due = std::max(due, r.autoAtMs + kRefreshRetryMs);
    return due;
}

void schedule(eXosip_t* c, Registration& r) {
    const int64_t due = nextRefreshMs(r);
    if (due < 0) {
        TimerQueue::cancel(r.timers, 0);
        return;
    }
    // Registration times are in milliseconds, the timer queue counts microseconds.
    c->timers.schedule(r.timers, TimerOwner::Registration, r.rid, 0, due * 1000);
}

bool refreshIfDue(eXosip_t* c, Registration& r, int64_t now) {
    const int64_t due = nextRefreshMs(r);
    if (due < 0 || now < due) return false;
    MessagePtr m;
    if (buildRefresh(c, r, r.expires, m) != 0) return false;
    // Stamped before send, so the retry pause runs from this attempt even if its failure is
    // handled while send is still running.
    r.autoAtMs = now;
    send(c, r, std::move(m));
    return true;
}

} // namespace

Registration* find(eXosip_t* c, int rid) {
    auto it = c->regs.find(rid);
    return it == c->regs.end() ? nullptr : it->second.get();
}

int send(eXosip_t* c, Registration& r, MessagePtr m) {
    // A copy is kept because m itself is moved into the transaction below.
    r.last = cloneMessage(m.get());
    r.cseq = cseqNumber(m.get());
    const std::string h = headerValue(m.get(), "expires");
    if (!h.empty()) r.expires = std::atoi(h.c_str());
    r.inProgress = true;
    TimerQueue::cancel(r.timers, 0);
    TxInfo info;
    info.kind = TxKind::Register;
    info.rid = r.rid;
    return c->startClient(std::move(m), info);
}

int buildRefresh(eXosip_t* c, Registration& r, int expires, MessagePtr& out) {
    out.reset();
    if (!r.last) return OSIP_WRONG_STATE;
    MessagePtr m = cloneMessage(r.last.get());
    if (!m) return OSIP_NOMEM;
    stripCredentials(m.get());
    // r.cseq is only advanced by send: after CSeq 4 the refresh carries 5, and one that is built
    // but not sent leaves no gap.
    setCseqNumber(m.get(), r.cseq + 1);
    replaceVia(c, m.get());
    // A negative expires keeps the header of the copied request; 0 asks the registrar to remove
    // the binding.
    if (expires >= 0) osip_message_replace_header(m.get(), "Expires", std::to_string(expires).c_str());
    out = std::move(m);
    return OSIP_SUCCESS;
}

void onResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp) {
    const int st = resp->status_code;
    if (st < 200) return;
    if (Registration* r = find(c, tx.info.rid)) {
        r->inProgress = false;
        if (st < 300) {
            r->okAtMs = c->nowMs();
            r->granted = std::max(0, grantedExpiry(c, *r, resp));
        }
        // Must follow the clearing of inProgress, or nextRefreshMs would report nothing due. After
        // a failure okAtMs and granted keep their old values, so an earlier binding is still
        // refreshed.
        schedule(c, *r);
    }
    events::push(c, st < 300 ? EXOSIP_REGISTRATION_SUCCESS : EXOSIP_REGISTRATION_FAILURE, &tx.info, tx.id,
                 tx.request.get(), resp);
}

void onTimeout(eXosip_t* c, Transaction& tx) {
    if (Registration* r = find(c, tx.info.rid)) {
        r->inProgress = false;
        schedule(c, *r);
    }
    events::push(c, EXOSIP_REGISTRATION_FAILURE, &tx.info, tx.id, tx.request.get(), nullptr);
}

void refreshDue(eXosip_t* c) {
    const int64_t now = c->nowMs();
    // The ids are collected first and looked up again one by one, so the loop does not depend on
    // c->regs staying unchanged during a send.
    std::vector<int> rids;
    for (auto& [rid, r] : c->regs)
        rids.push_back(rid);
    for (int rid : rids)
        if (Registration* r = find(c, rid)) refreshIfDue(c, *r, now);
}

void onTimer(eXosip_t* c, const TimerEntry& e) {
    Registration* r = find(c, e.id);
    if (!r || !r->timers.current(e)) return;
    // The fired entry has left the queue, so a refresh that was not sent needs a new one. One that
    // was sent is rescheduled by its answer or timeout.
    if (!refreshIfDue(c, *r, c->nowMs())) schedule(c, *r);
}

void keepAlive(eXosip_t* c) {
    for (auto& [rid, r] : c->regs) {
        std::string host;
        int port;
        if (r->last && r->okAtMs >= 0 && nextHop(r->last.get(), host, port)) c->sendTo(host, port, "\r\n\r\n");
    }
}

} // namespace vq::sip::registrations
