// The live view's listening and talking: the audio buffer's rule, the output callback, listen and
// its refusals, walkie-talkie, talk to the stream shown, the bounded stop, and the recorder's
// audio; on the virtual clock, which the null sound device follows, with the real camera object
// and receiver and the camera's audio sent as RTP over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "VideoRig.h"
#include "app/video/RtpBuffer.h"
#include "app/video/VideoAudio.h"
#include "media/Audio.h"
#include "sound/AudioQueue.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"

namespace vq::app {
namespace {

using test::VideoRig;
using Strings = std::vector<std::string>;

// ---- the audio buffer

TEST(RtpBufferRule, AppendAndCompactTable) {
    RtpBuffer* b = allocRtpBuffer();
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> bytes(kRtpBufferBytes + 1, 7);
    // Too long or negative: refused, nothing changes.
    EXPECT_EQ(appendData(b, bytes.data(), kRtpBufferBytes + 1), -1);
    EXPECT_EQ(appendData(b, bytes.data(), -1), -1);
    EXPECT_EQ(b->readPos, 0);
    EXPECT_EQ(b->writePos, 0);
    // The first packet after empty advances the write position by its length.
    EXPECT_EQ(appendData(b, bytes.data(), 1024), 1024);
    EXPECT_EQ(b->writePos, 1024);
    // Write 204,000 and read 200,000: 1,000 more compacts the 4,000 waiting bytes to the front.
    b->writePos = 204000;
    b->readPos = 200000;
    for (int i = 0; i < 4000; ++i)
        b->data[200000 + i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> more(1000, 0xAB);
    EXPECT_EQ(appendData(b, more.data(), 1000), 1000);
    EXPECT_EQ(b->readPos, 0);
    EXPECT_EQ(b->writePos, 5000);
    EXPECT_EQ(b->data[3999], static_cast<uint8_t>(3999));
    EXPECT_EQ(b->data[4000], 0xAB);
    // Full of waiting bytes: the compaction stays done, the packet is not stored.
    b->readPos = 10;
    b->writePos = kRtpBufferBytes;
    EXPECT_EQ(appendData(b, more.data(), 100), -1);
    EXPECT_EQ(b->readPos, 0);
    EXPECT_EQ(b->writePos, kRtpBufferBytes - 10);
    destroyRtpBuffer(b);
    destroyRtpBuffer(nullptr);
}

// ---- the output callback

TEST(AudioOutputCallback, BusyOrDryGivesZerosElseUpToAPacket) {
    AudioPath p;
    auto queue = sound::AudioOutputQueue::create([](sound::AudioOutputQueue&, sound::AudioQueueBuffer*) {});
    ASSERT_NE(queue, nullptr);
    sound::AudioQueueBuffer* b = queue->allocateBuffer(1024);
    std::vector<uint8_t> waiting(1500);
    for (size_t i = 0; i < waiting.size(); ++i)
        waiting[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(appendData(p.audioBuf, waiting.data(), 1500), 1500);

    // The mutex held elsewhere: zeros at the buffer's current count, at once.
    b->audioDataByteSize = 300;
    std::fill(b->audioData.begin(), b->audioData.end(), 0xFF);
    {
        std::lock_guard<std::mutex> held(p.audioMutex);
        const auto t0 = std::chrono::steady_clock::now();
        audioOutputCallback(&p, queue.get(), b);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(b->audioDataByteSize, 300u);
    EXPECT_TRUE(std::all_of(b->audioData.begin(), b->audioData.begin() + 300, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(b->audioData[300], 0xFF);
    EXPECT_EQ(p.audioBuf->readPos, 0);
    // Waiting bytes: 1,024, then the 476 left.
    audioOutputCallback(&p, queue.get(), b);
    EXPECT_EQ(b->audioDataByteSize, 1024u);
    EXPECT_TRUE(std::equal(b->audioData.begin(), b->audioData.end(), waiting.begin()));
    audioOutputCallback(&p, queue.get(), b);
    EXPECT_EQ(b->audioDataByteSize, 476u);
    EXPECT_TRUE(std::equal(b->audioData.begin(), b->audioData.begin() + 476, waiting.begin() + 1024));
    // Dry: zeros at the last count.
    audioOutputCallback(&p, queue.get(), b);
    EXPECT_EQ(b->audioDataByteSize, 476u);
    EXPECT_TRUE(std::all_of(b->audioData.begin(), b->audioData.begin() + 476, [](uint8_t v) { return v == 0; }));
}

// ---- the view

VirtualClock* gClock = nullptr;
uint32_t soundClock() {
    return gClock ? static_cast<uint32_t>(gClock->nowUs() / 1000) : 0;
}

class AudioWindow : public test::RecordingWindow {
public:
    void enableAudioSpeakSuccess(View*) override { got.push_back("enableAudioSpeakSuccess:"); }
    void enableAudioSpeakFail(View*) override { got.push_back("enableAudioSpeakFail:"); }
    void disableAudioSpeakSuccess(View*) override { got.push_back("disableAudioSpeakSuccess:"); }
    void disableAudioSpeakFail(View*) override { got.push_back("disableAudioSpeakFail:"); }
};

// The camera's audio: RTP A-law packets of 1,024 bytes to the receiver's audio port.
std::vector<uint8_t> audioPacket(uint16_t seq, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(12 + payload.size());
    d[0] = 0x80;
    d[1] = 8;
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    const uint32_t ts = uint32_t(seq) * 1024;
    for (int i = 0; i < 4; ++i)
        d[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    d[8] = 0x55;
    std::copy(payload.begin(), payload.end(), d.begin() + 12);
    return d;
}

std::vector<uint8_t> toneBlock(int k) {
    std::vector<int16_t> pcm(1024);
    for (int i = 0; i < 1024; ++i)
        pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1000 * (k * 1024 + i) / 8000.0));
    std::vector<uint8_t> alaw(1024);
    ALawEncode(pcm.data(), 1024, alaw.data());
    return alaw;
}

struct AudioRig {
    AudioRig() {
        gClock = &rig.clock;
        sound::SetSoundDevice(sound::SoundDevice{});
        sound::SetNullDeviceClock(soundClock);
        sound::SetCaptureSource(nullptr);
        rig.view->setDelegate(&window);
        sdk::Dict d;
        d["width"] = std::string("176");
        d["height"] = std::string("144");
        rig.open(d);
        window.got.clear();
    }
    ~AudioRig() {
        rig.view->stopVideo();
        sound::SetPlaybackTap(nullptr);
        sound::SetCaptureSource(nullptr);
        sound::SetNullDeviceClock(nullptr);
        gClock = nullptr;
    }
    uint16_t audioPort() const { return ntohs(rig.camera->receiver->getAudioLocalPort()); }
    void sendAudio(uint16_t seq, const std::vector<uint8_t>& payload) {
        ASSERT_TRUE(camera.sendTo(audioPort(), audioPacket(seq, payload)));
    }
    int configs(const char* value) const { return rig.commands(std::string("setGeneralConfig") + value); }

    VideoRig rig;
    AudioWindow window;
    vq::test::UdpSocket camera;
};

TEST(VideoViewListen, ListenStartsOnceAndTellsTheCameraBothWays) {
    AudioRig r;
    auto& v = *r.rig.view;
    const size_t before = r.rig.adapter->calls.size();
    EXPECT_TRUE(v.listen());
    EXPECT_TRUE(v.isAudioPlayInRuning());
    EXPECT_TRUE(v.audioThreadIsPlay());
    EXPECT_FALSE(v.videoListenFlagImage->isHidden());
    ASSERT_EQ(r.rig.adapter->calls.size(), before + 1);
    const std::string enable = r.rig.adapter->calls.back();
    EXPECT_NE(enable.find("CONFIG_AUDIO_ENABLE"), std::string::npos) << enable;
    sound::AudioOutputQueue* queue = v.playQueue();
    EXPECT_FALSE(v.listen()); // already listening: nothing made, nothing asked
    EXPECT_EQ(v.playQueue(), queue);
    EXPECT_EQ(r.rig.adapter->calls.size(), before + 1);
    // The camera's answers by tag.
    v.onSetTermGeneralConfigSuccess(r.rig.camera, sdk::Value("configureAudioEnable"));
    v.onSetTermGeneralConfigSuccess(r.rig.camera, sdk::Value("configureAudioDisable"));
    v.onSetTermGeneralConfigFail(r.rig.camera, sdk::Value("configureAudioDisable"), -1);
    v.onSetTermGeneralConfigSuccess(r.rig.camera, sdk::Value("configureVideoProterty"));
    EXPECT_EQ(r.window.got,
              (Strings{"enableAudioSpeakSuccess:", "disableAudioSpeakSuccess:", "disableAudioSpeakFail:"}));
    EXPECT_TRUE(v.isAudioPlayInRuning()); // only the enable request's failure stops the output
    EXPECT_TRUE(v.stopListen());
    EXPECT_FALSE(v.isAudioPlayInRuning());
    EXPECT_FALSE(v.audioThreadIsPlay());
    EXPECT_TRUE(v.videoListenFlagImage->isHidden());
    EXPECT_EQ(v.playQueue(), nullptr);
    EXPECT_EQ(r.rig.adapter->calls.size(), before + 2);
    EXPECT_TRUE(v.stopListen()); // not listening: nothing asked
    EXPECT_EQ(r.rig.adapter->calls.size(), before + 2);
}

TEST(VideoViewListen, ARefusedRequestPromptsAndReleasesTheQueueALaterFailureStopsTheOutput) {
    // Refused by the adapter (no prompt for its code), or a key the camera does not take.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "key not taken");
        AudioRig r;
        if (refused)
            r.rig.adapter->accept = false;
        else
            r.rig.camera->video2ParamSet.clear(), r.rig.camera->video1ParamSet.clear();
        EXPECT_FALSE(r.rig.view->listen());
        EXPECT_EQ(r.rig.view->playQueue(), nullptr);
        EXPECT_FALSE(r.rig.view->audioThreadIsPlay());
        EXPECT_FALSE(r.rig.view->isAudioPlayInRuning());
        EXPECT_TRUE(r.rig.view->videoListenFlagImage->isHidden());
        EXPECT_EQ(r.rig.prompts(), refused ? Strings{} : Strings{"Invalid parameter."});
    }
    AudioRig r;
    ASSERT_TRUE(r.rig.view->listen());
    r.rig.advance(15.0); // the camera never answers: the request's own time-out
    EXPECT_FALSE(r.rig.view->isAudioPlayInRuning());
    EXPECT_FALSE(r.rig.view->audioThreadIsPlay());
    EXPECT_TRUE(r.rig.view->videoListenFlagImage->isHidden());
    EXPECT_EQ(r.window.got, Strings{"enableAudioSpeakFail:"});
}

TEST(VideoViewListen, ReceivedAudioPlaysOnTheDeviceAndWalkieTalkieMutesIt) {
    AudioRig r;
    auto& v = *r.rig.view;
    std::mutex mu;
    std::vector<int16_t> heard;
    sound::SetPlaybackTap([&](const uint8_t* d, size_t n) {
        std::lock_guard<std::mutex> g(mu);
        const size_t at = heard.size();
        heard.resize(at + n / 2);
        std::memcpy(heard.data() + at, d, n / 2 * 2);
    });
    ASSERT_TRUE(v.listen());
    auto nonZero = [&] {
        std::lock_guard<std::mutex> g(mu);
        // Samples of a received tone: neither the device's own silence nor A-law's zero byte.
        return std::count_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0 && s != -5504; });
    };
    // Two packets arrive, then the device plays them: each decodes to its tone.
    r.sendAudio(1, toneBlock(0));
    r.sendAudio(2, toneBlock(1));
    ASSERT_TRUE(r.rig.pumpUntil([&] { return v.audioPath().packetsReceived.load() >= 2; }));
    for (int i = 0; i < 6; ++i) {
        r.rig.clock.advanceMs(128);
        r.rig.pumpUntil([] { return false; }, 10);
    }
    ASSERT_TRUE(r.rig.pumpUntil([&] { return nonZero() >= 1500; }, 3000));
    {
        std::lock_guard<std::mutex> g(mu);
        std::vector<int16_t> want(2048);
        const auto a = toneBlock(0), b = toneBlock(1);
        ALawDecode(a.data(), 1024, want.data());
        ALawDecode(b.data(), 1024, want.data() + 1024);
        // Before the packets the queue played its first buffers' zero bytes (A-law's -5504).
        const auto first = std::search(heard.begin(), heard.end(), want.begin(), want.begin() + 64);
        ASSERT_NE(first, heard.end());
        ASSERT_TRUE(std::all_of(heard.begin(), first, [](int16_t s) { return s == 0 || s == -5504; }));
        const size_t at = static_cast<size_t>(first - heard.begin());
        ASSERT_GE(heard.size(), at + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), heard.begin() + static_cast<std::ptrdiff_t>(at)));
    }

