// Presentation ticks of buffered playout, one clock per stream (video at 90 kHz, audio at 8 kHz).
// A plain class fed RTP timestamps and ticks; the receive thread and the frame assembly keep one for
// their life and mirror its last values into the session-state record.
#pragma once

#include <cstdint>

class PlayoutClock {
public:
    explicit PlayoutClock(uint32_t clockRateHz) : clockRateHz_(clockRateHz) {}

    // The presentation tick of a frame with this RTP timestamp completed at nowTick, buffered by
    // bufferingMs (0 when buffering is off; at least 500 ms is used). Ticks compare modulo 2^32, so
    // the clock keeps working across the tick's wrap; the result is never 0 ("not set").
    uint32_t Next(uint32_t rtpTimestamp, uint32_t nowTick, int32_t bufferingMs) {
        const uint32_t delay = bufferingMs < kMinimumDelayMs ? kMinimumDelayMs : uint32_t(bufferingMs);
        const uint32_t cap = delay + delay / 2;
        uint32_t presentation = nowTick + delay;
        if (!first_) {
            uint64_t deltaMs = 0;
            if (rtpTimestamp >= lastTimestamp_)
                deltaMs = uint64_t(rtpTimestamp - lastTimestamp_) * 1000u / clockRateHz_;
            if (deltaMs > 0 && deltaMs < cap) presentation = lastPresentation_ + uint32_t(deltaMs);
        }
        if (int32_t(presentation - nowTick) >= int32_t(cap)) presentation = nowTick + delay;
        if (presentation == 0) presentation = 1;
        first_ = false;
        lastTimestamp_ = rtpTimestamp;
        lastPresentation_ = presentation;
        return presentation;
    }

    void Reset() { first_ = true; }
    uint32_t LastTimestamp() const { return lastTimestamp_; }
    uint32_t LastPresentation() const { return lastPresentation_; }

    static constexpr int32_t kMinimumDelayMs = 500;

private:
    uint32_t clockRateHz_;
    bool first_ = true;
    uint32_t lastTimestamp_ = 0;
    uint32_t lastPresentation_ = 0;
};
