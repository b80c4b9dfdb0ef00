#include "lanconfig/LanRequest.h"

#include "foundation/Random.h"
#include "session/XmlText.h"

namespace vq::lan {

// The SDK's one writer of XML character data.
std::string lanXmlEscape(std::string_view text) { return sdk::xmlEscape(text); }

std::string lanBase64(std::string_view in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (size_t rest = in.size() - i) {
        uint32_t v = uint8_t(in[i]) << 16;
        if (rest == 2) v |= uint8_t(in[i + 1]) << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += rest == 2 ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string lanAuthText(std::string_view user, std::string_view password) {
    std::string joined;
    joined.append(user).append(":").append(password);
    return lanBase64(joined);
}

std::string lanRequestTag() { return std::to_string(random32() % kLanTagModulus); }

namespace {

void element(std::string& out, const char* name, std::string_view escaped, const char* sep) {
    out.append("<").append(name).append(">").append(escaped).append("</").append(name).append(">").append(sep);
}

} // namespace

std::string buildLanRequest(const LanRequest& r) {
    const char* sep = r.layout == LanLayout::Compact ? "" : "\n";
    std::string out;
    if (r.layout == LanLayout::Search)
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ipcam>\n";
    else
        out = std::string("<?xml version=\"1.0\" encoding=\" utf-8\"?><ipcam>") + sep;
    out.append("<operation>").append(sep);
    element(out, "auth", lanXmlEscape(r.auth), sep);
    element(out, "client_version", kLanClientVersion, sep);
    element(out, "client_ipaddr", lanXmlEscape(r.clientIp), sep);
    element(out, "client_mac", lanXmlEscape(r.clientMac), sep);
    element(out, "gateway_ip", "", sep);
    element(out, "gateway_mac", "", sep);
    element(out, "tag", lanXmlEscape(r.tag), sep);
    element(out, "cmd", lanXmlEscape(r.cmd), sep);
    if (r.name) element(out, "name", lanXmlEscape(*r.name), sep);
    element(out, "direct", "0", sep);
    element(out, "sn", lanXmlEscape(r.sn), sep);
    element(out, "mac", lanXmlEscape(r.mac), sep);
    if (r.hasParams) {
        out.append("<params>").append(sep);
        for (const LanParam& p : r.params) {
            out.append("<").append(p.element);
            if (p.id) out.append(" ID=\"").append(std::to_string(*p.id)).append("\"");
            out.append(">").append(lanXmlEscape(p.text)).append("</").append(p.element).append(">").append(sep);
        }
        out.append("</params>").append(sep);
    }
    out.append("</operation>").append(sep).append("</ipcam>");
    if (r.layout == LanLayout::Search) out.append("\n");
    return out;
}

} // namespace vq::lan
