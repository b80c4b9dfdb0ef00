// The A-law audio queues on ALSA's own "null" PCM: buffers played at the PCM's pace come back to
// the output callback, and the input queue fills buffers from the capture PCM; no hardware needed.
#include "sound/AudioQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace vq::sound;

namespace {

bool waitFor(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(AudioQueuesOnAlsa, PlayAndCaptureOnTheNullPcm) {
    ASSERT_TRUE(AlsaBuiltIn());
    SetSoundDevice({SoundDevice::Alsa, "null"});
    std::atomic<int> played{0};
    auto out = AudioOutputQueue::create([&](AudioOutputQueue& q, AudioQueueBuffer* b) {
        ++played;
        q.enqueueBuffer(b);
    });
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 2; ++i) {
        AudioQueueBuffer* b = out->allocateBuffer(1024);
        b->audioDataByteSize = 1024;
        ASSERT_TRUE(out->enqueueBuffer(b));
    }
    ASSERT_TRUE(out->start());
    // 128 ms per buffer at the PCM's pace: several within two seconds.
    EXPECT_TRUE(waitFor([&] { return played.load() >= 4; }, 2000)) << played.load();
    out->stop();
    const int after = played.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(played.load(), after);

    std::mutex mu;
    std::vector<std::function<void()>> posted;
    int filled = 0;
    auto in = AudioInputQueue::create(
        [&](AudioInputQueue& q, AudioQueueBuffer* b) {
            filled += b->audioDataByteSize == 1024;
            q.enqueueBuffer(b);
        },
        [&](std::function<void()> w) {
            std::lock_guard<std::mutex> g(mu);
            posted.push_back(std::move(w));
        });
    ASSERT_NE(in, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(in->enqueueBuffer(in->allocateBuffer(1024)));
    ASSERT_TRUE(in->start());
    EXPECT_TRUE(waitFor(
        [&] {
            std::vector<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> g(mu);
                work.swap(posted);
            }
            for (auto& w : work)
                w();
            return filled >= 2;
        },
        3000));
    in->stop();
    SetSoundDevice({});
}

} // namespace
