/*
 * Builds the XML text of a LAN request, and the two values a caller needs for it first: the
 * encoded credentials and a fresh tag. A caller fills a LanRequest, taking auth from
 * encodeLanCredentials and tag from newLanTag, and hands it to writeLanRequest. The functions that
 * return a code write their output only on success, so a failed call leaves the caller's string as
 * it was.
 */
#include "devsetup/LanRequest.h"

#include "TextCodec/TextCodec.h"
#include "config/ConfigError.h"
#include "devsetup/ValueRules.h"
#include "foundation/Random.h"

namespace devsetup {
namespace {

constexpr const char* kClientVersion = "1.3.2";

class Writer {
public:
    void line(const char* text) {
        out_ += text;
        out_ += "\r\n";
    }
    // One element on a line of its own, `depth` tabs in.
    void element(int depth, const char* name, const std::string& value) {
        // A bad value only clears ok_ and the writing goes on; writeLanRequest looks at ok() once
        // at the end and then drops the whole text.
        if (!isFreeOfForbiddenBytes(value.c_str())) ok_ = false;
        out_.append(static_cast<size_t>(depth), '\t');
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += asElementText(value);
        out_ += "</";
        out_ += name;
        out_ += ">\r\n";
    }
    bool ok() const { return ok_; }
    std::string& text() { return out_; }

private:
    std::string out_;
    bool ok_ = true;
};

} // namespace

int32_t writeLanRequest(const LanRequest& request, std::string* out) {
    Writer w;
    w.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    w.line("<ipcam>");
    w.line("<operation>");
    w.element(1, "auth", request.auth);
    w.element(1, "client_version", kClientVersion);
    w.element(1, "client_ipaddr", request.clientIp);
    w.element(1, "client_mac", request.clientMac);
    w.element(1, "gateway_ip", request.gatewayIp);
    w.element(1, "gateway_mac", request.gatewayMac);
    w.element(1, "tag", request.tag);
    w.element(1, "cmd", request.cmd);
    if (request.name) w.element(1, "name", request.name);
    w.element(1, "direct", "0");
    w.element(1, "sn", request.sn);
    w.element(1, "mac", request.mac);
    // With neither kind of content the params block is left out altogether. entryLines is appended
    // as it is, past the check and escaping in element(), so it must arrive as finished lines with
    // their own tabs and line ends.
    if (!request.params.empty() || !request.entryLines.empty()) {
        w.line("\t<params>");
        for (const LanParam& p : request.params)
            w.element(2, p.element, p.value);
        w.text() += request.entryLines;
        w.line("\t</params>");
    }
    w.line("</operation>");
    w.line("</ipcam>");
    // A request cut to size would reach the camera broken: refuse it whole.
    if (!w.ok() || w.text().size() > kMaxRequestBytes) return CONFIG_ERROR_ARGUMENT;
    *out = std::move(w.text());
    return CONFIG_OK;
}

int32_t encodeLanCredentials(const std::string& user, const std::string& password, std::string* auth) {
    const std::string plain = user + ":" + password;
    // Cut credentials would fail at the camera as a wrong password: refuse them here.
    if (plain.size() > kMaxCredentialsBytes) return CONFIG_ERROR_ARGUMENT;
    char* encoded = Base64Encode(plain.data(), static_cast<int>(plain.size()));
    if (!encoded) return CONFIG_ERROR_MEMORY;
    *auth = encoded;
    // auth holds its own copy by now, so the encoder's buffer can go back through the matching
    // release call.
    Base64Release(encoded);
    return CONFIG_OK;
}

uint32_t newLanTagNumber() {
    // The remainder is 0 to 65533, so the tag is 1 to 65534: a random 65534 gives 0 and then 1.
    // Zero and 65535 never come out.
    return vq::random32() % 65534u + 1u;
}

std::string newLanTag() {
    return std::to_string(newLanTagNumber());
}

} // namespace devsetup
