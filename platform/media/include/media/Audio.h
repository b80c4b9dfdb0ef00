// Audio: ITU-T G.711 A-law, 16-bit linear PCM to 8-bit codes and back.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define AUDIO_API extern "C" __attribute__((visibility("default")))
#else
#define AUDIO_API __attribute__((visibility("default")))
#endif

#define AUDIO_OK 0
#define AUDIO_ERR_ARG (-1) // missing pointer or negative count

// Encodes count samples into count A-law bytes; returns count, or AUDIO_ERR_ARG.
AUDIO_API int32_t ALawEncode(const int16_t* pcm, int32_t count, uint8_t* alaw);
// Decodes count A-law bytes into count samples; returns count, or AUDIO_ERR_ARG.
AUDIO_API int32_t ALawDecode(const uint8_t* alaw, int32_t count, int16_t* pcm);

AUDIO_API const char* AudioErrorName(int32_t code);
