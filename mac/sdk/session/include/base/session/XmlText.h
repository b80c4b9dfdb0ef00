#pragma once
// The SDK's one writer of XML character data, shared by the LAN requests, the SIP command bodies
// and the SOAP requests. A text goes out as the caller gave it, apart from the five special
// characters and carriage return; a text XML cannot carry is refused, never changed, so no request
// holds other data than the caller's, once parsed.
#include <optional>
#include <string>
#include <string_view>

namespace vq::sdk {

// True when XML can carry the text as character data: well-formed UTF-8 with no C0 control other
// than tab, line feed and carriage return, and neither U+FFFE nor U+FFFF.
bool xmlCanCarry(std::string_view text);

// The text as XML character data (ampersand, less-than, greater-than, double quote and apostrophe
// as the predefined entities, carriage return as the reference &#13; since a reader would turn it
// into a line feed; tab, line feed and everything else unchanged), or nothing when XML cannot
// carry it.
std::optional<std::string> xmlEscape(std::string_view text);

// Builds one document from texts: each added text is escaped; the first one XML cannot carry
// makes the whole document nothing.
class XmlWriter {
public:
    XmlWriter& raw(std::string_view markup) {
        out_.append(markup);
        return *this;
    }
    XmlWriter& text(std::string_view t);
    // <name>text</name>
    XmlWriter& element(std::string_view name, std::string_view t);
    bool ok() const { return ok_; }
    std::optional<std::string> result() && {
        if (!ok_) return std::nullopt;
        return std::move(out_);
    }

private:
    std::string out_;
    bool ok_ = true;
};

} // namespace vq::sdk
