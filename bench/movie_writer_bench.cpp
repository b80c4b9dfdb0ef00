// The live view's movie recorder: pictures at 1280 x 720 beside a bare libx264 encode of the
// same pictures with the same settings (RGB to 4:2:0 with libswscale first), audio blocks beside
// a memcpy of their 1,024 bytes, and a ten-minute recording of 25 fps video and audio on virtual
// time, read back whole by ffprobe. The ten-minute movie is kept beside the program
// (movie_writer_bench_10min.mov) for a person to play.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "app/recorder/VideoRecorder.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using vq::app::VideoRecorder;
using namespace vq::peers;
namespace h264 = vq::media::h264;

namespace {

// Both sides of the picture benchmark use this step: the recorder's virtual clock advances by it
// and the bare encoder's pts is a multiple of it. The ten-minute picture count is a whole-number
// division by it, so a value that does not divide 600,000 would cut that count short.
constexpr int kFrameMs = 40; // 25 fps
// Runs cycle through this small set with i % kDistinctPictures, so picture making stays out of the
// encode loops. At 1280 x 720 one picture takes 2,764,800 bytes and the set about 69 MB.
constexpr int kDistinctPictures = 25;
constexpr int kPicturesPerRun = 75;
constexpr std::size_t kBlock = VideoRecorder::kAudioBlockBytes;

// The comma expression lowers the log level during static initialisation, before main runs. The
// level is global to libavutil, so it holds for every libav user in the process.
const bool kQuietLibav = (av_log_set_level(AV_LOG_ERROR), true);

using Bytes = std::vector<std::uint8_t>;

// Smooth pictures that move, packed RGB.
const std::vector<Bytes>& pictures(int w, int h) {
    // A cache of one size. A call with another size refills the same vector, so pixel pointers
    // taken earlier are dead after it; finish with one size before asking for the next.
    static std::vector<Bytes> p;
    static int madeW = 0, madeH = 0;
    if (madeW == w && madeH == h) return p;
    p.clear();
    for (int i = 0; i < kDistinctPictures; ++i) {
        Bytes b(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* px = &b[(static_cast<std::size_t>(y) * w + x) * 3];
                // The waves stay within 28 to 228 here and 38 to 218 for the third channel, so the
                // casts cannot wrap. Adding i shifts the first pattern by one pixel per picture.
                px[0] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + i) / 23.0));
                px[1] = static_cast<std::uint8_t>(128 + 100 * std::cos((y + i) / 17.0));
                px[2] = static_cast<std::uint8_t>(128 + 90 * std::sin((x + y) / 31.0 + i / 9.0));
            }
        p.push_back(std::move(b));
    }
    madeW = w;
    madeH = h;
    return p;
}

// A source that the writer keeps up with: the next picture comes once the input is ready.
void waitReady(const vq::media::AssetWriterInput* input) {
    // A missing input or a wait that runs out ends the program, since going on would time a run
    // that lost data.
    if (!input || !input->waitUntilReadyForMoreMediaData(60000)) std::abort();
}

// The bare path: libswscale and libx264 through libavcodec, with the writer's settings.
void bareEncode(int w, int h, int count) {
    // The lookup gives null when libavcodec was built without this encoder; ctx then stays null as
    // well and the next check aborts.
    const AVCodec* codec = avcodec_find_encoder_by_name(h264::kEncoderName);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) std::abort();
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timestamps count milliseconds, so picture 3 gets pts 120.
    ctx->time_base = AVRational{1, 1000};
    ctx->framerate = AVRational{30, 1};
    ctx->bit_rate = static_cast<std::int64_t>(w) * h;
    // The key frame distance is counted in pictures at the nominal 30 per second. With pictures 40
    // ms apart, 30 of them span 1.2 s of timestamps.
    ctx->gop_size = 30 * h264::kKeyFrameIntervalSec;
    ctx->max_b_frames = 0;
    ctx->thread_count = h264::kThreads;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Preset and tune are private options of the encoder and take effect when it is opened, so
    // they must be set before avcodec_open2.
    av_opt_set(ctx->priv_data, "preset", h264::kPreset, 0);
    av_opt_set(ctx->priv_data, "tune", h264::kTune, 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) std::abort();
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame, 0) < 0) std::abort();
    // Source and target sizes are equal, so the scaler only converts colour and halves the chroma
    // planes.
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, h264::kScaleFlags, nullptr, nullptr, nullptr);
    const auto& source = pictures(w, h);
    std::size_t bytes = 0;
    const auto drain = [&] {
        // The loop ends when the encoder wants more input and also at the end of the stream, so
        // the same lambda serves after each picture and after the flush.
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += static_cast<std::size_t>(pkt->size);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the buffer of the last picture sent. This call
        // then gives the frame a buffer of its own; without it the conversion below could
        // overwrite a picture still in use.
        if (av_frame_make_writable(frame) < 0) std::abort();
        const std::uint8_t* planes[4] = {source[static_cast<std::size_t>(i % kDistinctPictures)].data(), nullptr,
                                         nullptr, nullptr};
        const int strides[4] = {w * 3, 0, 0, 0};
        sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize);
        frame->pts = static_cast<std::int64_t>(i) * kFrameMs;
        if (avcodec_send_frame(ctx, frame) < 0) std::abort();
        drain();
    }
    // A null frame starts the flush. Pictures held back inside the encoder come out in the drain
    // that follows, so their cost is counted too.
    avcodec_send_frame(ctx, nullptr);
    drain();
    benchmark::DoNotOptimize(bytes);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

