/*
 * Builds the XML text of one LAN command. lanAuthText joins user and password with a colon and
 * encodes them with lanBase64 for the auth element, lanRequestTag draws the number by which
 * replies are matched, and buildLanRequest writes the elements in a fixed order. The layout
 * changes only the declaration and the line breaks, not the elements.
 */
#include "lanconfig/LanRequest.h"

#include "foundation/Random.h"
#include "session/XmlText.h"

namespace vq::lan {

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
    // One or two bytes left over are filled with zero bits and padded to four characters: "Ma"
    // gives "TWE=".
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

std::string lanRequestTag() {
    return std::to_string(random32() % kLanTagModulus);
}

std::optional<std::string> buildLanRequest(const LanRequest& r) {
    const char* sep = r.layout == LanLayout::Compact ? "" : "\n";
    sdk::XmlWriter w;
    auto element = [&](const char* name, std::string_view text) { w.element(name, text).raw(sep); };
    if (r.layout == LanLayout::Search)
        w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ipcam>\n");
    else
        w.raw("<?xml version=\"1.0\" encoding=\" utf-8\"?><ipcam>").raw(sep);
    w.raw("<operation>").raw(sep);
    element("auth", r.auth);
    element("client_version", kLanClientVersion);
    element("client_ipaddr", r.clientIp);
    element("client_mac", r.clientMac);
    element("gateway_ip", "");
    element("gateway_mac", "");
    element("tag", r.tag);
    element("cmd", r.cmd);
    // No name element at all is written when name is unset, which differs from an empty one.
    if (r.name) element("name", *r.name);
    element("direct", "0");
    element("sn", r.sn);
    element("mac", r.mac);
    // hasParams decides, not the list: an empty list still gives an empty params element.
    if (r.hasParams) {
        w.raw("<params>").raw(sep);
        for (const LanParam& p : r.params) {
            // The element name goes in raw, so it has to be a valid XML name; the text goes
            // through text().
            w.raw("<").raw(p.element);
            if (p.id) w.raw(" ID=\"").raw(std::to_string(*p.id)).raw("\"");
            w.raw(">").text(p.text).raw("</").raw(p.element).raw(">").raw(sep);
        }
        w.raw("</params>").raw(sep);
    }
    w.raw("</operation>").raw(sep).raw("</ipcam>");
    if (r.layout == LanLayout::Search) w.raw("\n");
    return std::move(w).result();
}

} // namespace vq::lan
