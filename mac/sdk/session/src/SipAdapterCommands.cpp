// The camera commands: pan/tilt and the stream settings in INFO inside the call, the general
// configuration in MESSAGE (sent at once, or behind its server's registration), withdrawing a
// command that timed out, and the INFO and MESSAGE answers turned into camera callbacks.
#include "SipAdapterUtil.h"
#include "session/SipAdapter.h"
#include "session/SipCommandBody.h"
#include "session/SipDialect.h"
#include "session/SipMessageParser.h"

namespace vq::sdk {

using adapterdetail::erase;
using adapterdetail::notQueued;
using adapterdetail::text;

namespace {

// Both the INFO and the MESSAGE bodies go out under this content type.
constexpr const char* kContentType = "text/xml";
// Doubles as the responder's method name: handleRequest compares against it to pick the callback
// pair, so the sending and the answering side must share these constants.
constexpr const char* kSetConfig = "setconfig";
constexpr const char* kGetConfig = "getconfig";
// The adapter error of a MESSAGE that could not be made (a text XML cannot carry).
constexpr int64_t kAdapterErrMessageNotBuilt = 10;

using Success = void (SipAdapterDelegate::*)(const Dict&);
using Failure = void (SipAdapterDelegate::*)(const Dict&, int64_t);

// The INFO commands by method name: whether the answer is read, and the camera's two callbacks.
struct InfoMethod {
    // Must equal the string passed to sendInfoCommand, space included, as in "setimage quality".
    // For a name that is not in the table handleInfo returns early, which leaves inInfo set and
    // the responder in place.
    const char* method;
    // False for the set commands: the error code alone decides their success, and the answer's
    // body is not parsed.
    bool read;
    Success success;
    Failure failure;
};
const InfoMethod kInfoMethods[] = {
    {"setpan", false, &SipAdapterDelegate::onSetPtzSuccess, &SipAdapterDelegate::onSetPtzFail},
    {"getpan", true, &SipAdapterDelegate::onGetPtzSuccess, &SipAdapterDelegate::onGetPtzFail},
    {"setframesize", false, &SipAdapterDelegate::onSetFramesizeSuccess, &SipAdapterDelegate::onSetFramesizeFail},
    {"getframesize", true, &SipAdapterDelegate::onGetFramesizeSuccess, &SipAdapterDelegate::onGetFramesizeFail},
    {"setframerate", false, &SipAdapterDelegate::onSetFramerateSuccess, &SipAdapterDelegate::onSetFramerateFail},
    {"getframerate", true, &SipAdapterDelegate::onGetFramerateSuccess, &SipAdapterDelegate::onGetFramerateFail},
    {"setimage quality", false, &SipAdapterDelegate::onSetImageQualitySuccess,
     &SipAdapterDelegate::onSetImageQualityFail},
    {"getimage quality", true, &SipAdapterDelegate::onGetImageQualitySuccess,
     &SipAdapterDelegate::onGetImageQualityFail},
    {"setbitrate", false, &SipAdapterDelegate::onSetBitrateSuccess, &SipAdapterDelegate::onSetBitrateFail},
    {"getbitrate", true, &SipAdapterDelegate::onGetBitrateSuccess, &SipAdapterDelegate::onGetBitrateFail},
    {"setvisual effect", false, &SipAdapterDelegate::onSetVisualEffectSuccess,
     &SipAdapterDelegate::onSetVisualEffectFail},
    {"getvisual effect", true, &SipAdapterDelegate::onGetVisualEffectSuccess,
     &SipAdapterDelegate::onGetVisualEffectFail},
};

// Null means that the responder belongs to something other than an INFO command, for example one
// with the method "register"; handleInfo relies on that to leave it alone.
const InfoMethod* infoMethod(const std::string& method) {
    for (const InfoMethod& m : kInfoMethods)
        if (method == m.method) return &m;
    return nullptr;
}

// The result handed to a success callback: the caller's dictionary under "userinfo", then what
// the answer carried. An answer element of that name is dropped: the caller's dictionary is the
// caller's, whatever the camera sends.
Dict resultOf(const RespondObj& responder, const Dict* read) {
    Dict dict;
    // With a caller's dictionary {tag: 7} and an answer {userinfo: x, bitrate: 512}, the result is
    // userinfo = {tag: 7} and bitrate = 512. If the caller gave none, the key is absent
    // altogether.
    if (responder.userParam) dict["userinfo"] = *responder.userParam;
    if (read)
        for (const auto& [key, value] : *read)
            if (key != "userinfo") dict[key] = value;
    return dict;
}

// Returns a reference, so the responder must outlive its use; the handlers keep theirs in a local
// shared pointer. A command sent without a dictionary yields the shared empty one, so failure
// callbacks still get a valid Dict.
const Dict& userParamOf(const RespondObj& responder) {
    static const Dict empty;
    return responder.userParam ? *responder.userParam : empty;
}

} // namespace

// ---- INFO commands

bool SipAdapter::sendInfoCommand(const TermDeviceRef& device, const char* method, const std::string& body,
                                 const std::optional<Dict>& param, int64_t* error) {
    if (!device) return notQueued(error);
    if (!sendInfo(device, kContentType, body, nullptr, nullptr)) {
        device->inInfo = false;
        return notQueued(error);
    }
    // cancelInfo does nothing while this flag is false, and handleInfo clears it when the answer
    // arrives.
    device->inInfo = true;
    // An INFO travels inside the call, so its answer carries the call's own id and the responder
    // is filed under inviteCallID. The dereference relies on sendInfo succeeding only when that id
    // is set. Returning true means the command was accepted; its outcome comes later through
    // handleInfo.
    putResponder(*device->inviteCallID, std::make_shared<RespondObj>(RespondObj{device, method, param}));
    return true;
}

// The type is turned into an action word by setPtzBody: type 0, step 5, speed 3 asks for "left"
// with value 5 and speed 3.
bool SipAdapter::adapterSetPTZ(const TermDeviceRef& device, int32_t type, int32_t step, int32_t speed,
                               const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "setpan", setPtzBody(type, step, speed), param, error);
}
bool SipAdapter::adapterGetPTZAbility(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getpan", getCommandBody("pan"), param, error);
}
bool SipAdapter::adapterSetFramesize(const TermDeviceRef& device, int32_t framesize, const std::optional<Dict>& param,
                                     int64_t* error) {
    return sendInfoCommand(device, "setframesize", setValueBody("framesize", framesize), param, error);
}
bool SipAdapter::adapterGetFramesize(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getframesize", getCommandBody("framesize"), param, error);
}
// An opType of 0 sends the number as a relative step element, any other as a value element; see
// setStepOrValueBody.
bool SipAdapter::adapterSetFramerate(const TermDeviceRef& device, int32_t opType, int32_t step,
                                     const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "setframerate", setStepOrValueBody("framerate", opType, step), param, error);
}
bool SipAdapter::adapterGetFramerate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getframerate", getCommandBody("framerate"), param, error);
}
bool SipAdapter::adapterSetImageQuality(const TermDeviceRef& device, int32_t opType, int32_t value,
                                        const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "setimage quality", setStepOrValueBody("image quality", opType, value), param,
                           error);
}
bool SipAdapter::adapterGetImageQuality(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getimage quality", getCommandBody("image quality"), param, error);
}
bool SipAdapter::adapterSetBitrate(const TermDeviceRef& device, int32_t bitrate, const std::optional<Dict>& param,
                                   int64_t* error) {
    return sendInfoCommand(device, "setbitrate", setValueBody("bitrate", bitrate), param, error);
}
bool SipAdapter::adapterGetBitrate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getbitrate", getCommandBody("bitrate"), param, error);
}
bool SipAdapter::adapterSetVisualEffect(const TermDeviceRef& device, int32_t resolution, int32_t quality,
                                        int32_t bitrate, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "setvisual effect", setVisualEffectBody(resolution, quality, bitrate), param, error);
}
bool SipAdapter::adapterGetVisualEffect(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    return sendInfoCommand(device, "getvisual effect", getCommandBody("visual effect"), param, error);
}

