// Loop waits spent in Qt's event processing: the dispatcher blocks for more events, a precise
// single-shot timer ends the wait at its deadline, and a wake from any thread interrupts it.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <climits>

#include "ui/qt/QtBackend.h"
#include "w32/windows.h"

namespace vq::ui::qt {

struct QtWaiter::State {
    QAbstractEventDispatcher* dispatcher = nullptr;
    std::atomic<bool> woken{false};

    void wait(std::chrono::steady_clock::time_point deadline) {
        using namespace std::chrono;
        if (woken.exchange(false)) return;
        // Rounded up: a wait of less than a millisecond left would otherwise return at once and
        // its caller spin until the deadline.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return;
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
        timer.start(static_cast<int>(std::min<long long>(left, INT_MAX)));
        while (!timedOut && !woken.exchange(false) && steady_clock::now() < deadline)
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    void wake() {
        woken.store(true);
        dispatcher->wakeUp(); // thread-safe
    }
};

QtWaiter::QtWaiter() : state_(std::make_shared<State>()) {
    state_->dispatcher = QAbstractEventDispatcher::instance();
    if (!state_->dispatcher) qFatal("QtWaiter: the UI thread has no Qt event dispatcher");
}

void QtWaiter::wait(std::chrono::steady_clock::time_point deadline) {
    state_->wait(deadline);
}

void QtWaiter::wake() {
    state_->wake();
}

namespace {
void w32Wait(void* ctx, DWORD timeoutMs) {
    using namespace std::chrono;
    auto* s = static_cast<QtWaiter::State*>(ctx);
    const auto deadline =
        timeoutMs == INFINITE ? steady_clock::now() + hours(24) : steady_clock::now() + milliseconds(timeoutMs);
    s->wait(deadline);
}
void w32Wake(void* ctx) {
    static_cast<QtWaiter::State*>(ctx)->wake();
}
} // namespace

void QtWaiter::installOnW32Queue() {
    const W32QueueWaiter w{&w32Wait, &w32Wake, state_.get()};
    W32SetQueueWaiter(&w);
}

void QtWaiter::removeFromW32Queue() {
    W32SetQueueWaiter(nullptr);
}

} // namespace vq::ui::qt
