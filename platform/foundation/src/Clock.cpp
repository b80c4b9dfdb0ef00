#include "foundation/Clock.h"

#include <chrono>
#include <ctime>
#include <new>

namespace vq {

int64_t SystemClock::nowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

SystemClock& SystemClock::instance() {
    // Never destroyed: threads of loaded modules that were never stopped (a control that was not
    // ended) still read it while the program's static objects go.
    alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
    static SystemClock* const c = new (storage) SystemClock;
    return *c;
}

void VirtualClock::advanceUs(int64_t us) {
    if (us > 0) now_.fetch_add(us);
    // Listeners run under the lock, so a run loop that removes itself (on destruction) is never
    // called afterwards by an advance on another thread. A listener only wakes its loop.
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& l : listeners_)
        l.second();
}

int VirtualClock::addListener(std::function<void()> fn) {
    std::lock_guard<std::mutex> lk(mu_);
    int id = nextId_++;
    listeners_.emplace_back(id, std::move(fn));
    return id;
}

void VirtualClock::removeListener(int id) {
    std::lock_guard<std::mutex> lk(mu_);
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

int64_t monotonicMs() {
    return SystemClock::instance().nowUs() / 1000;
}

int64_t secondsSince1970() {
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace vq
