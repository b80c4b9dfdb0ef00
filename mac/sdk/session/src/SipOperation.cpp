/*
 * Runs a SIP user agent on one thread of its own, on top of eXosip. Commands are checked and
 * queued by addRequest, and each turn of the thread drains that queue into SIP requests, then
 * waits briefly for a stack event and hands it to its handler. A request that went out stays in
 * sentRequestArray_ with its method and CSeq until something removes it; results are posted to the
 * result loop. Where locks nest, the order is queue, then calls, then the stack, and new code must
 * keep it. The abort methods withdraw work without reporting.
 */
#include "session/SipOperation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "SipStackUtil.h"
#include "session/MacSDKUtils.h"
#include "session/Queue.h"

namespace vq::sdk {

using namespace detail;

const char* sipResultName(int32_t code) {
    switch (code) {
    case kSipResultOk:
        return "ok";
    case kSipRegisterBuildFailed:
        return "REGISTER not built";
    case kSipRegisterSendFailed:
        return "REGISTER not sent";
    case kSipRegisterAnswerFailed:
        return "REGISTER failed";
    case kSipInviteBuildFailed:
        return "INVITE not built";
    case kSipInviteSendFailed:
        return "INVITE not sent";
    case kSipInviteAnswerFailed:
        return "INVITE failed";
    case kSipInfoNoCall:
        return "INFO without call";
    case kSipInfoBuildFailed:
        return "INFO not built";
    case kSipInfoSendFailed:
        return "INFO not sent";
    case kSipRequestBuildFailed:
        return "request not built";
    case kSipRequestSendFailed:
        return "request not sent";
    case kSipRequestAnswerFailed:
        return "request failed";
    case kSipByeBuildFailed:
        return "BYE not built";
    case kSipByeSendFailed:
        return "BYE not sent";
    case kSipByeNoCall:
        return "BYE without call";
    case kSipReInviteBuildFailed:
        return "re-INVITE not built";
    case kSipReInviteHeaderFailed:
        return "re-INVITE header not set";
    case kSipReInviteTypeFailed:
        return "re-INVITE content type not set";
    case kSipReInviteBodyFailed:
        return "re-INVITE body not set";
    case kSipReInviteSendFailed:
        return "re-INVITE not sent";
    case kSipCallEnded:
        return "call ended";
    case kSipInCallAnswerFailed:
        return "in-call request failed";
    // Codes without a name end here, so the result is never null and can go straight into a log
    // line.
    default:
        return "unknown";
    }
}

SipOperation::SipOperation() : SipOperation(Settings{}) {}

// Without a loop or clock in the settings, the main run loop and the system clock are used. Both
// choices read settings_, because the parameter has already been moved from by then.
SipOperation::SipOperation(Settings settings)
    : settings_(std::move(settings)), resultLoop_(settings_.resultLoop ? settings_.resultLoop : &vq::RunLoop::main()),
      clock_(settings_.clock ? settings_.clock : &vq::SystemClock::instance()) {}

SipOperation::~SipOperation() {
    // The thread uses the stack, so it has to be joined before the stack is closed. The thread
    // closes the stack itself on its way out, and the second close then finds nothing to do.
    stopEventThread();
    closeStack();
}

void SipOperation::setDelegate(std::shared_ptr<SipOperationDelegate> delegate) {
    std::lock_guard<std::mutex> g(delegateMu_);
    delegate_ = std::move(delegate);
}

void SipOperation::startEventThread() {
    // The exchange lets one caller through; a second start while the first is in force returns
    // here.
    if (sipThreadShouldRun_.exchange(true)) return;
    // Marked running before the thread starts, so a stop right after start still finds it.
    sipThreadIsRunning_.store(true);
    try {
        thread_ = std::jthread([this](std::stop_token stop) { sipThread(stop); });
    } catch (...) {
        // No thread could be made: nothing runs, so a later stop has nothing to wait for.
        sipThreadShouldRun_.store(false);
        sipThreadIsRunning_.store(false);
    }
}

void SipOperation::stopEventThread() {
    // Clearing this flag is what allows a later start. The join lasts until the current turn is
    // over, which may include a full event wait, and it must come from another thread because a
    // thread cannot join itself.
    sipThreadShouldRun_.store(false);
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

// Takes a command only when it carries the keys listed for its type, since the handlers later use
// its dictionary without testing for one. False means nothing was queued and no result will
// follow. The queue keeps a reference to the caller's command, and the handlers write the method
// and CSeq into that same dictionary.
bool SipOperation::addRequest(const SipCmdMsgRef& cmd) {
    if (!cmd || !cmd->paramDict()) return false;
    const Dict& p = *cmd->paramDict();
    bool ok = false;
    switch (cmd->cmdType()) {
    case kSipCmdRegister:
        ok = hasAll(p, {"registeraccount", "registerproxy", "registercontact", "registercontenttype",
                        "registercontentbody", "registerexpire", "callid"});
        break;
    case kSipCmdInvite:
        // The route is not demanded here because processInvite can do without it.
        ok = hasAll(p, {"inviteto", "invitefrom", "invitesubject", "invitecontenttype", "invitecontentbody", "callid"});
        break;
    case kSipCmdInfo:
        ok = hasAll(p, {"infocontenttype", "infocontentbody", "callid"});
        break;
    case kSipCmdRequest:
        ok = hasAll(
            p, {"requestmethod", "requestto", "requestfrom", "requestcontenttype", "requestcontentbody", "callid"});
        break;
    case kSipCmdUnregister:
    case kSipCmdTerminate:
        ok = hasAll(p, {"callid"});
        break;
    default:
        ok = false;
    }
    if (!ok) return false;
    std::lock_guard<std::recursive_mutex> g(queueMu_);
    requestArray_.push_back(cmd);
    return true;
}

// ---- thread

bool SipOperation::openStack() {
    if (ctx_.load()) return true;
    eXosip_t* ctx = eXosip_malloc();
    if (!ctx) return false;
    if (eXosip_init(ctx) != 0) {
        eXosip_quit(ctx);
        return false;
    }
    // Published only once initialised, so another thread that loads ctx_ sees either null or a
    // stack ready for use.
    ctx_.store(ctx);
    eXosip_set_user_agent(ctx, "Vistelo View Mac OS Client");
    // T1 is SIP's base retransmission interval, in milliseconds. Zero or less leaves the stack's
    // default in place.
    if (settings_.stackT1Ms > 0) eXosip_set_option(ctx, EXOSIP_OPT_SET_T1, &settings_.stackT1Ms);
    listenToLoalAddress(); // a stack that listens nowhere still runs; its sends fail
    return true;
}

void SipOperation::closeStack() {
    // The exchange gives the context to a single caller, so closing twice frees it once.
    if (eXosip_t* ctx = ctx_.exchange(nullptr)) eXosip_quit(ctx);
}

void SipOperation::sipThread(std::stop_token stop) {
    sipThreadIsRunning_.store(true);
    // The stack is opened, used for events and normally closed on this same thread. Whether it
    // opened is decided once; a failed open is not tried again until the thread is restarted.
    const bool haveStack = openStack();
    // One turn sends what is queued, looks after re-INVITEs, then waits for at most one event. A
    // command queued during the wait is therefore picked up on the next turn, after kEventWaitMs
    // at the longest if no event comes.
    auto turn = [&] {
        drainQueue();
        if (!haveStack) {
            // No stack: requests stay queued; the loop still turns at the same pace, and a stop
            // request ends the pause at once.
            std::mutex mu;
            // The mutex and condition variable are local and nobody notifies them; the wait ends
            // by timeout or by the stop token.
            std::unique_lock<std::mutex> lk(mu);
            std::condition_variable_any().wait_for(lk, stop, std::chrono::milliseconds(kEventWaitMs),
                                                   [] { return false; });
            return;
        }
        eXosip_t* ctx = ctx_.load();
        refreshInvite();
        std::unique_ptr<eXosip_event_t, void (*)(eXosip_event_t*)> je(eXosip_event_wait(ctx, 0, kEventWaitMs),
                                                                      eXosip_event_free);
        if (je) {
            handleEvent(je.get());
        } else {
            // eXosip expects its lock to be held around the automatic refresh, which runs only in
            // turns that brought no event.
            StackLock l(ctx);
            eXosip_automatic_refresh(ctx);
        }
    };
    while (!stop.stop_requested()) {
        // A turn that fails (out of memory) is given up; its locks and event are scoped, so the
        // thread goes on serving and a stop still finds it and shuts the stack down.
        try {
            turn();
        } catch (...) {
        }
    }
    // Requests still queued are kept, and a later start will drain them. The running flag falls
    // only after the stack is gone.
    closeStack();
    sipThreadIsRunning_.store(false);
}

// Empties the queue with its lock held throughout, so addRequest and the abort methods wait until
// the drain ends, and the handlers below can use the request lists without locking again.
void SipOperation::drainQueue() {
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    // Commands to be retried are collected here, because putting them straight back into
    // requestArray_ would keep the loop from ever ending.
    std::vector<SipCmdMsgRef> setAside;
    while (SipCmdMsgRef cmd = removeHead(requestArray_)) {
        if (!ctx_.load()) {
            // Without a stack nothing can be sent; keep the requests for a later turn.
            setAside.push_back(cmd);
            continue;
        }
        switch (cmd->cmdType()) {
        case kSipCmdRegister:
            processRegister(cmd);
            break;
        case kSipCmdInvite:
            processInvite(cmd);
            break;
        case kSipCmdInfo: {
            // The call lock covers only the lookup. The reference keeps the record alive after the
            // lock is released.
            InviteSessionRef call;
            {
                std::lock_guard<std::recursive_mutex> c(callMu_);
                const std::string* id = cmd->param("callid");
                if (id) call = searchMsgInInviteArrayByAttribute(byCallId(*id));
            }
            if (!call) break; // no call: dropped without a result
            // An INFO waits until the running re-INVITE is settled and is tried again on the next
            // turn. Other commands in the same drain overtake it: with an INFO and then a REGISTER
            // queued, the REGISTER goes out first.
            if (call->connectionState() == InviteSession::kReInviting) {
                setAside.push_back(cmd);
                break;
            }
            processInfo(cmd, call);
            break;
        }
        case kSipCmdRequest:
            processRequest(cmd);
            break;
        case kSipCmdUnregister:
            processCancelRegister(cmd);
            break;
        case kSipCmdTerminate:
            processCancelInvite(cmd);
            break;
        default:
            break;
        }
    }
    // The queue is empty at this point and still locked, so the commands keep their order among
    // themselves and stand ahead of anything added later.
    for (auto& c : setAside)
        requestArray_.push_back(std::move(c));
}

void SipOperation::handleEvent(eXosip_event_t* je) {
    switch (je->type) {
    case EXOSIP_REGISTRATION_SUCCESS:
        processRegisterSuccess(je);
        break;
    case EXOSIP_REGISTRATION_FAILURE:
        processRegisterFail(je);
        break;
    case EXOSIP_CALL_RINGING:
        processCallRinging(je);
        break;
    case EXOSIP_CALL_ANSWERED:
        processCallAnswered(je);
        break;
    // A refusal of any of these classes and a timeout end the INVITE through the same handler.
    case EXOSIP_CALL_REQUESTFAILURE:
    case EXOSIP_CALL_SERVERFAILURE:
    case EXOSIP_CALL_GLOBALFAILURE:
    case EXOSIP_CALL_TIMEOUT:
        processCallFail(je);
        break;
    case EXOSIP_CALL_MESSAGE_ANSWERED:
        processCallMessageAnswered(je);
        break;
    // Inside a call a redirect counts as a failure. A redirect of the first INVITE has no case
    // here and falls through to the default.
    case EXOSIP_CALL_MESSAGE_REDIRECTED:
    case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
    case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
    case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
        processCallMessageFail(je);
        break;
    case EXOSIP_CALL_CLOSED:
        processCallClosed(je);
        break;
    case EXOSIP_CALL_RELEASED:
        processCallReleased(je);
        break;
    case EXOSIP_MESSAGE_NEW:
        processMessageNew(je);
        break;
    case EXOSIP_MESSAGE_ANSWERED:
        processMessageAnswered(je);
        break;
    case EXOSIP_MESSAGE_REDIRECTED:
    case EXOSIP_MESSAGE_REQUESTFAILURE:
    case EXOSIP_MESSAGE_SERVERFAILURE:
    case EXOSIP_MESSAGE_GLOBALFAILURE:
        processMessageFail(je);
        break;
    case EXOSIP_CALL_INVITE:
        processCallInvite(je);
        break;
    case EXOSIP_CALL_REINVITE:
        processCallReinvite(je);
        break;
    case EXOSIP_CALL_MESSAGE_NEW:
        processCallMessageNew(je);
        break;
    default:
        break; // proceeding, redirected, no answer ...: freed unhandled
    }
}

// ---- local address

std::optional<std::string> SipOperation::localIp() {
    eXosip_t* ctx = ctx_.load();
    if (!ctx) return std::nullopt;
    // Listening on a configured address: that is the address the stack speaks from.
    if (!settings_.listenAddress.empty()) return settings_.listenAddress;
    char buf[kLocalIpBufferSize] = {0};
    if (eXosip_guess_localip(ctx, AF_INET, buf, sizeof buf) != 0) return std::nullopt;
    // Ends the text inside the buffer whatever the stack wrote there.
    buf[sizeof buf - 1] = 0;
    return std::string(buf);
}

bool SipOperation::listenToLoalAddress() {
    std::string address = settings_.listenAddress;
    if (address.empty()) {
        auto guessed = localIp();
        if (!guessed) return false;
        address = *guessed;
    }
    in_addr a{};
    // Only a dotted IPv4 address passes; a host name or an IPv6 address is refused before localIp_
    // is touched.
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
    localIp_ = address;
    const uint16_t lo = settings_.portStart, hi = settings_.portEnd;
    // The upper bound must be greater than the lower one. With 5060 for both, the method gives up
    // and the stack listens nowhere.
    if (hi <= lo) return false;
    // A random port of the range that is free now; one taken meanwhile costs another draw.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int port = MacSDKUtils::generateRandomUdpPort(address, lo, hi);
        if (port <= 0) return false;
        if (listenToLocalAddress(address, uint16_t(port))) {
            // The port is recorded only after the stack really listens on it, whereas localIp_ is
            // already set even when no port could be had.
            localPort_.store(uint64_t(port));
            return true;
        }
    }
    return false;
}

bool SipOperation::listenToLocalAddress(const std::string& address, uint16_t andPort) {
    eXosip_t* ctx = ctx_.load();
    if (!ctx) return false;
    return eXosip_listen_addr(ctx, IPPROTO_UDP, address.c_str(), andPort, AF_INET, 0) == 0;
}

void SipOperation::setUserAgent(const std::string& text) {
    // Does nothing before the stack is open, and openStack sets its own text at each opening, so
    // the call has to be repeated after a restart.
    if (eXosip_t* ctx = ctx_.load()) eXosip_set_user_agent(ctx, text.c_str());
}

// ---- searches and list helpers

SipCmdMsgRef SipOperation::findIn(std::vector<SipCmdMsgRef>& list, const Dict& attrs, int32_t type) {
    // An empty attribute set matches the first command of the list whatever its type; otherwise
    // both type and attributes must fit. No lock is taken in the search helpers: the caller holds
    // the queue lock for commands and registrations, and the call lock for calls.
    for (auto& c : list) {
        if (attrs.empty()) return c;
        if (c->cmdType() == type && c->paramDict() && matches(*c->paramDict(), attrs)) return c;
    }
    return nullptr;
}

SipCmdMsgRef SipOperation::searchRequestMsgByAttribute(const Dict& attrs, int32_t andType) {
    return findIn(sentRequestArray_, attrs, andType);
}

SipCmdMsgRef SipOperation::searchUnsentRequestMsgByAttribute(const Dict& attrs, int32_t andType) {
    return findIn(requestArray_, attrs, andType);
}

InviteSessionRef SipOperation::searchMsgInInviteArrayByAttribute(const Dict& attrs) {
    for (auto& s : currentInviteArray_)
        if (matches(s->attr(), attrs)) return s;
    return nullptr;
}

RegisterSessionRef SipOperation::searchMsgInRegisterArrayByAttribute(const Dict& attrs) {
    for (auto& s : currentRegisterArray_)
        if (matches(s->attr(), attrs)) return s;
    return nullptr;
}

bool SipOperation::removeFrom(std::vector<SipCmdMsgRef>& list, const SipCmdMsgRef& cmd) {
    // Compares references, not contents, so of two commands with the same call id only the one
    // passed in is removed. Erasing invalidates the iterator, hence the immediate return.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == cmd) {
            list.erase(it);
            return true;
        }
    return false;
}

