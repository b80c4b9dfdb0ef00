/*
 * Checks random UUIDs and their text form, UTF-8 validation and the two clock readings. The checks
 * are independent and share no state.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/Clock.h"
#include "foundation/Random.h"

using namespace vq;

TEST(Random, BytesDifferAndUuidHasVersionAndVariant) {
    std::set<std::array<uint8_t, 16>> seen;
    for (int i = 0; i < 100; ++i) {
        auto u = uuid16();
        // The high half of byte 6 holds the version, 4 for a random UUID; the top two bits of byte
        // 8 must be 10.
        EXPECT_EQ(u[6] >> 4, 4);
        EXPECT_EQ(u[8] & 0xC0, 0x80);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    std::array<uint8_t, 16> z{};
    z[0] = 0xAB;
    // A fixed value shows the grouping, the upper-case digits and that zero bytes keep both
    // digits.
    EXPECT_EQ(uuidString(z), "AB000000-0000-0000-0000-000000000000");
}

TEST(Random, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},                 // é
        {"\xE4\xB8\xAD\xE6\x96\x87", true}, // 中文
        {"\xF0\x9F\x93\xB7", true},         // camera emoji
        {"\xC0\xAF", false},                // overlong '/'
        {"\xE0\x80\xAF", false},            // overlong, 3 bytes
        {"\xED\xA0\x80", false},            // surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xC3", false},                    // cut
        {"\x80", false},                    // lone continuation
        {"a\xE4\xB8", false},               // cut inside
        {std::string("a\0b", 3), true},     // NUL is a valid code point
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Clock, MonotonicAndWallClock) {
    auto a = monotonicMs();
    auto b = monotonicMs();
    // Both readings may fall in the same millisecond, so equal values are fine.
    EXPECT_LE(a, b);
    // The bound is far above any uptime, so a clock counting from boot would fail.
    EXPECT_GT(secondsSince1970(), 1'600'000'000);
}
