#include "session/VideoFramePool.h"
#include "session/VideoRtpAssembler.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vq::sdk;

TEST(VideoFramePool, KeepsAtMostItsBoundOfFrames) {
    VideoFramePool pool(3);
    std::vector<std::shared_ptr<VideoFrame>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool.acquire());
        ASSERT_TRUE(held.back());
    }
    // All held: each one made anew, the two beyond the bound not kept.
    EXPECT_EQ(pool.framesMade(), 5u);
    EXPECT_EQ(pool.kept(), 3u);
    EXPECT_EQ(pool.framesUnkept(), 2u);
    EXPECT_EQ(pool.idle(), 0u);
    held.clear();
    EXPECT_EQ(pool.idle(), 3u);

    // Reuse: the kept frames come back emptied before any new one is made.
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.acquire());
        EXPECT_EQ(held.back()->frameDataLength(), 0);
        EXPECT_FALSE(held.back()->isShouldForceDecode());
        EXPECT_EQ(held.back()->getCodeType(), rtp::kCodeNone);
        held.back()->appendFrameData(bytes, 4);
        held.back()->setIsShouldForceDecode(true);
        held.back()->setTimeStamp(77);
    }
    EXPECT_EQ(pool.framesMade(), 5u);
    held.pop_back(); // one let go: it is the next one handed out, emptied
    auto again = pool.acquire();
    EXPECT_EQ(pool.framesMade(), 5u);
    EXPECT_EQ(again->frameDataLength(), 0);
    EXPECT_FALSE(again->isShouldForceDecode());
    EXPECT_EQ(again->timeStamp(), 0u);
    // Still one held by no one but the pool? None: a further frame is made and not kept.
    auto extra = pool.acquire();
    EXPECT_EQ(pool.framesMade(), 6u);
    EXPECT_EQ(pool.kept(), 3u);
}

TEST(VideoFramePool, FramesLetGoOnAnotherThreadComeBack) {
    VideoFramePool pool(2);
    for (int round = 0; round < 100; ++round) {
        auto f = pool.acquire();
        const std::uint8_t b[2] = {9, 9};
        f->appendFrameData(b, 2);
        std::thread([g = std::move(f)]() mutable { g.reset(); }).join();
    }
    EXPECT_LE(pool.framesMade(), 2u);
    EXPECT_EQ(pool.framesUnkept(), 0u);
}

TEST(VideoFramePool, FrameOutlivesItsPool) {
    std::shared_ptr<VideoFrame> kept;
    {
        VideoFramePool pool(2);
        kept = pool.acquire();
    }
    const std::uint8_t b[2] = {9, 9};
    EXPECT_TRUE(kept->appendFrameData(b, 2));
    EXPECT_EQ(kept->frameDataLength(), 2);
}

TEST(VideoFramePool, WarmReceiverMakesNoNewFrames) {
    // Frames taken and let go one after another, as a viewer does: after the first few none is
    // made anew, for frames of 8 and of 180 packets.
    for (int perFrame : {8, 180}) {
        VideoRtpAssembler a;
        std::vector<std::uint8_t> p(1400, 0x33);
        std::uint16_t seq = 0;
        int built = 0;
        for (std::uint32_t f = 0; f < 50; ++f)
            for (int i = 0; i < perFrame; ++i) {
                p[0] = 0, p[1] = 0, p[2] = 0, p[3] = i == 0 ? 1 : 7;
                a.filePacket(p.data(), p.size(), i == perFrame - 1, seq++, 3000 * f, f);
                if (auto frame = a.buildFrame()) ++built;
            }
        EXPECT_EQ(built, 50) << perFrame;
        EXPECT_LE(a.framePool().framesMade(), 2u) << perFrame;
        EXPECT_EQ(a.framePool().framesUnkept(), 0u) << perFrame;
    }
}
