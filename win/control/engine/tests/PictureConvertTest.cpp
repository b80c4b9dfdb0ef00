// The pixel work of the video output: colours as packed YUV, the 4:2:0 to RGB conversion in each
// coefficient set, and pictures made by libswscale coming back with their colour.
#include "engine/PictureConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Checks three pixel routines against bytes known beforehand or worked out in the test: one colour
// as a packed pixel pair, a planar 4:2:0 picture packed into a wider surface, and the same kind of
// picture turned into 24-bit B, G, R. Planar pictures are laid out as luma, then two chroma planes
// of a quarter of its size each. Buffers are mostly filled with a marker value first, so bytes
// left out or written in the wrong place show up. The fast paths for wide pictures are checked
// against plain loops or against tiny conversions.
std::vector<uint8_t> bytesOf(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// A packed value covers two pixels of one colour, lowest byte first in memory. COLORREF keeps red
// in its low byte, so 0x0000FF is red. Chroma is centred on 128 and adds up per channel: red gives
// U 92 (36 below) and blue 237 (109 above), so magenta has 128 - 36 + 109 = 201.
TEST(RgbToPackedYuv, TwoPixelsInTheSurfacesByteOrder) {
    struct Case {
        uint32_t colour; // COLORREF
        std::vector<uint8_t> yuy2, uyvy;
    };
    const Case cases[] = {
        {0xFF00FF, {0x6D, 0xC9, 0x6D, 0xC9}, {0xC9, 0x6D, 0xC9, 0x6D}}, // magenta: Y 109, U 201, V 201
        {0x000000, {0x00, 0x80, 0x00, 0x80}, {0x80, 0x00, 0x80, 0x00}},
        {0x0000FF, {0x49, 0x5C, 0x49, 0xDB}, {0x5C, 0x49, 0xDB, 0x49}}, // red: 73, 92, 219
        {0x00FF00, {0x96, 0x36, 0x96, 0x36}, {0x36, 0x96, 0x36, 0x96}}, // green: 150, 54, 54
        {0xFF0000, {0x23, 0xED, 0x23, 0x6E}, {0xED, 0x23, 0x6E, 0x23}}, // blue: 35, 237, 110
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(RgbToPackedYuv(c.colour, PackedYuv::Yuy2)), c.yuy2) << std::hex << c.colour;
        EXPECT_EQ(bytesOf(RgbToPackedYuv(c.colour, PackedYuv::Uyvy)), c.uyvy) << std::hex << c.colour;
    }
}

// A 4 x 2 picture: luma, then Cb (90, 200), then Cr (240, 60).
const std::vector<uint8_t> kPicture = {16, 100, 180, 235, 0, 50, 128, 255, 90, 200, 240, 60};

// Packing, byte by byte as the surface formats define it, on random pictures of widths below, at
// and past each group of pairs the packing does at once, into wider surfaces with a padded pitch.
TEST(PackYuv420, RandomPicturesOfManyWidthsInBothOrders) {
    // A fixed seed makes the pictures the same on each run, so a failure can be repeated. The byte
    // is taken from bit 16 upwards because the low bits of such a generator repeat after short
    // periods.
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    struct Size {
        int32_t w, h, surfaceW, surfaceH;
    };
    // Sizes are even, since two pixels and two lines share their chroma. Widths 30, 32 and 34 lie
    // around one multiple of 32, and 64, 66, 94 and 96 around the next ones. Some surfaces have
    // exactly the picture's size and so leave no margin to clear.
    const Size sizes[] = {{2, 2, 2, 2},   {8, 4, 12, 6},     {30, 6, 30, 6},    {32, 4, 36, 4},
                          {34, 2, 34, 4}, {64, 8, 66, 8},    {66, 6, 96, 10},   {94, 4, 94, 4},
                          {96, 2, 98, 2}, {636, 8, 640, 10}, {1280, 4, 1280, 4}};
    for (const Size& z : sizes)
        for (const PackedYuv format : {PackedYuv::Yuy2, PackedYuv::Uyvy}) {
            // One and a half bytes a pixel: 8 x 4 takes 32 bytes of luma and 8 for each chroma
            // plane, 48 in all.
            std::vector<uint8_t> picture(static_cast<size_t>(z.w) * z.h * 3 / 2);
            for (auto& b : picture)
                b = next();
            const size_t pitch = static_cast<size_t>(z.surfaceW) * 2 + 16;
            // Both buffers start as 0xCD. The padding is never set in the expected one, so a write
            // past the end of a line makes them differ.
            std::vector<uint8_t> surface(pitch * z.surfaceH, 0xCD);
            PackYuv420(picture.data(), z.w, z.h, surface.data(), z.surfaceW, z.surfaceH, pitch, format);
            std::vector<uint8_t> expected(surface.size(), 0xCD);
            const uint8_t* u = picture.data() + z.w * z.h;
            const uint8_t* v = u + (z.w / 2) * (z.h / 2);
            for (int32_t y = 0; y < z.surfaceH; ++y)
                for (int32_t x = 0; x < z.surfaceW / 2; ++x) {
                    uint8_t* p = expected.data() + y * pitch + 4 * x;
                    if (y >= z.h || x >= z.w / 2) {
                        memset(p, 0, 4);
                        continue;
                    }
                    const uint8_t y0 = picture[y * z.w + 2 * x], y1 = picture[y * z.w + 2 * x + 1];
                    const uint8_t cu = u[(y / 2) * (z.w / 2) + x], cv = v[(y / 2) * (z.w / 2) + x];
                    const uint8_t yuy2[4] = {y0, cu, y1, cv}, uyvy[4] = {cu, y0, cv, y1};
                    memcpy(p, format == PackedYuv::Yuy2 ? yuy2 : uyvy, 4);
                }
            EXPECT_TRUE(surface == expected) << z.w << "x" << z.h << " into " << z.surfaceW << "x" << z.surfaceH
                                             << (format == PackedYuv::Yuy2 ? " YUY2" : " UYVY");
        }
}

