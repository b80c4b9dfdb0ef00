/*
 * Wraps the A-law converters so that bad arguments or a short conversion return -1, otherwise the
 * sample count.
 */
#include "engine/ALawCodec.h"

#include "media/Audio.h"

int32_t EncodeALaw(const int16_t* samples, int32_t byteCount, uint8_t* output, int32_t outputSize) {
    if (!samples || !output || byteCount < 0 || outputSize < 0) return -1;
    // Two input bytes make one output byte: 321 bytes with room for 200 give 160, dropping the odd
    // byte.
    const int32_t count = byteCount / 2 < outputSize ? byteCount / 2 : outputSize;
    return ALawEncode(samples, count, output) == count ? count : -1;
}

int32_t DecodeALaw(const uint8_t* alaw, int16_t* samples, int32_t count) {
    if (!alaw || !samples || count < 0) return -1;
    return ALawDecode(alaw, count, samples) == count ? count : -1;
}
