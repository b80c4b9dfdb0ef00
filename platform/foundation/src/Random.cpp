/*
 * Draws random bytes from the kernel with getrandom, shapes them into integers, lowercase hex and
 * version 4 UUIDs, and decodes and checks UTF-8. The random functions all draw through
 * randomBytes, while isValidUtf8 steps through a string by the lengths utf8SequenceAt returns. No
 * state is kept between calls.
 */
#include "foundation/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace vq {

bool randomBytes(void* buf, size_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop goes on with the rest.
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t random32() {
    uint32_t v = 0;
    randomBytes(&v, sizeof v);
    return v;
}

std::string randomHex(size_t bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(bytes * 2);
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t x = 0;
        randomBytes(&x, 1);
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

std::array<uint8_t, 16> uuid16() {
    std::array<uint8_t, 16> u{};
    randomBytes(u.data(), u.size());
    u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40); // version 4
    u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

std::string uuidString(const std::array<uint8_t, 16>& u) {
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0], u[1],
                  u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return out;
}

// Returns the sequence's length, or 0 if it is malformed, with cpOut left untouched. i must be
// below s.size(). Bytes E2 82 AC start with cp 0x02, then give 0x82, then 0x20AC, and return 3.
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t* cpOut) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
        len = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > s.size() - i) return 0;
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<uint8_t>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Two-byte ones need no test, as
    // leads C0 and C1 are already refused.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    *cpOut = cp;
    return len;
}

bool isValidUtf8(std::string_view s) {
    uint32_t cp;
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = utf8SequenceAt(s, i, &cp)) == 0) return false;
    return true;
}

} // namespace vq
