/*
 * Turns addresses, accounts and media settings into the command objects handed to the SIP side,
 * each a parameter dictionary plus, for some, extra headers. Requests exist in two forms: through
 * a server, with URIs built from its domain and ip, and straight to a camera on the local network,
 * with the camera's own addresses and login. Both forms end in the same private builders, so the
 * parameter keys are set in one place. The call-id ties the commands together: terminate,
 * unregister and INFO name their target by it alone. The configuration bodies are made here too,
 * through an XML writer that can fail.
 */
#include "session/SipDialect.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Random.h"
#include "session/XmlText.h"

namespace vq::sdk {

namespace {

std::string str(int64_t v) {
    return std::to_string(v);
}

// "sip:user@host:port"
std::string sipUri(std::string_view user, std::string_view host, std::string_view port) {
    std::string u = "sip:";
    u.append(user).append("@").append(host).append(":").append(port);
    return u;
}

// The user name fills both the name and the id entry; realm and hash method are fixed constants,
// so a server and a local camera get the same ones.
void addCredentials(Dict& p, std::string_view user, std::string_view password) {
    p["authusername"] = std::string(user);
    p["authuserid"] = std::string(user);
    p["authpassword"] = std::string(password);
    p["authrealm"] = kSipDigestRealm;
    p["authhashmethod"] = kSipDigestHashMethod;
}

// The four extra headers of a request to a camera on the local network.
void addLanHeaders(Dict& h, const LanCamera& cam) {
    h["Nattype"] = "0";
    h["OEMID"] = "0";
    h["User-Authorization"] = userAuthorization(cam.localUsername, cam.localPassword);
    h["Userext"] = "Reserved";
}

// Two lowercase digits per byte, high half first: 0x0A gives "0a". Grouping puts a dash before
// bytes 4, 8 and 12, so 16 bytes make 35 characters, or 32 without it.
std::string hex(const std::array<uint8_t, 16>& b, bool grouped) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (grouped && i > 0 && i % 4 == 0) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 0xF];
    }
    return out;
}

// The string views are copied into the dictionary, so the command does not depend on the caller's
// buffers after this returns.
SipCmdMsgRef makeInvite(std::string to, std::string from, std::string route, Dict heads, std::string body,
                        std::string_view callId, std::string_view user, std::string_view password) {
    Dict p;
    p["callid"] = std::string(callId);
    p["inviteto"] = std::move(to);
    p["invitefrom"] = std::move(from);
    p["inviteroute"] = std::move(route);
    p["invitesubject"] = kSipInviteSubject;
    p["invitecontenttype"] = "application/sdp";
    p["invitecontentbody"] = std::move(body);
    addCredentials(p, user, password);
    return std::make_shared<SipCmdMsg>(kSipCmdInvite, std::move(p), std::move(heads));
}

// There is no route entry as an invite has, so the To URI must itself carry an address that can be
// reached.
SipCmdMsgRef makeMessage(std::string to, std::string from, Dict heads, std::string_view callId,
                         std::string_view contentType, std::string_view body, std::string_view user,
                         std::string_view password) {
    Dict p;
    p["callid"] = std::string(callId);
    p["requestmethod"] = "MESSAGE";
    p["requestto"] = std::move(to);
    p["requestfrom"] = std::move(from);
    p["requestcontenttype"] = std::string(contentType);
    p["requestcontentbody"] = std::string(body);
    addCredentials(p, user, password);
    return std::make_shared<SipCmdMsg>(kSipCmdRequest, std::move(p), std::move(heads));
}

} // namespace

std::string formatCallId(const std::array<uint8_t, 16>& bytes, std::string_view localIp) {
    std::string id = hex(bytes, true);
    id += '@';
    id.append(localIp);
    return id;
}

std::string generateCallId(std::string_view localIp) {
    return formatCallId(vq::uuid16(), localIp);
}

std::string formatSecurityOffer(const std::array<uint8_t, 16>& bytes) {
    return "1&" + hex(bytes, false);
}

