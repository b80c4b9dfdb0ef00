/*
 * Builds OAuth 1.0 request signatures with HMAC-SHA1, along with the form and percent coding they
 * rest on. sign gathers the protocol parameters, has signatureBaseString turn them, the body and
 * the URL's query into one canonical text, and passes that to hmacSha1Signature; the result goes
 * into an Authorization header. The server rebuilds the same text, so encoding, sort order and URL
 * form have to agree byte for byte. The functions share no state, and nonce and time are
 * arguments, so equal input gives an equal signature.
 */
#include "app/social/OAuth1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

#include "foundation/Random.h"

namespace vq::app::oauth1 {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Works on bytes, so a UTF-8 "é" becomes %C3%A9. A space becomes %20, not "+", and the hex digits
// are upper case, as OAuth signatures require.
std::string percentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An incomplete or non-hex escape is kept as it stands: "100%" and "%zz" come out
        // unchanged. Skipping the two digits also keeps a decoded "+" from turning into a space,
        // so "a%2Bb+c" gives "a+b c" when plusIsSpace is set.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && s[i] == '+') ? ' ' : s[i];
    }
    return out;
}

// Order and duplicates are kept, empty pairs are dropped, and only the first "=" splits:
// "a=1&&b&c=x=y" gives a with "1", b with an empty value and c with "x=y".
Params parseForm(std::string_view form) {
    Params out;
    size_t pos = 0;
    while (pos <= form.size() && !form.empty()) {
        size_t amp = form.find('&', pos);
        if (amp == std::string_view::npos) amp = form.size();
        const std::string_view pair = form.substr(pos, amp - pos);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(percentDecode(pair, true), std::string{});
            else
                out.emplace_back(percentDecode(pair.substr(0, eq), true), percentDecode(pair.substr(eq + 1), true));
        }
        // At the last pair amp is the form's size, so this step moves pos past it and ends the
        // loop.
        pos = amp + 1;
    }
    return out;
}

std::string formEncode(const Params& params) {
    std::string out;
    for (const auto& [k, v] : params) {
        if (!out.empty()) out += '&';
        out += percentEncode(k) + "=" + percentEncode(v);
    }
    return out;
}

std::string baseUri(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    const size_t slash = rest.find('/');
    std::string authority = lower(rest.substr(0, slash));
    const std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return {};
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    if (authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.resize(authority.size() - defaultPort.size());
    return scheme + "://" + authority + path;
}

std::string signatureBaseString(std::string_view method, std::string_view url, const Params& params) {
    std::vector<std::pair<std::string, std::string>> enc;
    for (const auto& [k, v] : params)
        enc.emplace_back(percentEncode(k), percentEncode(v));
    // Query parameters are signed too. They are decoded and encoded again, so "+" and "%20" in the
    // URL both end up as %20.
    const size_t q = url.find('?');
    if (q != std::string_view::npos) {
        std::string_view query = url.substr(q + 1);
        query = query.substr(0, query.find('#'));
        for (const auto& [k, v] : parseForm(query))
            enc.emplace_back(percentEncode(k), percentEncode(v));
    }
    // Sorting comes after encoding because OAuth orders the encoded bytes; equal names are ordered
    // by value.
    std::sort(enc.begin(), enc.end());
    std::string norm;
    for (const auto& [k, v] : enc) {
        if (!norm.empty()) norm += '&';
        norm += k + "=" + v;
    }
    std::string m(method);
    for (char& c : m)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return m + "&" + percentEncode(baseUri(url)) + "&" + percentEncode(norm);
}

std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
    // The "&" stays even when there is no token secret yet, as in the first step of a log-in.
    const std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(baseString.data()), baseString.size(), mac, &macLen);
    // Base64 needs four characters per three bytes, plus the NUL that EVP_EncodeBlock writes. For
    // the 20 bytes of SHA-1 that is 4 * 7 + 1 = 29, cut to 28 below.
    std::string out(4 * ((macLen + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(macLen));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// bodyParams are signed but not put in the header, so the caller has to send the same ones in the
// body. Query parameters are read from the URL; passing them here as well would count them twice.
SignedRequest sign(const Credentials& c, std::string_view method, std::string_view url, const Params& bodyParams,
                   const Params& extraOauth, std::string_view nonce, int64_t timestamp) {
    SignedRequest r;
    r.oauth = {{"oauth_consumer_key", c.consumerKey},
               {"oauth_nonce", std::string(nonce)},
               {"oauth_signature_method", "HMAC-SHA1"},
               {"oauth_timestamp", std::to_string(timestamp)}};
    if (!c.token.empty()) r.oauth.emplace_back("oauth_token", c.token);
    r.oauth.emplace_back("oauth_version", "1.0");
    for (const auto& p : extraOauth)
        r.oauth.push_back(p);
    Params all = bodyParams;
    all.insert(all.end(), r.oauth.begin(), r.oauth.end());
    // Added only after signing, since the signature cannot cover itself.
    r.oauth.emplace_back("oauth_signature",
                         hmacSha1Signature(signatureBaseString(method, url, all), c.consumerSecret, c.tokenSecret));
    r.authorization = "OAuth realm=\"\"";
    for (const auto& [k, v] : r.oauth)
        r.authorization += ", " + percentEncode(k) + "=\"" + percentEncode(v) + "\"";
    return r;
}

// sign does not draw a nonce itself; the caller takes a new one for each request, as OAuth expects
// no repeats within a timestamp.
std::string makeNonce() {
    return randomHex(16);
}

} // namespace vq::app::oauth1
