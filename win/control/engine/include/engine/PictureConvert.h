// The pixel work of the DirectDraw output: 4:2:0 pictures (luma w x h, then the first chroma plane
// and the second, w/2 x h/2 each; VDecode's pictures hold Cb then Cr) into packed YUV surface lines,
// into 24-bit RGB, and an RGB colour as a packed YUV pair.
#pragma once

#include <cstddef>
#include <cstdint>

// Packed YUV surface formats.
enum class PackedYuv { Yuy2, Uyvy };

// Writes every line of a surface of surfaceWidth x surfaceHeight pixels (even width) from a picture
// of width x height (positive, even, not larger than the surface): Y0 U Y1 V (YUY2) or U Y0 V Y1
// (UYVY) for each pixel pair, 0 for pairs beyond the picture. Only the pixels of each line are
// written, never the bytes between a line's end and the pitch.
void PackYuv420(const uint8_t* picture, int32_t width, int32_t height, uint8_t* surface, int32_t surfaceWidth,
                int32_t surfaceHeight, size_t pitch, PackedYuv format);

// The coefficient sets of ConvertYuv420ToRgb24, each (a, b, c, d) in 1/1024:
// 0: the ITU-R BT.601 studio-range factors without luma scaling; 1: analogue YUV; 2: full-range
// YCbCr (JPEG); 3: none (grey).
constexpr int32_t kRgbCoefficientSets = 4;

// Fills output (width x height x 3 bytes, top line first) with B, G, R per pixel. C1 is the second
// chroma plane (Cr) and C2 the first (Cb); a non-zero chromaOrder swaps them. With the set's
// (a, b, c, d): R = Y + (b C1 >> 10), G = Y - (c C1 >> 10) - (a C2 >> 10), B = Y + (d C2 >> 10), each
// limited to 0-255, and a luma sample of 0 gives black. Nothing is done unless width and height are
// positive and even and the set is known.
void ConvertYuv420ToRgb24(const uint8_t* picture, uint8_t* output, int32_t width, int32_t height, int32_t chromaOrder,
                          int32_t coefficientSet);

// Y = 0.29 R + 0.59 G + 0.14 B, U = 128 - 0.14 R - 0.29 G + 0.43 B, V = 0.36 R + 128 - 0.29 G - 0.07 B,
// each limited to 0-255 and truncated; colour is a COLORREF (R in the low byte). The value's bytes
// in memory order are Y U Y V for YUY2 and U Y V Y for UYVY.
uint32_t RgbToPackedYuv(uint32_t colour, PackedYuv format);
