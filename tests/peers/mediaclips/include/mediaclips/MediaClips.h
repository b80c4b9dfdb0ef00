#pragma once
// Media fixtures made at test time with ffmpeg, for the tests and benchmarks of the media
// libraries and of the code that calls them. Builds on the camera media peer (clips, frames,
// framemd5 lists, temporary folders, programs run by pid).
#include "mediasender/MediaSender.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vq::peers {

// A testsrc clip: baseline H.264 in Annex B (.h264) or MPEG-4 part 2 (.m4v), yuv420p, no B-frames,
// a key frame every gop frames. extraArgs go to the encoder (another profile, pixel format, ...).
struct ClipOptions {
    Codec codec = Codec::H264;
    int width = 176;
    int height = 144;
    int frames = 10;
    int gop = 5;
    std::vector<std::string> extraArgs;
};
bool makeVideoClip(const std::string& path, const ClipOptions& options);

// Runs a program and waits at most timeoutMs; its standard output and error land in output.
// True when it ended with status 0.
bool runCaptured(const std::vector<std::string>& argv, int timeoutMs, std::string& output);

// A yuv420p picture of w x h run through an ffmpeg filter chain ("transpose=1", "hflip,vflip");
// the filtered picture comes back in out.
bool ffmpegFilterPicture(const std::vector<std::uint8_t>& in, int w, int h, const std::string& filter,
                         std::vector<std::uint8_t>& out);

// One yuv420p picture of ffmpeg's testsrc at w x h (any size, odd ones included).
bool makeTestPicture(int w, int h, std::vector<std::uint8_t>& out);

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out);
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& data);

// Lower-case hex MD5, as framemd5 prints it.
std::string md5Hex(const std::uint8_t* data, std::size_t len);

// Bytes of a contiguous yuv420p picture (chroma planes rounded up).
std::size_t yuv420pSize(int w, int h);

// The plain library path: libavcodec with one thread and no output delay, every picture through sws_scale into a
// contiguous yuv420p picture of the output size, with the given libswscale flags.
class BareDecoder {
public:
    BareDecoder(Codec codec, int outWidth, int outHeight, int swsFlags);
    ~BareDecoder();
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;
    bool ok() const { return ctx_ != nullptr; }
    // One frame in; true when a picture came out (then in picture()).
    bool decode(const std::uint8_t* data, std::size_t len);
    const std::vector<std::uint8_t>& picture() const { return picture_; }
    // Of the last picture: its coded size and the decoder's key-frame mark.
    int width() const { return width_; }
    int height() const { return height_; }
    bool key() const { return key_; }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    SwsContext* sws_ = nullptr;
    int outWidth_, outHeight_, swsFlags_;
    int width_ = 0, height_ = 0;
    bool key_ = false;
    std::vector<std::uint8_t> picture_;
};

} // namespace vq::peers
