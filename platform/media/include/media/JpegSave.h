// JpegSave: a 4:2:0 picture written as a baseline JPEG file (4:2:0 sampling, quality 90).
// The file appears only when it was written whole: the data goes to a temporary name beside it,
// every write and the close are checked, and the temporary file is renamed at the end or removed.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define JPEGSAVE_API extern "C" __attribute__((visibility("default")))
#else
#define JPEGSAVE_API __attribute__((visibility("default")))
#endif

#define JPEGSAVE_OK 0
#define JPEGSAVE_ERR_ARG (-1)    // missing name or picture, size out of range
#define JPEGSAVE_ERR_ENCODE (-2) // the JPEG coder failed
#define JPEGSAVE_ERR_OPEN (-3)   // no file can be made in that folder, or the target is no regular file
#define JPEGSAVE_ERR_WRITE (-4)  // a write or the close failed
#define JPEGSAVE_ERR_RENAME (-5) // the finished file cannot take its name

// picture: contiguous planar 4:2:0, width x height luma bytes then the Cb and Cr planes of
// ((width + 1) / 2) x ((height + 1) / 2) bytes. flags is reserved (0). JPEGSAVE_OK when written.
JPEGSAVE_API int32_t YUV420PToJpegFile(const char* fileName, const uint8_t* picture, int32_t width, int32_t height,
                                       int32_t flags);

JPEGSAVE_API const char* JpegSaveErrorName(int32_t code);
