// Opening a cloud camera: the registration decision, the invite through the server (with its two
// STUN mappings), the forced relay, and the INVITE answer.
#include <algorithm>

#include "session/MacSDKUtils.h"
#include "session/SipAdapter.h"
#include "session/SipDialect.h"

namespace vq::sdk {

namespace {

// Media port ranges of the offer (inclusive).
constexpr int kAudioPortFirst = 10000;
constexpr int kAudioPortLast = 14999;
constexpr int kMediaPortLast = 19999;
// Draws of an even audio port before giving up; each draw is even with probability one half.
constexpr int kEvenPortDraws = 64;

std::string text(const TermDevice::Text& t) { return t ? *t : std::string(); }

// A free UDP port in [lo, hi] on ip, drawn again while odd when asked; 0 when none was found.
int drawUdpPort(const std::string& ip, int lo, int hi, bool even) {
    for (int i = 0; i < (even ? kEvenPortDraws : 1); ++i) {
        int p = MacSDKUtils::generateRandomUdpPort(ip, lo, hi + 1);
        if (p == 0) return 0;
        if (!even || (p % 2) == 0) return p;
    }
    return 0;
}

SipServer serverOf(const TermDevice& d) {
    return SipServer{text(d.sipServerDomain), text(d.sipServerIp), static_cast<int64_t>(d.sipServerPort)};
}

} // namespace

bool SipAdapter::openDevice(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) {
    if (!device) {
        if (error) *error = kAdapterErrNotQueued;
        return false;
    }
    device->stunFlag = false;
    SipRegisterObjRef record = findCurrentRegisterObjByDevice(device);
    if (record && record->state == kRegistering) {
        if (std::find(deviceToInviteSet_.begin(), deviceToInviteSet_.end(), device) == deviceToInviteSet_.end())
            deviceToInviteSet_.push_back(device);
        return true;
    }
    int64_t err = 0;
    if (record && record->state == kRegistered) {
        bool queued = device->inReconnect ? reConnectInvite(device, &err) : inviteCamera(device, &err);
        if (!queued) {
            if (error) *error = respErroToAdapterError(err, nullptr);
            return false;
        }
        putResponder(text(device->inviteCallID), std::make_shared<RespondObj>(RespondObj{device, "invite", param}));
        return true;
    }
    // The record goes in before the REGISTER is built: its STUN wait turns the run loop, and a
    // camera of the same server opened meanwhile must queue behind this registration instead of
    // starting a second one.
    auto fresh = std::make_shared<SipRegisterObj>(text(device->sipServerIp), device->sipServerPort);
    fresh->state = kRegistering;
    registerClientSet_.push_back(fresh);
    if (!registerClient(device, &err)) {
        registerClientSet_.erase(std::remove(registerClientSet_.begin(), registerClientSet_.end(), fresh),
                                 registerClientSet_.end());
        if (error) *error = respErroToAdapterError(err, nullptr);
        return false;
    }
    putResponder(text(device->registerCallID), std::make_shared<RespondObj>(RespondObj{device, "register", param}));
    if (std::find(deviceToInviteSet_.begin(), deviceToInviteSet_.end(), device) == deviceToInviteSet_.end())
        deviceToInviteSet_.push_back(device);
    return true;
}

bool SipAdapter::inviteCamera(const TermDeviceRef& device, int64_t* error) {
    if (!device) {
        if (error) *error = kAdapterErrNotQueued;
        return false;
    }
    // Is the camera on our local network? The probe blocks up to 1 s per local address.
    std::string cameraAddr, lanIp;
    const bool found = MacSDKUtils::detectLanCamera(
        text(device->deviceNumber), text(device->sipAccount), text(device->sipServerName),
        text(device->sipServerDomain), text(device->sipServerIp), static_cast<unsigned>(device->sipServerPort),
        &cameraAddr, &lanIp);
    device->connectionState = 4;
    const std::string localIp = operation_->localIp().value_or("");
    const std::string bindIp = found ? lanIp : localIp;
    const int audioPort = drawUdpPort(bindIp, kAudioPortFirst, kAudioPortLast, true);
    const int videoPort = audioPort ? drawUdpPort(bindIp, audioPort + 2, kMediaPortLast, false) : 0;

    std::string audioIp, videoIp;
    uint64_t audioExt = 0, videoExt = 0, audioNat = 4, videoNat = 4;
    if (found) {
        audioNat = videoNat = kNatPortRestricted;
        audioIp = videoIp = localIp;
        audioExt = static_cast<uint64_t>(audioPort);
        videoExt = static_cast<uint64_t>(videoPort);
    } else {
        // Both mappings turn the run loop; the camera's open may be abandoned meanwhile.
        if (!stunNatMap(text(device->stunServerIp), device->stunServerPort, static_cast<uint64_t>(audioPort), &audioIp,
                        &audioExt, &audioNat)) {
            audioNat = 4;
            audioIp.clear();
            audioExt = 0;
        }
        if (!stunNatMap(text(device->stunServerIp), device->stunServerPort, static_cast<uint64_t>(videoPort), &videoIp,
                        &videoExt, &videoNat)) {
            videoNat = 4;
            videoIp.clear();
            videoExt = 0;
        }
        device->stunFlag = true;
    }
    device->audioNatType = audioNat;
    device->videoNatType = videoNat;
    device->externAudioIp = audioIp;
    device->externAudioPort = audioExt;
    device->externVideoIp = videoIp;
    device->externVideoPort = videoExt;
    device->localAudioIp = localIp;
    device->localAudioPort = static_cast<uint64_t>(audioPort);
    device->localVideoIp = localIp;
    device->localVideoPort = static_cast<uint64_t>(videoPort);

    if (device->shouldAbortOpen) {
        device->shouldAbortOpen = false;
        return false;
    }
    if (device->receiver) {
        device->receiver->reset();
        device->receiver->setLocalAudioAddress(localIp.c_str(), static_cast<uint16_t>(audioPort));
        device->receiver->setLocalVideoAddress(localIp.c_str(), static_cast<uint16_t>(videoPort));
    }

    // A port whose mapping found no address is offered at the local address.
    MediaOffer media{audioIp.empty() ? localIp : audioIp, static_cast<int64_t>(audioExt),
                     videoIp.empty() ? localIp : videoIp, static_cast<int64_t>(videoExt), device->payloadType};
    const std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd = makeServerInviteCmd(serverOf(*device), text(device->sipAccount), text(device->username),
                                           text(device->password), found, static_cast<int64_t>(audioNat),
                                           static_cast<int64_t>(videoNat), localIp, media, callId,
                                           generateSecurityOffer());
    if (!queue(cmd, error)) return false;
    ++stats_.invitesQueued;
    device->inviteCallID = callId;
    return true;
}

bool SipAdapter::reConnectInvite(const TermDeviceRef& device, int64_t* error) {
    if (!device) {
        if (error) *error = kAdapterErrNotQueued;
        return false;
    }
    const std::string localIp = operation_->localIp().value_or("");
    // Ports for the offer only; the receiver keeps what it bound for the previous invite.
    const int audioPort = drawUdpPort(localIp, kAudioPortFirst, kMediaPortLast, false);
    const int videoPort = drawUdpPort(localIp, kAudioPortFirst, kMediaPortLast, false);
    const std::string callId = generateRandomCallId();
    SipCmdMsgRef cmd = makeRelayInviteCmd(serverOf(*device), text(device->sipAccount), text(device->username),
                                          text(device->password), localIp, audioPort, videoPort, device->payloadType,
                                          callId, generateSecurityOffer());
    if (!queue(cmd, error)) return false;
    ++stats_.invitesQueued;
    device->inviteCallID = callId;
    return true;
}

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
    auto put = [&dict](const char* key, const std::optional<std::string>& v) {
        if (v) dict[key] = *v;
    };
    put("audioip", msg->audioIp());
    put("audioport", msg->audioPort());
    put("videoip", msg->videoIp());
    put("videoport", msg->videoPort());
    put("width", msg->videoWidth());
    put("height", msg->videoHeight());
    put("Forward-Flags", msg->forwardFlags());
    put("rtpsessionid", msg->rtpSesionId());
    put("framerate", msg->framerate());
    put("securityinfo", msg->securityInfo());
    put("linkid", msg->linkId());
    put("audioenable", msg->audioState());
    put("quality", msg->quality());
    put("bitrate", msg->bitrate());
    put("fres", msg->fres());
    dev->connectionState = 5;
    if (SipRegisterObjRef record = findCurrentRegisterObjByDevice(dev)) record->followedDevice.insert(dev);
    dev->onOpenSuccess(dict);
}

} // namespace vq::sdk
