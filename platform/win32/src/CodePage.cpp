// ANSI code pages 1252 and 936 and UTF-8 to and from UTF-16, over iconv.
// No best-fit mapping: a character without a form in the page becomes the default character.
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace {

// Converts text in two steps: the exported calls check arguments, let resolve turn CP_ACP into the
// active page, and hand the whole input to decode or encode, which append to a growing buffer.
// Only then is the result size compared with the caller's buffer, so a size query and a real
// conversion do the same work and a buffer that is too small is left untouched. The active page
// and language id are process-wide atomics, seeded from the environment and replaceable at run
// time. The iconv descriptors are kept per thread and the 1252 table is shared.
constexpr UINT kDefaultAcp = 1252;

// Only the exact text 936 selects that page; an unset variable or other text gives 1252.
UINT initialAcp() {
    const char* v = getenv("VQ_ACP");
    if (v && (strcmp(v, "936") == 0)) return 936;
    return kDefaultAcp;
}
std::atomic<UINT> acp{initialAcp()};

constexpr LANGID kDefaultLangId = 0x0409;

LANGID initialLangId() {
    const char* v = getenv("VQ_LANGID");
    if (!v || !*v) return kDefaultLangId;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix, so 0x0804 and 2052 give the same id. With 0804 the
    // octal reading stops at the 8, *end is not the terminator, and the default is used.
    unsigned long id = strtoul(v, &end, 0);
    return *end == '\0' && id > 0 && id <= 0xFFFF ? static_cast<LANGID>(id) : kDefaultLangId;
}
std::atomic<LANGID> langId{initialLangId()};

// One iconv conversion per thread and direction: iconv_t is not safe to share.
struct Iconv {
    // iconv_open reports failure as -1, so the same value marks a descriptor that must be neither
    // used nor closed.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    Iconv(const char* to, const char* from) { cd = iconv_open(to, from); }
    ~Iconv() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // Converts in to out; false when iconv refuses the input.
    bool run(const char* in, size_t inLen, char* out, size_t outCap, size_t& outLen) {
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        // Puts the descriptor back into its initial state, so that nothing left by an earlier
        // failed call leaks into this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in);
        char* op = out;
        size_t il = inLen, ol = outCap;
        // Input left over counts as failure too, and so does an output buffer that is too small.
        // outLen is written only on success.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        outLen = outCap - ol;
        return true;
    }
};

// CP1252 as Windows has it: glibc refuses 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows maps to
// the C1 controls of the same value.
struct Cp1252 {
    WCHAR toUnit[256];
    std::unordered_map<WCHAR, BYTE> toByte;
    Cp1252() {
        Iconv cv("UTF-16LE", "CP1252");
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[4];
            size_t n = 0;
            // The byte's own value is the fallback when iconv refuses it, so 0x81 becomes U+0081.
            WCHAR u = static_cast<WCHAR>(b);
            if (cv.run(&in, 1, reinterpret_cast<char*>(out), sizeof out, n) && n == 2)
                u = static_cast<WCHAR>(out[0] | (out[1] << 8));
            // The low byte comes first because the target is named UTF-16LE: byte 0x80 yields AC
            // 20, which is 0x20AC.
            toUnit[b] = u;
            toByte.emplace(u, static_cast<BYTE>(b));
        }
    }
};
const Cp1252& cp1252() {
    // Built once on first use, with initialization guarded by the language, and never deleted, so
    // it stays usable while other statics are being destroyed. After construction it is only read,
    // so threads need no lock.
    static const Cp1252* t = new Cp1252;
    return *t;
}

