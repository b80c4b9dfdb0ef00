// Window timers and the replaceable time source: due times, replacement, the minimum interval,
// WM_TIMER after posted messages and once per stall, Sleep and wait time-outs on the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "w32/windows.h"

namespace {

constexpr UINT kPosted = WM_USER + 5;

// A clock the test moves; installed for the test's lifetime with this thread as the UI thread.
class ManualSource {
public:
    ManualSource() {
        W32TimeSource s{};
        s.nowMs = [](void* c) { return static_cast<ManualSource*>(c)->ms.load(); };
        s.advanceMs = [](void* c, DWORD d) { static_cast<ManualSource*>(c)->ms += d; };
        s.context = this;
        W32SetTimeSource(&s);
    }
    ~ManualSource() { W32SetTimeSource(nullptr); }
    void advance(uint64_t d) { ms += d; }
    std::atomic<uint64_t> ms{5'000'000};
};

LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND makeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = "TimerTest";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "TimerTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// The WM_TIMER ids waiting now, taken one by one (every other message is dropped).
std::vector<WPARAM> takeTimers() {
    std::vector<WPARAM> ids;
    MSG m;
    for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
        if (m.message == WM_TIMER) ids.push_back(m.wParam);
    return ids;
}

TEST(Timers, ByWindowAndIdAsATable) {
    ManualSource clock;
    HWND w = makeWindow();
    ASSERT_TRUE(w);
    using Step = std::function<void()>;
    struct Case {
        const char* what;
        Step setUp;
        uint64_t advanceMs;
        std::vector<WPARAM> expected;
    } cases[] = {
        {"not yet due", [&] { SetTimer(w, 7, 100, nullptr); }, 99, {}},
        {"due after its interval", [] {}, 1, {7}},
        {"due again an interval after it was taken", [] {}, 100, {7}},
        {"the same id replaces, counted from now",
         [&] {
             clock.advance(50);
             SetTimer(w, 7, 100, nullptr);
         },
         99,
         {}},
        {"the replacement comes due", [] {}, 1, {7}},
        {"under 10 ms counts as 10", [&] { SetTimer(w, 7, 0, nullptr); }, 9, {}},
        {"the 10 ms timer comes due", [] {}, 1, {7}},
        {"a second id beside it", [&] { SetTimer(w, 8, 30, nullptr); }, 30, {7, 8}},
        {"killed timers never come",
         [&] {
             EXPECT_TRUE(KillTimer(w, 7));
             EXPECT_TRUE(KillTimer(w, 8));
         },
         1000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        clock.advance(c.advanceMs);
        std::vector<WPARAM> got = takeTimers();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
    SetLastError(0);
    EXPECT_FALSE(KillTimer(w, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DestroyWindow(w);
}

TEST(Timers, RefusedForOtherThreadsWindowsAndGoWithTheWindow) {
    ManualSource clock;
    HWND w = makeWindow();
    std::thread([&] {
        SetLastError(0);
        EXPECT_EQ(SetTimer(w, 1, 50, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(SetTimer(w, 1, 50, nullptr), 1u);
    DestroyWindow(w);
    clock.advance(50);
    EXPECT_TRUE(takeTimers().empty());
    DWORD delay = 0;
    EXPECT_FALSE(W32GetNextTimerDelay(&delay));
}

TEST(Timers, PostedMessagesComeFirstAndAStallGivesOneTimerMessage) {
    ManualSource clock;
    HWND w = makeWindow();
    SetTimer(w, 3, 1000, nullptr);
    clock.advance(3000); // three intervals while nobody looks
    for (WPARAM i = 0; i < 3; ++i)
        PostMessageA(w, kPosted, i, 0);
    std::vector<UINT> order;
    MSG m;
    while (order.size() < 10 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{kPosted, kPosted, kPosted, WM_TIMER}));
    DWORD delay = 0;
    ASSERT_TRUE(W32GetNextTimerDelay(&delay));
    EXPECT_EQ(delay, 1000u); // from when it was taken, not from when it was due
    // Looking without removing leaves it due.
    clock.advance(1000);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(takeTimers(), (std::vector<WPARAM>{3}));
    DestroyWindow(w);
}

std::atomic<int> procCalls{0};
void countingProc(HWND, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER && id == 4) ++procCalls;
}

TEST(Timers, DispatchCallsOnlyALiveTimersProcedureAndThreadTimersGetIds) {
    ManualSource clock;
    HWND w = makeWindow();
    procCalls = 0;
    SetTimer(w, 4, 20, countingProc);
    clock.advance(20);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, WM_TIMER);
    DispatchMessageA(&m);
    EXPECT_EQ(procCalls.load(), 1);
    // A posted look-alike names an address that is no timer's: nothing is called.
    KillTimer(w, 4);
    DispatchMessageA(&m);
    EXPECT_EQ(procCalls.load(), 1);

    const UINT_PTR a = SetTimer(nullptr, 0, 10, nullptr);
    const UINT_PTR b = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(SetTimer(nullptr, a, 40, nullptr), a); // an existing id is replaced
    clock.advance(10);
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)); // thread messages only
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, b);
    EXPECT_TRUE(KillTimer(nullptr, a));
    EXPECT_TRUE(KillTimer(nullptr, b));
    DestroyWindow(w);
}

TEST(Timers, ThreeMinutesOfVirtualTimePassAtOnce) {
    ManualSource clock;
    HWND w = makeWindow();
    SetTimer(w, 1, 50, nullptr);
    SetTimer(w, 2, 1000, nullptr);
    const auto start = std::chrono::steady_clock::now();
    int fast = 0, slow = 0;
    for (int step = 0; step < 180'000 / 10; ++step) {
        Sleep(10); // the UI thread's Sleep moves the source
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            (m.wParam == 1 ? fast : slow) += m.message == WM_TIMER;
    }
    EXPECT_EQ(fast, 3600);
    EXPECT_EQ(slow, 180);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // nowhere near 180 s
    DestroyWindow(w);
}

TEST(TimeSource, TickCountSleepAndWaitsReadIt) {
    ManualSource clock;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(t0, static_cast<DWORD>(clock.ms.load()));
    W32SetTickCountOffset(1000); // still added to the source's reading
    EXPECT_EQ(GetTickCount(), t0 + 1000);
    W32SetTickCountOffset(0);
    Sleep(250); // on the UI thread: no real sleep, the clock moves
    EXPECT_EQ(GetTickCount(), t0 + 250);

    // A worker's wait with a time-out ends when the source has passed it, and its Sleep is real.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> waiting{false};
    auto waited = std::async(std::launch::async, [&] {
        waiting = true;
        const DWORD r = WaitForSingleObject(event, 500);
        Sleep(1);
        return r;
    });
    while (!waiting)
        std::this_thread::yield();
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock.advance(499);
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock.advance(1);
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waited.get(), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount(), t0 + 750); // the worker's Sleep did not move it
    CloseHandle(event);
}

TEST(TimeSource, GetMessageWakesForATimerWhenTheSourceMoves) {
    ManualSource clock;
    std::atomic<DWORD> uiThread{0};
    std::atomic<bool> armed{false};
    auto got = std::async(std::launch::async, [&] {
        HWND w = makeWindow();
        SetTimer(w, 9, 100, nullptr);
        uiThread = GetCurrentThreadId();
        armed = true;
        MSG m{};
        const BOOL r = GetMessageA(&m, nullptr, 0, 0);
        DestroyWindow(w);
        return r && m.message == WM_TIMER && m.wParam == 9;
    });
    while (!armed)
        std::this_thread::yield();
    EXPECT_EQ(got.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock.advance(100);
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(got.get());
}

} // namespace
