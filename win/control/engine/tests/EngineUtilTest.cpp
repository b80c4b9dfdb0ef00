#include "engine/EngineUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Base64EncodeBuffer, Rfc4648VectorsShortBuffersAndTheTerminator) {
    struct Case {
        std::vector<uint8_t> data;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0x14, 0xfb, 0x9c, 0x03, 0xd9, 0x7e}, "FPucA9l+"},
        {{0x14, 0xfb, 0x9c, 0x03, 0xd9}, "FPucA9k="},
        {{0x14, 0xfb, 0x9c, 0x03}, "FPucAw=="},
        {{0xff, 0xff, 0xfe}, "///+"},
    };
    for (const auto& c : cases) {
        const std::string want = c.text;
        const int32_t n = static_cast<int32_t>(c.data.size());
        const int32_t need = static_cast<int32_t>(want.size());
        SCOPED_TRACE(want);
        // Exactly the needed size: the text and no terminator (the byte after it is untouched).
        std::vector<char> out(want.size() + 1, '#');
        int32_t reported = -7;
        EXPECT_EQ(Base64EncodeBuffer(c.data.data(), n, out.data(), need, &reported), 0);
        EXPECT_EQ(reported, need);
        EXPECT_EQ(std::string(out.data(), want.size()), want);
        EXPECT_EQ(out[want.size()], '#');
        // One more byte: terminated.
        std::fill(out.begin(), out.end(), '#');
        EXPECT_EQ(Base64EncodeBuffer(c.data.data(), n, out.data(), need + 1, nullptr), 0);
        EXPECT_STREQ(out.data(), c.text);
        // One less: -2, the needed size still reported, nothing written.
        if (need > 0) {
            std::fill(out.begin(), out.end(), '#');
            reported = -7;
            EXPECT_EQ(Base64EncodeBuffer(c.data.data(), n, out.data(), need - 1, &reported), -2);
            EXPECT_EQ(reported, need);
            EXPECT_EQ(out[0], '#');
        }
    }
    char out[8];
    EXPECT_EQ(Base64EncodeBuffer("ab", -1, out, sizeof out, nullptr), -1);
    EXPECT_EQ(Base64EncodeBuffer(nullptr, 2, out, sizeof out, nullptr), -1);
    EXPECT_EQ(Base64EncodeBuffer("ab", 2, nullptr, sizeof out, nullptr), -1);
}

class TickWrap : public testing::Test {
protected:
    void TearDown() override { W32SetTickCountOffset(0); }
    // Moves the tick so that it reads `at` now (give or take the current millisecond).
    static void tickAt(DWORD at) {
        W32SetTickCountOffset(0);
        W32SetTickCountOffset(at - GetTickCount());
    }
};

TEST_F(TickWrap, NeverZeroAcrossTheWrap) {
    // Catch the tick reading 0 (it does for one millisecond), then ask for a non-zero one.
    bool sawZero = false;
    for (int attempt = 0; attempt < 200 && !sawZero; ++attempt) {
        tickAt(0);
        if (GetTickCount() != 0) continue;
        sawZero = true;
        const DWORD t = GetNonZeroTickCount();
        EXPECT_NE(t, 0u);
        EXPECT_LT(t, 1000u); // past the wrap, not a stale value
    }
    EXPECT_TRUE(sawZero);
    // Just before the wrap, every reading through it is non-zero and moves on.
    tickAt(0xFFFFFFF0u);
    const DWORD start = GetTickCount();
    DWORD last = start;
    for (int i = 0; i < 10000000 && GetTickCount() - start < 40; ++i) {
        const DWORD t = GetNonZeroTickCount();
        ASSERT_NE(t, 0u);
        EXPECT_LE(last - start, t - start);
        last = t;
    }
    EXPECT_LT(last, 0x1000u); // the loop crossed the wrap
}

} // namespace

namespace {

TEST(FrameSizeToResolution, IndexesAndTheDefault) {
    const struct {
        int32_t index, width, height;
    } cases[] = {{0, 1280, 720}, {1, 640, 480}, {2, 320, 240}, {3, 160, 128}, {4, 320, 240}, {-1, 320, 240}};
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        FrameSizeToResolution(c.index, &w, &h);
        EXPECT_EQ(w, c.width) << c.index;
        EXPECT_EQ(h, c.height) << c.index;
    }
    int32_t w = 0;
    FrameSizeToResolution(1, &w, nullptr);
    EXPECT_EQ(w, 640);
}

} // namespace
