// A recording end to end over loopback: the media receiver takes the camera media sender's H.264
// stream and ffmpeg's A-law RTP, some packets of each lost on the way; the frames are decoded and
// converted to RGB with the live view's codec functions, and the pictures and the audio packets
// with their own sequence numbers go into a recorder, on a virtual clock that follows the
// packets' RTP times. The movie must read back with silence exactly where audio was lost.
#include "app/codec/Codec.h"
#include "app/recorder/VideoRecorder.h"
#include "mediaclips/MediaClips.h"
#include "session/TransmissionOp.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

using namespace vq::peers;
using namespace vq::testmedia;
using vq::app::VideoRecorder;
using vq::sdk::TransmissionOp;
using vq::sdk::VideoFrame;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kW = 176, kH = 144; // the clip's size
constexpr int kFrames = 60, kGop = 10;
constexpr int kAudioPackets = 23;            // 2.944 s of 1,024-sample packets
constexpr int kVideoClock = 90;              // RTP ticks per ms
constexpr int kAudioClock = 8;               // RTP ticks per ms
constexpr int kH264 = 1, kRgbFormat = 1;     // the codec functions' code type and format index
const std::set<int> kLostAudio = {4, 9, 10}; // by position in ffmpeg's stream

const bool kQuietLibav = (av_log_set_level(AV_LOG_WARNING), true);

struct AudioPacket {
    Bytes payload;
    std::uint32_t ts;
    std::uint16_t seq;
};

struct Picture {
    std::int64_t ms;
    Bytes rgb;
};

std::uint16_t seqOf(const Bytes& d) {
    return static_cast<std::uint16_t>(d[2] << 8 | d[3]);
}

} // namespace

