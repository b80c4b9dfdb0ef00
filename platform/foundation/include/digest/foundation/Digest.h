#pragma once
// HTTP digest and basic authentication (RFC 2617) as HTTP and SIP both use it: the challenge of a
// WWW-Authenticate or Proxy-Authenticate value, and the Authorization value that answers it.
// Digest with MD5 or MD5-sess, qop "auth" or none; MD5 through platform/crypto.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::digest {

struct Challenge {
    std::string scheme;                                      // as written
    std::vector<std::pair<std::string, std::string>> params; // names lower-cased, values unquoted
    std::optional<std::string> param(std::string_view name) const;
};

// Parses one challenge value ("Digest realm=\"x\", nonce=...", "Basic realm=..."). Strict: nothing
// for anything that is not a token followed by comma-separated token=value pairs.
std::optional<Challenge> parseChallenge(std::string_view value);

// Lower-case hex MD5.
std::string md5Hex(std::string_view data);

struct Credentials {
    std::string user;     // the user name sent
    std::string password; // for HA1 = MD5(user:realm:password)
    std::string ha1;      // when not empty, taken as HA1 as given (the password is not used)
};

// The request-digest of RFC 2617 3.2.2.1 from HA1 (hex); qop is "auth" or empty.
std::string requestDigest(std::string_view ha1, std::string_view nonce, std::string_view nc, std::string_view cnonce,
                          std::string_view qop, std::string_view method, std::string_view uri);

// The Authorization value answering ch for method and uri, or nothing when the challenge cannot be
// answered (unknown scheme or algorithm, only qop auth-int, a text with control characters).
std::optional<std::string> authorization(const Challenge& ch, const Credentials& cred, std::string_view method,
                                         std::string_view uri, std::string_view cnonce, uint32_t nc);

} // namespace vq::digest
