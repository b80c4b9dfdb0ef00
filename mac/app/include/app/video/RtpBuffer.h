#pragma once
// The live view's audio buffer: received A-law bytes waiting to be played, between a read and a
// write position; when the tail has no room the waiting bytes move to the front.
#include <cstdint>

namespace vq::app {

inline constexpr int32_t kRtpBufferBytes = 204800;

struct RtpBuffer {
    uint8_t data[kRtpBufferBytes];
    int32_t readPos;
    int32_t writePos;
};

// A zeroed buffer, or null.
RtpBuffer* allocRtpBuffer();
// Null is ignored.
void destroyRtpBuffer(RtpBuffer* buffer);
// Appends the bytes; the length, or -1 when they do not fit (also for a negative length or a
// length above the buffer's size, which change nothing).
int32_t appendData(RtpBuffer* buffer, const uint8_t* bytes, int32_t length);

} // namespace vq::app
