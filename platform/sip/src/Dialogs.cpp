/*
 * Tracks calls and their dialogs on both sides: answers to our INVITE open or confirm dialogs,
 * accepting a peer's INVITE makes one, and later requests are built from the state kept there. A
 * call lists dialog ids while the context's maps own both objects, so code that runs later looks
 * an id up again instead of holding a pointer. The context's dialogIndex finds a dialog by Call-ID
 * and tags for incoming requests and repeated answers. Failures, timeouts and answered BYEs end in
 * releaseCall, which frees the call with its dialogs.
 */
#include "Dialogs.h"

#include "Auth.h"
#include "Context.h"
#include "Events.h"

#include <algorithm>
#include <cstring>

namespace vq::sip::dialogs {

namespace {

// Our tag comes before the peer's, whoever sent the message. A request from the peer therefore
// supplies its To tag first, an answer to our INVITE its From tag.
std::string indexKey(const std::string& callId, const std::string& localTag, const std::string& remoteTag) {
    return callId + "|" + localTag + "|" + remoteTag;
}

std::string fromText(const osip_from_t* f) {
    return printed(f, osip_from_to_str);
}

std::string uriText(const osip_uri_t* u) {
    return printed(u, osip_uri_to_str);
}

// Reads the first Contact only. An empty result means there was none, and callers then keep the
// older target or fall back to the remote URI.
std::string contactUri(const osip_message_t* m) {
    osip_contact_t* ct = nullptr;
    if (osip_message_get_contact(m, 0, &ct) < 0 || !ct) return {};
    return uriText(ct->url);
}

// Record-Route of m in order, or reversed (the caller's view of the route, RFC 3261 12.1.2).
std::vector<std::string> recordRoutes(const osip_message_t* m, bool reversed) {
    std::vector<std::string> out;
    for (int i = 0; i < osip_list_size(&m->record_routes); ++i)
        out.push_back(fromText(static_cast<osip_record_route_t*>(osip_list_get(&m->record_routes, i))));
    // Entries that print as nothing are dropped here, or buildRequest would later add empty Route
    // headers.
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

// Stores the first body as the peer's SDP. A message without a body leaves the earlier SDP in
// place, and a body without a complete Content-Type is accepted as SDP.
void keepSdp(Dialog& dg, const osip_message_t* m) {
    osip_body_t* body = nullptr;
    if (osip_message_get_body(m, 0, &body) != 0 || !body || !body->body || body->length == 0) return;
    const osip_content_type_t* ct = m->content_type;
    if (ct && ct->type && ct->subtype &&
        !(osip_strcasecmp(ct->type, "application") == 0 && osip_strcasecmp(ct->subtype, "sdp") == 0))
        return;
    dg.remoteSdp.assign(body->body, body->length);
}

// Call-ID and both tags must be set before this call and stay unchanged afterwards, since
// releaseCall rebuilds the same key from them to erase the index entry. The returned reference
// holds until the dialog is erased, because the map stores a pointer to it.
Dialog& addDialog(eXosip_t* c, Call& call, std::unique_ptr<Dialog> dg) {
    dg->did = c->nextDid++;
    if (c->nextDid <= 0) c->nextDid = 1;
    dg->cid = call.cid;
    Dialog& d = *dg;
    c->dialogIndex[indexKey(d.callId, d.localTag, d.remoteTag)] = d.did;
    call.dids.push_back(d.did);
    c->dialogs[d.did] = std::move(dg);
    return d;
}

// The dialog of an answer to our INVITE, made on its first answer with a To tag (12.1.2).
Dialog* dialogForResponse(eXosip_t* c, Call& call, const osip_message_t* resp) {
    const std::string tag = tagOf(resp->to);
    if (tag.empty()) return nullptr;
    // An INVITE that forks is answered by several peers, each with its own To tag; a known tag
    // leads back to its dialog, a new one opens another.
    for (int did : call.dids)
        if (Dialog* d = findDialog(c, did); d && d->remoteTag == tag) return d;
    if (call.dids.size() >= kMaxDialogsPerCall) return nullptr;
    auto dg = std::make_unique<Dialog>();
    dg->callId = callIdText(resp);
    dg->localTag = tagOf(resp->from);
    dg->remoteTag = tag;
    dg->localUri = fromText(resp->from);
    dg->remoteUri = fromText(resp->to);
    dg->remoteTarget = contactUri(resp);
    // Proxies put themselves on top of Record-Route, so p2, p1 in the answer becomes p1, p2 for
    // us, nearest proxy first.
    dg->routeSet = recordRoutes(resp, true);
    // Numbering goes on from the INVITE: after CSeq 1 the BYE, built with ++localCseq, carries 2.
    dg->localCseq = cseqNumber(resp);
    dg->confirmed = MSG_IS_STATUS_2XX(resp);
    // Tested before addDialog, so a dialog that could not build requests never enters the maps.
    if (dg->localUri.empty() || dg->remoteUri.empty()) return nullptr;
    return &addDialog(c, call, std::move(dg));
}

void updateTarget(Dialog& dg, const osip_message_t* m) {
    if (std::string t = contactUri(m); !t.empty()) dg.remoteTarget = std::move(t);
}

} // namespace

Call* findCall(eXosip_t* c, int cid) {
    auto it = c->calls.find(cid);
    return it == c->calls.end() ? nullptr : it->second.get();
}

Dialog* findDialog(eXosip_t* c, int did) {
    auto it = c->dialogs.find(did);
    return it == c->dialogs.end() ? nullptr : it->second.get();
}

// The peer wrote this request, so its To tag is our local tag. Without a To tag it lies outside
// any dialog and gives null.
Dialog* forRequest(eXosip_t* c, const osip_message_t* req) {
    const std::string toTag = tagOf(req->to);
    if (toTag.empty()) return nullptr;
    auto it = c->dialogIndex.find(indexKey(callIdText(req), toTag, tagOf(req->from)));
    return it == c->dialogIndex.end() ? nullptr : findDialog(c, it->second);
}

int newCall(eXosip_t* c) {
    auto call = std::make_unique<Call>();
    call->cid = c->nextCid++;
    if (c->nextCid <= 0) c->nextCid = 1;
    const int cid = call->cid;
    c->calls[cid] = std::move(call);
    return cid;
}

// Pointers to the call and its dialogs dangle after this, so callers do it last. An id already
// released returns at once, without a second event.
void releaseCall(eXosip_t* c, int cid) {
    auto it = c->calls.find(cid);
    if (it == c->calls.end()) return;
    TxInfo info;
    info.cid = cid;
    events::push(c, EXOSIP_CALL_RELEASED, &info, 0, nullptr, nullptr);
    // Transactions still running for this call keep their ids but find no call any more.
    for (int did : it->second->dids) {
        auto d = c->dialogs.find(did);
        if (d == c->dialogs.end()) continue;
        // The index entry goes first, as its key is read from the dialog erased next.
        c->dialogIndex.erase(indexKey(d->second->callId, d->second->localTag, d->second->remoteTag));
        c->dialogs.erase(d);
    }
    c->calls.erase(it);
}

void onInviteResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp) {
    Call* call = findCall(c, tx.info.cid);
    if (!call) return;
    const int st = resp->status_code;
    const osip_message_t* req = tx.request.get();
    // A re-INVITE already has its dialog: a provisional answer raises no event, and a failure
    // leaves the call and its session state as they were.
    if (tx.info.reinvite) {
        if (st < 200) return;
        if (st < 300) {
            if (Dialog* dg = findDialog(c, tx.info.did)) {
                keepSdp(*dg, resp);
                dg->inviteCseq = cseqNumber(resp);
                updateTarget(*dg, resp);
            }
            events::push(c, EXOSIP_CALL_ANSWERED, &tx.info, tx.id, req, resp);
        } else {
            events::push(c, events::failureType(st, EXOSIP_CALL_REDIRECTED), &tx.info, tx.id, req, resp);
        }
        return;
    }
    if (st < 200) {
        call->gotProvisional = true;
        // A plain 100 opens no dialog. A 180 with a To tag opens an early one, whose confirmed
        // flag stays false until a 2xx.
        Dialog* dg = st > 100 ? dialogForResponse(c, *call, resp) : nullptr;
        if (dg) keepSdp(*dg, resp);
        TxInfo e = tx.info;
        e.did = dg ? dg->did : 0;
        events::push(c, st == 180 || st == 183 ? EXOSIP_CALL_RINGING : EXOSIP_CALL_PROCEEDING, &e, tx.id, req, resp);
        // terminate asked for the end before any provisional answer had come. Every status below
        // 200 counts, 100 included, so the CANCEL leaves now.
        if (call->cancelWanted && !call->cancelSent) sendCancel(c, *call);
        return;
    }
    if (st < 300) {
        TxInfo e = tx.info;
        if (Dialog* dg = dialogForResponse(c, *call, resp)) {
            // Only a dialog opened by a provisional answer gets here unconfirmed; one made by this
            // 2xx was confirmed on creation.
            if (!dg->confirmed) {
                // An early dialog takes the route set and target of the 2xx (12.1.2).
                dg->routeSet = recordRoutes(resp, true);
                dg->confirmed = true;
            }
            updateTarget(*dg, resp);
            // buildAck takes its CSeq from here and refuses to work while it is 0.
            dg->inviteCseq = cseqNumber(resp);
            keepSdp(*dg, resp);
            e.did = dg->did;
        }
        // From now on neither a failure answer nor the end of the INVITE transaction releases the
        // call.
        call->answered = true;
        events::push(c, EXOSIP_CALL_ANSWERED, &e, tx.id, req, resp);
        return;
    }
    TxInfo e = tx.info;
    const std::string tag = tagOf(resp->to);
    // A failure never opens a dialog; it only names the early one that shares its To tag, if there
    // is one.
    for (int did : call->dids)
        if (Dialog* d = findDialog(c, did); d && !tag.empty() && d->remoteTag == tag) e.did = did;
    events::push(c, events::failureType(st, EXOSIP_CALL_REDIRECTED), &e, tx.id, req, resp);
    // A challenge may still be answered by the caller; the call then lives on with a new INVITE.
    if (st != 401 && st != 407 && !call->answered) releaseCall(c, call->cid);
}

void onRequestResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp) {
    const int st = resp->status_code;
    const osip_message_t* req = tx.request.get();
    if (st < 200) {
        events::push(c, EXOSIP_CALL_MESSAGE_PROCEEDING, &tx.info, tx.id, req, resp);
        return;
    }
    events::push(c, st < 300 ? EXOSIP_CALL_MESSAGE_ANSWERED : events::failureType(st, EXOSIP_CALL_MESSAGE_REDIRECTED),
                 &tx.info, tx.id, req, resp);
    // Any other final answer to a BYE ends the call, a 481 as well as a 200. After 401 or 407 the
    // call stays, so that the BYE can be repeated with credentials.
    if (isMethod(req, "BYE") && st != 401 && st != 407) releaseCall(c, tx.info.cid);
}