void BM_AppendFrame720p(benchmark::State& state) {
    constexpr int kW = 1280, kH = 720;
    const auto& source = pictures(kW, kH);
    TempDir dir;
    int run = 0;
    std::uint64_t dropped = 0;
    vq::bench::timeAgainst(
        state,
        [&] {
            // Clock, loop and recorder are made in this order because each uses the one before;
            // they are destroyed in reverse. Creating and finishing the movie is part of the timed
            // run, spread over 75 pictures.
            vq::VirtualClock clock;
            vq::RunLoop loop(clock);
            VideoRecorder recorder(dir.file("run" + std::to_string(run++) + ".mov"), kW, kH, 24, loop);
            if (!recorder.hasWriter()) std::abort();
            for (int i = 0; i < kPicturesPerRun; ++i) {
                waitReady(recorder.videoInput());
                recorder.appendFrame(source[static_cast<std::size_t>(i % kDistinctPictures)].data());
                clock.advanceMs(kFrameMs);
            }
            recorder.finishRecording();
            // Read after finishRecording and summed over the runs; one dropped picture is enough
            // to reject the result, as the recorder would have done less work than the bare
            // encode.
            dropped += recorder.stats().picturesDropped.load();
            unlink(recorder.path().c_str());
        },
        {{"bare_x264", [&] { bareEncode(kW, kH, kPicturesPerRun); }}}, kPicturesPerRun);
    // Microseconds per picture turned into pictures per second: 2,000 us gives 500. The counters
    // are read here, so this must stay after timeAgainst.
    state.counters["fps"] = 1e6 / state.counters["ours_us"];
    state.counters["bare_fps"] = 1e6 / state.counters["bare_x264_us"];
    if (dropped) state.SkipWithError("pictures were dropped");
    state.SetLabel("1280x720 RGB to H.264 in a QuickTime movie, per picture");
}
BENCHMARK(BM_AppendFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_AppendAudioFrame(benchmark::State& state) {
    constexpr int kBlocksPerRun = 256;
    TempDir dir;
    vq::VirtualClock clock;
    vq::RunLoop loop(clock);
    // One recorder serves all runs, so making and finishing the movie stays outside the timed
    // code, unlike in the picture benchmark.
    VideoRecorder recorder(dir.file("audio.mov"), 64, 48, 24, loop);
    if (!recorder.hasWriter()) std::abort();
    Bytes block(kBlock, 0x55), copy(kBlock);
    std::uint16_t seq = 0;
    vq::bench::timeAgainst(
        state,
        [&] {
            for (int i = 0; i < kBlocksPerRun; ++i) {
                waitReady(recorder.audioInput());
                // 1,024 A-law bytes at 8,000 per second last 128 ms.
                clock.advanceMs(128);
                // The 16-bit sequence number runs on across runs and wraps from 65,535 to 0.
                recorder.appendAudioFrame(block.data(), static_cast<std::int32_t>(kBlock), seq++);
            }
        },
        {{"memcpy",
          [&] {
              for (int i = 0; i < kBlocksPerRun; ++i) {
                  std::memcpy(copy.data(), block.data(), kBlock);
                  benchmark::DoNotOptimize(copy.data());
                  // Together with DoNotOptimize this forces the copy to be made each time, though
                  // its bytes are never read.
                  benchmark::ClobberMemory();
              }
          }}},
        kBlocksPerRun);
    recorder.finishRecording();
    if (recorder.stats().audioDropped.load() != 0) state.SkipWithError("audio blocks were dropped");
    state.SetLabel("one 1,024-byte A-law block, per block");
}
BENCHMARK(BM_AppendAudioFrame)->UseRealTime();

// ffprobe reads the movie through: each stream's packet count and duration.
bool probe(const std::string& path, std::string& out) {
    // Searching for "rror" catches both "Error" and "error" in the captured text.
    return runCaptured({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                        "stream=codec_name,nb_read_packets,duration", "-of", "csv=p=0", path},
                       120000, out) &&
           out.find("rror") == std::string::npos;
}

void BM_RecordingTenMinutes(benchmark::State& state) {
    constexpr int kW = 320, kH = 240;
    constexpr int kSeconds = 600;
    constexpr int kPictures = kSeconds * 1000 / kFrameMs;
    const auto& source = pictures(kW, kH);
    // Beside the program, where a person finds it after the run.
    const std::string path =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "movie_writer_bench_10min.mov").string();
    Bytes block(kBlock);
    for (auto _ : state) {
        unlink(path.c_str()); // the last run's movie; the recorder never replaces a file
        vq::VirtualClock clock;
        vq::RunLoop loop(clock);
        VideoRecorder recorder(path, kW, kH, 24, loop);
        if (!recorder.hasWriter()) {
            state.SkipWithError("no movie could be made in the working folder");
            return;
        }
        std::uint16_t seq = 0;
        std::int64_t nowMs = 0, nextAudioMs = 0;
        // The clock takes steps, not absolute times, so the lambda keeps the current time and
        // passes the difference. Callers must not go backwards; the merge below guarantees it.
        const auto moveTo = [&](std::int64_t ms) {
            clock.advanceMs(ms - nowMs);
            nowMs = ms;
        };
        for (int i = 0; i < kPictures; ++i) {
            const std::int64_t ms = static_cast<std::int64_t>(i) * kFrameMs;
            // Audio due at or before a picture's time goes first. Pictures at 0, 40, 80 and 120 ms
            // follow block 0, then the block at 128 ms precedes the picture at 160 ms. The last
            // picture is at 599,960 ms, which makes 4,688 blocks or 600.064 s of audio.
            for (; nextAudioMs <= ms; nextAudioMs += 128) {
                moveTo(nextAudioMs);
                for (std::size_t k = 0; k < kBlock; ++k)
                    block[k] = static_cast<std::uint8_t>(0xD5 ^ ((k + seq) & 0x0F));
                waitReady(recorder.audioInput());
                recorder.appendAudioFrame(block.data(), static_cast<std::int32_t>(kBlock), seq++);
            }
            moveTo(ms);
            waitReady(recorder.videoInput());
            recorder.appendFrame(source[static_cast<std::size_t>(i % kDistinctPictures)].data());
        }
        // Brings the clock from the last picture's start to exactly 600,000 ms before the
        // recording is closed.
        clock.advanceMs(kFrameMs);
        recorder.finishRecording();
        state.counters["pictures"] = static_cast<double>(recorder.stats().picturesAppended.load());
        state.counters["audio_blocks"] = static_cast<double>(recorder.stats().audioBlocks.load());
        if (recorder.stats().picturesAppended.load() != static_cast<std::uint64_t>(kPictures))
            state.SkipWithError("pictures were dropped");
    }
    std::string out;
    int videoPackets = 0, audioPackets = 0;
    double videoSec = 0, audioSec = 0;
    char audioName[32] = {}, videoName[32] = {};
    // The format expects the audio stream's line first and the video's second, each as name,
    // duration, packets. All six fields must parse, and the width 31 leaves room for the
    // terminator in the 32-byte arrays.
    const bool read =
        probe(path, out) && std::sscanf(out.c_str(), "%31[^,],%lf,%d\n%31[^,],%lf,%d", audioName, &audioSec,
                                        &audioPackets, videoName, &videoSec, &videoPackets) == 6;
    // The tolerance of 0.128 s is one audio block; the audio overshoots by 0.064 s because blocks
    // are whole.
    if (!read || std::string(audioName) != "pcm_alaw" || std::string(videoName) != "h264" ||
        videoPackets != kPictures || std::abs(videoSec - kSeconds) > 0.128 || std::abs(audioSec - kSeconds) > 0.128)
        state.SkipWithError(("ffprobe does not read the movie back whole: " + out).c_str());
    // Pictures are divided by the elapsed real time of the loop, so the ffprobe check after it
    // does not lower the figure.
    state.counters["recorded_fps"] = benchmark::Counter(
        static_cast<double>(kPictures) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("10 min at 25 fps, 320x240 H.264 + A-law, kept as " + path);
}
BENCHMARK(BM_RecordingTenMinutes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The names must match what the benchmark library builds from the registrations above, including
// the min_time and iterations parts, so change both together. The chain stops at the first call
// that returns false.
const bool kRatios = vqbench::figure("appendFrame: at 1280x720 / bare libx264 encode, same settings",
                                     "BM_AppendFrame720p/min_time:2.000/real_time", "ratio_to_bare_x264", 1.15,
                                     vqbench::Better::Lower) &&
                     vqbench::figure("appendFrame: at 1280x720, pictures per second",
                                     "BM_AppendFrame720p/min_time:2.000/real_time", "fps", 0) &&
                     vqbench::figure("appendAudioFrame:withLength:sequence: / memcpy of 1,024 bytes",
                                     "BM_AppendAudioFrame/real_time", "ratio_to_memcpy", 0) &&
                     vqbench::figure("10-minute recording, recorded pictures per second",
                                     "BM_RecordingTenMinutes/iterations:1/real_time", "recorded_fps", 0);

} // namespace

VQ_BENCHMARK_MAIN();
