// The live view's decode and convert of 1280 x 720 frames beside bare libavcodec + libswscale on
// the same frames, with the same scaling method, into a picture of the same size.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "app/codec/Codec.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vq::peers;
namespace codec = vq::app::codec;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Clips made once per run with ffmpeg: H.264 and MPEG-4, 50 frames, a key frame every 25.
const std::vector<EncodedFrame>& frames(Codec c) {
    static std::vector<EncodedFrame> clips[2];
    auto& f = clips[c == Codec::H264 ? 1 : 0];
    if (f.empty()) {
        TempDir dir;
        const std::string path = dir.file(c == Codec::H264 ? "clip.h264" : "clip.m4v");
        if (!makeVideoClip(path, {c, kWidth, kHeight, 50, 25, {}}) || !readFrames(path, f)) std::abort();
    }
    return f;
}

void BM_DecodeAndConvert(benchmark::State& state) {
    const Codec c = state.range(0) == 1 ? Codec::H264 : Codec::Mpeg4;
    const auto& fs = frames(c);
    codec::VDecodeRecord* record = codec::InitVDecode(int32_t(state.range(0)), kWidth, kHeight, 0);
    BareDecoder bare(c, kWidth, kHeight, SWS_FAST_BILINEAR);
    if (!record || !bare.ok()) std::abort();
    vq::bench::timeAgainst(
        state,
        [&] {
            for (const auto& f : fs) {
                uint8_t* picture = nullptr;
                int32_t consumed = 0;
                codec::DecodeVideoFrame(record, f.data.data(), int32_t(f.data.size()), &picture, &consumed);
                benchmark::DoNotOptimize(picture);
            }
        },
        {{"libavcodec_swscale",
          [&] {
              for (const auto& f : fs)
                  benchmark::DoNotOptimize(bare.decode(f.data.data(), f.data.size()));
          }}},
        double(fs.size()));
    state.SetLabel(std::string(c == Codec::H264 ? "H.264" : "MPEG-4") + " 1280x720 frames");
    codec::UnInitVDecode(record);
}
// Long enough runs that a 5 % difference stands out of the machine's noise.
BENCHMARK(BM_DecodeAndConvert)->Arg(1)->Arg(0)->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Ours against the bare libraries on the same frames: within 1.1 times their time.
const bool kFigures = [] {
    for (const char* run : {"BM_DecodeAndConvert/1/min_time:2.000", "BM_DecodeAndConvert/0/min_time:2.000"})
        vqbench::figure(std::string(run) + ": time beside libavcodec + sws_scale", run, "ratio_to_libavcodec_swscale",
                        1.1, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
