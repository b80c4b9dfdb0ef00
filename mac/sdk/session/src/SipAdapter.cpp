/*
 * Runs the SIP side of cameras: registration, messages, and the handling of answers. Requests go
 * through queue into the SipOperation, whose results return through a forwarder to
 * onReceiveSipMsg, which picks a handler by command type; handlers find the camera by call id
 * among the responders. Cameras to invite and messages to send wait in their sets until
 * handleRegister sees their server's registration succeed. STUN and LAN waits turn the run loop,
 * so these sets can change in the middle of a call.
 */
#include "session/SipAdapter.h"

#include <algorithm>
#include <cstdio>

#include "SipAdapterUtil.h"
#include "session/MacSDKUtils.h"
#include "session/SipDialect.h"
#include "session/SipMessageParser.h"
#include "session/StunMapping.h"

namespace vq::sdk {

using adapterdetail::contains;
using adapterdetail::erase;
using adapterdetail::notQueued;
using adapterdetail::text;

namespace {

std::shared_ptr<SipAdapter> gAdapter;
// Read when the singleton is built, as is gPortDraw, so changes made while it exists take effect
// with the next one.
SipOperation::Settings gOperationSettings;
SipAdapter::PortDraw gPortDraw;

// Results of the event thread arrive here and go to the adapter while it lives; the event thread
// holding this does not keep the adapter alive.
class DelegateForwarder final : public SipOperationDelegate {
public:
    explicit DelegateForwarder(std::weak_ptr<SipAdapter> a) : adapter_(std::move(a)) {}
    void onReceiveSipMsg(const SipRespMsgRef& msg) override {
        // The lock keeps the adapter alive until the call returns; once it is gone, late results
        // are dropped.
        if (auto a = adapter_.lock()) a->onReceiveSipMsg(msg);
    }

private:
    std::weak_ptr<SipAdapter> adapter_;
};

// The server of a camera as the "%@:%ld" text the registration records compare.
std::string serverKey(const std::string& ip, uint64_t port) {
    // A colon, up to 20 digits and the terminator make 22 bytes, so 32 hold the largest port
    // value.
    char buf[32];
    std::snprintf(buf, sizeof buf, ":%llu", static_cast<unsigned long long>(port));
    return ip + buf;
}

// Decides whether a message is answered as setconfig or getconfig. The search is literal, so other
// case or spaces inside the tags make it a get.
bool isSetBody(const std::string& body) {
    return body.find("<method>set</method>") != std::string::npos;
}

} // namespace

// ---- records ----

bool SipRegisterObj::adaptedToDevice(const TermDeviceRef& device) const {
    if (!device) return false;
    // Only address text and port count, not the account, so cameras on one server share a
    // registration record. A host name and its numeric address are different keys.
    return serverKey(sipServerIp, sipServerPort) == serverKey(text(device->sipServerIp), device->sipServerPort);
}

// ---- the singleton ----

std::shared_ptr<SipAdapter> SipAdapter::adapter() {
    if (!gAdapter) {
        // init runs after the shared pointer exists because it calls weak_from_this, which would
        // give an empty pointer inside the constructor and leave the forwarder without a target.
        gAdapter = std::shared_ptr<SipAdapter>(new SipAdapter());
        gAdapter->init();
        // Camera objects use the singleton while it lives; they never start a SIP stack themselves.
        TermDevice::setAdapterSource([]() -> std::shared_ptr<TermDeviceAdapter> { return gAdapter; });
    }
    return gAdapter;
}

// The event thread is stopped before the reference goes, since another holder may keep the object
// alive for longer. A later call to adapter() builds a new one.
void SipAdapter::destroyEverything() {
    if (!gAdapter) return;
    gAdapter->stopSipEvent();
    gAdapter.reset();
}

void SipAdapter::setOperationSettings(const SipOperation::Settings& settings) {
    gOperationSettings = settings;
}
void SipAdapter::setMediaPortDraw(PortDraw draw) {
    gPortDraw = std::move(draw);
}

// Falls back to the real port draw when none was set, so portDraw_ is callable either way.
SipAdapter::SipAdapter() : portDraw_(gPortDraw ? gPortDraw : PortDraw(&MacSDKUtils::generateRandomUdpPort)) {}

void SipAdapter::init() {
    operation_ = std::make_unique<SipOperation>(gOperationSettings);
    // The delegate is set before the thread starts, so the first result already has a receiver.
    operation_->setDelegate(std::make_shared<DelegateForwarder>(weak_from_this()));
    operation_->startEventThread();
}

SipAdapter::~SipAdapter() {
    if (operation_) operation_->stopEventThread();
}

void SipAdapter::stopSipEvent() {
    if (operation_) operation_->stopEventThread();
}

// The id stays reserved in callIdSet_ until a handler or a failed send erases it.
std::string SipAdapter::generateRandomCallId() {
    std::string local = operation_->localIp().value_or("");
    std::string id = generateCallId(local);
    // Drawn again while it equals one still held; 128 random bits make a second draw all but
    // impossible, the bound only keeps the loop finite.
    for (int i = 0; i < 16 && callIdSet_.count(id); ++i)
        id = generateCallId(local);
    callIdSet_.insert(id);
    return id;
}

bool SipAdapter::stunNatMap(const std::string& server, uint64_t serverPort, uint64_t localPort, std::string* externIp,
                            uint64_t* externPort, uint64_t* natType) {
    return vq::sdk::stunNatMap(server, serverPort, localPort, externIp, externPort, natType);
}

void SipAdapter::stunMapInThread(const std::shared_ptr<StunQuery>& query) {
    vq::sdk::stunMapInThread(query);
}

SipRegisterObjRef SipAdapter::findCurrentRegisterObjByDevice(const TermDeviceRef& device) const {
    for (const auto& r : registerClientSet_)
        if (r->adaptedToDevice(device)) return r;
    return nullptr;
}

// handleRegister writes the call id into the record on success, so a registration still under way
// is found by device instead.
SipRegisterObjRef SipAdapter::findCurrentRegisterObjByCallId(const std::string& callId) const {
    for (const auto& r : registerClientSet_)
        if (r->callId == callId) return r;
    return nullptr;
}

RespondObjRef SipAdapter::responderFor(const std::string& callId) const {
    auto it = respondDict_.find(callId);
    return it == respondDict_.end() ? nullptr : it->second;
}

void SipAdapter::putResponder(const std::string& callId, RespondObjRef r) {
    respondDict_[callId] = std::move(r);
}
void SipAdapter::removeResponder(const std::string& callId) {
    respondDict_.erase(callId);
}
void SipAdapter::clearResponder() {
    respondDict_.clear();
}

// Parks a message until its server is registered; registerAnswerMessages takes it out again.
void SipAdapter::queueMessage(const SipMessageObjRef& message) {
    if (message && !contains(messageToSendSet_, message)) messageToSendSet_.push_back(message);
}

// Passes a command on to the operation. A null command and a refused one end the same way: counted
// in refusedByQueue and reported through error.
bool SipAdapter::queue(const SipCmdMsgRef& cmd, int64_t* error) {
    if (cmd && operation_->addRequest(cmd)) return true;
    ++stats_.refusedByQueue;
    return notQueued(error);
}

// ---- requests ----

bool SipAdapter::registerClient(const TermDeviceRef& device, int64_t* error) {
    if (!device) return notQueued(error);
    // State 1 covers the time until the answer, when handleRegister sets 2. A command the queue
    // refuses puts it back to 0.
    device->connectionState = 1;
    uint64_t natType = 4;
    std::string ip;
    uint64_t port = 0;
    // A failed STUN query does not stop the registration; the type is set to 4 again because the
    // call may have changed it. Of the results only the type is used, not the mapped address.
    if (!stunNatMap(text(device->stunServerIp), device->stunServerPort, 0, &ip, &port, &natType)) natType = 4;

    SipServer server{text(device->sipServerDomain), text(device->sipServerIp),
                     static_cast<int64_t>(device->sipServerPort)};
    std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd =
        makeRegisterCmd(server, text(device->username), text(device->password), text(device->sipAccount),
                        operation_->localIp().value_or(""), static_cast<int64_t>(operation_->localPort()),
                        static_cast<int64_t>(natType), callId);
    if (!queue(cmd, error)) {
        device->connectionState = 0;
        return false;
    }
    ++stats_.registersQueued;
    device->registerCallID = callId;
    return true;
}

// True means that the REGISTER is queued, not that the server accepted it; the outcome arrives in
// handleRegister.
bool SipAdapter::registerServerOf(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    // The record goes in before the REGISTER is built: its STUN wait turns the run loop, and an
    // open or a command for the same server meanwhile must wait behind this registration instead
    // of starting a second one.
    auto fresh = std::make_shared<SipRegisterObj>(text(device->sipServerIp), device->sipServerPort);
    fresh->state = kRegistering;
    registerClientSet_.push_back(fresh);
    int64_t err = 0;
    if (!registerClient(device, &err)) {
        // A record left behind would make later requests wait for a registration that was not
        // sent.
        erase(registerClientSet_, fresh);
        if (error) *error = respErroToAdapterError(err, nullptr);
        return false;
    }
    // Filed under the id registerClient has just stored, because handleRegister finds the camera
    // by the call id of the answer. param travels along with it.
    putResponder(text(device->registerCallID), std::make_shared<RespondObj>(RespondObj{device, "register", param}));
    return true;
}

// Needs the id of an earlier registration. The record itself stays until the answer reaches
// handleCancelRegister.
bool SipAdapter::cancelRegister(const TermDeviceRef& device, int64_t* error) {
    if (!device || !device->registerCallID) return notQueued(error);
    return queueEnding(device, makeUnregisterCmd(*device->registerCallID), stats_.unregistersQueued, error);
}

// Counter and state 6 change only after the command is accepted, so a refusal leaves the camera's
// state as it was.
bool SipAdapter::queueEnding(const TermDeviceRef& device, const SipCmdMsgRef& cmd, int& queued, int64_t* error) {
    if (!queue(cmd, error)) return false;
    ++queued;
    device->connectionState = 6;
    return true;
}

// Missing attributes become empty strings, so the command builders receive a fully set record.
LanCamera SipAdapter::lanCameraOf(const TermDevice& d) {
    LanCamera c;
    c.sn = d.localAttributeValue("sn").value_or("");
    c.localIp = text(d.localIp);
    c.port = d.localAttributeValue("port").value_or("");
    c.searchSourceIp = d.localAttributeValue("searchsourceip").value_or("");
    c.localUsername = text(d.localUsername);
    c.localPassword = text(d.localPassword);
    c.deviceNumber = text(d.deviceNumber);
    return c;
}

bool SipAdapter::sendInfo(const TermDeviceRef& device, const std::string& contentType, const std::string& andBody,
                          const Dict* /*otherParam*/, int64_t* error) {
    // An INFO names its call; without one there is nothing to send it in.
    if (!device || !device->inviteCallID) return notQueued(error);
    LanCamera lan;
    if (device->isLocalDevice) lan = lanCameraOf(*device);
    // The null pointer tells makeInfoCmd that the camera is reached through its server and not
    // over the LAN.
    return queue(makeInfoCmd(*device->inviteCallID, contentType, andBody, device->isLocalDevice ? &lan : nullptr),
                 error);
}

bool SipAdapter::sendMessage(const TermDeviceRef& device, const std::string& contentType, const std::string& andBody,
                             const Dict* /*otherParam*/, int64_t* error) {
    if (!device) return notQueued(error);
    return sendMessageWithCallId(device, contentType, andBody, generateRandomCallId(), error);
}

// The device must not be null; both sendMessage and registerAnswerMessages test it first. Taking
// the id as an argument lets the latter file its responder under the same id.
bool SipAdapter::sendMessageWithCallId(const TermDeviceRef& device, const std::string& contentType,
                                       const std::string& andBody, const std::string& callId, int64_t* error) {
    SipCmdMsgRef cmd;
    if (device->isLocalDevice) {
        cmd = makeLocalMessageCmd(lanCameraOf(*device), callId, contentType, andBody);
    } else {
        SipServer server{text(device->sipServerDomain), text(device->sipServerIp),
                         static_cast<int64_t>(device->sipServerPort)};
        cmd = makeServerMessageCmd(server, text(device->sipAccount), text(device->username), text(device->password),
                                   callId, contentType, andBody);
    }
    // messageCallID changes only once the command is queued, so a refusal keeps the id of the
    // previous message.
    if (!queue(cmd, error)) return false;
    ++stats_.messagesQueued;
    device->messageCallID = callId;
    return true;
}

// ---- error folding ----

int64_t SipAdapter::respErroToAdapterError(int64_t code, const SipRespMsg* resp) {
    // Folds operation codes into the smaller set that callbacks report: 8 becomes 7, 16 becomes
    // 14, 22 becomes 20. The two numberings overlap, so fold only once: a 6 turned into 19 would
    // become 17 the second time.
    int64_t e = code;
    switch (code) {
    case 6:
        // The CSeq is compared as text. Without a response the code stays 6.
        e = (resp && resp->cseq() == std::optional<std::string>("21")) ? 19 : 6;
        break;
    case 7:
    case 8:
        e = 7;
        break;
    case 23:
        e = (resp && resp->method() == std::optional<std::string>("BYE")) ? 16 : 9;
        break;
    case 14:
    case 16:
        e = 14;
        break;
    case 13:
    case 15:
    case 21:
        e = 15;
        break;
    case 17:
    case 18:
    case 19:
    case 20:
        e = 17;
        break;
    case 22:
        e = 20;
        break;
    default:
        break; // 0 to 5, 9 to 12 and anything else pass unchanged
    }
    // Comes after the switch so that SIP status 408, Request Timeout, wins over the folded code:
    // 13 with status 408 gives 21, not 15.
    if (resp && resp->sipCode() == 408) e = 21;
    return e;
}

// ---- answers ----

void SipAdapter::onReceiveSipMsg(const SipRespMsgRef& msg) {
    if (!msg) return;
    // The request's type when the answer carries its request, the record's own type otherwise.
    void (SipAdapter::*handler)(const SipRespMsgRef&) = nullptr;
    if (const SipCmdMsgRef& cmd = msg->cmdMsg()) {
        switch (cmd->cmdType()) {
        case kSipCmdRegister:
            handler = &SipAdapter::handleRegister;
            break;
        case kSipCmdInvite:
            handler = &SipAdapter::handleInvite;
            break;
        case kSipCmdUnregister:
            handler = &SipAdapter::handleCancelRegister;
            break;
        case kSipCmdTerminate:
            handler = &SipAdapter::handleCancelInvite;
            break;
        case kSipCmdReInvite:
            handler = &SipAdapter::handleReInvite;
            break;
        case kSipCmdInfo:
            handler = &SipAdapter::handleInfo;
            break;
        case kSipCmdRequest:
            handler = &SipAdapter::handleRequest;
            break;
        default:
            break;
        }
    } else {
        switch (msg->cmdType()) {
        // Without the request attached, both types count as the end of a registration, so the
        // record is removed instead of being confirmed.
        case kSipCmdRegister:
        case kSipCmdUnregister:
            handler = &SipAdapter::handleCancelRegister;
            break;
        case kSipCmdReInvite:
            handler = &SipAdapter::handleReInvite;
            break;
        case kSipCmdIncoming:
            handler = &SipAdapter::handleMessageNew;
            break;
        case kSipCmdCallEvent:
            handler = &SipAdapter::handleNone;
            break;
        default:
            break;
        }
    }
    // Types without a handler are only counted, so statistics tell them apart from dispatched
    // answers.
    if (!handler) {
        ++stats_.answersIgnored;
        return;
    }
    ++stats_.answersDispatched;
    (this->*handler)(msg);
}

void SipAdapter::handleRegister(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    RespondObjRef responder = responderFor(callId);
    // An answer whose responder is already gone has no camera to report to and is dropped.
    TermDeviceRef dev = responder ? responder->dev : nullptr;
    if (!dev) return;
    dev->connectionState = 2;
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(dev);
    if (msg->error() != 0 || !record) return;

    // An expiry of "30", compared as text, is taken as the end of the registration: record, ids
    // and responder go, and the camera is told that it closed.
    if (msg->expire() == std::optional<std::string>("30")) {
        erase(registerClientSet_, record);
        callIdSet_.erase(callId);
        dev->registerCallID.reset();
        removeResponder(callId);
        // Called last, so that code run by the callback finds the tables already updated and may
        // open the camera again.
        dev->onCloseSuccess(nullptr);
        return;
    }
    // The record is completed before the waiting work starts, because handleCancelRegister looks
    // it up by call id and may run while an invite waits.
    record->state = kRegistered;
    record->callId = callId;
    registerAnswerInvites(record, callId);
    registerAnswerMessages(record, callId);
    removeResponder(callId);
}

// Each invite may turn the run loop (LAN probe, two STUN waits), and handlers that run meanwhile
// may open, close or cancel cameras. So the loop walks a snapshot, takes a camera out of the set
// before inviting it (it can never be invited twice), and skips one that left the set meanwhile.
void SipAdapter::registerAnswerInvites(const SipRegisterObjRef& record, const std::string& callId) {
    const std::vector<TermDeviceRef> snapshot = deviceToInviteSet_;
    for (const TermDeviceRef& dev : snapshot) {
        if (!contains(registerClientSet_, record)) break; // the registration ended during a wait
        if (!contains(deviceToInviteSet_, dev)) {
            ++stats_.staleQueueEntries;
            continue;
        }
        // Cameras of other servers stay in the set for their own registration.
        if (!record->adaptedToDevice(dev)) continue;
        erase(deviceToInviteSet_, dev);
        dev->registerCallID = callId;
        dev->connectionState = 2;
        int64_t err = 0;
        // Both paths leave the new call's id in inviteCallID, which becomes the responder's key on
        // success.
        bool queued = dev->inReconnect ? reConnectInvite(dev, &err) : inviteCamera(dev, &err);
        if (queued) {
            putResponder(text(dev->inviteCallID),
                         std::make_shared<RespondObj>(RespondObj{dev, "invite", std::nullopt}));
            dev->connectionState = 4;
        } else {
            // An invite abandoned through shouldAbortOpen gives no error number; its open time-out reports it.
            if (err != 0) dev->onOpenFail(respErroToAdapterError(err, nullptr));
        }
    }
}

// Sends the waiting messages of this server. Each one leaves the set before its send, so a failure
// is reported to the camera once and not tried again with the next registration.
void SipAdapter::registerAnswerMessages(const SipRegisterObjRef& record, const std::string& callId) {
    const std::vector<SipMessageObjRef> snapshot = messageToSendSet_;
    for (const SipMessageObjRef& m : snapshot) {
        if (!contains(messageToSendSet_, m)) {
            ++stats_.staleQueueEntries;
            continue;
        }
        if (!m->dev || !record->adaptedToDevice(m->dev)) continue;
        erase(messageToSendSet_, m);
        m->dev->registerCallID = callId;
        const bool set = isSetBody(m->body);
        int64_t err = 0;
        // An id chosen when the message was parked is kept, so whoever holds it can still match
        // the answer.
        const std::string messageId = m->callId.empty() ? generateRandomCallId() : m->callId;
        if (sendMessageWithCallId(m->dev, m->type, m->body, messageId, &err)) {
            m->dev->inMessage = true;
            // The label records which kind of command the answer belongs to, and userParam goes
            // back to the caller with it.
            putResponder(messageId, std::make_shared<RespondObj>(
                                        RespondObj{m->dev, set ? "setconfig" : "getconfig", m->userParam}));
        } else {
            // The callback names the command it reports on.
            callIdSet_.erase(messageId);
            m->dev->messageCallID = messageId;
            // The failure callbacks take a dictionary by reference, so a message without
            // parameters passes an empty one.
            const Dict empty;
            const Dict& user = m->userParam ? *m->userParam : empty;
            if (set)
                m->dev->onSetConfigFail(user, respErroToAdapterError(err, nullptr));
            else
                m->dev->onGetConfigFail(user, respErroToAdapterError(err, nullptr));
        }
    }
}

// An unknown call id is harmless, since each removal then does nothing. Dropping the record also
// ends a registerAnswerInvites loop that is waiting on it.
void SipAdapter::handleCancelRegister(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    if (SipRegisterObjRef record = findCurrentRegisterObjByCallId(callId)) erase(registerClientSet_, record);
    removeResponder(callId);
    callIdSet_.erase(callId);
}

void SipAdapter::handleMessageNew(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    removeResponder(callId);
    callIdSet_.erase(callId);
    // A camera's own MESSAGE (the event thread has already answered it) names the camera in its
    // From user. Every camera object of that account hears it: a refreshed camera list may hold
    // an older object of the same camera beside the one on screen.
    const std::optional<std::string> from = msg->fromUser();
    if (!from) return;
    // Matches are gathered first, so the callbacks run over this list and not over the collection
    // of camera objects, which they might change.
    std::vector<TermDeviceRef> cameras;
    for (const TermDeviceRef& dev : TermDevice::allObjects())
        if (dev->sipAccount == *from) cameras.push_back(dev);
    if (cameras.empty()) return;
    // Parsed once, and only when a camera is listening; all matches receive the same dictionary.
    const Dict notification = SipCallMessageParser::parse(msg->body());
    for (const TermDeviceRef& dev : cameras)
        dev->onNotify(notification);
}

void SipAdapter::handleNone(const SipRespMsgRef& msg) {
    // Other call events are ignored. Code 22 is passed with its call id to each camera object,
    // because no lookup by call id is made here.
    if (msg->error() != 22) return;
    const std::string callId = msg->callId().value_or("");
    for (const TermDeviceRef& dev : TermDevice::allObjects())
        dev->onCallClosed(callId);
}

} // namespace vq::sdk
