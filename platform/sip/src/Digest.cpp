/*
 * Computes the digest authentication response with MD5 from osipparser2 and reads the header
 * values around it. digestResponse joins a ready HA1 with the hash of method and URI;
 * qopOffersAuth, with unquote, tells whether a challenge offers the auth mode.
 */
#include "Digest.h"

#include <osipparser2/osip_md5.h>

#include <cstring>

namespace vq::sip {

std::string md5Hex(const std::string& text) {
    osip_MD5_CTX ctx;
    unsigned char out[16];
    osip_MD5Init(&ctx);
    osip_MD5Update(&ctx, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                   static_cast<unsigned int>(text.size()));
    osip_MD5Final(out, &ctx);
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(32);
    for (unsigned char c : out) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

std::string digestResponse(const DigestInput& in) {
    const std::string ha2 = md5Hex(in.method + ":" + in.uri);
    // Without a qop, nc and cnonce stay out of the hash, as in the older form of the scheme.
    if (in.qop.empty()) return md5Hex(in.ha1 + ":" + in.nonce + ":" + ha2);
    return md5Hex(in.ha1 + ":" + in.nonce + ":" + in.nc + ":" + in.cnonce + ":" + in.qop + ":" + ha2);
}

std::string unquote(const char* s) {
    if (!s) return {};
    size_t n = std::strlen(s);
    if (n >= 2 && s[0] == '"' && s[n - 1] == '"') return std::string(s + 1, n - 2);
    return std::string(s, n);
}

bool qopOffersAuth(const std::string& qopOptions) {
    const std::string v = unquote(qopOptions.c_str());
    size_t i = 0;
    while (i <= v.size()) {
        size_t j = v.find(',', i);
        if (j == std::string::npos) j = v.size();
        size_t a = i, b = j;
        while (a < b && (v[a] == ' ' || v[a] == '\t')) ++a;
        while (b > a && (v[b - 1] == ' ' || v[b - 1] == '\t')) --b;
        // The whole trimmed piece must match: in "auth-int, auth" the first piece fails and the
        // second succeeds.
        if (v.compare(a, b - a, "auth") == 0) return true;
        i = j + 1;
    }
    return false;
}

} // namespace vq::sip
