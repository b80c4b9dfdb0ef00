/*
 * Encodes bytes to Base64 and decodes them back, into buffers the caller supplies with their size.
 * Both directions return 0 on success and a negative number on failure.
 */
#include "shell/Base64.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits of an alphabet character, -1 for anything else.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

int32_t EncodeBase64(const void* data, int32_t length, char* out, int32_t outSize, int32_t* outLength) {
    if (length < 0 || (!data && length > 0)) return -1;
    // Rounds up to whole groups of three bytes, four characters each: 4 bytes give 4 * (6 / 3) =
    // 8. The 64-bit arithmetic cannot overflow for an int32_t length.
    int64_t encoded = 4 * ((static_cast<int64_t>(length) + 2) / 3);
    if (encoded > INT32_MAX) return -1;
    // Set before the size check, so a call that returns -2 still tells the caller the size needed,
    // terminator not counted.
    if (outLength) *outLength = static_cast<int32_t>(encoded);
    if (outSize < encoded) return -2;
    if (!out) return -1;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    char* o = out;
    for (int32_t i = 0; i < length; i += 3) {
        int32_t left = length - i;
        // A single byte 0x41 gives the sextets 16 and 16 and then padding: QQ==.
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        if (left > 1) v |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2) v |= in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = left > 2 ? kAlphabet[v & 63] : '=';
    }
    // The terminator is written only if the buffer has a byte to spare; at exactly the encoded
    // size the text is unterminated.
    if (outSize > encoded) *o = '\0';
    return 0;
}

int32_t DecodeBase64(const char* text, int32_t length, unsigned char* out, int32_t outSize, int32_t* outLength) {
    if (!out || !text || length < 0 || outSize < 1) return -1;
    // Characters past the given length read as the terminator: nothing beyond it is touched.
    auto at = [&](int32_t i) -> unsigned char { return i < length ? static_cast<unsigned char>(text[i]) : 0; };
    int32_t pos = 0;
    if (at(0) == '+' && at(1) == ' ') pos = 2; // the group count still comes from the whole length
    if (at(pos) == '\r') return -1;
    int32_t written = 0;
    // A length below 4 runs no group and gives an empty output.
    for (int32_t group = 0; group < length / 4; ++group, pos += 4) {
        int a = sextet(at(pos)), b = sextet(at(pos + 1));
        unsigned char c3 = at(pos + 2), c4 = at(pos + 3);
        int c = c3 == '=' ? 0 : sextet(c3), d = c4 == '=' ? 0 : sextet(c4);
        if (a < 0 || b < 0 || c < 0 || d < 0) return -1;
        int32_t bytes = c3 == '=' ? 1 : c4 == '=' ? 2 : 3;
        if (written + bytes >= outSize) return -1; // room for the bytes and the terminator
        // QQ== gives a = b = 16, so the byte is (16 << 2) | (16 >> 4) = 0x41.
        out[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (bytes > 1) out[written++] = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
        if (bytes > 2) out[written++] = static_cast<unsigned char>(((c & 3) << 6) | d);
    }
    out[written] = '\0';
    if (outLength) *outLength = written;
    return 0;
}
