// DecodeAndRender on frames of ffmpeg-made clips: the pane shows VDecode's picture, rotated as asked
// (the rotations as ffmpeg's filters make them, scaled back as libswscale does), a frame that does
// not decode is logged and the next one shows, and a node without data is freed.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

#include "ReferencePane.h"
#include "SurfaceRig.h"
#include "engine/DebugLog.h"
#include "mediaclips/MediaClips.h"
#include "testsupport/Udp.h"

#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

using namespace vq::test;
using vq::peers::ClipOptions;
using vq::peers::Codec;
using vq::peers::EncodedFrame;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 176, kHeight = 144; // the pane: a 176 x 144 control without border

// A failure of either step leaves an empty vector, even when readFrames had already added frames,
// so callers need only check the count.
std::vector<EncodedFrame> clipFrames(const ClipOptions& options) {
    vq::peers::TempDir dir;
    const std::string path = dir.file(options.codec == Codec::H264 ? "clip.h264" : "clip.m4v");
    std::vector<EncodedFrame> frames;
    if (!vq::peers::makeVideoClip(path, options) || !vq::peers::readFrames(path, frames)) frames.clear();
    return frames;
}

int32_t codecOf(Codec c) {
    return c == Codec::H264 ? VDEC_CODEC_H264 : VDEC_CODEC_MPEG4;
}

// An empty result means the frame did not decode. The picture is copied out of the decoder's
// memory, so it stays usable after the next decode or after UnInitVDecode. The handle must have
// been opened at kWidth x kHeight, because the number of bytes copied is worked out from that size
// and not asked of the decoder.
Bytes decodeWith(VDEC_HANDLE d, const EncodedFrame& f) {
    uint8_t* picture = nullptr;
    int32_t used = 0;
    if (DecodeVideoFrameEx(d, f.data.data(), static_cast<int32_t>(f.data.size()), &picture, &used, 0) != VDEC_OK)
        return {};
    return Bytes(picture, picture + VDecodePictureSize(kWidth, kHeight));
}

// h x w back to w x h with VDecode's scaling method, by libswscale itself.
Bytes scaledBack(const Bytes& turned) {
    // The source is given as kHeight x kWidth, 144 wide and 176 high, because a quarter turn has
    // swapped the sides.
    SwsContext* sws = sws_getContext(kHeight, kWidth, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    Bytes out(static_cast<size_t>(VDecodePictureSize(kWidth, kHeight)));
    uint8_t *in[4], *dst[4];
    int inStrides[4], outStrides[4];
    // Alignment 1 describes planes packed without padding, as these byte vectors hold them:
    // strides of 144, 72 and 72 for the turned picture, and 176, 88 and 88 for the result.
    av_image_fill_arrays(in, inStrides, turned.data(), AV_PIX_FMT_YUV420P, kHeight, kWidth, 1);
    av_image_fill_arrays(dst, outStrides, out.data(), AV_PIX_FMT_YUV420P, kWidth, kHeight, 1);
    // The slice is the whole turned picture, which has kWidth (176) rows.
    sws_scale(sws, in, inStrides, 0, kWidth, dst, outStrides);
    sws_freeContext(sws);
    return out;
}

// The surface's pane beside a reference pane that is handed the expected picture directly.
class Render : public testing::Test {
protected:
    // The tests compare hashes of whole panes, so the grid's pane must be exactly as large as the
    // reference pane. Create asserts inside itself, which only returns from Create, hence the
    // wrapper that stops SetUp as well.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rig.Create(kWidth, kHeight, 1, false));
        ASSERT_EQ(rig.surface->Grid().paneWidth, kWidth);
        ASSERT_EQ(rig.surface->Grid().paneHeight, kHeight);
        ASSERT_TRUE(reference.Create(400, 50, kWidth, kHeight));
    }
    // Puts a fresh decoder in slot 0, freeing the one there first so that its handle is not lost.
    // A fresh decoder has no reference frames, so the first frame shown after this must be a key
    // frame.
    void useDecoder(Codec codec) {
        if (rig.decoders[0]) UnInitVDecode(rig.decoders[0]);
        rig.decoders[0] = InitVDecode(codecOf(codec), kWidth, kHeight, VDEC_FORMAT_YUV420P);
        ASSERT_NE(rig.decoders[0], nullptr);
    }
    // Shows one frame through the pane visit; true when the list was taken.
    bool show(const Bytes& data) {
        // An empty list proves only that the node was taken, not that it decoded: junk data gives
        // true here as well. Tests must look at the pane to learn what was shown.
        AppendFrame(rig.lists[0], data, 0, 0);
        rig.surface->VisitPanes(1);
        return ListGetCount(rig.lists[0]) == 0;
    }
    std::string expectedHash(const Bytes& picture) { return reference.HashOf(picture); }
    HWND pane() const { return rig.surface->Pane(0)->m_hWnd; }

    SurfaceRig rig;
    ReferencePane reference;
};

