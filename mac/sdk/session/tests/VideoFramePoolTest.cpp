#include "session/VideoFramePool.h"
#include "session/VideoRtpAssembler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vq::sdk;

TEST(VideoFramePool, KeepsAtMostItsBoundOfIdleFrames) {
    VideoFramePool pool(3);
    std::vector<std::shared_ptr<VideoFrame>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool.acquire());
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->frameDataLength(), 0);
    }
    EXPECT_EQ(pool.blocksCreated(), 5u);
    EXPECT_EQ(pool.idle(), 0u);
    held.clear();
    EXPECT_EQ(pool.idle(), 3u); // the bound
    EXPECT_EQ(pool.blocksReleased(), 2u);

    // Reuse: the idle blocks come back, emptied, before any new one is made.
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.acquire());
        EXPECT_EQ(held.back()->frameDataLength(), 0);
        EXPECT_FALSE(held.back()->isShouldForceDecode());
        held.back()->appendFrameData(bytes, 4);
        held.back()->setIsShouldForceDecode(true);
    }
    EXPECT_EQ(pool.blocksCreated(), 5u);
    EXPECT_EQ(pool.idle(), 0u);
    held.clear();
    held.push_back(pool.acquire());
    EXPECT_EQ(held.back()->frameDataLength(), 0);
    EXPECT_FALSE(held.back()->isShouldForceDecode());
}

TEST(VideoFramePool, FrameOutlivesItsPool) {
    std::shared_ptr<VideoFrame> kept;
    {
        VideoFramePool pool(2);
        kept = pool.acquire();
    }
    const std::uint8_t b[2] = {9, 9};
    EXPECT_TRUE(kept->appendFrameData(b, 2));
    kept.reset(); // goes back to the pool's state, which lives as long as its frames
}

TEST(VideoFramePool, WarmReceiverTakesNoNewFrames) {
    // Frames taken and let go one after another, as a viewer does: after the first few no frame
    // is made anew, for frames of 8 and of 180 packets.
    for (int perFrame : {8, 180}) {
        VideoRtpAssembler a;
        std::vector<std::uint8_t> p(1400, 0x33);
        std::uint16_t seq = 0;
        int built = 0;
        for (std::uint32_t f = 0; f < 50; ++f) {
            for (int i = 0; i < perFrame; ++i) {
                p[0] = 0, p[1] = 0, p[2] = 0, p[3] = i == 0 ? 1 : 7;
                a.filePacket(p.data(), p.size(), i == perFrame - 1, seq++, 3000 * f, f);
                if (auto frame = a.buildFrame()) ++built;
            }
        }
        EXPECT_EQ(built, 50) << perFrame;
        EXPECT_LE(a.framePool().blocksCreated(), 2u) << perFrame;
        EXPECT_EQ(a.framePool().blocksReleased(), 0u) << perFrame;
    }
}
