// The UI model's timer table with 10,000 live repeating timers, each fired and rescheduled as its
// due time comes, beside a bare std::priority_queue of the same due times and intervals; and the
// same timers through the UI loop on a run loop with a virtual clock (the path the driver takes).
#include "BenchRatio.h"

#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Loop.h"
#include "ui/TimerTable.h"

namespace {

constexpr int kTimers = 10000;

// Intervals from 1 ms to about 1 s, spread so due times interleave.
int64_t intervalUs(int i) {
    return 1000 + (static_cast<int64_t>(i) * 7919) % 1'000'000;
}

void BM_TimerTableFireAndReschedule(benchmark::State& state) {
    vq::ui::TimerTable table;
    uint64_t fired = 0;
    for (int i = 0; i < kTimers; ++i)
        table.add(intervalUs(i), intervalUs(i), [&fired](vq::ui::TimerId) { ++fired; });
    for (auto _ : state) {
        const int64_t now = table.nextDueUs();
        table.runDue(now);
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(static_cast<int64_t>(fired));
}
BENCHMARK(BM_TimerTableFireAndReschedule);

void BM_ReferencePriorityQueue(benchmark::State& state) {
    using Entry = std::pair<int64_t, int>; // due, timer
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    std::vector<int64_t> interval(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        interval[i] = intervalUs(i);
        heap.push({interval[i], i});
    }
    uint64_t fired = 0;
    for (auto _ : state) {
        const int64_t now = heap.top().first;
        while (heap.top().first <= now) {
            const Entry e = heap.top();
            heap.pop();
            ++fired;
            heap.push({e.first + interval[e.second], e.second});
        }
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(static_cast<int64_t>(fired));
}
BENCHMARK(BM_ReferencePriorityQueue);

void BM_UiLoopOnRunLoop(benchmark::State& state) {
    vq::VirtualClock clock;
    vq::RunLoop runLoop(clock);
    runLoop.bindToCurrentThread();
    auto loop = vq::ui::Loop::onRunLoop(runLoop);
    uint64_t fired = 0;
    for (int i = 0; i < kTimers; ++i)
        loop->scheduleRepeating(static_cast<double>(intervalUs(i)) / 1e6, [&fired](vq::ui::Timer&) { ++fired; });
    for (auto _ : state) {
        const int64_t next = loop->nextDueUs();
        clock.advanceUs(next - clock.nowUs());
        loop->runReady();
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(static_cast<int64_t>(fired));
}
BENCHMARK(BM_UiLoopOnRunLoop);

const bool kRatios = [] {
    vqbench::ratio("timer table fire and reschedule, 10,000 live / bare priority queue",
                   "BM_TimerTableFireAndReschedule", "BM_ReferencePriorityQueue", "items_per_second", 1.0 / 3);
    vqbench::ratio("UI loop on a run loop, 10,000 live / bare priority queue", "BM_UiLoopOnRunLoop",
                   "BM_ReferencePriorityQueue", "items_per_second", 0);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
