#include "media/Audio.h"

#include "CodeNames.h"

#include <array>
#include <cstdint>

namespace {

// G.711 A-law works on 13-bit magnitudes: segment 0 and 1 have steps of 2, every later segment
// doubles the step. A code decodes to the middle of its interval; even bits are inverted on the
// line (XOR 0x55) and the top bit is set for positive values.
constexpr std::int16_t decodeOne(std::uint8_t code) {
    const int c = code ^ 0x55;
    const int segment = (c >> 4) & 7;
    const int mantissa = c & 15;
    const int magnitude13 = segment == 0 ? 2 * mantissa + 1 : ((2 * mantissa + 33) << (segment - 1));
    const int value = magnitude13 << 3;
    return static_cast<std::int16_t>((c & 0x80) ? value : -value);
}

// The code of the interval a 13-bit magnitude falls in (the input is truncated, not rounded).
constexpr std::uint8_t encodeMagnitude(int magnitude13, bool positive) {
    int segment = 0;
    while (segment < 7 && magnitude13 >= (32 << segment))
        ++segment;
    const int mantissa = segment == 0 ? magnitude13 >> 1 : (magnitude13 >> segment) & 15;
    const int c = (positive ? 0x80 : 0) | segment << 4 | mantissa;
    return static_cast<std::uint8_t>(c ^ 0x55);
}

struct Tables {
    std::array<std::int16_t, 256> decode{};
    // Indexed by the 16-bit sample shifted right by 3, plus 4096: negative samples are taken as
    // the magnitude of their ones' complement, so -1 to -8 share the first negative interval.
    std::array<std::uint8_t, 8192> encode{};
};

constexpr Tables makeTables() {
    Tables t;
    for (int c = 0; c < 256; ++c)
        t.decode[c] = decodeOne(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 8192; ++i) {
        const int shifted = i - 4096;
        t.encode[i] = shifted >= 0 ? encodeMagnitude(shifted, true) : encodeMagnitude(-shifted - 1, false);
    }
    return t;
}

constexpr Tables kTables = makeTables();

} // namespace

AUDIO_API int32_t ALawEncode(const int16_t* pcm, int32_t count, uint8_t* alaw) {
    if (!pcm || !alaw || count < 0) return AUDIO_ERR_ARG;
    for (int32_t i = 0; i < count; ++i)
        alaw[i] = kTables.encode[(pcm[i] >> 3) + 4096];
    return count;
}

AUDIO_API int32_t ALawDecode(const uint8_t* alaw, int32_t count, int16_t* pcm) {
    if (!pcm || !alaw || count < 0) return AUDIO_ERR_ARG;
    for (int32_t i = 0; i < count; ++i)
        pcm[i] = kTables.decode[alaw[i]];
    return count;
}

AUDIO_API const char* AudioErrorName(int32_t code) {
    switch (code) {
        VQ_MEDIA_NAME_CASE(AUDIO_OK)
        VQ_MEDIA_NAME_CASE(AUDIO_ERR_ARG)
    default:
        return "unknown";
    }
}
