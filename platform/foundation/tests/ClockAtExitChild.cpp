// A program whose worker thread still reads the system clock while the program ends (as a loaded
// module's thread that was never stopped does); it must end without a fault.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "foundation/Clock.h"

namespace {
// Outside main's frame: the worker still writes them after main has returned.
std::atomic<int64_t> last{0};
std::atomic<bool> running{false};
} // namespace

int main() {
    const vq::Clock* clock = &vq::SystemClock::instance();
    std::thread([clock] {
        running = true;
        for (;;)
            last = clock->nowUs();
    }).detach();
    while (!running)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("ending at %lld\n", static_cast<long long>(last.load()));
    return 0;
}