TEST_F(Render, ThePaneShowsVDecodesPictures) {
    const struct {
        const char* name;
        ClipOptions options;
    } clips[] = {{"H.264 at the pane size", {Codec::H264, kWidth, kHeight, 6, 3, {}}},
                 {"MPEG-4 320x240 scaled to the pane", {Codec::Mpeg4, 320, 240, 6, 3, {}}}};
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        const auto frames = clipFrames(clip.options);
        ASSERT_EQ(frames.size(), 6u);
        ASSERT_NO_FATAL_FAILURE(useDecoder(clip.options.codec));
        // A second decoder makes the expected pictures. It has to be given the same frames in the
        // same order as the pane's, since a frame between key frames is decoded from the ones
        // before it.
        VDEC_HANDLE mine = InitVDecode(codecOf(clip.options.codec), kWidth, kHeight, VDEC_FORMAT_YUV420P);
        ASSERT_NE(mine, nullptr);
        std::string last;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_TRUE(show(frames[i].data));
            const Bytes expected = decodeWith(mine, frames[i]);
            ASSERT_FALSE(expected.empty());
            const std::string hash = PaneHash(pane());
            EXPECT_EQ(hash, expectedHash(expected));
            EXPECT_NE(hash, last); // testsrc moves: every frame is another picture
            last = hash;
        }
        UnInitVDecode(mine);
    }
}

TEST_F(Render, RotationModesGiveTheTurnedPictures) {
    // One key frame decodes without any other, so the same data can be shown again for every case
    // below.
    const auto frames = clipFrames({Codec::H264, kWidth, kHeight, 1, 1, {}});
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(useDecoder(Codec::H264));
    VDEC_HANDLE mine = InitVDecode(VDEC_CODEC_H264, kWidth, kHeight, VDEC_FORMAT_YUV420P);
    const Bytes decoded = decodeWith(mine, frames[0]);
    UnInitVDecode(mine);
    ASSERT_FALSE(decoded.empty());
    struct Case {
        int32_t mode, angle;
        const char* filter; // nullptr: as decoded
        bool quarter;       // scaled back after the turn
    };
    // Modes 1 and 2 turn in opposite directions, so 90 in one equals 270 in the other. Modes 3 and
    // 4 mirror the picture, whichever of the three angles is set. The last row holds the settings
    // that leave the picture as decoded: mode 0, an angle of 45 and mode 5.
    const Case cases[] = {
        {1, 90, "transpose=1", true}, {1, 180, "hflip,vflip", false}, {1, 270, "transpose=2", true},
        {2, 90, "transpose=2", true}, {2, 180, "hflip,vflip", false}, {2, 270, "transpose=1", true},
        {3, 90, "vflip", false},      {3, 180, "vflip", false},       {3, 270, "vflip", false},
        {4, 90, "hflip", false},      {4, 180, "hflip", false},       {4, 270, "hflip", false},
        {0, 90, nullptr, false},      {1, 45, nullptr, false},        {5, 90, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " angle " + std::to_string(c.angle));
        // Both fields are set for each case, so no case depends on the one before it.
        rig.state().rotationMode = c.mode;
        rig.state().rotationAngle = c.angle;
        ASSERT_TRUE(show(frames[0].data));
        Bytes expected = decoded;
        if (c.filter) {
            // The transpose filters give a 144 x 176 picture with as many bytes as a 176 x 144
            // one. Without scaling it back, the reference pane would read rows of 144 as rows of
            // 176.
            ASSERT_TRUE(vq::peers::ffmpegFilterPicture(decoded, kWidth, kHeight, c.filter, expected));
            if (c.quarter) expected = scaledBack(expected);
        }
        EXPECT_EQ(PaneHash(pane()), expectedHash(expected));
    }
}

TEST_F(Render, AFrameThatDoesNotDecodeIsLoggedAndTheNextShows) {
    const auto frames = clipFrames({Codec::H264, kWidth, kHeight, 4, 3, {}});
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(useDecoder(Codec::H264));
    VDEC_HANDLE mine = InitVDecode(VDEC_CODEC_H264, kWidth, kHeight, VDEC_FORMAT_YUV420P);
    WSADATA wsa;
    // WinSock has to be started before SetDebugLogDestination, which otherwise cannot make its
    // socket. The receiver comes before it too, because its port is the destination.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    UdpSocket receiver;
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", receiver.port(), 1), 0);

    ASSERT_TRUE(show(frames[0].data));
    const std::string first = PaneHash(pane());
    EXPECT_EQ(first, expectedHash(decodeWith(mine, frames[0])));
    const Bytes junk = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The junk is 13 bytes long, the length in the expected log line. The decoder `mine` is not
    // given it, so the match at frame 3 shows that the pane's decoder recovered.
    ASSERT_TRUE(show(junk));
    EXPECT_EQ(receiver.receive(kBoundMs).value_or(""), "DisplayProc- video len:[13] usedbytes:[0]");
    // A failed decode leaves the previous picture standing and does not blank the pane.
    EXPECT_EQ(PaneHash(pane()), first);
    // Frames 1 and 2 are skipped in both decoders. That does no harm, because a key frame refers
    // to nothing before it.
    ASSERT_TRUE(show(frames[3].data)); // the next key frame
    EXPECT_EQ(PaneHash(pane()), expectedHash(decodeWith(mine, frames[3])));

    // A node without data is freed unseen.
    const std::string before = PaneHash(pane());
    ASSERT_NE(ListAppendEx(rig.lists[0], nullptr, 40, 0, 0), nullptr);
    rig.surface->VisitPanes(1);
    EXPECT_EQ(ListGetCount(rig.lists[0]), 0);
    EXPECT_EQ(PaneHash(pane()), before);
    // This line serves as a marker: when it is the next datagram to arrive, the node without data
    // has logged nothing.
    ASSERT_EQ(LogMessage("end of test"), 0);
    EXPECT_EQ(receiver.receive(kBoundMs).value_or(""), "end of test");
    CloseDebugLog();
    WSACleanup();
    UnInitVDecode(mine);
}

} // namespace
