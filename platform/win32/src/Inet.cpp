// Strict IPv4 address text, as Windows' inet_addr reads it.
#include <arpa/inet.h>

#include "Internal.h"

namespace {
// Reads one part at *p; false when there is no valid number there.
bool readPart(const char*& p, uint64_t& value) {
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The zero is not skipped: it counts as a digit, so a plain 0 is valid and 010 is 8.
        base = 8;
    }
    const char* start = p;
    value = 0;
    for (;; ++p) {
        unsigned d;
        char c = *p;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // Refuses 8 and 9 in an octal part.
        if (d >= base) return false;
        value = value * base + d;
        // Checked at each digit, so value cannot overflow 64 bits however long the text is.
        if (value > 0xFFFFFFFFull) return false;
    }
    // Fails for an empty part, as in 1..2 or a bare 0x.
    return p != start;
}
} // namespace

W32_API uint32_t W32inet_addr(const char* text) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    if (!text || !*text) return kNone;
    uint64_t parts[4];
    int n = 0;
    const char* p = text;
    for (;;) {
        // The count is tested first, so a fifth part is never stored.
        if (n == 4 || !readPart(p, parts[n])) return kNone;
        ++n;
        if (*p == '\0') break;
        if (*p != '.') return kNone;
        ++p;
    }
    uint32_t addr = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (parts[i] > 0xFF) return kNone;
        addr |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
    }
    // The last part fills all remaining bytes: with two parts it has 24 bits, so 10.1 is
    // 0x0A000001.
    uint64_t lastMax = n == 1 ? 0xFFFFFFFFull : (1ull << (8 * (5 - n))) - 1;
    if (parts[n - 1] > lastMax) return kNone;
    addr |= static_cast<uint32_t>(parts[n - 1]);
    return htonl(addr);
}
