#pragma once
// The frame-rate check of the video settings windows: a camera films at most 25 pictures a second
// on 50 Hz mains and 30 on 60 Hz, and a typed rate must be plain ASCII digits within that bound.
#include <climits>
#include <optional>
#include <string>

namespace vq::app {

// The frequency pop-up's tags.
inline constexpr int kMainsFrequency50HzTag = 0;
inline constexpr int kMainsFrequency60HzTag = 1;

// The highest rate at the frequency of that tag; nothing for a tag of neither frequency.
inline std::optional<long> highestFrameRateAtMains(int frequencyTag) {
    if (frequencyTag == kMainsFrequency50HzTag) return 25;
    if (frequencyTag == kMainsFrequency60HzTag) return 30;
    return std::nullopt;
}

// True when text is one or more of the digits 0 to 9 and its value is at most highest. Long digit
// strings count as too large rather than overflowing; blanks, signs, letters and digits of other
// scripts are refused.
inline bool frameRateWithin(const std::string& text, long highest) {
    if (text.empty()) return false;
    long v = 0;
    for (unsigned char c : text) {
        if (c < '0' || c > '9') return false;
        if (v > (LONG_MAX - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    return v <= highest;
}

// The message of a refused rate at the frequency of that tag.
inline const char* frameRateRefusedKey(int frequencyTag) {
    return frequencyTag == kMainsFrequency50HzTag ? "kIpcamLocalVideoViewMaxFps50HZ" : "kIpcamLocalVideoViewMaxFps60HZ";
}

} // namespace vq::app
