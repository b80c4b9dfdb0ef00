// What the SIP event thread does with each event of the stack, and the periodic call refresh.
#include "session/SipOperation.h"

#include "SipStackUtil.h"

#include <algorithm>

namespace vq::sdk {

using namespace detail;

namespace {

SipRespMsgRef makeResp(int32_t code, int32_t type) {
    auto r = std::make_shared<SipRespMsg>();
    r->setError(code);
    r->setCmdType(type);
    return r;
}

// The report of a pending request's final answer (or of its failure), with the message that ended it.
SipRespMsgRef answerReport(const SipCmdMsgRef& pending, int32_t code, int32_t type, int sipCode,
                           const osip_message_t* msg) {
    auto r = makeResp(code, type);
    r->setCmdMsg(pending);
    r->setSipCode(sipCode);
    r->setSipMsgStr(textOf(msg));
    return r;
}

// Removes the first record that is this one, if any.
template <class T> void eraseRecord(std::vector<T>& list, const T& rec) {
    const auto it = std::find(list.begin(), list.end(), rec);
    if (it != list.end()) list.erase(it);
}

std::string cseqNumber(const osip_message_t* m) {
    std::string method, number;
    writeCseq(m, method, number);
    return number;
}

std::string cseqMethod(const osip_message_t* m) {
    std::string method, number;
    writeCseq(m, method, number);
    return method;
}

// Removes the first call record of that Call-ID; true when there was one. Caller holds the call-list lock.
bool eraseCall(std::vector<InviteSessionRef>& calls, const std::string& id) {
    for (auto it = calls.begin(); it != calls.end(); ++it)
        if (matches((*it)->attr(), byCallId(id))) {
            calls.erase(it);
            return true;
        }
    return false;
}

} // namespace

// ---- registrations

void SipOperation::processRegisterSuccess(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdRegister);
    osip_header_t* h = nullptr;
    const bool ended = je->response && osip_message_header_get_byname(je->response, "Expires", 0, &h) >= 0 && h &&
                       h->hvalue && std::string(h->hvalue) == "30";
    RegisterSessionRef reg = searchMsgInRegisterArrayByAttribute(byCallId(id));
    if (reg) {
        if (!ended) return; // a refresh
        eraseRecord(currentRegisterArray_, reg);
        pending = nullptr; // an un-REGISTER is never kept pending
    } else if (pending) {
        auto rec = std::make_shared<RegisterSession>();
        if (pending->paramDict()) rec->setAttr(*pending->paramDict());
        if (pending->headDict()) rec->setHeadAttr(*pending->headDict());
        rec->setRid(je->rid);
        currentRegisterArray_.push_back(rec);
    }
    if (pending) {
        removeFrom(sentRequestArray_, pending);
        report(answerReport(pending, kSipResultOk, ended ? kSipCmdUnregister : kSipCmdRegister, statusOf(je),
                            je->response));
        return;
    }
    // Withdrawn meanwhile, or the end of a registration: take the binding away.
    StackLock l(ctx);
    sendUnregister(ctx, je->rid);
    eXosip_register_remove(ctx, je->rid);
}

void SipOperation::processRegisterFail(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    const int status = statusOf(je);
    if (status == 401) {
        Dict creds;
        {
            std::lock_guard<std::recursive_mutex> q(queueMu_);
            if (SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdRegister))
                creds = *pending->paramDict();
            else if (RegisterSessionRef reg = searchMsgInRegisterArrayByAttribute(byCallId(id)))
                creds = reg->attr();
        }
        StackLock l(ctx);
        useCredentials(creds);
        eXosip_default_action(ctx, je);
        return;
    }
    auto r = makeResp(kSipRegisterAnswerFailed, kSipCmdRegister);
    r->setSipMsgStr(textOf(answerOrRequest(je)));
    r->setSipCode(status);
    {
        StackLock l(ctx);
        eXosip_register_remove(ctx, je->rid);
    }
    report(r);
}

// ---- calls

void SipOperation::processCallRinging(eXosip_event_t* je) {
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdInvite);
    std::lock_guard<std::recursive_mutex> c(callMu_);
    InviteSessionRef call = searchMsgInInviteArrayByAttribute(byCallId(id));
    if (!call) {
        call = std::make_shared<InviteSession>();
        if (pending) {
            call->setHeadAttr(*pending->headDict());
            call->setAttr(*pending->paramDict());
        } else {
            call->setAttr(byCallId(id));
        }
        call->setReInvitePeriod(settings_.reInvitePeriodSec);
        currentInviteArray_.push_back(call);
    }
    // A repeated provisional answer updates the record rather than adding a second one.
    call->setDid(je->did);
    call->setCid(je->cid);
    call->setConnectionState(InviteSession::kRinging);
    // Ages count from the first answer, so a call that rings and is never answered ages out.
    call->setLastRefreshTimestamp(nowSec());
}