void onTimeout(eXosip_t* c, Transaction& tx) {
    if (tx.info.kind == TxKind::Invite) {
        // An unanswered re-INVITE is reported but does not end the call it belongs to.
        if (tx.info.reinvite) {
            events::push(c, EXOSIP_CALL_TIMEOUT, &tx.info, tx.id, tx.request.get(), nullptr);
        } else if (Call* call = findCall(c, tx.info.cid); call && call->ictId == tx.id) {
            events::push(c, EXOSIP_CALL_NOANSWER, &tx.info, tx.id, tx.request.get(), nullptr);
            releaseCall(c, tx.info.cid);
        }
        return;
    }
    events::push(c, EXOSIP_CALL_MESSAGE_REQUESTFAILURE, &tx.info, tx.id, tx.request.get(), nullptr);
    // A BYE nobody answers still frees the call, which would otherwise wait for a silent peer.
    if (isMethod(tx.request.get(), "BYE")) releaseCall(c, tx.info.cid);
}

void onTerminated(eXosip_t* c, Transaction& tx) {
    if (tx.info.kind != TxKind::Invite || tx.info.reinvite) return;
    Call* call = findCall(c, tx.info.cid);
    // Only the call's current INVITE may end it; a transaction replaced by a newer INVITE finds
    // another id here.
    if (!call || call->ictId != tx.id) return;
    // An initial INVITE that ended on a challenge nobody answered leaves a call without future.
    if (!call->answered)
        releaseCall(c, tx.info.cid);
    else
        call->ictId = 0;
}