size_t SipOperation::queuedCount() {
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    return requestArray_.size();
}

size_t SipOperation::pendingCount() {
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    return sentRequestArray_.size();
}

size_t SipOperation::registrationCount() {
    // Registrations have no lock of their own; the queue lock guards them too.
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    return currentRegisterArray_.size();
}

size_t SipOperation::callCount() {
    std::lock_guard<std::recursive_mutex> c(callMu_);
    return currentInviteArray_.size();
}

std::optional<InviteSession> SipOperation::callRecord(const std::string& callId) {
    std::lock_guard<std::recursive_mutex> c(callMu_);
    // Hands out a copy made under the lock. The caller can read it at leisure, but later changes
    // to the call do not show in it.
    if (auto s = searchMsgInInviteArrayByAttribute(byCallId(callId))) return *s;
    return std::nullopt;
}

// ---- reporting

void SipOperation::report(const SipRespMsgRef& r) {
    std::shared_ptr<SipOperationDelegate> d;
    {
        std::lock_guard<std::mutex> g(delegateMu_);
        d = delegate_;
    }
    if (!d) return;
    // Posted with no lock held, so the delegate may call back into this object. The closure owns
    // the delegate and the result and does not refer to this object; a result already posted still
    // reaches the old delegate after setDelegate has replaced it.
    resultLoop_->post([d, r] { d->onReceiveSipMsg(r); });
}

