// Three-byte pictures made into Qt's 32-bit RGB: the fast path against the plain one on random
// lines of every width near the vector sizes, and whole pictures (with padded lines) by pixel.
#include "../src/PixelConvert.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace vq::ui;
using namespace vq::ui::qt;

TEST(PixelConvert, TheFastPathGivesThePlainOnesPixelsAtEveryWidth) {
    std::mt19937 rng(11);
    for (const bool bgr : {true, false})
        for (int width = 0; width <= 80; ++width) {
            std::vector<uint8_t> in(static_cast<size_t>(width) * 3);
            for (auto& b : in)
                b = static_cast<uint8_t>(rng());
            // A guard after the line: neither path may write past its width.
            std::vector<uint32_t> fast(static_cast<size_t>(width) + 4, 0xDEADBEEF), plain(fast);
            ToRgb32Line(in.data(), fast.data(), width, bgr);
            ToRgb32LineScalar(in.data(), plain.data(), width, bgr);
            EXPECT_EQ(fast, plain) << "width " << width << (bgr ? " BGR" : " RGB");
            EXPECT_EQ(fast[static_cast<size_t>(width)], 0xDEADBEEFu);
        }
}

TEST(PixelConvert, APictureKeepsEachPixelsColoursInEitherByteOrder) {
    struct Case {
        PixelFormat format;
        int width, height, stride;
    };
    for (const Case& c : {Case{PixelFormat::BGR24, 7, 3, 21}, Case{PixelFormat::RGB24, 7, 3, 24},
                          Case{PixelFormat::BGR24, 438, 5, 1320}}) {
        auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(c.stride) * c.height);
        for (size_t i = 0; i < bytes->size(); ++i)
            (*bytes)[i] = static_cast<uint8_t>(i * 7 + 3);
        SharedPixels px{bytes, c.width, c.height, c.stride, c.format};
        QImage image;
        ASSERT_TRUE(ToRgb32(px, image));
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = bytes->data() + static_cast<size_t>(y) * c.stride + static_cast<size_t>(x) * 3;
                const QRgb want = c.format == PixelFormat::BGR24 ? qRgb(p[2], p[1], p[0]) : qRgb(p[0], p[1], p[2]);
                ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
            }
        // The same image is written again by the next picture of its size.
        const uchar* before = image.constBits();
        ASSERT_TRUE(ToRgb32(px, image));
        EXPECT_EQ(image.constBits(), before);
    }
    QImage image;
    EXPECT_FALSE(ToRgb32(SharedPixels{}, image));
}
