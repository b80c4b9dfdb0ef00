// Digest and basic authentication for HTTP (the URL loader) and SIP (the user agent): one parser
// of challenges and one builder of their answers.
#include "foundation/Digest.h"

#include <cctype>
#include <cstdio>

#include "crypto/Crypto.h"

namespace vq::digest {

namespace {

// Counted in bytes. A value of exactly 4096 is still parsed, and a longer one is refused by
// parseChallenge before anything is copied out of it.
constexpr size_t kMaxChallengeLen = 4096;

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// holding a byte above 0x7f may give.
bool isTchar(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

void skipOws(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

// Advances i past the longest run of token characters. An empty run returns false with i unmoved,
// which is how parseChallenge notices a missing name or value.
bool readToken(std::string_view s, size_t& i, std::string& out) {
    size_t start = i;
    while (i < s.size() && isTchar(static_cast<unsigned char>(s[i])))
        ++i;
    out.assign(s.substr(start, i - start));
    return i > start;
}

// Expects i on the opening quote and leaves it just past the closing one, with the backslashes
// removed: "a\"b" in the header gives a"b. On false, i and out may already have changed, so the
// caller must give up rather than retry.
bool readQuoted(std::string_view s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\') {
            if (++i >= s.size()) return false;
            c = static_cast<unsigned char>(s[i]);
        }
        // An escaped character passes this check too, so a backslash cannot bring in a CR or LF.
        // Tab is the one control character allowed.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
        out += static_cast<char>(c);
        ++i;
    }
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Stricter than readQuoted: tab counts as a control character here as well.
bool hasCtl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The inverse of readQuoted's unescaping, so a realm or nonce that arrived with escapes goes back
// in an equivalent form.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string base64(std::string_view in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each three bytes become one 24-bit number, cut into four 6-bit indexes: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46 and so "TWFu".
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    // One or two bytes left over are padded to four characters: "M" alone gives indexes 19 and 16,
    // hence "TQ==". An empty input yields an empty string.
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

// Compares exactly, so name must be lower case to match what parseChallenge stores. When a
// parameter is repeated, the first one wins.
std::optional<std::string> Challenge::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return std::nullopt;
}

// Digest realm="x", qop=auth gives the scheme as written and the pairs (realm, x) and (qop, auth).
// A bare scheme is accepted with no parameters. A second challenge in the same value makes the
// whole parse fail, because its scheme is read as a name that no "=" follows.
std::optional<Challenge> parseChallenge(std::string_view s) {
    if (s.size() > kMaxChallengeLen) return std::nullopt;
    Challenge ch;
    size_t i = 0;
    skipOws(s, i);
    if (!readToken(s, i, ch.scheme)) return std::nullopt;
    skipOws(s, i);
    bool first = true;
    while (i < s.size()) {
        if (!first) {
            if (s[i] != ',') return std::nullopt;
            ++i;
            skipOws(s, i);
            if (i >= s.size()) break; // a trailing comma is tolerated
        }
        first = false;
        std::string name, value;
        if (!readToken(s, i, name)) return std::nullopt;
        skipOws(s, i);
        if (i >= s.size() || s[i] != '=') return std::nullopt;
        ++i;
        skipOws(s, i);
        if (i < s.size() && s[i] == '"') {
            if (!readQuoted(s, i, value)) return std::nullopt;
        } else if (!readToken(s, i, value)) {
            return std::nullopt;
        }
        // Only the name is lowered; the value keeps its case because realm and nonce are hashed
        // byte for byte.
        ch.params.emplace_back(lower(name), std::move(value));
        skipOws(s, i);
    }
    return ch;
}

std::string md5Hex(std::string_view data) {
    return crypto::md5Hex(std::string(data));
}

// With a qop the hashed text is ha1:nonce:nc:cnonce:qop:ha2; with an empty one it is
// ha1:nonce:ha2, and nc and cnonce are ignored.
std::string requestDigest(std::string_view ha1, std::string_view nonce, std::string_view nc, std::string_view cnonce,
                          std::string_view qop, std::string_view method, std::string_view uri) {
    const std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
    std::string text = std::string(ha1) + ":" + std::string(nonce) + ":";
    if (!qop.empty()) text += std::string(nc) + ":" + std::string(cnonce) + ":" + std::string(qop) + ":";
    return md5Hex(text + ha2);
}

std::optional<std::string> authorization(const Challenge& ch, const Credentials& cred, std::string_view method,
                                         std::string_view uri, std::string_view cnonce, uint32_t nc) {
    // These strings end up in a single header line or in the hash behind it, and a CR or LF would
    // end that line early.
    if (hasCtl(cred.user) || hasCtl(cred.password) || hasCtl(cred.ha1) || hasCtl(uri)) return std::nullopt;
    std::string scheme = lower(ch.scheme);
    if (scheme == "basic") {
        // The receiver splits user and password at the first colon, so a colon in the user name
        // would move the split. One in the password does no harm.
        if (cred.user.find(':') != std::string::npos) return std::nullopt;
        return "Basic " + base64(cred.user + ":" + cred.password);
    }
    if (scheme != "digest") return std::nullopt;
    auto nonce = ch.param("nonce");
    if (!nonce) return std::nullopt;
    std::string realm = ch.param("realm").value_or("");
    std::string algorithm = lower(ch.param("algorithm").value_or("md5"));
    if (algorithm != "md5" && algorithm != "md5-sess") return std::nullopt;
    bool useQop = false;
    if (auto qop = ch.param("qop")) {
        size_t pos = 0;
        // For "auth-int, auth" the first item does not match and the second does once its blank is
        // trimmed. Using <= lets a trailing comma yield one last empty item, which is skipped. A
        // qop that is present but lacks "auth" gives no answer, while an absent qop selects the
        // older form without nc and cnonce.
        while (pos <= qop->size()) {
            size_t comma = qop->find(',', pos);
            std::string item = lower(qop->substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
            if (a != std::string::npos && item.substr(a, b - a + 1) == "auth") useQop = true;
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        if (!useQop) return std::nullopt; // only auth-int offered
    }
    if (hasCtl(cnonce) || cnonce.find('"') != std::string_view::npos) return std::nullopt;

    // A ready-made ha1 takes precedence over the password. It must have been computed for this
    // same user and realm, since neither is hashed again here.
    std::string ha1 = cred.ha1.empty() ? md5Hex(cred.user + ":" + realm + ":" + cred.password) : cred.ha1;
    // The session variant hashes the first ha1 once more with both nonces, so a supplied cred.ha1
    // is the plain user:realm:password hash in this case too.
    if (algorithm == "md5-sess") ha1 = md5Hex(ha1 + ":" + *nonce + ":" + std::string(cnonce));
    // Eight hex digits and the terminating zero: nc 1 becomes "00000001". The same text goes into
    // the hash and the header, which must agree.
    char ncText[9];
    std::snprintf(ncText, sizeof ncText, "%08x", nc);
    const std::string response = requestDigest(ha1, *nonce, ncText, cnonce, useQop ? "auth" : "", method, uri);

    std::string h = "Digest username=" + quote(cred.user) + ", realm=" + quote(realm) + ", nonce=" + quote(*nonce) +
                    ", uri=" + quote(uri) + ", response=\"" + response + "\"";
    // Echoed only when the challenge named an algorithm; MD5 is otherwise implied and left out.
    if (ch.param("algorithm")) h += ", algorithm=" + std::string(algorithm == "md5" ? "MD5" : "MD5-sess");
    if (auto opaque = ch.param("opaque")) h += ", opaque=" + quote(*opaque);
    if (useQop) h += ", qop=auth, nc=" + std::string(ncText) + ", cnonce=" + quote(cnonce);
    return h;
}

} // namespace vq::digest