    // Walkie-talkie: the indicator hides and received audio is dropped; zeros play.
    v.speakInWalkieTalkieFormat();
    EXPECT_TRUE(v.videoListenFlagImage->isHidden());
    EXPECT_FALSE(v.videoSpeakFlagImage->isHidden());
    EXPECT_TRUE(v.audioPath().isAudioShouldStopPlay.load());
    r.rig.pumpUntil([] { return false; }, 30);
    const auto heardBefore = nonZero();
    r.sendAudio(3, toneBlock(2));
    r.rig.pumpUntil([] { return false; }, 50);
    for (int i = 0; i < 4; ++i) {
        r.rig.clock.advanceMs(128);
        r.rig.pumpUntil([] { return false; }, 10);
    }
    EXPECT_EQ(nonZero(), heardBefore);
    v.stopSpeakInWalkieTalkieFormat();
    EXPECT_FALSE(v.videoListenFlagImage->isHidden());
    EXPECT_TRUE(v.videoSpeakFlagImage->isHidden());
    EXPECT_FALSE(v.audioPath().isAudioShouldStopPlay.load());
    const uint64_t got = v.audioPath().packetsReceived.load();
    r.sendAudio(4, toneBlock(3));
    ASSERT_TRUE(r.rig.pumpUntil([&] { return v.audioPath().packetsReceived.load() > got; }));
    for (int i = 0; i < 4; ++i) {
        r.rig.clock.advanceMs(128);
        r.rig.pumpUntil([] { return false; }, 10);
    }
    EXPECT_TRUE(r.rig.pumpUntil([&] { return nonZero() > heardBefore + 900; }, 3000));
    EXPECT_TRUE(v.stopListen());

