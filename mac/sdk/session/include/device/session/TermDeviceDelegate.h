#pragma once
// The camera object's callbacks to the application, always on the main thread. Every one is
// optional: the defaults do nothing, so a delegate implements only what it listens to. Codes are
// the SDK's (SdkError.h); a tag is whatever the caller gave with a command, handed back unchanged.
#include <cstdint>
#include <memory>

#include "session/Dict.h"

namespace vq::sdk {

class TermDevice;
class TransmissionOp;
using TermDeviceRef = std::shared_ptr<TermDevice>;

class TermDeviceDelegate {
public:
    virtual ~TermDeviceDelegate() = default;

    // Declared for the application; the camera object never sends it.
    virtual void onConfigureChanged(const TermDeviceRef& /*device*/) {}

    // Live stream.
    virtual void onOpenTermDeviceSuccess(const TermDeviceRef& /*device*/,
                                         const std::shared_ptr<TransmissionOp>& /*receiver*/,
                                         const Dict& /*attributes*/) {}
    virtual void onOpenTermDeviceFail(const TermDeviceRef& /*device*/, int64_t /*error*/) {}
    virtual void onCloseTermDeviceSuccess(const TermDeviceRef& /*device*/) {}
    virtual void onCloseTermDeviceFail(const TermDeviceRef& /*device*/, int64_t /*error*/) {}
    // The camera ended the call, or its periodic re-INVITE failed.
    virtual void onTermDeviceClosed(const TermDeviceRef& /*device*/) {}

    // Camera commands.
    virtual void onOperateTermPTZSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onOperateTermPTZFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermPTZAbilitySuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                            const Value& /*tag*/) {}
    virtual void onGetTermPTZAbilityFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermFramesizeSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermFramesizeFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermFramesizeSuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                           const Value& /*tag*/) {}
    virtual void onGetTermFramesizeFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermFramerateSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermFramerateFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermFramerateSuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                           const Value& /*tag*/) {}
    virtual void onGetTermFramerateFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermImageQualitySuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermImageQualityFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermImageQualitySuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                              const Value& /*tag*/) {}
    virtual void onGetTermImageQualityFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermBitrateSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermBitrateFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermBitrateSuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                         const Value& /*tag*/) {}
    virtual void onGetTermBitrateFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermVisualEffectSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermVisualEffectFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermVisualEffectSuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                              const Value& /*tag*/) {}
    virtual void onGetTermVisualEffectFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    virtual void onSetTermGeneralConfigSuccess(const TermDeviceRef& /*device*/, const Value& /*tag*/) {}
    virtual void onSetTermGeneralConfigFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}
    virtual void onGetTermGeneralConfigSuccess(const TermDeviceRef& /*device*/, const Dict& /*attributes*/,
                                               const Value& /*tag*/) {}
    virtual void onGetTermGeneralConfigFail(const TermDeviceRef& /*device*/, const Value& /*tag*/, int64_t /*error*/) {}

    // A notification the camera sent on its own.
    virtual void onMessageNotified(const Dict& /*notification*/) {}
    // A re-INVITE answer carried new stream security information: ask for the stream password again.
    virtual void onVideoPasswordChanged() {}
    // The cloud list changed this camera's server data: its stream should be closed.
    virtual void onTermShouldClose(const TermDeviceRef& /*device*/) {}
};

} // namespace vq::sdk
