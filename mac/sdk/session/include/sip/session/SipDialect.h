#pragma once
// What the client puts on the wire when it speaks SIP to the server and to cameras: the REGISTER
// with its XML body, the three INVITE variants with their headers and SDP offer, INFO and MESSAGE
// with XML command bodies, BYE and un-REGISTER, and the call-id and security-offer formats. Every
// builder returns a SipCmdMsg ready for SipOperation::addRequest.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/Dict.h"
#include "session/SipMsg.h"
#include "session/XmlText.h"

namespace vq::sdk {

// Texts of the dialect.
inline constexpr const char* kSipUserAgent = "Vistelo View Mac OS Client";
inline constexpr const char* kSipInviteSubject = "Call from Mac OS";
inline constexpr const char* kSipDigestRealm = "proxy";
inline constexpr const char* kSipDigestHashMethod = "md5";
inline constexpr const char* kSipRegisterExpire = "3600";
inline constexpr const char* kSipInviteExpire = "60";

// NAT type numbers carried in the Nattype header and attribute and the REGISTER body.
enum SipNatType : int32_t {
    kNatLocalDirect = 0, // a camera from the LAN search, reached without the server
    kNatOpenOrFullCone = 1,
    kNatRestrictedCone = 2,
    kNatPortRestricted = 3,  // also a cloud camera the LAN probe found nearby
    kNatSymmetricOrNone = 4, // also no STUN result, and the forced relay
};

// The SIP server of a cloud camera.
struct SipServer {
    std::string domain;
    std::string ip; // dotted quad
    int64_t port = 0;
};

// A camera found by the LAN search: its record fields and the keys of its search reply.
struct LanCamera {
    std::string sn;             // "sn"
    std::string localIp;        // the camera's LAN address
    std::string port;           // "port": the camera's SIP port, as text
    std::string searchSourceIp; // "searchsourceip": our interface that found it
    std::string localUsername;
    std::string localPassword;
    std::string deviceNumber;
};

// What the SDP offer names for the two media.
struct MediaOffer {
    std::string audioIp;
    int64_t audioPort = 0;
    std::string videoIp;
    int64_t videoPort = 0;
    int payloadType = 96;
};

// "xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx@<local address>", the bytes in their natural order.
std::string formatCallId(const std::array<uint8_t, 16>& bytes, std::string_view localIp);
std::string generateCallId(std::string_view localIp);
// "1&" followed by the 16 bytes as 32 lower-case hex digits.
std::string formatSecurityOffer(const std::array<uint8_t, 16>& bytes);
std::string generateSecurityOffer();
// Standard Base64 (RFC 4648, with padding).
std::string base64Encode(std::string_view data);
// "Basic " + Base64 of "user:password".
std::string userAuthorization(std::string_view user, std::string_view password);

// REGISTER body with the NAT type number.
std::string registerBody(int64_t natType);

// REGISTER of the account at the camera's SIP server, on behalf of the camera's SIP account.
SipCmdMsgRef makeRegisterCmd(const SipServer& server, std::string_view accountName, std::string_view accountPassword,
                             std::string_view cameraSipAccount, std::string_view localIp, int64_t localPort,
                             int64_t natType, std::string_view callId);
SipCmdMsgRef makeUnregisterCmd(std::string_view callId);
SipCmdMsgRef makeTerminateCmd(std::string_view callId);

// The SDP offer; netmode is "Normal" or "B2B", localmode the Localmode header's value.
std::string sdpOffer(std::string_view localIp, const MediaOffer& media, std::string_view linkId,
                     std::string_view netmode, std::string_view localmode, int64_t natType,
                     std::string_view securityOffer);

// INVITE through the server: Localmode "True" when the LAN probe found the camera, Nattype the
// larger of the two NAT types.
SipCmdMsgRef makeServerInviteCmd(const SipServer& server, std::string_view cameraSipAccount,
                                 std::string_view accountName, std::string_view accountPassword, bool foundOnLan,
                                 int64_t audioNatType, int64_t videoNatType, std::string_view localIp,
                                 const MediaOffer& media, std::string_view callId, std::string_view securityOffer);
// The forced relay: Localmode "False", Nattype 4, the local address for both media.
SipCmdMsgRef makeRelayInviteCmd(const SipServer& server, std::string_view cameraSipAccount,
                                std::string_view accountName, std::string_view accountPassword,
                                std::string_view localIp, int64_t audioPort, int64_t videoPort, int payloadType,
                                std::string_view callId, std::string_view securityOffer);
// Directly to a camera on the local network ("B2B"): offered addresses are "searchsourceip".
SipCmdMsgRef makeLocalInviteCmd(const LanCamera& camera, std::string_view localIp, int64_t audioPort, int64_t videoPort,
                                int payloadType, std::string_view callId, std::string_view securityOffer);

// INFO inside the call of callId; a camera on the local network gets its four extra headers.
SipCmdMsgRef makeInfoCmd(std::string_view callId, std::string_view contentType, std::string_view body,
                         const LanCamera* lanCamera = nullptr);
// MESSAGE outside any call, through the server or to a camera on the local network.
SipCmdMsgRef makeServerMessageCmd(const SipServer& server, std::string_view cameraSipAccount,
                                  std::string_view accountName, std::string_view accountPassword,
                                  std::string_view callId, std::string_view contentType, std::string_view body);
SipCmdMsgRef makeLocalMessageCmd(const LanCamera& camera, std::string_view callId, std::string_view contentType,
                                 std::string_view body);

// The general configuration command bodies: set lists each key and its value numbered from 1,
// get lists the names numbered from 1. Names and values go in as given (the five special
// characters escaped); nothing when one of them is a text XML cannot carry (the caller's -2).
std::optional<std::string> configSetBodyInOrder(const std::vector<std::pair<std::string, std::string>>& entries);
// The same in the dictionary's order; a number is written as its decimal text, and a value of
// any other kind than text or number gives nothing.
std::optional<std::string> configSetBody(const Dict& config);
std::optional<std::string> configGetBody(const std::vector<std::string>& names);

} // namespace vq::sdk
