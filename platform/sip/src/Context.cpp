/*
 * Ties one SIP stack together: datagrams, timers and look-up answers enter here and go to the
 * transactions, registrations and dialogs that act on them. pump() feeds received datagrams to
 * processDatagram(), which hands answers to the client transactions and requests to the incoming
 * side. runDue() completes finished look-ups, then runs due timers. startClient() creates a
 * transaction and finds its next hop; its answers and time-outs come back through onResponse() and
 * onTimeout(), which choose the handler by the transaction's kind. Sends to a host name still
 * being looked up wait in a list per name.
 */
#include "Context.h"

#include "Events.h"
#include "Framing.h"
#include "Incoming.h"

#include <arpa/inet.h>

namespace vq::sip {
namespace {

void freeEvents(std::deque<eXosip_event_t*>& q) {
    for (auto* e : q)
        eXosip_event_free(e);
    q.clear();
}

// Answers and time-outs of requests outside a dialog (MESSAGE, OPTIONS, ...).
void messageResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp) {
    const int st = resp->status_code;
    const eXosip_event_type_t type = st < 200   ? EXOSIP_MESSAGE_PROCEEDING
                                     : st < 300 ? EXOSIP_MESSAGE_ANSWERED
                                                : events::failureType(st, EXOSIP_MESSAGE_REDIRECTED);
    events::push(c, type, &tx.info, tx.id, tx.request.get(), resp);
}

void messageTimeout(eXosip_t* c, Transaction& tx) {
    // The missing response tells a time-out from a real 4xx, which has the same event type.
    events::push(c, EXOSIP_MESSAGE_REQUESTFAILURE, &tx.info, tx.id, tx.request.get(), nullptr);
}

void transactionTimer(eXosip_t* c, const TimerEntry& e) {
    c->txs.onTimer(e);
}

void keepAliveTimer(eXosip_t* c, const TimerEntry& e) {
    // A stale entry is ignored, and an interval of 0 ends the cycle because nothing is scheduled
    // again. The cast below widens before multiplying: in int, intervals above 2147483 ms would
    // overflow.
    if (!c->keepAliveTimer.current(e) || c->keepAliveMs <= 0) return;
    registrations::keepAlive(c);
    c->timers.schedule(c->keepAliveTimer, TimerOwner::KeepAlive, 0, 0,
                       c->clock->nowUs() + int64_t(c->keepAliveMs) * 1000);
}

// Who acts on a client transaction's answers and time-out, by what it was sent for.
struct ClientUser {
    void (*response)(eXosip_t*, Transaction&, osip_message_t*);
    void (*timeout)(eXosip_t*, Transaction&);
};

// The rows are indexed by TxKind and must keep its order; the assertion checks only their number.
// Callers must test for the null handlers.
const ClientUser& userOf(TxKind kind) {
    static const ClientUser users[] = {
        {registrations::onResponse, registrations::onTimeout}, // Register
        {messageResponse, messageTimeout},                     // Message
        {dialogs::onInviteResponse, dialogs::onTimeout},       // Invite
        {dialogs::onRequestResponse, dialogs::onTimeout},      // CallRequest
        {nullptr, nullptr},                                    // Cancel: the INVITE's answer tells
        {nullptr, nullptr},                                    // Incoming
    };
    static_assert(sizeof(users) / sizeof(users[0]) == size_t(TxKind::Incoming) + 1, "one user per kind");
    return users[static_cast<size_t>(kind)];
}

using TimerHandler = void (*)(eXosip_t*, const TimerEntry&);

// Indexed by TimerOwner, so a new owner needs its handler at the same position.
TimerHandler timerHandler(TimerOwner owner) {
    static const TimerHandler handlers[] = {transactionTimer, dialogs::onTimer, registrations::onTimer, keepAliveTimer};
    static_assert(sizeof(handlers) / sizeof(handlers[0]) == size_t(TimerOwner::KeepAlive) + 1, "one per owner");
    return handlers[static_cast<size_t>(owner)];
}

} // namespace
} // namespace vq::sip

using namespace vq::sip;

eXosip_t::eXosip_t() {
    applyT1();
    // The callback only wakes the transport; the answer itself is taken by runDue() in the stack's
    // own turn.
    resolver = std::make_unique<Resolver>([this] { transport.wake(); });
}

