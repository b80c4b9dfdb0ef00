/*
 * Answers the cloud account service's transactions from an account and cameras held in memory.
 * answer() picks a branch by TransactionName, builds the body as text and wraps it in one
 * WSResponse. A log-in issues a session id, which log-out and the camera transactions must then
 * carry; sessionOk() checks it against the issued ones. Adding or removing a camera only switches
 * its "owned" field, so a removed camera keeps its record and can be added again. The changes stay
 * in this object's own copy of the world.
 */
#include "CloudWorld.h"

#include <openssl/evp.h>

#include <algorithm>

namespace vq::peers {

namespace {

// The service's own codes: a session it does not know, a wrong user name or password, a camera
// in use by another account, a wrong serial number or verification code, a camera not (or no
// longer) in the account, and its system error.
constexpr const char* kBadSession = "-401";
constexpr const char* kWrongLogin = "-408";
constexpr const char* kInUse = "-409";
constexpr const char* kWrongCode = "-410";
constexpr const char* kNoCamera = "-415";
constexpr const char* kSystemError = "-500";

// The first of several fields with the same name wins. A missing field reads as an empty string,
// so callers cannot tell it from one sent empty.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return {};
}

// Code "0" stands for success. Callers append further elements after the ErrorInfo, as its
// siblings.
std::string result(const std::string& code, const std::string& what) {
    return "<ErrorInfo>" + xmlElement("Code", code) + xmlElement("Description", what) + "</ErrorInfo>";
}

std::string md5Hex(const std::string& s) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed digest gives an empty string; otherwise MD5's 16 bytes become 32 digits.
    if (!EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr)) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first, so the byte 0x5a is written "5a".
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

// "IP:PORT" as the answer's SIP or STUN server element.
std::string server(const std::string& tag, const std::string& hostPort) {
    const size_t colon = hostPort.rfind(':');
    const std::string ip = hostPort.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : hostPort.substr(colon + 1);
    if (tag == "StunServer")
        return "<StunServer>" + xmlElement("Server", ip) + xmlElement("Port", port) + "</StunServer>";
    return "<SipServer>" + xmlElement("Name", "sip") + xmlElement("Domain", ip) + xmlElement("IP", ip) +
           xmlElement("Port", port) + "</SipServer>";
}

} // namespace

// The pointer leads into world_, so writing through it changes later answers. Cameras outside the
// account are found too; callers check "owned" themselves.
WorldEntry* CloudWorld::camera(const std::string& serial) {
    for (WorldEntry& c : world_.cameras)
        if (c.get("serial") == serial) return &c;
    return nullptr;
}

// Empty when the request's session is one the service gave out; otherwise the refusal.
std::string CloudWorld::sessionOk(const std::vector<std::pair<std::string, std::string>>& fields) const {
    const std::string sid = field(fields, "SessionID");
    if (!sid.empty() && std::find(sessions_.begin(), sessions_.end(), sid) != sessions_.end()) return {};
    return result(kBadSession, "unknown session");
}

std::string CloudWorld::deviceList() const {
    const WorldEntry& a = world_.account;
    std::string out = "<UserDeviceList>";
    for (const WorldEntry& c : world_.cameras) {
        // A camera with no "owned" field counts as owned; RemoveDevice sets "0", which hides it
        // here.
        if (c.get("owned", "1") != "1") continue;
        out += "<Item>" + xmlElement("EquipNo", c.get("serial")) + xmlElement("Name", c.get("name")) +
               xmlElement("DevAttr", c.get("attr", "0")) + xmlElement("Account", c.get("sip-user")) +
               xmlElement("Online", c.get("online", "1")) + xmlElement("Platform", c.get("platform", "A2000")) +
               xmlElement("CurrentFirmwareVersion", c.get("firmware", "1.0.0")) +
               xmlElement("LocalAddrInfo", c.get("lan")) + server("SipServer", a.get("sip-server")) +
               server("StunServer", a.get("stun-server")) + "</Item>";
    }
    return out + "</UserDeviceList>";
}

std::string CloudWorld::digestPassword() const {
    return md5Hex(world_.account.get("password"));
}