    // A press while not listening leaves the listen indicator hidden.
    v.speakInWalkieTalkieFormat();
    EXPECT_TRUE(v.videoListenFlagImage->isHidden());
    EXPECT_FALSE(v.audioPath().isAudioShouldStopPlay.load());
    v.stopSpeakInWalkieTalkieFormat();
    EXPECT_TRUE(v.videoListenFlagImage->isHidden());
}

TEST(VideoViewTalk, TalkOnAViewThatNeverListenedSendsABlockPer128msToTheStreamShown) {
    AudioRig r;
    auto& v = *r.rig.view;
    vq::test::UdpSocket speaker;
    ASSERT_TRUE(r.rig.camera->receiver->setTargetAudioAddress("127.0.0.1", speaker.port()));
    sound::SetCaptureSource(sound::ToneSource(1000, 8000, 8000));
    v.speak();
    ASSERT_TRUE(v.isAudioRecordInRuning());
    EXPECT_FALSE(v.videoSpeakFlagImage->isHidden());
    std::vector<std::vector<uint8_t>> got;
    auto drain = [&] {
        for (auto d = speaker.receiveBytes(5); !d.empty(); d = speaker.receiveBytes(5))
            got.push_back(std::move(d));
    };
    for (int i = 1; i <= 5; ++i) {
        r.rig.clock.advanceMs(128);
        ASSERT_TRUE(r.rig.pumpUntil(
            [&] {
                drain();
                return got.size() >= static_cast<size_t>(i);
            },
            3000))
            << i;
        r.rig.pumpUntil([] { return false; }, 10);
        drain();
        EXPECT_EQ(got.size(), static_cast<size_t>(i)); // one block per 128 ms of device time
    }
    for (const auto& d : got) {
        ASSERT_EQ(d.size(), 12u + 1024u);
        EXPECT_EQ(d[1] & 0x7F, 8); // A-law
    }
    v.stopSpeak();
    EXPECT_FALSE(v.isAudioRecordInRuning());
    EXPECT_TRUE(v.videoSpeakFlagImage->isHidden());
    r.rig.clock.advanceMs(512);
    r.rig.pumpUntil([] { return false; }, 30);
    const size_t sent = got.size();
    drain();
    EXPECT_EQ(got.size(), sent);
}

TEST(VideoViewListen, StopListenWhileTheThreadWaitsInAReceiveReturnsWithinTheBound) {
    AudioRig r;
    ASSERT_TRUE(r.rig.view->listen());
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside its receive by now
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.rig.view->stopListen());
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(kAudioThreadStopStepMs * kAudioThreadStopSteps + 200));
    EXPECT_FALSE(r.rig.view->audioThreadIsPlay());
}

