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
#include <string>
#include <vector>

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

    // Camera commands. YES when the request is queued, a configuration command also when it waits
    // for its server's registration; param comes back with the answer as "userinfo". An INFO
    // command needs the camera's call; a configuration command is known by the call-id of its
    // MESSAGE, which the adapter writes into the camera's messageCallID when it accepts it.
    virtual bool adapterSetPTZ(const TermDeviceRef& device, int32_t type, int32_t step, int32_t speed,
                               const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterGetPTZAbility(const TermDeviceRef& device, const std::optional<Dict>& param,
                                      int64_t* error) = 0;
    virtual bool adapterSetFramesize(const TermDeviceRef& device, int32_t framesize, const std::optional<Dict>& param,
                                     int64_t* error) = 0;
    virtual bool adapterGetFramesize(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterSetFramerate(const TermDeviceRef& device, int32_t opType, int32_t step,
                                     const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterGetFramerate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterSetImageQuality(const TermDeviceRef& device, int32_t opType, int32_t value,
                                        const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterGetImageQuality(const TermDeviceRef& device, const std::optional<Dict>& param,
                                        int64_t* error) = 0;
    virtual bool adapterSetBitrate(const TermDeviceRef& device, int32_t bitrate, const std::optional<Dict>& param,
                                   int64_t* error) = 0;
    virtual bool adapterGetBitrate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterSetVisualEffect(const TermDeviceRef& device, int32_t resolution, int32_t quality,
                                        int32_t bitrate, const std::optional<Dict>& param, int64_t* error) = 0;
    virtual bool adapterGetVisualEffect(const TermDeviceRef& device, const std::optional<Dict>& param,
                                        int64_t* error) = 0;
    // config: name to value (text or number), sent in the dictionary's order.
    virtual bool setGeneralConfig(const TermDeviceRef& device, const Dict& config, const std::optional<Dict>& param,
                                  int64_t* error) = 0;
    virtual bool getGeneralConfig(const TermDeviceRef& device, const std::vector<std::string>& params,
                                  const std::optional<Dict>& userParam, int64_t* error) = 0;
    // Abandon the camera's INFO command in flight; the configuration command of callId, sent or
    // still waiting for its registration.
    virtual void cancelInfo(const TermDeviceRef& device) = 0;
    virtual void cancelMessage(const TermDeviceRef& device, const std::string& callId) = 0;
};

} // namespace vq::sdk
