// The input checks, one table each.
#include <gtest/gtest.h>

#include "shell/InputChecks.h"

namespace {
// Runs the text, date, address and e-mail checks over tables of accepted and refused inputs. The
// checks return codes and not booleans: 0 accepts, -1 refuses, and the address check adds -2 for
// an all-zero address. Null and empty input do not mean the same to every check, so the tables
// spell them out where it matters.
struct TextCase {
    const char* text;
    int32_t expected;
};
} // namespace

// Null and empty text pass, so a caller that needs a number has to test for emptiness itself.
// Signs, spaces and decimal points are refused.
TEST(InputChecks, Digits) {
    for (const TextCase& c : std::initializer_list<TextCase>{
             {"", 0}, {"0123456789", 0}, {"12a", -1}, {" 1", -1}, {"-1", -1}, {"1.5", -1}, {nullptr, 0}})
        EXPECT_EQ(CheckDigits(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// Exactly the given number of characters is examined. "ab1" passes with 2 because the digit is
// never reached and fails with 3; "ab" fails with 3 because the text ends before the count is met.
// Null fails here, unlike in the digit check.
TEST(InputChecks, LettersOverTheGivenLength) {
    struct Case {
        const char* text;
        int32_t length;
        int32_t expected;
    } cases[] = {{"abcXYZ", 6, 0}, {"ab1", 2, 0},       {"ab1", 3, -1}, {"ab", 3, -1},
                 {"", 0, 0},       {"\xc3\xa9", 1, -1}, {"a b", 3, -1}, {nullptr, 1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckLetters(c.text, c.length), c.expected) << (c.text ? c.text : "(null)") << " " << c.length;
}

// Only ASCII letters and digits count: the underscore, the space and the bytes of a multi-byte
// character are all refused.
TEST(InputChecks, AlphaNumeric) {
    for (const TextCase& c :
         std::initializer_list<TextCase>{{"", 0}, {"Cam01", 0}, {"cam_01", -1}, {"cam 01", -1}, {"\xe6\x91\x84", -1}})
        EXPECT_EQ(CheckAlphaNumeric(c.text), c.expected) << c.text;
}

// Six characters are refused by these rows: the double quote, '$', '&', the apostrophe, '<' and
// '>'. Other punctuation such as ':', ';' and '/' passes, and so do bytes above 0x7f, which the
// alphanumeric check turns down.
TEST(InputChecks, SpecialCharsAreTheProtocolsForbiddenSet) {
    for (const TextCase& c : std::initializer_list<TextCase>{{"plain name", 0},
                                                             {"a:b;c/d", 0},
                                                             {"", 0},
                                                             {"say \"hi\"", -1},
                                                             {"$5", -1},
                                                             {"a&b", -1},
                                                             {"it's", -1},
                                                             {"<x", -1},
                                                             {"x>", -1},
                                                             {"\xb2\xe2\xca\xd4", 0}})
        EXPECT_EQ(CheckSpecialChars(c.text), c.expected) << c.text;
}

// The leap-year rows cover the century rule: 1900 has no 29 February, since it divides by 100 but
// not by 400, while 2000 has one. Months 0 and 13 and days 0 and 32 lie just outside the ranges.
TEST(InputChecks, DayOfMonth) {
    struct Case {
        int32_t year, month, day, expected;
    } cases[] = {{1900, 2, 29, -1},  {2000, 2, 29, 0},  {2013, 4, 31, -1}, {2013, 13, 1, -1}, {2012, 2, 29, 0},
                 {2013, 2, 29, -1},  {2013, 2, 28, 0},  {2013, 1, 31, 0},  {2013, 6, 31, -1}, {2013, 9, 30, 0},
                 {2013, 11, 31, -1}, {2013, 12, 31, 0}, {2013, 0, 1, -1},  {2013, 5, 0, -1},  {2013, 7, 32, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckDayOfMonth(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST(InputChecks, IPv4AddressInBothModes) {
    struct Case {
        const char* text;
        int32_t address, mask;
    } cases[] = {
        {"192.168.1.255", -1, 0},
        {"255.255.255.0", -1, 0},
        {"255.255.255.255", -1, 0},
        {"0.0.0.0", -2, -2},
        {"00.0.000.0", -2, -2},
        {"192.168.1.10", 0, 0},
        {"1.2.3", -1, -1},
        {"1.2.3.4.5", -1, -1},
        {"256.1.1.1", -1, -1},
        {"1.2.3.256", -1, -1},
        {"", -1, -1},
        {"1..2.3", -1, -1},
        {"1.2.3.", -1, -1},
        {".1.2.3", -1, -1},
        {"1.2.3.4 ", -1, -1},
        {"1.2.3.-4", -1, -1},
        {"99999999999999999999.1.1.1", -1, -1},
        {"10.0.0.1x", -1, -1},
        {nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckIPv4Address(c.text, kIPv4AddressMode), c.address) << (c.text ? c.text : "(null)");
        EXPECT_EQ(CheckIPv4Address(c.text, kIPv4MaskMode), c.mask) << (c.text ? c.text : "(null)");
        // Mask mode has to be asked for by its own value; an unknown mode falls to the stricter
        // address rules.
        EXPECT_EQ(CheckIPv4Address(c.text, 7), c.address) << "any other mode checks an address";
    }
}

TEST(InputChecks, EmailAddressMatchesTheWholeText) {
    for (const TextCase& c : std::initializer_list<TextCase>{{"user@example.com", 0},
                                                             {"first.last@mail.example.com", 0},
                                                             {"name@my-camera.example", 0},
                                                             {"name+tag@example.com", 0},
                                                             {"a@b.c", 0},
                                                             {"under_score-1@x1.org", 0},
                                                             {"a@b/c", -1},
                                                             {"a@b.com x", -1},
                                                             {"a@b", -1},
                                                             {"ab.com", -1},
                                                             {"@b.com", -1},
                                                             {"a@-b.com", -1},
                                                             {"a@b-.com", -1},
                                                             {"a@b..com", -1},
                                                             {"a@b.com.", -1},
                                                             {"a/b@c.com", -1},
                                                             {"a@@b.com", -1},
                                                             {"", -1},
                                                             {nullptr, -1}})
        EXPECT_EQ(CheckEmailAddress(c.text), c.expected) << (c.text ? c.text : "(null)");
}
