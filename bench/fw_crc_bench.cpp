// DoCRC32Calc over 32 MB beside zlib's crc32 of the same buffer, timed in turns in the same run.
// ratio_to_zlib is our time over zlib's: the firmware check reads whole images, and at most 2
// (half of zlib's throughput) is the aim.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "PairTiming.h"
#include "fwimage/FirmwareImage.h"

namespace {

void BM_DoCRC32CalcBesideZlib(benchmark::State& state) {
    std::vector<uint8_t> b(32u << 20);
    std::mt19937 rng(1);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    uint32_t ours = 0, theirs = 0;
    vq::bench::timeAgainst(
        state, [&] { ours = vq::fw::DoCRC32Calc(0, b.data(), b.size()); },
        {{"zlib", [&] { theirs = static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }}}, 1);
    // The variant's register from 0 is zlib's crc32 started at all ones, complemented.
    if (ours != ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, b.data(), static_cast<uInt>(b.size()))))
        state.SkipWithError("DoCRC32Calc differs from zlib");
    benchmark::DoNotOptimize(theirs);
}

} // namespace

BENCHMARK(BM_DoCRC32CalcBesideZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