void onStrayResponse(eXosip_t* c, const osip_message_t* resp) {
    if (!MSG_IS_STATUS_2XX(resp) || std::strcmp(cseqMethod(resp), "INVITE") != 0) return;
    // A 2xx to an INVITE outlives its transaction: answer its retransmissions with our ACK again.
    auto it = c->dialogIndex.find(indexKey(callIdText(resp), tagOf(resp->from), tagOf(resp->to)));
    if (it == c->dialogIndex.end()) return;
    Dialog* dg = findDialog(c, it->second);
    // Nothing is resent before a first ACK was handed to sendAck, while its address is unknown, or
    // when the 2xx belongs to another INVITE than the last one answered.
    if (!dg || dg->ackWire.empty() || !dg->ackDest.known || dg->inviteCseq != cseqNumber(resp)) return;
    ++c->stats.retransmissions_received;
    ++c->stats.retransmissions_sent;
    c->send(dg->ackDest.addr, dg->ackWire);
}

// The caller chooses cseq: a fresh number for a new request, the INVITE's own for an ACK. On
// failure out is null.
int buildRequest(eXosip_t* c, Dialog& dg, const char* method, uint32_t cseq, MessagePtr& out) {
    out.reset();
    if (dg.localUri.empty() || dg.remoteUri.empty() || dg.callId.empty()) return OSIP_WRONG_STATE;
    std::string target = dg.remoteTarget;
    if (target.empty()) {
        // No Contact came: the request goes to the address of record.
        osip_to_t* to = nullptr;
        osip_to_init(&to);
        if (osip_to_parse(to, dg.remoteUri.c_str()) == 0) target = uriText(to->url);
        osip_to_free(to);
    }
    MessagePtr m = requestLine(method, target.c_str());
    if (target.empty() || !m) return OSIP_WRONG_STATE;
    if (osip_message_set_to(m.get(), dg.remoteUri.c_str()) != 0 ||
        osip_message_set_from(m.get(), dg.localUri.c_str()) != 0 || !m->to || !m->from)
        return OSIP_SYNTAXERROR;
    // The stored URIs normally carry their tags already, so one is added only when missing. It is
    // duplicated because the message frees its parameters itself.
    if (!dg.remoteTag.empty() && tagOf(m->to).empty()) osip_to_set_tag(m->to, osip_strdup(dg.remoteTag.c_str()));
    if (!dg.localTag.empty() && tagOf(m->from).empty()) osip_from_set_tag(m->from, osip_strdup(dg.localTag.c_str()));
    osip_message_set_call_id(m.get(), dg.callId.c_str());
    const std::string cs = std::to_string(cseq) + " " + method;
    osip_message_set_cseq(m.get(), cs.c_str());
    osip_message_set_via(m.get(), viaText(c).c_str());
    osip_message_set_max_forwards(m.get(), "70");
    for (const std::string& r : dg.routeSet)
        osip_message_set_route(m.get(), r.c_str());
    // Of the methods built here only INVITE can change where the peer sends its later requests, so
    // only it carries a Contact.
    if (std::strcmp(method, "INVITE") == 0) osip_message_set_contact(m.get(), contactFor(c, userOf(m.get())).c_str());
    setUserAgent(c, m.get());
    out = std::move(m);
    return OSIP_SUCCESS;
}

