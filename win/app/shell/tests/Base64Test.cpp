// Base64 of the application: the encoder's sizes and terminator, the decoder's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/Base64.h"

TEST(Base64, EncodesWithPaddingAndTerminatesOnlyWithRoom) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"user:pass", "dXNlcjpwYXNz"}};
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        int32_t length = -7;
        ASSERT_EQ(EncodeBase64(c.data, static_cast<int32_t>(std::strlen(c.data)), out, sizeof out, &length), 0);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text)));
    }
}

TEST(Base64, ExactSizeWritesNoTerminatorAndShortSizeStoresTheLength) {
    char out[8];
    std::memset(out, '#', sizeof out);
    int32_t length = 0;
    ASSERT_EQ(EncodeBase64("abc", 3, out, 4, &length), 0);
    EXPECT_EQ(std::string(out, 5), "YWJj#");
    EXPECT_EQ(length, 4);

    std::memset(out, '#', sizeof out);
    length = 0;
    EXPECT_EQ(EncodeBase64("abc", 3, out, 3, &length), -2);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(out[0], '#') << "nothing written when it does not fit";
    EXPECT_EQ(EncodeBase64("abc", 3, out, 3, nullptr), -2);
    EXPECT_EQ(EncodeBase64(nullptr, 3, out, 8, nullptr), -1);
    EXPECT_EQ(EncodeBase64("abc", -1, out, 8, nullptr), -1);
}

namespace {
struct Decoded {
    int32_t result;
    std::string bytes;
};
Decoded decode(const std::string& text, int32_t length = -1, int32_t outSize = 64) {
    unsigned char out[64];
    std::memset(out, '#', sizeof out);
    int32_t n = -7;
    int32_t r = DecodeBase64(text.c_str(), length < 0 ? static_cast<int32_t>(text.size()) : length, out, outSize, &n);
    if (r != 0) return {r, ""};
    EXPECT_EQ(out[n], '\0') << "terminated after the bytes";
    return {r, std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n))};
}
} // namespace

TEST(Base64, DecodesByItsOwnRules) {
    struct Case {
        const char* text;
        int32_t result;
        std::string bytes;
    } cases[] = {
        {"YWI=", 0, "ab"},
        {"YWJj", 0, "abc"},
        {"YQ==", 0, "a"},
        {"+ YWJj", 0, "abc"},     // the prefix is passed over, the groups still counted on the whole length
        {"\rYWJj", -1, ""},       // a leading carriage return
        {"+ \rYWJ", -1, ""},      // also after the prefix
        {"YWI=YWJj", 0, "ababc"}, // padding does not end the text
        {"YQ==YQ==", 0, "aa"},
        {"YW\x80j", -1, ""}, // a byte of 128
        {"YW*j", -1, ""},    // outside the alphabet
        {"=WJj", -1, ""},    // padding in a group's first two places
        {"Y=Jj", -1, ""},
        {"YWJjY", 0, "abc"}, // a short last group is not a group
        {"", 0, ""},
        {"dXNlcjpwYXNz", 0, "user:pass"},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.text);
        EXPECT_EQ(d.result, c.result) << c.text;
        EXPECT_EQ(d.bytes, c.bytes) << c.text;
    }
}

TEST(Base64, DecodeStaysInsideTheGivenLengthAndOutput) {
    // Four characters given of a longer text: one group.
    EXPECT_EQ(decode("YWJjYWJj", 4).bytes, "abc");
    // "+ " plus one group in a length of 4 would need two characters past it: refused, not read.
    EXPECT_EQ(decode("+ YW", 4).result, -1);
    // Room for the bytes and the terminator, no more.
    EXPECT_EQ(decode("YWJj", -1, 4).result, 0);
    EXPECT_EQ(decode("YWJj", -1, 3).result, -1);
    unsigned char out[4];
    EXPECT_EQ(DecodeBase64(nullptr, 4, out, 4, nullptr), -1);
    EXPECT_EQ(DecodeBase64("YWJj", 4, nullptr, 4, nullptr), -1);
}
