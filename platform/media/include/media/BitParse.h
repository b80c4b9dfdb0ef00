// BitParse: frame information of H.264 (Annex B) and MPEG-4 part 2 elementary-stream frames, read
// from the bit stream itself: codec, whether the frame is a key frame, and the picture size from
// the H.264 sequence parameter set (cropping applied) or the MPEG-4 video object layer.
// Every read is bounds-checked; a damaged header gives an error code, never a read past the data.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define WBS_API extern "C" __attribute__((visibility("default")))
#else
#define WBS_API __attribute__((visibility("default")))
#endif

// Results.
#define WBS_OK 0
#define WBS_ERR_ARG (-1)        // missing pointer or negative length
#define WBS_ERR_NO_START (-2)   // no start code of the codec in the data
#define WBS_ERR_TRUNCATED (-3)  // a header ends before its last field
#define WBS_ERR_BAD_HEADER (-4) // a header field out of its range
#define WBS_ERR_HANDLE (-5)     // not a context made by WBS_InitVideoInfoContext

// Codec values (as the engine keeps them).
#define WBS_CODEC_MPEG4 0
#define WBS_CODEC_H264 1

// Frame kinds: 1 for a key frame (H.264: an IDR slice or a sequence parameter set; MPEG-4: an
// I-VOP), 0 for any other frame, negative while unknown.
#define WBS_KIND_OTHER 0
#define WBS_KIND_KEY 1

typedef struct WBS_VideoInfo {
    int32_t codec;     // WBS_CODEC_*, -1 unknown
    int32_t frameKind; // WBS_KIND_*, -1 unknown
    int32_t width;     // pixels, 0 until a sequence header was seen
    int32_t height;
} WBS_VideoInfo;

typedef struct WBS_Context* WBS_HANDLE;

// Frame kind of one H.264 frame (its NAL units up to the first slice). WBS_OK with *frameKind
// 0 or 1; otherwise an error code and *frameKind -1.
WBS_API int32_t WBS_H264QueryVideoFrameInfo(const uint8_t* data, int32_t length, int32_t* frameKind);
// The same for one MPEG-4 part 2 frame (its start codes up to the first VOP).
WBS_API int32_t WBS_Mpeg4QueryVideoFrameInfo(const uint8_t* data, int32_t length, int32_t* frameKind);

// A context that follows one stream: the codec is told by each frame's start code (00 00 00 01:
// H.264; 00 00 01 followed by 00 or B0 to B6: MPEG-4; 00 00 01 with any other byte: H.264) and
// the size is kept from the last sequence header. Init parses the first frame into *info (info
// may be NULL); NULL for bad arguments (or no memory).
WBS_API WBS_HANDLE WBS_InitVideoInfoContext(const uint8_t* data, int32_t length, WBS_VideoInfo* info);
// Parses a later frame of the stream into *info: WBS_OK when the frame's kind was found, else an
// error code (info then keeps the codec and size known so far, kind -1).
WBS_API int32_t WBS_QueryVideoInfoContext(WBS_HANDLE context, const uint8_t* data, int32_t length, WBS_VideoInfo* info);
WBS_API int32_t WBS_DestroyVideoInfoContext(WBS_HANDLE context);

WBS_API const char* WBS_ErrorName(int32_t code);