void sendCancel(eXosip_t* c, Call& call) {
    Transaction* ict = c->txs.find(call.ictId);
    const osip_message_t* inv = ict ? ict->request.get() : nullptr;
    if (!inv) return;
    // The INVITE's own To is used, not the tagged one of an answer, since a CANCEL must repeat the
    // fields of the request it cancels.
    MessagePtr m = sameTransaction(inv, "CANCEL", inv->to);
    if (!m) return;
    setUserAgent(c, m.get());
    TxInfo info;
    info.kind = TxKind::Cancel;
    info.cid = call.cid;
    // Set before sending, so that the next provisional answer does not start a second CANCEL.
    call.cancelSent = true;
    c->startClient(std::move(m), info);
}

// Ends a call by cid, by did or by both: BYE if a dialog is confirmed, otherwise CANCEL. The call
// itself remains until an answer or a timeout releases it.
int terminate(eXosip_t* c, int cid, int did) {
    Call* call = cid > 0 ? findCall(c, cid) : nullptr;
    Dialog* dg = nullptr;
    if (did > 0) {
        dg = findDialog(c, did);
        Call* owner = dg ? findCall(c, dg->cid) : nullptr;
        if (!call) call = owner;
        // A dialog of another call is ignored, and the call named by cid decides.
        if (owner != call) dg = nullptr;
    }
    if (!call) return OSIP_NOTFOUND;
    if (!dg || !dg->confirmed) {
        dg = nullptr;
        // With no usable dialog named, the last confirmed one in the list is taken; if none is
        // confirmed, dg stays null and the CANCEL path follows.
        for (int d : call->dids)
            if (Dialog* x = findDialog(c, d); x && x->confirmed) dg = x;
    }
    if (dg) {
        MessagePtr bye;
        // On the called side localCseq starts at 0, so our first BYE there carries 1.
        int r = buildRequest(c, *dg, "BYE", ++dg->localCseq, bye);
        if (r != 0) return r;
        TxInfo info;
        info.kind = TxKind::CallRequest;
        info.cid = call->cid;
        info.did = dg->did;
        r = c->startClient(std::move(bye), info);
        return r > 0 ? OSIP_SUCCESS : r;
    }
    // Once the CANCEL is out, a further request to end is refused; before that, it merely sets the
    // same wish again.
    if (call->cancelSent) return OSIP_WRONG_STATE;
    call->cancelWanted = true;
    // CANCEL only after a provisional answer; otherwise it leaves with the first one.
    if (call->gotProvisional) sendCancel(c, *call);
    return OSIP_SUCCESS;
}

