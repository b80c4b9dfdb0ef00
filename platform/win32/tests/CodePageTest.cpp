/*
 * Checks the Win32 code page conversions of the layer in both directions, with exact bytes and
 * UTF-16 units as expectations. Two helpers wrap the usual pair of calls, one to measure and one
 * to convert. The active code page is state shared by the process, so tests that depend on it
 * switch it through a guard that puts the earlier page back. The last test treats the user
 * language, another shared setting, the same way by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w32/windows.h"

namespace {

// The first call has no output buffer and only returns the length needed. The second must then
// write exactly that many units. The explicit length means no terminator is counted, and a failed
// measurement gives an empty vector.
std::vector<WCHAR> toWide(UINT cp, const std::string& s, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::vector<WCHAR> out(static_cast<size_t>(n));
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n);
    }
    return out;
}

std::string toNarrow(UINT cp, const std::vector<WCHAR>& w, BOOL* used, const char* def = nullptr) {
    int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, def, used);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), out.data(), n, def, used), n);
    }
    return out;
}

struct AcpGuard {
    // A default member initialiser runs before the constructor body, so this holds the page that
    // was active before the switch.
    UINT saved = GetACP();
    explicit AcpGuard(UINT cp) { EXPECT_TRUE(W32SetACP(cp)); }
    ~AcpGuard() { W32SetACP(saved); }
};

struct Case {
    UINT acp;
    std::string bytes;
    std::vector<WCHAR> units;
    bool usedDefault; // the units hold a character the page lacks (bytes hold its "?")
};

TEST(CodePage, FixedVectorsBothWays) {
    const Case cases[] = {
        {1252, "\x80", {0x20AC}, false},
        // The five bytes glibc refuses are the C1 controls of the same value on Windows.
        {1252, "\x81\x8D\x8F\x90\x9D", {0x81, 0x8D, 0x8F, 0x90, 0x9D}, false},
        {1252, "\x9F\xE9 A", {0x178, 0xE9, 0x20, 0x41}, false},
        {1252, "?", {0x4E2D}, true},         // no CJK in 1252
        {1252, "A?", {0x41, 0x100}, true},   // no best fit: A-macron does not become A
        {1252, "?", {0xD83D, 0xDE00}, true}, // one default for a surrogate pair
        {936, "\xD6\xD0\xCE\xC4", {0x4E2D, 0x6587}, false},
        {936, "\x80", {0x20AC}, false},
        {936, "a\xA8\xA6z", {0x61, 0xE9, 0x7A}, false},
        {936, "?", {0xD55C}, true}, // Hangul is not in GBK
    };
    for (const Case& c : cases) {
        AcpGuard g(c.acp);
        SCOPED_TRACE(c.acp);
        // 7 is neither TRUE nor FALSE, so the check below fails if the conversion leaves the flag
        // unwritten.
        BOOL used = 7;
        EXPECT_EQ(toNarrow(CP_ACP, c.units, &used), c.bytes);
        EXPECT_EQ(used, c.usedDefault ? TRUE : FALSE);
        // Rows with a substitution run one way only, since "?" reads back as 0x3F and not as the
        // lost character.
        if (!c.usedDefault) {
            EXPECT_EQ(toWide(CP_ACP, c.bytes), c.units);
            EXPECT_EQ(toWide(c.acp, c.bytes), c.units);
        }
    }
}

TEST(CodePage, DefaultCharacterAndBadDoubleBytes) {
    AcpGuard g(936);
    BOOL used = FALSE;
    EXPECT_EQ(toNarrow(CP_ACP, {0xD55C, 0x41}, &used, "#"), "#A");
    EXPECT_TRUE(used);
    // A lead byte without a trail byte, or with a bad one, reads as "?".
    EXPECT_EQ(toWide(CP_ACP, "\xD6"), (std::vector<WCHAR>{u'?'}));
    // 0x7F cannot be a trail byte, so only the lead byte is replaced and 0x7F is read again by
    // itself.
    EXPECT_EQ(toWide(CP_ACP, "\xD6\x7F"), (std::vector<WCHAR>{u'?', 0x7F}));
    const char bad[] = "\xD6";
    WCHAR w[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bad, 1, w, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, Utf8) {
    EXPECT_EQ(toWide(CP_UTF8, "A\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::vector<WCHAR>{0x41, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(toWide(CP_UTF8, "\xC0\x80"), (std::vector<WCHAR>{0xFFFD, 0xFFFD}));
    // The surrogate pair joins into four bytes, while the lone 0xDC00 becomes EF BF BD, which is
    // U+FFFD.
    EXPECT_EQ(toNarrow(CP_UTF8, {0x41, 0x20AC, 0xD83D, 0xDE00, 0xDC00}, nullptr),
              "A\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
    BOOL used;
    const WCHAR a[] = {0x41, 0};
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, a, -1, out, 4, nullptr, &used), 0); // as on Windows
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, TerminatorLengthsAndSmallBuffers) {
    AcpGuard g(1252);
    WCHAR w[8];
    // A length of -1 includes the terminator, so "abc" counts as 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 8), 4);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char n[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, n, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(n, "abc");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, n, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, w, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", -1, w, 8), 0);
    EXPECT_FALSE(W32SetACP(437));
}

TEST(CodePage, UserDefaultLanguageIsASetting) {
    const char* setting = getenv("VQ_LANGID");
    const LANGID initial = GetUserDefaultLangID();
    // Base 0 lets the variable be written in decimal or with a 0x prefix.
    EXPECT_EQ(initial, setting ? static_cast<LANGID>(strtoul(setting, nullptr, 0)) : 0x0409);
    W32SetUserDefaultLangID(0x0804);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0804);
    W32SetUserDefaultLangID(initial);
    EXPECT_EQ(GetUserDefaultLangID(), initial);
}

} // namespace
