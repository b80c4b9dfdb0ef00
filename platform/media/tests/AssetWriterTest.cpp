// The movie writer: movies read back by libavformat, ffprobe and ffmpeg (pictures compared by
// PSNR, audio byte for byte), the exclusive file, refused times, real-time drops and write
// failures.
#include "media/AssetWriter.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/HostileFiles.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vq::media;
using namespace vq::peers;
using namespace vq::testmedia;

namespace {

// One byte is one sample, so a block lasts 1024 / 8000 s = 128 ms.
constexpr std::size_t kBlock = 1024; // A-law samples per audio block

// The encoder's statistics at every close would bury the test's own output.
const bool kQuietLibav = (av_log_set_level(AV_LOG_WARNING), true);

// One channel with one byte per frame and one frame per packet, so byte counts, sample counts and
// positions are the same number throughout these tests.
AudioStreamBasicDescription aLaw() {
    AudioStreamBasicDescription d;
    d.sampleRate = 8000;
    d.formatID = AudioFormatID::ALaw;
    d.formatFlags = 12;
    d.bytesPerPacket = d.framesPerPacket = d.bytesPerFrame = d.channelsPerFrame = 1;
    d.bitsPerChannel = 16;
    return d;
}

// A smooth picture that moves with i, packed RGB without padding.
Bytes rgbPicture(int w, int h, int i) {
    // Widened before the multiplication, so the size is not computed in int.
    Bytes p(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * 3];
            // The waves stay inside a byte: 28 to 228 for red and green, 38 to 218 for blue, so no
            // value wraps and makes a hard edge. Smooth pictures survive the low bit rate well
            // enough for the PSNR check.
            px[0] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + i) / 23.0));
            px[1] = static_cast<std::uint8_t>(128 + 100 * std::cos((y + i) / 17.0));
            px[2] = static_cast<std::uint8_t>(128 + 90 * std::sin((x + y) / 31.0 + i / 9.0));
        }
    return p;
}

// The start moves by 13 with each block (block 0 begins 0, 7, 14 and block 1 begins 13, 20, 27),
// so blocks that were swapped or repeated would show in the comparison.
Bytes audioBlock(int i) {
    Bytes b(kBlock);
    for (std::size_t k = 0; k < kBlock; ++k)
        b[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i) * 13);
    return b;
}

// A writer with an audio and a video input, started at source time 0.
struct Movie {
    // Declared first and so destroyed last, after the adaptor and this object's references to the
    // inputs.
    std::unique_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> audio, video;
    std::unique_ptr<PixelBufferAdaptor> adaptor;
    // One description shared by the audio input and every buffer made in samples().
    std::shared_ptr<const AudioFormatDescription> format = AudioFormatDescription::create(aLaw());

    // Builds the inputs, adds them and starts writing. A failure does not stop the constructor:
    // tests that expect one look at the writer's status afterwards.
    Movie(const std::string& path, int w, int h, bool realTime = true) {
        writer = std::make_unique<AssetWriter>(path, FileType::QuickTimeMovie);
        VideoSettings s;
        s.width = w;
        s.height = h;
        // One bit per pixel each second: 330 x 240 gives 79200, which the first test finds again
        // as 79 kbit/s.
        s.averageBitRate = static_cast<std::int64_t>(w) * h;
        video = AssetWriterInput::video(s);
        video->setExpectsMediaDataInRealTime(realTime);
        adaptor = std::make_unique<PixelBufferAdaptor>(video, kPixelFormat24RGB);
        audio = AssetWriterInput::audio(format);
        audio->setExpectsMediaDataInRealTime(realTime);
        // Audio is added first and becomes the first stream of the movie, the order the read-back
        // expects.
        writer->addInput(audio);
        writer->addInput(video);
        // The session starts at 0 on a millisecond scale, and just when the start succeeded, so a
        // failed writer is left as it is.
        if (writer->startWriting()) writer->startSessionAtSourceTime({0, 1000});
    }
    // The picture copied row by row into a pool buffer; false when it was not taken.
    bool picture(const Bytes& rgb, std::int64_t ms, int* noBuffer = nullptr) {
        // There is no pool while the writer is not writing, for example when it could not make its
        // file. An empty reference then takes the same path as a pool with no buffer left.
        auto pool = adaptor->pixelBufferPool();
        PixelBufferRef b = pool ? pool->createPixelBuffer() : PixelBufferRef(nullptr, PixelBufferReturn{});
        if (!b) {
            // Lets a caller tell a picture that found no buffer from one that the input turned
            // away.
            if (noBuffer) ++*noBuffer;
            return false;
        }
        // The source rows are packed while the buffer's may be padded: 330 x 3 = 990 bytes lie in
        // a longer row. One copy of the whole picture would shift each row further than the last.
        const std::size_t row = static_cast<std::size_t>(b->width()) * 3;
        for (int y = 0; y < b->height(); ++y)
            std::memcpy(b->baseAddress() + y * b->bytesPerRow(), rgb.data() + y * row, row);
        // The buffer is handed over with the call, taken or not; the time is in milliseconds.
        return adaptor->appendPixelBuffer(std::move(b), {ms, 1000});
    }
    // By default the time counts samples; another time scale lets a test give the same instant in
    // other units.
    bool samples(const Bytes& block, std::int64_t at, std::int32_t timescale = 8000) {
        return audio->appendSampleBuffer(AudioSampleBuffer::make(format, block.data(), block.size(), {at, timescale}));
    }
};

