#pragma once
// What the recorder and display-step tests share: ffmpeg-made clips decoded by VDecode as the
// display thread decodes them, the pane's session-state record, an audio recording list that the
// test fills as the audio receive thread would, and AVI files walked and read back with ffprobe.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include "engine/AviRecorder.h"
#include "engine/EngineRecords.h"
#include "engine/FifoList.h"
#include "media/VDecode.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"

namespace rectest {

using namespace vq::peers;
using namespace vq::testmedia;

constexpr uint32_t kFirstTick = 1000000; // presentation tick of a clip's first frame

// A clip's frames as the camera sends them and the source's per-frame MD5s.
struct Clip {
    Codec codec = Codec::H264;
    int width = 0, height = 0;
    std::vector<EncodedFrame> frames;
    std::vector<std::string> md5s;
};

inline bool makeClip(const TempDir& dir, Codec codec, int w, int h, int frames, int gop, Clip& clip) {
    const std::string path = dir.file(codec == Codec::H264 ? "src.h264" : "src.m4v");
    clip.codec = codec;
    clip.width = w;
    clip.height = h;
    return makeVideoClip(path, {codec, w, h, frames, gop, {}}) && readFrames(path, clip.frames) &&
           sourceFrameMd5s(path, clip.md5s) && clip.frames.size() == static_cast<std::size_t>(frames) &&
           clip.md5s.size() == clip.frames.size();
}

// The frame-size index of the camera's answer that gives this picture size.
inline int32_t frameSizeIndexOf(int w, int h) {
    if (w == 1280 && h == 720) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 160 && h == 128) return 3;
    return 2; // 320 x 240
}

// A heap A-law frame of n bytes whose values never are the silence byte, due at tick.
inline void queueAudio(FifoList* list, std::size_t n, uint32_t tick, std::uint8_t seed, Bytes* all = nullptr) {
    auto* data = static_cast<std::uint8_t*>(malloc(n));
    for (std::size_t k = 0; k < n; ++k)
        data[k] = static_cast<std::uint8_t>((seed * 31 + k * 7) % 200);
    if (all) all->insert(all->end(), data, data + n);
    ListAppendEx(list, data, static_cast<int32_t>(n), tick - 300, tick);
}

inline void discardList(FifoList*& list) {
    if (!list) return;
    ListClear(list);
    CloseHandle(list->mutex);
    free(list);
    list = nullptr;
}

// One pane: its session-state record, its decoder, and the sound player's recording mutex with
// the pane's audio recording list.
class PaneRig {
public:
    PaneRig(Codec codec, int w, int h, int32_t answerRate) {
        state.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        state.frameSizeIndex = frameSizeIndexOf(w, h);
        state.frameRate = answerRate;
        state.videoCodec = codec == Codec::H264 ? 1 : 0;
        decoder = InitVDecode(codec == Codec::H264 ? VDEC_CODEC_H264 : VDEC_CODEC_MPEG4, w, h, VDEC_FORMAT_YUV420P);
        recordingMutex = CreateMutexA(nullptr, FALSE, nullptr);
        audioList = ListCreate();
        audio = RecordingAudioSource{recordingMutex, &audioList};
    }
    ~PaneRig() {
        UnInitVDecode(decoder);
        discardList(audioList);
        CloseHandle(recordingMutex);
        CloseHandle(state.mutex);
    }
    PaneRig(const PaneRig&) = delete;
    PaneRig& operator=(const PaneRig&) = delete;

    // Decodes frame as the display thread does; the node the recorder is given (data, length,
    // presentation tick).
    int32_t decode(const EncodedFrame& frame, uint32_t tick, FifoNode& node) {
        std::uint8_t* picture = nullptr;
        int32_t used = 0;
        const int32_t r =
            DecodeVideoFrameEx(decoder, frame.data.data(), static_cast<int32_t>(frame.data.size()), &picture, &used, 0);
        lastPicture = picture;
        node = FifoNode{};
        node.data = const_cast<std::uint8_t*>(frame.data.data());
        node.length = static_cast<int32_t>(frame.data.size());
        node.extra1 = tick - 300;
        node.extra2 = tick;
        return r;
    }
    // Decodes and writes one frame with the recorder.
    void record(AviRecorder& recorder, const EncodedFrame& frame, uint32_t tick, bool withAudio = true) {
        FifoNode node;
        ASSERT_EQ(decode(frame, tick, node), VDEC_OK);
        recorder.WriteFrame(&node, decoder, withAudio ? &audio : nullptr);
    }

    SessionStateRecord state{};
    VDEC_HANDLE decoder = nullptr;
    HANDLE recordingMutex = nullptr;
    FifoList* audioList = nullptr;
    RecordingAudioSource audio{};
    std::uint8_t* lastPicture = nullptr;
};

// ffprobe's entries of each stream, by name.
inline std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path,
                                                                    const std::string& entries) {
    std::string out;
    EXPECT_TRUE(runCaptured({"ffprobe", "-v", "error", "-show_entries", "stream=" + entries, "-of", "default", path},
                            120000, out));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line == "[STREAM]") streams.emplace_back();
        const auto eq = line.find('=');
        if (!streams.empty() && eq != std::string::npos) streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

// The bytes of a file's hdrl list (its LIST header included), empty when there is none.
inline Bytes hdrlOf(const Bytes& file) {
    if (file.size() < 24 || std::memcmp(file.data() + 12, "LIST", 4) != 0 || std::memcmp(file.data() + 20, "hdrl", 4))
        return {};
    const std::uint32_t size = file[16] | file[17] << 8 | file[18] << 16 | static_cast<std::uint32_t>(file[19]) << 24;
    if (20 + static_cast<std::size_t>(size) > file.size()) return {};
    return Bytes(file.begin() + 12, file.begin() + 20 + size);
}

} // namespace rectest
