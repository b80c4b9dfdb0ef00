// The AVI recorder driven directly with ffmpeg-made frames decoded by VDecode and A-law frames
// queued as the audio receive thread queues them; files checked byte for byte in their headers and
// read back with libavformat, ffprobe and ffmpeg.
#include "engine/AviRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingTestUtil.h"
#include "engine/DebugLog.h"
#include "testsupport/Udp.h"

#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

using namespace rectest;

namespace {

// Little-endian bytes of a header, field by field.
class Le {
public:
    Le& tag(const char* s) {
        b.insert(b.end(), s, s + 4);
        return *this;
    }
    Le& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Le& u16(std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Le& text(const char* s, std::size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
    Bytes b;
};

struct GoldenCase {
    const char* name;
    Codec codec;
    int width, height;
    int32_t requestRate, answerRate;
    const char* handler;
    const char* compression;
    std::uint32_t microSecPerFrame;
    std::uint32_t rate;
    std::uint32_t audioLength; // silence only: 1024 bytes per 128 ms of video, rounded up
    int codecAtStart;          // the record's video codec at the start; kAsDetected: the clip's
};

constexpr int kAsDetected = -1;

// The hdrl list of a two-stream recording of 10 frames, as the headers are documented; the one
// data-dependent field (avih's maximum bytes per second) is passed in.
Bytes goldenHdrl(const GoldenCase& c, std::uint32_t maxBytesPerSec) {
    const std::uint32_t suggested = static_cast<std::uint32_t>(c.width * c.height * 3);
    Le h;
    h.tag("LIST").u32(310).tag("hdrl");
    h.tag("avih").u32(56);
    h.u32(c.microSecPerFrame).u32(maxBytesPerSec).u32(0 /*padding*/).u32(0x110 /*has index, interleaved*/);
    h.u32(10 /*total frames*/).u32(0 /*initial*/).u32(2 /*streams*/).u32(suggested);
    h.u32(static_cast<std::uint32_t>(c.width)).u32(static_cast<std::uint32_t>(c.height)).u32(0).u32(0).u32(0).u32(0);
    // Video: strh, strf (BITMAPINFOHEADER), strn "Rec.avi".
    h.tag("LIST").u32(132).tag("strl");
    h.tag("strh").u32(56).tag("vids").tag(c.handler).u32(0 /*flags*/).u16(0 /*priority*/).u16(0 /*language*/);
    h.u32(0 /*initial frames*/).u32(1 /*scale*/).u32(c.rate).u32(0 /*start*/).u32(10 /*length*/);
    h.u32(suggested).u32(0xFFFFFFFFu /*quality -1*/).u32(0 /*sample size*/);
    h.u16(0).u16(0).u16(static_cast<std::uint16_t>(c.width)).u16(static_cast<std::uint16_t>(c.height));
    h.tag("strf").u32(40).u32(40).u32(static_cast<std::uint32_t>(c.width)).u32(static_cast<std::uint32_t>(c.height));
    h.u16(1 /*planes*/).u16(12 /*bit count*/).tag(c.compression).u32(0).u32(0).u32(0).u32(0).u32(0);
    h.tag("strn").u32(8).text("Rec.avi", 8);
    // Audio: strh, strf (WAVEFORMATEX, 18 bytes); the empty name has no strn.
    h.tag("LIST").u32(94).tag("strl");
    h.tag("strh").u32(56).tag("auds").tag("G711").u32(0).u16(0).u16(0);
    h.u32(0).u32(1 /*scale*/).u32(8000 /*rate*/).u32(0).u32(c.audioLength /*samples*/);
    h.u32(0).u32(0).u32(1 /*sample size*/).u16(0).u16(0).u16(0).u16(0);
    h.tag("strf").u32(18).u16(6 /*A-law*/).u16(1).u32(8000).u32(8000).u16(1).u16(8).u16(0);
    return h.b;
}

// The headers as documented, read back as the source by ffprobe and ffmpeg. The video stream
// names the codec of its frames also when the recording started before the call's first frame,
// while the pane's record has detected nothing of the call (0) or still names an earlier call's.
TEST(AviRecorder, HeadersAsDocumented) {
    const GoldenCase cases[] = {
        {"H.264 320x240 at the answer's 25 fps", Codec::H264, 320, 240, -1, 25, "H264", "H264", 40000, 25, 4096,
         kAsDetected},
        {"MPEG-4 160x128 at the request's 10 fps", Codec::Mpeg4, 160, 128, 10, 25, "XVID", "DIVX", 100000, 10, 8192,
         kAsDetected},
        {"H.264 started before the call's first frame", Codec::H264, 320, 240, -1, 25, "H264", "H264", 40000, 25, 4096,
         0},
        {"MPEG-4 started before the call's first frame", Codec::Mpeg4, 320, 240, -1, 25, "XVID", "DIVX", 40000, 25,
         4096, 0},
        {"MPEG-4 started while the record names an earlier H.264 call", Codec::Mpeg4, 160, 128, 10, 25, "XVID", "DIVX",
         100000, 10, 8192, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Clip clip;
        ASSERT_TRUE(makeClip(dir, c.codec, c.width, c.height, 10, 5, clip));
        PaneRig pane(c.codec, c.width, c.height, c.answerRate);
        if (c.codecAtStart != kAsDetected) pane.state.videoCodec = static_cast<uint8_t>(c.codecAtStart);
        AviRecorder recorder;
        const std::string avi = dir.file("rec.avi");
        ASSERT_EQ(recorder.Start(0, avi.c_str(), c.requestRate, &pane.state), 0);
        EXPECT_EQ(recorder.Width(), c.width);
        EXPECT_EQ(recorder.Height(), c.height);
        EXPECT_EQ(recorder.FrameRate(), static_cast<int32_t>(c.rate));
        std::size_t videoBytes = 0;
        for (std::size_t i = 0; i < clip.frames.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(
                pane.record(recorder, clip.frames[i], kFirstTick + static_cast<uint32_t>(i * 1000 / c.rate)));
            videoBytes += clip.frames[i].data.size();
        }
        EXPECT_EQ(recorder.AudioWritePosition(), static_cast<LONG>(c.audioLength));
        recorder.Stop(&pane.audio);
        Bytes file;
        ASSERT_TRUE(readFileBytes(avi, file));
        const double seconds = 10.0 / c.rate;
        const auto maxBytesPerSec = static_cast<std::uint32_t>(std::ceil((videoBytes + c.audioLength) / seconds));
        EXPECT_EQ(hdrlOf(file), goldenHdrl(c, maxBytesPerSec));
        const auto probe = probeStreams(avi, "codec_name,codec_tag_string");
        ASSERT_EQ(probe.size(), 2u);
        EXPECT_EQ(probe[0].at("codec_name"), c.codec == Codec::H264 ? "h264" : "mpeg4");
        EXPECT_EQ(probe[0].at("codec_tag_string"), c.handler); // libavformat reports the handler
        EXPECT_EQ(videoFrameMd5s(avi), clip.md5s);
    }
}

// A start in the middle of a group of pictures: nothing until the next key frame, then every frame
// as received, each key frame (only) flagged, with the camera's audio in step.
TEST(AviRecorder, RecordingReadsBackAsTheSource) {
    struct Case {
        const char* name;
        Codec codec;
        const char* tag; // ffprobe's codec tag: libavformat reports the XVID handler over DIVX
        AVCodecID id;
    } cases[] = {{"H.264", Codec::H264, "H264", AV_CODEC_ID_H264}, {"MPEG-4", Codec::Mpeg4, "XVID", AV_CODEC_ID_MPEG4}};
    constexpr int kFrames = 60, kGop = 12, kStartAt = 3, kFirstWritten = 12;
    constexpr std::size_t kAudioBytes = 320; // 40 ms per audio frame, one per video frame at 25 fps
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Clip clip;
        ASSERT_TRUE(makeClip(dir, c.codec, 320, 240, kFrames, kGop, clip));
        PaneRig pane(c.codec, 320, 240, 25);
        AviRecorder recorder;
        const std::string avi = dir.file("rec.avi");
        // Frames before the recording only go through the decoder.
        for (int i = 0; i < kStartAt; ++i) {
            FifoNode node;
            ASSERT_EQ(pane.decode(clip.frames[i], kFirstTick + i * 40, node), VDEC_OK);
        }
        ASSERT_EQ(recorder.Start(0, avi.c_str(), 25, &pane.state), 0);
        Bytes queuedAudio;
        for (int i = kStartAt; i < kFrames; ++i) {
            const uint32_t tick = kFirstTick + static_cast<uint32_t>(i) * 40;
            queueAudio(pane.audioList, kAudioBytes, tick, static_cast<std::uint8_t>(i), &queuedAudio);
            ASSERT_NO_FATAL_FAILURE(pane.record(recorder, clip.frames[i], tick));
            if (i < kFirstWritten) {
                EXPECT_EQ(recorder.VideoWritePosition(), 0) << i;
                EXPECT_EQ(recorder.AudioWritePosition(), 0) << i;
            }
        }
        const AviRecorderStats stats = recorder.Stats();
        EXPECT_EQ(stats.framesBeforeKey, static_cast<uint32_t>(kFirstWritten - kStartAt));
        EXPECT_EQ(stats.videoFramesWritten, static_cast<uint32_t>(kFrames - kFirstWritten));
        EXPECT_EQ(stats.keyFramesWritten, static_cast<uint32_t>((kFrames - kFirstWritten) / kGop));
        EXPECT_EQ(stats.audioFramesDropped, 0u);
        // Nothing was old enough to drop; what queued up before the first key frame is still queued.
        EXPECT_EQ(stats.audioFramesWritten + static_cast<uint32_t>(ListGetCount(pane.audioList)),
                  static_cast<uint32_t>(kFrames - kStartAt));
        EXPECT_EQ(stats.writeFailures, 0u);
        const std::size_t cameraBytes = stats.audioFramesWritten * kAudioBytes;
        EXPECT_EQ(recorder.AudioWritePosition(),
                  static_cast<LONG>(cameraBytes + stats.silenceWrites * kAlawSilenceBytes));
        recorder.Stop(&pane.audio);

        ReadBack r;
        ASSERT_TRUE(readBack(avi, r));
        ASSERT_EQ(r.codecs, (std::vector<AVCodecID>{c.id, AV_CODEC_ID_PCM_ALAW}));
        EXPECT_EQ(r.sampleRate, 8000);
        EXPECT_EQ(r.channels, 1);
        std::vector<Bytes> sent;
        std::vector<bool> sourceKeys;
        for (int i = kFirstWritten; i < kFrames; ++i) {
            sent.push_back(clip.frames[i].data);
            sourceKeys.push_back(clip.frames[i].key);
        }
        EXPECT_EQ(r.video, sent);
        EXPECT_EQ(r.keys, sourceKeys);
        Bytes cameraAudio; // the file's audio without its silence chunks
        for (std::uint8_t b : r.audio)
            if (b != kAlawSilenceByte) cameraAudio.push_back(b);
        ASSERT_LE(cameraBytes, queuedAudio.size());
        EXPECT_EQ(cameraAudio, Bytes(queuedAudio.begin(), queuedAudio.begin() + static_cast<long>(cameraBytes)));
        expectSilentFfmpeg(avi);
        EXPECT_EQ(videoFrameMd5s(avi), std::vector<std::string>(clip.md5s.begin() + kFirstWritten, clip.md5s.end()));

        const auto probe = probeStreams(avi, "codec_tag_string,codec_name,sample_rate,channels,nb_frames,duration");
        ASSERT_EQ(probe.size(), 2u);
        EXPECT_EQ(probe[0].at("codec_name"), c.codec == Codec::H264 ? "h264" : "mpeg4");
        EXPECT_EQ(probe[0].at("codec_tag_string"), c.tag);
        EXPECT_EQ(probe[0].at("nb_frames"), std::to_string(kFrames - kFirstWritten));
        EXPECT_EQ(probe[1].at("codec_name"), "pcm_alaw");
        EXPECT_EQ(probe[1].at("codec_tag_string"), "[6][0][0][0]");
        EXPECT_EQ(probe[1].at("sample_rate"), "8000");
        EXPECT_EQ(probe[1].at("channels"), "1");
        double videoSeconds = 0, audioSeconds = 0;
        ASSERT_EQ(std::sscanf(probe[0].at("duration").c_str(), "%lf", &videoSeconds), 1) << probe[0].at("duration");
        // ffprobe gives an A-law stream beside video no duration of its own: its length in samples.
        ASSERT_EQ(std::sscanf(probe[1].at("nb_frames").c_str(), "%lf", &audioSeconds), 1) << probe[1].at("nb_frames");
        audioSeconds /= 8000;
        EXPECT_EQ(audioSeconds * 8000, static_cast<double>(r.audio.size()));
        EXPECT_NEAR(videoSeconds, (kFrames - kFirstWritten) / 25.0, 1e-3);
        EXPECT_NEAR(audioSeconds, videoSeconds, 0.128);
    }
}

TEST(AviRecorder, MatchingWindow) {
    struct Case {
        const char* name;
        int32_t requestRate; // the answer's rate is 0
        int32_t windowMs;
        int32_t frameMs;
    } cases[] = {{"25 fps", 25, 500, 40}, {"2 fps", 2, 1000, 500}, {"0 fps", -1, 2000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AviRecorder::MatchingWindowMs(c.frameMs, 0), c.windowMs);
        TempDir dir;
        Clip clip;
        ASSERT_TRUE(makeClip(dir, Codec::H264, 160, 128, 1, 1, clip));
        PaneRig pane(Codec::H264, 160, 128, 0);
        AviRecorder recorder;
        ASSERT_EQ(recorder.Start(0, dir.file("rec.avi").c_str(), c.requestRate, &pane.state), 0);
        const uint32_t v = kFirstTick + 10000;
        const auto w = static_cast<uint32_t>(c.windowMs);
        // 8 bytes (1 ms) each: too old, oldest in the window, newest in the window, beyond it.
        queueAudio(pane.audioList, 8, v - w - 1, 1);
        queueAudio(pane.audioList, 8, v - w, 2);
        queueAudio(pane.audioList, 8, v + w, 3);
        queueAudio(pane.audioList, 8, v + w + 1, 4);
        ASSERT_NO_FATAL_FAILURE(pane.record(recorder, clip.frames[0], v));
        const AviRecorderStats& s = recorder.Stats();
        EXPECT_EQ(s.audioFramesDropped, 1u);
        EXPECT_EQ(s.audioFramesWritten, 2u);
        // The rest of the frame's time is silence: the later frame waits.
        EXPECT_EQ(s.silenceWrites, static_cast<uint32_t>((c.frameMs - 2) / 128 + 1));
        ASSERT_EQ(ListGetCount(pane.audioList), 1);
        uint32_t received = 0, due = 0;
        ListPeekExtra(pane.audioList, 0, &received, &due);
        EXPECT_EQ(due, v + w + 1);
        recorder.Stop(&pane.audio);
    }
    // Hints as the recorder never passes them: the minimum hint wins when it is larger.
    EXPECT_EQ(AviRecorder::MatchingWindowMs(0, 0), 2000);
    EXPECT_EQ(AviRecorder::MatchingWindowMs(100, 400), 800);
    EXPECT_EQ(AviRecorder::MatchingWindowMs(249, 0), 500);
    EXPECT_EQ(AviRecorder::MatchingWindowMs(251, 0), 502);
}

TEST(AviRecorder, TakeMatchingAudioFrameDropsOldAndKeepsLater) {
    FifoList* list = ListCreate();
    const FifoNode video{nullptr, nullptr, nullptr, 0, 0, 50000};
    EXPECT_EQ(AviRecorder::TakeMatchingAudioFrame(&video, list, 40, 0), nullptr); // empty
    for (uint32_t tick : {40000u, 49000u, 49600u, 50400u, 50501u})
        queueAudio(list, 16, tick, 0);
    uint32_t dropped = 0;
    FifoNode* first = AviRecorder::TakeMatchingAudioFrame(&video, list, 40, 0, &dropped);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->extra2, 49600u);
    EXPECT_EQ(dropped, 2u);
    FifoNode* second = AviRecorder::TakeMatchingAudioFrame(&video, list, 40, 0, &dropped);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->extra2, 50400u);
    EXPECT_EQ(AviRecorder::TakeMatchingAudioFrame(&video, list, 40, 0, &dropped), nullptr);
    EXPECT_EQ(ListGetCount(list), 1); // 50501 waits for a later video frame
    // Across the tick's wrap: 0xFFFFFF00 is 356 ms before 100.
    const FifoNode wrapped{nullptr, nullptr, nullptr, 0, 0, 100};
    discardList(list);
    list = ListCreate();
    queueAudio(list, 16, 0xFFFFFF00u, 0);
    FifoNode* across = AviRecorder::TakeMatchingAudioFrame(&wrapped, list, 40, 0);
    ASSERT_NE(across, nullptr);
    for (FifoNode* n : {first, second, across}) {
        free(n->data);
        free(n);
    }
    EXPECT_EQ(AviRecorder::TakeMatchingAudioFrame(&video, nullptr, 40, 0), nullptr);
    discardList(list);
}

// With no audio arriving, silence keeps audio time at most 128 ms ahead of video time.
TEST(AviRecorder, SilenceWithoutAudio) {
    TempDir dir;
    Clip clip;
    ASSERT_TRUE(makeClip(dir, Codec::H264, 160, 128, 50, 25, clip));
    PaneRig pane(Codec::H264, 160, 128, 25);
    AviRecorder recorder;
    const std::string avi = dir.file("rec.avi");
    ASSERT_EQ(recorder.Start(0, avi.c_str(), -1, &pane.state), 0);
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(pane.record(recorder, clip.frames[i], kFirstTick + static_cast<uint32_t>(i) * 40));
        const double lead = recorder.AudioTimeMs() - recorder.VideoTimeMs();
        EXPECT_GT(lead, 0) << i;
        EXPECT_LE(lead, 128) << i;
        EXPECT_EQ(recorder.Stats().silenceWrites, static_cast<uint32_t>(40 * (i + 1) / 128 + 1)) << i;
    }
    const LONG audioBytes = recorder.AudioWritePosition();
    EXPECT_EQ(audioBytes, static_cast<LONG>(recorder.Stats().silenceWrites) * kAlawSilenceBytes);
    recorder.Stop(&pane.audio);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.audio, Bytes(static_cast<std::size_t>(audioBytes), kAlawSilenceByte));
    const auto probe = probeStreams(avi, "nb_frames");
    ASSERT_EQ(probe.size(), 2u);
    EXPECT_EQ(probe[0].at("nb_frames"), "50");
    EXPECT_EQ(probe[1].at("nb_frames"), std::to_string(audioBytes)); // the length counts samples
}

