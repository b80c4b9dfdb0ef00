#include "devprobe/TestSound.h"

#include <array>

namespace devprobe {
namespace {

constexpr size_t kSamples = kTestSoundBytes / 2;
constexpr size_t kSilentSamples = 2000; // a quarter of a second at 8 kHz at each end

// One period of a 1 kHz tone at 8 kHz, at a quarter of full scale.
constexpr int16_t kPeriod[8] = {0, 5793, 8192, 5793, 0, -5793, -8192, -5793};

constexpr std::array<uint8_t, kTestSoundBytes> makeSound() {
    std::array<uint8_t, kTestSoundBytes> bytes{};
    for (size_t i = kSilentSamples; i < kSamples - kSilentSamples; ++i) {
        const uint16_t sample = static_cast<uint16_t>(kPeriod[i % 8]);
        bytes[2 * i] = static_cast<uint8_t>(sample);
        bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return bytes;
}

// Part of the library's image, fixed at build time.
constexpr std::array<uint8_t, kTestSoundBytes> kSound = makeSound();

} // namespace

std::span<const uint8_t> builtInTestSound() {
    return kSound;
}

} // namespace devprobe
