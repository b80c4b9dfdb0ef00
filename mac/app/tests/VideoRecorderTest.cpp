// The live view's movie recorder on virtual time: sequence gaps become silence (16-bit serial
// arithmetic, no more than the elapsed time holds, late packets dropped), the silence timer, the
// movie read back by libavformat, ffprobe and ffmpeg, and recorders that have no file.
#include "app/recorder/VideoRecorder.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using vq::app::VideoRecorder;
using namespace vq::peers;
using namespace vq::testmedia;

namespace {

constexpr std::size_t kBlock = VideoRecorder::kAudioBlockBytes;
// The file's audio is mono A-law at 8,000 samples a second, one byte each, so 128 ms is 1,024
// bytes. This number is written out and does not follow kBlock: if the block size changes, change
// both, or the times in the tests no longer match whole blocks.
constexpr int kBlockMs = 128;

// Initialised for its side effect: the comma expression sets libav's log level before main runs
// and then yields true.
const bool kQuietLibav = (av_log_set_level(AV_LOG_WARNING), true);

// The packet with a sequence number: its bytes tell which one it was.
Bytes packet(std::uint16_t seq) {
    Bytes b(kBlock);
    // The values run from 1 to 250 and never reach 0, so a packet cannot pass for a zero block of
    // silence. Packet 10 starts with 1 + 310 % 250 = 61, packet 11 with 1 + 341 % 250 = 92.
    for (std::size_t i = 0; i < kBlock; ++i)
        b[i] = static_cast<std::uint8_t>(1 + (seq * 31u + i) % 250u);
    return b;
}

// Slow sine waves that shift with i: neighbouring pictures differ, yet there are no hard edges for
// a low bit rate to smear. The values stay between 28 and 228, so the casts to a byte never wrap.
Bytes rgbPicture(int w, int h, int i) {
    Bytes p(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * 3];
            px[0] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + i) / 23.0));
            px[1] = static_cast<std::uint8_t>(128 + 100 * std::cos((y + i) / 17.0));
            px[2] = static_cast<std::uint8_t>(128 + 90 * std::sin((x + y) / 31.0 + i / 9.0));
        }
    return p;
}

// A recorder on a run loop of its own, on a virtual clock.
struct Rig {
    // Declaration order matters: the loop needs the clock, the path needs the folder, and the
    // recorder, declared last, is destroyed first, while its loop and folder still exist.
    vq::VirtualClock clock;
    vq::RunLoop loop{clock};
    TempDir dir;
    std::string path = dir.file("cam-2026-12-28-01-00-00.mov");
    std::unique_ptr<VideoRecorder> recorder;

    explicit Rig(int w = 64, int h = 48) : recorder(std::make_unique<VideoRecorder>(path, w, h, 24, loop)) {}
    void advanceMs(std::int64_t ms) {
        // The clock jumps in one step before the loop runs, so a timer with several ticks due
        // meets them all in one pass.
        clock.advanceMs(ms);
        loop.runUntilIdle();
    }
    // The audio track of the finished movie.
    Bytes finishedAudio() {
        // Finishing comes first because a movie can be read back only once its index is written.
        // The recorder takes no more media after this.
        recorder->finishRecording();
        ReadBack r;
        EXPECT_TRUE(readBack(path, r));
        return r.audio;
    }
};

