// DoCRC32Calc over 32 MB beside zlib's crc32 of the same buffer in the same run, and the ratio of
// their throughputs (the firmware check reads whole images; at least half of zlib's is the aim).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fwimage/FirmwareImage.h"

namespace {

const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(32u << 20);
        std::mt19937 rng(1);
        for (auto& x : v)
            x = static_cast<uint8_t>(rng());
        return v;
    }();
    return b;
}

void BM_DoCRC32Calc(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(vq::fw::DoCRC32Calc(0, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, b.data(), static_cast<uInt>(b.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

// Keeps each run's throughput so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) bytesPerSecond[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_DoCRC32Calc);
BENCHMARK(BM_ZlibCrc32);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.bytesPerSecond["BM_DoCRC32Calc"], zlib = reporter.bytesPerSecond["BM_ZlibCrc32"];
    if (ours > 0 && zlib > 0)
        std::printf("DoCRC32Calc / zlib crc32 throughput: %.2f (%.0f MB/s beside %.0f MB/s; aim: at least 0.5)\n",
                    ours / zlib, ours / 1e6, zlib / 1e6);
    benchmark::Shutdown();
    return 0;
}