void SipOperation::reportFailure(const SipCmdMsgRef& cmd, int32_t code) {
    // The command's dictionary travels along so the receiver can tell which command is meant, as
    // there is no SIP text to read a call id from. Despite the name, this also delivers
    // kSipResultOk for a cancel completed locally.
    auto r = std::make_shared<SipRespMsg>();
    r->setError(code);
    r->setCmdType(cmd->cmdType());
    if (cmd->paramDict()) r->setAttrDict(*cmd->paramDict());
    report(r);
}

// Caller holds the stack lock.
void SipOperation::useCredentials(const Dict& p) {
    eXosip_t* ctx = ctx_.load();
    // Credentials belong to the whole stack, not to one request. Clearing them first leaves just
    // this set in force.
    eXosip_clear_authentication_info(ctx);
    const std::string pw = text(p, "authpassword");
    // The password doubles as the precomputed hash: the stack uses that text unchanged.
    eXosip_add_authentication_info(ctx, text(p, "authusername").c_str(), text(p, "authuserid").c_str(), pw.c_str(),
                                   pw.c_str(), text(p, "authrealm").c_str());
}

// Caller holds the stack lock.
bool SipOperation::sendBye(int did) {
    eXosip_t* ctx = ctx_.load();
    osip_message_t* bye = nullptr;
    if (eXosip_call_build_request(ctx, did, "BYE", &bye) != 0 || !bye) return false;
    return eXosip_call_send_request(ctx, did, bye) >= 0;
}