// Without a sound player (or its list) no audio is written; an audio stream that cannot be made
// leaves a valid video-only recording and the queued audio untouched.
TEST(AviRecorder, VideoOnlyRecordings) {
    TempDir dir;
    Clip clip;
    ASSERT_TRUE(makeClip(dir, Codec::Mpeg4, 160, 128, 20, 10, clip));
    for (const char* what : {"no sound player", "audio stream fails"}) {
        SCOPED_TRACE(what);
        const bool streamFails = std::string(what) == "audio stream fails";
        PaneRig pane(Codec::Mpeg4, 160, 128, 25);
        for (int k = 0; k < 5; ++k)
            queueAudio(pane.audioList, 320, kFirstTick + k * 40, 0);
        if (streamFails) W32AVISetStreamLimit(1);
        AviRecorder recorder;
        const std::string avi = dir.file(std::string(streamFails ? "fails" : "none") + ".avi");
        ASSERT_EQ(recorder.Start(0, avi.c_str(), 25, &pane.state), 0);
        W32AVISetStreamLimit(0);
        EXPECT_EQ(recorder.AudioStreamOpen(), !streamFails);
        for (std::size_t i = 0; i < clip.frames.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(pane.record(recorder, clip.frames[i], kFirstTick + static_cast<uint32_t>(i) * 40,
                                                /*withAudio=*/streamFails));
        EXPECT_EQ(recorder.AudioWritePosition(), 0);
        EXPECT_EQ(recorder.Stats().silenceWrites, 0u);
        EXPECT_EQ(ListGetCount(pane.audioList), 5);
        recorder.Stop(&pane.audio);
        ReadBack r;
        ASSERT_TRUE(readBack(avi, r));
        EXPECT_EQ(r.codecs.front(), AV_CODEC_ID_MPEG4);
        EXPECT_EQ(r.codecs.size(), streamFails ? 1u : 2u);
        EXPECT_EQ(r.video.size(), clip.frames.size());
        EXPECT_TRUE(r.audio.empty());
        expectSilentFfmpeg(avi);
    }
}

// At the file's size limit writing stops (once, logged), the positions stay at the last whole write
// and the file closes valid.
TEST(AviRecorder, StopsWritingAtTheSizeLimit) {
    TempDir dir;
    Clip clip;
    ASSERT_TRUE(makeClip(dir, Codec::H264, 320, 240, 60, 5, clip));
    PaneRig pane(Codec::H264, 320, 240, 25);
    AviRecorder recorder;
    const std::string avi = dir.file("rec.avi");
    // The engine's debug log to a loopback socket of the test's own.
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    vq::test::UdpSocket logSocket("127.0.0.1", 0, 1 << 20);
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", logSocket.port(), 1), 0);
    constexpr DWORD kLimit = 60000;
    W32AVISetFileSizeLimit(kLimit);
    ASSERT_EQ(recorder.Start(0, avi.c_str(), 25, &pane.state), 0);
    W32AVISetFileSizeLimit(0);
    LONG videoAtFailure = -1, audioAtFailure = -1;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        queueAudio(pane.audioList, 320, kFirstTick + static_cast<uint32_t>(i) * 40, 1);
        ASSERT_NO_FATAL_FAILURE(pane.record(recorder, clip.frames[i], kFirstTick + static_cast<uint32_t>(i) * 40));
        if (recorder.Stats().writeFailures && videoAtFailure < 0) {
            videoAtFailure = recorder.VideoWritePosition();
            audioAtFailure = recorder.AudioWritePosition();
        }
    }
    ASSERT_GT(videoAtFailure, 0);
    EXPECT_LT(videoAtFailure, 60);
    EXPECT_EQ(recorder.Stats().writeFailures, 1u);
    EXPECT_EQ(recorder.VideoWritePosition(), videoAtFailure);
    EXPECT_EQ(recorder.AudioWritePosition(), audioAtFailure);
    EXPECT_TRUE(recorder.IsRecording());
    recorder.Stop(&pane.audio);
    // The failure was logged once.
    LogMessage("end of test");
    int failureLines = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto line = logSocket.receive(10000);
        if (!line || *line == "end of test") break;
        failureLines += line->find("write failed") != std::string::npos;
    }
    CloseDebugLog();
    WSACleanup();
    EXPECT_EQ(failureLines, 1);
    EXPECT_LE(std::filesystem::file_size(avi), kLimit);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.video.size(), static_cast<std::size_t>(videoAtFailure));
    EXPECT_EQ(r.audio.size(), static_cast<std::size_t>(audioAtFailure));
    expectSilentFfmpeg(avi);
}

