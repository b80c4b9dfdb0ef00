#include "session/XmlText.h"

#include <cstdint>

#include "foundation/Random.h"

namespace vq::sdk {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] that XML may carry, or 0.
size_t xmlCharLen(std::string_view s, size_t i) {
    uint32_t cp = 0;
    size_t n = utf8SequenceAt(s, i, &cp);
    if (n == 0) return 0;
    if (cp < 0x20) return (cp == '\t' || cp == '\n' || cp == '\r') ? 1 : 0;
    if (cp == 0xfffe || cp == 0xffff) return 0;
    return n;
}

} // namespace

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        size_t n = xmlCharLen(text, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        if (n == 1) {
            switch (text[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\r':
                out += "&#13;";
                break; // a raw CR would be read back as LF
            default:
                out += text[i];
            }
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

} // namespace vq::sdk
