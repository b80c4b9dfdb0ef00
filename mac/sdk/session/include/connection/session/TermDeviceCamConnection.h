#pragma once
// What the cloud account connection adds to the camera object: building a camera from a camera
// list answer, and comparing and copying the server data a refreshed list may change.
#include <string>

#include "session/SoapParser.h"
#include "session/TermDevice.h"

namespace vq::sdk {

struct TermDeviceCamConnection {
    // A new camera object with the serial number and what the answer tells of it: name, SIP
    // server (name, domain, address, port), SIP account, STUN server and port, online state.
    // Absent ports are 0. Nothing else is set.
    static TermDeviceRef createDeviceWithDeviceNumber(const std::string& serial, const SoapParser& fromParser);
    // YES when serial number, SIP server name, domain, address and port, SIP account and STUN
    // server and port are all equal. An absent text equals nothing, not even another absent text.
    static bool isTheSameConfigure(const TermDevice& self, const TermDevice& other);
    // Copies name, serial number, the SIP and STUN server data and the online state of other.
    static void copyConfigure(TermDevice& self, const TermDevice& other);
};

} // namespace vq::sdk
