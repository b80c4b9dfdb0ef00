// The host's UI thread: a task that waits and pumps the thread's messages.
#include "comhost/Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A task on the UI thread that waits and pumps messages meanwhile, as the control does during a
// call: a Call from another thread runs inside that pump, not after the wait.
TEST(UiThread, ACallPostedDuringAWaitThatPumpsRunsInIt) {
    vq::com::host::UiThread ui;
    std::atomic<bool> second{false};
    bool ranInWait = false;
    std::thread caller;
    ui.Call([&] {
        caller = std::thread([&] { ui.Call([&] { second = true; }); });
        // The control's wait: 10 ms turns, one message dispatched each, bounded at 10 s.
        for (int turn = 0; turn < 1000 && !second; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            MSG m{};
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
        ranInWait = second;
    });
    caller.join();
    EXPECT_TRUE(ranInWait);
    EXPECT_TRUE(second);
}

} // namespace