// A real-time input drops what comes too early, so tests that need every picture call this before
// each append.
void waitReady(AssetWriterInput& input) {
    EXPECT_TRUE(input.waitUntilReadyForMoreMediaData(10000));
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(AssetWriter, MovieReadsBackWithAudioFirstAndThePicturesAppended) {
    TempDir dir;
    const std::string path = dir.file("m.mov");
    // 330 x 3 bytes do not fill whole 64-byte rows: the pool's rows are padded.
    constexpr int kW = 330, kH = 240, kPictures = 20, kBlocks = 6;
    std::vector<Bytes> pictures;
    Bytes audio;
    {
        Movie m(path, kW, kH);
        ASSERT_EQ(m.writer->status(), AssetWriterStatus::Writing) << m.writer->error();
        const auto pool = m.adaptor->pixelBufferPool();
        ASSERT_TRUE(pool);
        // Borrowed just to look at the row length, and given back by the reset below so that the
        // loop has the full pool.
        PixelBufferRef probe = pool->createPixelBuffer();
        ASSERT_TRUE(probe);
        EXPECT_GT(probe->bytesPerRow(), static_cast<std::size_t>(kW) * 3);
        probe.reset();
        for (int i = 0; i < kPictures; ++i) {
            // Eight bytes are one millisecond, so a block goes in when the picture's time reaches
            // the end of the audio: at pictures 0, 4, 7, 10, 13 and 16. The last is exact, 16 x 40
            // = 640 = 5 x 128. That makes the 6 blocks of kBlocks.
            if (i * 40 >= static_cast<int>(audio.size() / 8)) {
                const Bytes b = audioBlock(static_cast<int>(audio.size() / kBlock));
                ASSERT_TRUE(m.samples(b, static_cast<std::int64_t>(audio.size())));
                audio.insert(audio.end(), b.begin(), b.end());
            }
            pictures.push_back(rgbPicture(kW, kH, i));
            waitReady(*m.video);
            ASSERT_TRUE(m.picture(pictures.back(), i * 40));
        }
        ASSERT_EQ(audio.size(), kBlocks * kBlock);
        ASSERT_TRUE(m.writer->finishWriting()) << m.writer->error();
        EXPECT_EQ(m.writer->status(), AssetWriterStatus::Completed);
        // written counts what reached the movie, so nothing accepted was lost on the way.
        EXPECT_EQ(m.video->stats().written.load(), static_cast<std::uint64_t>(kPictures));
        EXPECT_EQ(m.audio->stats().written.load(), static_cast<std::uint64_t>(kBlocks));
        EXPECT_FALSE(m.samples(audioBlock(0), 100000)) << "appends after the finish";
    }
    ReadBack r;
    ASSERT_TRUE(readBack(path, r));
    ASSERT_EQ(r.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_H264}));
    EXPECT_EQ(r.sampleRate, 8000);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(r.audio, audio);
    ASSERT_EQ(r.video.size(), static_cast<std::size_t>(kPictures));
    // A player can start decoding at a key picture, so the first must be one.
    EXPECT_TRUE(r.keys[0]);
    // x264 names its settings in the first picture: the average rate asked for, in kbit/s.
    const std::string first(r.video[0].begin(), r.video[0].end());
    // The space after the number keeps 790 and the like from matching.
    EXPECT_NE(first.find("bitrate=79 "), std::string::npos);

    const auto streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_alaw");
    EXPECT_EQ(streams[1].at("codec_name"), "h264");
    // The true width of 330, not that of the padded rows.
    EXPECT_EQ(streams[1].at("width"), std::to_string(kW));
    EXPECT_EQ(streams[1].at("height"), std::to_string(kH));
    expectSilentFfmpeg(path);

    std::vector<Bytes> decoded;
    // The encoding loses detail, so pictures are compared by their PSNR instead of byte for byte.
    ASSERT_TRUE(decodeVideoRgb(path, kW, kH, decoded));
    ASSERT_EQ(decoded.size(), pictures.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        EXPECT_GE(psnr(pictures[i], decoded[i]), 30.0) << "picture " << i;
}