TEST(RecorderEndToEnd, ReceivedStreamsBecomeAMovieWithSilenceWhereAudioWasLost) {
    TempDir dir;
    const std::string clipPath = dir.file("clip.h264");
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(makeClip(clipPath, Codec::H264, kFrames, kGop) && readFrames(clipPath, frames));

    SenderOptions o;
    o.maxPayload = 300;
    o.dropRate = 0.05; // first sends lost, answered when the receiver asks again
    o.seed = 7;
    const auto datagrams = CameraMediaSender(o).packetise(frames);
    // One packet of a frame in the middle never arrives: the live view skips to the next key frame.
    o.neverDeliver = {seqOf(datagrams[datagrams.size() / 2])};
    CameraMediaSender lossy(o);
    ASSERT_TRUE(lossy.open());

    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalVideoAddress("127.0.0.1", 0));
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    rx.setTargetVideoAddress("127.0.0.1", lossy.port());
    rx.setTargetAudioAddress("127.0.0.1", 9);
    rx.setVideoStreamPayloadType(98);
    rx.setCallID("link-under-test");
    rx.setSessionID("305419896");

    // Audio: ffmpeg's RTP through a relay that loses chosen packets.
    vq::test::UdpSocket relay("127.0.0.1", 0, 4 << 20);
    ASSERT_TRUE(relay.bound());
    vq::test::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=2.944:samples_per_frame=1024", "-c:a",
                              "pcm_alaw", "-ar", "8000", "-ac", "1", "-f", "rtp",
                              "rtp://127.0.0.1:" + std::to_string(relay.port()) + "?pkt_size=1036"}));
    ASSERT_EQ(ffmpeg.wait(60000), 0);
    const std::uint16_t audioPort = ntohs(rx.getAudioLocalPort());
    std::vector<std::uint16_t> sentSeqs;
    for (int i = 0; i < kAudioPackets; ++i) {
        const Bytes d = relay.receiveBytes(2000);
        ASSERT_GE(d.size(), 12u + 1024u) << "packet " << i;
        sentSeqs.push_back(seqOf(d));
        if (!kLostAudio.count(i)) {
            ASSERT_TRUE(relay.sendTo(audioPort, d));
        }
    }
    std::vector<AudioPacket> audio;
    for (int i = 0; i < kAudioPackets - static_cast<int>(kLostAudio.size()); ++i) {
        std::uint8_t buf[1500];
        std::uint32_t len = 0, ts = 0;
        std::uint16_t seq = 0;
        ASSERT_TRUE(rx.receiveAudio(buf, &len, &ts, &seq)) << "packet " << i;
        ASSERT_EQ(len, VideoRecorder::kAudioBlockBytes);
        audio.push_back({Bytes(buf, buf + len), ts, seq});
    }

    // Video: frames as the live view takes them, decoded to RGB by its codec functions.
    std::vector<Picture> pictures;
    vq::app::codec::VDecodeRecord* decoder = vq::app::codec::InitVDecode(kH264, kW, kH, kRgbFormat);
    ASSERT_NE(decoder, nullptr);
    rx.startReceiveVideo();
    lossy.start(datagrams);
    bool waitKey = false;
    std::int64_t lastIndex = -1;
    const auto end = SteadyClock::now() + std::chrono::seconds(20);
    while (SteadyClock::now() < end && lastIndex < kFrames - 1) {
        const std::shared_ptr<VideoFrame> f = rx.getVideoFrame();
        if (!f) {
            usleep(2000);
            continue;
        }
        lastIndex = f->timeStamp() / o.timestampStep;
        if (f->isShouldForceDecode()) waitKey = true;
        if (f->isShouldForceDecode() || (waitKey && !f->isKeyFrame())) continue;
        waitKey = false;
        std::uint8_t* rgb = nullptr;
        if (vq::app::codec::DecodeVideoFrame(decoder, f->getFrameData(), f->frameDataLength(), &rgb, nullptr) == 0)
            pictures.push_back({static_cast<std::int64_t>(f->timeStamp()) / kVideoClock,
                                Bytes(rgb, rgb + static_cast<std::size_t>(kW) * kH * 3)});
    }
    rx.endReceiveVideo();
    lossy.stop();
    vq::app::codec::UnInitVDecode(decoder);
    ASSERT_EQ(lastIndex, kFrames - 1);
    ASSERT_GT(pictures.size(), kFrames / 2u);
    ASSERT_LT(pictures.size(), static_cast<std::size_t>(kFrames)) << "a frame was lost for good";

    // The recording, in the packets' own time.
    vq::VirtualClock clock;
    vq::RunLoop loop(clock);
    const std::string movie = dir.file("cam.mov");
    std::int64_t nowMs = 0;
    {
        VideoRecorder recorder(movie, kW, kH, 24, loop);
        ASSERT_TRUE(recorder.hasWriter());
        std::multimap<std::int64_t, std::function<void()>> events;
        for (const Picture& p : pictures)
            events.emplace(p.ms, [&recorder, &p] {
                EXPECT_TRUE(recorder.videoInput()->waitUntilReadyForMoreMediaData(10000));
                EXPECT_TRUE(recorder.appendFrame(p.rgb.data()));
            });
        for (const AudioPacket& a : audio)
            events.emplace(static_cast<std::int64_t>(a.ts - audio[0].ts) / kAudioClock, [&recorder, &a] {
                recorder.appendAudioFrame(a.payload.data(), static_cast<std::int32_t>(a.payload.size()), a.seq);
            });
        for (auto& [ms, append] : events) {
            clock.advanceMs(ms - nowMs);
            nowMs = ms;
            loop.runUntilIdle();
            append();
        }
        EXPECT_EQ(recorder.stats().silenceBlocks.load(), kLostAudio.size());
        EXPECT_EQ(recorder.stats().latePackets.load(), 0u);
        recorder.finishRecording();
    }

    Bytes expectedAudio;
    for (std::size_t i = 0, next = 0; i < kAudioPackets; ++i) {
        if (kLostAudio.count(static_cast<int>(i))) {
            expectedAudio.insert(expectedAudio.end(), VideoRecorder::kAudioBlockBytes, 0);
            continue;
        }
        ASSERT_EQ(audio[next].seq, sentSeqs[i]);
        expectedAudio.insert(expectedAudio.end(), audio[next].payload.begin(), audio[next].payload.end());
        ++next;
    }
    ReadBack r;
    ASSERT_TRUE(readBack(movie, r));
    ASSERT_EQ(r.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_H264}));
    EXPECT_EQ(r.audio, expectedAudio);
    EXPECT_EQ(r.video.size(), pictures.size());
    const auto streams = probeStreams(movie);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_alaw");
    EXPECT_EQ(streams[0].at("sample_rate"), "8000");
    EXPECT_EQ(streams[0].at("channels"), "1");
    EXPECT_EQ(streams[1].at("codec_name"), "h264");
    EXPECT_EQ(streams[1].at("width"), std::to_string(kW));
    EXPECT_EQ(streams[1].at("height"), std::to_string(kH));
    expectSilentFfmpeg(movie);
}
