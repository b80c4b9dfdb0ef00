// The splitters, the capability word and the small value readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/Splitters.h"

// Only the first separator splits, and the pointer returned is the text after it. "0\r\n7\r\n"
// gives "0" and "7\r\n", so a caller can feed the rest back in for the next piece. "abc&" leaves
// an empty rest while "abc" leaves null, which tells a trailing separator from none.
TEST(Splitters, FirstToken) {
    struct Case {
        const char* text;
        const char* separator;
        int32_t size;
        const char* piece;
        const char* rest; // null: none
    } cases[] = {
        {"a&b&c", "&", 16, "a", "b&c"},
        {"line1\r\nline2", "\r\n", 16, "line1", "line2"},
        {"0\r\n7\r\n", "\r\n", 16, "0", "7\r\n"},
        {"abc", "&", 16, "abc", nullptr},
        {"abc&", "&", 16, "abc", ""},
        {"&&&", "&", 16, "", "&&"},
        {"abc", "", 16, "abc", nullptr},
        {"abc", nullptr, 16, "abc", nullptr},
        {"", "&", 16, "", nullptr},
        {nullptr, "&", 16, "", nullptr},
        {"abcdef&g", "&", 4, "abc", "g"}, // the piece cut to size - 1 and terminated
    };
    for (const Case& c : cases) {
        char piece[16];
        // The filler makes a missing terminator or an unwritten piece show up in the comparison.
        std::memset(piece, '#', sizeof piece);
        const char* rest = SplitFirstToken(c.text, c.separator, piece, c.size);
        EXPECT_STREQ(piece, c.piece) << (c.text ? c.text : "(null)");
        if (c.rest)
            EXPECT_STREQ(rest, c.rest) << c.text;
        else
            EXPECT_EQ(rest, nullptr) << (c.text ? c.text : "(null)");
    }
}

// The separators are a set of characters, not one string: with ",|" the text "a,b|c" splits at the
// comma and keeps "b|c" whole. Leading separators are skipped, so "==name=v" gives "name" and "v",
// but a text of nothing else, such as "===", becomes the key itself. Each output is cut to its own
// size less one.
TEST(Splitters, KeyValue) {
    struct Case {
        const char* text;
        const char* separators;
        int32_t keySize, valueSize;
        const char* key;
        const char* value;
    } cases[] = {
        {"name=a=b", "=", 16, 16, "name", "a=b"}, {"==name=v", "=", 16, 16, "name", "v"},
        {"name=", "=", 16, 16, "name", ""},       {"name", "=", 16, 16, "name", ""},
        {"===", "=", 16, 16, "===", ""},          {"&|,", "=&,|", 16, 16, "&|,", ""},
        {"a,b|c", ",|", 16, 16, "a", "b|c"},      {"k=v", nullptr, 16, 16, "k=v", ""},
        {"k=v", "", 16, 16, "k=v", ""},           {"", "=", 16, 16, "", ""},
        {nullptr, "=", 16, 16, "", ""},           {"longkey=longvalue", "=", 4, 5, "lon", "long"},
    };
    for (const Case& c : cases) {
        char key[16], value[16];
        std::memset(key, '#', sizeof key);
        std::memset(value, '#', sizeof value);
        // The result is 0 even for null or empty text, so callers have to look at the key.
        EXPECT_EQ(SplitKeyValue(c.text, c.separators, key, c.keySize, value, c.valueSize), 0);
        EXPECT_STREQ(key, c.key) << (c.text ? c.text : "(null)");
        EXPECT_STREQ(value, c.value) << (c.text ? c.text : "(null)");
    }
}

// The lowest four bits become the four flags, lowest first. In "0x0012zz" the digits "00" are
// passed over, "12" is read up to the "z", and hex 12 ends in the bits 0010, so only the second
// flag is 1.
TEST(Splitters, FlagWord) {
    struct Case {
        const char* text;
        int32_t result;
        int32_t flags[4]; // after starting from {7, 7, 7, 7}
    } cases[] = {
        {"0x0000000F", 0, {1, 1, 1, 1}},
        {"0xFF00000F", 0, {1, 1, 1, 1}}, // the two digits after 0x are passed over
        {"0x0F000000", 0, {0, 0, 0, 0}},
        {"0XFFFFFFF0", 0, {0, 0, 0, 0}},
        {"0xFFFFFFFF", 0, {1, 1, 1, 1}},
        {"0x000000A", 0, {0, 1, 0, 1}},
        {"0x00000005", 0, {1, 0, 1, 0}},
        {"0x0012zz", 0, {0, 1, 0, 0}}, // digits up to the first other character
        {"0xFF", 0, {0, 0, 0, 0}},     // four characters or fewer: n = 0
        {"0x", 0, {0, 0, 0, 0}},
        {"0x00FFFFFFFFFFFFFFFFFFFFFFFF", 0, {1, 1, 1, 1}}, // too long to hold: the largest value
        {"15", 0, {7, 7, 7, 7}},                           // no prefix: untouched
        {"x0000000F", 0, {7, 7, 7, 7}},
        {"", -1, {7, 7, 7, 7}},
        {nullptr, -1, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        // 7 is a value the parser never writes in these rows, so it tells a flag set to 0 from one
        // left alone.
        int32_t flags[4] = {7, 7, 7, 7};
        EXPECT_EQ(ParseFlagWord(c.text, flags), c.result) << (c.text ? c.text : "(null)");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(flags[i], c.flags[i]) << (c.text ? c.text : "(null)") << " flag " << i;
    }
    EXPECT_EQ(ParseFlagWord("0x0000000F", nullptr), -1);
}

TEST(Splitters, NullMarkerAndBitrateIndex) {
    EXPECT_TRUE(IsNullMarker("<NULL>"));
    EXPECT_FALSE(IsNullMarker("<NULL> "));
    EXPECT_FALSE(IsNullMarker("<null>"));
    EXPECT_FALSE(IsNullMarker(""));
    EXPECT_FALSE(IsNullMarker(nullptr));
    // The index wanted is the position in this list: 128 gives 0 and the closing 0 gives 9.
    const int32_t rates[] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(BitrateToComboIndex(rates[i]), i) << rates[i];
    // An unlisted rate falls back to index 0, the same answer as 128, so the index alone does not
    // tell the two apart.
    for (int32_t other : {100, -1, 129, 4096})
        EXPECT_EQ(BitrateToComboIndex(other), 0) << other;
}
