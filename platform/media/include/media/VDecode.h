// VDecode: one compressed H.264 or MPEG-4 part 2 frame in, one 4:2:0 picture of the decoder's
// output size out; scaling between picture sizes and rotation of 4:2:0 pictures in place.
//
// Pictures are contiguous planar YUV 4:2:0: width x height luma bytes, then the Cb and the Cr
// plane of ((width + 1) / 2) x ((height + 1) / 2) bytes each, no row padding.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define VDEC_API extern "C" __attribute__((visibility("default")))
#else
#define VDEC_API __attribute__((visibility("default")))
#endif

// Results.
#define VDEC_OK 0
#define VDEC_ERR_ARG (-1)    // missing pointer, size or mode out of range
#define VDEC_ERR_HANDLE (-2) // not a decoder made by InitVDecode
#define VDEC_ERR_MEMORY (-3)
#define VDEC_ERR_DECODE (-4)     // the decoder refused the data
#define VDEC_ERR_NO_PICTURE (-5) // the data gave no picture (yet)
#define VDEC_ERR_SCALE (-6)      // no scaler for these sizes

#define VDEC_CODEC_MPEG4 0
#define VDEC_CODEC_H264 1
#define VDEC_FORMAT_YUV420P 0

// Rotation modes: 1 clockwise by the angle, 2 anticlockwise by the angle (90, 180 or 270);
// 3 upside down (top-bottom flip) and 4 mirror (left-right flip) ignore the angle. 0 leaves the
// picture as it is. After a quarter turn the picture is height x width.
#define VDEC_ROTATE_NONE 0
#define VDEC_ROTATE_CLOCKWISE 1
#define VDEC_ROTATE_ANTICLOCKWISE 2
#define VDEC_ROTATE_FLIP 3
#define VDEC_ROTATE_MIRROR 4

typedef struct VDecoder* VDEC_HANDLE;

typedef struct VDecodeFrameInfo {
    int32_t keyFrame; // 1 when the last decoded frame was a key frame
    int32_t width;    // its coded size (before scaling to the output size)
    int32_t height;
} VDecodeFrameInfo;

// Bytes of a 4:2:0 picture of that size.
static inline int32_t VDecodePictureSize(int32_t width, int32_t height) {
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

// A decoder for codec (VDEC_CODEC_*) with output pictures of width x height (1 to 16384) in
// format VDEC_FORMAT_YUV420P; NULL when any of them is out of range or the codec cannot open.
VDEC_API VDEC_HANDLE InitVDecode(int32_t codec, int32_t width, int32_t height, int32_t outputFormat);
VDEC_API int32_t UnInitVDecode(VDEC_HANDLE decoder);

// Decodes one frame. On VDEC_OK *picture points at the output picture (valid until the next call
// on this decoder) and *usedBytes is the length consumed; otherwise *picture is NULL and
// *usedBytes 0. flags is reserved (0).
VDEC_API int32_t DecodeVideoFrameEx(VDEC_HANDLE decoder, const uint8_t* data, int32_t length, uint8_t** picture,
                                    int32_t* usedBytes, int32_t flags);
// What the last decode gave: VDEC_ERR_NO_PICTURE when it gave no picture.
VDEC_API int32_t QueryVideoFrameInfoEx(VDEC_HANDLE decoder, VDecodeFrameInfo* info);

// Scales one picture into another buffer; both formats VDEC_FORMAT_YUV420P. The scaler for a
// pair of sizes is kept per thread for the next call.
VDEC_API int32_t RescaleVideoFrame(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                   int32_t sourceFormat, uint8_t* destination, int32_t destinationWidth,
                                   int32_t destinationHeight, int32_t destinationFormat);
// Rotates a width x height picture in place (modes above); flags is reserved (0).
VDEC_API int32_t YUV420PRotate(int32_t mode, int32_t angle, int32_t flags, uint8_t* picture, int32_t width,
                               int32_t height);

VDEC_API const char* VDecodeErrorName(int32_t code);
