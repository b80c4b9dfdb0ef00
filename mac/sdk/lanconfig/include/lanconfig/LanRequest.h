#pragma once
// Requests of the LAN configuration protocol: one XML document per UDP datagram to the camera's
// port 500. The writer produces the exact bytes the camera expects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::lan {

// Defaults of the protocol.
constexpr uint16_t kLanCameraPort = 500;
constexpr const char* kLanClientVersion = "1.0.0";
constexpr const char* kLanBroadcastAddress = "255.255.255.255";
constexpr size_t kLanReplyBufferBytes = 2048;
constexpr uint32_t kLanTagModulus = 65535; // tags are 0 to 65534

// How the document is laid out. White space means nothing to the camera, but the bytes are fixed.
enum class LanLayout {
    Search,  // "UTF-8" declaration and line feed, elements on lines, final line feed
    Lines,   // " utf-8" declaration, <ipcam> right after it, elements on lines
    Compact, // " utf-8" declaration, no line break at all
};

// One child of `params`. With an id the element carries the attribute ID (general configuration).
struct LanParam {
    std::string element;
    std::string text;
    std::optional<int> id;
};

struct LanRequest {
    LanLayout layout = LanLayout::Lines;
    std::string auth;      // Base64 of "user:password", or empty
    std::string clientIp;  // dotted address of the sending interface, or empty
    std::string clientMac; // its MAC as aa:bb:cc:dd:ee:ff, or empty
    std::string tag;
    std::string cmd;
    std::optional<std::string> name; // absent: no `name` element
    std::string sn;
    std::string mac;
    bool hasParams = false;
    std::vector<LanParam> params;
};

// The document's UTF-8 bytes: every text as given but for the five special characters; nothing
// when a text is one XML cannot carry (a C0 control other than tab, LF and CR, or not UTF-8).
std::optional<std::string> buildLanRequest(const LanRequest& r);
// Standard Base64 with padding of user, ':', password (the UTF-8 bytes).
std::string lanAuthText(std::string_view user, std::string_view password);
// A new tag: a uniform 32-bit random number modulo 65535, in decimal.
std::string lanRequestTag();
// Standard Base64 with padding.
std::string lanBase64(std::string_view bytes);

} // namespace vq::lan
