#include "session/VideoFramePool.h"

#include <atomic>

namespace vq::sdk {

VideoFramePool::VideoFramePool(std::size_t keep) : keep_(keep) {
    frames_.reserve(keep);
}

std::shared_ptr<VideoFrame> VideoFramePool::acquire() {
    // The first idle one: the same few frames come back again and again, warm in the cache.
    for (std::shared_ptr<VideoFrame>& f : frames_) {
        // Held by the pool alone: the last other holder has let it go. The count is read relaxed;
        // the fence orders the frame's reuse after that holder's last reads of it.
        if (f.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            f->clear();
            return f;
        }
    }
    ++made_;
    auto fresh = std::make_shared<VideoFrame>();
    if (frames_.size() < keep_)
        frames_.push_back(fresh); // reserved: never reallocates
    else
        ++unkept_;
    return fresh;
}

std::size_t VideoFramePool::idle() const {
    std::size_t n = 0;
    for (const auto& f : frames_)
        n += f.use_count() == 1 ? 1 : 0;
    return n;
}

} // namespace vq::sdk
