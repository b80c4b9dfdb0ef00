// The live view's recording hook in the frame thread (the free-space check of the movies' volume,
// the recorder lock and the append) per 1280 x 720 picture, beside appendFrame: alone on a
// recorder of the same settings; both paced to the writer and on virtual time.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "app/recorder/VideoRecorder.h"
#include "app/video/VideoRecording.h"
#include "foundation/RunLoop.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using vq::app::RecordingSink;
using vq::app::VideoRecorder;

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kFrameMs = 40;
constexpr int kPicturesPerRun = 50;

// The comma expression sets the level while statics are initialised, before main runs, so libav's
// messages below error level stay out of the output.
const bool kQuietLibav = (av_log_set_level(AV_LOG_ERROR), true);

// Ten 24-bit pictures, built once on the first call. k % (kW * 3) restarts at each row, so the
// rows of a picture are equal; picture i is shifted by i * 7 bytes, so successive pictures differ.
// Byte values lie between 28 and 228.
const std::vector<std::vector<std::uint8_t>>& pictures() {
    static const auto p = [] {
        std::vector<std::vector<std::uint8_t>> out;
        for (int i = 0; i < 10; ++i) {
            std::vector<std::uint8_t> b(static_cast<std::size_t>(kW) * kH * 3);
            for (std::size_t k = 0; k < b.size(); ++k)
                b[k] = static_cast<std::uint8_t>(128 + 100 * std::sin(double(k % (kW * 3) + i * 7) / 41.0));
            out.push_back(std::move(b));
        }
        return out;
    }();
    return p;
}

// Waits up to 60 s for the writer to take more. A null input or a timeout ends the process, so no
// figure comes from a run that could not hand over its pictures.
void waitReady(const vq::media::AssetWriterInput* input) {
    if (!input || !input->waitUntilReadyForMoreMediaData(60000)) std::abort();
}

void BM_RecordHook720p(benchmark::State& state) {
    const auto& source = pictures();
    vq::peers::TempDir dir;
    vq::VirtualClock clock;
    vq::RunLoop::main().setClock(clock); // the recorders made by the hook's sink stamp on it
    // Counts across both sides, so that no run reuses another's file name.
    int run = 0;
    vq::bench::timeAgainst(
        state,
        [&] {
            RecordingSink sink;
            const std::string path = dir.file("hook" + std::to_string(run++) + ".mov");
            sink.open(path, dir.path(), kW, kH, 512000);
            for (int i = 0; i < kPicturesPerRun; ++i) {
                waitReady(sink.recorderVideoInput());
                if (sink.appendPicture(source[static_cast<std::size_t>(i) % source.size()].data(), kW, kH) != 0)
                    std::abort(); // the disk is full: no figure
                // 50 pictures at 40 ms put 2 s on the recording's clock without a sleep.
                clock.advanceMs(kFrameMs);
            }
            sink.close();
            unlink(path.c_str());
        },
        {{"appendFrame",
          [&] {
              // Opened and finished inside the run, as the sink is, so both sides spread that cost
              // over 50 pictures.
              VideoRecorder recorder(dir.file("bare" + std::to_string(run++) + ".mov"), kW, kH,
                                     VideoRecorder::kPixelFormat24RGB, vq::RunLoop::main());
              for (int i = 0; i < kPicturesPerRun; ++i) {
                  waitReady(recorder.videoInput());
                  recorder.appendFrame(source[static_cast<std::size_t>(i) % source.size()].data());
                  clock.advanceMs(kFrameMs);
              }
              recorder.finishRecording();
              unlink(recorder.path().c_str());
          }}},
        kPicturesPerRun);
    // The virtual clock is local to this function, so the main loop must leave it before it is
    // destroyed.
    vq::RunLoop::main().setClock(vq::SystemClock::instance());
}
BENCHMARK(BM_RecordHook720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The run name carries the suffixes that MinTime and UseRealTime add; a change to either above
// must be repeated here.
const bool kRatios =
    vqbench::figure("recording hook per 1280x720 picture / appendFrame: alone",
                    "BM_RecordHook720p/min_time:2.000/real_time", "ratio_to_appendFrame", 1.05, vqbench::Better::Lower);

} // namespace

VQ_BENCHMARK_MAIN();