TEST(AssetWriter, AnExistingEntryIsNeverReplacedAndAMissingFolderMakesNothing) {
    TempDir dir;
    const std::string existing = dir.file("existing.mov");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // writer meets it.
    std::ofstream(existing) << "a movie of the user's";
    vq::test::HostileFiles hostile(dir.path());
    ASSERT_TRUE(hostile.ok());
    std::vector<std::pair<std::string, std::string>> cases = {{"regular file", existing},
                                                              {"missing folder", dir.file("none/m.mov")}};
    for (const auto& t : hostile.targets())
        cases.emplace_back(t.kind, t.path);
    for (const auto& c : cases) {
        const std::string& kind = c.first;
        const std::string& path = c.second; // a named reference: lambdas below capture it
        SCOPED_TRACE(kind);
        // Set to true so that the check after the lambda fails if the lambda did not get as far as
        // startWriting.
        bool started = true;
        ASSERT_TRUE(hostile.ReturnsWithoutWaiting([&] {
            // The whole life of the writer is inside the watched call, as opening, finishing or
            // destroying it could each wait on a FIFO.
            Movie m(path, 64, 48);
            EXPECT_EQ(m.writer->status(), AssetWriterStatus::Failed);
            EXPECT_NE(m.writer->error().find(path), std::string::npos) << m.writer->error();
            // The constructor of Movie has already tried to start; a second try after the failure
            // must be refused too.
            started = m.writer->startWriting();
            EXPECT_FALSE(m.picture(rgbPicture(64, 48, 0), 0));
            EXPECT_FALSE(m.writer->finishWriting());
        }));
        EXPECT_FALSE(started);
    }
    EXPECT_EQ(fileText(existing), "a movie of the user's");
    EXPECT_TRUE(hostile.unchanged());
    // The writer must not create the folder it was missing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

TEST(AssetWriter, TimesNotAfterThePreviousOrBeforeTheSessionAreRefused) {
    TempDir dir;
    const std::string path = dir.file("m.mov");
    {
        // Not real time, so no picture is dropped for a busy encoder and just the times decide.
        Movie m(path, 64, 48, /*realTime=*/false);
        // Moves the start from the 0 set in Movie to 100 ms.
        m.writer->startSessionAtSourceTime({100, 1000});
        const Bytes p = rgbPicture(64, 48, 0);
        struct Step {
            std::int64_t ms;
            bool taken;
        };
        // 50 lies before the session and counts as refused; the second 100 and the 120 after 140
        // count as out of order; 100 and 140 are taken. A picture exactly at the start of the
        // session is allowed.
        for (const Step s : {Step{50, false}, Step{100, true}, Step{100, false}, Step{140, true}, Step{120, false}})
            EXPECT_EQ(m.picture(p, s.ms), s.taken) << s.ms;
        EXPECT_EQ(m.video->stats().outOfOrder.load(), 2u);
        EXPECT_EQ(m.video->stats().refused.load(), 1u);
        // Audio: by samples, and in any time scale.
        EXPECT_TRUE(m.samples(audioBlock(0), 800));
        EXPECT_FALSE(m.samples(audioBlock(1), 800));
        // 228 ms is 100 + 128, exactly where the first block ends, so times of different scales
        // have to be compared as instants and not as bare numbers.
        EXPECT_TRUE(m.samples(audioBlock(1), 228, 1000));
        EXPECT_EQ(m.audio->stats().outOfOrder.load(), 1u);
        // The writer goes out of scope still writing: the movie is finished, not lost.
    }
    ReadBack r;
    ASSERT_TRUE(readBack(path, r));
    EXPECT_EQ(r.video.size(), 2u);
    EXPECT_EQ(r.audio.size(), 2 * kBlock);
    expectSilentFfmpeg(path);
}

// Appends large pictures as fast as it can, without waiting in between. A real-time input must
// turn some away and count them; the other kind must take every one.
TEST(AssetWriter, ARealTimeInputDropsWhileTheEncoderIsBehindAndOthersWait) {
    constexpr int kW = 1280, kH = 720, kAppends = 30;
    const Bytes p = rgbPicture(kW, kH, 0);
    for (const bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "real time" : "not real time");
        TempDir dir;
        const std::string path = dir.file("m.mov");
        Movie m(path, kW, kH, realTime);
        int taken = 0, noBuffer = 0;
        bool sawNotReady = false;
        for (int i = 0; i < kAppends; ++i) {
            sawNotReady = sawNotReady || !m.video->isReadyForMoreMediaData();
            if (m.picture(p, i * 33, &noBuffer)) ++taken;
        }
        EXPECT_TRUE(m.video->waitUntilReadyForMoreMediaData(10000)) << "the queue drains";
        ASSERT_TRUE(m.writer->finishWriting()) << m.writer->error();
        // After the finish the wait reports false, so a caller looping on it comes to an end.
        EXPECT_FALSE(m.video->waitUntilReadyForMoreMediaData(10000)) << "never again ready";
        const auto& st = m.video->stats();
        EXPECT_EQ(st.appended.load(), static_cast<std::uint64_t>(taken));
        // An accepted picture is always written; dropping happens before acceptance or not at all.
        EXPECT_EQ(st.written.load(), st.appended.load());
        if (realTime) {
            EXPECT_TRUE(sawNotReady);
            EXPECT_GT(st.notReady.load() + static_cast<unsigned>(noBuffer), 0u);
            // Each of the 30 attempts ends in one of three ways: taken, no buffer in the pool, or
            // input not ready.
            EXPECT_EQ(st.notReady.load() + static_cast<unsigned>(noBuffer + taken), static_cast<unsigned>(kAppends));
        } else {
            EXPECT_EQ(taken, kAppends);
        }
        ReadBack r;
        ASSERT_TRUE(readBack(path, r));
        EXPECT_EQ(r.video.size(), static_cast<std::size_t>(taken));
    }
}

