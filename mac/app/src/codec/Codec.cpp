/*
 * Turns compressed MPEG-4 or H.264 packets into pictures of a size and pixel format the caller
 * picks, using FFmpeg, and rescales single raw pictures. InitVDecode builds a record that owns the
 * decoder, its frames and one output buffer; DecodeVideoFrame sends a packet through the decoder
 * and then the scaler into that buffer, and UnInitVDecode releases it all. The scaler is made only
 * once a picture has been decoded, because the source size and format are not known before.
 * RescaleVideoFrame needs no record and keeps nothing between calls.
 */
#include "app/codec/Codec.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vq::app::codec {

// The position in each table is the index callers pass, so 0 means MPEG-4 and 1 means H.264;
// changing the order changes what an index selects.
const int32_t g_VDecodeIDs[2] = {AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264};
const int32_t g_PixelFormats[4] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB8, AV_PIX_FMT_BGR4_BYTE};

namespace {

constexpr int kScaleFlags = SWS_FAST_BILINEAR;

// An index outside the table picks the nearest end instead of failing: with four entries, -3 reads
// entry 0 and 7 reads entry 3.
template <size_t N> int32_t clampedEntry(const int32_t (&table)[N], int32_t index) {
    if (index < 0) index = 0;
    if (index >= static_cast<int32_t>(N)) index = static_cast<int32_t>(N) - 1;
    return table[index];
}

// Also called for records that are only half built, so it relies on pointers not yet set being
// null, which the FFmpeg free calls accept.
void freeRecord(VDecodeRecord* r) {
    sws_freeContext(r->scaler);
    av_free(r->outputBuffer);
    av_frame_free(&r->decodedFrame);
    av_frame_free(&r->outputFrame);
    av_packet_free(&r->packet);
    // Freeing the context closes it when it was opened; one that failed to open is only freed.
    avcodec_free_context(&r->context);
    delete r;
}

} // namespace

int32_t VDecodeIDFor(int32_t codeType) {
    return clampedEntry(g_VDecodeIDs, codeType);
}

int32_t PixelFormatFor(int32_t formatIndex) {
    return clampedEntry(g_PixelFormats, formatIndex);
}

VDecodeRecord* InitVDecode(int32_t codeType, int32_t width, int32_t height, int32_t outputFormatIndex) {
    auto* r = new (std::nothrow) VDecodeRecord;
    if (!r) return nullptr;
    r->codec = avcodec_find_decoder(static_cast<AVCodecID>(VDecodeIDFor(codeType)));
    if (!r->codec || !(r->context = avcodec_alloc_context3(r->codec))) {
        freeRecord(r);
        return nullptr;
    }
    // One thread and no output delay: each frame handed in gives its picture in the same call.
    r->context->thread_count = 1;
    r->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    r->opened = true;
    if (avcodec_open2(r->context, r->codec, nullptr) < 0) {
        r->opened = false;
        freeRecord(r);
        return nullptr;
    }
    r->decodedFrame = av_frame_alloc();
    r->outputFrame = av_frame_alloc();
    r->packet = av_packet_alloc();
    const AVPixelFormat format = static_cast<AVPixelFormat>(PixelFormatFor(outputFormatIndex));
    // Alignment 1 packs the rows without padding: 640 x 480 in RGB24 takes 921600 bytes, in
    // YUV420P 460800. A bad size gives a negative result, which the next test catches. The fill
    // further down must use the same alignment, or its planes would not fit the buffer.
    const int size = av_image_get_buffer_size(format, width, height, 1);
    if (!r->decodedFrame || !r->outputFrame || !r->packet || size <= 0 ||
        !(r->outputBuffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size))))) {
        freeRecord(r);
        return nullptr;
    }
    r->outputWidth = width;
    r->outputHeight = height;
    r->outputPixelFormat = format;
    if (av_image_fill_arrays(r->outputFrame->data, r->outputFrame->linesize, r->outputBuffer, format, width, height,
                             1) < 0) {
        freeRecord(r);
        return nullptr;
    }
    return r;
}

int32_t UnInitVDecode(VDecodeRecord* record) {
    if (!record) return -1;
    freeRecord(record);
    return 0;
}

