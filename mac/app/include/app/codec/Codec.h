#pragma once
// Video decoding and scaling for the live view: make a decoder for a stream's code type, free it,
// decode one compressed frame into a picture of the decoder's fixed size and format, and convert
// one picture buffer into another of any size and format. Used from one frame thread per stream;
// nothing is shared between decoders.
//
// A namespace of its own: the Windows engine's decoding library exports other functions under
// the same names.
#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vq::app::codec {

// By code type: 0 MPEG-4 Part 2, 1 H.264 (libavcodec's identifiers).
extern const int32_t g_VDecodeIDs[2];
// By format index: 0 planar YUV 4:2:0, 1 packed RGB 8:8:8 (R first), 2 RGB 3:3:2 in a byte,
// 3 BGR 1:2:1 in a byte (libavutil's pixel formats).
extern const int32_t g_PixelFormats[4];

// The table entries with the index held to the table: below 0 is the first, past the end the last.
int32_t VDecodeIDFor(int32_t codeType);
int32_t PixelFormatFor(int32_t formatIndex);

// One decoder, owned by whoever InitVDecode gave it to, freed only by UnInitVDecode.
struct VDecodeRecord {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* decodedFrame = nullptr;
    AVFrame* outputFrame = nullptr; // planes laid over outputBuffer
    uint8_t* outputBuffer = nullptr;
    SwsContext* scaler = nullptr; // made at the first picture, re-made when the source changes
    bool opened = false;          // the context was opened and must be closed before it is freed
    int32_t sourceWidth = 0, sourceHeight = 0, sourcePixelFormat = -1;
    int32_t outputWidth = 0, outputHeight = 0, outputPixelFormat = -1;
    AVPacket* packet = nullptr;
    int32_t scalersMade = 0; // how often a scaler was made for this record
};

// A new decoder, or null when any step fails (what was made is freed).
VDecodeRecord* InitVDecode(int32_t codeType, int32_t width, int32_t height, int32_t outputFormatIndex);
// 0, or -1 for no record.
int32_t UnInitVDecode(VDecodeRecord* record);
// Decodes one frame of length bytes. 0 with *picture the output buffer (valid until the next
// decode on this record or its release) and *consumed the bytes the decoder used; -1 otherwise
// with *picture null and *consumed 0. Each out-argument is written only when given.
int32_t DecodeVideoFrame(VDecodeRecord* record, const uint8_t* data, int32_t length, uint8_t** picture,
                         int32_t* consumed);
// Converts and scales the contiguous picture at source into the contiguous destination; -1 when a
// buffer is missing, else 0 (also when no scaler could be made: the destination is then as it was).
int32_t RescaleVideoFrame(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceFormatIndex,
                          uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                          int32_t destinationFormatIndex);

} // namespace vq::app::codec
