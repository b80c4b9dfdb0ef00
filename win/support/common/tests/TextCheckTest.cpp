#include <gtest/gtest.h>

#include "config/TextCheck.h"
#include "w32/windows.h"

namespace {

TEST(CheckTextOfList, Table) {
    struct Case {
        const char* value;
        const char* list;
        int ignoreCase;
        int result;
    } cases[] = {
        {"15", "<1-30>", 0, 0},
        {"31", "<1-30>", 0, -1},
        {"0x10", "<1-30>", 0, 0},   // strtol with base 0: 16
        {"010", "<9-30>", 0, -1},   // octal: 8
        {"abc", "<0-255>", 0, 0},   // no leading number reads as 0
        {"12abc", "<10-20>", 0, 0}, // reading stops at the first non-digit
        {"-5", "<-10--1>", 0, 0},
        {"YES", "yes|no", 0, -1},
        {"YES", "yes|no", 1, 0},
        {"no", "yes|no", 0, 0},
        {"", "yes|no", 0, 0},
        {nullptr, "yes|no", 0, 0},
        {"x", "", 0, 0},
        {"x", nullptr, 0, 0},
        {"WEP", "NONE|WEP|WPA-PSK", 0, 0},
        {"WPA", "NONE|WEP|WPA-PSK", 0, -1},
        {"b", "a||b", 0, 0},            // an empty item in the middle matches nothing
        {"c", "a|b|", 0, -1},           // a trailing bar adds no item
        {"40", "<1-30>|<35-45>", 0, 0}, // a range that does not match passes on
        {"auto", "<1-30>|auto", 0, 0},
        {"<1-30>", "<1-30>", 0, -1}, // a range item is never a literal
        {"<1-", "<1-", 0, 0},        // an item that is not a whole range is a literal
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckTextOfList(c.value, c.list, c.ignoreCase), c.result)
            << (c.value ? c.value : "(null)") << " in " << (c.list ? c.list : "(null)");
}

TEST(CheckTextOfIndependentCharSet, SevenBitOnly) {
    EXPECT_EQ(CheckTextOfIndependentCharSet(nullptr), 0);
    EXPECT_EQ(CheckTextOfIndependentCharSet(""), 0);
    EXPECT_EQ(CheckTextOfIndependentCharSet("plain ASCII ~\x7F"), 0);
    EXPECT_EQ(CheckTextOfIndependentCharSet("caf\xE9"), -1);
    EXPECT_EQ(CheckTextOfIndependentCharSet("\x80"), -1);
}

TEST(CharSets, MembersAndForbiddenCharacters) {
    EXPECT_EQ(CheckTextOfChars("192.168.1.20", "0123456789."), 0);
    EXPECT_EQ(CheckTextOfChars("192.168.1.20 ", "0123456789."), -1);
    EXPECT_EQ(CheckTextOfChars("", "0123456789."), 0);
    EXPECT_EQ(CheckTextOfChars("abc", ""), 0);
    EXPECT_EQ(CheckTextOfChars(nullptr, "a"), 0);
    EXPECT_EQ(CheckTextOutOfChars("price$5", CONFIG_FORBIDDEN_CHARS), -1);
    EXPECT_EQ(CheckTextOutOfChars("a<b", CONFIG_FORBIDDEN_CHARS), -1);
    EXPECT_EQ(CheckTextOutOfChars("it's", CONFIG_FORBIDDEN_CHARS), -1);
    EXPECT_EQ(CheckTextOutOfChars("admin:pw", CONFIG_FORBIDDEN_CHARS), 0);
    EXPECT_EQ(CheckTextOutOfChars("admin:pw", CONFIG_FORBIDDEN_CHARS_WITH_COLON), -1);
    EXPECT_EQ(CheckTextOutOfChars("price$5", ""), 0);
    EXPECT_TRUE(ConfigTextPasses("192.168.1.2"));
    EXPECT_FALSE(ConfigTextPasses("1.2.3.4\"/>"));
    EXPECT_FALSE(ConfigTextPasses("caf\xE9"));
}

// Texts are read in the ANSI page: under 936 a double-byte character is one unit, whose trail
// byte is not the ASCII character of the same value.
TEST(CharSets, DoubleByteTextUnderTheAnsiPage) {
    const bool gbk = GetACP() == 936;
    // 0x81 0x40 is one GBK character; under 1252 it is two, the second an "@".
    EXPECT_EQ(CheckTextOutOfChars("\x81\x40", "@"), gbk ? 0 : -1);
    // Same bytes, other order: two characters of the set under 1252, one that is not under 936.
    EXPECT_EQ(CheckTextOfChars("\xD0\xD6", "\xD6\xD0"), gbk ? -1 : 0);
    EXPECT_EQ(CheckTextOfChars("\xD6\xD0\xD6\xD0", "\xD6\xD0"), 0);
}

} // namespace