TEST(VideoViewListen, TheStreamsEndStopsListeningAndTalkingWithoutTellingTheCamera) {
    AudioRig r;
    auto& v = *r.rig.view;
    ASSERT_TRUE(v.listen());
    v.speak();
    const size_t calls = r.rig.adapter->calls.size();
    v.stopVideo();
    EXPECT_FALSE(v.isAudioPlayInRuning());
    EXPECT_FALSE(v.isAudioRecordInRuning());
    EXPECT_FALSE(v.audioThreadIsPlay());
    for (size_t i = calls; i < r.rig.adapter->calls.size(); ++i)
        EXPECT_EQ(r.rig.adapter->calls[i].find("setGeneralConfig"), std::string::npos) << r.rig.adapter->calls[i];
}

TEST(VideoViewListen, ReceivedBlocksReachTheRecordingAndListeningSwitchesTheSilence) {
    AudioRig r;
    auto& v = *r.rig.view;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 5, 5));
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    r.rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    ASSERT_TRUE(r.rig.pumpUntil([&] { return v.isCanRecordNow() && v.isPlaying(); }));
    v.record();
    ASSERT_TRUE(v.isVideoRecordInRuning());
    auto& sink = v.recording();
    EXPECT_FALSE(sink.silenceFillingArmed()); // not listening: no audio at all yet
    ASSERT_TRUE(v.listen());
    EXPECT_FALSE(sink.silenceFillingArmed());
    for (uint16_t s = 1; s <= 3; ++s) {
        r.rig.clock.advanceMs(128);
        r.sendAudio(s, toneBlock(s));
    }
    ASSERT_TRUE(r.rig.pumpUntil([&] { return sink.audioHooked.load() >= 3; }));
    EXPECT_TRUE(v.stopListen());
    EXPECT_TRUE(sink.silenceFillingArmed()); // nobody listens: the movie gets silence
    r.rig.advance(0.128 * 2);
    ASSERT_TRUE(v.listen());
    EXPECT_FALSE(sink.silenceFillingArmed());
    r.rig.advance(0.128 * 3); // listening again: no more silence
    const std::string movie = v.moviePath();
    v.stopRecord();
    // The movie's audio read back: the three blocks received, then the two of silence.
    testmedia::ReadBack back;
    ASSERT_TRUE(testmedia::readBack(movie, back));
    std::vector<uint8_t> want;
    for (uint16_t s = 1; s <= 3; ++s) {
        const auto b = toneBlock(s);
        want.insert(want.end(), b.begin(), b.end());
    }
    want.insert(want.end(), 2 * 1024, 0);
    EXPECT_EQ(back.audio.size(), want.size());
    EXPECT_TRUE(back.audio == want);
}

