/*
 * Converts RGB pictures to 4:2:0 and encodes them as H.264, giving each finished packet to a sink
 * from the caller. open must succeed first; then encode is called per picture, and flush once at
 * the end brings out what the encoder held back. One frame and one packet are reused throughout,
 * so a sink that wants to keep a packet's data must take its own reference.
 */
#include "H264Encoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vq::media {

static_assert(h264::kScaleFlags == SWS_FAST_BILINEAR);

// Each of these calls accepts null, so an open that stopped halfway is cleaned up too.
H264Encoder::~H264Encoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

bool H264Encoder::fail(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    if (error_.empty()) error_ = what + ": " + text;
    return false;
}

bool H264Encoder::open(const VideoSettings& settings, bool globalHeader) {
    const AVCodec* codec = avcodec_find_encoder_by_name(h264::kEncoderName);
    if (!codec) return fail("no H.264 encoder", AVERROR_ENCODER_NOT_FOUND);
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) return fail("cannot make the encoder", AVERROR(ENOMEM));
    ctx_->width = settings.width;
    ctx_->height = settings.height;
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx_->time_base = kTimeBase;
    ctx_->framerate = AVRational{settings.expectedSourceFrameRate, 1};
    ctx_->bit_rate = settings.averageBitRate;
    // Counted in pictures: at 30 a second, an interval of 2 s would be 60.
    ctx_->gop_size = settings.expectedSourceFrameRate * h264::kKeyFrameIntervalSec;
    // Without B-frames, packets come out in the order the pictures went in.
    ctx_->max_b_frames = 0;
    ctx_->thread_count = h264::kThreads;
    if (globalHeader) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Both options must be set before avcodec_open2, which reads them.
    av_opt_set(ctx_->priv_data, "preset", h264::kPreset, 0);
    av_opt_set(ctx_->priv_data, "tune", h264::kTune, 0);
    int r = avcodec_open2(ctx_, codec, nullptr);
    if (r < 0) return fail("cannot open the H.264 encoder", r);

    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = settings.width;
    frame_->height = settings.height;
    r = av_frame_get_buffer(frame_, 0);
    if (r < 0) return fail("no picture for the encoder", r);
    scaler_ = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width, settings.height,
                             AV_PIX_FMT_YUV420P, h264::kScaleFlags, nullptr, nullptr, nullptr);
    if (!scaler_) return fail("no RGB to 4:2:0 conversion", AVERROR(EINVAL));
    return true;
}

bool H264Encoder::encode(const PixelBuffer& picture, std::int64_t timeMs, const PacketSink& sink) {
    // The encoder may still hold the last picture; then this one gets fresh memory.
    int r = av_frame_make_writable(frame_);
    if (r < 0) return fail("no picture for the encoder", r);
    const std::uint8_t* source[4] = {picture.baseAddress(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(picture.bytesPerRow()), 0, 0, 0};
    // Source and target have the same size, so this changes only the pixel format.
    sws_scale(scaler_, source, sourceStride, 0, picture.height(), frame_->data, frame_->linesize);
    frame_->pts = timeMs;
    r = avcodec_send_frame(ctx_, frame_);
    if (r < 0) return fail("cannot encode a picture", r);
    // Taking out every waiting packet now leaves the encoder free to accept the next picture.
    return drain(sink);
}

bool H264Encoder::flush(const PacketSink& sink) {
    // A null frame tells the encoder that no more pictures follow; AVERROR_EOF means it was told
    // before.
    const int r = avcodec_send_frame(ctx_, nullptr);
    if (r < 0 && r != AVERROR_EOF) return fail("cannot flush the encoder", r);
    return drain(sink);
}

bool H264Encoder::drain(const PacketSink& sink) {
    for (;;) {
        const int r = avcodec_receive_packet(ctx_, packet_);
        // Both are normal ends: the encoder wants another picture, or it has been flushed
        // completely.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return fail("cannot encode a picture", r);
        // A refusal sets no error here, since the sink's owner knows the reason. The packet is
        // released either way before the loop ends.
        const bool taken = sink(packet_);
        av_packet_unref(packet_);
        if (!taken) return false;
    }
}

} // namespace vq::media