int64_t SipOperation::nowSec() const {
    // Whole seconds, the rest cut off: 1,999,999 microseconds give 1.
    return clock_->nowUs() / 1'000'000;
}

// ---- request handlers (SIP thread, request-queue lock held)

SipOperation::Sent SipOperation::buildDecorateSend(const Outgoing& o) {
    eXosip_t* ctx = ctx_.load();
    Sent sent;
    // Held from build to send, so the stack's state cannot change between the two. The steps run
    // in a fixed order and the first that fails decides the code.
    StackLock l(ctx);
    osip_message_t* m = nullptr;
    // Only a negative result is a failure: building a REGISTER returns the registration's id,
    // which is positive.
    if (o.build(&m) < 0 || !m) {
        if (m) osip_message_free(m);
        sent.code = o.buildFailed;
        return sent;
    }
    // An unset call id leaves the one the stack generated.
    if ((o.callId && !setCallId(m, *o.callId)) || !putHeaders(m, o.heads))
        sent.code = o.headerFailed;
    else if (o.contentType && !setContentType(m, *o.contentType))
        sent.code = o.typeFailed;
    else if (o.body && !setBody(m, *o.body))
        sent.code = o.bodyFailed;
    if (sent.code) {
        // Until it is sent, the message belongs to this method and has to be freed here. The
        // discard hook then undoes what the build left behind in the stack.
        osip_message_free(m);
        if (o.discard) o.discard();
        return sent;
    }
    // Read before sending, because the stack owns the message from then on and may free it.
    writeCseq(m, sent.method, sent.cseq);
    sent.callId = callIdOf(m);
    if (o.send(m) < 0) sent.code = o.sendFailed;
    return sent;
}