// The inInfo check matters because the responder sits under the call's own id, which other
// requests of the call use too: without a pending INFO, the entry removed here could be theirs.
// The call-id itself stays registered, since the call goes on.
void SipAdapter::cancelInfo(const TermDeviceRef& device) {
    if (!device || !device->inInfo || !device->inviteCallID) return;
    operation_->abortInfo(*device->inviteCallID);
    removeResponder(*device->inviteCallID);
}

// ---- configuration commands

bool SipAdapter::setGeneralConfig(const TermDeviceRef& device, const Dict& config, const std::optional<Dict>& param,
                                  int64_t* error) {
    return sendConfigCommand(device, kSetConfig, configSetBody(config), param, error);
}

bool SipAdapter::getGeneralConfig(const TermDeviceRef& device, const std::vector<std::string>& params,
                                  const std::optional<Dict>& userParam, int64_t* error) {
    return sendConfigCommand(device, kGetConfig, configGetBody(params), userParam, error);
}

// Ends in one of three ways: refused with an error, sent at once with a responder filed, or queued
// behind a registration. The last two both return true, so a caller cannot tell from the result
// whether the MESSAGE has left yet.
bool SipAdapter::sendConfigCommand(const TermDeviceRef& device, const char* method,
                                   const std::optional<std::string>& body, const std::optional<Dict>& param,
                                   int64_t* error) {
    if (!device) return notQueued(error);
    // The body builders return an empty optional when the XML could not be made, so the command is
    // refused before any registration is started for it.
    if (!body) {
        if (error) *error = kAdapterErrMessageNotBuilt;
        return false;
    }
    int64_t err = 0;
    // A local device is reached directly, without a server, so no registration is looked up for it
    // and the next test lets it through.
    SipRegisterObjRef record = device->isLocalDevice ? nullptr : findCurrentRegisterObjByDevice(device);
    if (device->isLocalDevice || (record && record->state == kRegistered)) {
        if (!sendMessage(device, kContentType, *body, nullptr, &err)) {
            if (error) *error = respErroToAdapterError(err, nullptr);
            return false;
        }
        device->inMessage = true;
        // Filed under the MESSAGE's own id, read after the send because it has to be the id this
        // request went out with.
        putResponder(*device->messageCallID, std::make_shared<RespondObj>(RespondObj{device, method, param}));
        return true;
    }
    // Only a missing record starts a registration. A record in any state other than kRegistered
    // falls through to the queue; if the start fails, registerServerOf has been handed the error
    // pointer and nothing is queued.
    if (!record && !registerServerOf(device, param, error)) return false;
    // A registration under way is left to finish: the MESSAGE goes out with its answer. The
    // command is accepted, so its time-out watches it meanwhile and can withdraw it by its call-id.
    auto waiting = std::make_shared<SipMessageObj>();
    waiting->type = kContentType;
    waiting->body = *body;
    waiting->dev = device;
    waiting->userParam = param;
    // The id is chosen now, before the MESSAGE exists, because cancelMessage finds a waiting
    // command by it.
    waiting->callId = generateRandomCallId();
    queueMessage(waiting);
    // No responder is filed and inMessage stays as it was, since nothing has been sent; until then
    // the queue entry is the only record of the command's body and dictionary.
    device->messageCallID = waiting->callId;
    return true;
}

