/*
 * Runs four posting threads against three reading threads to check delivery between threads under
 * load. Each reader sets up its own message queue, creates a window on its own thread and
 * publishes the handle, and posting starts when all three are counted in. A poster sends every
 * reader the same sequence number twice, as wParam and in a data block, and the reader compares
 * both with a counter it holds for that sender. Readers write only their own map, so the main
 * thread reads the maps without a lock, after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "PostBox/PostBox.h"

namespace {

// Several posting threads, several reading threads: every message arrives once, in its sender's order.
TEST(Stress, NoLossNoDuplicateOrderPerSender) {
    constexpr int kPosters = 4, kReaders = 3, kPerReader = 1500;
    std::vector<HWND> windows(kReaders);
    std::atomic<int> ready{0};
    std::atomic<bool> failed{false};
    std::vector<std::map<DWORD, uint32_t>> received(kReaders); // per reader: sender -> count
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            LocalInitMessageQueue();
            windows[r] = W32CreateWindowHandle();
            // Counted up only after the handle is stored, so a poster started once the count is
            // complete finds every handle in place.
            ++ready;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int got = 0;
            uint32_t buf[2];
            // A full run is 4 * 1500 = 6000 messages; the deadline ends the loop if some never
            // arrive, and the counts below then show the loss.
            while (got < kPosters * kPerReader && std::chrono::steady_clock::now() < deadline) {
                LocalMessage m;
                int32_t copied = 0;
                if (!LocalPeekMessage(&m, buf, sizeof buf, &copied, nullptr, nullptr, 0, 0, 0, 0, POSTBOX_PM_REMOVE)) {
                    SwitchToThread();
                    continue;
                }
                ++got;
                // The first message of a sender creates its entry at 0, which is also the first
                // number sent.
                uint32_t& next = received[r][m.sender];
                // wParam carries the sender's sequence number for this reader; the data block repeats it.
                if (m.wParam != next || copied != 8 || buf[0] != next || buf[1] != m.sender || m.hwnd != windows[r])
                    failed = true;
                ++next;
            }
            LocalUninitMessageQueue();
        });
    }
    for (int i = 0; i < 10000 && ready < kReaders; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ready.load(), kReaders);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            uint32_t me = GetCurrentThreadId();
            for (uint32_t i = 0; i < kPerReader; ++i) {
                for (int r = 0; r < kReaders; ++r) {
                    uint32_t block[2] = {i, me};
                    if (LocalPostMessage(windows[r], 100, i, 0, block, sizeof block, 0, 0) != 1) failed = true;
                }
            }
        });
    }
    for (auto& t : posters)
        t.join();
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(failed.load());
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(received[r].size(), static_cast<size_t>(kPosters));
        for (auto& [sender, count] : received[r])
            EXPECT_EQ(count, static_cast<uint32_t>(kPerReader));
    }
}

} // namespace