eXosip_t::~eXosip_t() {
    shutdown();
}

void eXosip_t::applyT1() {
    // The other timers scale with T1 as their defaults do (T2 = 8*T1, T4 = 10*T1).
    txs.times.t1Us = int64_t(t1Ms) * 1000;
    // With T1 at 500 ms this gives T2 = 4 s and T4 = 5 s.
    txs.times.t2Us = 8 * txs.times.t1Us;
    txs.times.t4Us = 10 * txs.times.t1Us;
}

void eXosip_t::shutdown() {
    freeEvents(events);
    calls.clear();
    dialogs.clear();
    dialogIndex.clear();
    regs.clear();
    txs.clear();
    timers.clear();
    // Waiting sends are discarded without running their callbacks, so no send or failure is
    // reported during the teardown.
    waiting.clear();
    transport.close();
    ready = false;
}

bool eXosip_t::send(const sockaddr_in& to, const std::string& wire) {
    const bool ok = transport.send(to, wire.data(), wire.size());
    if (ok) ++stats.datagrams_out;
    return ok;
}

// Calls fn with the address, or with null when there is none: at once for a numeric address or a
// refused request, else later from runDue(). Callers must cope with both.
void eXosip_t::whenResolved(const std::string& host, int port, std::function<void(const sockaddr_in*)> fn) {
    sockaddr_in sa;
    if (numericAddress(host, port, sa)) {
        fn(&sa);
        return;
    }
    if (host.empty() || port <= 0 || port > 65535) {
        fn(nullptr);
        return;
    }
    // The port travels with each waiting send; the look-up is per name.
    auto wrapped = [port, fn = std::move(fn)](const sockaddr_in* a) {
        if (!a) return fn(nullptr);
        // The address is shared by all sends waiting for the name, so each sets its port in a
        // copy: sends to ports 5060 and 5080 of one host need a single look-up.
        sockaddr_in withPort = *a;
        withPort.sin_port = htons(static_cast<uint16_t>(port));
        fn(&withPort);
    };
    auto it = waiting.find(host);
    if (it != waiting.end()) {
        // A full list fails the new send at once and leaves those already waiting alone.
        if (it->second.size() >= kMaxWaitingPerHost) return wrapped(nullptr);
        it->second.push_back(std::move(wrapped));
        return;
    }
    if (!resolver->lookup(host)) return wrapped(nullptr);
    waiting[host].push_back(std::move(wrapped));
}

// For a name, true means only that the datagram was taken: if the look-up fails, it is dropped and
// the caller is not told.
bool eXosip_t::sendTo(const std::string& host, int port, std::string wire) {
    sockaddr_in sa;
    if (numericAddress(host, port, sa)) return send(sa, wire);
    // A name: the datagram leaves once its address is known.
    whenResolved(host, port, [this, wire = std::move(wire)](const sockaddr_in* to) {
        if (to) send(*to, wire);
    });
    return true;
}

// Returns the transaction id even if the next hop cannot be found; that failure goes to the
// transaction instead. A negative code means that no transaction remains.
int eXosip_t::startClient(MessagePtr m, const TxInfo& info) {
    std::string host;
    int port = 0;
    if (!m || !nextHop(m.get(), host, port)) return OSIP_SYNTAXERROR;
    Transaction& tx = txs.createClient(std::move(m), info);
    if (tx.wire.empty()) {
        txs.terminate(tx);
        return OSIP_SYNTAXERROR;
    }
    const int tid = tx.id;
    // The call learns its INVITE transaction before it is sent: a send that fails at once ends it.
    if (info.kind == TxKind::Invite && !info.reinvite)
        if (Call* call = dialogs::findCall(this, info.cid)) call->ictId = tid;
    // The next hop is found once per transaction; retransmissions reuse it.
    whenResolved(host, port, [this, tid](const sockaddr_in* to) {
        // Found again by id because the transaction may have ended while the look-up ran; a kept
        // reference could dangle.
        Transaction* t = txs.find(tid);
        if (!t) return;
        if (to)
            txs.destinationKnown(*t, *to);
        else
            txs.destinationFailed(*t);
    });
    return tid;
}

