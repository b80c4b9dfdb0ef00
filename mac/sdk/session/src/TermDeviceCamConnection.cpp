// The camera object as the cloud account connection builds, compares and copies it.
#include "session/TermDeviceCamConnection.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace vq::sdk {

namespace {

// A port text of the answer read as its leading integer (after blanks and a sign); absent, not a
// number or outside the port range is 0, so a bad answer never names a port.
uint64_t portValue(const std::optional<std::string>& text) {
    if (!text) return 0;
    size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i])))
        ++i;
    bool negative = false;
    if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) negative = (*text)[i++] == '-';
    uint64_t value = 0;
    for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
        value = value * 10 + static_cast<uint64_t>((*text)[i] - '0');
        // Testing after each digit keeps value from overflowing on a long text: it never gets
        // beyond 65535 * 10 + 9. For "70000" it passes 7000, reaches 70000 and gives 0.
        if (value > std::numeric_limits<uint16_t>::max()) return 0;
    }
    // A text such as " 554abc" gives 554, while "-554" gives 0.
    return negative ? 0 : value;
}

bool sameText(const TermDevice::Text& a, const TermDevice::Text& b) {
    return a && b && *a == *b;
}

} // namespace

TermDeviceRef TermDeviceCamConnection::createDeviceWithDeviceNumber(const std::string& serial,
                                                                    const SoapParser& fromParser) {
    TermDeviceRef d = TermDevice::create();
    d->deviceNumber = serial;
    d->deviceName = fromParser.getDeviceNameForNumber(serial);
    d->sipServerName = fromParser.getSipServerName(serial);
    d->sipServerDomain = fromParser.getSipServerDomain(serial);
    d->sipServerIp = fromParser.getSipServerIp(serial);
    // Two answers with unusable port texts both store 0, so their ports compare equal in
    // isTheSameConfigure.
    d->sipServerPort = portValue(fromParser.getSipServerPort(serial));
    d->sipAccount = fromParser.getSipAccount(serial);
    d->stunServerIp = fromParser.getStunServerIp(serial);
    d->stunServerPort = portValue(fromParser.getStunServerPort(serial));
    // This flag also gates the commands: reachable() refuses a camera that is neither online nor
    // local.
    d->isOnline = fromParser.deviceIsOnline(serial);
    return d;
}

// Tests the same fields as the non-local branch of TermDevice::hasTheSameConfigTo, so a field
// added to one belongs in the other. deviceName and isOnline are left out: a renamed camera or one
// that went offline still counts as the same configuration.
bool TermDeviceCamConnection::isTheSameConfigure(const TermDevice& self, const TermDevice& other) {
    return sameText(self.deviceNumber, other.deviceNumber) && sameText(self.sipServerName, other.sipServerName) &&
           sameText(self.sipServerDomain, other.sipServerDomain) && sameText(self.sipServerIp, other.sipServerIp) &&
           self.sipServerPort == other.sipServerPort && sameText(self.sipAccount, other.sipAccount) &&
           sameText(self.stunServerIp, other.stunServerIp) && self.stunServerPort == other.stunServerPort;
}

// Copies the ten fields createDeviceWithDeviceNumber fills, deviceName and isOnline among them,
// and leaves others, such as localAttribute, alone. An absent text in other replaces a present one
// in self.
void TermDeviceCamConnection::copyConfigure(TermDevice& self, const TermDevice& other) {
    self.deviceName = other.deviceName;
    self.deviceNumber = other.deviceNumber;
    self.sipServerName = other.sipServerName;
    self.sipServerDomain = other.sipServerDomain;
    self.sipServerIp = other.sipServerIp;
    self.sipServerPort = other.sipServerPort;
    self.sipAccount = other.sipAccount;
    self.stunServerIp = other.stunServerIp;
    self.stunServerPort = other.stunServerPort;
    self.isOnline = other.isOnline;
}

} // namespace vq::sdk
