// BMP files as ffmpeg writes them load to the pixels ffmpeg reads from them; the forms it writes
// that the reader does not take are refused.
#include <gtest/gtest.h>

#include "GdiTestSupport.h"
#include "gdi/Bmp.h"
#include "mediaclips/MediaClips.h"
#include "testsupport/TempDir.h"

namespace {

// For each pixel format ffmpeg writes a test picture as a BMP, ReadBmp parses it, and ffmpeg
// decodes the same BMP to raw pixels for comparison. It needs ffmpeg to be runnable by name.
TEST(BmpFiles, FfmpegPicturesLoadAsFfmpegReadsThem) {
    vq::test::TempDir dir("gdibmp");
    struct Case {
        const char* pixelFormat;
        bool read;
    };
    // The reader takes 24 and 32 bits per pixel. The 16-bit and palette forms must come back as
    // Unsupported.
    const Case cases[] = {{"bgr24", true}, {"bgra", true}, {"rgb565", false}, {"pal8", false}};
    for (const Case& c : cases) {
        const std::string bmp = dir.file(std::string("testsrc_") + c.pixelFormat + ".bmp");
        const std::string raw = dir.file(std::string("testsrc_") + c.pixelFormat + ".bgr");
        std::string output;
        // An odd width makes line padding matter: 37 pixels take 111 bytes, stored as 112 in a
        // 24-bit file.
        ASSERT_TRUE(vq::peers::runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=37x21", "-frames:v", "1", "-pix_fmt", c.pixelFormat, bmp},
                                           20000, output))
            << output;
        std::vector<uint8_t> file;
        ASSERT_TRUE(vq::peers::readFileBytes(bmp, file));
        vq::gdi::BmpImage image;
        const vq::gdi::BmpError error = vq::gdi::ReadBmp(file.data(), file.size(), &image);
        if (!c.read) {
            EXPECT_EQ(error, vq::gdi::BmpError::Unsupported) << c.pixelFormat;
            // LoadImageA must refuse the same file the reader refuses.
            EXPECT_EQ(LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
            continue;
        }
        ASSERT_EQ(error, vq::gdi::BmpError::None) << c.pixelFormat;
        // The reference is decoded from the BMP itself, so both sides start from the same bytes.
        // Raw bgr24 output has no line padding.
        ASSERT_TRUE(vq::peers::runCaptured(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", bmp, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}, 20000,
            output))
            << output;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(vq::peers::readFileBytes(raw, pixels));
        EXPECT_EQ(image.width, 37);
        EXPECT_EQ(image.height, 21);
        EXPECT_EQ(gditest::md5Of(image.bgr), gditest::md5Of(pixels)) << c.pixelFormat;
    }
}

} // namespace
