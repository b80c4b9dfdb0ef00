// The engine's AVI recorder driven directly with ten minutes of 25 fps video and the camera's
// A-law audio, each frame decoded by VDecode first as the display thread does, beside the same
// decoding and audio list traffic with a plain fwrite of the same bytes. The recording must read back valid in ffprobe
// with every frame and every audio byte in it.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "engine/AviRecorder.h"
#include "mediaclips/MediaClips.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vq::peers;

namespace {

constexpr int kClipFrames = 250; // ten seconds, played sixty times
constexpr int kRounds = 60;
constexpr int kRate = 25;
constexpr std::size_t kAudioFrameBytes = 320; // 40 ms of A-law per video frame
constexpr uint32_t kFirstTick = 1000000;

struct Source {
    std::vector<EncodedFrame> frames;
    std::vector<std::uint8_t> audio = std::vector<std::uint8_t>(kAudioFrameBytes, 0x55);
    bool ok = false;
};

const Source& source() {
    static Source s = [] {
        Source r;
        TempDir dir;
        const std::string clip = dir.file("src.h264");
        r.ok = makeVideoClip(clip, {Codec::H264, 160, 128, kClipFrames, kRate, {}}) && readFrames(clip, r.frames) &&
               r.frames.size() == kClipFrames;
        return r;
    }();
    return s;
}

void queueAudio(FifoList* list, uint32_t tick) {
    auto* data = static_cast<std::uint8_t*>(malloc(kAudioFrameBytes));
    std::memcpy(data, source().audio.data(), kAudioFrameBytes);
    ListAppendEx(list, data, static_cast<int32_t>(kAudioFrameBytes), tick, tick);
}

// Frame i of the ten minutes through the decoder; its node for the recorder.
FifoNode decodeFrame(VDEC_HANDLE decoder, int i) {
    const EncodedFrame& f = source().frames[static_cast<std::size_t>(i % kClipFrames)];
    std::uint8_t* picture = nullptr;
    int32_t used = 0;
    if (DecodeVideoFrameEx(decoder, f.data.data(), static_cast<int32_t>(f.data.size()), &picture, &used, 0) != VDEC_OK)
        std::abort();
    FifoNode node{};
    node.data = const_cast<std::uint8_t*>(f.data.data());
    node.length = static_cast<int32_t>(f.data.size());
    node.extra2 = kFirstTick + static_cast<uint32_t>(i) * (1000 / kRate);
    return node;
}

// ffprobe reads the file through: its video and audio packet counts, or false.
bool probeCounts(const std::string& path, std::string& counts) {
    std::string out;
    if (!runCaptured({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets,nb_frames",
                      "-of", "csv=p=0", path},
                     120000, out))
        return false;
    counts = out;
    return out.find("rror") == std::string::npos;
}

void BM_RecorderTenMinutes(benchmark::State& state) {
    if (!source().ok) {
        state.SkipWithError("no clip");
        return;
    }
    TempDir dir;
    const std::string avi = dir.file("rec.avi"), raw = dir.file("rec.raw");
    constexpr int kFrames = kClipFrames * kRounds;
    SessionStateRecord pane{};
    pane.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    pane.frameSizeIndex = 3; // 160 x 128
    pane.frameRate = kRate;
    pane.videoCodec = 1;
    HANDLE recordingMutex = CreateMutexA(nullptr, FALSE, nullptr);
    FifoList* audioList = ListCreate();
    const RecordingAudioSource audio{recordingMutex, &audioList};
    vq::bench::timeAgainst(
        state,
        [&] {
            VDEC_HANDLE decoder = InitVDecode(VDEC_CODEC_H264, 160, 128, VDEC_FORMAT_YUV420P);
            AviRecorder recorder;
            if (recorder.Start(0, avi.c_str(), kRate, &pane) != 0) std::abort();
            for (int i = 0; i < kFrames; ++i) {
                const FifoNode node = decodeFrame(decoder, i);
                queueAudio(audioList, node.extra2);
                recorder.WriteFrame(&node, decoder, &audio);
            }
            recorder.Stop(&audio);
            UnInitVDecode(decoder);
        },
        {{"decode_fwrite",
          [&] {
              VDEC_HANDLE decoder = InitVDecode(VDEC_CODEC_H264, 160, 128, VDEC_FORMAT_YUV420P);
              FILE* f = std::fopen(raw.c_str(), "wb");
              if (!f) std::abort();
              for (int i = 0; i < kFrames; ++i) {
                  const FifoNode node = decodeFrame(decoder, i);
                  std::fwrite(node.data, 1, static_cast<std::size_t>(node.length), f);
                  // The same audio list traffic as the recording.
                  queueAudio(audioList, node.extra2);
                  FifoNode* a = ListPopFront(audioList);
                  std::fwrite(a->data, 1, static_cast<std::size_t>(a->length), f);
                  free(a->data);
                  free(a);
              }
              std::fclose(f);
              UnInitVDecode(decoder);
          }}},
        static_cast<double>(kFrames));
    // Every frame in the file; the audio within one silence write of the video's length.
    std::string counts;
    long videoFrames = 0, videoPackets = 0, audioSamples = 0;
    const bool read = probeCounts(avi, counts) &&
                      std::sscanf(counts.c_str(), "%ld,%ld\n%ld", &videoFrames, &videoPackets, &audioSamples) == 3;
    const long videoSamples = static_cast<long>(kFrames) * 8000 / kRate;
    if (!read || videoFrames != kFrames || videoPackets != kFrames || audioSamples < videoSamples ||
        audioSamples > videoSamples + kAlawSilenceBytes)
        state.SkipWithError(("ffprobe does not read the recording back whole: " + counts).c_str());
    ListClear(audioList);
    CloseHandle(audioList->mutex);
    free(audioList);
    CloseHandle(recordingMutex);
    CloseHandle(pane.mutex);
    state.SetLabel("10 min at 25 fps, 160x128 H.264 + A-law, per video frame");
}
BENCHMARK(BM_RecorderTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

const bool kRatio =
    vqbench::figure("recorder / decoding with fwrite of the same bytes", "BM_RecorderTenMinutes/iterations:1",
                    "ratio_to_decode_fwrite", 1.2, vqbench::Better::Lower);

} // namespace

VQ_BENCHMARK_MAIN();
