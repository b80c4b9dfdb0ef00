#include <cstring>

#include "foundation/Random.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

// These values protect the call (the video security nonce, ports, identifiers): they come from the
// kernel's CSPRNG, never from a generator seeded with the time.

namespace {

constexpr int32_t kRandomPortSpan = kRandomPortLast - kRandomPortFirst + 1; // 16383

uint8_t randomByte() {
    uint8_t b = 0;
    vq::randomBytes(&b, 1);
    return b;
}

} // namespace

int32_t ChooseRandomPort(void) {
    // A 15-bit draw scaled as the ports have always been spread: 16384 + r * 16383 / 32768.
    const uint32_t r = vq::random32() & 0x7FFF;
    return kRandomPortFirst + static_cast<int32_t>(r * kRandomPortSpan / 32768u);
}

char HexDigit(int32_t value, int32_t upperCase) {
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    return (upperCase ? kUpper : kLower)[value & 0xF];
}

int32_t GenerateRandomHex32(char* buffer) {
    if (!buffer) return -1;
    uint8_t bytes[16];
    if (!vq::randomBytes(bytes, sizeof bytes)) return -1;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        buffer[2 * i] = HexDigit(bytes[i] >> 4, 0);
        buffer[2 * i + 1] = HexDigit(bytes[i], 0);
    }
    memset(bytes, 0, sizeof bytes);
    return 0;
}

int32_t GenerateRandomHex(char* buffer, int32_t length) {
    if (!buffer || length <= 0) return -1;
    memset(buffer, 0, static_cast<size_t>(length));
    const int32_t digits = length - 1;
    for (int32_t i = 0; i < digits; i += 2) {
        const uint8_t c = randomByte();
        buffer[i] = HexDigit(c >> 4, 0);
        if (i + 1 < digits) buffer[i + 1] = HexDigit(c, 0);
    }
    return 0;
}

uint32_t GenerateRandomWord(void) {
    return vq::random32();
}

int32_t ContainsForbiddenChars(const char* text, const char* forbidden) {
    if (!text) return 0;
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return -1;
        if (forbidden && forbidden[0] && strchr(forbidden, *p)) return -1;
    }
    return 0;
}
