/*
 * Cuts C strings into caller-owned buffers and turns short texts or numbers into flags and
 * indexes. The two splitters first empty their output buffers, then fill them through one bounded
 * copy, so a piece too long for its buffer is cut but still terminated. Because of that early
 * clearing, an output buffer must not overlap the input text.
 */
#include "shell/Splitters.h"

#include <cstring>
#include <new>
#include <string>

namespace {

void clear(char* buffer, int32_t size) {
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
}

// At most size - 1 bytes of [text, text + n), terminated.
void copyCut(char* buffer, int32_t size, const char* text, size_t n) {
    if (!buffer || size <= 0) return;
    size_t keep = n < static_cast<size_t>(size - 1) ? n : static_cast<size_t>(size - 1);
    std::memcpy(buffer, text, keep);
    buffer[keep] = '\0';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// The separator is matched as a whole string, and the result points into text just past it, ready
// to be passed in again: "a;b" with ";" gives piece "a" and a pointer to "b"; the next call gives
// "b" and null.
const char* SplitFirstToken(const char* text, const char* separator, char* piece, int32_t pieceSize) {
    clear(piece, pieceSize);
    if (!text || !*text) return nullptr;
    if (!separator || !*separator) {
        copyCut(piece, pieceSize, text, std::strlen(text));
        return nullptr;
    }
    const char* found = std::strstr(text, separator);
    if (!found) {
        copyCut(piece, pieceSize, text, std::strlen(text));
        return nullptr;
    }
    copyCut(piece, pieceSize, text, static_cast<size_t>(found - text));
    return found + std::strlen(separator);
}

// Here separators is a set of single characters. Leading ones are skipped, but just one is dropped
// between key and value, so "=a==b" with "=" gives key "a" and value "=b".
int32_t SplitKeyValue(const char* text, const char* separators, char* key, int32_t keySize, char* value,
                      int32_t valueSize) {
    clear(key, keySize);
    clear(value, valueSize);
    if (!text || !*text) return 0;
    std::string copy;
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!separators || !*separators) {
        copyCut(key, keySize, copy.data(), copy.size());
        return 0;
    }
    size_t start = copy.find_first_not_of(separators);
    if (start == std::string::npos) { // separators only: the key is the text whole
        copyCut(key, keySize, copy.data(), copy.size());
        return 0;
    }
    size_t end = copy.find_first_of(separators, start);
    if (end == std::string::npos) {
        copyCut(key, keySize, copy.data() + start, copy.size() - start);
        return 0;
    }
    copyCut(key, keySize, copy.data() + start, end - start);
    copyCut(value, valueSize, copy.data() + end + 1, copy.size() - end - 1);
    return 0;
}

// Text without a 0x prefix returns 0 and leaves flags untouched. Digits are read from the fifth
// character on, so "0x0005" reads "05" and sets flags to 1, 0, 1, 0.
int32_t ParseFlagWord(const char* text, int32_t flags[4]) {
    if (!text || !*text || !flags) return -1;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    uint64_t n = 0;
    if (std::strlen(text) > 4) {
        // As a number reader would: hexadecimal digits up to the first other character, held at the
        // largest value rather than wrapped.
        for (const char* p = text + 4; hexDigit(*p) >= 0; ++p)
            n = n > (UINT64_MAX >> 4) ? UINT64_MAX : (n << 4) | static_cast<uint64_t>(hexDigit(*p));
    }
    for (int bit = 0; bit < 4; ++bit)
        flags[bit] = (n & (uint64_t{1} << bit)) != 0 ? 1 : 0;
    return 0;
}

bool IsNullMarker(const char* text) {
    return text && std::strcmp(text, "<NULL>") == 0;
}

int32_t BitrateToComboIndex(int32_t kbps) {
    static const int32_t kRates[] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};
    for (int32_t i = 0; i < 10; ++i)
        if (kRates[i] == kbps) return i;
    // An unlisted rate shares index 0 with 128.
    return 0;
}
