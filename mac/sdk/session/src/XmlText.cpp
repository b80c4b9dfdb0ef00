/*
 * Escapes UTF-8 text for XML and wraps it in elements; text XML cannot carry is refused whole, as
 * nullopt from xmlEscape and a false ok_ in the writer.
 */
#include "session/XmlText.h"

#include <cstdint>

#include "foundation/Random.h"

namespace vq::sdk {

bool xmlCanCarry(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = utf8SequenceAt(text, i, &cp);
        // Stopping here also keeps the loop finite: a length of 0 would never advance i.
        if (n == 0) return false;
        // XML 1.0 bars these controls even as character references, so escaping cannot help.
        if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') return false;
        if (cp == 0xfffe || cp == 0xffff) return false;
        i += n;
    }
    return true;
}

std::optional<std::string> xmlEscape(std::string_view text) {
    if (!xmlCanCarry(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 16);
    // Single bytes suffice: UTF-8 multibyte sequences use only bytes from 0x80 up, which match no
    // case.
    for (char c : text) {
        switch (c) {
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
            // A reader turns every CR (and CRLF) into LF; the reference comes through as CR.
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

XmlWriter& XmlWriter::text(std::string_view t) {
    if (auto e = xmlEscape(t))
        out_.append(*e);
    else
        ok_ = false;
    return *this;
}

XmlWriter& XmlWriter::element(std::string_view name, std::string_view t) {
    // The name goes in unescaped; if t is refused, both tags are still written, with nothing
    // between.
    out_.append("<").append(name).append(">");
    text(t);
    out_.append("</").append(name).append(">");
    return *this;
}

} // namespace vq::sdk
