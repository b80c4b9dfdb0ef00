/*
 * Decodes MPEG-4 and H.264 frames with libavcodec into 4:2:0 pictures of a fixed output size, and
 * rescales such pictures with libswscale. InitVDecode builds a VDecoder, DecodeVideoFrameEx feeds
 * it one frame at a time, and deliver brings what was decoded into the decoder's single picture
 * buffer. The same call records what QueryVideoFrameInfoEx reports afterwards. UnInitVDecode frees
 * the decoder and with it the picture last handed out. RescaleVideoFrame needs no decoder and
 * takes its scalers from a per-thread cache.
 */
#include "media/VDecode.h"

#include "CodeNames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kDecoderMagic = 0x56444543; // "VDEC"
// At this limit a 4:2:0 picture takes 16384 * 16384 * 3 / 2 = 402653184 bytes, which still fits a
// signed 32-bit count.
constexpr std::int32_t kMaxSide = 16384;
// The scaler's method for every size change: the cheapest that still interpolates.
constexpr int kScaleFlags = SWS_FAST_BILINEAR;
constexpr std::size_t kCachedScalers = 4;

bool sideOk(std::int32_t v) {
    return v >= 1 && v <= kMaxSide;
}

// Plane pointers and strides of a contiguous 4:2:0 picture.
void layPlanes(const std::uint8_t* buffer, int w, int h, std::uint8_t* planes[4], int strides[4]) {
    // Alignment 1 leaves no padding: a 5 by 3 picture gets strides 5, 3, 3 and planes at offsets
    // 0, 15 and 21.
    av_image_fill_arrays(planes, strides, buffer, AV_PIX_FMT_YUV420P, w, h, 1);
}

} // namespace

// Owns all that one stream needs. Its pointers may be null when it is destroyed, since InitVDecode
// deletes a half-built decoder; the free calls in the destructor accept that.
struct VDecoder {
    std::uint32_t magic = kDecoderMagic;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr; // for the last source size and format
    std::int32_t outWidth = 0, outHeight = 0;
    // Output buffer of fixed size, lent to the caller by DecodeVideoFrameEx and overwritten by
    // later decoding.
    std::uint8_t* picture = nullptr;
    bool havePicture = false;
    // Holds the decoded frame's own size, which may differ from the output size.
    VDecodeFrameInfo last{0, 0, 0};

    ~VDecoder() {
        magic = 0;
        sws_freeContext(scaler);
        av_free(picture);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    // The decoded frame into the output picture: copied when it already has the output size and
    // format, else scaled.
    std::int32_t deliver(const AVFrame* f) {
        std::uint8_t* planes[4];
        int strides[4];
        layPlanes(picture, outWidth, outHeight, planes, strides);
        // A full-range AV_PIX_FMT_YUVJ420P frame counts as another format and goes through the
        // scaler even at equal size.
        if (f->format == AV_PIX_FMT_YUV420P && f->width == outWidth && f->height == outHeight) {
            // Copied row by row because the decoder's line size may exceed the picture width.
            for (int p = 0; p < 3; ++p)
                av_image_copy_plane(planes[p], strides[p], f->data[p], f->linesize[p], strides[p],
                                    p ? (outHeight + 1) / 2 : outHeight);
            return VDEC_OK;
        }
        // Returns the same scaler while the parameters match, else frees it and makes another, so
        // the result must replace the old pointer.
        scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), outWidth,
                                      outHeight, AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr);
        if (!scaler) return VDEC_ERR_SCALE;
        return sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides) > 0 ? VDEC_OK : VDEC_ERR_SCALE;
    }
};

namespace {

bool valid(const VDecoder* d) {
    return d && d->magic == kDecoderMagic;
}

// Scalers between picture sizes, kept per thread; the least recently used one is replaced.
class ScalerCache {
public:
    ~ScalerCache() {
        for (auto& e : entries_)
            sws_freeContext(e.scaler);
    }
    // The cache keeps ownership: the caller must not free the scaler, and it is valid only until a
    // later call on this thread replaces its entry.
    SwsContext* get(int sw, int sh, int dw, int dh) {
        Entry* victim = &entries_[0];
        for (auto& e : entries_) {
            if (e.scaler && e.sw == sw && e.sh == sh && e.dw == dw && e.dh == dh) {
                e.used = ++clock_;
                return e.scaler;
            }
            // Unused entries have used 0 and are taken first. After sizes A, B, C, D and A again,
            // a fifth size replaces B.
            if (e.used < victim->used) victim = &e;
        }
        sws_freeContext(victim->scaler);
        *victim = Entry{sw,
                        sh,
                        dw,
                        dh,
                        ++clock_,
                        sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, kScaleFlags, nullptr,
                                       nullptr, nullptr)};
        // Null when creation failed; the entry then matches no request, so asking for the same
        // sizes tries again.
        return victim->scaler;
    }

private:
    struct Entry {
        int sw = 0, sh = 0, dw = 0, dh = 0;
        std::uint64_t used = 0;
        SwsContext* scaler = nullptr;
    };
    std::array<Entry, kCachedScalers> entries_{};
    std::uint64_t clock_ = 0;
};

// A scaler has working state that two threads must not use at once, hence one cache for each.
thread_local ScalerCache scalers;

} // namespace

