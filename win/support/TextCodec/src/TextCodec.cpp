/*
 * Converts text between UTF-16, UTF-8 and the ANSI code page, checks and repairs UTF-8, and codes
 * Base64. The two code page conversions go through UTF-16 in temporary buffers: one side is done
 * by the coders here, the other by the Win32 calls, and the result is then cut to the caller's
 * buffer. The check and the repair share one strict test of a sequence, while UTF8ToUnicode is
 * laxer and accepts forms that test rejects. No state is kept between calls; the one allocation
 * that leaves the file is the text from Base64Encode, which goes back through Base64Release.
 */
#include "TextCodec/TextCodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Callers can bind by number, so an ordinal has to stay with its function.
W32_EXPORT_ORDINALS("TextCodec", {{1, "Base64Decode"},
                                  {2, "Base64Encode"},
                                  {3, "Base64Release"},
                                  {4, "EnsureUTF8CharSet"},
                                  {5, "IsUTF8CharSet"},
                                  {6, "LocalCharSetToUTF8"},
                                  {7, "QueryDefaultLocalCharSet"},
                                  {8, "UTF8ToLocalCharSet"},
                                  {9, "UTF8ToUnicode"},
                                  {10, "UnicodeToUTF8"}})

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: 0 to 63, or -1 for a byte outside it, which includes the padding sign.
int b64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Copies the result into the caller's buffer cut to size - 1, always terminated.
void copyCut(const char* src, size_t len, char* dst, int dstSize) {
    if (!dst || dstSize <= 0) return;
    // One byte is kept for the terminator: 20 characters into a buffer of 10 copy 9. The cut
    // counts bytes and can fall inside a multi-byte character.
    size_t n = len < static_cast<size_t>(dstSize - 1) ? len : static_cast<size_t>(dstSize - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Length of the well-formed UTF-8 sequence at p, or 0.
size_t wellFormedAt(const unsigned char* p) {
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t len;
    uint32_t v, min;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards only values above 0x10FFFF,
    // so they fall through to 0.
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, v = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, v = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, v = b & 0x07, min = 0x10000;
    else
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0; // also stops at the terminator
        v = (v << 6) | (p[k] & 0x3F);
    }
    // The minimum catches overlong forms the lead byte lets through: E0 80 80 gives 0, below
    // 0x800. Surrogate values are refused as well.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return len;
}

} // namespace

