#pragma once
// The camera object of the SDK: one per camera, shared by the cloud list, the LAN search, the
// windows and the signalling adapter. This header holds the identity and LAN fields; the cloud
// SIP data, signalling fields, timers, receiver and delegate join it as those parts are built.
//
// Text fields are optional: an absent text (never set) is distinct from an empty one, because
// the LAN commands refuse a camera whose credentials are absent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/SipAdapterDelegate.h"
#include "session/TransmissionOp.h"

#include "session/Dict.h"

namespace vq::sdk {

class TermDevice : public SipAdapterDelegate, public std::enable_shared_from_this<TermDevice> {
public:
    using Text = std::optional<std::string>;
    // The camera's LAN search reply and what is learnt about it later.
    using Attributes = Dict;

    // Cameras are shared objects; every one is made here.
    static std::shared_ptr<TermDevice> create();
    ~TermDevice() override;
    // Every live camera object, in order of creation.
    static std::vector<std::shared_ptr<TermDevice>> allObjects();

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

    // Cloud SIP data.
    Text deviceName;      // name held in the cloud account
    Text sipServerName;   // the camera's SIP server and account
    Text sipServerDomain;
    Text sipAccount;
    Text sipServerIp;     // dotted quad
    uint64_t sipServerPort = 0;
    Text stunServerIp;    // name or dotted quad
    uint64_t stunServerPort = 0;
    Text username;        // the cloud account, also the SIP credentials
    Text password;

    // Signalling fields, written by the signalling adapter.
    int32_t connectionState = 0; // 0 none, 1 registering, 2 registered, 4 inviting, 5 in call, 6 ending
    Text registerCallID;
    Text inviteCallID;
    Text messageCallID;
    bool inInfo = false;
    bool inMessage = false;
    bool inReconnect = false;     // the open in progress is a forced relay
    bool shouldAbortOpen = false; // an open abandoned while its invite is being prepared
    bool stunFlag = false;        // the offered ports were mapped through STUN
    uint64_t audioNatType = 0;
    uint64_t videoNatType = 0;
    Text externAudioIp; // offered media addresses and ports
    uint64_t externAudioPort = 0;
    Text externVideoIp;
    uint64_t externVideoPort = 0;
    Text localAudioIp; // local media addresses and ports
    uint64_t localAudioPort = 0;
    Text localVideoIp;
    uint64_t localVideoPort = 0;
    int32_t payloadType = 97;                 // RTP payload type asked for in the offer
    std::shared_ptr<TransmissionOp> receiver; // the media receiver, made with the object

    // An entry of localAttribute, or nothing.
    Text localAttributeValue(const std::string& key) const;

protected:
    TermDevice();
};

using TermDeviceRef = std::shared_ptr<TermDevice>;

} // namespace vq::sdk
