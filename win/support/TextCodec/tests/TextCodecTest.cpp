/*
 * Pins down the results of the text conversions, the UTF-8 check and repair, and Base64, mostly
 * through tables of inputs with expected bytes and return values. Malformed, cut, empty and null
 * inputs get as much room as valid ones, since callers see those results too. The code page tests
 * ask GetACP which page is active and choose their expected values by it, so the same program can
 * run under 1252 and 936. The last test loads the library by name and checks that ordinals lead to
 * the linked functions.
 */
#include "TextCodec/TextCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Coder, Utf16ToUtf8) {
    const WCHAR units[] = {0x41, 0x20AC, 0, 0x42};
    char out[16];
    // The filler is not zero, so a terminator found later must have been written by the call.
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(UnicodeToUTF8(units, out, -1), 5);
    EXPECT_EQ(std::string(out, 5), std::string("\x41\xE2\x82\xAC\x00", 5));
    // 0x41 takes one byte and 0x20AC three, which makes 4.
    EXPECT_EQ(UnicodeToUTF8(units, out, 2), 4); // a count stops there, without terminator
    EXPECT_EQ(UnicodeToUTF8(units, out, 4), 5); // and stops early after a 0 unit
    const WCHAR other[] = {0x7FF, 0xD800, 0};   // surrogates become three bytes each, unpaired
    // 0x7FF is the last two-byte value: 2 + 3 for the surrogate + 1 for the terminator = 6.
    EXPECT_EQ(UnicodeToUTF8(other, out, -1), 6);
    EXPECT_EQ(std::string(out, 6), std::string("\xDF\xBF\xED\xA0\x80\x00", 6));
    EXPECT_EQ(UnicodeToUTF8(units, nullptr, -1), 0);
}

TEST(Coder, Utf8ToUtf16) {
    struct Case {
        std::string in;
        int count;
        std::vector<WCHAR> out;
    } cases[] = {
        {std::string("\xF0\x9F\x98\x80\x00", 5), -1, {0x3F, 0}}, // beyond 16 bits: "?"
        {"\x41\xC3\x41", 3, {0x41}},                             // broken sequence ends the text
        {std::string("A\xC3\xA9\x00Z", 5), 5, {0x41, 0xE9, 0}},  // stops after the 0 unit
        {"\x80\xFE\xFF"
         "B",
         4,
         {0x42}},             // stray bytes are skipped
        {"\xC0\x80", 2, {0}}, // overlong forms are not rejected
        {"\xE2\x82", 2, {}},  // input ends inside a sequence
    };
    for (const auto& c : cases) {
        WCHAR out[16];
        int n = UTF8ToUnicode(c.in.data(), out, c.count);
        // Only the first n units are compared, because a broken sequence leaves the rest of the
        // buffer unwritten.
        EXPECT_EQ(std::vector<WCHAR>(out, out + n), c.out) << c.in;
    }
    EXPECT_EQ(UTF8ToUnicode("A", nullptr, -1), 0);
}

