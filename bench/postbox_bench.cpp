// PostBox beside plain references measured in the same run: post and peek of 64-byte blocks on
// one thread beside a std::deque behind a std::mutex carrying the same copies, and the latency
// from a post on one thread to the message in the hands of another beside a queue with a
// condition variable. The poster waits for each message to be taken (an atomic count), so neither
// side walks the queue for flow control.
#include "BenchRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "PostBox/PostBox.h"

namespace {

constexpr int kBlock = 64;
constexpr int kBatch = 16; // messages waiting in the queue at a time
constexpr uint32_t kStop = 0xDEAD;

void BM_PostBoxPostPeek(benchmark::State& state) {
    LocalInitMessageQueue();
    unsigned char block[kBlock] = {1, 2, 3};
    unsigned char buf[kBlock];
    LocalMessage m;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            LocalPostMessage(nullptr, 100, static_cast<WPARAM>(i), 0, block, kBlock, 0, 0);
        for (int i = 0; i < kBatch; ++i)
            LocalPeekMessage(&m, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0, POSTBOX_PM_REMOVE);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    LocalUninitMessageQueue();
}
BENCHMARK(BM_PostBoxPostPeek);

struct Plain {
    std::mutex m;
    std::deque<std::vector<unsigned char>> q;
};

void BM_ReferenceMutexDeque(benchmark::State& state) {
    Plain p;
    unsigned char block[kBlock] = {1, 2, 3};
    unsigned char buf[kBlock];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard<std::mutex> lk(p.m);
            p.q.emplace_back(block, block + kBlock);
        }
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard<std::mutex> lk(p.m);
            memcpy(buf, p.q.front().data(), kBlock);
            p.q.pop_front();
        }
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReferenceMutexDeque);

using Clock = std::chrono::steady_clock;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One message in flight at a time; the reader records how long each took from its post.
struct Latencies {
    std::atomic<int64_t> taken{0};
    std::vector<int64_t> ns;

    void report(benchmark::State& state) {
        if (ns.empty()) return;
        std::sort(ns.begin(), ns.end());
        state.counters["p50_ns"] = static_cast<double>(ns[ns.size() / 2]);
        state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
    }
};

// Posts one block with its send time per iteration and waits until it was taken.
template <typename Post> void postAndWait(benchmark::State& state, Latencies& lat, Post post) {
    int64_t sent = 0;
    for (auto _ : state) {
        unsigned char block[kBlock] = {};
        const int64_t t = nowNs();
        memcpy(block, &t, sizeof t);
        post(block);
        ++sent;
        while (lat.taken.load(std::memory_order_acquire) < sent)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations());
}

// The reader takes messages with LocalPeekMessage as soon as they are there (get) or with
// LocalGetMessage, which looks every 10 ms (wait).
void postBoxLatency(benchmark::State& state, bool wait) {
    Latencies lat;
    std::atomic<DWORD> reader{0};
    std::thread t([&] {
        LocalInitMessageQueue();
        reader = GetCurrentThreadId();
        unsigned char buf[kBlock];
        LocalMessage m;
        for (;;) {
            const bool got = wait ? LocalGetMessage(&m, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0) >= 0
                                  : LocalPeekMessage(&m, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                                     POSTBOX_PM_REMOVE) == 1;
            if (!got) {
                std::this_thread::yield();
                continue;
            }
            if (m.msg == kStop) break;
            int64_t sent;
            memcpy(&sent, buf, sizeof sent);
            lat.ns.push_back(nowNs() - sent);
            lat.taken.fetch_add(1, std::memory_order_release);
        }
        LocalUninitMessageQueue();
    });
    while (reader.load() == 0)
        std::this_thread::yield();
    const DWORD to = reader.load();
    postAndWait(state, lat, [to](const unsigned char* b) { LocalPostThreadMessage(to, 100, 0, 0, b, kBlock, 0, 0); });
    LocalPostThreadMessage(to, kStop, 0, 0, nullptr, 0, 0, 0);
    t.join();
    lat.report(state);
}

void BM_PostBoxPostToGetLatency(benchmark::State& state) {
    postBoxLatency(state, false);
}
BENCHMARK(BM_PostBoxPostToGetLatency)->UseRealTime();

void BM_PostBoxPostToWaitingGetLatency(benchmark::State& state) {
    postBoxLatency(state, true);
}
BENCHMARK(BM_PostBoxPostToWaitingGetLatency)->UseRealTime()->Iterations(200);

// Reference: a deque behind a mutex whose reader sleeps on a condition variable.
void BM_ReferenceCondVarLatency(benchmark::State& state) {
    Latencies lat;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::vector<unsigned char>> q;
    bool stop = false;
    std::thread t([&] {
        for (;;) {
            std::vector<unsigned char> b;
            {
                std::unique_lock<std::mutex> lk(mu);
                cv.wait(lk, [&] { return stop || !q.empty(); });
                if (q.empty()) break;
                b = std::move(q.front());
                q.pop_front();
            }
            int64_t sent;
            memcpy(&sent, b.data(), sizeof sent);
            lat.ns.push_back(nowNs() - sent);
            lat.taken.fetch_add(1, std::memory_order_release);
        }
    });
    postAndWait(state, lat, [&](const unsigned char* b) {
        {
            std::lock_guard<std::mutex> lk(mu);
            q.emplace_back(b, b + kBlock);
        }
        cv.notify_one();
    });
    {
        std::lock_guard<std::mutex> lk(mu);
        stop = true;
    }
    cv.notify_one();
    t.join();
    lat.report(state);
}
BENCHMARK(BM_ReferenceCondVarLatency)->UseRealTime();

const bool kRatios = [] {
    vqbench::ratio("post and peek / deque behind a mutex", "BM_PostBoxPostPeek", "BM_ReferenceMutexDeque",
                   "items_per_second", 0.5);
    vqbench::ratio("post-to-get latency p50 / condition-variable queue", "BM_PostBoxPostToGetLatency/real_time",
                   "BM_ReferenceCondVarLatency/real_time", "p50_ns", 0, vqbench::Better::Lower);
    vqbench::ratio("post-to-get latency p50 with LocalGetMessage / condition-variable queue",
                   "BM_PostBoxPostToWaitingGetLatency/iterations:200/real_time", "BM_ReferenceCondVarLatency/real_time",
                   "p50_ns", 0, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