// If the random source fails, the bytes of a fresh UUID are used, so an offer is produced either
// way.
std::string generateSecurityOffer() {
    std::array<uint8_t, 16> b{};
    if (!vq::randomBytes(b.data(), b.size())) b = vq::uuid16();
    return formatSecurityOffer(b);
}

std::string base64Encode(std::string_view data) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Integer division rounds up to whole groups of four: 4 input bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // The uint8_t casts are needed where char is signed: a byte such as 0xE9 would otherwise
        // extend its sign over the bits of its neighbours.
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += tbl[(v >> 18) & 63];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    size_t rest = data.size() - i;
    // One byte left gives two characters and two pads: "a" becomes "YQ==". Two bytes left give
    // three and one: "ab" becomes "YWI=". With nothing left, no padding is added.
    if (rest == 1) {
        uint32_t v = uint8_t(data[i]) << 16;
        out += tbl[(v >> 18) & 63];
        out += tbl[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
        out += tbl[(v >> 18) & 63];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// User "a" with password "b" is joined as "a:b" and gives "Basic YTpi". The first colon separates
// the two, so a user name must not contain one.
std::string userAuthorization(std::string_view user, std::string_view password) {
    std::string plain(user);
    plain += ':';
    plain.append(password);
    return "Basic " + base64Encode(plain);
}

std::string registerBody(int64_t natType) {
    return "<?xml version=\"1.0\" "
           "encoding=\"UTF-8\"?>\n<ipcam>\n<DeviceType>2</DeviceType>\n<SubType>2</SubType>\n<nat>" +
           str(natType) + "</nat>\n</ipcam>";
}

// Three URIs with different parts: the account pairs the server's domain with the local port, the
// proxy has the server's ip and port, and the contact has the camera's SIP account at the local
// address.
SipCmdMsgRef makeRegisterCmd(const SipServer& server, std::string_view accountName, std::string_view accountPassword,
                             std::string_view cameraSipAccount, std::string_view localIp, int64_t localPort,
                             int64_t natType, std::string_view callId) {
    Dict p;
    p["callid"] = std::string(callId);
    p["registeraccount"] = sipUri(accountName, server.domain, str(localPort));
    p["registerproxy"] = "sip:" + server.ip + ":" + str(server.port);
    p["registercontact"] = sipUri(cameraSipAccount, localIp, str(localPort));
    p["registercontenttype"] = "text/xml";
    p["registercontentbody"] = registerBody(natType);
    p["registerexpire"] = kSipRegisterExpire;
    addCredentials(p, accountName, accountPassword);
    return std::make_shared<SipCmdMsg>(kSipCmdRegister, std::move(p));
}

SipCmdMsgRef makeUnregisterCmd(std::string_view callId) {
    return std::make_shared<SipCmdMsg>(kSipCmdUnregister, Dict{{"callid", std::string(callId)}});
}

SipCmdMsgRef makeTerminateCmd(std::string_view callId) {
    return std::make_shared<SipCmdMsg>(kSipCmdTerminate, Dict{{"callid", std::string(callId)}});
}

// Line order is part of the format: everything before the first m= line applies to the whole
// session, and each c= line after an m= line belongs to that stream. The session's own c= line
// takes the audio address.
std::string sdpOffer(std::string_view localIp, const MediaOffer& m, std::string_view linkId, std::string_view netmode,
                     std::string_view localmode, int64_t natType, std::string_view securityOffer) {
    // Used in both the m=video line and its rtpmap, which must agree: 97 gives "RTP/AVP 97" and
    // "a=rtpmap:97 MPEG-4/90000".
    const std::string pt = std::to_string(m.payloadType);
    std::string s;
    // Appends at once and ends each line with CRLF, as SDP requires. The views may point to
    // temporaries, since these live until the call is over.
    auto line = [&s](std::string_view a, std::string_view b = {}) { s.append(a).append(b).append("\r\n"); };
    line("v=0");
    line("o=rq_sip 0 0 IN IP4 ", localIp);
    line("s=conversation");
    line("c=IN IP4 ", m.audioIp);
    line("t=0 0");
    line("a=Link-ID:", linkId);
    line("a=Netmode:", netmode);
    line("a=Localmode:", localmode);
    line("a=Nattype:", str(natType));
    line("a=Video-Security-Info:", securityOffer);
    line("m=audio " + str(m.audioPort) + " RTP/AVP 8");
    line("c=IN IP4 ", m.audioIp);
    line("a=rtpmap:8 PCMA/8000");
    line("m=video " + str(m.videoPort) + " RTP/AVP " + pt);
    line("c=IN IP4 ", m.videoIp);
    line("a=rtpmap:" + pt + " MPEG-4/90000");
    line("a=framesize:320-240");
    line("a=framerate:15");
    return s;
}

// To and From use the server's domain while the route uses its ip. The call-id also serves as the
// Link-ID of the SDP.
SipCmdMsgRef makeServerInviteCmd(const SipServer& server, std::string_view cameraSipAccount,
                                 std::string_view accountName, std::string_view accountPassword, bool foundOnLan,
                                 int64_t audioNatType, int64_t videoNatType, std::string_view localIp,
                                 const MediaOffer& media, std::string_view callId, std::string_view securityOffer) {
    const std::string localmode = foundOnLan ? "True" : "False";
    // One NAT type stands for both streams, the larger number winning: audio 1 and video 3 give 3.
    // The header and the SDP must carry the same value, as they must the same localmode.
    const int64_t nat = std::max(audioNatType, videoNatType);
    Dict h{{"Localmode", localmode}, {"Expires", kSipInviteExpire}, {"Nattype", str(nat)}};
    const std::string port = str(server.port);
    return makeInvite(sipUri(cameraSipAccount, server.domain, port), sipUri(accountName, server.domain, port),
                      sipUri(cameraSipAccount, server.ip, port), std::move(h),
                      sdpOffer(localIp, media, callId, "Normal", localmode, nat, securityOffer), callId, accountName,
                      accountPassword);
}

// Differs from makeServerInviteCmd in what is fixed: both streams use the local address, Localmode
// is "False" and the NAT type is kNatSymmetricOrNone in header and SDP alike.
SipCmdMsgRef makeRelayInviteCmd(const SipServer& server, std::string_view cameraSipAccount,
                                std::string_view accountName, std::string_view accountPassword,
                                std::string_view localIp, int64_t audioPort, int64_t videoPort, int payloadType,
                                std::string_view callId, std::string_view securityOffer) {
    MediaOffer m{std::string(localIp), audioPort, std::string(localIp), videoPort, payloadType};
    Dict h{{"Localmode", "False"}, {"Expires", kSipInviteExpire}, {"Nattype", str(kNatSymmetricOrNone)}};
    const std::string port = str(server.port);
    return makeInvite(sipUri(cameraSipAccount, server.domain, port), sipUri(accountName, server.domain, port),
                      sipUri(cameraSipAccount, server.ip, port), std::move(h),
                      sdpOffer(localIp, m, callId, "Normal", "False", kNatSymmetricOrNone, securityOffer), callId,
                      accountName, accountPassword);
}

// The camera is addressed by its sn in To but by its deviceNumber in the route, both at its local
// ip. The media addresses and the From URI use searchSourceIp, while localIp appears only in the
// SDP's o= line.
SipCmdMsgRef makeLocalInviteCmd(const LanCamera& cam, std::string_view localIp, int64_t audioPort, int64_t videoPort,
                                int payloadType, std::string_view callId, std::string_view securityOffer) {
    MediaOffer m{cam.searchSourceIp, audioPort, cam.searchSourceIp, videoPort, payloadType};
    Dict h{{"Localmode", "Auto"}, {"Expires", kSipInviteExpire}};
    addLanHeaders(h, cam);
    return makeInvite(sipUri(cam.sn, cam.localIp, cam.port), sipUri(cam.localUsername, cam.searchSourceIp, cam.port),
                      sipUri(cam.deviceNumber, cam.localIp, cam.port), std::move(h),
                      sdpOffer(localIp, m, callId, "B2B", "Auto", kNatLocalDirect, securityOffer), callId,
                      cam.localUsername, cam.localPassword);
}

// Carries no URIs and no login: the request belongs to the call named by the call-id, which must
// therefore exist. A null lanCamera means no extra headers.
SipCmdMsgRef makeInfoCmd(std::string_view callId, std::string_view contentType, std::string_view body,
                         const LanCamera* lanCamera) {
    Dict p{{"callid", std::string(callId)},
           {"infocontenttype", std::string(contentType)},
           {"infocontentbody", std::string(body)}};
    Dict h;
    if (lanCamera) addLanHeaders(h, *lanCamera);
    return std::make_shared<SipCmdMsg>(kSipCmdInfo, std::move(p), std::move(h));
}

// To uses the server's ip here, not its domain as in the invites, because a MESSAGE has no
// separate route.
SipCmdMsgRef makeServerMessageCmd(const SipServer& server, std::string_view cameraSipAccount,
                                  std::string_view accountName, std::string_view accountPassword,
                                  std::string_view callId, std::string_view contentType, std::string_view body) {
    const std::string port = str(server.port);
    return makeMessage(sipUri(cameraSipAccount, server.ip, port), sipUri(accountName, server.domain, port), Dict{},
                       callId, contentType, body, accountName, accountPassword);
}

SipCmdMsgRef makeLocalMessageCmd(const LanCamera& cam, std::string_view callId, std::string_view contentType,
                                 std::string_view body) {
    Dict h;
    addLanHeaders(h, cam);
    return makeMessage(sipUri(cam.sn, cam.localIp, cam.port), sipUri(cam.localUsername, cam.searchSourceIp, cam.port),
                       std::move(h), callId, contentType, body, cam.localUsername, cam.localPassword);
}

// Entry and value are matched by a shared ID counted from 1: the pairs (a, 1) and (b, 2) give
// entry 1 = a, value 1 = 1, entry 2 = b, value 2 = 2. The order of the list is kept.
std::optional<std::string> configSetBodyInOrder(const std::vector<std::pair<std::string, std::string>>& entries) {
    XmlWriter w;
    w.raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipcam>\n<operation>\n<method>set</method>\n"
          "<name>config</name>\n<params>\n");
    int k = 1;
    for (const auto& [key, value] : entries) {
        const std::string id = std::to_string(k++);
        w.raw("<entry ID=\"" + id + "\">").text(key).raw("</entry>\n");
        w.raw("<value ID=\"" + id + "\">").text(value).raw("</value>\n");
    }
    w.raw("</params>\n</operation>\n</ipcam>\n");
    // The writer is given up here and must not be used afterwards. An empty result is passed on,
    // and sendConfigCommand refuses the command for it.
    return std::move(w).result();
}

std::optional<std::string> configSetBody(const Dict& config) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : config) {
        auto text = valueText(value);
        // One value without a text form fails the whole body, so a configuration is not sent with
        // some of its entries missing.
        if (!text) return std::nullopt;
        entries.emplace_back(key, std::move(*text));
    }
    return configSetBodyInOrder(entries);
}

// Only entries, with no value elements, numbered from 1 in the order of the names. An empty list
// still gives a complete document with empty params.
std::optional<std::string> configGetBody(const std::vector<std::string>& names) {
    XmlWriter w;
    w.raw("<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><operation><method>get</method>"
          "<name>config</name><params>");
    int k = 1;
    for (const auto& name : names)
        w.raw("<entry ID=\"" + std::to_string(k++) + "\">").text(name).raw("</entry>");
    w.raw("</params></operation></ipcam>");
    return std::move(w).result();
}

} // namespace vq::sdk