// Each appended block in order, with a zero block standing for each silent one.
Bytes expected(const std::vector<int>& blocks) {
    Bytes out;
    for (const int b : blocks) {
        // The sign is tested before the cast; otherwise -1 would turn into packet 65535.
        const Bytes bytes = b < 0 ? Bytes(kBlock, 0) : packet(static_cast<std::uint16_t>(b));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void waitReady(const VideoRecorder& r) {
    // A failed ASSERT in a helper returns from the helper only, and the calling test goes on.
    ASSERT_TRUE(r.videoInput());
    EXPECT_TRUE(r.videoInput()->waitUntilReadyForMoreMediaData(10000));
}

} // namespace

TEST(VideoRecorder, SequenceGapsBecomeSilenceAndLatePacketsAreDropped) {
    constexpr int Z = -1; // a zero block
    struct Packet {
        std::uint16_t seq;
        std::int64_t afterMs; // since the previous packet
    };
    struct Case {
        const char* what;
        std::vector<Packet> packets;
        std::vector<int> file;
        std::uint64_t late, repeated, notFilled;
    };
    // The gap is the 16-bit difference less one: from 65534 to 1 is 3, so two are missing. The
    // expected silence agrees with the elapsed time less the previous packet's own 128 ms, in
    // blocks to the nearest whole: (1000 - 128) / 128 = 6.8 gives 7, and (150 - 128) / 128 = 0.2
    // gives 0. In the late case, 101 still follows 100 without a gap, so a dropped packet must not
    // move the last number.
    const Case cases[] = {
        {"10, 11, 14: two missing", {{10, 0}, {11, 128}, {14, 384}}, {10, 11, Z, Z, 14}, 0, 0, 0},
        {"65534, 65535, 0: the wrap", {{65534, 0}, {65535, 128}, {0, 128}}, {65534, 65535, 0}, 0, 0, 0},
        {"65535 then 1: 0 missing", {{65535, 0}, {1, 256}}, {65535, Z, 1}, 0, 0, 0},
        {"65534 then 1: 65535 and 0 missing", {{65534, 0}, {1, 384}}, {65534, Z, Z, 1}, 0, 0, 0},
        {"a repeat writes nothing", {{5, 0}, {5, 10}, {6, 118}}, {5, 6}, 0, 1, 0},
        {"100 then 50: late, dropped", {{100, 0}, {50, 128}, {101, 0}}, {100, 101}, 1, 0, 0},
        // 5,000 packets missing over one second of silence: the second holds 7 blocks.
        {"a long network silence", {{100, 0}, {5100, 1000}}, {100, Z, Z, Z, Z, Z, Z, Z, 5100}, 0, 0, 4999 - 7},
        {"a burst arriving early fills what the time holds", {{7, 0}, {10, 150}}, {7, 10}, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case, since the last sequence number and the counters belong to
        // the recorder.
        Rig rig;
        ASSERT_TRUE(rig.recorder->hasWriter());
        for (const Packet& p : c.packets) {
            rig.advanceMs(p.afterMs);
            const Bytes b = packet(p.seq);
            // True is expected for late and repeated packets too; only the counters and the file
            // show whether the bytes were written.
            EXPECT_TRUE(rig.recorder->appendAudioFrame(b.data(), static_cast<std::int32_t>(kBlock), p.seq));
        }
        const auto& st = rig.recorder->stats();
        EXPECT_EQ(st.latePackets.load(), c.late);
        EXPECT_EQ(st.repeatedPackets.load(), c.repeated);
        EXPECT_EQ(st.silenceNotFilled.load(), c.notFilled);
        EXPECT_EQ(rig.finishedAudio(), expected(c.file));
    }
}

TEST(VideoRecorder, MovieReadsBackWithItsPicturesAudioAndSilence) {
    // The rate asked for is one bit a second per pixel: 640 x 480 = 307,200, shown as 307. The
    // space that ends each text keeps 307 from matching a longer number such as 3072.
    struct Size {
        int w, h;
        const char* bitrate; // what x264 says it was asked for, kbit/s
        int pictures;
    };
    // 330 x 3 bytes do not fill whole 64-byte rows: the writer's buffers have longer rows than
    // the picture.
    for (const Size s :
         {Size{640, 480, "bitrate=307 ", 25}, Size{1280, 720, "bitrate=921 ", 25}, Size{330, 240, "bitrate=79 ", 25}}) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        Rig rig(s.w, s.h);
        ASSERT_TRUE(rig.recorder->hasWriter());
        std::vector<Bytes> pictures;
        std::vector<int> audio;
        std::uint16_t seq = 65530; // wraps during the recording
        const int spanMs = s.pictures * 40;
        // 8 ms divides both the 40 ms picture interval and the 128 ms block, so both fall exactly
        // on a step. One second holds 25 pictures and 8 audio slots, numbered 65530 to 65535, then
        // 0 and 1.
        for (int t = 0; t < spanMs; t += 8) {
            if (t % 40 == 0) {
                pictures.push_back(rgbPicture(s.w, s.h, t / 40));
                waitReady(*rig.recorder);
                ASSERT_TRUE(rig.recorder->appendFrame(pictures.back().data()));
                if (t == 0) {
                    EXPECT_FALSE(rig.recorder->appendFrame(pictures.back().data())) << "same time twice";
                }
            }
            if (t % kBlockMs == 0) {
                // Packets 65532 and 65533 are lost.
                if (seq != 65532 && seq != 65533) {
                    const Bytes b = packet(seq);
                    rig.recorder->appendAudioFrame(b.data(), static_cast<std::int32_t>(kBlock), seq);
                    audio.push_back(seq);
                } else {
                    audio.push_back(-1);
                }
                ++seq;
            }
            rig.advanceMs(8);
        }
        // A gap is filled only when a later packet shows it, so lost packets at the very end would
        // leave nothing in the file. With the present numbers the last slot is packet 1 and
        // nothing is removed.
        while (!audio.empty() && audio.back() < 0)
            audio.pop_back();
        EXPECT_EQ(rig.recorder->stats().picturesOutOfOrder.load(), 1u);
        EXPECT_EQ(rig.recorder->stats().silenceBlocks.load(), 2u);
        rig.recorder->finishRecording();

        ReadBack r;
        ASSERT_TRUE(readBack(rig.path, r));
        ASSERT_EQ(r.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_H264}));
        EXPECT_EQ(r.sampleRate, 8000);
        EXPECT_EQ(r.channels, 1);
        EXPECT_EQ(r.audio, expected(audio));
        ASSERT_FALSE(r.video.empty());
        // x264 writes its settings as text into the stream's first packet, so the raw bytes can be
        // searched for the rate.
        const std::string first(r.video[0].begin(), r.video[0].end());
        EXPECT_NE(first.find(s.bitrate), std::string::npos) << "asked for width x height bit/s";

        const auto streams = probeStreams(rig.path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].at("codec_name"), "pcm_alaw");
        EXPECT_EQ(streams[0].at("sample_rate"), "8000");
        EXPECT_EQ(streams[0].at("channels"), "1");
        EXPECT_EQ(streams[1].at("codec_name"), "h264");
        EXPECT_EQ(streams[1].at("width"), std::to_string(s.w));
        EXPECT_EQ(streams[1].at("height"), std::to_string(s.h));
        // The tracks need not end together: 8 blocks last 1.024 s against 1 s of pictures. The
        // tolerance is one block.
        for (const auto& st : streams)
            EXPECT_NEAR(std::stod(st.at("duration")), spanMs / 1000.0, 0.128) << st.at("codec_name");
        expectSilentFfmpeg(rig.path);

        std::vector<Bytes> decoded;
        ASSERT_TRUE(decodeVideoRgb(rig.path, s.w, s.h, decoded));
        // Equal counts also show that the picture refused at time 0 did not reach the file.
        ASSERT_EQ(decoded.size(), pictures.size());
        // H.264 is lossy, so the pictures are compared by likeness: 30 dB is a root mean square
        // error of about 8 in 255.
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_GE(psnr(pictures[i], decoded[i]), 30.0) << "picture " << i;
    }
}

