// The Loop on the W32 layer's message queue of the UI thread: a message-only window whose private
// messages run one posted closure each (so closures keep their turn among the thread's other
// posted messages) or the model's due timers, and one window timer armed for the earliest of them.
#include <unordered_map>

#include "ui/Loop.h"
#include "ui/W32Clock.h"
#include "w32/windows.h"

namespace vq::ui {

namespace {

constexpr UINT kRunPosted = WM_APP + 0x3A1;
constexpr UINT kRunTimers = WM_APP + 0x3A2;
constexpr UINT_PTR kTimerId = 0x5549;
constexpr int kMaxPump = 100000; // a pump ends even if handlers post without end
const char kClassName[] = "vq.ui.Loop";

class W32Binding;
thread_local std::unordered_map<HWND, W32Binding*> bindings; // the UI thread's loops by window

class W32Binding final : public LoopBinding {
public:
    W32Binding(Loop& loop, Clock& clock) : loop_(loop), clock_(clock), thread_(GetCurrentThreadId()) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &W32Binding::proc;
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc); // the process's first loop registers it
        hwnd_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        bindings[hwnd_] = this;
    }
    ~W32Binding() override {
        bindings.erase(hwnd_);
        KillTimer(hwnd_, kTimerId);
        DestroyWindow(hwnd_); // wakes still queued go to no window and are dropped
    }

    bool onUiThread() const override { return GetCurrentThreadId() == thread_; }

    void wake() override { PostMessageA(hwnd_, kRunPosted, 0, 0); }

    void arm(int64_t dueUs) override {
        if (dueUs == TimerTable::kNone) {
            KillTimer(hwnd_, kTimerId);
            return;
        }
        const int64_t delayUs = dueUs - clock_.nowUs();
        if (delayUs <= 0) {
            KillTimer(hwnd_, kTimerId);
            PostMessageA(hwnd_, kRunTimers, 0, 0);
            return;
        }
        const int64_t ms = std::min<int64_t>((delayUs + 999) / 1000, USER_TIMER_MAXIMUM);
        SetTimer(hwnd_, kTimerId, static_cast<UINT>(ms), nullptr);
    }

    int pumpReady() override {
        int n = 0;
        MSG m;
        while (n < kMaxPump && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            ++n;
            if (m.message == WM_QUIT) {
                loop_.quitRequested(static_cast<int>(m.wParam));
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return n;
    }

    int64_t queueNextDueUs() override {
        DWORD delayMs = 0;
        if (!W32GetNextTimerDelay(&delayMs)) return TimerTable::kNone;
        return clock_.nowUs() + static_cast<int64_t>(delayMs) * 1000;
    }

    int runRealUntil(int64_t untilUs, const std::function<bool()>& stop) override {
        int n = 0;
        for (;;) {
            n += pumpReady();
            if (stop && stop()) break;
            const int64_t now = clock_.nowUs();
            if (now >= untilUs) break;
            DWORD waitMs = static_cast<DWORD>(std::min<int64_t>((untilUs - now + 999) / 1000, 0x7FFFFFFF));
            DWORD timerMs = 0;
            if (W32GetNextTimerDelay(&timerMs)) waitMs = std::min(waitMs, timerMs);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
        }
        return n;
    }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto it = bindings.find(hwnd);
        if (it != bindings.end()) {
            Loop& loop = it->second->loop_;
            if (msg == kRunPosted) {
                loop.runOnePosted();
                return 0;
            }
            if (msg == kRunTimers || (msg == WM_TIMER && wParam == kTimerId)) {
                loop.runDueTimers();
                return 0;
            }
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    Loop& loop_;
    Clock& clock_;
    const DWORD thread_;
    HWND hwnd_ = nullptr;
};

} // namespace

std::unique_ptr<Loop> Loop::onW32Queue(Clock& clock) {
    return std::unique_ptr<Loop>(
        new Loop(clock, [&clock](Loop& loop) { return std::unique_ptr<LoopBinding>(new W32Binding(loop, clock)); }));
}

W32ClockSource::W32ClockSource(Clock& clock) : clock_(clock) {
    W32TimeSource source{};
    source.nowMs = [](void* c) { return static_cast<uint64_t>(static_cast<Clock*>(c)->nowUs() / 1000); };
    if (dynamic_cast<VirtualClock*>(&clock))
        source.advanceMs = [](void* c, DWORD ms) { static_cast<VirtualClock*>(static_cast<Clock*>(c))->advanceMs(ms); };
    // The system clock moves by itself: waits need not look at it every millisecond.
    source.realTime = dynamic_cast<SystemClock*>(&clock) ? 1 : 0;
    source.context = &clock_;
    W32SetTimeSource(&source);
}

W32ClockSource::~W32ClockSource() {
    W32SetTimeSource(nullptr);
}

} // namespace vq::ui
