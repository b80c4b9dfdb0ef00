// The caller's output buffers and counts: cleared first, texts cut to size - 1 so they stay
// terminated, bytes cut to size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fwupdate {

inline bool given(const char* text) {
    return text && *text;
}

inline void clearOutput(char* buffer, int32_t size) {
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
}

inline void clearCount(int32_t* count) {
    if (count) *count = 0;
}

// Into a cleared buffer.
inline void copyText(char* buffer, int32_t size, std::string_view text) {
    if (!buffer || size <= 0) return;
    std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size) - 1));
}

// How many bytes were copied.
inline size_t copyBytes(char* buffer, int32_t size, const char* bytes, size_t length) {
    if (!buffer || size <= 0) return 0;
    const size_t n = std::min(length, static_cast<size_t>(size));
    if (n) std::memcpy(buffer, bytes, n);
    return n;
}

} // namespace fwupdate
