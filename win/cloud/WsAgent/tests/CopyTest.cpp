// Number reading and text copies of the answer copy rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "Copy.h"

using vq::wsagent::AnswerCopy;
using vq::wsagent::decimalValue;

namespace {

// Feeds literal tables to decimalValue and AnswerCopy and compares the results, with no service or
// export call involved. The first test covers number reading, including null, signs, trailing
// letters and values beyond 32 bits; the second covers conversion to a code page and cutting to a
// buffer size.
TEST(Copy, DecimalsReadAsAtoiWould) {
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+3", 3},
        {"3x", 3},
        {"x1", 0},
        {"", 0},
        {nullptr, 0},
        {"0x10", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"\t42", 42},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimalValue(text), value) << (text ? text : "NULL");
}

TEST(Copy, TextsAreConvertedAndCutToTheBuffer) {
    struct Case {
        uint32_t codePage;
        const char* utf8;
        int32_t size;
        std::string expected;
    } cases[] = {
        {1252, "abcdef", 4, "abc"},
        {1252, "abc", 4, "abc"},
        {1252, "abc", 1, ""},
        {936, "\xE4\xB8\xAD\xE6\x96\x87", 5, "\xD6\xD0\xCE\xC4"},
        {936, "\xE4\xB8\xAD\xE6\x96\x87", 4, "\xD6\xD0\xCE"}, // bytes, as the record's width says
        {1252, "", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, 0, sizeof buffer);
        // Only size - 1 bytes become Z, so the byte at index size starts as zero and the last
        // check catches a nonzero byte written past the end. Size 4 gives ZZZ followed by zeros.
        std::memset(buffer, 'Z', static_cast<size_t>(c.size) - 1);
        AnswerCopy(c.codePage).text(buffer, c.size, c.utf8);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.size], '\0');
    }
    char untouched[4] = {'Z', 'Z', 'Z', '\0'};
    AnswerCopy(1252).text(untouched, 4, nullptr); // an absent element writes nothing
    EXPECT_STREQ(untouched, "ZZZ");
    AnswerCopy(1252).text(untouched, 0, "abc");
    EXPECT_STREQ(untouched, "ZZZ");
}

} // namespace