VDEC_API VDEC_HANDLE InitVDecode(int32_t codec, int32_t width, int32_t height, int32_t outputFormat) {
    if ((codec != VDEC_CODEC_MPEG4 && codec != VDEC_CODEC_H264) || !sideOk(width) || !sideOk(height) ||
        outputFormat != VDEC_FORMAT_YUV420P)
        return nullptr;
    const AVCodec* c = avcodec_find_decoder(codec == VDEC_CODEC_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    if (!c) return nullptr;
    auto* d = new (std::nothrow) VDecoder;
    if (!d) return nullptr;
    d->outWidth = width;
    d->outHeight = height;
    d->ctx = avcodec_alloc_context3(c);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    d->picture = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(VDecodePictureSize(width, height))));
    if (d->ctx) {
        // One thread: frame threads would hold each picture back by a frame per thread.
        d->ctx->thread_count = 1;
        d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    // Opening comes last, after the context flags are set and only if every allocation succeeded.
    if (!d->ctx || !d->frame || !d->packet || !d->picture || avcodec_open2(d->ctx, c, nullptr) < 0) {
        delete d;
        return nullptr;
    }
    return d;
}

VDEC_API int32_t UnInitVDecode(VDEC_HANDLE decoder) {
    if (!valid(decoder)) return VDEC_ERR_HANDLE;
    delete decoder;
    return VDEC_OK;
}

VDEC_API int32_t DecodeVideoFrameEx(VDEC_HANDLE decoder, const uint8_t* data, int32_t length, uint8_t** picture,
                                    int32_t* usedBytes, int32_t /*flags*/) {
    // Cleared before any check, so a failed call leaves a null picture and 0 used bytes.
    if (picture) *picture = nullptr;
    if (usedBytes) *usedBytes = 0;
    if (!valid(decoder)) return VDEC_ERR_HANDLE;
    if (!data || length <= 0 || !picture) return VDEC_ERR_ARG;
    VDecoder& d = *decoder;
    // Reached only with good arguments: a call refused above leaves the previous picture and its
    // info in place.
    d.havePicture = false;
    d.last = VDecodeFrameInfo{0, 0, 0};
    // A packet of our own: the decoder may read padding past the frame's end.
    if (av_new_packet(d.packet, length) < 0) return VDEC_ERR_MEMORY;
    std::memcpy(d.packet->data, data, static_cast<std::size_t>(length));
    const int sent = avcodec_send_packet(d.ctx, d.packet);
    av_packet_unref(d.packet);
    if (sent < 0) return VDEC_ERR_DECODE;
    std::int32_t result = VDEC_ERR_NO_PICTURE;
    // Taking frames until none is left lets the decoder accept the next packet. If one packet
    // yields several, each overwrites the one before, and the result and info are those of the
    // last.
    while (avcodec_receive_frame(d.ctx, d.frame) == 0) {
        result = d.deliver(d.frame);
        d.last = VDecodeFrameInfo{d.frame->key_frame ? 1 : 0, d.frame->width, d.frame->height};
        av_frame_unref(d.frame);
    }
    if (result != VDEC_OK) {
        d.last = VDecodeFrameInfo{0, 0, 0};
        return result;
    }
    d.havePicture = true;
    *picture = d.picture;
    // The whole input counts as used, since it was sent as one packet.
    if (usedBytes) *usedBytes = length;
    return VDEC_OK;
}

VDEC_API int32_t QueryVideoFrameInfoEx(VDEC_HANDLE decoder, VDecodeFrameInfo* info) {
    if (!valid(decoder)) return VDEC_ERR_HANDLE;
    if (!info) return VDEC_ERR_ARG;
    *info = decoder->last;
    // Info is filled in either way; without a picture it is all zeros.
    return decoder->havePicture ? VDEC_OK : VDEC_ERR_NO_PICTURE;
}

VDEC_API int32_t RescaleVideoFrame(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                   int32_t sourceFormat, uint8_t* destination, int32_t destinationWidth,
                                   int32_t destinationHeight, int32_t destinationFormat) {
    if (!source || !destination || !sideOk(sourceWidth) || !sideOk(sourceHeight) || !sideOk(destinationWidth) ||
        !sideOk(destinationHeight) || sourceFormat != VDEC_FORMAT_YUV420P || destinationFormat != VDEC_FORMAT_YUV420P)
        return VDEC_ERR_ARG;
    if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
        // Equal sizes need no scaler, and memmove allows the two buffers to overlap.
        std::memmove(destination, source, static_cast<std::size_t>(VDecodePictureSize(sourceWidth, sourceHeight)));
        return VDEC_OK;
    }
    SwsContext* s = scalers.get(sourceWidth, sourceHeight, destinationWidth, destinationHeight);
    if (!s) return VDEC_ERR_SCALE;
    std::uint8_t *in[4], *out[4];
    int inStrides[4], outStrides[4];
    layPlanes(source, sourceWidth, sourceHeight, in, inStrides);
    layPlanes(destination, destinationWidth, destinationHeight, out, outStrides);
    // sws_scale returns the number of output rows written, so 0 counts as failure as well as a
    // negative code.
    return sws_scale(s, in, inStrides, 0, sourceHeight, out, outStrides) > 0 ? VDEC_OK : VDEC_ERR_SCALE;
}

VDEC_API const char* VDecodeErrorName(int32_t code) {
    switch (code) {
        VQ_MEDIA_NAME_CASE(VDEC_OK)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_ARG)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_HANDLE)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_MEMORY)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_DECODE)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_NO_PICTURE)
        VQ_MEDIA_NAME_CASE(VDEC_ERR_SCALE)
    default:
        return "unknown";
    }
}
