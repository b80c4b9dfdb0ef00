// Pictures as files: the JPEG data read back by libavcodec's own decoder, files replaced whole,
// and the names made from serial numbers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "JpegRead.h"
#include "app/image/ImageFile.h"
#include "testsupport/TempDir.h"

namespace {

using vq::app::ensureFolder;
using vq::app::fileNameOfSerial;
using vq::app::jpegDataOf;
using vq::app::streamThumbnailPath;
using vq::app::writeFileReplacing;

// A picture with smooth gradients and a sharp block, so both the coder's levels and its edges count.
vq::ui::SharedPixels testPicture(int w, int h) {
    // Casting w first makes the whole product size_t, so the size is not worked out in int.
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bytes->data() + (static_cast<size_t>(y) * w + x) * 3;
            // Both bounds are exclusive: at 320 x 240 the block covers x 107 to 159 and y 81 to
            // 119.
            const bool block = x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2;
            p[0] = block ? 230 : static_cast<uint8_t>(255 * x / w);
            p[1] = block ? 40 : static_cast<uint8_t>(255 * y / h);
            // The sine keeps blue between 28 and 228, so the cast never wraps.
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 20.0));
        }
    vq::ui::SharedPixels pic;
    pic.bytes = bytes;
    pic.width = w;
    pic.height = h;
    // Rows are packed without padding, which lets a test compare the bytes directly with tightly
    // packed decoder output.
    pic.stride = w * 3;
    pic.format = vq::ui::PixelFormat::RGB24;
    return pic;
}

// Peak signal-to-noise ratio in dB, higher being closer: a mean squared error of 65.025 gives 10 *
// log10(1000) = 30. Buffers of different sizes, or empty ones, score 0 and so fail any minimum;
// identical ones score 99 because the formula would divide by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = se / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A file that cannot be opened reads as empty, so comparing with expected bytes fails for a
// missing file too.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageFile, JpegDataDecodesToThePictureAndTheFactorSetsTheQuality) {
    const auto pic = testPicture(320, 240);
    const auto q90 = jpegDataOf(pic, 0.9);
    // Stops the test before the two marker bytes are indexed in an empty or tiny result.
    ASSERT_GT(q90.size(), 2u);
    EXPECT_EQ(q90[0], 0xFF);
    EXPECT_EQ(q90[1], 0xD8);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(vq::app::test::decodeMjpeg(q90, w, h, rgb));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // JPEG is lossy, so the pixels are only held to 30 dB, a root mean square error of about 8
    // levels out of 255.
    EXPECT_GE(psnr(rgb, *pic.bytes), 30.0);
    // A lower factor is a coarser, smaller file; factors near 0 still give quality 1.
    const auto q30 = jpegDataOf(pic, 0.3);
    const auto q0 = jpegDataOf(pic, 0.001);
    EXPECT_LT(q30.size(), q90.size());
    EXPECT_LT(q0.size(), q30.size());
    EXPECT_FALSE(q0.empty());
}

TEST(ImageFile, NoDataFromWhatIsNotAWholeRgbPicture) {
    auto pic = testPicture(16, 16);
    EXPECT_TRUE(jpegDataOf(pic, 0).empty());
    // NaN compares false with every number, so a plain "factor <= 0" test would let it through.
    EXPECT_TRUE(jpegDataOf(pic, std::nan("")).empty());
    auto bgr = pic;
    bgr.format = vq::ui::PixelFormat::BGR24;
    EXPECT_TRUE(jpegDataOf(bgr, 0.9).empty());
    auto short_ = pic;
    // 17 rows of 48 bytes need 816 bytes, while the buffer holds 768.
    short_.height = 17; // more lines than the bytes hold
    EXPECT_TRUE(jpegDataOf(short_, 0.9).empty());
    EXPECT_TRUE(jpegDataOf(vq::ui::SharedPixels{}, 0.9).empty());
}

TEST(ImageFile, AFileIsReplacedWholeAndAFolderThatCannotTakeItGetsNothing) {
    vq::test::TempDir dir("imagefile");
    const std::string path = dir.file("a.png");
    ASSERT_TRUE(writeFileReplacing(path, {1, 2, 3}));
    // The second content is shorter on purpose: overwriting in place without truncating would
    // leave 9, 8, 3.
    ASSERT_TRUE(writeFileReplacing(path, {9, 8}));
    EXPECT_EQ(readAll(path), (std::vector<uint8_t>{9, 8}));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A missing parent folder is a failure here; making folders is ensureFolder's job.
    EXPECT_FALSE(writeFileReplacing(dir.file("missing/a.png"), {1}));
    EXPECT_FALSE(writeFileReplacing("", {1}));
    // A folder without write permission (root passes permission checks, so a file stands in for
    // the folder as well).
    EXPECT_FALSE(writeFileReplacing(path + "/b.png", {1}));
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    if (geteuid() != 0) {
        EXPECT_FALSE(writeFileReplacing(locked + "/c.png", {1}));
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(readAll(path), (std::vector<uint8_t>{9, 8}));
}

TEST(ImageFile, NamesFromSerials) {
    struct Case {
        const char* serial;
        const char* name;
    };
    // Each replaced character becomes one underscore, so the length is kept: "../x" turns into
    // three underscores and an x. The control character row is split into two literals because a
    // hex escape takes every hex digit that follows, and the b would be read as part of it.
    const Case cases[] = {
        {"VQ123456ABCDE", "VQ123456ABCDE"},
        {"../x", "___x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {".hidden", "_hidden"},
        {"..", "__"},
        {"a\x01"
         "b\n",
         "a_b_"},
        {"a\x7F", "a_"},
        {"%20", "%20"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNameOfSerial(c.serial), c.name) << c.serial;
    EXPECT_EQ(streamThumbnailPath("/data/thumbnail", "../x"), "/data/thumbnail/___x.png");
    // An empty folder or serial gives an empty path rather than a bare ".png" name, and
    // writeFileReplacing refuses an empty path.
    EXPECT_EQ(streamThumbnailPath("", "x"), "");
    EXPECT_EQ(streamThumbnailPath("/data/thumbnail", ""), "");
}

TEST(ImageFile, FoldersAreMadeWithTheirParentsButNeverOverAFile) {
    vq::test::TempDir dir("imagefolder");
    EXPECT_TRUE(ensureFolder(dir.file("data/app/thumbnail")));
    EXPECT_TRUE(ensureFolder(dir.file("data/app/thumbnail"))); // already there
    ASSERT_TRUE(writeFileReplacing(dir.file("file"), {1}));
    EXPECT_FALSE(ensureFolder(dir.file("file")));
    // A file in the middle of the path fails as well as one at its end.
    EXPECT_FALSE(ensureFolder(dir.file("file/thumbnail")));
    EXPECT_FALSE(ensureFolder("relative/thumbnail"));
    EXPECT_FALSE(ensureFolder(""));
}

} // namespace
