// The video output's pixel work on a 1280 x 720 picture: packing into YUY2 and UYVY surface lines
// and the conversion to 24-bit RGB, each beside libswscale's yuv420p -> yuyv422, uyvy422 and bgr24
// of the same picture. The references that count are libswscale's fastest flags for a same-size
// conversion, SWS_POINT and SWS_FAST_BILINEAR (both take its unscaled converters); SWS_BILINEAR,
// its slow path for these, is shown beside them by name. Targets: within 4x of the fast flags
// (ratio_to_swscale_point_*, ours over theirs) and under 4 ms a frame (ours_us).
#include "PairTiming.h"
#include "engine/PictureConvert.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr size_t kPadding = 256; // libswscale may write a little past a line

std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    return p;
}

struct Reference {
    Reference(AVPixelFormat format, int bytesPerPixel, int flags)
        : sws(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, format, flags, nullptr, nullptr,
                             nullptr)),
          out(static_cast<size_t>(kWidth) * kHeight * bytesPerPixel + kPadding), stride(kWidth * bytesPerPixel) {
        if (!sws) std::abort();
    }
    ~Reference() { sws_freeContext(sws); }
    void run(const std::vector<std::uint8_t>& p) {
        const std::uint8_t* in[4] = {p.data(), p.data() + kWidth * kHeight, p.data() + kWidth * kHeight * 5 / 4};
        const int inStrides[4] = {kWidth, kWidth / 2, kWidth / 2};
        std::uint8_t* dst[4] = {out.data()};
        const int dstStrides[4] = {stride};
        sws_scale(sws, in, inStrides, 0, kHeight, dst, dstStrides);
        benchmark::DoNotOptimize(out.data());
    }
    SwsContext* sws;
    std::vector<std::uint8_t> out;
    int stride;
};

void BM_Pack(benchmark::State& state) {
    const bool yuy2 = state.range(0) == 0;
    const auto p = picture();
    const size_t pitch = kWidth * 2 + 64; // a surface's wider pitch
    std::vector<std::uint8_t> surface(pitch * kHeight);
    const AVPixelFormat format = yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
    const std::string name = yuy2 ? "yuyv422" : "uyvy422";
    Reference point(format, 2, SWS_POINT), fast(format, 2, SWS_FAST_BILINEAR), bilinear(format, 2, SWS_BILINEAR);
    vq::bench::timeAgainst(
        state,
        [&] {
            PackYuv420(p.data(), kWidth, kHeight, surface.data(), kWidth, kHeight, pitch,
                       yuy2 ? PackedYuv::Yuy2 : PackedYuv::Uyvy);
            benchmark::DoNotOptimize(surface.data());
        },
        {{"swscale_point_" + name, [&] { point.run(p); }},
         {"swscale_fast_bilinear_" + name, [&] { fast.run(p); }},
         {"swscale_bilinear_" + name, [&] { bilinear.run(p); }}},
        1.0);
    state.SetLabel(yuy2 ? "1280x720 to YUY2" : "1280x720 to UYVY");
}
BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_ConvertYuv420ToRgb24(benchmark::State& state) {
    const auto p = picture();
    std::vector<std::uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    Reference point(AV_PIX_FMT_BGR24, 3, SWS_POINT), fast(AV_PIX_FMT_BGR24, 3, SWS_FAST_BILINEAR),
        bilinear(AV_PIX_FMT_BGR24, 3, SWS_BILINEAR);
    vq::bench::timeAgainst(
        state,
        [&] {
            ConvertYuv420ToRgb24(p.data(), rgb.data(), kWidth, kHeight, 0, 0);
            benchmark::DoNotOptimize(rgb.data());
        },
        {{"swscale_point_bgr24", [&] { point.run(p); }},
         {"swscale_fast_bilinear_bgr24", [&] { fast.run(p); }},
         {"swscale_bilinear_bgr24", [&] { bilinear.run(p); }}},
        1.0);
    state.SetLabel("1280x720 to 24-bit RGB, set 0");
}
BENCHMARK(BM_ConvertYuv420ToRgb24)->MinTime(1.0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