// The expected bytes run from the top line down, 12 to a line without padding. The left two
// columns share chroma 90 and 240, the right two 200 and 60. Order 1 swaps the planes' roles, so
// the first pixel turns from red (0, 0, 194 in set 0) to blue (241, 4, 0). Set 3 copies the luma
// into all three bytes and gives grey.
TEST(ConvertYuv420ToRgb24, EachSetInBothChromaOrders) {
    struct Case {
        int32_t order, set;
        std::vector<uint8_t> bgr;
    };
    // Order 0: Cr drives red and green, Cb green and blue. Pixel (0, 0) is a strong red; luma 0 is black.
    const Case cases[] = {
        {0, 0, {0x00, 0x00, 0xC2, 0x17, 0x18, 0xFF, 0xFF, 0xD0, 0x47, 0xFF, 0xFF, 0x7E,
                0x00, 0x00, 0x00, 0x00, 0x00, 0xE4, 0xFF, 0x9C, 0x13, 0xFF, 0xFF, 0x92}},
        {0, 1, {0x00, 0x00, 0x8F, 0x16, 0x34, 0xE3, 0xFF, 0xC0, 0x66, 0xFF, 0xF7, 0x9D,
                0x00, 0x00, 0x00, 0x00, 0x02, 0xB1, 0xFF, 0x8C, 0x32, 0xFF, 0xFF, 0xB1}},
        {0, 2, {0x00, 0x00, 0xAD, 0x20, 0x22, 0xFF, 0xFF, 0xCD, 0x54, 0xFF, 0xFF, 0x8B,
                0x00, 0x00, 0x00, 0x00, 0x00, 0xCF, 0xFF, 0x99, 0x20, 0xFF, 0xFF, 0x9F}},
        {0, 3, {0x10, 0x10, 0x10, 0x64, 0x64, 0x64, 0xB4, 0xB4, 0xB4, 0xEB, 0xEB, 0xEB,
                0x00, 0x00, 0x00, 0x32, 0x32, 0x32, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF}},
        {1, 0, {0xF1, 0x04, 0x00, 0xFF, 0x58, 0x27, 0x2A, 0x95, 0xFF, 0x61, 0xCC, 0xFF,
                0x00, 0x00, 0x00, 0xFF, 0x26, 0x00, 0x00, 0x61, 0xF2, 0x75, 0xE0, 0xFF}},
        {1, 1, {0xF3, 0x00, 0x00, 0xFF, 0x4F, 0x38, 0x29, 0xA7, 0xFF, 0x60, 0xDE, 0xFF,
                0x00, 0x00, 0x00, 0xFF, 0x1D, 0x06, 0x00, 0x73, 0xD2, 0x74, 0xF2, 0xFF}},
        {1, 2, {0xD6, 0x06, 0x00, 0xFF, 0x5A, 0x2E, 0x3B, 0x99, 0xFF, 0x72, 0xD0, 0xFF,
                0x00, 0x00, 0x00, 0xF8, 0x28, 0x00, 0x07, 0x65, 0xE5, 0x86, 0xE4, 0xFF}},
    };
    // Luma 0 is a case of its own and not a result of the formula. In set 0, order 0, lumas 16 and
    // 50 give red 194 and 228 over the same chroma, so 0 would come out near 178, yet the table
    // has it black.
    for (const Case& c : cases) {
        std::vector<uint8_t> out(4 * 2 * 3, 0xAA);
        ConvertYuv420ToRgb24(kPicture.data(), out.data(), 4, 2, c.order, c.set);
        EXPECT_EQ(out, c.bgr) << "order " << c.order << " set " << c.set;
    }
}

