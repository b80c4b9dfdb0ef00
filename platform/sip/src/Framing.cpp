#include "Framing.h"

#include <cstring>
#include <string>
#include <string_view>

namespace vq::sip {

namespace {

bool allDigits(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The stack only looks at messages that carry what every later step reads.
bool wellFormed(const osip_message_t* m) {
    if (!m->call_id || !m->call_id->number || !m->cseq || !m->cseq->method || !allDigits(m->cseq->number)) return false;
    if (std::strlen(m->cseq->number) > 9) return false;
    if (!m->from || !m->from->url || !m->to || !m->to->url) return false;
    const osip_via_t* v = topVia(m);
    if (!v || !v->host || !v->protocol) return false;
    if (MSG_IS_RESPONSE(m)) return m->status_code >= 100 && m->status_code <= 699;
    if (!m->sip_method || !m->req_uri) return false;
    return std::strcmp(m->sip_method, m->cseq->method) == 0;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view kSipVersion = "SIP/2.0";

// The SIP-Version token is case-insensitive (RFC 3261 7.1): on the start line (a status line's
// first token, a request line's last) it is written in the one form libosip2 tells a response
// by and the checks below compare with. Any other version is left for them to refuse.
void normalizeVersion(std::string& head) {
    const size_t start = head.find_first_not_of("\r\n");
    if (start == std::string::npos) return;
    size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    if (end > start && head[end - 1] == '\r') --end;
    const std::string_view line(head.data() + start, end - start);
    const size_t n = kSipVersion.size();
    if (line.size() <= n) return;
    if (line[n] == ' ' && iequals(line.substr(0, n), kSipVersion))
        head.replace(start, n, kSipVersion);
    else if (line[line.size() - n - 1] == ' ' && iequals(line.substr(line.size() - n), kSipVersion))
        head.replace(start + line.size() - n, n, kSipVersion);
}

enum class Length { None, Valid, Invalid };

// The header part without its Content-Length lines, and what they said. Several lines that
// disagree count as invalid.
Length readLength(std::string_view head, std::string& rest, size_t& value) {
    Length state = Length::None;
    size_t pos = 0;
    while (pos < head.size()) {
        size_t eol = head.find('\n', pos);
        const size_t next = eol == std::string_view::npos ? head.size() : eol + 1;
        std::string_view line = head.substr(pos, next - pos);
        const size_t colon = line.find(':');
        const bool folded = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (colon != std::string_view::npos && !folded) {
            std::string_view name = trim(line.substr(0, colon));
            if (iequals(name, "Content-Length") || iequals(name, "l")) {
                std::string_view v = trim(line.substr(colon + 1));
                while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
                    v.remove_suffix(1);
                v = trim(v);
                size_t n = 0;
                bool ok = !v.empty() && v.size() <= 9;
                for (char ch : v) {
                    if (ch < '0' || ch > '9') ok = false;
                    n = n * 10 + size_t(ch - '0');
                }
                if (!ok || (state == Length::Valid && n != value))
                    state = Length::Invalid;
                else if (state == Length::None) {
                    state = Length::Valid;
                    value = n;
                }
                pos = next;
                continue;
            }
        }
        rest.append(line);
        pos = next;
    }
    return state;
}

} // namespace

FrameResult frameDatagram(const char* buf, size_t len, Frame& out) {
    out = Frame{};
    bool blank = true;
    for (size_t i = 0; i < len && blank; ++i)
        blank = buf[i] == '\r' || buf[i] == '\n' || buf[i] == ' ' || buf[i] == '\t';
    if (blank) return FrameResult::KeepAlive;

    const std::string_view data(buf, len);
    size_t headEnd = data.find("\r\n\r\n");
    size_t bodyStart;
    if (headEnd != std::string_view::npos) {
        bodyStart = headEnd + 4;
        headEnd += 2; // keep the last header line's CRLF
    } else if ((headEnd = data.find("\n\n")) != std::string_view::npos) {
        bodyStart = headEnd + 2;
        headEnd += 1;
    } else {
        headEnd = bodyStart = len;
    }
    const std::string_view head = data.substr(0, headEnd);
    // The header part is text; a NUL there is no SIP (libosip2 would stop reading at it).
    if (head.find('\0') != std::string_view::npos) return FrameResult::Malformed;
    std::string_view body = data.substr(bodyStart);

    std::string text;
    text.reserve(len + 32);
    size_t length = 0;
    const Length state = readLength(head, text, length);
    bool badLength = state == Length::Invalid;
    if (state == Length::Valid) {
        if (length > body.size())
            badLength = true;
        else
            body = body.substr(0, length); // bytes beyond the body are not part of the message
    }
    if (badLength) body = {};
    normalizeVersion(text);
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text.append(body);

    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return FrameResult::Malformed;
    MessagePtr msg(m);
    if (osip_message_parse(m, text.data(), text.size()) != 0 || !wellFormed(m)) return FrameResult::Malformed;
    // libosip2 keeps a body only under a Content-Type; the bytes are the message's all the same.
    if (!body.empty() && osip_list_size(&m->bodies) == 0 && osip_message_set_body(m, body.data(), body.size()) != 0)
        return FrameResult::Malformed;
    if (MSG_IS_RESPONSE(m)) {
        // A broken answer cannot be refused: it is dropped.
        if (badLength || !m->sip_version || kSipVersion != m->sip_version) return FrameResult::Malformed;
    } else if (!m->sip_version || kSipVersion != m->sip_version) {
        out.refuse = 505;
    } else if (badLength) {
        out.refuse = 400;
    }
    out.msg = std::move(msg);
    return FrameResult::Message;
}

} // namespace vq::sip
