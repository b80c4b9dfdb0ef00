#pragma once
// Puts a clock (the tests' VirtualClock) under the W32 layer's tick count, window timers and wait
// time-outs for its lifetime; Sleep on the installing thread (the UI thread) then advances a
// VirtualClock instead of sleeping. The system clock is back when it goes.
#include "foundation/Clock.h"

namespace vq::ui {

class W32ClockSource {
public:
    explicit W32ClockSource(Clock& clock);
    ~W32ClockSource();
    W32ClockSource(const W32ClockSource&) = delete;
    W32ClockSource& operator=(const W32ClockSource&) = delete;

private:
    Clock& clock_;
};

} // namespace vq::ui
