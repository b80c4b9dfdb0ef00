#pragma once
// Every benchmark here measures a reference in the same run; this prints, after the run, how the
// subject compares with it, beside the figure it should reach, so a noisy machine still gives a
// meaningful number. With repetitions (best interleaved) each benchmark counts by its quickest
// repetition, the one least disturbed by other work on the machine. Used in place of
// BENCHMARK_MAIN.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchTarget.h"

namespace vqbench {

// subject / reference of a counter of two runs (names as the console prints them). The counter
// "real_time" is the time per iteration; its ratio is reference / subject, so that above 1 is
// always quicker. With Better::Lower the ratio should stay at or under the target (latencies). A
// target of 0 prints the ratio with no figure to reach. Returns true so that it can initialise a
// static at namespace scope.
bool ratio(const std::string& what, const std::string& subject, const std::string& reference,
           const std::string& counter, double target, Better better = Better::Higher);

// One counter of one run against a figure to reach (Better::Lower: at most); a target of 0 with
// Better::Higher prints the counter with no figure to reach.
bool figure(const std::string& what, const std::string& run, const std::string& counter, double target,
            Better better = Better::Higher);

int main(int argc, char** argv);

} // namespace vqbench

#define VQ_BENCHMARK_MAIN()                                                                                            \
    int main(int argc, char** argv) {                                                                                  \
        return vqbench::main(argc, argv);                                                                              \
    }
