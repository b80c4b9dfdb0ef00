// The built-in test sound that type 1 plays on a camera when no file is named: raw 16-bit
// little-endian PCM samples without a header, silent at both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace devprobe {

constexpr size_t kTestSoundBytes = 63980;

std::span<const uint8_t> builtInTestSound();

} // namespace devprobe