// The ACK of a 2xx repeats the INVITE's number and uses up none of ours: INVITE 1, ACK 1, then BYE
// 2.
int buildAck(eXosip_t* c, Dialog& dg, MessagePtr& out) {
    if (!dg.confirmed || dg.inviteCseq == 0) return OSIP_WRONG_STATE;
    return buildRequest(c, dg, "ACK", dg.inviteCseq, out);
}

int sendAck(eXosip_t* c, Dialog& dg, MessagePtr ack) {
    std::string host;
    int port = 0;
    if (!ack || !isMethod(ack.get(), "ACK") || !nextHop(ack.get(), host, port)) return OSIP_BADPARAMETER;
    std::string wire = toText(ack.get());
    if (wire.empty()) return OSIP_SYNTAXERROR;
    // Kept before the first attempt, so a repeated 2xx can bring the ACK out again even if this
    // send fails.
    dg.ackWire = wire;
    sockaddr_in to;
    if (numericAddress(host, port, to)) {
        dg.ackDest.addr = to;
        dg.ackDest.known = true;
        return c->send(to, wire) ? OSIP_SUCCESS : OSIP_NO_NETWORK;
    }
    // A name: the ACK leaves once its address is known.
    dg.ackDest.known = false;
    const int did = dg.did;
    // The call may be released during the look-up, so the callback holds the id and not the
    // dialog. Success returned below means only that the ACK is waiting, not that it left.
    c->whenResolved(host, port, [c, did, wire](const sockaddr_in* addr) {
        Dialog* d = findDialog(c, did);
        if (!addr || !d) return;
        d->ackDest.addr = *addr;
        d->ackDest.known = true;
        c->send(*addr, wire);
    });
    return OSIP_SUCCESS;
}

// ---- as called side