// Covers both a MESSAGE already sent, known by its responder, and one still waiting in
// messageToSendSet_; the steps that do not apply find nothing to remove.
void SipAdapter::cancelMessage(const TermDeviceRef& device, const std::string& callId) {
    if (!device || callId.empty()) return;
    operation_->abortMessage(callId);
    // The owner is compared as well, so a responder filed for another device under this id
    // survives.
    if (RespondObjRef r = responderFor(callId); r && r->dev == device) removeResponder(callId);
    callIdSet_.erase(callId);
    // A newer command may have put its own id here, and that one must stay.
    if (device->messageCallID == callId) device->messageCallID.reset();
    // The size tells whether a waiting command was removed. Only then can a registration have lost
    // its last reason to run; a MESSAGE already sent was not waiting for one.
    const size_t before = messageToSendSet_.size();
    std::erase_if(messageToSendSet_,
                  [&](const SipMessageObjRef& m) { return m->callId == callId && m->dev == device; });
    if (messageToSendSet_.size() != before) dropIdleRegistration(device);
}

// Withdraws a REGISTER still under way once no followed device, pending invite or queued message
// needs it. A finished registration is left alone, because only kRegistering passes the first
// test.
void SipAdapter::dropIdleRegistration(const TermDeviceRef& device) {
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(device);
    if (!record || record->state != kRegistering || !record->followedDevice.empty()) return;
    for (const TermDeviceRef& d : deviceToInviteSet_)
        if (record->adaptedToDevice(d)) return;
    for (const SipMessageObjRef& m : messageToSendSet_)
        if (record->adaptedToDevice(m->dev)) return;
    // Nothing waits for this REGISTER any more: it is withdrawn, so the next command or open of
    // the server registers anew instead of waiting behind one that may never be answered.
    erase(registerClientSet_, record);
    // Entries are erased during the walk, so the iterator advances either by hand or through
    // erase's return value, never both.
    for (auto it = respondDict_.begin(); it != respondDict_.end();) {
        // A copy of the shared pointer, not a reference: the map entry is erased below while r is
        // still needed. The id is copied for the same reason.
        const RespondObjRef r = it->second;
        if (r->method != "register" || !record->adaptedToDevice(r->dev)) {
            ++it;
            continue;
        }
        const std::string id = it->first;
        it = respondDict_.erase(it);
        operation_->abortRegister(id);
        callIdSet_.erase(id);
        // The device may already hold the id of another registration, which must not be reset.
        if (r->dev->registerCallID == id) r->dev->registerCallID.reset();
        if (r->dev->connectionState == 1) r->dev->connectionState = 0;
    }
}

