// One engine's side of the soak run, in a process of its own.
#pragma once

#include <atomic>
#include <string>

namespace soak {

struct SideOptions {
    double minutes = 60;
    std::string report; // JSON written here
    std::string fault;  // "leak": the host keeps a copy of every frame; "stall": one camera goes silent
    std::string self;   // this program, for the camera processes
};

int runWinSide(const SideOptions& options, std::atomic<bool>& stop);
int runMacSide(const SideOptions& options, std::atomic<bool>& stop);

} // namespace soak