void SipOperation::processCallAnswered(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdInvite);
    std::lock_guard<std::recursive_mutex> c(callMu_);
    InviteSessionRef call = searchMsgInInviteArrayByAttribute(byCallId(id));
    if (pending) {
        removeFrom(sentRequestArray_, pending);
        if (!call) {
            // A 200 OK with no provisional answer before it: the call opens all the same.
            call = std::make_shared<InviteSession>();
            call->setHeadAttr(*pending->headDict());
            call->setAttr(*pending->paramDict());
            call->setReInvitePeriod(settings_.reInvitePeriodSec);
            currentInviteArray_.push_back(call);
        }
    } else if (!call) {
        // Answer to an INVITE that was withdrawn: acknowledge it and end the call at once.
        StackLock l(ctx);
        osip_message_t* ack = nullptr;
        if (eXosip_call_build_ack(ctx, je->did, &ack) == 0 && ack) eXosip_call_send_ack(ctx, je->did, ack);
        sendBye(je->did);
        return;
    }
    if (je->did > 0) call->setDid(je->did);
    if (je->cid > 0) call->setCid(je->cid);
    call->setConnectionState(InviteSession::kAnswered);
    call->setLastRefreshTimestamp(nowSec());

    auto r = makeResp(kSipResultOk, pending ? kSipCmdInvite : kSipCmdReInvite);
    {
        StackLock l(ctx);
        sdp_message_t* sdp = eXosip_get_remote_sdp(ctx, je->did);
        if (!sdp) return; // no SDP: neither acknowledged nor reported
        r->setSdpMsgStr(sdpText(sdp));
        sdp_message_free(sdp);
        osip_message_t* ack = nullptr;
        if (eXosip_call_build_ack(ctx, je->did, &ack) == 0 && ack) eXosip_call_send_ack(ctx, je->did, ack);
    }
    r->setSipMsgStr(textOf(je->response));
    r->setCmdMsg(pending);
    r->setSipCode(statusOf(je));
    report(r);
}

void SipOperation::processCallFail(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    const int status = statusOf(je);
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdInvite);
    if (status == 401 || status == 407) {
        StackLock l(ctx);
        if (pending) useCredentials(*pending->paramDict());
        eXosip_default_action(ctx, je);
        return;
    }
    if (pending) removeFrom(sentRequestArray_, pending);
    bool inCall;
    {
        std::lock_guard<std::recursive_mutex> c(callMu_);
        inCall = eraseCall(currentInviteArray_, id);
    }
    report(answerReport(pending, kSipInviteAnswerFailed, inCall ? kSipCmdReInvite : kSipCmdInvite, status,
                        answerOrRequest(je)));

    // A call ended while ringing: its terminate command is complete with this final answer.
    if (SipCmdMsgRef end = searchRequestMsgByAttribute(byCallId(id), kSipCmdTerminate)) {
        removeFrom(sentRequestArray_, end);
        report(answerReport(end, kSipResultOk, kSipCmdTerminate, status, answerOrRequest(je)));
    }
}

void SipOperation::processCallMessageAnswered(eXosip_event_t* je) {
    const std::string id = eventCallId(je);
    const std::string cseq = cseqNumber(answerOrRequest(je));
    if (id.empty() || cseq.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    // Matched by Call-ID and CSeq: two calls may have requests with the same CSeq number.
    const Dict key{{"callid", id}, {"cseq", cseq}};
    SipCmdMsgRef pending = searchRequestMsgByAttribute(key, kSipCmdTerminate);
    if (!pending) pending = searchRequestMsgByAttribute(key, kSipCmdInfo);
    if (cseqMethod(answerOrRequest(je)) == "BYE") {
        std::lock_guard<std::recursive_mutex> c(callMu_);
        eraseCall(currentInviteArray_, id);
    }
    // An answer that matches no pending request is not ours to report.
    if (!pending) return;
    removeFrom(sentRequestArray_, pending);
    report(answerReport(pending, kSipResultOk, pending->cmdType(), statusOf(je), je->response));
}

void SipOperation::processCallMessageFail(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const osip_message_t* m = answerOrRequest(je);
    const std::string method = cseqMethod(m);
    int32_t type;
    if (method == "INFO")
        type = kSipCmdInfo;
    else if (method == "BYE")
        type = kSipCmdTerminate;
    else
        return;
    const std::string id = eventCallId(je);
    const std::string cseq = cseqNumber(m);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(Dict{{"callid", id}, {"cseq", cseq}}, type);
    if (!pending) return;
    const int status = statusOf(je);
    if (status == 407) {
        StackLock l(ctx);
        useCredentials(*pending->paramDict());
        if (eXosip_default_action(ctx, je) == 0) {
            // The retry goes out with the next CSeq of the dialog.
            (*pending->paramDict())["cseq"] = std::to_string(std::atol(cseq.c_str()) + 1);
        }
        eXosip_automatic_refresh(ctx);
        return;
    }
    removeFrom(sentRequestArray_, pending);
    report(answerReport(pending, kSipInCallAnswerFailed, pending->cmdType(), status, m));
}

void SipOperation::processCallClosed(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    {
        std::lock_guard<std::recursive_mutex> c(callMu_);
        eraseCall(currentInviteArray_, id);
    }
    {
        StackLock l(ctx);
        osip_message_t* ans = nullptr;
        if (eXosip_call_build_answer(ctx, je->tid, 200, &ans) == 0 && ans)
            eXosip_call_send_answer(ctx, je->tid, 200, ans);
        else
            eXosip_call_send_answer(ctx, je->tid, 400, nullptr);
    }
    auto r = makeResp(kSipCallEnded, kSipCmdCallEvent);
    r->setSipCode(statusOf(je));
    // The peer's BYE is the message of this event; its Call-ID names the call that ended.
    r->setSipMsgStr(textOf(answerOrRequest(je)));
    if (!id.empty()) r->attrDict()["callid"] = id;
    report(r);
}

void SipOperation::processCallReleased(eXosip_event_t*) {}

// ---- requests outside a call

void SipOperation::processMessageNew(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    {
        // A camera's notification is acknowledged at once, so the camera does not resend it.
        StackLock l(ctx);
        osip_message_t* ans = nullptr;
        if (eXosip_message_build_answer(ctx, je->tid, 200, &ans) == 0 && ans)
            eXosip_message_send_answer(ctx, je->tid, 200, ans);
        else
            eXosip_message_send_answer(ctx, je->tid, 200, nullptr);
    }
    auto r = makeResp(kSipResultOk, kSipCmdIncoming);
    r->setSipMsgStr(textOf(je->request));
    report(r);
}

void SipOperation::processMessageAnswered(eXosip_event_t* je) {
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdRequest);
    if (!pending) return;
    removeFrom(sentRequestArray_, pending);
    report(answerReport(pending, kSipResultOk, pending->cmdType(), statusOf(je), je->response));
}

