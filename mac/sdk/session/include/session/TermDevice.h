#pragma once
// The camera object of the SDK: one per camera, shared by the cloud list, the LAN search, the
// windows and the signalling adapter. This header holds the identity and LAN fields; the cloud
// SIP data, signalling fields, timers, receiver and delegate join it as those parts are built.
//
// Text fields are optional: an absent text (never set) is distinct from an empty one, because
// the LAN commands refuse a camera whose credentials are absent.
#include <memory>
#include <optional>
#include <string>

#include "session/Dict.h"

namespace vq::sdk {

class TermDevice : public std::enable_shared_from_this<TermDevice> {
public:
    using Text = std::optional<std::string>;
    // The camera's LAN search reply and what is learnt about it later.
    using Attributes = Dict;

    // Cameras are shared objects; every one is made here.
    static std::shared_ptr<TermDevice> create();
    virtual ~TermDevice() = default;

    // Identity.
    Text deviceNumber;   // serial number: the camera's identity in every list
    Text platform;       // camera platform (model family)

    // LAN data.
    bool isLocalDevice = false;       // reached on the local network without the cloud
    bool localDeviceIsOnline = false; // answered the latest LAN search as registered
    Attributes localAttribute;        // the LAN search reply: "sn", "searchsourceip", "port", ...
    Text localIp;                     // the camera's address on the local network
    Text localUsername;               // the camera's own administrator credentials
    Text localPassword;
    Text localDeviceName;             // name reported on the local network

    // An entry of localAttribute, or nothing.
    Text localAttributeValue(const std::string& key) const;

protected:
    TermDevice() = default;
};

using TermDeviceRef = std::shared_ptr<TermDevice>;

} // namespace vq::sdk
