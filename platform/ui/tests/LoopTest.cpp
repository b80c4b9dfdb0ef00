// The UI loop on both bindings: one table of timer cases on the virtual clock, posts from other
// threads, the UI-thread check, nested runs and passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Loop.h"
#include "ui/W32Clock.h"
#include "w32/windows.h"

namespace vq::ui {
namespace {

// Runs the same expectations against two ways of driving a UI loop, one on a RunLoop and one on
// the Win32 message queue. LoopRig builds the chosen binding on a virtual clock, so minutes of
// timers pass without real waiting and firing times can be compared exactly. The parameterised
// tests schedule timers or post closures, run the loop for a set time and compare what was logged.
// The remaining tests cover Win32 behaviour and the abort on a call from another thread.
enum class Binding { RunLoop, W32 };

// A loop of the requested binding on a virtual clock, made on the calling thread.
struct LoopRig {
    // Builds the clock's user before the loop. The RunLoop is bound to the calling thread first,
    // so the test's own thread is the UI thread; the Win32 binding installs its clock source
    // before making the loop.
    explicit LoopRig(Binding b) {
        if (b == Binding::RunLoop) {
            runLoop = std::make_unique<RunLoop>(clock);
            runLoop->bindToCurrentThread();
            loop = Loop::onRunLoop(*runLoop);
        } else {
            source = std::make_unique<W32ClockSource>(clock);
            loop = Loop::onW32Queue(clock);
        }
        // Times are measured from here, so the expectations do not depend on the clock's starting
        // value.
        startUs = clock.nowUs();
    }
    // Integer division drops any part of a millisecond.
    int64_t elapsedMs() const { return (clock.nowUs() - startUs) / 1000; }
    // Members are destroyed in reverse order, so the loop goes first, then the clock source or
    // RunLoop, and last the clock that they use. Keep the clock declared ahead of them.
    VirtualClock clock;
    std::unique_ptr<RunLoop> runLoop;
    std::unique_ptr<W32ClockSource> source;
    std::unique_ptr<Loop> loop;
    int64_t startUs = 0;
};

class LoopBindings : public ::testing::TestWithParam<Binding> {};

struct Fired {
    std::string what;
    int64_t atMs;
    bool operator==(const Fired&) const = default;
};
// GoogleTest finds this by argument type, so a failed comparison prints entries such as
// "tick@1000" instead of raw bytes.
void PrintTo(const Fired& f, std::ostream* os) {
    *os << f.what << "@" << f.atMs;
}

TEST_P(LoopBindings, TimerTable) {
    struct Case {
        const char* what;
        // The log and the owner are passed by reference and belong to the loop over the cases. The
        // timers' closures can therefore refer to them after this function has returned.
        std::function<void(LoopRig&, std::vector<Fired>&, std::shared_ptr<int>&)> schedule;
        double runSec;
        std::vector<Fired> expected;
    } cases[] = {
        {"one-shot fires once at its time",
         [](LoopRig& r, auto& log, auto&) {
             // A one-shot is already invalid when its callback runs, hence "once" is expected and
             // not "valid".
             r.loop->scheduleOnce(0.128, [&](Timer& t) {
                 log.push_back({t.isValid() ? "valid" : "once", r.elapsedMs()});
             });
         },
         1.0,
         {{"once", 128}}},
        {"repeating: next due one interval after the last",
         [](LoopRig& r, auto& log, auto&) {
             r.loop->scheduleRepeating(1.0, [&](Timer&) { log.push_back({"tick", r.elapsedMs()}); });
         },
         3.5,
         {{"tick", 1000}, {"tick", 2000}, {"tick", 3000}}},
        {"0 ms runs on the next pass, not inside the call",
         [](LoopRig& r, auto& log, auto&) {
             r.loop->scheduleOnce(0, [&](Timer&) { log.push_back({"zero", r.elapsedMs()}); });
             log.push_back({"scheduled", r.elapsedMs()});
         },
         0.1,
         {{"scheduled", 0}, {"zero", 0}}},
        {"invalidated in its own callback",
         [](LoopRig& r, auto& log, auto&) {
             // Held by the closure through a shared pointer, because this function returns before
             // the first tick and a plain local would be gone.
             auto count = std::make_shared<int>(0);
             r.loop->scheduleRepeating(0.5, [&, count](Timer& t) {
                 log.push_back({"rep", r.elapsedMs()});
                 // Invalidating takes effect at once: the second tick comes at 1000 ms, and none
                 // follows in the remaining two seconds.
                 if (++*count == 2) t.invalidate();
             });
         },
         3.0,
         {{"rep", 500}, {"rep", 1000}}},
        {"owner gone: never fires",
         [](LoopRig& r, auto& log, auto& owner) {
             owner = std::make_shared<int>(1);
             r.loop->scheduleOnce(0.2, owner, [&](Timer&) { log.push_back({"owned", r.elapsedMs()}); });
             r.loop->scheduleRepeating(0.05, owner, [&](Timer&) { log.push_back({"owned-rep", r.elapsedMs()}); });
             // Dropping the owner at 60 ms falls between the repeating timer's first tick at 50
             // and its second at 100, and before the one-shot at 200, so a single entry is
             // expected.
             r.loop->scheduleOnce(0.06, [&](Timer&) { owner.reset(); });
         },
         1.0,
         {{"owned-rep", 50}}},
        {"equal due times: in creation order, before later ones",
         [](LoopRig& r, auto& log, auto&) {
             // Created first but due last, which shows that creation order decides only between
             // equal due times.
             r.loop->scheduleOnce(0.3, [&](Timer&) { log.push_back({"b", r.elapsedMs()}); });
             r.loop->scheduleOnce(0.2, [&](Timer&) { log.push_back({"a1", r.elapsedMs()}); });
             r.loop->scheduleRepeating(0.2, [&](Timer& t) {
                 log.push_back({"a2", r.elapsedMs()});
                 t.invalidate();
             });
         },
         1.0,
         {{"a1", 200}, {"a2", 200}, {"b", 300}}},
        {"a timer made in a callback runs at its own time",
         [](LoopRig& r, auto& log, auto&) {
             r.loop->scheduleOnce(0.1, [&](Timer&) {
                 // The delay counts from the callback and not from the start of the run: 100 + 250
                 // = 350 ms.
                 r.loop->scheduleOnce(0.25, [&](Timer&) { log.push_back({"inner", r.elapsedMs()}); });
             });
         },
         1.0,
         {{"inner", 350}}},
        {"180 s pass at once",
         [](LoopRig& r, auto& log, auto&) {
             r.loop->scheduleOnce(180, [&](Timer&) { log.push_back({"long", r.elapsedMs()}); });
             auto n = std::make_shared<int>(0);
             r.loop->scheduleRepeating(0.128, [&, n](Timer& t) {
                 // 1406 intervals of 128 ms make 179968 ms exactly, so rounding that crept in from
                 // tick to tick would show here. That is 32 ms before the long timer, which fixes
                 // the order of the two entries.
                 if (++*n == 1406) {
                     log.push_back({"fast", r.elapsedMs()});
                     t.invalidate();
                 }
             });
         },
         181,
         {{"fast", 179968}, {"long", 180000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new loop and clock for each case, so no timer left by one case can fire in the next.
        LoopRig rig(GetParam());
        std::vector<Fired> log;
        std::shared_ptr<int> owner;
        c.schedule(rig, log, owner);
        rig.loop->runForSec(c.runSec);
        EXPECT_EQ(log, c.expected);
        // The clock must end at the full length of the run even when the last timer was earlier:
        // the 3.5 s case ends at 3500 ms, after a last tick at 3000.
        EXPECT_EQ(rig.elapsedMs(), static_cast<int64_t>(c.runSec * 1000));
        EXPECT_EQ(rig.loop->nestingDepth(), 0);
    }
}

TEST_P(LoopBindings, WorkersPostsRunOnTheUiThreadInOrder) {
    LoopRig rig(GetParam());
    const auto ui = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnUi = true;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            rig.loop->post([&, i] {
                ran.push_back(i);
                allOnUi = allOnUi && std::this_thread::get_id() == ui;
            });
    });
    // Joining first means all fifty closures are queued before any runs. The vector and the flag
    // are then touched by the UI thread alone and need no lock.
    worker.join();
    EXPECT_TRUE(ran.empty()); // nothing runs on the worker
    rig.loop->runForSec(0);
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(allOnUi);
}

TEST_P(LoopBindings, NestedRunsDispatchAtTheirTimesAndCountTheirDepth) {
    LoopRig rig(GetParam());
    std::vector<Fired> log;
    int depthInside = -1;
    int passes = 0;
    rig.loop->addPassHook([&] { ++passes; });
    // This one timer is served by both runs: the ticks at 200 and 400 come from inside the nested
    // run, the later ones from the outer run.
    rig.loop->scheduleRepeating(0.2, [&](Timer& t) {
        log.push_back({"tick", rig.elapsedMs()});
        if (rig.elapsedMs() >= 1000) t.invalidate();
    });
    rig.loop->post([&] {
        // Time spent in the nested run counts towards the outer one, so the whole test ends at
        // 1000 ms and not at 1500.
        rig.loop->runForSec(0.5); // as a handler that waits half a second for a request to leave
        depthInside = -2;
        log.push_back({"after nested", rig.elapsedMs()});
    });
    rig.loop->scheduleOnce(0.3, [&](Timer&) { depthInside = rig.loop->nestingDepth(); });
    rig.loop->runForSec(1.0);
    EXPECT_EQ(log,
              (std::vector<Fired>{
                  {"tick", 200}, {"tick", 400}, {"after nested", 500}, {"tick", 600}, {"tick", 800}, {"tick", 1000}}));
    EXPECT_EQ(depthInside, -2);
    EXPECT_EQ(rig.loop->nestingDepth(), 0);
    // Work falls due at seven moments: 0, 200, 300, 400, 600, 800 and 1000 ms. It is a lower
    // bound, so a binding may make extra passes.
    EXPECT_GE(passes, 7);
}

INSTANTIATE_TEST_SUITE_P(Both, LoopBindings, ::testing::Values(Binding::RunLoop, Binding::W32),
                         [](const auto& info) { return info.param == Binding::RunLoop ? "RunLoop" : "W32"; });

TEST(LoopW32, ClosuresKeepTheirTurnAmongPostedMessagesAndQuitReachesTheHandler) {
    LoopRig rig(Binding::W32);
    std::vector<std::string> order;
    struct Proc {
        static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            // The message carries the address of the test's vector in its lParam, so the vector
            // has to live until the message has been dispatched.
            if (m == WM_USER + 7) static_cast<std::vector<std::string>*>(reinterpret_cast<void*>(l))->push_back("msg");
            return DefWindowProcA(h, m, w, l);
        }
    };
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc::proc;
    wc.lpszClassName = "LoopTestWindow";
    RegisterClassA(&wc);
    // A message-only window: it is never shown and takes no broadcasts, but it can be the target
    // of posted messages.
    HWND w = CreateWindowExA(0, "LoopTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    rig.loop->post([&] { order.push_back("first"); });
    PostMessageA(w, WM_USER + 7, 0, reinterpret_cast<LPARAM>(&order));
    rig.loop->post([&] { order.push_back("second"); });
    int quitCode = -1;
    rig.loop->setQuitHandler([&](int code) { quitCode = code; });
    // The quit is posted after the closures and the message, and the test expects both the full
    // order and the exit code 3 from one run.
    PostQuitMessage(3);
    rig.loop->runForSec(0);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "msg", "second"}));
    EXPECT_EQ(quitCode, 3);
    DestroyWindow(w);
}

TEST(LoopW32, TheLoopsClockIsUnderTickCountAndSleep) {
    LoopRig rig(Binding::W32);
    const DWORD t0 = GetTickCount();
    std::vector<int64_t> fired;
    rig.loop->scheduleOnce(0.05, [&](Timer&) { fired.push_back(rig.elapsedMs()); });
    // Sleep dispatches nothing, so the timer becomes due here but fires in the run below, which
    // adds no time of its own.
    Sleep(50); // the UI thread's Sleep moves the virtual clock
    EXPECT_EQ(GetTickCount() - t0, 50u);
    rig.loop->runForSec(0);
    EXPECT_EQ(fired, std::vector<int64_t>{50});
}

using LoopDeathTest = ::testing::Test;

TEST(LoopDeathTest, AModelCallOffTheUiThreadAbortsNamingIt) {
    // Needed for the same reason as in other tests with threads: the child process starts afresh
    // instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LoopRig rig(Binding::RunLoop);
            std::thread([&] { rig.loop->scheduleOnce(1, [](Timer&) {}); }).join();
        },
        "ui::Loop::schedule called off the UI thread");
}

} // namespace
} // namespace vq::ui
