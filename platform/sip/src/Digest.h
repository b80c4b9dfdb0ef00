#pragma once
// HTTP digest (RFC 2617) as SIP uses it: MD5, qop "auth" or none.
#include <string>

namespace vq::sip {

std::string md5Hex(const std::string& text);

struct DigestInput {
    std::string ha1;      // MD5(user:realm:password) in hex, or the caller's precomputed value
    std::string nonce;
    std::string method;
    std::string uri;
    std::string qop;      // "auth" or empty
    std::string nc;       // 8 hex digits, with qop
    std::string cnonce;   // with qop
};

// The request-digest of RFC 2617 3.2.2.1 (hex).
std::string digestResponse(const DigestInput& in);

// Removes one pair of surrounding double quotes, if present.
std::string unquote(const char* s);

// True when a qop-options value (quoted, comma separated) offers "auth".
bool qopOffersAuth(const std::string& qopOptions);

} // namespace vq::sip