SipOperation::Outgoing SipOperation::decorationOf(const SipCmdMsgRef& cmd, const char* keyPrefix, bool withCallId,
                                                  int32_t failed) {
    const Dict& p = *cmd->paramDict();
    // The prefix selects the command's own keys: "info" leads to "infocontenttype" and
    // "infocontentbody", the names addRequest checked.
    const std::string prefix = keyPrefix;
    Outgoing o;
    if (withCallId) o.callId = text(p, "callid");
    o.heads = cmd->headDict();
    o.contentType = text(p, (prefix + "contenttype").c_str());
    o.body = text(p, (prefix + "contentbody").c_str());
    // One code serves for every step up to sending; callers override it where they tell the steps
    // apart and set sendFailed themselves.
    o.buildFailed = o.headerFailed = o.typeFailed = o.bodyFailed = failed;
    return o;
}

void SipOperation::keepOrReport(const SipCmdMsgRef& cmd, const Sent& sent) {
    // A command is either reported at once or kept as pending, never both. The method and CSeq
    // stored with a pending one are what its answer can be matched by.
    if (sent.code) {
        reportFailure(cmd, sent.code);
        return;
    }
    Dict& p = *cmd->paramDict();
    p["method"] = sent.method;
    p["cseq"] = sent.cseq;
    sentRequestArray_.push_back(cmd);
}

