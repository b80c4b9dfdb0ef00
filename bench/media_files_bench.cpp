// The recorder's AVI writes beside a raw fwrite of the same bytes, and a JPEG snapshot file
// beside a bare tjCompressFromYUVPlanes into memory (with and without writing those bytes out).
#include "BenchRatio.h"
#include "PairTiming.h"
#include "media/AVIFile.h"
#include "media/JpegSave.h"
#include "mediaclips/MediaClips.h"

#include <turbojpeg.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vq::peers;

namespace {

// One write of the recording: video picks the stream, key becomes the key frame flag of the AVI
// index.
struct Chunk {
    bool video;
    bool key;
    std::vector<std::uint8_t> data;
};

// Ten seconds of a 25 fps recording: a 60 kB key frame each second, 8 kB frames between, and a
// 1024-byte A-law chunk every 128 ms of video.
std::vector<Chunk> recording() {
    std::vector<Chunk> c;
    double audioMs = 0;
    for (int i = 0; i < 250; ++i) {
        // i % 25 == 0 makes frames 0, 25, 50 and so on key frames. The others grow by a byte per
        // frame, from 8,001 to 8,249, so their sizes are not all alike.
        c.push_back({true, i % 25 == 0, std::vector<std::uint8_t>(i % 25 == 0 ? 60000 : 8000 + i, 0x42)});
        // audioMs is the start time of the next audio chunk and carries over between frames. Frame
        // 0 ends at 40 ms and takes the chunk due at 0; the one due at 128 follows frame 3, which
        // ends at 160. In all 79 chunks are made, the last due at 9,984 ms.
        for (; audioMs <= (i + 1) * 40.0; audioMs += 128)
            c.push_back({false, true, std::vector<std::uint8_t>(1024, 0xD5)});
    }
    return c;
}

void BM_AviWrite(benchmark::State& state) {
    const auto chunks = recording();
    TempDir dir;
    const std::string avi = dir.file("rec.avi"), raw = dir.file("rec.raw");
    std::size_t videoFrames = 0;
    // Adds 1 for a video chunk and 0 for audio, giving 250. The time is divided by this, so the
    // audio writes are charged to the video frames.
    for (const auto& c : chunks)
        videoFrames += c.video;
    vq::bench::timeAgainst(
        state,
        [&] {
            PAVIFILE file = nullptr;
            PAVISTREAM video = nullptr, audio = nullptr;
            AVISTREAMINFOA vi{};
            vi.fccType = streamtypeVIDEO;
            vi.fccHandler = mmioFOURCC('H', '2', '6', '4');
            // Rate over scale is the frame rate, 25 / 1. The sample size stays 0, which in AVI
            // means that chunks vary in size.
            vi.dwScale = 1;
            vi.dwRate = 25;
            AVISTREAMINFOA ai{};
            ai.fccType = streamtypeAUDIO;
            ai.dwScale = 1;
            ai.dwRate = 8000;
            // One A-law sample is one byte, so 8,000 samples a second are 8,000 bytes, and stream
            // positions can be counted in bytes.
            ai.dwSampleSize = 1;
            BITMAPINFOHEADER bi{40, 1280, 720, 1, 12, mmioFOURCC('H', '2', '6', '4'), 0, 0, 0, 0, 0};
            // The seven fields take 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes. That number is passed
            // below instead of sizeof, which would be 20 if the compiler padded the struct.
            WAVEFORMATEX wf{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8, 0};
            if (AVIFileOpenA(&file, avi.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
                AVIFileCreateStreamA(file, &video, &vi) != AVIERR_OK ||
                AVIStreamSetFormat(video, 0, &bi, sizeof bi) != AVIERR_OK ||
                AVIFileCreateStreamA(file, &audio, &ai) != AVIERR_OK ||
                AVIStreamSetFormat(audio, 0, &wf, 18) != AVIERR_OK)
                std::abort();
            // Positions are in each stream's own unit: a video chunk moves vpos by 1 frame, an
            // audio chunk moves apos by its 1,024 samples.
            LONG vpos = 0, apos = 0;
            for (const auto& c : chunks) {
                const LONG size = static_cast<LONG>(c.data.size());
                void* data = const_cast<std::uint8_t*>(c.data.data());
                AVIStreamWrite(c.video ? video : audio, c.video ? vpos : apos, 1, data, size,
                               c.key ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
                (c.video ? vpos : apos) += c.video ? 1 : size;
            }
            // Closing belongs to the timed run, as fclose does on the other side.
            AVIStreamRelease(audio);
            AVIStreamRelease(video);
            AVIFileRelease(file);
        },
        {{"fwrite",
          [&] {
              FILE* f = std::fopen(raw.c_str(), "wb");
              if (!f) std::abort();
              for (const auto& c : chunks)
                  std::fwrite(c.data.data(), 1, c.data.size(), f);
              std::fclose(f);
          }}},
        static_cast<double>(videoFrames));
    state.SetLabel("per video frame, audio included");
}
BENCHMARK(BM_AviWrite)->Unit(benchmark::kMillisecond);

void BM_JpegSnapshot(benchmark::State& state) {
    const int w = 1280, h = 720;
    std::vector<std::uint8_t> picture;
    if (!makeTestPicture(w, h, picture)) std::abort();
    TempDir dir;
    const std::string jpg = dir.file("snap.jpg"), bare = dir.file("bare.jpg");
    tjhandle tj = tjInitCompress();
    // tjBufSize gives the largest size a JPEG of these dimensions can take. The buffer needs it
    // because TJFLAG_NOREALLOC forbids the library to enlarge it.
    std::vector<unsigned char> buffer(tjBufSize(w, h, TJSAMP_420));
    // Planar 4:2:0 in one block: Y at 0, U at 921,600 and V at 921,600 + 230,400 = 1,152,000, with
    // half the width as the stride of U and V.
    const unsigned char* planes[3] = {picture.data(), picture.data() + w * h, picture.data() + w * h + w * h / 4};
    const int strides[3] = {w, w / 2, w / 2};
    unsigned long size = 0;
    auto compress = [&] {
        unsigned char* out = buffer.data();
        // size goes in as the capacity and comes back as the JPEG's length, so it must be set
        // again before each call. The fwrite below relies on the returned length.
        size = buffer.size();
        tjCompressFromYUVPlanes(tj, planes, w, strides, h, TJSAMP_420, &out, &size, 90, TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(out);
    };
    vq::bench::timeAgainst(
        state, [&] { YUV420PToJpegFile(jpg.c_str(), picture.data(), w, h, 0); },
        {{"tj_memory", compress},
         {"tj_memory_and_write",
          [&] {
              // Compresses afresh rather than writing out what the memory-only reference left
              // behind, so this time covers coder and file together.
              compress();
              FILE* f = std::fopen(bare.c_str(), "wb");
              if (!f) std::abort();
              std::fwrite(buffer.data(), 1, size, f);
              std::fclose(f);
          }}},
        1.0);
    tjDestroy(tj);
    state.SetLabel("1280x720, quality 90");
}
BENCHMARK(BM_JpegSnapshot)->Unit(benchmark::kMillisecond);

// The counter is ratio_to_ followed by the reference's name in timeAgainst; renaming one means
// renaming the other.
const bool kAviRatio = vqbench::figure("AVI write / fwrite of the same bytes", "BM_AviWrite", "ratio_to_fwrite", 1.2,
                                       vqbench::Better::Lower);
// Measured against the reference that also writes a file, since the snapshot does so too. The
// memory-only ratio has no figure.
const bool kJpegRatio = vqbench::figure("JPEG file / bare coder into memory and fwrite", "BM_JpegSnapshot",
                                        "ratio_to_tj_memory_and_write", 1.1, vqbench::Better::Lower);

} // namespace

VQ_BENCHMARK_MAIN();
