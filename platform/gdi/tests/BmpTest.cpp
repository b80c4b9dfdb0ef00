// The strict BMP reader: every accepted form gives the same picture; every other file is refused
// with its reason.
#include "gdi/Bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "GdiTestSupport.h"

using namespace vq::gdi;

namespace {

// One pattern picture is written in each form and must read back identical. Bottom-up files
// therefore have to be flipped, and 32-bit files have to lose their fourth byte.
TEST(BmpReader, EveryAcceptedFormGivesThePictureTopDown) {
    struct Form {
        int bitCount;
        bool topDown;
        uint32_t infoSize;
    };
    // The info sizes 40, 108 and 124 are the plain, V4 and V5 headers. The longer ones move the
    // pixels further into the file.
    const Form forms[] = {{24, false, 40}, {24, true, 40},   {32, false, 40},
                          {32, true, 40},  {24, false, 108}, {32, true, 124}};
    for (int width : {1, 3, 4, 5}) { // every padding of a 24-bit line
        const int height = 3;
        const auto picture = gditest::patternPicture(width, height);
        for (const Form& f : forms) {
            const auto file = vq::test::bmpFile(width, height, picture, f.bitCount, f.topDown, f.infoSize);
            BmpImage image;
            // ASSERT ends the test at the first form that fails, so the comparisons below run only
            // on a picture that was read.
            ASSERT_EQ(ReadBmp(file.data(), file.size(), &image), BmpError::None)
                << width << " " << f.bitCount << " " << f.topDown << " " << f.infoSize;
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            EXPECT_EQ(image.bgr, picture) << width << " " << f.bitCount << " " << f.topDown;
        }
    }
}

// Writes the low byte first, as BMP fields are stored: 16384 becomes 00 40 00 00. It does not
// check the size, so the four bytes must already exist in the file.
void putU32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Each case spoils one valid 5 x 4 file of 24 bits and names the error that must result. The
// expected error also fixes which check answers when a file could fail several.
TEST(BmpReader, OtherFilesAreRefusedWithTheirReason) {
    const auto good = vq::test::bmpFile(5, 4, gditest::patternPicture(5, 4), 24, false);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Edit edit;
        BmpError error;
    };
    // The edits go by byte offset: 10 is where the pixels start, 14 the info header's size, 18 the
    // width, 22 the height, 26 the planes, 28 the bit count and 30 the compression. A line of 5
    // pixels takes 16 bytes, so the file holds 64 bytes of pixels and a height of 5 would need 80.
    const Case cases[] = {
        {"empty", [](auto& f) { f.clear(); }, BmpError::Truncated},
        {"one byte", [](auto& f) { f.resize(1); }, BmpError::Truncated},
        {"no signature", [](auto& f) { f[0] = 'X'; }, BmpError::NotBmp},
        {"file header only", [](auto& f) { f.resize(14); }, BmpError::Truncated},
        {"info header cut", [](auto& f) { f.resize(30); }, BmpError::Truncated},
        {"core header", [](auto& f) { putU32(f, 14, 12); }, BmpError::BadHeader},
        {"unknown header size", [](auto& f) { putU32(f, 14, 64); }, BmpError::BadHeader},
        {"info header beyond the file", [](auto& f) { putU32(f, 14, 124), f.resize(100); }, BmpError::Truncated},
        {"two planes", [](auto& f) { putU16(f, 26, 2); }, BmpError::BadHeader},
        {"8 bits", [](auto& f) { putU16(f, 28, 8); }, BmpError::Unsupported},
        {"16 bits", [](auto& f) { putU16(f, 28, 16); }, BmpError::Unsupported},
        {"run-length", [](auto& f) { putU32(f, 30, 1); }, BmpError::Unsupported},
        {"bit fields", [](auto& f) { putU32(f, 30, 3); }, BmpError::Unsupported},
        {"width 0", [](auto& f) { putU32(f, 18, 0); }, BmpError::BadSize},
        {"negative width", [](auto& f) { putU32(f, 18, static_cast<uint32_t>(-5)); }, BmpError::BadSize},
        {"height 0", [](auto& f) { putU32(f, 22, 0); }, BmpError::BadSize},
        {"width 16385", [](auto& f) { putU32(f, 18, 16385); }, BmpError::BadSize},
        {"lowest height", [](auto& f) { putU32(f, 22, 0x80000000u); }, BmpError::BadSize},
        {"pixels inside the headers", [](auto& f) { putU32(f, 10, 40); }, BmpError::BadHeader},
        {"pixels beyond the file", [](auto& f) { putU32(f, 10, 0xFFFFFFF0u); }, BmpError::Truncated},
        {"last line cut", [](auto& f) { f.pop_back(); }, BmpError::Truncated},
        {"more lines than bytes", [](auto& f) { putU32(f, 22, 5); }, BmpError::Truncated},
        {"wide enough to wrap", [](auto& f) { putU32(f, 18, 16384), putU32(f, 22, static_cast<uint32_t>(-16384)); },
         BmpError::Truncated},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from reaching the next.
        auto file = good;
        c.edit(file);
        BmpImage image;
        // A new image might have width 0 already. The planted 9 shows that ReadBmp itself resets
        // the result when it refuses a file.
        image.width = 9;
        // In the "empty" case the size is 0 and data() may be null, so the reader has to check the
        // size before it touches a byte.
        EXPECT_EQ(ReadBmp(file.data(), file.size(), &image), c.error) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_TRUE(image.bgr.empty()) << c.what;
    }
    EXPECT_STREQ(BmpErrorName(BmpError::Unsupported), "unsupported format");
}

} // namespace
