// A camera scan of 2 s inside the network lab, two cameras answering every send, with the CPU
// time the process spent beside the wall time of the same scans: the scan waits on its sockets
// instead of spinning, so the share stays small (target at most 5 %). Needs root for the lab;
// without it the benchmark reports an error and measures nothing.
#include <benchmark/benchmark.h>

#include "BenchTarget.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "DevSetup/DeviceScan.h"
#include "netlab/NetLab.h"

using vq::netlab::Lab;
using vq::netlab::Process;

namespace {

constexpr int32_t kScanMs = 2000;

struct ScanLab {
    std::unique_ptr<Lab> lab;
    std::unique_ptr<Process> cameras[2];
    std::string why;
};

// One lab for the run, entered by this (the benchmark's) thread; a camera on each subnet.
ScanLab& scanLab() {
    static ScanLab l = [] {
        ScanLab made;
        made.lab = Lab::create(vq::netlab::Options{1}, &made.why);
        if (!made.lab) return made;
        for (int subnet : {0, 1}) {
            auto& cam = made.cameras[subnet];
            cam = made.lab->spawn(Lab::camera(subnet),
                                  {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"), "--modules",
                                   "lanconf", "--serial", "VQBENCH" + std::to_string(subnet), "--max-seconds", "600"});
            if (!cam || !cam->waitFor("ready", 10000)) made.why = "the camera simulator did not start";
        }
        if (made.why.empty() && !made.lab->enterClient()) made.why = "could not enter the lab's client";
        if (!made.why.empty()) made.lab.reset();
        return made;
    }();
    return l;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double gCpuShare = -1; // of the last run, for the summary line

void BM_TwoSecondScan(benchmark::State& state) {
    ScanLab& l = scanLab();
    if (!l.lab) {
        state.SkipWithError(("no network lab: " + l.why).c_str());
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        LocalDeviceScanHandle h = LocalDeviceScanInit(kScanMs, nullptr, nullptr, nullptr, 0);
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const int32_t rc = LocalDeviceScanExecute(h);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += processCpuSeconds() - cpu0;
        const int32_t found = LocalDeviceScanQueryCount(h);
        LocalDeviceScanUninit(h);
        if (rc != 0 || found != 2) {
            state.SkipWithError("the scan did not find both cameras");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall / n * 1000.0;
    state.counters["cpu_ms"] = cpu / n * 1000.0;
    gCpuShare = wall > 0 ? 100.0 * cpu / wall : -1;
    state.counters["cpu_share_pct"] = gCpuShare;
}
BENCHMARK(BM_TwoSecondScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gCpuShare >= 0)
        vqbench::printTarget("figure", "CPU time of a " + std::to_string(kScanMs) + " ms scan / its wall time, %",
                             gCpuShare, 5, vqbench::Better::Lower);
    benchmark::Shutdown();
    scanLab() = ScanLab{}; // the cameras and the lab go before the process ends
    return 0;
}