void eXosip_t::runDue() {
    for (Resolver::Answer& a : resolver->take()) {
        auto it = waiting.find(a.host);
        if (it == waiting.end()) continue;
        // The list leaves the map before its callbacks run, since one of them may send to the same
        // name and change the map.
        auto fns = std::move(it->second);
        waiting.erase(it);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = a.addr;
        for (auto& fn : fns)
            fn(a.ok ? &sa : nullptr);
    }
    // The clock is read once for the pass, and the entries present at the start bound the loop:
    // with 3 entries at most 3 handlers run, even if each schedules another.
    const int64_t now = clock->nowUs();
    TimerEntry e;
    // Timers that come due while these run (a retransmission at once) wait for the next turn.
    for (size_t n = timers.size(); n > 0 && timers.popDue(now, e); --n)
        timerHandler(e.owner)(this, e);
}

void eXosip_t::pump() {
    if (!transport.listening()) return;
    if (rxbuf.size() < static_cast<size_t>(kRecvBufferSize)) rxbuf.resize(kRecvBufferSize);
    // Reading stops at the first queued event, as the caller gets one event per wait; further
    // datagrams stay in the socket for a later turn.
    for (int i = 0; i < kMaxDatagramsPerTurn && events.empty(); ++i) {
        sockaddr_in from{};
        const int n = transport.receive(rxbuf.data(), kRecvBufferSize, from);
        if (n < 0) break;
        // A datagram that fills the whole buffer may have been cut: drop it.
        if (n >= kRecvBufferSize) {
            // Counted here because processDatagram(), which counts the others, is skipped.
            ++stats.datagrams_in;
            ++stats.malformed;
            continue;
        }
        processDatagram(rxbuf.data(), static_cast<size_t>(n), reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
}

int eXosip_t::processDatagram(const char* buf, size_t len, const sockaddr* from, socklen_t fromlen) {
    ++stats.datagrams_in;
    if (len == 0 || len > static_cast<size_t>(maxDatagram)) {
        ++stats.malformed;
        return OSIP_BADPARAMETER;
    }
    Frame frame;
    switch (frameDatagram(buf, len, frame)) {
    case FrameResult::KeepAlive:
        return OSIP_SUCCESS;
    case FrameResult::Malformed:
        ++stats.malformed;
        return OSIP_SYNTAXERROR;
    case FrameResult::Message:
        break;
    }
    osip_message_t* m = frame.msg.get();
    // The source address goes into the top Via before the request is handled or refused, so that
    // the answer can return to where it came from, even through a NAT. Without a usable from, the
    // Via stays as sent.
    if (MSG_IS_REQUEST(m) && from && fromlen >= sizeof(sockaddr_in) && from->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(from);
        char ip[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof ip))
            osip_message_fix_last_via_header(m, ip, ntohs(sin->sin_port));
    }
    if (MSG_IS_RESPONSE(m)) {
        // An answer may outlive its transaction, as a repeated 2xx to an INVITE does, so the
        // dialogs get what no transaction claims.
        if (!txs.receiveResponse(m)) dialogs::onStrayResponse(this, m);
        return OSIP_SUCCESS;
    }
    // Such a request is readable enough to be answered with an error status, yet counts as
    // malformed.
    if (frame.refuse) {
        ++stats.malformed;
        incoming::refuse(this, m, frame.refuse);
        return OSIP_SYNTAXERROR;
    }
    incoming::onRequest(this, std::move(frame.msg));
    return OSIP_SUCCESS;
}

// ---- what the transactions tell their user

void eXosip_t::onResponse(Transaction& tx, osip_message_t* resp) {
    // Provisional answers leave the chain's challenge count alone; this runs before the handler
    // that may queue the event.
    if (resp->status_code >= 200) auth::endChain(this, tx.request.get(), resp->status_code);
    if (const auto fn = userOf(tx.info.kind).response) fn(this, tx, resp);
}

void eXosip_t::onTimeout(Transaction& tx) {
    // Status 0 is no challenge, so the chain's count is always dropped.
    auth::endChain(this, tx.request.get(), 0);
    if (const auto fn = userOf(tx.info.kind).timeout) fn(this, tx);
}

void eXosip_t::onAnswerDue(Transaction& tx) {
    incoming::onAnswerDue(this, tx);
}

void eXosip_t::onTerminated(Transaction& tx) {
    dialogs::onTerminated(this, tx);
}
