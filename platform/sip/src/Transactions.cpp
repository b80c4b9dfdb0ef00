/*
 * Runs the client and server transactions of RFC 3261, for INVITE and for other methods. Requests
 * enter through createClient and createServer, repeats are caught by absorbRequest, and answers
 * pass through receiveResponse or respond. byId_ owns the live transactions, while byKey_ and
 * byMerge_ hold plain pointers that terminate removes. An ended transaction is parked in ended_,
 * so references further up the call chain stay valid until collect, which must run when none is in
 * use.
 */
#include "Transactions.h"

#include <cstring>

namespace vq::sip {

namespace {

constexpr const char* kMagicCookie = "z9hG4bK"; // RFC 3261 branches start with it

bool isProvisional(int status) {
    return status >= 100 && status < 200;
}

// The ACK of a failure answer to an INVITE (RFC 3261 17.1.1.3) carries the answer's To.
std::string ackFor(const osip_message_t* invite, const osip_message_t* resp) {
    if (!resp) return {};
    MessagePtr ack = sameTransaction(invite, "ACK", resp->to);
    // An ACK that cannot be built becomes an empty text, which sendWire ignores.
    return ack ? toText(ack.get()) : std::string();
}

} // namespace

// The method comes from the CSeq, the one place where an answer names it. It has to be in the key
// because a CANCEL shares the branch of its INVITE: "c|z9hG4bKab|INVITE" and "c|z9hG4bKab|CANCEL"
// stay apart.
std::string TransactionLayer::clientKey(const osip_message_t* m) const {
    return "c|" + viaParam(topVia(m), "branch") + "|" + cseqMethod(m);
}

// RFC 3261 17.2.3: branch, sent-by and method, the ACK going with its INVITE. Requests of older
// peers without the magic cookie are matched by Call-ID, From tag, CSeq and sent-by.
std::string TransactionLayer::serverKey(const osip_message_t* m) const {
    const osip_via_t* v = topVia(m);
    const std::string branch = viaParam(v, "branch");
    const char* method = m->sip_method ? m->sip_method : "";
    if (std::strcmp(method, "ACK") == 0) method = "INVITE";
    // rfind from position 0 is a prefix test. The leading "s|" and "o|" keep the two forms of
    // server key apart from each other and from the "c|" of clients.
    if (branch.rfind(kMagicCookie, 0) == 0) return "s|" + branch + "|" + sentBy(v) + "|" + method;
    return "o|" + callIdText(m) + "|" + tagOf(m->from) + "|" + std::to_string(cseqNumber(m)) + "|" + method + "|" +
           sentBy(v);
}

Transaction& TransactionLayer::add(TxType type, TxState state, const TxInfo& info, std::string key, MessagePtr req) {
    auto tx = std::make_unique<Transaction>();
    tx->id = nextId_++;
    if (nextId_ <= 0) nextId_ = 1; // ids stay positive however long the stack runs
    tx->type = type;
    tx->state = state;
    tx->info = info;
    tx->key = std::move(key);
    tx->request = std::move(req);
    Transaction& t = *tx;
    // The map key is a view into t.key, so that string must not change while the entry exists.
    // Moving the unique_ptr below leaves the Transaction at the same address.
    byKey_[std::string_view(t.key)] = &t;
    byId_[t.id] = std::move(tx);
    return t;
}

Transaction& TransactionLayer::createClient(MessagePtr req, const TxInfo& info) {
    const bool invite = isMethod(req.get(), "INVITE");
    // Built before the call to add, whose arguments move req away.
    std::string key = clientKey(req.get());
    Transaction& t = add(invite ? TxType::Ict : TxType::Nict, invite ? TxState::Calling : TxState::Trying, info,
                         std::move(key), std::move(req));
    // Serialised once, so each retransmission sends exactly the same bytes.
    t.wire = toText(t.request.get());
    // Timer B or F: the whole transaction, resolution of its next hop included.
    startTimer(t, Transaction::kLifeSlot, 64 * times.t1Us);
    return t;
}

Transaction& TransactionLayer::createServer(MessagePtr req, const TxInfo& info) {
    const bool invite = isMethod(req.get(), "INVITE");
    uint64_t merge = 0;
    // Only a request outside a dialog can be a merged one, and an ACK is never answered. If
    // another live transaction already holds the hash, it keeps it and merge stays 0.
    if (tagOf(req->to).empty() && !isMethod(req.get(), "ACK")) {
        const uint64_t h = mergeHashOf(req.get());
        if (!byMerge_.count(h)) merge = h;
    }
    std::string key = serverKey(req.get());
    // A server INVITE transaction starts in Proceeding (RFC 3261 17.2.1).
    Transaction& t = add(invite ? TxType::Ist : TxType::Nist, invite ? TxState::Proceeding : TxState::Trying, info,
                         std::move(key), std::move(req));
    t.counted = true;
    ++liveServer_;
    t.mergeHash = merge;
    if (merge) byMerge_[merge] = &t;
    return t;
}

// Counts a request as waiting for the application, once at most, and bounds the wait through the
// life slot. When that timer fires, onTimer reports it with onAnswerDue.
void TransactionLayer::handOver(Transaction& tx) {
    if (tx.toApplication || tx.answered) return;
    tx.toApplication = true;
    ++unanswered_;
    startTimer(tx, Transaction::kLifeSlot, times.answerBoundUs);
}

// Leaves out the Via branch on purpose: copies of a forked request arrive over different paths
// with different branches but share Call-ID, From tag and CSeq.
uint64_t TransactionLayer::mergeHashOf(const osip_message_t* m) {
    const std::string text =
        callIdText(m) + "|" + tagOf(m->from) + "|" + std::to_string(cseqNumber(m)) + " " + cseqMethod(m);
    const uint64_t h = std::hash<std::string>{}(text);
    return h ? h : 1; // 0 means none
}

// Has to be asked after absorbRequest found nothing and before createServer, because a plain
// retransmission, or the request's own entry, would match as well.
bool TransactionLayer::merged(const osip_message_t* req) const {
    if (!tagOf(req->to).empty()) return false;
    return byMerge_.count(mergeHashOf(req)) > 0;
}

Transaction* TransactionLayer::cancelled(const osip_message_t* cancel) {
    const osip_via_t* v = topVia(cancel);
    const std::string branch = viaParam(v, "branch");
    // The key is put together here because serverKey would insert CANCEL as the method. Its layout
    // must stay identical to the one in serverKey.
    std::string key;
    if (branch.rfind(kMagicCookie, 0) == 0)
        key = "s|" + branch + "|" + sentBy(v) + "|INVITE";
    else
        key = "o|" + callIdText(cancel) + "|" + tagOf(cancel->from) + "|" + std::to_string(cseqNumber(cancel)) +
              "|INVITE|" + sentBy(v);
    auto it = byKey_.find(std::string_view(key));
    // Once a final answer is out there is nothing left to cancel.
    if (it == byKey_.end() || it->second->type != TxType::Ist || it->second->answered) return nullptr;
    return it->second;
}

Transaction* TransactionLayer::find(int id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second.get();
}

void TransactionLayer::startTimer(Transaction& tx, uint8_t slot, int64_t afterUs) {
    timers_.schedule(tx.timers, TimerOwner::Transaction, tx.id, slot, user_.nowUs() + afterUs);
}

void TransactionLayer::sendWire(Transaction& tx, const std::string& wire, bool again) {
    // With no address yet nothing is lost: the text stays in tx.wire, and destinationKnown sends
    // it.
    if (!tx.dest.known || wire.empty()) return;
    if (again) ++counters.retransmissionsSent;
    if (!user_.send(tx.dest.addr, wire) && tx.isClient() && !again &&
        (tx.state == TxState::Calling || tx.state == TxState::Trying))
        clientTimeout(tx); // the request could not leave at all: RFC 3261 17.1.4
}

void TransactionLayer::destinationKnown(Transaction& tx, const sockaddr_in& addr) {
    if (tx.state == TxState::Terminated) return;
    tx.dest.addr = addr;
    tx.dest.known = true;
    if (!tx.isClient()) {
        sendWire(tx, tx.wire, false); // an answer made while the address was looked up
        return;
    }
    tx.intervalUs = times.t1Us;
    sendWire(tx, tx.wire, false);
    // A first send that fails ends the transaction inside sendWire, so the timer is armed only if
    // it is still alive.
    if (tx.state != TxState::Terminated) startTimer(tx, Transaction::kRetransmitSlot, tx.intervalUs);
}

void TransactionLayer::destinationFailed(Transaction& tx) {
    if (tx.state == TxState::Terminated) return;
    if (tx.isClient())
        clientTimeout(tx);
    else
        terminate(tx);
}

void TransactionLayer::clientTimeout(Transaction& tx) {
    if (tx.state == TxState::Terminated) return;
    // The user is told first, while the transaction can still be found by its id.
    user_.onTimeout(tx);
    terminate(tx);
}

// False means that no transaction takes the answer and the caller has to deal with it, as with a
// 2xx that arrives after the INVITE transaction has seen its final answer.
bool TransactionLayer::receiveResponse(osip_message_t* resp) {
    const std::string key = clientKey(resp);
    auto it = byKey_.find(std::string_view(key));
    if (it == byKey_.end()) return false;
    Transaction& tx = *it->second;
    const int status = resp->status_code;
    const bool early = tx.state == TxState::Calling || tx.state == TxState::Trying || tx.state == TxState::Proceeding;
    if (tx.type == TxType::Ict) {
        if (isProvisional(status)) {
            if (!early) return true;
            tx.state = TxState::Proceeding;
            TimerQueue::cancel(tx.timers, Transaction::kRetransmitSlot);
            // From the first provisional answer on, the INVITE is neither repeated nor limited in
            // time here, since a phone may ring for long.
            TimerQueue::cancel(tx.timers, Transaction::kLifeSlot);
            user_.onResponse(tx, resp);
        } else if (status < 300) {
            // The 2xx ends the transaction; its retransmissions are the dialog's (13.2.2.4).
            if (!early) return false;
            user_.onResponse(tx, resp);
            terminate(tx);
        } else if (early) {
            // The ACK is kept, because each repeat of the failure answer has to be acknowledged
            // again with the same text.
            tx.ack = ackFor(tx.request.get(), resp);
            sendWire(tx, tx.ack, false);
            tx.state = TxState::Completed;
            TimerQueue::cancel(tx.timers, Transaction::kRetransmitSlot);
            startTimer(tx, Transaction::kLifeSlot, 64 * times.t1Us); // timer D
            user_.onResponse(tx, resp);
        } else if (tx.state == TxState::Completed) {
            ++counters.retransmissionsReceived;
            sendWire(tx, tx.ack, true);
        }
        return true;
    }
    if (tx.type != TxType::Nict) return true;
    if (!early) {
        ++counters.retransmissionsReceived;
        return true;
    }
    if (isProvisional(status)) {
        // Unlike for an INVITE, both timers keep running: the request is still repeated, from now
        // on at T2, and timer F still applies.
        tx.state = TxState::Proceeding;
        user_.onResponse(tx, resp);
        return true;
    }
    tx.state = TxState::Completed;
    TimerQueue::cancel(tx.timers, Transaction::kRetransmitSlot);
    startTimer(tx, Transaction::kLifeSlot, times.t4Us); // timer K
    user_.onResponse(tx, resp);
    return true;
}

// False means that the request is new, or is the ACK of a 2xx. serverKey gives an ACK the key of
// its INVITE, so it arrives at that transaction.
bool TransactionLayer::absorbRequest(const osip_message_t* req) {
    const std::string key = serverKey(req);
    auto it = byKey_.find(std::string_view(key));
    if (it == byKey_.end()) return false;
    Transaction& tx = *it->second;
    if (tx.type == TxType::Ist && isMethod(req, "ACK")) {
        if (tx.state == TxState::Accepted) return false; // the ACK of our 2xx: the dialog's
        if (tx.state == TxState::Completed) {
            // The ACK stops the repeats of the failure answer; the transaction lingers for T4 to
            // swallow further ACKs.
            tx.state = TxState::Confirmed;
            TimerQueue::cancel(tx.timers, Transaction::kRetransmitSlot);
            startTimer(tx, Transaction::kLifeSlot, times.t4Us); // timer I
        }
        return true;
    }
    // In Trying there is no answer to repeat yet. In Accepted the repeat is swallowed silently,
    // because resending a 2xx belongs to the dialog.
    ++counters.retransmissionsReceived;
    // A retransmitted request is answered again with the last answer, if any (17.2.1, 17.2.2).
    if (tx.state == TxState::Proceeding || tx.state == TxState::Completed) sendWire(tx, tx.wire, true);
    return true;
}

bool TransactionLayer::respond(Transaction& tx, const osip_message_t* resp) {
    // Provisional answers may follow one another, but after one final answer every further one is
    // refused.
    if (tx.isClient() || tx.answered || tx.state == TxState::Terminated || !resp) return false;
    std::string text = toText(resp);
    if (text.empty()) return false;
    const int status = resp->status_code;
    tx.wire = std::move(text);
    sendWire(tx, tx.wire, false);
    if (isProvisional(status)) {
        tx.state = TxState::Proceeding;
        return true;
    }
    // Set along with the decrement, so that releaseServerSlot does not lower unanswered_ a second
    // time.
    tx.answered = true;
    if (tx.toApplication) --unanswered_;
    // What is left to do is answering retransmissions: the request itself is not needed any more.
    tx.request.reset();
    tx.localTag.clear();
    tx.localTag.shrink_to_fit();
    if (tx.type == TxType::Ist && status < 300) {
        tx.state = TxState::Accepted;                            // RFC 6026: absorbs retransmitted INVITEs
        startTimer(tx, Transaction::kLifeSlot, 64 * times.t1Us); // timer L
    } else if (tx.type == TxType::Ist) {
        tx.state = TxState::Completed;
        tx.intervalUs = times.t1Us;
        startTimer(tx, Transaction::kRetransmitSlot, tx.intervalUs); // timer G
        startTimer(tx, Transaction::kLifeSlot, 64 * times.t1Us);     // timer H
    } else {
        tx.state = TxState::Completed;
        startTimer(tx, Transaction::kLifeSlot, 64 * times.t1Us); // timer J
    }
    return true;
}

// Sends the stored text again and arms the next repeat. With T1 at 500 ms, an INVITE without an
// answer is repeated 0.5, 1.5 and 3.5 s after the first send. Other requests and failure answers
// double only up to T2.
void TransactionLayer::retransmit(Transaction& tx) {
    switch (tx.type) {
    case TxType::Ict:
        if (tx.state != TxState::Calling) return;
        sendWire(tx, tx.wire, true);
        tx.intervalUs *= 2; // timer A doubles without a ceiling
        break;
    case TxType::Nict:
        if (tx.state != TxState::Trying && tx.state != TxState::Proceeding) return;
        sendWire(tx, tx.wire, true);
        tx.intervalUs = tx.state == TxState::Proceeding ? times.t2Us : std::min(2 * tx.intervalUs, times.t2Us);
        break;
    case TxType::Ist:
        if (tx.state != TxState::Completed) return;
        sendWire(tx, tx.wire, true);
        tx.intervalUs = std::min(2 * tx.intervalUs, times.t2Us); // timer G
        break;
    case TxType::Nist:
        // The answer to a non-INVITE request is repeated only when the request is, by
        // absorbRequest.
        return;
    }
    if (tx.state != TxState::Terminated) startTimer(tx, Transaction::kRetransmitSlot, tx.intervalUs);
}

void TransactionLayer::onTimer(const TimerEntry& e) {
    Transaction* tx = find(e.id);
    // An entry whose slot was cancelled or scheduled anew carries an old sequence number and is
    // dropped.
    if (!tx || !tx->timers.current(e)) return;
    if (e.slot == Transaction::kRetransmitSlot) {
        retransmit(*tx);
        return;
    }
    switch (tx->state) {
    case TxState::Calling:
    case TxState::Trying:
    case TxState::Proceeding:
        if (tx->isClient())
            clientTimeout(*tx); // timer B or F
        else if (tx->toApplication && !tx->answered)
            user_.onAnswerDue(*tx);
        break;
    default:
        terminate(*tx); // timers D, H, I, J, K, L
        break;
    }
}

// Clears each flag as it lowers its counter, so a transaction is never counted off twice.
void TransactionLayer::releaseServerSlot(Transaction& tx) {
    if (tx.counted) {
        --liveServer_;
        tx.counted = false;
    }
    if (tx.toApplication && !tx.answered) {
        --unanswered_;
        tx.toApplication = false;
    }
}

void TransactionLayer::terminate(Transaction& tx) {
    if (tx.state == TxState::Terminated) return;
    // Set before anything else, so a nested call returns at once.
    tx.state = TxState::Terminated;
    releaseServerSlot(tx);
    if (auto it = byKey_.find(std::string_view(tx.key)); it != byKey_.end() && it->second == &tx) byKey_.erase(it);
    if (tx.mergeHash)
        if (auto it = byMerge_.find(tx.mergeHash); it != byMerge_.end() && it->second == &tx) byMerge_.erase(it);
    auto it = byId_.find(tx.id);
    if (it == byId_.end()) return;
    // Moved to ended_ rather than destroyed, since tx is still used by onTerminated below and by
    // the callers.
    std::unique_ptr<Transaction> owned = std::move(it->second);
    byId_.erase(it);
    ended_.push_back(std::move(owned));
    user_.onTerminated(tx);
}

void TransactionLayer::collect() {
    ended_.clear();
}

void TransactionLayer::clear() {
    // The views in byKey_ go before the transactions that hold their text. onTerminated is not
    // called for what is dropped here.
    byKey_.clear();
    byMerge_.clear();
    byId_.clear();
    ended_.clear();
    liveServer_ = unanswered_ = 0;
}

} // namespace vq::sip
