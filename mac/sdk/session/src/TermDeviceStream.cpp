// The camera object's live stream: open, forced relay and close with their time-outs, and the
// signalling adapter's answers turned into delegate callbacks.
#include <cstdlib>
#include <string>

#include "session/TermDevice.h"

namespace vq::sdk {

namespace {

// The adapter's own number for a request nothing would queue (no adapter at all, here).
constexpr int64_t kNotQueued = 24;

// The leading decimal number of a text, as the camera's answer fields are read; 0 for none.
long leadingNumber(const std::string* text) {
    if (!text) return 0;
    return std::strtol(text->c_str(), nullptr, 10);
}

// A port field of the answer; a number outside the port range names no port.
uint16_t portOf(const Dict& answer, const char* key) {
    const long n = leadingNumber(textFor(answer, key));
    return (n > 0 && n <= 65535) ? static_cast<uint16_t>(n) : 0;
}

const char* textOrNull(const Dict& answer, const char* key) {
    const std::string* t = textFor(answer, key);
    return t ? t->c_str() : nullptr;
}

} // namespace

vq::TimerRef TermDevice::scheduleTimeout(double timeoutSec, void (TermDevice::*handler)(vq::Timer&),
                                         std::any userInfo) {
    std::weak_ptr<TermDevice> self = weak_from_this();
    // Tied to this object: a time-out of a camera that is gone never runs.
    return vq::RunLoop::main().scheduleTimer(
        timeoutSec, weak_from_this(),
        [self, handler](vq::Timer& t) {
            if (auto d = self.lock()) ((*d).*handler)(t);
        },
        std::move(userInfo));
}

void TermDevice::stopOpenTimer() {
    if (openTimer) openTimer->invalidate();
    openTimer.reset();
}

void TermDevice::stopCloseTimer() {
    if (closeTimer) closeTimer->invalidate();
    closeTimer.reset();
}

// ---- open

bool TermDevice::open(double timeoutSec, SdkError* error) {
    if (!checkTimeout(timeoutSec, error)) {
        inConnect = false;
        return false;
    }
    if (!isLocalDevice && !isOnline) {
        inConnect = false;
        return refuse(error, kSdkErrUnreachable);
    }
    if (connectionState != 0 && connectionState != 2) return refuse(error, kSdkErrWrongState);
    return startOpen(timeoutSec, error);
}

bool TermDevice::openForceRelay(double timeoutSec, SdkError* error) {
    if (!checkTimeout(timeoutSec, error)) return false;
    if (!isLocalDevice && !isOnline) return refuse(error, kSdkErrUnreachable);
    if (connectionState != 0 || inConnect) return refuse(error, kSdkErrWrongState);
    inReconnect = true;
    if (startOpen(timeoutSec, error)) return true;
    inReconnect = false;
    return false;
}

bool TermDevice::startOpen(double timeoutSec, SdkError* error) {
    payloadType = platformPC ? kPayloadTypeFirstStream : kPayloadTypeSecondStream;
    inConnect = true;
    state_ = kTermOpening;
    int64_t adapterError = kNotQueued;
    std::shared_ptr<TermDeviceAdapter> a = adapter();
    if (!a || !a->openDevice(shared_from_this(), std::nullopt, &adapterError)) {
        state_ = kTermClosed;
        inConnect = false;
        return refuse(error, adapterErrorToOutputError(static_cast<int32_t>(adapterError)));
    }
    // A timer of an earlier open must not report on this one.
    stopOpenTimer();
    openTimer = scheduleTimeout(timeoutSec, &TermDevice::openTimeout);
    return true;
}

void TermDevice::openTimeout(vq::Timer& /*timer*/) {
    openTimer.reset();
    isConnected = false;
    inConnect = false;
    inReconnect = false;
    state_ = kTermClosed;
    if (auto a = adapter()) a->cancelOpen(shared_from_this());
    if (auto d = delegate()) d->onOpenTermDeviceFail(shared_from_this(), kSdkErrTimeout);
}

void TermDevice::onOpenSuccess(const Dict& answer) {
    stopOpenTimer();
    inConnect = false;
    inReconnect = false;
    isConnected = true;

    const int videoPayload = platformPC ? kPayloadTypeFirstStream : kPayloadTypeSecondStream;
    if (receiver) {
        receiver->setTargetAudioAddress(textOrNull(answer, "audioip"), portOf(answer, "audioport"));
        receiver->setTargetVideoAddress(textOrNull(answer, "videoip"), portOf(answer, "videoport"));
        receiver->setVideoStreamPayloadType(videoPayload);
        receiver->setSecurityInfo(textFor(answer, "securityinfo"));
        receiver->setCallID(textOrNull(answer, "linkid"));
        receiver->setSessionID(textOrNull(answer, "rtpsessionid"));
    }

    // What the application sees: the media addresses and secrets stay with the receiver.
    Dict attributes = answer;
    for (const char* key : {"securityinfo", "audioip", "audioport", "videoip", "videoport", "linkid", "rtpsessionid"})
        attributes.erase(key);
    // This platform answers its sensor's height; the picture it sends is 16:9 of its width.
    if (platform == std::optional<std::string>(kWidescreenPlatform)) {
        if (const std::string* width = textFor(answer, "width"))
            attributes["height"] = std::to_string(leadingNumber(width) * 9 / 16);
    }

    state_ = kTermOpen;
    if (auto d = delegate()) d->onOpenTermDeviceSuccess(shared_from_this(), receiver, attributes);
}

void TermDevice::onOpenFail(int64_t error) {
    stopOpenTimer();
    inConnect = false;
    inReconnect = false;
    isConnected = false;
    state_ = kTermClosed;
    if (auto d = delegate())
        d->onOpenTermDeviceFail(shared_from_this(), adapterErrorToOutputError(static_cast<int32_t>(error)));
}

// ---- close

bool TermDevice::close(double timeoutSec, SdkError* error) {
    if (connectionState == 0 || connectionState == 6 || inInfo || !(isOnline || isLocalDevice))
        return refuse(error, kSdkErrWrongState);
    if (!checkTimeout(timeoutSec, error)) return false;
    auto self = shared_from_this();
    std::shared_ptr<TermDeviceAdapter> a = adapter();
    if (connectionState != 5) {
        // Still opening: the open is given up and the close is done at once. The open's timer
        // goes too, so the abandoned open reports nothing more and a new one may start.
        if (a) a->cancelOpen(self);
        stopOpenTimer();
        inConnect = false;
        inReconnect = false;
        state_ = kTermClosed;
        connectionState = 0;
        if (auto d = delegate()) d->onCloseTermDeviceSuccess(self);
        return true;
    }
    int64_t adapterError = kNotQueued;
    if (!a || !a->closeDevice(self, &adapterError, nullptr)) {
        state_ = kTermClosed;
        return refuse(error, adapterErrorToOutputError(static_cast<int32_t>(adapterError)));
    }
    state_ = kTermClosing;
    stopCloseTimer();
    closeTimer = scheduleTimeout(timeoutSec, &TermDevice::closeTimeout);
    return true;
}

void TermDevice::closeTimeout(vq::Timer& /*timer*/) {
    closeTimer.reset();
    if (auto a = adapter()) a->cancelClose(shared_from_this());
    state_ = kTermClosed;
    if (auto d = delegate()) d->onCloseTermDeviceFail(shared_from_this(), kSdkErrTimeout);
}

void TermDevice::onCloseSuccess(const Dict* /*dict*/) {
    stopCloseTimer();
    state_ = kTermClosed;
    if (auto d = delegate()) d->onCloseTermDeviceSuccess(shared_from_this());
}

void TermDevice::onCloseFail(int64_t error) {
    stopCloseTimer();
    state_ = kTermClosed;
    if (auto d = delegate())
        d->onCloseTermDeviceFail(shared_from_this(), adapterErrorToOutputError(static_cast<int32_t>(error)));
}

// ---- the running call

void TermDevice::onCallClosed(const std::string& callId) {
    if (inviteCallID != callId) return;
    connectionState = 0;
    state_ = kTermClosed;
    if (auto d = delegate()) d->onTermDeviceClosed(shared_from_this());
}

void TermDevice::onReInviteSuccess(const Dict& answer) {
    if (!receiver) return;
    const std::string* fresh = textFor(answer, "securityinfo");
    const std::optional<std::string> held = receiver->securityInfo();
    // An answer without security information differs from one with it.
    const bool same = fresh ? held == *fresh : !held;
    if (same) return;
    receiver->setSecurityInfo(fresh);
    if (auto d = delegate()) d->onVideoPasswordChanged();
}

void TermDevice::onReInviteFail(int64_t /*error*/) {
    // The call is gone: the camera is left closed, as when the camera ends the call, so that the
    // application can open it again.
    connectionState = 0;
    state_ = kTermClosed;
    if (auto d = delegate()) d->onTermDeviceClosed(shared_from_this());
}

void TermDevice::onNotify(const Dict& dict) {
    if (auto d = delegate()) d->onMessageNotified(dict);
}

} // namespace vq::sdk