TEST(AviRecorder, StartRefusals) {
    TempDir dir;
    PaneRig pane(Codec::H264, 320, 240, 25);
    AviRecorder recorder;
    const std::string missing = dir.file("missing/rec.avi");
    EXPECT_EQ(recorder.Start(0, missing.c_str(), 25, &pane.state), -1);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_FALSE(recorder.VideoStreamOpen());
    EXPECT_EQ(recorder.OpenAviAudioStream(), -1); // no file
    EXPECT_EQ(recorder.CloseAviAudioStream(), -1);
    EXPECT_EQ(recorder.WriteAviAudio("x", 1), -1);
    EXPECT_EQ(recorder.Start(0, nullptr, 25, &pane.state), -1);
    EXPECT_EQ(recorder.Start(0, "", 25, &pane.state), -1);
    EXPECT_EQ(recorder.Start(0, dir.file("a.avi").c_str(), 25, nullptr), -1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    ASSERT_EQ(recorder.Start(0, dir.file("a.avi").c_str(), 25, &pane.state), 0);
    EXPECT_EQ(recorder.Start(0, dir.file("b.avi").c_str(), 25, &pane.state), -1); // already recording
    EXPECT_EQ(recorder.WriteAviAudio(nullptr, 4), -1);
    EXPECT_EQ(recorder.WriteAviAudio("x", 0), -1);
    recorder.Stop(&pane.audio);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.avi")));
    ReadBack r; // stopped before any frame: still a file libavformat opens
    EXPECT_TRUE(readBack(dir.file("a.avi"), r));
    // Stop when idle, and a recorder destroyed while recording completes its file.
    recorder.Stop(&pane.audio);
    {
        AviRecorder running;
        ASSERT_EQ(running.Start(0, dir.file("c.avi").c_str(), 25, &pane.state), 0);
    }
    ReadBack c;
    EXPECT_TRUE(readBack(dir.file("c.avi"), c));
}

TEST(AviRecorder, AlawDurationMs) {
    const struct {
        uint32_t bytes, ms;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {320, 40}, {1024, 128}, {8000, 1000}, {0xFFFFFFFFu, 536870911u}};
    for (const auto& c : cases)
        EXPECT_EQ(AlawDurationMs(c.bytes), c.ms) << c.bytes;
}

} // namespace