// ffmpeg sends a 1 kHz tone as A-law RTP to the receiver; the null device plays that tone, within
// G.711's error.
TEST(VideoViewListen, FfmpegsToneAsALawRtpPlaysAsThatTone) {
    AudioRig r;
    auto& v = *r.rig.view;
    std::mutex mu;
    std::vector<int16_t> heard;
    sound::SetPlaybackTap([&](const uint8_t* d, size_t n) {
        std::lock_guard<std::mutex> g(mu);
        const size_t at = heard.size();
        heard.resize(at + n / 2);
        std::memcpy(heard.data() + at, d, n / 2 * 2);
    });
    ASSERT_TRUE(v.listen());
    vq::test::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg",
                              "-nostdin",
                              "-v",
                              "error",
                              "-re",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=1000:sample_rate=8000:duration=1.5",
                              "-c:a",
                              "pcm_alaw",
                              "-ar",
                              "8000",
                              "-ac",
                              "1",
                              "-packet_size",
                              "1036",
                              "-f",
                              "rtp",
                              "rtp://127.0.0.1:" + std::to_string(r.audioPort())}));
    // The device's clock follows the packets' pace, 20 ms at a time, while ffmpeg sends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ffmpeg.running() && std::chrono::steady_clock::now() < end) {
        r.rig.clock.advanceMs(20);
        r.rig.pumpUntil([] { return false; }, 20);
    }
    EXPECT_FALSE(ffmpeg.running());
    ffmpeg.stop();
    for (int i = 0; i < 100; ++i) { // what waits plays out
        r.rig.clock.advanceMs(20);
        r.rig.pumpUntil([] { return false; }, 2);
    }
    EXPECT_GE(v.audioPath().packetsReceived.load(), 10u);
    v.stopListen();

    std::lock_guard<std::mutex> g(mu);
    // The tone: every sample that is not the queue's zero byte (A-law's -5504, beyond the tone).
    std::vector<double> tone;
    for (int16_t sample : heard)
        if (sample != -5504 && sample != 0) tone.push_back(sample);
    ASSERT_GE(tone.size(), 8000u);
    // Fit a 1 kHz sine over the middle second; what is left is G.711's error.
    const size_t from = tone.size() / 2 - 4000, n = 8000;
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a += tone[from + i] * std::sin(2 * M_PI * 1000 * double(i) / 8000);
        b += tone[from + i] * std::cos(2 * M_PI * 1000 * double(i) / 8000);
    }
    a *= 2.0 / double(n);
    b *= 2.0 / double(n);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        const double fit =
            a * std::sin(2 * M_PI * 1000 * double(i) / 8000) + b * std::cos(2 * M_PI * 1000 * double(i) / 8000);
        signal += fit * fit;
        noise += (tone[from + i] - fit) * (tone[from + i] - fit);
    }
    EXPECT_NEAR(std::hypot(a, b), 32767.0 / 8, 32767.0 / 8 * 0.05); // lavfi's sine at 1/8 of full scale
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);               // A-law's own error is about 38 dB
}

} // namespace
} // namespace vq::app
