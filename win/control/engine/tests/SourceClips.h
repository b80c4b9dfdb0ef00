// ffmpeg-made clips for the engine's video tests: a clip's frames as the camera sends them and its
// framemd5 hashes. Each clip is made once per run, in a folder of the run's own.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "mediaclips/MediaClips.h"

namespace vq::test {

struct Clip {
    vq::peers::ClipOptions options;
    std::vector<vq::peers::EncodedFrame> frames;
    std::vector<std::string> md5s; // framemd5 of the file
};

inline std::string nameOf(const vq::peers::ClipOptions& o) {
    return std::string(o.codec == vq::peers::Codec::H264 ? "H.264 " : "MPEG-4 ") + std::to_string(o.width) + "x" +
           std::to_string(o.height);
}

// Clips are made once per run, in a folder of the run's own.
inline const Clip& clip(vq::peers::Codec codec, int w, int h, int frames, int gop) {
    static vq::peers::TempDir dir;
    static std::map<std::string, Clip> made;
    const std::string key = std::to_string(int(codec)) + ":" + std::to_string(w) + "x" + std::to_string(h) + ":" +
                            std::to_string(frames) + ":" + std::to_string(gop);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    Clip c;
    c.options = vq::peers::ClipOptions{codec, w, h, frames, gop, {}};
    const std::string path =
        dir.file("clip" + std::to_string(made.size()) + (codec == vq::peers::Codec::H264 ? ".h264" : ".m4v"));
    EXPECT_TRUE(vq::peers::makeVideoClip(path, c.options)) << nameOf(c.options);
    EXPECT_TRUE(vq::peers::readFrames(path, c.frames));
    EXPECT_TRUE(vq::peers::sourceFrameMd5s(path, c.md5s));
    EXPECT_EQ(c.frames.size(), std::size_t(frames));
    EXPECT_EQ(c.md5s.size(), std::size_t(frames));
    return made.emplace(key, std::move(c)).first->second;
}

} // namespace vq::test