bool isHigh(WCHAR u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(WCHAR u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Windows' CP936 has two single bytes that GBK lacks.
constexpr WCHAR kEuro = 0x20AC;
// A private-use unit; encode turns it back into the byte 0xFF, so that byte survives a round trip.
constexpr WCHAR kCp936FF = 0xF8F5;

// Appends the UTF-16 form of n bytes to out. With strict set it returns false at the first
// malformed sequence, leaving what was already appended; otherwise it substitutes and goes on.
// Page 1252 cannot fail because all 256 bytes have a table entry. Any page other than 1252 and 936
// is taken as UTF-8, so callers must have passed resolve first.
bool decode(UINT cp, const BYTE* s, size_t n, bool strict, std::vector<WCHAR>& out) {
    if (cp == 1252) {
        const Cp1252& t = cp1252();
        for (size_t i = 0; i < n; ++i)
            out.push_back(t.toUnit[s[i]]);
        return true;
    }
    if (cp == 936) {
        thread_local Iconv cv("UTF-16LE", "GBK");
        for (size_t i = 0; i < n; ++i) {
            BYTE b = s[i];
            if (b < 0x80) {
                out.push_back(b);
            } else if (b == 0x80) {
                out.push_back(kEuro);
            } else if (b == 0xFF) {
                out.push_back(kCp936FF);
            } else {
                unsigned char o[8];
                size_t on = 0;
                // The trail byte is checked for presence and range before iconv sees the pair,
                // which also keeps the two-byte read inside the input.
                bool ok = i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] != 0x7F && s[i + 1] != 0xFF &&
                          cv.run(reinterpret_cast<const char*>(s + i), 2, reinterpret_cast<char*>(o), sizeof o, on) &&
                          on == 2;
                if (ok) {
                    out.push_back(static_cast<WCHAR>(o[0] | (o[1] << 8)));
                    // Skips the trail byte. On failure only the lead is consumed: 81 20 gives a
                    // question mark and then a space.
                    ++i;
                } else {
                    if (strict) return false;
                    out.push_back(u'?');
                }
            }
        }
        return true;
    }
    // UTF-8; a byte that does not start a well-formed sequence becomes U+FFFD.
    for (size_t i = 0; i < n;) {
        BYTE b = s[i];
        uint32_t cpv = 0;
        size_t len = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            cpv = b, len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cpv = b & 0x1F, len = 2, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // For E2 82 AC the lead leaves 2, the next byte makes it 0x82 and the last 0x20AC.
            cpv = b & 0x0F, len = 3, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cpv = b & 0x07, len = 4, min = 0x10000;
        }
        // The length test comes first, so the loop below never reads beyond n.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cpv = (cpv << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms through min, values above U+10FFFF, and surrogates written as
        // three bytes.
        if (ok && len > 1 && (cpv < min || cpv > 0x10FFFF || (cpv >= 0xD800 && cpv <= 0xDFFF))) ok = false;
        if (!ok) {
            if (strict) return false;
            out.push_back(0xFFFD);
            // Steps over one byte only, so a valid character right after a broken lead is still
            // found.
            ++i;
            continue;
        }
        if (cpv >= 0x10000) {
            // Splits the 20 remaining bits into two halves: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            cpv -= 0x10000;
            out.push_back(static_cast<WCHAR>(0xD800 + (cpv >> 10)));
            out.push_back(static_cast<WCHAR>(0xDC00 + (cpv & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR>(cpv));
        }
        i += len;
    }
    return true;
}

// Expects a code point up to 0x10FFFF that is no surrogate; encode sees to both.
void putUtf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends the encoded text to out. usedDefault is only ever raised, so the caller must start it at
// false. In UTF-8 neither defChar nor usedDefault plays a part: a lone surrogate becomes U+FFFD.
void encode(UINT cp, const WCHAR* s, size_t n, const std::string& defChar, bool& usedDefault, std::string& out) {
    if (cp == CP_UTF8) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = s[i];
            if (isHigh(s[i]) && i + 1 < n && isLow(s[i + 1])) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
                ++i;
            } else if (isHigh(s[i]) || isLow(s[i])) {
                c = 0xFFFD;
            }
            putUtf8(c, out);
        }
        return;
    }
    thread_local Iconv gbk("GBK", "UTF-16LE");
    const Cp1252& t = cp1252();
    for (size_t i = 0; i < n; ++i) {
        WCHAR u = s[i];
        if (isHigh(u) && i + 1 < n && isLow(s[i + 1])) {
            ++i; // neither page has characters beyond the BMP: one default for the pair
            out += defChar;
            usedDefault = true;
            continue;
        }
        // Both pages share ASCII, so these units skip the lookup.
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        if (cp == 1252) {
            // U+0080 is not found here, since byte 0x80 belongs to the euro sign, while U+0081 is
            // found.
            auto it = t.toByte.find(u);
            if (it != t.toByte.end()) {
                out += static_cast<char>(it->second);
                continue;
            }
        } else {
            // Tested before iconv, so the euro sign always takes the single byte 0x80.
            if (u == kEuro) {
                out += '\x80';
                continue;
            }
            if (u == kCp936FF) {
                out += '\xFF';
                continue;
            }
            // Laid out low byte first by hand to match UTF-16LE whatever the host's byte order.
            unsigned char in[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
            char o[8];
            size_t on = 0;
            if (!isHigh(u) && !isLow(u) && gbk.run(reinterpret_cast<const char*>(in), 2, o, sizeof o, on) && on > 0) {
                out.append(o, on);
                continue;
            }
        }
        out += defChar;
        usedDefault = true;
    }
}

// Replaces CP_ACP in place and tells whether the page is supported.
bool resolve(UINT& cp) {
    if (cp == CP_ACP) cp = acp.load();
    return cp == 1252 || cp == 936 || cp == CP_UTF8;
}

} // namespace

W32_API UINT GetACP(void) {
    return acp.load();
}

W32_API LANGID GetUserDefaultLangID(void) {
    return langId.load();
}

W32_API void W32SetUserDefaultLangID(LANGID id) {
    langId.store(id);
}

W32_API BOOL W32SetACP(UINT codePage) {
    if (codePage != 936 && codePage != 1252) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only 1252 and 936 get here, so CP_ACP never resolves to UTF-8.
    acp.store(codePage);
    return TRUE;
}

W32_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!resolve(codePage) || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too: "abc" gives 4. An explicit length adds
    // none.
    size_t n = srcLen == -1 ? strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::vector<WCHAR> out;
    try {
        // No supported page yields more units than input bytes, so decode does not have to grow
        // the vector.
        out.reserve(n);
        if (!decode(codePage, reinterpret_cast<const BYTE*>(src), n, flags & MB_ERR_INVALID_CHARS, out)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

W32_API int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                                LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    // Must run before the checks below, which compare the resolved page with CP_UTF8.
    bool known = resolve(codePage);
    if (!known || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (srcLen == -1) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    std::string def = "?";
    // Page 936 allows a two-byte default character, the others one byte. A null or empty default
    // leaves the question mark.
    if (defaultChar && *defaultChar) def.assign(defaultChar, strnlen(defaultChar, codePage == 936 ? 2 : 1));
    std::string out;
    bool used = false;
    try {
        out.reserve(n * 2);
        encode(codePage, src, n, def, used, out);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Set before the size checks, so a size query or a short buffer still reports it.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}
