// The live view's audio output callback (the try-lock and the copy of up to 1,024 waiting bytes)
// beside a memcpy of 1,024 bytes.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "app/video/VideoAudio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kCallsPerRun = 1000;

void BM_AudioOutputCallback(benchmark::State& state) {
    vq::app::AudioPath path;
    for (int i = 0; i < vq::app::kRtpBufferBytes; ++i)
        path.audioBuf->data[i] = static_cast<uint8_t>(i * 13);
    vq::sound::AudioQueueBuffer buffer;
    buffer.audioData.assign(vq::app::kAudioQueueBufferBytes, 0);
    buffer.audioDataByteSize = vq::app::kAudioQueueBufferBytes;
    std::vector<uint8_t> from(vq::app::kAudioQueueBufferBytes, 7), to(vq::app::kAudioQueueBufferBytes);
    vq::bench::timeAgainst(
        state,
        [&] {
            for (int i = 0; i < kCallsPerRun; ++i) {
                path.audioBuf->readPos = (i % 100) * 1024;
                path.audioBuf->writePos = path.audioBuf->readPos + 1024;
                vq::app::audioOutputCallback(&path, nullptr, &buffer);
                benchmark::DoNotOptimize(buffer.audioData.data());
            }
        },
        {{"memcpy",
          [&] {
              for (int i = 0; i < kCallsPerRun; ++i) {
                  std::memcpy(to.data(), from.data(), to.size());
                  benchmark::DoNotOptimize(to.data());
                  benchmark::ClobberMemory();
              }
          }}},
        kCallsPerRun);
}
BENCHMARK(BM_AudioOutputCallback)->UseRealTime();

const bool kRatios = vqbench::figure("audio output callback (try-lock, copy) / memcpy of 1,024 bytes",
                                     "BM_AudioOutputCallback/real_time", "ratio_to_memcpy", 0);

} // namespace

VQ_BENCHMARK_MAIN();
