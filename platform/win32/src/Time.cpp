// Tick count and its replaceable source, sleeping, the performance counter and the C runtime's random generator.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Internal.h"

namespace {
std::atomic<DWORD> tickOffset{0};
thread_local unsigned int randState = 1; // MSVC's generator starts as if seeded with 1

uint64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// An installed source is never freed: another thread may be reading it while it is replaced.
// Tests install a handful per run.
std::atomic<const W32TimeSource*> timeSource{nullptr};
} // namespace

uint64_t w32::nowMs() {
    const W32TimeSource* source = timeSource.load(std::memory_order_acquire);
    return source ? source->nowMs(source->context) : monotonicNs() / 1000000ull;
}

bool w32::timeSourcePolled() {
    const W32TimeSource* source = timeSource.load(std::memory_order_acquire);
    return source && !source->realTime;
}

W32_API DWORD GetTickCount(void) {
    return static_cast<DWORD>(w32::nowMs()) + tickOffset.load(std::memory_order_relaxed);
}

W32_API void W32SetTimeSource(const W32TimeSource* source) {
    if (!source || !source->nowMs) {
        timeSource.store(nullptr, std::memory_order_release);
        return;
    }
    static std::mutex installedMutex;
    static auto* installed = new std::vector<std::unique_ptr<W32TimeSource>>; // never destroyed
    std::lock_guard<std::mutex> lk(installedMutex);
    installed->push_back(std::make_unique<W32TimeSource>(*source));
    W32TimeSource* copy = installed->back().get();
    if (!copy->uiThreadId) copy->uiThreadId = GetCurrentThreadId();
    timeSource.store(copy, std::memory_order_release);
}

W32_API void W32SetTickCountOffset(DWORD offsetMs) {
    tickOffset.store(offsetMs, std::memory_order_relaxed);
}

W32_API void Sleep(DWORD ms) {
    const W32TimeSource* source = timeSource.load(std::memory_order_acquire);
    if (source && source->advanceMs && source->uiThreadId == GetCurrentThreadId()) {
        source->advanceMs(source->context, ms);
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

W32_API BOOL SwitchToThread(void) {
    return sched_yield() == 0;
}

// 100 ns units, the resolution Windows reports on current systems.
W32_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) return FALSE;
    freq->QuadPart = 10000000;
    return TRUE;
}

W32_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = static_cast<LONGLONG>(monotonicNs() / 100);
    return TRUE;
}

W32_API void W32srand(unsigned int seed) {
    randState = seed;
}

W32_API int W32rand(void) {
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7fff);
}
