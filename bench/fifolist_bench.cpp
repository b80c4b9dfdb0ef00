// Append and pop through FifoList beside a std::deque guarded by a std::mutex carrying the same
// entries, measured in the same run; the ratio of their rates is printed at the end.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchTarget.h"
#include "engine/FifoList.h"

namespace {

constexpr int kBatch = 4; // entries waiting at a time: a few frames between a receive and the display thread
char block[64];

void BM_FifoListAppendPop(benchmark::State& state) {
    FifoList* list = ListCreate();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            ListAppendEx(list, block, sizeof block, static_cast<uint32_t>(i), 0);
        for (int i = 0; i < kBatch; ++i) {
            FifoNode* n = ListPopFront(list);
            benchmark::DoNotOptimize(n->data);
            free(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    ListClear(list);
    CloseHandle(list->mutex);
    free(list);
}
BENCHMARK(BM_FifoListAppendPop);

struct Entry {
    void* data;
    int32_t length;
    uint32_t extra1;
    uint32_t extra2;
};

void BM_ReferenceDequeMutex(benchmark::State& state) {
    std::mutex m;
    std::deque<Entry> q;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard<std::mutex> lk(m);
            q.push_back(Entry{block, sizeof block, static_cast<uint32_t>(i), 0});
        }
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard<std::mutex> lk(m);
            benchmark::DoNotOptimize(q.front().data);
            q.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReferenceDequeMutex);

// Console output as usual, and the best rate of each benchmark over its repetitions kept for the
// ratio, so that a busy machine's slow moments do not decide it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (r.run_type != Run::RT_Iteration || it == r.counters.end()) continue;
            double& best = rates[r.run_name.function_name];
            if (it->second.value > best) best = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
    // The lists live in processes with many threads; a process of one thread would let the C
    // library take its mutexes without atomic operations, which no real user of either sees.
    std::mutex idleMutex;
    std::condition_variable idleWake;
    bool done = false;
    std::thread idle([&] {
        std::unique_lock<std::mutex> lk(idleMutex);
        idleWake.wait(lk, [&] { return done; });
    });

    // Nine repetitions of each, taken in turns with the other, unless the caller asks otherwise:
    // both then meet the same load of a busy machine.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double list = reporter.rates["BM_FifoListAppendPop"];
    const double reference = reporter.rates["BM_ReferenceDequeMutex"];
    if (list > 0 && reference > 0)
        vqbench::printTarget("ratio", "FifoList append+pop rate / std::deque+std::mutex rate", list / reference, 0.5,
                             vqbench::Better::Higher);
    benchmark::Shutdown();
    {
        std::lock_guard<std::mutex> lk(idleMutex);
        done = true;
    }
    idleWake.notify_one();
    idle.join();
    return 0;
}