void SipOperation::processRegister(const SipCmdMsgRef& cmd) {
    eXosip_t* ctx = ctx_.load();
    const Dict& p = *cmd->paramDict();
    int expire = std::atoi(text(p, "registerexpire").c_str());
    // Text that is not a number reads as 0, so it ends at the minimum as well: "30" and "abc" both
    // become 60, while "3600" stays.
    if (expire < 60) expire = 60;
    // Filled by the build step and then read by send and discard, which share it by reference. The
    // three closures are valid only while this method runs.
    int rid = -1;
    Outgoing o = decorationOf(cmd, "register", true, kSipRegisterBuildFailed);
    o.build = [&](osip_message_t** m) {
        rid = eXosip_register_build_initial_register(ctx, text(p, "registeraccount").c_str(),
                                                     text(p, "registerproxy").c_str(),
                                                     text(p, "registercontact").c_str(), expire, m);
        return rid;
    };
    o.send = [&](osip_message_t* m) { return eXosip_register_send_register(ctx, rid, m); };
    o.discard = [&] { eXosip_register_remove(ctx, rid); };
    o.typeFailed = o.bodyFailed = kSipInviteBuildFailed;
    o.sendFailed = kSipRegisterSendFailed;
    keepOrReport(cmd, buildDecorateSend(o));
}

void SipOperation::processInvite(const SipCmdMsgRef& cmd) {
    eXosip_t* ctx = ctx_.load();
    const Dict& p = *cmd->paramDict();
    // Null when the command names no route, and the stack is then given none.
    const std::string* route = textFor(p, "inviteroute");
    Outgoing o = decorationOf(cmd, "invite", true, kSipInviteBuildFailed);
    o.build = [&](osip_message_t** m) {
        return eXosip_call_build_initial_invite(ctx, m, text(p, "inviteto").c_str(), text(p, "invitefrom").c_str(),
                                                route ? route->c_str() : nullptr, text(p, "invitesubject").c_str());
    };
    o.send = [&](osip_message_t* m) { return eXosip_call_send_initial_invite(ctx, m); };
    o.sendFailed = kSipInviteSendFailed;
    keepOrReport(cmd, buildDecorateSend(o));
}

