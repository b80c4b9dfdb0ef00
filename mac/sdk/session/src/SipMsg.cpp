/*
 * Reads single fields out of an answer's SIP and SDP text on demand. A getter parses the stored
 * text afresh into a libosip2 tree, copies the wanted field into a string and frees the tree on
 * return, so nothing parsed is kept and repeated reads repeat the work. fromSip and fromSdp carry
 * that pattern, and the named getters add a fixed header name or SDP position. Missing text, a
 * failed parse and an absent field look the same to the caller: an empty optional. Only callId has
 * a second source, the attribute dictionary.
 */
#include "session/SipMsg.h"

#include <vector>

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include "foundation/Random.h"
#include "sip/Parser.h"

namespace vq::sdk {

const std::string* SipCmdMsg::param(std::string_view key) const {
    // Null also stands for a command without a dictionary, so callers test the pointer before they
    // read through it.
    return paramDict_ ? textFor(*paramDict_, key) : nullptr;
}

namespace {

// libosip2 once per process, its trace output off (answers read here are the peer's).
void initParser() {
    vq::sip::initParser();
}

// Owns one parsed message. Pointers read out of the tree die with this object, so a reader has to
// copy what it returns.
struct SipDoc {
    osip_message_t* m = nullptr;
    ~SipDoc() {
        if (m) osip_message_free(m);
    }
};

struct SdpDoc {
    sdp_message_t* s = nullptr;
    ~SdpDoc() {
        if (s) sdp_message_free(s);
    }
};

// Parses the SIP text; false when it is missing or does not parse.
bool parseSip(const std::optional<std::string>& text, SipDoc& doc) {
    if (!text || text->empty()) return false;
    initParser();
    // Init allocates the tree and parse fills it. When the parse fails, the half-filled tree is
    // still owned by doc and freed by its destructor.
    if (osip_message_init(&doc.m) != 0) return false;
    return osip_message_parse(doc.m, text->data(), text->size()) == 0;
}

// libosip2's SDP parser can step past the terminating NUL on some malformed line endings
// (found by fuzzing); it is handed a copy with a run of NULs behind the text, so such a step
// still lands on a terminator inside the buffer.
constexpr size_t kParserPadding = 16;

bool parseSdp(const std::optional<std::string>& text, SdpDoc& doc) {
    if (!text || text->empty()) return false;
    initParser();
    // The SDP parser takes no length and stops at a NUL, so the text needs a terminated, writable
    // copy. A text of 100 bytes gives a buffer of 116, the last 16 of them zero.
    std::vector<char> padded(text->begin(), text->end());
    padded.resize(text->size() + kParserPadding, '\0');
    if (sdp_message_init(&doc.s) != 0) return false;
    return sdp_message_parse(doc.s, padded.data()) == 0;
}

// The item read from the parsed SIP text; none when the text is missing or does not parse.
template <class Read> std::optional<std::string> fromSip(const std::optional<std::string>& text, Read read) {
    SipDoc d;
    if (!parseSip(text, d)) return std::nullopt;
    // The reader runs while d still owns the tree; the string it returns is a copy and outlives
    // it.
    return read(d.m);
}

// The same for the SDP text.
template <class Read> std::optional<std::string> fromSdp(const std::optional<std::string>& text, Read read) {
    SdpDoc d;
    if (!parseSdp(text, d)) return std::nullopt;
    return read(d.s);
}

// Turns a C string from the parser into an owned one. Null must be caught first because
// std::string cannot be built from it; an empty string stays a present, empty value.
std::optional<std::string> opt(const char* s) {
    if (!s) return std::nullopt;
    return std::string(s);
}

// Splits at every separator, keeping empty parts, the way the frame size is read.
std::vector<std::string> splitAll(const std::string& s, char sep) {
    // "640-480" gives "640" and "480", "640" gives one part, and an empty string gives one empty
    // part, so the result has at least one element.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Field 0 (width) or 1 (height) of a frame size written "<width>-<height>".
std::optional<std::string> frameSizePart(const std::optional<std::string>& size, size_t index) {
    if (!size) return std::nullopt;
    auto parts = splitAll(*size, '-');
    // Without a separator neither half is returned, not even the width. Further parts are ignored:
    // "640-480-30" still reads as 640 and 480.
    if (parts.size() < 2) return std::nullopt;
    return parts[index];
}

} // namespace

std::optional<std::string> SipRespMsg::callId() const {
    SipDoc d;
    if (parseSip(sipMsgStr_, d)) {
        osip_call_id_t* c = osip_message_get_call_id(d.m);
        if (c && c->number) {
            std::string id = c->number;
            if (c->host) id += std::string("@") + c->host;
            return id;
        }
    }
    // Results made by SipOperation::reportFailure carry no SIP text, only the command's
    // dictionary, so their call id comes from here.
    return optTextFor(attrDict_, "callid");
}

std::optional<std::string> SipRespMsg::cseq() const {
    return fromSip(sipMsgStr_, [](osip_message_t* m) -> std::optional<std::string> {
        osip_cseq_t* c = osip_message_get_cseq(m);
        return c ? opt(c->number) : std::nullopt;
    });
}

std::optional<std::string> SipRespMsg::method() const {
    return fromSip(sipMsgStr_, [](osip_message_t* m) -> std::optional<std::string> {
        // The start line of a SIP response names no method; the CSeq header repeats the one of the
        // request being answered.
        osip_cseq_t* c = osip_message_get_cseq(m);
        return c ? opt(c->method) : std::nullopt;
    });
}

std::optional<std::string> SipRespMsg::fromUser() const {
    return fromSip(sipMsgStr_, [](osip_message_t* m) -> std::optional<std::string> {
        osip_from_t* f = osip_message_get_from(m);
        return (f && f->url) ? opt(f->url->username) : std::nullopt;
    });
}

std::optional<std::string> SipRespMsg::headAttributeForName(std::string_view name) const {
    return headAttributeForName(name, 0);
}

std::optional<std::string> SipRespMsg::headAttributeForName(std::string_view name, int inPostion) const {
    // Position 0 is the first header of that name, 1 the second, and so on.
    if (inPostion < 0) return std::nullopt;
    return fromSip(sipMsgStr_, [&](osip_message_t* m) -> std::optional<std::string> {
        osip_header_t* h = nullptr;
        // A string_view need not end in a NUL, which the C call relies on, hence the copy.
        std::string n(name);
        if (osip_message_header_get_byname(m, n.c_str(), inPostion, &h) < 0 || !h) return std::nullopt;
        return opt(h->hvalue);
    });
}

std::optional<std::string> SipRespMsg::bodyType() const {
    return fromSip(sipMsgStr_, [](osip_message_t* m) -> std::optional<std::string> {
        osip_content_type_t* ct = osip_message_get_content_type(m);
        if (!ct) return std::nullopt;
        char* s = nullptr;
        if (osip_content_type_to_str(ct, &s) != 0 || !s) return std::nullopt;
        std::string out = s;
        // The library allocated this text for the caller, so it goes back through the library's
        // own free once copied.
        osip_free(s);
        return out;
    });
}

std::optional<std::string> SipRespMsg::body() const {
    return fromSip(sipMsgStr_, [](osip_message_t* m) -> std::optional<std::string> {
        osip_body_t* b = nullptr;
        if (osip_message_get_body(m, 0, &b) < 0 || !b || !b->body) return std::nullopt;
        // Built from the stated length, so a NUL inside the body does not cut it short. Only the
        // first body part is read, and one that is not valid UTF-8 counts as absent.
        std::string out(b->body, b->length);
        if (!isValidUtf8(out)) return std::nullopt;
        return out;
    });
}

std::optional<std::string> SipRespMsg::audioIp() const {
    // Media are told apart by position alone: index 0 is read as audio and index 1 as video,
    // without a look at the type on the media line.
    return fromSdp(sdpMsgStr_, [](sdp_message_t* s) { return opt(sdp_message_c_addr_get(s, 0, 0)); });
}

std::optional<std::string> SipRespMsg::audioPort() const {
    return fromSdp(sdpMsgStr_, [](sdp_message_t* s) { return opt(sdp_message_m_port_get(s, 0)); });
}

std::optional<std::string> SipRespMsg::videoIp() const {
    return fromSdp(sdpMsgStr_, [](sdp_message_t* s) { return opt(sdp_message_c_addr_get(s, 1, 0)); });
}

std::optional<std::string> SipRespMsg::videoPort() const {
    return fromSdp(sdpMsgStr_, [](sdp_message_t* s) { return opt(sdp_message_m_port_get(s, 1)); });
}

std::optional<std::string> SipRespMsg::rtpSesionId() const {
    return fromSdp(sdpMsgStr_, [](sdp_message_t* s) { return opt(sdp_message_o_sess_id_get(s)); });
}

std::optional<std::string> SipRespMsg::attributeFieldInMedia(int media, int andPosition) const {
    // Media -1 means the session-level attributes, those before the first media line; 0 and up
    // count the media lines. Attribute positions start at 0 in each section.
    if (media < -1 || andPosition < 0) return std::nullopt;
    return fromSdp(sdpMsgStr_,
                   [&](sdp_message_t* s) { return opt(sdp_message_a_att_field_get(s, media, andPosition)); });
}

std::optional<std::string> SipRespMsg::attributeValueInMedia(int media, int andPosition) const {
    if (media < -1 || andPosition < 0) return std::nullopt;
    return fromSdp(sdpMsgStr_,
                   [&](sdp_message_t* s) { return opt(sdp_message_a_att_value_get(s, media, andPosition)); });
}

std::optional<std::string> SipRespMsg::expire() const {
    return headAttributeForName("Expires");
}
std::optional<std::string> SipRespMsg::forwardFlags() const {
    return headAttributeForName("Forward-Flags");
}
std::optional<std::string> SipRespMsg::linkId() const {
    // The values from here down depend on the order of the peer's attribute lines, not on their
    // names. One line added in front shifts the meaning of those after it.
    return attributeValueInMedia(-1, 0);
}
std::optional<std::string> SipRespMsg::securityInfo() const {
    return attributeValueInMedia(-1, 4);
}
std::optional<std::string> SipRespMsg::audioState() const {
    return attributeValueInMedia(0, 1);
}

bool SipRespMsg::audioOn() const {
    auto s = audioState();
    // A missing state reads as off, as does any text other than exactly "1".
    return s && *s == "1";
}

std::optional<std::string> SipRespMsg::videoWidth() const {
    // The second attribute of the second media holds both dimensions; a value of "1280-720" gives
    // "1280" here and "720" for the height.
    return frameSizePart(attributeValueInMedia(1, 1), 0);
}

std::optional<std::string> SipRespMsg::videoHeight() const {
    return frameSizePart(attributeValueInMedia(1, 1), 1);
}

std::optional<std::string> SipRespMsg::framerate() const {
    return attributeValueInMedia(1, 2);
}
std::optional<std::string> SipRespMsg::fres() const {
    return attributeValueInMedia(1, 3);
}
std::optional<std::string> SipRespMsg::quality() const {
    return attributeValueInMedia(1, 4);
}
std::optional<std::string> SipRespMsg::bitrate() const {
    return attributeValueInMedia(1, 5);
}

} // namespace vq::sdk