// ---- answers

void SipAdapter::handleInfo(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    const RespondObjRef responder = responderFor(callId);
    // Only an INFO command's responder is taken: the call's own (a BYE under way) stays.
    const InfoMethod* m = responder ? infoMethod(responder->method) : nullptr;
    // Also the end for an answer that arrives after cancelInfo, as its responder is gone by then.
    if (!m) return;
    removeResponder(callId); // the call-id stays in callIdSet: it belongs to the call
    const TermDeviceRef dev = responder->dev;
    if (!dev) return;
    // The flag and the responder are cleared before the callback runs, so a callback that sends
    // the next INFO keeps the state it has just set.
    dev->inInfo = false;
    if (msg->error() != 0) {
        ((*dev).*(m->failure))(userParamOf(*responder), respErroToAdapterError(msg->error(), msg.get()));
        return;
    }
    if (!m->read) {
        ((*dev).*(m->success))(resultOf(*responder, nullptr));
        return;
    }
    const Dict read = SipCallMessageParser::parse(msg->body());
    ((*dev).*(m->success))(resultOf(*responder, &read));
}

// A MESSAGE has a call-id of its own, unlike an INFO, so the responder and the id are both dropped
// at once, whatever the method. An answer without a responder, such as one withdrawn by
// cancelMessage, ends at the device check.
void SipAdapter::handleRequest(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    const RespondObjRef responder = responderFor(callId);
    removeResponder(callId);
    callIdSet_.erase(callId);
    const TermDeviceRef dev = responder ? responder->dev : nullptr;
    if (!dev) return;
    // Cleared ahead of the callbacks, so a command sent from within one is not marked as finished
    // afterwards.
    dev->inMessage = false;
    // The callback names the command it reports on.
    dev->messageCallID = callId;
    const bool set = responder->method == kSetConfig;
    // Any other method has its state cleaned up above but reports to no callback.
    if (!set && responder->method != kGetConfig) return;
    if (msg->error() != 0) {
        const int64_t e = respErroToAdapterError(msg->error(), msg.get());
        if (set)
            dev->onSetConfigFail(userParamOf(*responder), e);
        else
            dev->onGetConfigFail(userParamOf(*responder), e);
        return;
    }
    if (set) {
        dev->onSetConfigSuccess(resultOf(*responder, nullptr));
        return;
    }
    const Dict read = SipMessageParser::parseGet(msg->body());
    dev->onGetConfigSuccess(resultOf(*responder, &read));
}

} // namespace vq::sdk
