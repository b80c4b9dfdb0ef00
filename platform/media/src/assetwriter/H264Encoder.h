// Packed RGB pictures converted to 4:2:0 with libswscale and encoded with libavcodec's libx264
// encoder, times in milliseconds.
#pragma once

#include "media/AssetWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <string>

struct SwsContext;

namespace vq::media {

class H264Encoder {
public:
    static constexpr AVRational kTimeBase{1, 1000};
    using PacketSink = std::function<bool(AVPacket*)>;

    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // globalHeader: the parameter sets go into the codec parameters (the movie's sample
    // description) instead of the stream.
    bool open(const VideoSettings& settings, bool globalHeader);
    const AVCodecContext* context() const { return ctx_; }
    // One picture at timeMs; every packet that comes out goes to sink, which may refuse it.
    bool encode(const PixelBuffer& picture, std::int64_t timeMs, const PacketSink& sink);
    // What the encoder still holds.
    bool flush(const PacketSink& sink);
    const std::string& error() const { return error_; }

private:
    bool drain(const PacketSink& sink);
    bool fail(const std::string& what, int code);

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::string error_;
};

} // namespace vq::media
