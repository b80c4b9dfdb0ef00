#pragma once
// Frames for the receive engine. The pool keeps up to a bound of frames (262,144 bytes each) and
// hands one out again once every other holder has let it go, so a warm receiver allocates nothing
// per frame and takes no lock for it. When all of them are still held (a viewer that keeps many),
// a frame is made on the heap and freed after use: the memory kept stays bounded.
#include "session/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vq::sdk {

class VideoFramePool {
public:
    // The frame being filled, one the viewer holds and a few queued.
    static constexpr std::size_t kDefaultKeep = 8;

    explicit VideoFramePool(std::size_t keep = kDefaultKeep);

    // An empty frame; never null. Used by one thread (the receive thread); the frames it returns
    // may be let go on any thread.
    std::shared_ptr<VideoFrame> acquire();

    std::size_t keep() const { return keep_; }
    std::size_t kept() const { return frames_.size(); }    // frames the pool holds, at most keep()
    std::size_t idle() const;                              // of those, the ones no one else holds
    std::uint64_t framesMade() const { return made_; }     // frames ever made, kept or not
    std::uint64_t framesUnkept() const { return unkept_; } // made beyond the bound, freed after use

private:
    std::size_t keep_;
    std::vector<std::shared_ptr<VideoFrame>> frames_;
    std::uint64_t made_ = 0, unkept_ = 0;
};

} // namespace vq::sdk