TEST(VideoRecorder, ASecondRecorderForThePathWritesNothingAndAMissingFolderMakesNoFile) {
    Rig rig;
    const Bytes picture = rgbPicture(64, 48, 0);
    const Bytes block = packet(1);
    ASSERT_TRUE(rig.recorder->appendFrame(picture.data()));
    rig.recorder->appendAudioFrame(block.data(), static_cast<std::int32_t>(kBlock), 1);
    const std::string missing = rig.dir.file("gone/cam.mov");
    for (const std::string& path : {rig.path, missing}) {
        SCOPED_TRACE(path);
        VideoRecorder other(path, 64, 48, 24, rig.loop);
        EXPECT_FALSE(other.hasWriter());
        rig.advanceMs(kBlockMs);
        EXPECT_FALSE(other.appendFrame(picture.data()));
        // Without a writer, audio is still accepted with true, while a picture is refused with
        // false.
        EXPECT_TRUE(other.appendAudioFrame(block.data(), static_cast<std::int32_t>(kBlock), 7));
        other.appendAudioFrame(block.data());
        other.setUpAudioForAddWhiteFrame();
        EXPECT_FALSE(other.silenceFillingArmed());
        EXPECT_TRUE(other.finishRecording());
    }
    EXPECT_FALSE(std::filesystem::exists(rig.dir.file("gone")));
    // By now 384 ms have passed since packet 1, yet the file must hold just 1 and 2: silence comes
    // from missing sequence numbers, not from elapsed time alone.
    rig.advanceMs(kBlockMs);
    const Bytes next = packet(2);
    rig.recorder->appendAudioFrame(next.data(), static_cast<std::int32_t>(kBlock), 2);
    EXPECT_EQ(rig.finishedAudio(), expected({1, 2}));
    expectSilentFfmpeg(rig.path);
}