Dialog* acceptInvite(eXosip_t* c, Transaction& tx, const osip_message_t* ok) {
    const osip_message_t* inv = tx.request.get();
    if (!inv || !ok) return nullptr;
    // A did already set means a re-INVITE inside a known dialog, which only refreshes its target;
    // otherwise a new call is made.
    Dialog* dg = tx.info.did > 0 ? findDialog(c, tx.info.did) : nullptr;
    if (!dg) {
        auto d = std::make_unique<Dialog>();
        d->uas = true;
        d->confirmed = true;
        d->callId = callIdText(inv);
        // The local tag is the one our 2xx put into To, since a first INVITE arrives without it.
        d->localTag = tagOf(ok->to);
        d->remoteTag = tagOf(inv->from);
        d->localUri = fromText(ok->to);
        d->remoteUri = fromText(inv->from);
        d->remoteTarget = contactUri(inv);
        d->routeSet = recordRoutes(inv, false);
        d->remoteCseq = cseqNumber(inv);
        d->remoteCseqKnown = true;
        if (d->localTag.empty() || d->localUri.empty() || d->remoteUri.empty()) return nullptr;
        // Created only after the checks above, so a refused INVITE leaves no empty call behind.
        // The look-up cannot fail, as the call was inserted just now.
        Call& call = *findCall(c, newCall(c));
        call.answered = true;
        dg = &addDialog(c, call, std::move(d));
        // Later events of this transaction now name the call and dialog.
        tx.info.cid = call.cid;
        tx.info.did = dg->did;
    } else {
        updateTarget(*dg, inv);
    }
    keepSdp(*dg, inv);
    dg->inviteCseq = cseqNumber(inv);
    // RFC 3261 13.3.1.4: the 2xx is resent, T1 doubling up to T2, until its ACK; after 64*T1 the
    // call is ended with a BYE.
    dg->okWire = toText(ok);
    dg->okDest = tx.dest;
    // With T1 at 500 ms the 2xx is resent after 500 ms, then 1000 ms and 2000 ms later and so on
    // up to T2, and given up 32 s after the start.
    dg->okIntervalUs = c->txs.times.t1Us;
    dg->awaitingAck = true;
    c->timers.schedule(dg->timers, TimerOwner::Dialog, dg->did, Dialog::kResendSlot, c->nowUs() + dg->okIntervalUs);
    c->timers.schedule(dg->timers, TimerOwner::Dialog, dg->did, Dialog::kGiveUpSlot,
                       c->nowUs() + 64 * c->txs.times.t1Us);
    return dg;
}

void onAck(eXosip_t* c, Dialog& dg, const osip_message_t* ack) {
    // An ACK with another CSeq number belongs to an earlier INVITE and must not stop the resending
    // of the current 2xx.
    if (cseqNumber(ack) != dg.inviteCseq) return;
    const bool first = dg.awaitingAck;
    dg.awaitingAck = false;
    dg.okWire.clear();
    TimerQueue::cancel(dg.timers, Dialog::kResendSlot);
    TimerQueue::cancel(dg.timers, Dialog::kGiveUpSlot);
    TxInfo info;
    info.cid = dg.cid;
    info.did = dg.did;
    eXosip_event_t* e = events::make(EXOSIP_CALL_ACK, &info, 0, nullptr, nullptr);
    // The event gets its own copy, because the incoming ACK stays with the caller.
    if (e) osip_message_clone(ack, &e->ack);
    // Only the first ACK is news; the peer repeats it for every 2xx that crossed it.
    if (first)
        events::push(c, e);
    else
        eXosip_event_free(e);
}

void onTimer(eXosip_t* c, const TimerEntry& e) {
    Dialog* dg = findDialog(c, e.id);
    // A timer may fire after its dialog was released, after its slot was cancelled or set anew, or
    // after the ACK came; each case ends here.
    if (!dg || !dg->timers.current(e) || !dg->awaitingAck) return;
    if (e.slot == Dialog::kResendSlot) {
        if (dg->okDest.known && !dg->okWire.empty()) {
            ++c->stats.retransmissions_sent;
            c->send(dg->okDest.addr, dg->okWire);
        }
        dg->okIntervalUs = std::min(2 * dg->okIntervalUs, c->txs.times.t2Us);
        c->timers.schedule(dg->timers, TimerOwner::Dialog, dg->did, Dialog::kResendSlot, c->nowUs() + dg->okIntervalUs);
        return;
    }
    // No ACK within 64*T1: the dialog is confirmed all the same, and the session ended (13.3.1.4).
    dg->awaitingAck = false;
    dg->okWire.clear();
    TimerQueue::cancel(dg->timers, Dialog::kResendSlot);
    // The dialog is confirmed, so this sends a BYE and not a CANCEL.
    terminate(c, dg->cid, dg->did);
}

} // namespace vq::sip::dialogs