// A negative count runs to the 0 unit, which is converted and counted too; a positive count may
// end before one and then writes no terminator. Each unit is coded alone, so a surrogate pair
// becomes two sequences of three bytes. Example: 0x20AC gives E2 82 AC.
TEXTCODEC_API int UnicodeToUTF8(const WCHAR* src, char* dst, int count) {
    if (!dst || !src) return 0;
    int written = 0;
    for (int i = 0; count < 0 || i < count; ++i) {
        WCHAR u = src[i];
        if (u < 0x80) {
            dst[written++] = static_cast<char>(u);
        } else if (u < 0x800) {
            dst[written++] = static_cast<char>(0xC0 | (u >> 6));
            dst[written++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            dst[written++] = static_cast<char>(0xE0 | (u >> 12));
            dst[written++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            dst[written++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        if (u == 0) break;
    }
    return written;
}

// Returns the units written, including the 0 unit if one was reached. A negative count means the
// input is zero-terminated.
TEXTCODEC_API int UTF8ToUnicode(const char* src, WCHAR* dst, int count) {
    if (!dst || !src) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    int written = 0;
    int i = 0;
    auto more = [&](int at) { return count < 0 || at < count; };
    while (more(i)) {
        unsigned char b = s[i];
        int ones = 0;
        // The number of leading one bits is the length of the sequence: 0xE2 is 1110 0010, so
        // three bytes.
        while (ones < 8 && (b & (0x80 >> ones)))
            ++ones;
        if (ones == 0) {
            dst[written++] = b;
            ++i;
            if (b == 0) break;
            continue;
        }
        if (ones == 1 || ones >= 7) { // stray continuation byte, 0xFE, 0xFF
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; for three bytes the mask is 0x7F >> 3 = 0x0F.
        uint32_t v = b & (0x7Fu >> ones);
        for (int k = 1; k < ones; ++k) {
            // A cut or broken sequence ends the conversion here with no 0 unit written, so the
            // caller has to terminate the output itself.
            if (!more(i + k) || (s[i + k] & 0xC0) != 0x80) return written;
            v = (v << 6) | (s[i + k] & 0x3F);
        }
        // A value beyond 16 bits becomes one question mark, not a surrogate pair.
        dst[written++] = v > 0xFFFF ? static_cast<WCHAR>('?') : static_cast<WCHAR>(v);
        i += ones;
    }
    return written;
}

// The flag is only ever set to 0 here. With a null or zero-sized destination the return value
// still gives the length needed, without the terminator.
TEXTCODEC_API int LocalCharSetToUTF8(const char* local, char* dst, int dstSize, int* usedDefault) {
    if (dst && dstSize > 0) memset(dst, 0, static_cast<size_t>(dstSize));
    if (usedDefault) *usedDefault = 0;
    if (!local || !*local) return 0;
    size_t n = strlen(local);
    // The length -1 makes the terminator part of the count, and UnicodeToUTF8 needs it below to
    // find the end.
    int units = MultiByteToWideChar(CP_ACP, 0, local, -1, nullptr, 0);
    if (units <= 0) return 0;
    WCHAR* wide = new (std::nothrow) WCHAR[static_cast<size_t>(units)];
    char* work = new (std::nothrow) char[6 * n + 6];
    int result = 0;
    if (wide && work && MultiByteToWideChar(CP_ACP, 0, local, -1, wide, units) == units) {
        int bytes = UnicodeToUTF8(wide, work, -1);
        if (bytes > 0) {
            result = bytes - 1; // without the terminator
            copyCut(work, static_cast<size_t>(result), dst, dstSize);
        }
    }
    delete[] wide;
    delete[] work;
    return result;
}

TEXTCODEC_API int UTF8ToLocalCharSet(const char* utf8, char* dst, int dstSize, int* usedDefault) {
    if (dst && dstSize > 0) memset(dst, 0, static_cast<size_t>(dstSize));
    if (usedDefault) *usedDefault = 0;
    if (!utf8 || !*utf8) return 0;
    size_t n = strlen(utf8);
    // Each input byte yields at most one unit, so n + 1 also holds the terminator, even one added
    // after a broken sequence.
    WCHAR* wide = new (std::nothrow) WCHAR[n + 1];
    if (!wide) return 0;
    int result = 0;
    int units = UTF8ToUnicode(utf8, wide, -1);
    if (units > 0) {
        if (wide[units - 1] != 0) wide[units++] = 0; // a malformed sequence ended the text early
        BOOL used = FALSE;
        // The first call only measures; the second must give the same size or the result stays 0.
        int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, &used);
        char* local = bytes > 0 ? new (std::nothrow) char[static_cast<size_t>(bytes)] : nullptr;
        if (local && WideCharToMultiByte(CP_ACP, 0, wide, units, local, bytes, nullptr, &used) == bytes) {
            result = bytes - 1;
            copyCut(local, static_cast<size_t>(result), dst, dstSize);
            if (usedDefault) *usedDefault = used ? 1 : 0;
        }
        delete[] local;
    }
    delete[] wide;
    return result;
}

TEXTCODEC_API const char* IsUTF8CharSet(const char* text) {
    if (!text) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        size_t len = wellFormedAt(p);
        if (len == 0) return nullptr;
        p += len;
    }
    return text;
}

// Works in place and keeps the length. Null means either that something was replaced or that the
// input was null; unchanged text returns its own pointer.
TEXTCODEC_API char* EnsureUTF8CharSet(char* text) {
    if (!text) return nullptr;
    bool replaced = false;
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    while (*p) {
        size_t len = wellFormedAt(p);
        // Moves on by one byte only, so the next byte is tested afresh: C3 28 becomes a question
        // mark followed by the intact 0x28.
        if (len == 0) {
            *p++ = '?';
            replaced = true;
        } else {
            p += len;
        }
    }
    return replaced ? nullptr : text;
}

TEXTCODEC_API int QueryDefaultLocalCharSet(int codePage, char* dst, int dstSize) {
    if (!dst || dstSize <= 0) return -1;
    // Zero and negative numbers select the current ANSI page. A short buffer receives a cut,
    // terminated name, and the result is still 0.
    unsigned cp = codePage > 0 ? static_cast<unsigned>(codePage) : GetACP();
    snprintf(dst, static_cast<size_t>(dstSize), "CP%u.BASE64", cp);
    return 0;
}

TEXTCODEC_API char* Base64Encode(const void* data, int length) {
    if (length < 0) return nullptr;
    // Length 0 asks for the length of a zero-terminated text; if that is empty as well, the result
    // is null.
    if (length == 0 && data) length = static_cast<int>(strnlen(static_cast<const char*>(data), 0x7FFFFFFF));
    if (length == 0 || !data) return nullptr;
    size_t len = static_cast<size_t>(length);
    // Four characters for each started group of three bytes; the zeroed spare bytes terminate the
    // text. Four input bytes take 6 / 3 * 4 + 2 = 10.
    char* out = static_cast<char*>(calloc((len + 2) / 3 * 4 + 2, 1));
    if (!out) return nullptr;
    const unsigned char* s = static_cast<const unsigned char*>(data);
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = static_cast<uint32_t>(s[i]) << 16;
        if (i + 1 < len) v |= static_cast<uint32_t>(s[i + 1]) << 8;
        if (i + 2 < len) v |= s[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        // Padding stands for the missing bytes: the single byte FF gives the values 63 and 48, so
        // "/w==".
        out[o++] = i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? kAlphabet[v & 63] : '=';
    }
    return out;
}

TEXTCODEC_API int Base64Release(char* text) {
    if (!text) return -1;
    // Pairs with the calloc in Base64Encode, so only pointers from there belong here.
    free(text);
    return 0;
}

TEXTCODEC_API int Base64Decode(void* dst, const char* text, int dstSize) {
    unsigned char* out = static_cast<unsigned char*>(dst);
    if (out) {
        if (dstSize <= 0) return -1;
        memset(out, 0, static_cast<size_t>(dstSize));
    }
    int count = 0;
    int written = 0;
    // Counts every decoded byte but stores at most dstSize - 1; the buffer was zeroed, so the byte
    // after the data terminates it. A null destination makes the call a length query.
    auto emit = [&](uint32_t byte) {
        ++count;
        if (out && written < dstSize - 1) out[written++] = static_cast<unsigned char>(byte);
    };
    int group[4];
    int have = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        int v = b64Value(*p);
        if (v < 0) continue; // "=", white space, line breaks and other bytes are skipped
        group[have++] = v;
        if (have == 4) {
            emit(static_cast<uint32_t>((group[0] << 2) | (group[1] >> 4)) & 0xFF);
            emit(static_cast<uint32_t>((group[1] << 4) | (group[2] >> 2)) & 0xFF);
            emit(static_cast<uint32_t>((group[2] << 6) | group[3]) & 0xFF);
            have = 0;
        }
    }
    // A rest of two characters holds one byte and a rest of three holds two; a single one holds
    // only six bits and is dropped. "YWI" is 24, 22, 8 and gives 97 and 98, "ab".
    if (have >= 2) emit(static_cast<uint32_t>((group[0] << 2) | (group[1] >> 4)) & 0xFF);
    if (have == 3) emit(static_cast<uint32_t>((group[1] << 4) | (group[2] >> 2)) & 0xFF);
    return count;
}
