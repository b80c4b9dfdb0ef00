// Opening and closing a camera's call: the registration decision, the invite through the server
// (with its two STUN mappings), the direct invite of a camera on the local network, the forced
// relay, BYE and the un-REGISTER after the last camera of a server, abandoning an open or a close,
// and the INVITE, re-INVITE and BYE answers.
#include <netinet/in.h>
#include <sys/socket.h>

#include "SipAdapterUtil.h"
#include "session/MacSDKUtils.h"
#include "session/SipAdapter.h"
#include "session/SipDialect.h"

namespace vq::sdk {

using adapterdetail::contains;
using adapterdetail::erase;
using adapterdetail::notQueued;
using adapterdetail::text;

namespace {

// Media port ranges of the offer (inclusive).
constexpr int kAudioPortFirst = 10000;
constexpr int kAudioPortLast = 14999;
constexpr int kMediaPortLast = 19999;
// Draws of an even audio port before giving up; each draw is even with probability one half.
constexpr int kEvenPortDraws = 64;
// Pairs of ports tried before an open fails because the receiver could bind none of them. Each
// try of an invite through the server costs two STUN mappings, so the bound is small.
constexpr int kMediaBindAttempts = 4;
// The adapter error of an invite that could not be made (here: no media port could be bound).
constexpr int64_t kAdapterErrInviteNotBuilt = 4;

// Where the camera's media arrive on this host, and the addresses the offer gives for them.
void setLocalMedia(TermDevice& d, const std::string& ip, int audioPort, int videoPort) {
    d.localAudioIp = ip;
    d.localAudioPort = static_cast<uint64_t>(audioPort);
    d.localVideoIp = ip;
    d.localVideoPort = static_cast<uint64_t>(videoPort);
}

void setExternMedia(TermDevice& d, const std::string& audioIp, uint64_t audioPort, const std::string& videoIp,
                    uint64_t videoPort) {
    d.externAudioIp = audioIp;
    d.externAudioPort = audioPort;
    d.externVideoIp = videoIp;
    d.externVideoPort = videoPort;
}

SipServer serverOf(const TermDevice& d) {
    return SipServer{text(d.sipServerDomain), text(d.sipServerIp), static_cast<int64_t>(d.sipServerPort)};
}

// The port an endpoint of the receiver is bound to (host order), 0 when it is not bound.
int boundPort(const RtpOp& op) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (op.socketFd() < 0 || getsockname(op.socketFd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// The first port from first upward that nothing holds on ip; 0 when there is none.
int firstFreePort(const std::string& ip, int first) {
    for (int p = first; p > 0 && p <= 65535; ++p)
        if (!MacSDKUtils::portIsInUse(ip, SOCK_DGRAM, p)) return p;
    return 0;
}

// The fields a camera's INVITE and re-INVITE answers share, those present.
void putAnswerFields(Dict& dict, const SipRespMsg& msg, bool inviteAnswer) {
    auto put = [&dict](const char* key, const std::optional<std::string>& v) {
        if (v) dict[key] = *v;
    };
    put("audioip", msg.audioIp());
    put("audioport", msg.audioPort());
    put("videoip", msg.videoIp());
    put("videoport", msg.videoPort());
    put("width", msg.videoWidth());
    put("height", msg.videoHeight());
    put("Forward-Flags", msg.forwardFlags());
    put("rtpsessionid", msg.rtpSesionId());
    put("framerate", msg.framerate());
    put("securityinfo", msg.securityInfo());
    if (!inviteAnswer) return;
    put("linkid", msg.linkId());
    put("audioenable", msg.audioState());
    put("quality", msg.quality());
    put("bitrate", msg.bitrate());
    put("fres", msg.fres());
}

} // namespace

// ---- media ports

int SipAdapter::drawPort(const std::string& ip, int first, int last, bool even) const {
    for (int i = 0; i < (even ? kEvenPortDraws : 1); ++i) {
        const int p = portDraw_(ip, first, last + 1);
        if (p <= 0) return 0;
        if (!even || (p % 2) == 0) return p;
    }
    return 0;
}

bool SipAdapter::bindReceiver(TermDevice& device, const std::string& ip, int audioPort, int videoPort) {
    if (!device.receiver) return true;
    device.receiver->reset();
    return device.receiver->setLocalAudioAddress(ip.c_str(), static_cast<uint16_t>(audioPort)) &&
           device.receiver->setLocalVideoAddress(ip.c_str(), static_cast<uint16_t>(videoPort));
}

std::pair<int, int> SipAdapter::bindMediaPorts(TermDevice& device, const std::string& drawIp, const std::string& bindIp,
                                               bool videoFromAudioUpward) {
    for (int attempt = 0; attempt < kMediaBindAttempts; ++attempt) {
        const int audio = drawPort(drawIp, kAudioPortFirst, kAudioPortLast, true);
        if (audio == 0) break;
        const int video = videoFromAudioUpward ? firstFreePort(bindIp, audio + 2)
                                               : drawPort(drawIp, audio + 2, kMediaPortLast, false);
        if (video == 0) break;
        // A port the receiver cannot hold is never offered: the camera would send into nothing.
        if (bindReceiver(device, bindIp, audio, video)) return {audio, video};
        ++stats_.mediaPortRedraws;
    }
    return {0, 0};
}

// ---- opening

bool SipAdapter::openDevice(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    if (!device) return notQueued(error);
    int64_t err = 0;
    // A camera found by the LAN search is invited directly, without a registration.
    if (device->isLocalDevice) {
        if (!inviteLocalCamera(device, &err)) {
            if (error) *error = respErroToAdapterError(err, nullptr);
            return false;
        }
        putResponder(text(device->inviteCallID), std::make_shared<RespondObj>(RespondObj{device, "invite", param}));
        return true;
    }
    device->stunFlag = false;
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(device);
    if (record && record->state == kRegistering) {
        if (!contains(deviceToInviteSet_, device)) deviceToInviteSet_.push_back(device);
        return true;
    }
    if (record && record->state == kRegistered) {
        bool queued = device->inReconnect ? reConnectInvite(device, &err) : inviteCamera(device, &err);
        if (!queued) {
            if (error) *error = respErroToAdapterError(err, nullptr);
            return false;
        }
        putResponder(text(device->inviteCallID), std::make_shared<RespondObj>(RespondObj{device, "invite", param}));
        return true;
    }
    if (!registerServerOf(device, param, error)) return false;
    if (!contains(deviceToInviteSet_, device)) deviceToInviteSet_.push_back(device);
    return true;
}

bool SipAdapter::inviteCamera(const TermDeviceRef& device, int64_t* error) {
    if (!device) return notQueued(error);
    // The flag of an earlier cancel is not about this invite; this one is marked in its own record.
    device->shouldAbortOpen = false;
    auto preparation = std::make_shared<InvitePreparation>();
    preparation->dev = device;
    invitesInPreparation_.push_back(preparation);
    struct Done {
        std::vector<std::shared_ptr<InvitePreparation>>& list;
        std::shared_ptr<InvitePreparation> entry;
        ~Done() { erase(list, entry); }
    } done{invitesInPreparation_, preparation};

    // Is the camera on our local network? The probe blocks up to 1 s per local address.
    std::string cameraAddr, lanIp;
    const bool found =
        MacSDKUtils::detectLanCamera(text(device->deviceNumber), text(device->sipAccount), text(device->sipServerName),
                                     text(device->sipServerDomain), text(device->sipServerIp),
                                     static_cast<unsigned>(device->sipServerPort), &cameraAddr, &lanIp);
    device->connectionState = 4;
    // Every way out but a queued INVITE leaves the camera registered without a call, so that a
    // later open is accepted.
    auto giveUp = [&](int64_t code) {
        if (device->connectionState == 4) device->connectionState = 2;
        if (code != 0 && error) *error = code;
        return false;
    };
    const std::string localIp = operation_->localIp().value_or("");
    const std::string drawIp = found ? lanIp : localIp;

    int audioPort = 0, videoPort = 0;
    std::string audioIp, videoIp;
    uint64_t audioExt = 0, videoExt = 0, audioNat = 4, videoNat = 4;
    bool bound = false;
    for (int attempt = 0; attempt < kMediaBindAttempts && !bound; ++attempt) {
        audioPort = drawPort(drawIp, kAudioPortFirst, kAudioPortLast, true);
        videoPort = audioPort ? drawPort(drawIp, audioPort + 2, kMediaPortLast, false) : 0;
        if (audioPort == 0 || videoPort == 0) return giveUp(kAdapterErrInviteNotBuilt);
        if (found) {
            audioNat = videoNat = kNatPortRestricted;
            audioIp = videoIp = localIp;
            audioExt = static_cast<uint64_t>(audioPort);
            videoExt = static_cast<uint64_t>(videoPort);
        } else {
            // Both mappings turn the run loop; the camera's open may be abandoned meanwhile.
            if (!stunNatMap(text(device->stunServerIp), device->stunServerPort, static_cast<uint64_t>(audioPort),
                            &audioIp, &audioExt, &audioNat)) {
                audioNat = 4;
                audioIp.clear();
                audioExt = 0;
            }
            if (!stunNatMap(text(device->stunServerIp), device->stunServerPort, static_cast<uint64_t>(videoPort),
                            &videoIp, &videoExt, &videoNat)) {
                videoNat = 4;
                videoIp.clear();
                videoExt = 0;
            }
        }
        if (preparation->aborted) {
            // Given up during the wait: nothing goes out and nothing more is reported.
            device->shouldAbortOpen = false;
            ++stats_.invitesAbandoned;
            return giveUp(0);
        }
        bound = bindReceiver(*device, localIp, audioPort, videoPort);
        if (!bound) ++stats_.mediaPortRedraws;
    }
    if (!bound) return giveUp(kAdapterErrInviteNotBuilt);

    if (!found) device->stunFlag = true;
    device->audioNatType = audioNat;
    device->videoNatType = videoNat;
    setExternMedia(*device, audioIp, audioExt, videoIp, videoExt);
    setLocalMedia(*device, localIp, audioPort, videoPort);

    // A port whose mapping found nothing is offered as it is locally: port 0 would decline the
    // stream, and the camera would send its media nowhere.
    const bool audioMapped = !audioIp.empty() && audioExt != 0;
    const bool videoMapped = !videoIp.empty() && videoExt != 0;
    MediaOffer media{audioMapped ? audioIp : localIp, audioMapped ? static_cast<int64_t>(audioExt) : audioPort,
                     videoMapped ? videoIp : localIp, videoMapped ? static_cast<int64_t>(videoExt) : videoPort,
                     device->payloadType};
    const std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd =
        makeServerInviteCmd(serverOf(*device), text(device->sipAccount), text(device->username), text(device->password),
                            found, static_cast<int64_t>(audioNat), static_cast<int64_t>(videoNat), localIp, media,
                            callId, generateSecurityOffer());
    if (!queueInvite(device, cmd, callId, error)) return giveUp(0);
    return true;
}

bool SipAdapter::inviteLocalCamera(const TermDeviceRef& device, int64_t* error) {
    if (!device) return notQueued(error);
    const std::string localIp = operation_->localIp().value_or("");
    // The video port is the first free one from the audio port plus 2 upward.
    const auto [audioPort, videoPort] = bindMediaPorts(*device, localIp, localIp, true);
    if (audioPort == 0) {
        if (error) *error = kAdapterErrInviteNotBuilt;
        return false;
    }
    const LanCamera lan = lanCameraOf(*device);
    device->audioNatType = kNatLocalDirect;
    device->videoNatType = kNatLocalDirect;
    setExternMedia(*device, lan.searchSourceIp, static_cast<uint64_t>(audioPort), lan.searchSourceIp,
                   static_cast<uint64_t>(videoPort));
    setLocalMedia(*device, localIp, audioPort, videoPort);
    const std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd =
        makeLocalInviteCmd(lan, localIp, audioPort, videoPort, device->payloadType, callId, generateSecurityOffer());
    return queueInvite(device, cmd, callId, error);
}

bool SipAdapter::reConnectInvite(const TermDeviceRef& device, int64_t* error) {
    if (!device) return notQueued(error);
    const std::string localIp = operation_->localIp().value_or("");
    // The relay offers the ports the receiver holds from the camera's previous invite, where the
    // media of the new call will arrive; a receiver that holds none gets fresh ones.
    int audioPort = device->receiver ? boundPort(device->receiver->audioOp) : 0;
    int videoPort = device->receiver ? boundPort(device->receiver->videoOp) : 0;
    if (audioPort == 0 || videoPort == 0) {
        std::tie(audioPort, videoPort) = bindMediaPorts(*device, localIp, localIp, false);
        if (audioPort == 0) {
            if (error) *error = kAdapterErrInviteNotBuilt;
            return false;
        }
        setLocalMedia(*device, localIp, audioPort, videoPort);
    }
    const std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd =
        makeRelayInviteCmd(serverOf(*device), text(device->sipAccount), text(device->username), text(device->password),
                           localIp, audioPort, videoPort, device->payloadType, callId, generateSecurityOffer());
    return queueInvite(device, cmd, callId, error);
}

// ---- closing

bool SipAdapter::closeDevice(const TermDeviceRef& device, int64_t* error, const Dict* /*param*/) {
    if (!device) return notQueued(error);
    int64_t err = 0;
    if (device->connectionState == 1 || device->connectionState == 2) {
        // No call yet: the registration this camera made is ended.
        if (!cancelRegister(device, &err)) {
            if (error) *error = respErroToAdapterError(err, nullptr);
            return false;
        }
        putResponder(*device->registerCallID, std::make_shared<RespondObj>(RespondObj{device, "terminate", {}}));
        erase(deviceToInviteSet_, device);
        return true;
    }
    if (!terminateCamera(device, &err)) {
        if (error) *error = respErroToAdapterError(err, nullptr);
        return false;
    }
    putResponder(*device->inviteCallID, std::make_shared<RespondObj>(RespondObj{device, "terminate", {}}));
    return true;
}

bool SipAdapter::queueInvite(const TermDeviceRef& device, const SipCmdMsgRef& cmd, const std::string& callId,
                             int64_t* error) {
    if (!queue(cmd, error)) return false;
    ++stats_.invitesQueued;
    device->inviteCallID = callId;
    return true;
}

bool SipAdapter::terminateCamera(const TermDeviceRef& device, int64_t* error) {
    if (!device || !device->inviteCallID) return notQueued(error);
    return queueEnding(device, makeTerminateCmd(*device->inviteCallID), stats_.byesQueued, error);
}

// ---- abandoning

void SipAdapter::cancelRegistering(const TermDeviceRef& device) {
    if (!device->registerCallID) return;
    const std::string callId = *device->registerCallID;
    device->registerCallID.reset();
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(device);
    // Other cameras waiting for the same answer keep the REGISTER going; it is theirs now.
    if (record && record->state == kRegistering && responderFor(callId)) {
        for (const TermDeviceRef& other : deviceToInviteSet_) {
            if (!record->adaptedToDevice(other)) continue;
            putResponder(callId, std::make_shared<RespondObj>(RespondObj{other, "register", std::nullopt}));
            other->registerCallID = callId;
            other->connectionState = 1;
            return;
        }
    }
    if (record && record->followedDevice.empty()) erase(registerClientSet_, record);
    operation_->abortRegister(callId);
    removeResponder(callId);
    callIdSet_.erase(callId);
}

void SipAdapter::cancelOpen(const TermDeviceRef& device) {
    if (!device) return;
    // A camera waiting for its server's registration is not invited once its open is given up.
    erase(deviceToInviteSet_, device);
    bool preparing = false;
    for (const auto& p : invitesInPreparation_)
        if (p->dev == device) {
            p->aborted = true;
            preparing = true;
        }
    if (preparing) {
        // The invite stops after its STUN wait; until then the camera stays in state 4.
        device->shouldAbortOpen = true;
        return;
    }
    auto withdrawInvite = [this, &device] {
        if (!device->inviteCallID) return;
        const std::string callId = *device->inviteCallID;
        operation_->abortInvite(callId);
        removeResponder(callId);
        callIdSet_.erase(callId);
        device->inviteCallID.reset();
    };
    switch (device->connectionState) {
    case 1:
        cancelRegistering(device);
        device->connectionState = 0;
        return;
    case 4:
        withdrawInvite();
        device->connectionState = 2;
        return;
    case 5:
        terminateCamera(device, nullptr);
        if (device->inviteCallID) removeResponder(*device->inviteCallID);
        return;
    case 2:
        device->shouldAbortOpen = true;
        break;
    default:
        break;
    }
    // A camera from the LAN search keeps its state while its INVITE is out; a late answer to it
    // must not open the camera after its open was given up.
    if (device->isLocalDevice && device->inviteCallID) {
        RespondObjRef r = responderFor(*device->inviteCallID);
        if (r && r->dev == device && r->method == "invite") withdrawInvite();
    }
}

void SipAdapter::cancelClose(const TermDeviceRef& device) {
    if (!device) return;
    if (device->connectionState == 5)
        terminateCamera(device, nullptr);
    else if (device->connectionState != 6)
        return;
    if (device->inviteCallID) removeResponder(*device->inviteCallID);
    device->inviteCallID.reset();
    // The call is given up: it no longer runs through its registration, and the camera can be
    // opened again.
    for (const SipRegisterObjRef& r : registerClientSet_)
        r->followedDevice.erase(device);
    device->connectionState = 0;
}

// ---- answers

void SipAdapter::handleInvite(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    RespondObjRef responder = responderFor(callId);
    TermDeviceRef dev = responder ? responder->dev : nullptr;
    Dict dict;
    if (responder && responder->userParam) dict["userinfo"] = *responder->userParam;
    removeResponder(callId); // the call-id stays in callIdSet while the call lasts
    if (!dev) return;
    if (msg->error() != 0) {
        dev->connectionState = 2;
        dev->onOpenFail(respErroToAdapterError(msg->error(), msg.get()));
        return;
    }
    putAnswerFields(dict, *msg, true);
    dev->connectionState = 5;
    if (SipRegisterObjRef record = findCurrentRegisterObjByDevice(dev)) record->followedDevice.insert(dev);
    dev->onOpenSuccess(dict);
}

void SipAdapter::handleReInvite(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    if (callId.empty()) return;
    TermDeviceRef dev;
    for (const TermDeviceRef& d : TermDevice::allObjects())
        if (d->inviteCallID == callId) {
            dev = d;
            break;
        }
    if (msg->error() != 0) {
        // The call is over: the bookkeeping is done before the camera hears of it, so a camera
        // opened again from the callback starts clean.
        callIdSet_.erase(callId);
        if (!dev) return;
        for (const SipRegisterObjRef& r : registerClientSet_)
            r->followedDevice.erase(dev);
        dev->onReInviteFail(respErroToAdapterError(msg->error(), msg.get()));
        return;
    }
    if (!dev) return;
    Dict dict;
    putAnswerFields(dict, *msg, false);
    dev->onReInviteSuccess(dict);
}

void SipAdapter::handleCancelInvite(const SipRespMsgRef& msg) {
    const std::string callId = msg->callId().value_or("");
    RespondObjRef responder = responderFor(callId);
    TermDeviceRef dev = responder ? responder->dev : nullptr;
    removeResponder(callId);
    callIdSet_.erase(callId);
    if (!dev) return;
    dev->connectionState = 0;
    erase(deviceToInviteSet_, dev);
    // A failed BYE gets no callback: the camera object's close time-out reports it.
    if (msg->error() != 0) return;
    byeAnswered(dev, msg);
}

void SipAdapter::byeAnswered(const TermDeviceRef& dev, const SipRespMsgRef& msg) {
    const Dict empty;
    if (dev->isLocalDevice) {
        dev->onCloseSuccess(&empty);
        return;
    }
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(dev);
    if (!record) return;
    record->followedDevice.erase(dev);
    if (!record->followedDevice.empty()) {
        dev->onCloseSuccess(&empty);
        return;
    }
    // The last camera of the server has closed: the registration ends with it. The un-REGISTER
    // names the registration's own REGISTER, which a camera invited after it never sent.
    erase(registerClientSet_, record);
    if (!record->callId.empty()) dev->registerCallID = record->callId;
    int64_t err = 0;
    const bool queued = cancelRegister(dev, &err);
    dev->connectionState = 0;
    if (queued)
        dev->onCloseSuccess(&empty);
    else
        dev->onCloseFail(respErroToAdapterError(err, msg.get()));
}

} // namespace vq::sdk
