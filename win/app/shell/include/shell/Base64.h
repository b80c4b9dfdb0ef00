// Base64 of the application (standard alphabet, "=" padding), with the decoder's own rules for
// the texts it is given: a "+ " prefix is passed over, and a padded group does not end the text.
#pragma once

#include <cstdint>

// 0, or -2 when outSize is below the encoded length 4 x ceil(length / 3); that length is stored
// through outLength in both cases when it is given. The text is NUL-terminated only when outSize
// is above the encoded length. -1 for absent data (with a length) or output, or a negative length.
int32_t EncodeBase64(const void* data, int32_t length, char* out, int32_t outSize, int32_t* outLength);

// Decodes the length / 4 groups of four characters of text into out and NUL-terminates it; the
// byte count goes through outLength. -1 for an absent text or output, a text starting (after the
// prefix) with a carriage return, a character outside the alphabet (or "=" in a group's first two
// places), or an output of outSize bytes too small for the bytes and their NUL.
int32_t DecodeBase64(const char* text, int32_t length, unsigned char* out, int32_t outSize, int32_t* outLength);
