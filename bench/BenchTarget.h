#pragma once
// The one line every benchmark prints for a figure it should reach: its kind ("ratio" to a
// reference of the same run, or "figure" of its own), what it is, its value and the target, and
// " MISSED" at the end when the target was not reached. scripts/bench looks for that word.
#include <cstdio>
#include <string>

namespace vqbench {

enum class Better { Higher, Lower };

// true when the target was reached.
inline bool printTarget(const char* kind, const std::string& what, double value, double target, Better better) {
    const bool met = better == Better::Higher ? value >= target : value <= target;
    std::printf("%-6s %-64s %7.3f  (to reach: %s %.2f)%s\n", kind, what.c_str(), value,
                better == Better::Higher ? ">=" : "<=", target, met ? "" : "  MISSED");
    std::fflush(stdout);
    return met;
}

} // namespace vqbench
