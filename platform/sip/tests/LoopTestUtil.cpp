/*
 * Builds SIP requests and answers as plain text and reads fields back by string search, with no
 * SIP parser in between. Request text is joined from the given fields unchecked, so a test can
 * write mismatched values on purpose. An answer takes its identifying headers from the request
 * text it replies to, and the readers sort a datagram by its first line.
 */
#include "LoopTestUtil.h"

#include <osipparser2/osip_parser.h>

#include <cctype>
#include <cstdlib>

namespace loopt {

std::string requestText(const Request& r, const std::string& from, const std::string& to) {
    const std::string uri = r.uri.empty() ? "sip:me@" + to : r.uri;
    std::string s = r.method + " " + uri + " " + r.version + "\r\n";
    s += "Via: SIP/2.0/UDP " + from + ";branch=" + r.branch + "\r\n";
    s += "From: <sip:peer@" + from + ">;tag=" + r.fromTag + "\r\n";
    s += "To: <sip:me@" + to + ">" + (r.toTag.empty() ? "" : ";tag=" + r.toTag) + "\r\n";
    s += "Call-ID: " + r.callId + "\r\n";
    // A set cseqMethod may contradict the request line, such as "1 INVITE" in a MESSAGE.
    s += "CSeq: " + std::to_string(r.cseq) + " " + (r.cseqMethod.empty() ? r.method : r.cseqMethod) + "\r\n";
    s += "Contact: <sip:peer@" + from + ">\r\nMax-Forwards: 70\r\n";
    for (const auto& h : r.headers)
        s += h + "\r\n";
    if (!r.contentType.empty()) s += "Content-Type: " + r.contentType + "\r\n";
    s += "Content-Length: " + (r.contentLength.empty() ? std::to_string(r.body.size()) : r.contentLength) + "\r\n\r\n";
    return s + r.body;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The header lines of a datagram (up to its blank line).
std::vector<std::string> lines(const std::string& d) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < d.size()) {
        size_t eol = d.find("\r\n", pos);
        if (eol == std::string::npos) eol = d.size();
        // An empty line ends the headers, so body text is never taken for a header.
        if (eol == pos) break;
        out.push_back(d.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return out;
}

} // namespace

std::string answerText(const std::string& req, int status, const std::string& toTag,
                       const std::vector<std::string>& headers, const std::string& body) {
    const char* reason = osip_message_get_reason(status);
    std::string s = "SIP/2.0 " + std::to_string(status) + " " + (reason ? reason : "Unknown") + "\r\n";
    const auto ls = lines(req);
    // Starts at 1 to skip the request line. Copied headers keep their order, which matters when
    // there are several Via lines.
    for (size_t i = 1; i < ls.size(); ++i) {
        const std::string name = lower(ls[i].substr(0, ls[i].find(':')));
        if (name == "via" || name == "from" || name == "call-id" || name == "cseq" || name == "record-route")
            s += ls[i] + "\r\n";
        else if (name == "to")
            s += ls[i] + (toTag.empty() || ls[i].find(";tag=") != std::string::npos ? "" : ";tag=" + toTag) + "\r\n";
    }
    for (const auto& h : headers)
        s += h + "\r\n";
    s += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return s + body;
}

int statusOf(const std::string& d) {
    if (d.rfind("SIP/2.0 ", 0) != 0) return 0;
    // The prefix is 8 characters long and atoi stops at the next space: "SIP/2.0 403 Forbidden"
    // gives 403.
    return std::atoi(d.c_str() + 8);
}

std::string methodOf(const std::string& d) {
    if (statusOf(d) != 0) return {};
    // Text without a space comes back whole, so a bare CRLF keep-alive matches no method name.
    return d.substr(0, d.find(' '));
}

std::string headerOf(const std::string& d, const std::string& name) {
    const std::string want = lower(name);
    for (const auto& l : lines(d)) {
        const size_t colon = l.find(':');
        if (colon == std::string::npos || lower(l.substr(0, colon)) != want) continue;
        size_t v = colon + 1;
        while (v < l.size() && l[v] == ' ')
            ++v;
        return l.substr(v);
    }
    return {};
}

} // namespace loopt