std::string CloudWorld::answer(const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::string& digestUser) {
    const std::string op = field(fields, "TransactionName");
    const WorldEntry& a = world_.account;
    std::string body;
    if (op == "UserLogin") {
        // The name and password came as the request's HTTP digest (checked before): a request
        // naming another user is refused as a wrong log-in.
        if (!digestUser.empty() && digestUser != a.get("name")) {
            body = result(kWrongLogin, "wrong user name or password");
        } else {
            // The counter only goes up, so ids run "WORLD-1", "WORLD-2" and a logged-out id is not
            // given out again. Earlier sessions stay valid beside the new one.
            sessions_.push_back("WORLD-" + std::to_string(++issued_));
            body = result("0", "ok") + xmlElement("SessionID", sessions_.back()) + "<UserConfigInfo>" +
                   server("SipServer", a.get("sip-server")) + server("StunServer", a.get("stun-server")) +
                   xmlElement("Account", a.get("sip-user", a.get("name"))) +
                   xmlElement("Password", a.get("sip-password")) + "</UserConfigInfo>" + deviceList();
        }
    } else if (op == "UserLogout") {
        // An empty body means the session was accepted; the branches below use the same
        // convention, going on only while no refusal has been written.
        body = sessionOk(fields);
        if (body.empty()) {
            // The search cannot come back empty-handed, because sessionOk() has just found this
            // same id.
            sessions_.erase(std::find(sessions_.begin(), sessions_.end(), field(fields, "SessionID")));
            body = result("0", "ok");
        }
    } else if (op == "QueryUserDeviceList") {
        body = sessionOk(fields);
        if (body.empty()) body = result("0", "ok") + deviceList();
    } else if (op == "QueryDeviceInfo" || op == "ConfigureDeviceInfo" || op == "RemoveDevice") {
        body = sessionOk(fields);
        WorldEntry* c = camera(field(fields, "EquipNo"));
        // c may be null up to here. This line turns null into a refusal, and the steps below touch
        // c only while body is empty, so they rely on this check coming first.
        if (body.empty() && (!c || c->get("owned", "1") != "1")) body = result(kNoCamera, "no such camera");
        if (body.empty() && op == "QueryDeviceInfo") {
            body = result("0", "ok") + "<DeviceInfo>" + xmlElement("EquipNo", c->get("serial")) +
                   xmlElement("Name", c->get("name")) + xmlElement("DevAttr", c->get("attr", "0")) +
                   xmlElement("Account", c->get("sip-user")) + xmlElement("Online", c->get("online", "1")) +
                   xmlElement("Platform", c->get("platform", "A2000")) +
                   xmlElement("CurrentFirmwareVersion", c->get("firmware", "1.0.0")) + "</DeviceInfo>" +
                   // The client reads the record from the answer's own leaves.
                   xmlElement("EquipNo", c->get("serial")) + xmlElement("Name", c->get("name")) +
                   xmlElement("DevAttr", c->get("attr", "0")) + xmlElement("Platform", c->get("platform", "A2000")) +
                   xmlElement("CurrentFirmwareVersion", c->get("firmware", "1.0.0"));
        } else if (body.empty() && op == "ConfigureDeviceInfo") {
            // Both values are replaced together, so a field the request leaves out is stored as
            // empty.
            c->fields["name"] = field(fields, "Name");
            c->fields["attr"] = field(fields, "DevAttr");
            body = result("0", "ok");
        } else if (body.empty()) {
            // RemoveDevice is the one operation left at this point. The record itself stays, as
            // AddDevice looks it up by serial number.
            c->fields["owned"] = "0";
            body = result("0", "ok");
        }
    } else if (op == "AddDevice") {
        body = sessionOk(fields);
        WorldEntry* c = camera(field(fields, "EquipNo"));
        // The client sends the verification code as its lower-case hex MD5. This is tested before
        // ownership: a wrong code for an owned camera answers -410, and only the right code
        // reveals -409. An unknown serial number gets the same refusal as a wrong code.
        if (body.empty() && (!c || field(fields, "EquipAuthenticationCode") != md5Hex(c->get("code"))))
            body = result(kWrongCode, "wrong serial number or verification code");
        else if (body.empty() && c->get("owned", "1") == "1")
            body = result(kInUse, "the camera is in use");
        else if (body.empty()) {
            c->fields["owned"] = "1";
            body = result("0", "ok");
        }
    } else if (op == "CheckLatestVersion") {
        // Needs no session. The version sent comes back as the latest too: "1.0.0" yields 1.0.0 in
        // both elements, so no update is offered.
        const std::string current = field(fields, "CurrentVersion");
        body = result("0", "ok") + xmlElement("CurrentVersion", current) + xmlElement("LatestVersion", current);
    } else {
        // A request without a TransactionName also ends here, since op is then empty.
        body = result(kSystemError, "not served here");
    }
    return "<WSResponse>" + xmlElement("TransactionName", op) + body + "</WSResponse>";
}

} // namespace vq::peers
