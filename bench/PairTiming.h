#pragma once
// Times our code and its references alternately inside one benchmark, so that all of them see the
// same machine load, and reports each one's time per item and the ratio of ours to each reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vq::bench {

using Step = std::function<void()>;

// ours and every reference run once per iteration, in turns that change order each time.
inline void timeAgainst(benchmark::State& state, const Step& ours,
                        const std::vector<std::pair<std::string, Step>>& references, double itemsPerRun) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ns(references.size() + 1, 0.0);
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < ns.size(); ++k) {
            const std::size_t which = (turn + k) % ns.size();
            const auto t0 = Clock::now();
            (which == 0 ? ours : references[which - 1].second)();
            ns[which] += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        }
        ++turn;
    }
    const double runs = static_cast<double>(state.iterations()) * itemsPerRun;
    state.counters["ours_us"] = ns[0] / runs / 1000.0;
    for (std::size_t r = 0; r < references.size(); ++r) {
        state.counters[references[r].first + "_us"] = ns[r + 1] / runs / 1000.0;
        state.counters["ratio_to_" + references[r].first] = ns[r + 1] > 0 ? ns[0] / ns[r + 1] : 0.0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(runs));
}

} // namespace vq::bench
