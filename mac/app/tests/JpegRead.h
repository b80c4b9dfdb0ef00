/*
 * Decodes one JPEG image in memory to packed RGB24, giving tests pixels to compare with the
 * picture they encoded. The data goes through libavcodec as a single packet, and the resulting
 * 4:2:0 planes are converted pixel by pixel. The size and pixel outputs are written only on
 * success.
 */
#pragma once
// JPEG data as libavcodec's own mjpeg decoder reads it, converted to RGB24 by the JFIF rules.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vq::app::test {

// The JPEG decoded by libavcodec's mjpeg decoder into RGB24 (through its own YUV planes).
inline bool decodeMjpeg(const std::vector<uint8_t>& jpeg, int& w, int& h, std::vector<uint8_t>& rgb) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    bool ok = ctx && avcodec_open2(ctx, codec, nullptr) == 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> data(jpeg);
    // libavcodec may read past the end of its input, so zeroed padding follows the data; the
    // packet size below leaves it out.
    data.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = data.data();
    pkt->size = static_cast<int>(jpeg.size());
    ok = ok && avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0;
    // The loop below halves both chroma coordinates, which is right only for 4:2:0 planes.
    ok = ok && (frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUV420P);
    if (ok) {
        w = frame->width;
        h = frame->height;
        rgb.resize(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stepped by linesize, which can be larger than the width.
                const double Y = frame->data[0][y * frame->linesize[0] + x];
                const double U = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128.0;
                const double V = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128.0;
                // Results can leave the byte range: Y 200 with V 100 gives red 340.2, clamped to
                // 255 below.
                const double c[3] = {Y + 1.402 * V, Y - 0.344136 * U - 0.714136 * V, Y + 1.772 * U};
                for (int k = 0; k < 3; ++k)
                    rgb[(static_cast<size_t>(y) * w + x) * 3 + k] =
                        static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, c[k]))));
            }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

} // namespace vq::app::test
