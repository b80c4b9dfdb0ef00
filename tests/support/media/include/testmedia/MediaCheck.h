#pragma once
// Checks that media tests share: JPEG files decoded with libavcodec's mjpeg decoder (not
// libjpeg-turbo) and compared by PSNR, a folder's names, and AVI files read back with libavformat
// and ffmpeg.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace vq::testmedia {

using Bytes = std::vector<std::uint8_t>;

// Decodes a JPEG file into a contiguous 4:2:0 picture; false unless it is one.
bool decodeJpeg(const std::string& path, int& w, int& h, Bytes& picture);

// Peak signal-to-noise ratio of b against a in dB (99 when they are equal); same sizes.
double psnr(const Bytes& a, const Bytes& b);

// The JPEG file at path is a w x h picture within 30 dB of picture (4:2:0). Fatal when it does
// not decode or its size differs.
void expectJpegOf(const std::string& path, const Bytes& picture, int w, int h);

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& dir);

// libavformat's view of a file: the first video stream's packets, every other stream's bytes.
struct ReadBack {
    std::vector<AVCodecID> codecs;
    std::vector<std::uint32_t> tags;
    int sampleRate = 0, channels = 0;
    std::vector<Bytes> video;
    std::vector<bool> keys;
    Bytes audio;
};

bool readBack(const std::string& path, ReadBack& r);

// `ffmpeg -v error -i file -f null -` ran through and said nothing.
void expectSilentFfmpeg(const std::string& path);

// ffprobe's fields of each stream (codec_name, width, height, sample_rate, channels, duration,
// nb_frames, ...), in stream order; empty when ffprobe fails.
std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path);

// The first video stream decoded by ffmpeg into packed RGB pictures of w x h, in order.
bool decodeVideoRgb(const std::string& path, int w, int h, std::vector<Bytes>& pictures);

// ffmpeg's framemd5 of each video frame.
std::vector<std::string> videoFrameMd5s(const std::string& path);

} // namespace vq::testmedia
