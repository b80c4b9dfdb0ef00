#include "session/VideoFramePool.h"

#include <mutex>
#include <new>
#include <vector>

namespace vq::sdk {

// Shared by the pool and every frame it handed out (through the allocator copy in each frame's
// control block), so a frame may outlive the receiver that made it.
struct VideoFramePool::State {
    explicit State(std::size_t k) : keep(k) { blocks.reserve(k); }
    ~State() {
        for (void* b : blocks)
            ::operator delete(b);
    }

    void* take(std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lk(mu);
            if (blockBytes == 0) blockBytes = bytes;
            if (bytes == blockBytes && !blocks.empty()) {
                void* b = blocks.back();
                blocks.pop_back();
                return b;
            }
            ++created;
        }
        return ::operator new(bytes);
    }

    void give(void* b, std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lk(mu);
            if (bytes == blockBytes && blocks.size() < keep) {
                blocks.push_back(b); // reserved to keep: never allocates
                return;
            }
            ++released;
        }
        ::operator delete(b);
    }

    const std::size_t keep;
    mutable std::mutex mu;
    std::size_t blockBytes = 0; // the size of one frame with its control block, learnt once
    std::vector<void*> blocks;
    std::uint64_t created = 0;
    std::uint64_t released = 0;
};

namespace {

template <typename T> struct PoolAllocator {
    using value_type = T;
    std::shared_ptr<VideoFramePool::State> state;

    explicit PoolAllocator(std::shared_ptr<VideoFramePool::State> s) : state(std::move(s)) {}
    template <typename U> PoolAllocator(const PoolAllocator<U>& o) : state(o.state) {}

    T* allocate(std::size_t n) { return static_cast<T*>(state->take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { state->give(p, n * sizeof(T)); }

    template <typename U> bool operator==(const PoolAllocator<U>& o) const { return state == o.state; }
};

} // namespace

VideoFramePool::VideoFramePool(std::size_t keep) : state_(std::make_shared<State>(keep)) {}

std::shared_ptr<VideoFrame> VideoFramePool::acquire() {
    return std::allocate_shared<VideoFrame>(PoolAllocator<VideoFrame>(state_));
}

std::size_t VideoFramePool::idle() const {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->blocks.size();
}

std::size_t VideoFramePool::keep() const {
    return state_->keep;
}

std::uint64_t VideoFramePool::blocksCreated() const {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->created;
}

std::uint64_t VideoFramePool::blocksReleased() const {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->released;
}

} // namespace vq::sdk
