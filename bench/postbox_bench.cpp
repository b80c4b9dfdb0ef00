// Post + get throughput of PostBox beside a plain mutex-and-deque queue carrying the same copied
// 64-byte blocks, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "PostBox/PostBox.h"

namespace {

constexpr int kBlock = 64;
constexpr int kBatch = 16;  // messages waiting in the queue at a time

void BM_PostBoxPostPeek(benchmark::State& state) {
  LocalInitMessageQueue();
  unsigned char block[kBlock] = {1, 2, 3};
  unsigned char buf[kBlock];
  LocalMessage m;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) LocalPostMessage(nullptr, 100, static_cast<WPARAM>(i), 0, block, kBlock, 0, 0);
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

// One poster thread and the reading thread, the poster blocking when the queue is 256 deep.
void BM_PostBoxCrossThread(benchmark::State& state) {
  LocalInitMessageQueue();
  DWORD reader = GetCurrentThreadId();
  unsigned char buf[kBlock];
  LocalMessage m;
  for (auto _ : state) {
    state.PauseTiming();
    std::thread poster([reader] {
      unsigned char block[kBlock] = {};
      for (int i = 0; i < 1024; ++i) {
        while (LocalQueryMessageQueueLength(reader, POSTBOX_TARGET_THREAD, 0, 0, 0, 0) > 256) SwitchToThread();
        LocalPostThreadMessage(reader, 100, 0, 0, block, kBlock, 0, 0);
      }
    });
    state.ResumeTiming();
    for (int got = 0; got < 1024;) {
      if (LocalPeekMessage(&m, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0, POSTBOX_PM_REMOVE))
        ++got;
      else
        SwitchToThread();
    }
    state.PauseTiming();
    poster.join();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  LocalUninitMessageQueue();
}
BENCHMARK(BM_PostBoxCrossThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