// The picture handed back is the record's own buffer: the caller must not free it, and the next
// decoded frame overwrites it.
int32_t DecodeVideoFrame(VDecodeRecord* record, const uint8_t* data, int32_t length, uint8_t** picture,
                         int32_t* consumed) {
    // Cleared before anything can fail, so an early return leaves no stale pointer or count with
    // the caller.
    if (picture) *picture = nullptr;
    if (consumed) *consumed = 0;
    if (!data || length <= 0 || !record) return -1;
    VDecodeRecord& r = *record;
    // A copy with zeroed padding: the decoder may read past the end of its input.
    if (av_new_packet(r.packet, length) < 0) return -1;
    memcpy(r.packet->data, data, static_cast<size_t>(length));
    const int sent = avcodec_send_packet(r.context, r.packet);
    // The packet is emptied whether or not the send worked, ready for the next call; the decoder
    // holds its own reference to data it still needs.
    av_packet_unref(r.packet);
    // A decoder that wants more input before it has a picture also ends here, with -1 and nothing
    // consumed.
    if (sent < 0 || avcodec_receive_frame(r.context, r.decodedFrame) < 0) return -1;
    if (consumed) *consumed = length; // a packet sent is used whole

    const AVCodecContext& c = *r.context;
    // A scaler fits one source size and format, so a stream that changes from 640 x 480 to 1280 x
    // 720 gets a new one, while steady streams reuse theirs.
    if (!r.scaler || c.width != r.sourceWidth || c.height != r.sourceHeight || c.pix_fmt != r.sourcePixelFormat) {
        sws_freeContext(r.scaler);
        r.scaler =
            sws_getContext(c.width, c.height, c.pix_fmt, r.outputWidth, r.outputHeight,
                           static_cast<AVPixelFormat>(r.outputPixelFormat), kScaleFlags, nullptr, nullptr, nullptr);
        r.sourceWidth = c.width;
        r.sourceHeight = c.height;
        r.sourcePixelFormat = c.pix_fmt;
        if (!r.scaler) {
            r.sourcePixelFormat = -1;
            av_frame_unref(r.decodedFrame);
            if (consumed) *consumed = 0;
            return -1;
        }
        ++r.scalersMade;
    }
    const int rows = sws_scale(r.scaler, r.decodedFrame->data, r.decodedFrame->linesize, 0, r.sourceHeight,
                               r.outputFrame->data, r.outputFrame->linesize);
    // Given back before the result is looked at, so success and failure both release the decoder's
    // picture.
    av_frame_unref(r.decodedFrame);
    if (rows <= 0) {
        // The count was set when the packet was accepted; a failed conversion takes it back.
        if (consumed) *consumed = 0;
        return -1;
    }
    if (picture) *picture = r.outputBuffer;
    return 0;
}

// The two frames only point into the caller's memory and own none of it, so freeing them leaves
// both buffers alone. Both pictures must be packed without row padding, and the destination needs
// room for the whole result: 320 x 240 in RGB24 is 230400 bytes.
int32_t RescaleVideoFrame(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceFormatIndex,
                          uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                          int32_t destinationFormatIndex) {
    if (!source || !destination) return -1;
    const auto sourceFormat = static_cast<AVPixelFormat>(PixelFormatFor(sourceFormatIndex));
    const auto destinationFormat = static_cast<AVPixelFormat>(PixelFormatFor(destinationFormatIndex));
    SwsContext* scaler = sws_getContext(sourceWidth, sourceHeight, sourceFormat, destinationWidth, destinationHeight,
                                        destinationFormat, kScaleFlags, nullptr, nullptr, nullptr);
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    if (scaler && in && out &&
        av_image_fill_arrays(in->data, in->linesize, source, sourceFormat, sourceWidth, sourceHeight, 1) >= 0 &&
        av_image_fill_arrays(out->data, out->linesize, destination, destinationFormat, destinationWidth,
                             destinationHeight, 1) >= 0)
        sws_scale(scaler, in->data, in->linesize, 0, sourceHeight, out->data, out->linesize);
    av_frame_free(&in);
    av_frame_free(&out);
    sws_freeContext(scaler);
    return 0;
}

} // namespace vq::app::codec