void SipOperation::processMessageFail(eXosip_event_t* je) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = eventCallId(je);
    if (id.empty()) return;
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdRequest);
    if (!pending) return;
    const int status = statusOf(je);
    if (status == 407) {
        StackLock l(ctx);
        useCredentials(*pending->paramDict());
        eXosip_default_action(ctx, je);
        return;
    }
    removeFrom(sentRequestArray_, pending);
    report(answerReport(pending, kSipRequestAnswerFailed, pending->cmdType(), status, answerOrRequest(je)));
}

// ---- requests of the camera that the client does not take up (each holds a slot of the stack
// until it is answered)

void SipOperation::answerRequest(eXosip_event_t* je, int status) {
    eXosip_t* ctx = ctx_.load();
    StackLock l(ctx);
    eXosip_call_send_answer(ctx, je->tid, status, nullptr);
}

// The client calls cameras; it does not take calls.
void SipOperation::processCallInvite(eXosip_event_t* je) {
    answerRequest(je, 603);
}

// The call keeps the media of the client's own offer.
void SipOperation::processCallReinvite(eXosip_event_t* je) {
    answerRequest(je, 488);
}

// A request of the camera inside the call (the stack answers OPTIONS itself): an INFO has no
// meaning for the client.
void SipOperation::processCallMessageNew(eXosip_event_t* je) {
    const bool options = je->request && je->request->sip_method && std::string(je->request->sip_method) == "OPTIONS";
    answerRequest(je, options ? 200 : 501);
}

// ---- refresh

void SipOperation::refreshInvite() {
    eXosip_t* ctx = ctx_.load();
    const int64_t now = nowSec();
    std::vector<InviteSessionRef> stale;
    std::lock_guard<std::recursive_mutex> c(callMu_);
    for (auto& call : currentInviteArray_) {
        const int64_t age = now - call->lastRefreshTimestamp();
        const int64_t p = call->reInvitePeriod();
        if (p <= 0) continue;
        if (age >= 2 * p && age < 10 * p) {
            stale.push_back(call);
            continue;
        }
        if (call->connectionState() != InviteSession::kAnswered || age < p) continue;
        const int did = call->did();
        Outgoing o;
        o.build = [&](osip_message_t** m) { return eXosip_call_build_request(ctx, did, "INVITE", m); };
        o.send = [&](osip_message_t* m) { return eXosip_call_send_request(ctx, did, m); };
        o.heads = &call->headAttr();
        o.contentType = text(call->attr(), "invitecontenttype");
        o.body = text(call->attr(), "invitecontentbody");
        o.buildFailed = kSipReInviteBuildFailed;
        o.headerFailed = kSipReInviteHeaderFailed;
        o.typeFailed = kSipReInviteTypeFailed;
        o.bodyFailed = kSipReInviteBodyFailed;
        o.sendFailed = kSipReInviteSendFailed;
        const int32_t code = buildDecorateSend(o).code;
        if (code == kSipResultOk) {
            call->setConnectionState(InviteSession::kReInviting);
        } else {
            auto r = makeResp(code, kSipCmdReInvite);
            r->attrDict()["callid"] = text(call->attr(), "callid");
            report(r);
        }
    }
    for (auto& call : stale) {
        auto r = makeResp(kSipCallEnded, kSipCmdCallEvent);
        r->attrDict()["callid"] = text(call->attr(), "callid");
        report(r);
        eraseRecord(currentInviteArray_, call);
    }
}

} // namespace vq::sdk
