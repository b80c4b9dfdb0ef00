/*
 * Comparisons registered through ratio() and figure() gather in one list, which main() walks once
 * the benchmarks have finished. In between, a reporter passes each batch of runs on to the console
 * and keeps one run per benchmark name. The list refers to runs by name only, so an entry whose
 * run or counter can't be found prints nothing.
 */
#include "BenchRatio.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>

namespace vqbench {
namespace {

struct Ratio {
    std::string what, subject, reference, counter; // reference empty: a figure of its own
    double target;
    Better better;
};

// Built on the first call, so initialisers of statics in other files can register entries whatever
// order those files are initialised in.
std::vector<Ratio>& ratios() {
    static std::vector<Ratio> r;
    return r;
}

// The console's output, with every finished run kept for the ratios.
class Keeper : public benchmark::ConsoleReporter {
public:
    Keeper() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates such as the mean or the standard deviation arrive here as runs too, and
            // must not compete with real repetitions.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // The whole run is replaced, so its counters come from the same repetition as its
            // time: of 5.0, 4.2 and 4.6, the second stays.
            auto [it, fresh] = best_.try_emplace(r.run_name.str(), r);
            if (!fresh && r.GetAdjustedRealTime() < it->second.GetAdjustedRealTime()) it->second = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool value(const std::string& name, const std::string& counter, double* v) const {
        auto it = best_.find(name);
        if (it == best_.end()) return false;
        const Run* run = &it->second;
        // This time is in the benchmark's own unit, so two runs compared on it must share one.
        if (counter == "real_time") {
            *v = run->GetAdjustedRealTime();
            return *v > 0;
        }
        auto c = run->counters.find(counter);
        if (c == run->counters.end()) return false;
        *v = c->second.value;
        return true;
    }

private:
    std::map<std::string, Run> best_; // by name: the quickest repetition
};

} // namespace

bool ratio(const std::string& what, const std::string& subject, const std::string& reference,
           const std::string& counter, double target, Better better) {
    ratios().push_back({what, subject, reference, counter, target, better});
    return true;
}

bool figure(const std::string& what, const std::string& run, const std::string& counter, double target, Better better) {
    ratios().push_back({what, run, "", counter, target, better});
    return true;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    std::printf("\n");
    for (const Ratio& r : ratios()) {
        double s = 0, ref = 0;
        if (r.reference.empty()) {
            if (!keeper.value(r.subject, r.counter, &s)) continue;
            // With Better::Lower a target of 0 is a real limit and goes on to printTarget: 0 meets
            // it, 1 misses.
            if (r.target == 0 && r.better == Better::Higher) { // shown, with no figure to reach
                std::printf("%-6s %-64s %7.3f\n", "figure", r.what.c_str(), s);
                continue;
            }
            printTarget("figure", r.what, s, r.target, r.better);
            continue;
        }
        if (!keeper.value(r.subject, r.counter, &s) || !keeper.value(r.reference, r.counter, &ref) || ref == 0 ||
            s == 0)
            continue; // filtered out of this run
        // A subject at 2 ms against a reference at 3 ms gives 1.5, as does a counter of 300
        // against 200.
        const double x = r.counter == "real_time" ? ref / s : s / ref;
        if (r.target == 0) {
            std::printf("%-6s %-64s %7.3f\n", "ratio", r.what.c_str(), x);
            continue;
        }
        printTarget("ratio", r.what, x, r.target, r.better);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace vqbench