TEST(ConvertYuv420ToRgb24, WidePicturesGiveWhatEachOfTheirBlocksGivesAlone) {
    // Wide lines go sixteen pixels at a time; every 2 x 2 block must still come out as it does
    // when converted as a picture of its own.
    const int w = 50, h = 6;
    // Width 50 is three groups of sixteen and one pair over, so both the wide path and the
    // remainder run on each line. The fill below depends on the index alone and is the same on
    // each run.
    std::vector<uint8_t> picture(w * h * 3 / 2);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    // This pixel lies inside the first group of sixteen, so the rule for luma 0 has to hold for a
    // single pixel within a group.
    picture[3] = 0;     // luma 0
    picture[w * h] = 0; // extreme chroma
    picture[w * h + 1] = 255;
    for (int32_t set = 0; set < kRgbCoefficientSets; ++set)
        for (int32_t order : {0, 1}) {
            std::vector<uint8_t> out(w * h * 3);
            ConvertYuv420ToRgb24(picture.data(), out.data(), w, h, order, set);
            for (int by = 0; by < h / 2; ++by)
                for (int bx = 0; bx < w / 2; ++bx) {
                    const uint8_t* l = picture.data() + 2 * by * w + 2 * bx;
                    // Gathers four lumas and their one pair of chroma bytes into a complete 2 x 2
                    // picture. The planes start at 300 and 375, so the last block (bx 24, by 2)
                    // reads 300 + 74 = 374 and 375 + 74 = 449, the final byte of the 450.
                    const uint8_t block[6] = {l[0],
                                              l[1],
                                              l[w],
                                              l[w + 1],
                                              picture[w * h + by * (w / 2) + bx],
                                              picture[w * h * 5 / 4 + by * (w / 2) + bx]};
                    uint8_t alone[12];
                    ConvertYuv420ToRgb24(block, alone, 2, 2, order, set);
                    for (int row = 0; row < 2; ++row)
                        ASSERT_EQ(memcmp(out.data() + ((2 * by + row) * w + 2 * bx) * 3, alone + row * 6, 6), 0)
                            << "set " << set << " order " << order << " block " << bx << "," << by;
                }
        }
}

TEST(ConvertYuv420ToRgb24, UnusableSizesAndSetsWriteNothing) {
    const std::vector<uint8_t> picture(64, 100);
    struct Case {
        int32_t width, height, set;
    };
    // Each row breaks one rule: odd or zero or negative width, the same for height, or a set
    // outside 0 to 3. The output buffer would hold a 4 x 2 result of 24 bytes, so a wrongly
    // accepted set shows as changed markers.
    const Case cases[] = {{3, 2, 0}, {4, 1, 0}, {0, 2, 0}, {4, 0, 0}, {-4, 2, 0}, {4, -2, 0}, {4, 2, 4}, {4, 2, -1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(64, 0xAA);
        ConvertYuv420ToRgb24(picture.data(), out.data(), c.width, c.height, 0, c.set);
        EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAA)) << c.width << "x" << c.height << " set " << c.set;
    }
}

TEST(ConvertYuv420ToRgb24, PicturesLibswscaleMadeFromRgbKeepTheirStrongChannel) {
    const int w = 16, h = 16;
    struct Colour {
        const char* name;
        uint8_t r, g, b;
        int strongByte; // 2 red, 1 green, 0 blue in B, G, R
    };
    const Colour colours[] = {{"red", 255, 0, 0, 2}, {"green", 0, 255, 0, 1}, {"blue", 0, 0, 255, 0}};
    // Source and target have the same size, so the context changes the format only.
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    for (const Colour& c : colours) {
        std::vector<uint8_t> rgb(w * h * 3);
        for (int i = 0; i < w * h; ++i) {
            rgb[3 * i] = c.r;
            rgb[3 * i + 1] = c.g;
            rgb[3 * i + 2] = c.b;
        }
        std::vector<uint8_t> yuv(w * h * 3 / 2);
        const uint8_t* src[4] = {rgb.data()};
        int srcStride[4] = {w * 3};
        // The U plane starts at 256 and the V plane at 320, which is the Cb then Cr layout that
        // order 0 expects below.
        uint8_t* dst[4] = {yuv.data(), yuv.data() + w * h, yuv.data() + w * h * 5 / 4};
        int dstStride[4] = {w, w / 2, w / 2};
        ASSERT_EQ(sws_scale(sws, src, srcStride, 0, h, dst, dstStride), h);
        // Set 3 is left out because it gives grey, where no channel can stand out.
        for (int set = 0; set < 3; ++set) {
            std::vector<uint8_t> out(w * h * 3);
            ConvertYuv420ToRgb24(yuv.data(), out.data(), w, h, 0, set);
            for (int byte = 0; byte < 3; ++byte) {
                const int v = out[(5 * w + 7) * 3 + byte];
                if (byte == c.strongByte)
                    EXPECT_GE(v, 200) << c.name << " set " << set;
                else
                    EXPECT_LE(v, 40) << c.name << " set " << set << " byte " << byte;
            }
        }
    }
    sws_freeContext(sws);
}

} // namespace
