#pragma once
// The callbacks through which the signalling adapter reports to a camera object, always on the
// main thread. Every one is optional: the defaults do nothing. The order is the protocol's.
#include <cstdint>
#include <string>

#include "session/Dict.h"

namespace vq::sdk {

class SipAdapterDelegate {
public:
    virtual ~SipAdapterDelegate() = default;

    virtual void onOpenSuccess(const Dict& /*answer*/) {}
    virtual void onOpenFail(int64_t /*error*/) {}
    // dict is null when the adapter has none to give (a registration that ended).
    virtual void onCloseSuccess(const Dict* /*dict*/) {}
    virtual void onCloseFail(int64_t /*error*/) {}

    virtual void onSetPtzSuccess(const Dict& /*dict*/) {}
    virtual void onSetPtzFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetPtzSuccess(const Dict& /*dict*/) {}
    virtual void onGetPtzFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetFramesizeSuccess(const Dict& /*dict*/) {}
    virtual void onSetFramesizeFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetFramesizeSuccess(const Dict& /*dict*/) {}
    virtual void onGetFramesizeFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetFramerateSuccess(const Dict& /*dict*/) {}
    virtual void onSetFramerateFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetFramerateSuccess(const Dict& /*dict*/) {}
    virtual void onGetFramerateFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetImageQualitySuccess(const Dict& /*dict*/) {}
    virtual void onSetImageQualityFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetImageQualitySuccess(const Dict& /*dict*/) {}
    virtual void onGetImageQualityFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetBitrateSuccess(const Dict& /*dict*/) {}
    virtual void onSetBitrateFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetBitrateSuccess(const Dict& /*dict*/) {}
    virtual void onGetBitrateFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetVisualEffectSuccess(const Dict& /*dict*/) {}
    virtual void onSetVisualEffectFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetVisualEffectSuccess(const Dict& /*dict*/) {}
    virtual void onGetVisualEffectFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onSetConfigSuccess(const Dict& /*dict*/) {}
    virtual void onSetConfigFail(const Dict& /*userParam*/, int64_t /*error*/) {}
    virtual void onGetConfigSuccess(const Dict& /*dict*/) {}
    virtual void onGetConfigFail(const Dict& /*userParam*/, int64_t /*error*/) {}

    virtual void onReInviteSuccess(const Dict& /*answer*/) {}
    virtual void onReInviteFail(int64_t /*error*/) {}
    virtual void onNotify(const Dict& /*dict*/) {}

    // Not part of the protocol proper: sent to every live camera object when a call ends from the
    // other side; the camera whose call it is acts on it.
    virtual void onCallClosed(const std::string& /*callId*/) {}
};

} // namespace vq::sdk
