/*
 * A byte buffer with a read and a write position; zeroed memory from calloc is already a valid
 * empty one.
 */
#include "app/video/RtpBuffer.h"

#include <cstdlib>
#include <cstring>

namespace vq::app {

RtpBuffer* allocRtpBuffer() {
    return static_cast<RtpBuffer*>(std::calloc(1, sizeof(RtpBuffer)));
}

void destroyRtpBuffer(RtpBuffer* buffer) {
    std::free(buffer);
}

int32_t appendData(RtpBuffer* buffer, const uint8_t* bytes, int32_t length) {
    if (!buffer || length < 0 || length > kRtpBufferBytes || (length > 0 && !bytes)) return -1;
    // An exact fit is compacted too, though accepted afterwards. With 10 bytes of tail and 10
    // arriving, the unread bytes first move to the front; memmove is needed because the ranges may
    // overlap.
    if (kRtpBufferBytes - buffer->writePos <= length) {
        // Compacted only when the tail has no room.
        const int32_t waiting = buffer->writePos - buffer->readPos;
        std::memmove(buffer->data, buffer->data + buffer->readPos, static_cast<size_t>(waiting));
        buffer->readPos = 0;
        buffer->writePos = waiting;
        if (kRtpBufferBytes - buffer->writePos < length) return -1;
    }
    if (length > 0) std::memcpy(buffer->data + buffer->writePos, bytes, static_cast<size_t>(length));
    buffer->writePos += length;
    return length;
}

} // namespace vq::app
