#pragma once
// What a camera object asks of the signalling adapter. The adapter (SipAdapter, in the adapter
// library) implements it and hands itself to TermDevice::setAdapterSource when the singleton is
// made, so the camera object does not depend on the SIP side. Main thread only.
//
// Errors are the adapter's own positive numbers; TermDevice::adapterErrorToOutputError maps them.
// An out error is written only when the caller gave one.
#include <cstdint>
#include <memory>
#include <optional>

#include "session/Dict.h"

namespace vq::sdk {

class TermDevice;
using TermDeviceRef = std::shared_ptr<TermDevice>;

class TermDeviceAdapter {
public:
    virtual ~TermDeviceAdapter() = default;

    // YES when the open is under way; param comes back with the answer as "userinfo".
    virtual bool openDevice(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) = 0;
    // YES when the BYE or un-REGISTER was queued; param is not used.
    virtual bool closeDevice(const TermDeviceRef& device, int64_t* error, const Dict* param) = 0;
    // Abandon an open or a close in progress.
    virtual void cancelOpen(const TermDeviceRef& device) = 0;
    virtual void cancelClose(const TermDeviceRef& device) = 0;
};

} // namespace vq::sdk