TEST(Utf8Check, WellFormedOrNot) {
    // Includes the lowest two-byte value, 0x80, and the highest value allowed, 0x10FFFF. The empty
    // text counts as well-formed and returns its own pointer.
    const char* good[] = {"a", "\xE0\xA4\x85", "\xF0\x9F\x98\x80", "", "\xC2\x80\xF4\x8F\xBF\xBF"};
    // In order: overlong, a surrogate, above 0x10FFFF, a stray continuation byte, a sequence cut
    // by the terminator, and a lead byte that is never valid.
    const char* bad[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE2\x82", "\xF5\x80\x80\x80"};
    for (const char* t : good)
        EXPECT_EQ(IsUTF8CharSet(t), t);
    for (const char* t : bad)
        EXPECT_EQ(IsUTF8CharSet(t), nullptr) << t;
    EXPECT_EQ(IsUTF8CharSet(nullptr), nullptr);
}

TEST(Utf8Check, RepairReplacesEachBadByte) {
    // An array and not a pointer to the literal, because the repair writes into the text.
    char t1[] = "\x41\xC3\x28\x41";
    EXPECT_EQ(EnsureUTF8CharSet(t1), nullptr);
    EXPECT_STREQ(t1, "A?(A");
    // The bytes code the surrogate 0xD800. The lead byte fails first, then the two continuation
    // bytes fail on their own, hence three marks.
    char t2[] = "\xED\xA0\x80z";
    EXPECT_EQ(EnsureUTF8CharSet(t2), nullptr);
    EXPECT_STREQ(t2, "???z");
    char t3[] = "ok \xC3\xA9";
    EXPECT_EQ(EnsureUTF8CharSet(t3), t3);
    EXPECT_STREQ(t3, "ok \xC3\xA9");
    EXPECT_EQ(EnsureUTF8CharSet(nullptr), nullptr);
}

TEST(LocalCharSet, NameOfThePage) {
    // The ANSI page is the setting (the second run of these tests sets 936), 1252 by default.
    const char* setting = getenv("VQ_ACP");
    EXPECT_EQ(GetACP(), setting && std::string(setting) == "936" ? 936u : 1252u);
    char out[32];
    EXPECT_EQ(QueryDefaultLocalCharSet(936, out, sizeof out), 0);
    EXPECT_STREQ(out, "CP936.BASE64");
    EXPECT_EQ(QueryDefaultLocalCharSet(0, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), "CP" + std::to_string(GetACP()) + ".BASE64");
    // A size of 5 leaves four characters, "CP" and the first two digits of the page; -1 selects
    // the active page as 0 does.
    EXPECT_EQ(QueryDefaultLocalCharSet(-1, out, 5), 0);
    EXPECT_EQ(std::string(out), "CP" + std::to_string(GetACP()).substr(0, 2));
    EXPECT_EQ(QueryDefaultLocalCharSet(936, nullptr, 5), -1);
    EXPECT_EQ(QueryDefaultLocalCharSet(936, out, 0), -1);
}

// Each row: UTF-8, and the local form under 1252 and under 936 (with its used-default flag).
struct Row {
    std::string utf8;
    std::string cp1252;
    int used1252;
    std::string cp936;
    int used936;
};
const Row kRows[] = {
    {"plain", "plain", 0, "plain", 0},
    {"\xE2\x82\xAC", "\x80", 0, "\x80", 0},                       // euro at 0x80 in both
    {"\xE4\xB8\xAD\xE6\x96\x87", "??", 1, "\xD6\xD0\xCE\xC4", 0}, // GBK double-byte text
    {"caf\xC3\xA9", "caf\xE9", 0, "caf\xA8\xA6", 0},
    {"\xC2\x81\xC2\x9D", "\x81\x9D", 0, "??", 1}, // CP1252's C1 bytes
    {"\xED\x95\x9C", "?", 1, "?", 1},             // Hangul: in neither page
};

TEST(LocalCharSet, ConvertsUnderTheAnsiPage) {
    const bool gbk = GetACP() == 936;
    for (const Row& r : kRows) {
        const std::string& local = gbk ? r.cp936 : r.cp1252;
        int usedExpected = gbk ? r.used936 : r.used1252;
        char out[64];
        // 7 is neither of the values the call can store, so the check below shows that the flag
        // was really written.
        int used = 7;
        EXPECT_EQ(UTF8ToLocalCharSet(r.utf8.c_str(), out, sizeof out, &used), static_cast<int>(local.size()));
        EXPECT_EQ(std::string(out), local);
        EXPECT_EQ(used, usedExpected) << r.utf8;
        // Only rows without a replacement can be turned back; a question mark no longer tells
        // which character it stood for.
        if (!usedExpected) {
            used = 7;
            EXPECT_EQ(LocalCharSetToUTF8(local.c_str(), out, sizeof out, &used), static_cast<int>(r.utf8.size()));
            EXPECT_EQ(std::string(out), r.utf8);
            EXPECT_EQ(used, 0);
        }
    }
}

// The return value is the full length, 20, although 9 characters fit, so a caller can detect the
// cut by comparing it with the buffer size.
TEST(LocalCharSet, CutCopiesStayTerminatedAndReturnTheFullLength) {
    std::string twenty(20, 'x');
    char out[10];
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(LocalCharSetToUTF8(twenty.c_str(), out, 10, nullptr), 20);
    EXPECT_EQ(std::string(out), std::string(9, 'x'));
    EXPECT_EQ(UTF8ToLocalCharSet(twenty.c_str(), out, 10, nullptr), 20);
    EXPECT_EQ(std::string(out), std::string(9, 'x'));
    // Length queries.
    EXPECT_EQ(LocalCharSetToUTF8("\x80", nullptr, 0, nullptr), 3);
    EXPECT_EQ(UTF8ToLocalCharSet("\xE2\x82\xAC", out, 0, nullptr), 1);
    // Absent or empty input, and a text that is broken from its first byte.
    int used = 7;
    EXPECT_EQ(UTF8ToLocalCharSet(nullptr, out, 10, &used), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(UTF8ToLocalCharSet("", out, 10, nullptr), 0);
    // The decoder stops before writing a unit; the destination was cleared first, so it reads as
    // empty.
    EXPECT_EQ(UTF8ToLocalCharSet("\xC3\x41", out, 10, nullptr), 0);
    EXPECT_STREQ(out, "");
    // A malformed sequence ends the text there.
    EXPECT_EQ(UTF8ToLocalCharSet("ab\xC3\x41zz", out, 10, nullptr), 2);
    EXPECT_STREQ(out, "ab");
}

TEST(Base64, EncodeVectors) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {{"abc", "YWJj"},
                 {"\xFF", "/w=="},
                 {"ab", "YWI="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\x00\xFB\xFF", 3), "APv/"}};
    // The inputs cover each remainder of the length by three, and the last one starts with a zero
    // byte, which an explicit length must carry through.
    for (const auto& c : cases) {
        char* t = Base64Encode(c.in.data(), static_cast<int>(c.in.size()));
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.out);
        EXPECT_EQ(Base64Release(t), 0);
    }
    char* t = Base64Encode("abcd", 0); // 0: a zero-terminated text
    EXPECT_STREQ(t, "YWJjZA==");
    Base64Release(t);
    EXPECT_EQ(Base64Encode("", 0), nullptr);
    EXPECT_EQ(Base64Encode("abc", -1), nullptr);
    EXPECT_EQ(Base64Encode(nullptr, 0), nullptr);
    EXPECT_EQ(Base64Release(nullptr), -1);
}

TEST(Base64, DecodeSkipsOtherBytesAndCountsAll) {
    char out[16];
    EXPECT_EQ(Base64Decode(out, "YW Jj\n", 16), 3);
    EXPECT_STREQ(out, "abc");
    // Room for one byte and the terminator, while the count still reports all three.
    char small[2];
    EXPECT_EQ(Base64Decode(small, "YW Jj\n", 2), 3);
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(Base64Decode(nullptr, "YW Jj\n", 0), 3);
    EXPECT_EQ(Base64Decode(out, "YWJj", 0), -1);
    // Missing padding changes nothing, a lone character gives no byte, and non-alphabet bytes
    // inside a group are passed over: the fifth row reduces to "Zm9v".
    struct Case {
        const char* in;
        int count;
        std::string bytes;
    } cases[] = {
        {"/w==", 1, "\xFF"}, {"YWI=", 2, "ab"}, {"YWI", 2, "ab"}, {"Y", 0, ""}, {"Z\xC3\xA9m9v\r\n==", 3, "foo"},
        {"====", 0, ""},     {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Decode(out, c.in, sizeof out), c.count) << c.in;
        // Reading the buffer as a zero-terminated text works because no row decodes to a zero
        // byte.
        EXPECT_EQ(std::string(out), c.bytes) << c.in;
    }
    EXPECT_EQ(Base64Decode(out, nullptr, sizeof out), 0);
}

TEST(Exports, BoundByOrdinal) {
    HMODULE m = LoadLibrary("TextCodec.dll");
    ASSERT_NE(m, nullptr);
    // Comparing with the linked function's address proves that the number reaches the same code; 2
    // and 10 are the numbers in the export table.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(2))), reinterpret_cast<void*>(&Base64Encode));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(10))), reinterpret_cast<void*>(&UnicodeToUTF8));
    FreeLibrary(m);
}

} // namespace
