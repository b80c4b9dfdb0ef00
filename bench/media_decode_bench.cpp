// VDecode's decode and scale to a pane size beside bare libavcodec + libswscale on the same frames;
// and the display thread's rotation (a quarter turn in place, then the scale back to the pane)
// beside a plain scale of the same picture.
#include "PairTiming.h"
#include "media/VDecode.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace vq::peers;

namespace {

// One clip and the pane it is shown in. The frames start empty and are filled by source() on first
// use.
struct Source {
    Codec codec;
    int width, height; // of the stream
    int paneW, paneH;  // decoder output
    std::vector<EncodedFrame> frames;
};

// Clips made once per run with ffmpeg.
Source& source(int which) {
    // The index is the benchmark's argument: 0 for H.264, 1 for MPEG-4. There is no range check,
    // so a further Arg needs a further entry here.
    static Source sources[2] = {{Codec::H264, 1280, 720, 636, 476, {}}, {Codec::Mpeg4, 640, 480, 800, 600, {}}};
    Source& s = sources[which];
    // Empty frames mean the clip has not been made yet. The encoded frames are kept in memory, so
    // the temporary folder can go at the end of this block.
    if (s.frames.empty()) {
        TempDir dir;
        const std::string path = dir.file(s.codec == Codec::H264 ? "clip.h264" : "clip.m4v");
        if (!makeVideoClip(path, {s.codec, s.width, s.height, 50, 25, {}}) || !readFrames(path, s.frames)) std::abort();
    }
    return s;
}

void BM_DecodeAndScale(benchmark::State& state) {
    Source& s = source(static_cast<int>(state.range(0)));
    // The decoder is opened with the pane's size, not the stream's, so the scaling is part of the
    // decode call timed below. The bare decoder gets the same pane size.
    VDEC_HANDLE d = InitVDecode(s.codec == Codec::H264 ? VDEC_CODEC_H264 : VDEC_CODEC_MPEG4, s.paneW, s.paneH, 0);
    BareDecoder bare(s.codec, s.paneW, s.paneH, SWS_FAST_BILINEAR);
    if (!d || !bare.ok()) std::abort();
    vq::bench::timeAgainst(
        state,
        [&] {
            // One run is the whole clip through a decoder that stays open between runs; the frame
            // count passed at the end turns the time into a time per frame.
            for (const auto& f : s.frames) {
                std::uint8_t* picture = nullptr;
                std::int32_t used = 0;
                DecodeVideoFrameEx(d, f.data.data(), static_cast<std::int32_t>(f.data.size()), &picture, &used, 0);
                benchmark::DoNotOptimize(picture);
            }
        },
        {{"libavcodec_swscale",
          [&] {
              for (const auto& f : s.frames)
                  benchmark::DoNotOptimize(bare.decode(f.data.data(), f.data.size()));
          }}},
        static_cast<double>(s.frames.size()));
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + " to " + std::to_string(s.paneW) + "x" +
                   std::to_string(s.paneH));
    UnInitVDecode(d);
}
// Long enough runs that a 5 % difference stands out of the machine's noise.
BENCHMARK(BM_DecodeAndScale)->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_RotateAndRescale(benchmark::State& state) {
    const int w = 636, h = 476;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(VDecodePictureSize(w, h)), 90);
    std::vector<std::uint8_t> pane(picture.size());
    // The target is 632 x 472, 4 less each way, because swscale only copies the planes when size
    // and format are unchanged, and the reference has to be a real scale.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w - 4, h - 4, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    std::uint8_t *in[4], *out[4];
    int inStrides[4], outStrides[4];
    // Alignment 1 packs the planes without row padding, giving strides of 636, 318 and 318. The
    // output is smaller than the picture, so it fits in the pane buffer.
    av_image_fill_arrays(in, inStrides, picture.data(), AV_PIX_FMT_YUV420P, w, h, 1);
    av_image_fill_arrays(out, outStrides, pane.data(), AV_PIX_FMT_YUV420P, w - 4, h - 4, 1);
    vq::bench::timeAgainst(
        state,
        [&] {
            // The turn is made in place and swaps the sides: 636 x 476 becomes 476 x 636, which is
            // why the next call passes h before w. The following run takes the buffer as 636 x 476
            // again; that works because all its bytes are 90, so a turn leaves the content as it
            // was.
            YUV420PRotate(VDEC_ROTATE_CLOCKWISE, 90, 0, picture.data(), w, h);
            RescaleVideoFrame(picture.data(), h, w, 0, pane.data(), w, h, 0);
            benchmark::DoNotOptimize(pane.data());
        },
        {{"plain_scale",
          [&] {
              sws_scale(sws, in, inStrides, 0, h, out, outStrides);
              benchmark::DoNotOptimize(pane.data());
          }}},
        1.0);
    state.SetLabel("636x476 quarter turn and scale back, beside one scale of that picture");
    sws_freeContext(sws);
}
BENCHMARK(BM_RotateAndRescale)->Unit(benchmark::kMicrosecond);

} // namespace

// The library's own main is enough here, as no figures are registered in this bench.
BENCHMARK_MAIN();
