// The A-law audio queues over the null device, on a clock the test moves: each output buffer
// plays bytes / 8,000 s and comes back to its callback, the device hears its samples decoded;
// the input queue fills 1,024-byte buffers from the capture source, encoded, and hands them to
// the poster; nothing comes back after a stop.
#include "sound/AudioQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/Audio.h"

using namespace vq::sound;

namespace {

std::atomic<uint32_t> gNow{5000};
uint32_t TestClock() {
    return gNow.load();
}

// Waits (real time, bounded) until pred holds.
bool waitFor(const std::function<bool()>& pred, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class AudioQueues : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundDevice(SoundDevice{});
        SetNullDeviceClock(TestClock);
        SetCaptureSource(nullptr);
        SetPlaybackTap(nullptr);
    }
    void TearDown() override {
        SetPlaybackTap(nullptr);
        SetCaptureSource(nullptr);
        SetNullDeviceClock(nullptr);
    }
};

std::vector<uint8_t> block(uint8_t seed) {
    std::vector<uint8_t> b(1024);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return b;
}

TEST_F(AudioQueues, EachOutputBufferPlaysItsBytesOverTheDeviceClockAndComesBack) {
    std::mutex mu;
    std::vector<int16_t> heard;
    SetPlaybackTap([&](const uint8_t* d, size_t n) {
        std::lock_guard<std::mutex> g(mu);
        const size_t at = heard.size();
        heard.resize(at + n / 2);
        std::memcpy(heard.data() + at, d, n / 2 * 2);
    });
    std::atomic<int> back{0};
    std::atomic<int> refills{0};
    constexpr int kRefills = 3;
    auto q = AudioOutputQueue::create([&](AudioOutputQueue& queue, AudioQueueBuffer* b) {
        ++back;
        if (refills < kRefills) {
            const auto bytes = block(static_cast<uint8_t>(2 + refills++));
            std::copy(bytes.begin(), bytes.end(), b->audioData.begin());
            b->audioDataByteSize = 1024;
            EXPECT_TRUE(queue.enqueueBuffer(b));
        }
    });
    ASSERT_NE(q, nullptr);
    AudioQueueBuffer* a = q->allocateBuffer(1024);
    AudioQueueBuffer* b = q->allocateBuffer(1024);
    ASSERT_TRUE(a && b);
    for (auto [buf, seed] : {std::pair{a, 0}, std::pair{b, 1}}) {
        const auto bytes = block(static_cast<uint8_t>(seed));
        std::copy(bytes.begin(), bytes.end(), buf->audioData.begin());
        buf->audioDataByteSize = 1024;
        ASSERT_TRUE(q->enqueueBuffer(buf));
    }
    AudioQueueBuffer foreign;
    EXPECT_FALSE(q->enqueueBuffer(&foreign));
    ASSERT_TRUE(q->start());
    gNow += 127;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(back.load(), 0); // 1,016 samples are due: the first buffer still plays
    gNow += 1;
    ASSERT_TRUE(waitFor([&] { return back.load() == 1; }));
    for (int i = 0; i < 4; ++i) {
        gNow += 128;
        ASSERT_TRUE(waitFor([&] { return back.load() == 2 + i; })) << i;
    }
    // Dry now: the device hears zeros.
    gNow += 256;
    ASSERT_TRUE(waitFor([&] { return q->counts().silentSamples >= 2048; }));
    q->stop();
    const int after = back.load();
    gNow += 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(back.load(), after);
    EXPECT_EQ(q->counts().buffersPlayed, 5u);

    // What was heard: the five blocks decoded, in order, then silence.
    std::vector<int16_t> expected;
    for (uint8_t seed : {0, 1, 2, 3, 4}) {
        const auto bytes = block(seed);
        std::vector<int16_t> pcm(1024);
        ALawDecode(bytes.data(), 1024, pcm.data());
        expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    std::lock_guard<std::mutex> g(mu);
    ASSERT_GE(heard.size(), expected.size() + 2048);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + expected.size(), heard.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioQueues, TheInputQueueFillsBuffersFromTheSourceAndHandsThemToThePoster) {
    SetCaptureSource(ToneSource(1000, 8000, kALawSampleRate));
    std::mutex mu;
    std::vector<std::function<void()>> posted;
    std::vector<std::vector<uint8_t>> got;
    auto q = AudioInputQueue::create(
        [&](AudioInputQueue& queue, AudioQueueBuffer* b) {
            got.emplace_back(b->audioData.begin(), b->audioData.begin() + b->audioDataByteSize);
            queue.enqueueBuffer(b);
        },
        [&](std::function<void()> work) {
            std::lock_guard<std::mutex> g(mu);
            posted.push_back(std::move(work));
        });
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q->enqueueBuffer(q->allocateBuffer(1024)));
    auto runPosted = [&] {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> g(mu);
            work.swap(posted);
        }
        for (auto& w : work)
            w();
        return work.size();
    };
    ASSERT_TRUE(q->start());
    gNow += 128 * 5;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(mu);
        return posted.size() >= 3;
    }));
    // Three queued buffers fill; the rest waits for one to come back, and is dropped meanwhile.
    EXPECT_EQ(runPosted(), 3u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_GT(q->droppedSamples(), 0u);
    // The tone's samples, A-law encoded: 1 kHz at 8 kHz repeats every 8 samples.
    for (const auto& g : got) {
        ASSERT_EQ(g.size(), 1024u);
        std::vector<int16_t> pcm(1024);
        ALawDecode(g.data(), 1024, pcm.data());
        double peak = 0;
        for (size_t i = 8; i < pcm.size(); ++i) {
            EXPECT_NEAR(pcm[i], pcm[i - 8], 16) << i;
            peak = std::max(peak, std::abs(double(pcm[i])));
        }
        EXPECT_NEAR(peak, 8000, 400);
    }
    // A flush hands back the part-filled buffer.
    gNow += 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the capture thread looks every 2 ms
    q->flush();
    runPosted();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].size(), 512u);
    // Work posted before a stop does nothing after it.
    gNow += 256;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(mu);
        return !posted.empty();
    }));
    q->stop();
    runPosted();
    EXPECT_EQ(got.size(), 4u);
}

} // namespace
