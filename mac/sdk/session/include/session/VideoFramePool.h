#pragma once
// Frames for the receive engine: each one a 262,144-byte block handed out as a shared frame and
// taken back when its last holder lets it go, so a warm receiver allocates nothing per frame. The
// pool keeps at most a bounded number of idle blocks; frames beyond them come from the heap and go
// back to it.
#include "session/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vq::sdk {

class VideoFramePool {
public:
    // Idle frames kept for reuse: the frame being filled, one the viewer holds and a few queued.
    static constexpr std::size_t kDefaultKeep = 8;

    explicit VideoFramePool(std::size_t keep = kDefaultKeep);

    // An empty frame. Never null: when no idle block is left a new one is made.
    std::shared_ptr<VideoFrame> acquire();

    std::size_t idle() const;             // blocks waiting for reuse, at most keep()
    std::size_t keep() const;             // the bound on idle blocks
    std::uint64_t blocksCreated() const;  // blocks ever taken from the heap
    std::uint64_t blocksReleased() const; // blocks given back to the heap beyond the bound

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vq::sdk
