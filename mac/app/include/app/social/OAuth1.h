#pragma once
// OAuth 1.0a request signing (HMAC-SHA1): the RFC 3986 encoding, the signature base string over
// the request's method, base address and every parameter (query, form body, oauth_*), and the
// Authorization header with an empty realm. Nonces come from the kernel's CSPRNG, times from the
// clock the caller reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::app::oauth1 {

using Params = std::vector<std::pair<std::string, std::string>>;

// Every byte but ALPHA / DIGIT / "-" / "." / "_" / "~" as %XX with upper-case hex.
std::string percentEncode(std::string_view s);
// %XX decoded (a bad escape stays as written); plusIsSpace for form bodies and queries.
std::string percentDecode(std::string_view s, bool plusIsSpace = false);
// "a=1&b=2" into pairs, each decoded (form rules: "+" is a space).
Params parseForm(std::string_view form);
// Pairs encoded and joined as a form body or query.
std::string formEncode(const Params& params);

// scheme://host[:port]/path with scheme and host in lower case, the default port dropped, no
// query or fragment; empty when url is no http(s) address.
std::string baseUri(std::string_view url);
// METHOD&base&normalised-parameters, the parameters being every pair of params plus those of
// url's query.
std::string signatureBaseString(std::string_view method, std::string_view url, const Params& params);
// Base64 of HMAC-SHA1 with key percentEncode(consumerSecret)&percentEncode(tokenSecret).
std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);

struct Credentials {
    std::string consumerKey, consumerSecret;
    std::string token, tokenSecret; // empty before a request token is held
};

struct SignedRequest {
    Params oauth;              // the oauth_* pairs, oauth_signature last
    std::string authorization; // the header value: OAuth realm="", ...
};

// Signs a request whose non-oauth parameters are bodyParams (a form body) and url's query.
// extraOauth adds oauth_callback or oauth_verifier.
SignedRequest sign(const Credentials& c, std::string_view method, std::string_view url, const Params& bodyParams,
                   const Params& extraOauth, std::string_view nonce, int64_t timestamp);
// 32 random hex digits.
std::string makeNonce();

} // namespace vq::app::oauth1