void SipOperation::processInfo(const SipCmdMsgRef& cmd, const InviteSessionRef& call) {
    eXosip_t* ctx = ctx_.load();
    const int did = call->did();
    // An INFO travels inside a dialog, and without a positive dialog id there is none to send it
    // in.
    if (did <= 0) {
        reportFailure(cmd, kSipInfoNoCall);
        return;
    }
    // The call id is not set on this message, because the dialog already determines it.
    Outgoing o = decorationOf(cmd, "info", false, kSipInfoBuildFailed);
    o.build = [&](osip_message_t** m) { return eXosip_call_build_info(ctx, did, m); };
    o.send = [&](osip_message_t* m) { return eXosip_call_send_request(ctx, did, m); };
    o.sendFailed = kSipInfoSendFailed;
    const Sent sent = buildDecorateSend(o);
    // From here on the command is known by the call id that really went out. On failure the
    // caller's own id stays, so the report can still be recognised.
    if (!sent.code && !sent.callId.empty()) (*cmd->paramDict())["callid"] = sent.callId;
    keepOrReport(cmd, sent);
}

void SipOperation::processRequest(const SipCmdMsgRef& cmd) {
    eXosip_t* ctx = ctx_.load();
    const Dict& p = *cmd->paramDict();
    Outgoing o = decorationOf(cmd, "request", true, kSipRequestBuildFailed);
    // A request outside a call carries no Route header.
    o.build = [&](osip_message_t** m) {
        return eXosip_message_build_request(ctx, m, text(p, "requestmethod").c_str(), text(p, "requestto").c_str(),
                                            text(p, "requestfrom").c_str(), nullptr);
    };
    o.send = [&](osip_message_t* m) { return eXosip_message_send_request(ctx, m); };
    o.sendFailed = kSipRequestSendFailed;
    keepOrReport(cmd, buildDecorateSend(o));
}

void SipOperation::processCancelRegister(const SipCmdMsgRef& cmd) {
    eXosip_t* ctx = ctx_.load();
    const std::string id = text(*cmd->paramDict(), "callid");
    // An established registration gets an unregister request and stays in the list here, unlike in
    // abortRegister. One whose REGISTER is still unanswered is only dropped from the pending list,
    // and nothing is sent or reported.
    if (RegisterSessionRef reg = searchMsgInRegisterArrayByAttribute(byCallId(id))) {
        StackLock l(ctx);
        sendUnregister(ctx, reg->rid());
        return;
    }
    if (SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(id), kSipCmdRegister))
        removeFrom(sentRequestArray_, pending);
}

void SipOperation::processCancelInvite(const SipCmdMsgRef& cmd) {
    eXosip_t* ctx = ctx_.load();
    Dict& p = *cmd->paramDict();
    const std::string id = text(p, "callid");
    auto succeed = [&] { reportFailure(cmd, kSipResultOk); };

    std::lock_guard<std::recursive_mutex> c(callMu_);
    InviteSessionRef call = searchMsgInInviteArrayByAttribute(byCallId(id));
    // An existing call is looked at first, and its state decides how it ends. The queued and the
    // sent commands are searched only when there is no call record.
    if (call) {
        switch (call->connectionState()) {
        case InviteSession::kNew:
            succeed();
            return;
        case InviteSession::kRinging: {
            // The stack answers with CANCEL; the INVITE's final failure completes this command.
            StackLock l(ctx);
            eXosip_call_terminate(ctx, call->cid(), call->did());
            // Marks the kept command as waiting for the end of the INVITE, not for an answer of
            // its own.
            p["method"] = "CANCEL";
            sentRequestArray_.push_back(cmd);
            return;
        }
        default: {
            const int did = call->did();
            Outgoing o;
            // A BYE needs no headers, content type or body from the command, so only the build and
            // send steps are filled in.
            o.build = [&](osip_message_t** m) { return eXosip_call_build_request(ctx, did, "BYE", m); };
            o.send = [&](osip_message_t* m) { return eXosip_call_send_request(ctx, did, m); };
            o.buildFailed = o.headerFailed = kSipByeBuildFailed;
            o.sendFailed = kSipByeSendFailed;
            // Its answer is matched by CSeq. The call is over once its BYE is out, answered or
            // not: a camera gone without answering must get no re-INVITE in that dialog (it would
            // reach whatever listens on the camera's address next), nor a late stale report.
            const Sent sent = buildDecorateSend(o);
            if (sent.code == kSipResultOk) {
                // Only a BYE that went out removes the call. If building or sending fails, the
                // record stays and the failure is reported, so the command can be tried again.
                const auto it = std::find(currentInviteArray_.begin(), currentInviteArray_.end(), call);
                if (it != currentInviteArray_.end()) currentInviteArray_.erase(it);
            }
            keepOrReport(cmd, sent);
            return;
        }
        }
    }
    for (auto& queued : requestArray_)
        if (queued->param("callid") && *queued->param("callid") == id) {
            succeed();
            return;
        }
    for (auto& pending : sentRequestArray_)
        if (pending->param("callid") && *pending->param("callid") == id) {
            removeFrom(sentRequestArray_, pending);
            succeed();
            return;
        }
    reportFailure(cmd, kSipByeNoCall);
}

