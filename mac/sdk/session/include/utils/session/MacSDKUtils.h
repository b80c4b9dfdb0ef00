#pragma once
// Network utilities of the camera SDK: the local address table, MAC addresses, random text and
// ports, and the LAN detection probe (is this cloud camera on our local network?).
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vq::sdk {

// The probe datagram and its answer: 176 bytes, integers in the sender's (little-endian) order.
inline constexpr size_t kLanProbeSize = 176;
inline constexpr uint16_t kLanProbePort = 600;
inline constexpr int kLanProbeWaitMs = 1000;    // per local address
inline constexpr int kLanProbePortFirst = 5000; // local port drawn from [first, last)
inline constexpr int kLanProbePortLast = 6000;

struct LanProbeFields {
    std::string deviceNumber;
    std::string sipAccount;
    std::string sipServerName;
    std::string sipServerDomain;
    std::string sipServerIp;
    uint32_t sipServerPort = 0;
};

// Kind 1, the probe number, "MCSF", five 32-byte text fields (cut at 32 bytes, zero-padded), port.
std::array<uint8_t, kLanProbeSize> buildLanProbe(uint32_t probeNumber, const LanProbeFields& fields);
// An answer is exactly 176 bytes with kind 0 and the probe's number; nothing else is looked at.
bool isLanProbeAnswer(const uint8_t* data, size_t length, uint32_t probeNumber);

class MacSDKUtils {
public:
    // Class operations without state; an instance can call them too (utils.macaddress("en0")).
    // MAC text ("%02x:..." lower case) -> dotted IPv4 address, for the interfaces the SDK may use
    // (the LAN interface setting, "en0,en1" by default) that are up and carry IPv4.
    static std::map<std::string, std::string> getLocalIpAndMac();
    static std::optional<std::string> macaddress(const std::string& interfaceName);
    // 2n lower-case hex digits of n random bytes.
    static std::string generateRandomString(size_t n);
    // socketType: SOCK_DGRAM or SOCK_STREAM. True when that socket cannot be bound there.
    static bool portIsInUse(const std::string& localIp, int socketType, int port);
    // A bindable UDP port in [startPort, endPort); 0 when startPort is not below endPort.
    static int generateRandomUdpPort(const std::string& localIp, int startPort, int endPort);

    // The probe through one local address; on an answer, the camera's address in *respondCameraAddr.
    static bool detectLanCamera(const std::string& localIp, const std::string& deviceNumber,
                                const std::string& sipAccount, const std::string& sipServerName,
                                const std::string& sipServerDomain, const std::string& sipServerIp,
                                unsigned sipServerPort, std::string* respondCameraAddr);
    // The probe through every local address of the table, until one is answered.
    static bool detectLanCamera(const std::string& deviceNumber, const std::string& sipAccount,
                                const std::string& sipServerName, const std::string& sipServerDomain,
                                const std::string& sipServerIp, unsigned sipServerPort, std::string* respondCameraAddr,
                                std::string* localIp);
};

} // namespace vq::sdk
