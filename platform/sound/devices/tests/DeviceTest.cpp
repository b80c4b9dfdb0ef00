// The sound devices alone, as a program that only plays PCM uses them: no Win32 or COM layer is
// linked into this test.
#include "sounddev/SoundDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace vq::sound;

namespace {

// Atomic because the capture device's thread reads it while the test body moves it.
std::atomic<uint32_t> gNow{0};
uint32_t TestClock() {
    return gNow.load();
}

// Derives the block and byte rates the devices compute with: 2 channels of 16 bits at 44100 Hz
// give 4-byte blocks and 176400 bytes per second.
PcmFormat Format(uint16_t channels, uint32_t rate, uint16_t bits) {
    PcmFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// The clock and source are process-wide, so each test sets them afresh and puts them back, or one
// test's settings would reach the next.
class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 0;
        SetNullDeviceClock(TestClock);
        SetCaptureSource(nullptr);
    }
    void TearDown() override {
        SetNullDeviceClock(nullptr);
        SetCaptureSource(nullptr);
    }
};

// Collects what a capture device delivers.
class Collect final : public CaptureSink {
public:
    // Runs on the device's thread, so the lock guards bytes_ against the test thread in Wait.
    void Deliver(const uint8_t* data, size_t bytes) override {
        std::lock_guard<std::mutex> lk(m_);
        bytes_.insert(bytes_.end(), data, data + bytes);
        changed_.notify_all();
    }
    // Waits (bounded) until at least count bytes came; what came.
    std::vector<uint8_t> Wait(size_t count) {
        std::unique_lock<std::mutex> lk(m_);
        // On a timeout the bytes so far are still returned, so the caller's comparison fails
        // instead of the test hanging.
        changed_.wait_for(lk, std::chrono::seconds(5), [&] { return bytes_.size() >= count; });
        return bytes_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
};

} // namespace

TEST_F(Devices, NullPlaybackIsDueWholeFramesByTheClock) {
    struct Case {
        PcmFormat format;
        uint32_t ms;
        uint64_t due;
    };
    const Case cases[] = {
        {Format(1, 8000, 16), 250, 4000}, // the engine's 8 kHz talk format
        {Format(2, 44100, 16), 1, 176},   // 176.4 bytes: whole 4-byte frames only
        {Format(1, 11025, 8), 3, 33},     // 33.075
        {Format(2, 48000, 16), 10000, 1920000},
    };
    for (const Case& c : cases) {
        // A start reading other than zero shows that Due counts from Start and not from the
        // clock's own zero.
        gNow = 1000;
        std::unique_ptr<PlaybackDevice> d = MakeNullPlayback(c.format);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Start(nullptr), DeviceStatus::Ok);
        EXPECT_EQ(d->Due(), 0u);
        gNow = 1000 + c.ms;
        EXPECT_EQ(d->Due(), c.due) << c.format.samplesPerSec << " Hz, " << c.ms << " ms";
        d->Stop();
    }
}

TEST_F(Devices, NullPlaybackCountsAcrossTheClocksWrap) {
    gNow = 0xFFFFFFF0u;
    // A default SoundDevice is the null kind, whatever VQ_SOUND_DEVICE says.
    std::unique_ptr<PlaybackDevice> d = MakePlayback(SoundDevice{}, Format(1, 8000, 16));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Start(nullptr), DeviceStatus::Ok);
    gNow = 0x10u; // 32 ms later
    // From 0xFFFFFFF0 it is 16 ms to the wrap and 16 more to 0x10; at 16 bytes per ms that makes
    // 512 bytes.
    EXPECT_EQ(d->Due(), 32u * 16u);
    d->Stop();
}

TEST_F(Devices, NullCaptureDeliversTheSourceAsTheClockMoves) {
    const PcmFormat f = Format(1, 8000, 16);
    SetCaptureSource(ToneSource(440, 8000, 8000));
    std::vector<uint8_t> expected(1600);
    // A second generator, since each one carries its own phase; both begin at sample 0.
    ToneSource(440, 8000, 8000)(expected.data(), expected.size());

    // Declared before the device so that it is destroyed after it, when the delivering thread has
    // been joined.
    Collect sink;
    std::unique_ptr<CaptureDevice> d = MakeNullCapture(f);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Start(&sink), DeviceStatus::Ok);
    // Moved only after Start, which takes its base reading from the clock before it returns.
    gNow = 100; // 100 ms: 1600 bytes
    const std::vector<uint8_t> got = sink.Wait(expected.size());
    d->Stop();
    ASSERT_EQ(got.size(), expected.size()); // nothing more comes while the clock stands
    EXPECT_EQ(got, expected);
}

TEST_F(Devices, NullCaptureWithoutASourceGivesSilence) {
    const PcmFormat f = Format(1, 8000, 8);
    Collect sink;
    std::unique_ptr<CaptureDevice> d = MakeNullCapture(f);
    ASSERT_EQ(d->Start(&sink), DeviceStatus::Ok);
    gNow = 10; // 80 bytes of 8-bit silence (0x80)
    const std::vector<uint8_t> got = sink.Wait(80);
    d->Stop();
    EXPECT_EQ(got, std::vector<uint8_t>(80, 0x80));
}

TEST_F(Devices, AnAlsaPcmThatDoesNotOpenIsNoDriver) {
    // Without ALSA the factory returns null, and the check that a device was made would fail.
    if (!AlsaBuiltIn()) GTEST_SKIP() << "built without ALSA";
    EXPECT_FALSE(AlsaPcmOpens("vq_no_such_pcm", false));
    std::unique_ptr<PlaybackDevice> d =
        MakePlayback(SoundDevice{SoundDevice::Alsa, "vq_no_such_pcm"}, Format(1, 8000, 16));
    ASSERT_TRUE(d);
    // The null sink is never used: the PCM is opened before the thread starts, and that open
    // fails.
    EXPECT_EQ(d->Start(nullptr), DeviceStatus::NoDriver);
}
