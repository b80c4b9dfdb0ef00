// The engine's G.711 A-law calls, over the Audio library's coder.
#pragma once

#include <cstdint>

// Encodes min(byteCount / 2, outputSize) 16-bit samples into A-law bytes: their number, -1 for a
// missing pointer or a negative count or size.
int32_t EncodeALaw(const int16_t* samples, int32_t byteCount, uint8_t* output, int32_t outputSize);
// Decodes count A-law bytes into count samples: count, -1 for a missing pointer or a negative count.
int32_t DecodeALaw(const uint8_t* alaw, int16_t* samples, int32_t count);