TEST(VideoRecorder, SilenceFillingAddsOneZeroBlockPerTickWhileArmed) {
    Rig rig;
    const Bytes first = packet(40);
    rig.recorder->appendAudioFrame(first.data(), static_cast<std::int32_t>(kBlock), 40);
    rig.recorder->setUpAudioForAddWhiteFrame();
    rig.recorder->setUpAudioForAddWhiteFrame(); // armed once
    EXPECT_TRUE(rig.recorder->silenceFillingArmed());
    for (int i = 0; i < 5; ++i)
        rig.advanceMs(kBlockMs);
    EXPECT_EQ(rig.recorder->stats().timerBlocks.load(), 5u);
    // 266 ms hold two whole ticks with 10 ms over, so the count goes from 5 to 7.
    rig.advanceMs(2 * kBlockMs + 10); // a late pass makes up the ticks it missed
    EXPECT_EQ(rig.recorder->stats().timerBlocks.load(), 7u);
    rig.recorder->finishAudioForAddWhiteFrame();
    EXPECT_FALSE(rig.recorder->silenceFillingArmed());
    rig.advanceMs(10 * kBlockMs);
    EXPECT_EQ(rig.recorder->stats().timerBlocks.load(), 7u);
    EXPECT_EQ(rig.loop.pendingTimers(), 0u);
    // Listening again: the sequence numbers went on meanwhile, in any direction; the timer's
    // silence already stands for the pause.
    const Bytes again = packet(10);
    // Straight after 40, packet 10 would be 30 behind and dropped as late. After a spell of
    // silence filling it must be taken as a new start, and the 1,280 ms since the timer stopped
    // add no blocks.
    rig.recorder->appendAudioFrame(again.data(), static_cast<std::int32_t>(kBlock), 10);
    EXPECT_EQ(rig.recorder->stats().latePackets.load(), 0u);
    EXPECT_EQ(rig.finishedAudio(), expected({40, -1, -1, -1, -1, -1, -1, -1, 10}));

    // The next file's recorder starts without it.
    Rig next;
    EXPECT_FALSE(next.recorder->silenceFillingArmed());
    next.advanceMs(5 * kBlockMs);
    EXPECT_EQ(next.recorder->stats().timerBlocks.load(), 0u);
}

TEST(VideoRecorder, ARecorderReleasedWhileFillingStopsItsTimer) {
    Rig rig;
    rig.recorder->setUpAudioForAddWhiteFrame();
    rig.advanceMs(kBlockMs);
    // Releasing the recorder must both cancel its timer and finish the movie, since
    // finishRecording is never called here. The file then holds the one block from the tick before
    // the release, and the later 384 ms add nothing.
    rig.recorder.reset();
    EXPECT_EQ(rig.loop.pendingTimers(), 0u);
    rig.advanceMs(3 * kBlockMs);
    ReadBack r;
    ASSERT_TRUE(readBack(rig.path, r));
    EXPECT_EQ(r.audio, expected({-1}));
}