// ---- withdrawing (main thread)

void SipOperation::abortRegister(const std::string& callId) {
    eXosip_t* ctx = ctx_.load();
    // Runs outside the SIP thread, so it takes the queue lock itself, and it waits here while a
    // drain is in progress.
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    for (auto it = currentRegisterArray_.begin(); it != currentRegisterArray_.end(); ++it) {
        if (!matches((*it)->attr(), byCallId(callId))) continue;
        if (ctx) {
            StackLock l(ctx);
            // The unregister request has to go out before the stack forgets the registration,
            // because both calls name it by its id. Without a stack only the local record goes.
            sendUnregister(ctx, (*it)->rid());
            eXosip_register_remove(ctx, (*it)->rid());
        }
        currentRegisterArray_.erase(it);
        return;
    }
    if (SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(callId), kSipCmdRegister))
        removeFrom(sentRequestArray_, pending);
}

void SipOperation::abortInvite(const std::string& callId) {
    eXosip_t* ctx = ctx_.load();
    // The queue lock comes before the call lock, as in drainQueue and processCancelInvite; the
    // reverse order could leave two threads waiting for each other.
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    std::lock_guard<std::recursive_mutex> c(callMu_);
    InviteSessionRef call = searchMsgInInviteArrayByAttribute(byCallId(callId));
    if (call) {
        if (!ctx) return;
        StackLock l(ctx);
        // A call past its first state has a dialog to send a BYE in. In kNew there is none yet, so
        // the stack is told to terminate, and an INVITE still queued under this id is taken out as
        // well. In both branches the record stays in the list.
        if (call->connectionState() != InviteSession::kNew) {
            // A call still ringing has only an early dialog; where the stack cannot build a BYE
            // for it, a terminate (CANCEL) ends it instead, so no call is left running.
            if (!sendBye(call->did()) && call->connectionState() == InviteSession::kRinging)
                eXosip_call_terminate(ctx, call->cid(), call->did());
        } else {
            eXosip_call_terminate(ctx, call->cid(), call->did());
            if (SipCmdMsgRef queued = searchUnsentRequestMsgByAttribute(byCallId(callId), kSipCmdInvite))
                removeFrom(requestArray_, queued);
        }
        return;
    }
    // Without a call record there may still be an INVITE queued or waiting for its answer.
    withdraw(callId, kSipCmdInvite);
}

void SipOperation::abortInfo(const std::string& callId) {
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    withdraw(callId, kSipCmdInfo);
}

void SipOperation::abortMessage(const std::string& callId) {
    std::lock_guard<std::recursive_mutex> q(queueMu_);
    withdraw(callId, kSipCmdRequest);
}

void SipOperation::withdraw(const std::string& callId, int32_t type) {
    // Removes one command at most, a queued one in preference to one already sent. The peer is
    // told nothing and no result is posted; the caller holds the queue lock.
    if (SipCmdMsgRef queued = searchUnsentRequestMsgByAttribute(byCallId(callId), type))
        removeFrom(requestArray_, queued);
    else if (SipCmdMsgRef pending = searchRequestMsgByAttribute(byCallId(callId), type))
        removeFrom(sentRequestArray_, pending);
}

} // namespace vq::sdk
