// The Loop on foundation's RunLoop: posted closures ride on the run loop's posts, and the model's
// earliest timer arms one of the run loop's one-shot timers.
#include "foundation/RunLoop.h"
#include "ui/Loop.h"

namespace vq::ui {

namespace {

class RunLoopBinding final : public LoopBinding {
public:
    RunLoopBinding(Loop& loop, RunLoop& runLoop) : loop_(loop), runLoop_(runLoop) {}
    ~RunLoopBinding() override {
        if (armed_) armed_->invalidate();
        alive_.reset(); // wakes still queued find the loop gone and are dropped
    }

    bool onUiThread() const override { return runLoop_.isLoopThread(); }

    void wake() override {
        Loop* loop = &loop_;
        runLoop_.post(std::weak_ptr<void>(alive_), [loop] { loop->runOnePosted(); });
    }

    void arm(int64_t dueUs) override {
        if (armed_) armed_->invalidate();
        armed_.reset();
        if (dueUs == TimerTable::kNone) return;
        const int64_t delayUs = std::max<int64_t>(0, dueUs - runLoop_.clock().nowUs());
        Loop* loop = &loop_;
        // Half a microsecond more, so the seconds' rounding never makes it fire early.
        armed_ = runLoop_.scheduleTimer((static_cast<double>(delayUs) + 0.5) / 1e6, std::weak_ptr<void>(alive_),
                                        [loop](vq::Timer&) { loop->runDueTimers(); });
    }

    int pumpReady() override { return runLoop_.runUntilIdle(); }

    int64_t queueNextDueUs() override {
        const int64_t next = runLoop_.nextTimerDueUs();
        return next == INT64_MAX ? TimerTable::kNone : next;
    }

    int runRealUntil(int64_t untilUs, const std::function<bool()>& stop) override {
        int n = 0;
        const std::function<bool()> never = [] { return false; };
        for (;;) {
            if (stop && stop()) break;
            const int64_t now = runLoop_.clock().nowUs();
            if (now >= untilUs) break;
            int ran = 0;
            runLoop_.runUntil(stop ? stop : never, static_cast<double>(untilUs - now) / 1e6, &ran);
            n += ran;
        }
        return n;
    }

private:
    Loop& loop_;
    RunLoop& runLoop_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    vq::TimerRef armed_;
};

} // namespace

std::unique_ptr<Loop> Loop::onRunLoop(RunLoop& runLoop) {
    return std::unique_ptr<Loop>(new Loop(runLoop.clock(), [&runLoop](Loop& loop) {
        return std::unique_ptr<LoopBinding>(new RunLoopBinding(loop, runLoop));
    }));
}

} // namespace vq::ui