TEST(AssetWriter, AFailedWriteFailsTheWriterWithItsReason) {
    TempDir dir;
    const std::string path = dir.file("m.mov");
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // 20000 bytes, for the child alone. With the signal ignored, a write past them fails with
        // an error instead of ending the process.
        const rlimit small{20000, 20000};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
        Movie m(path, 320, 240, /*realTime=*/false);
        if (m.writer->status() != AssetWriterStatus::Writing) _exit(11);
        // The failure may show some pictures after the write that caused it, so the loop asks for
        // the status each time and gives up after 60.
        for (int i = 0; i < 60 && m.writer->status() == AssetWriterStatus::Writing; ++i)
            m.picture(rgbPicture(320, 240, i * 5), i * 40);
        if (m.writer->finishWriting()) _exit(12);
        if (m.writer->status() != AssetWriterStatus::Failed) _exit(13);
        // The system's text for EFBIG, which shows that the cause of the failed write is passed
        // on.
        if (m.writer->error().find("File too large") == std::string::npos) _exit(14);
        if (m.picture(rgbPicture(320, 240, 0), 100000)) _exit(15);
        // Leaves without running destructors, so the writer and the folder object copied from the
        // parent are not torn down in the child.
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AssetWriter, UnusableInputsAndAppendsOutsideWritingAreRefused) {
    struct VideoCase {
        const char* what;
        int w, h;
        std::int64_t rate;
    };
    TempDir dir;
    // Each case departs from usable settings in one respect. The refusal is expected from
    // addInput, not from making the input.
    for (const VideoCase c : {VideoCase{"odd width", 321, 240, 1000}, VideoCase{"no size", 0, 0, 1000},
                              VideoCase{"no bit rate", 320, 240, 0}, VideoCase{"too wide", 9000, 240, 1000}}) {
        AssetWriter w(dir.file(std::string(c.what) + ".mov"), FileType::QuickTimeMovie);
        VideoSettings s;
        s.width = c.w;
        s.height = c.h;
        s.averageBitRate = c.rate;
        EXPECT_FALSE(w.addInput(AssetWriterInput::video(s))) << c.what;
    }
    // Two bytes per frame do not fit A-law, and the rate below is not a whole number; no
    // description is made for either.
    AudioStreamBasicDescription twoBytes = aLaw();
    twoBytes.bytesPerFrame = twoBytes.bytesPerPacket = 2;
    AudioStreamBasicDescription fractionalRate = aLaw();
    fractionalRate.sampleRate = 8000.5;
    EXPECT_FALSE(AudioFormatDescription::create(twoBytes));
    EXPECT_FALSE(AudioFormatDescription::create(fractionalRate));
    EXPECT_FALSE(AudioSampleBuffer::make(nullptr, audioBlock(0).data(), kBlock, {}));

    const std::string path = dir.file("m.mov");
    AssetWriter w(path, FileType::QuickTimeMovie);
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    s.averageBitRate = 64 * 48;
    auto video = AssetWriterInput::video(s);
    // Shares its input with the next adaptor but asks for another pixel format. It gets no pool
    // even once writing has started, as checked below.
    PixelBufferAdaptor wrongFormat(video, 32);
    PixelBufferAdaptor adaptor(video, kPixelFormat24RGB);
    EXPECT_FALSE(adaptor.pixelBufferPool()) << "no pool before writing starts";
    // video was made but not added to this writer, so there is nothing to write, and it is still
    // free to join w2.
    EXPECT_FALSE(w.startWriting()) << "no inputs";
    EXPECT_EQ(w.status(), AssetWriterStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a movie that never started is removed";

    AssetWriter w2(dir.file("m2.mov"), FileType::QuickTimeMovie);
    ASSERT_TRUE(w2.addInput(video));
    EXPECT_FALSE(w2.addInput(video)) << "the same input twice";
    ASSERT_TRUE(w2.startWriting()) << w2.error();
    // The set of inputs is fixed once writing has started.
    EXPECT_FALSE(w2.addInput(AssetWriterInput::audio(AudioFormatDescription::create(aLaw()))));
    EXPECT_FALSE(wrongFormat.pixelBufferPool());
    // The size matches, so belonging to another pool is the reason left for the refusal.
    auto otherPool = PixelBufferPool::create(64, 48, 1);
    EXPECT_FALSE(adaptor.appendPixelBuffer(otherPool->createPixelBuffer(), {0, 1000})) << "a buffer of another pool";
    auto pool = adaptor.pixelBufferPool();
    ASSERT_TRUE(pool);
    std::vector<PixelBufferRef> out;
    // Keeping the references in out stops the buffers from going back, so the loop ends when the
    // pool is empty, after five.
    while (auto b = pool->createPixelBuffer())
        out.push_back(std::move(b));
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(pool->available(), 0u);
    // Dropping a reference is what returns its buffer to the pool.
    out.pop_back();
    EXPECT_EQ(pool->available(), 1u);
    // Audio: a buffer larger than one packet of the muxer may hold.
    AssetWriter w3(dir.file("m3.mov"), FileType::QuickTimeMovie);
    auto format = AudioFormatDescription::create(aLaw());
    auto audio = AssetWriterInput::audio(format);
    ASSERT_TRUE(w3.addInput(audio) && w3.startWriting());
    // Filled in by hand, one byte over 64 MiB, with a sample count that matches the data so that
    // the size is what is wrong with it.
    auto huge = std::make_unique<AudioSampleBuffer>();
    huge->format = format;
    huge->data.assign((64u << 20) + 1, 0);
    huge->sampleCount = static_cast<std::int64_t>(huge->data.size());
    EXPECT_FALSE(audio->appendSampleBuffer(std::move(huge)));
    EXPECT_EQ(audio->stats().refused.load(), 1u);
    // The refusal leaves the input usable: a normal block at time 0 is still taken.
    EXPECT_TRUE(audio->appendSampleBuffer(AudioSampleBuffer::make(format, audioBlock(0).data(), kBlock, {0, 8000})));
    EXPECT_TRUE(w3.finishWriting()) << w3.error();

    video->markAsFinished();
    EXPECT_FALSE(video->isReadyForMoreMediaData());
    // A proper buffer from the input's own pool, so the finished input is what refuses it.
    EXPECT_FALSE(adaptor.appendPixelBuffer(std::move(out.back()), {0, 1000}));
    // The movie can be completed without a single picture in it.
    EXPECT_TRUE(w2.finishWriting()) << w2.error();
    EXPECT_FALSE(w2.finishWriting()) << "finished once";
}
