/*
 * Turns, flips or mirrors a contiguous 4:2:0 picture in place, treating luma and both chroma
 * planes alike. YUV420PRotate checks the arguments, reduces the two turning modes to a count of
 * clockwise quarters and lays three Plane views over the caller's buffer. Flips, mirrors and half
 * turns swap bytes within each plane, while quarter turns are built in a per-thread scratch buffer
 * and copied back. After a quarter turn the caller must read the picture as height by width.
 */
#include "media/VDecode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::int32_t kMaxSide = 16384;
constexpr int kTile = 16; // transposition works in tiles that stay in the cache

struct Plane {
    std::uint8_t* data;
    int w, h;
};

void flipRows(const Plane& p) {
    // The middle row of an odd height stays where it is.
    for (int top = 0, bottom = p.h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(p.data + static_cast<std::size_t>(top) * p.w, p.data + static_cast<std::size_t>(top + 1) * p.w,
                         p.data + static_cast<std::size_t>(bottom) * p.w);
}

void mirrorRows(const Plane& p) {
    for (int y = 0; y < p.h; ++y)
        std::reverse(p.data + static_cast<std::size_t>(y) * p.w, p.data + static_cast<std::size_t>(y + 1) * p.w);
}

void halfTurn(const Plane& p) {
    std::reverse(p.data, p.data + static_cast<std::size_t>(p.w) * p.h);
}

// src is w x h; dst becomes h x w, turned a quarter clockwise or anticlockwise.
template <bool Clockwise> void quarterTurn(const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
    // With w 3 and h 2, rows abc and def become da, eb, fc clockwise and cf, be, ad anticlockwise.
    for (int y0 = 0; y0 < w; y0 += kTile)
        for (int x0 = 0; x0 < h; x0 += kTile) {
            const int y1 = std::min(y0 + kTile, w), x1 = std::min(x0 + kTile, h);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* d = dst + static_cast<std::size_t>(y) * h;
                for (int x = x0; x < x1; ++x)
                    d[x] = Clockwise ? src[static_cast<std::size_t>(h - 1 - x) * w + y]
                                     : src[static_cast<std::size_t>(x) * w + (w - 1 - y)];
            }
        }
}

// Only grows, so a thread keeps room for the largest picture it has given a quarter turn.
thread_local std::vector<std::uint8_t> scratch;

} // namespace

VDEC_API int32_t YUV420PRotate(int32_t mode, int32_t angle, int32_t /*flags*/, uint8_t* picture, int32_t width,
                               int32_t height) {
    if (!picture || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return VDEC_ERR_ARG;
    int quarters = 0; // clockwise
    switch (mode) {
    case VDEC_ROTATE_NONE:
        return VDEC_OK;
    case VDEC_ROTATE_FLIP:
    case VDEC_ROTATE_MIRROR:
        break;
    case VDEC_ROTATE_CLOCKWISE:
    case VDEC_ROTATE_ANTICLOCKWISE:
        if (angle != 90 && angle != 180 && angle != 270) return VDEC_ERR_ARG;
        // Anticlockwise 90 becomes 3 clockwise quarters, and anticlockwise 270 becomes 1.
        quarters = mode == VDEC_ROTATE_CLOCKWISE ? angle / 90 : 4 - angle / 90;
        break;
    default:
        return VDEC_ERR_ARG;
    }
    // Chroma sides round up: a 5 by 3 picture has 3 by 2 chroma planes, 15 + 6 + 6 = 27 bytes in
    // all.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = static_cast<std::size_t>(cw) * ch;
    const Plane planes[3] = {{picture, width, height}, {picture + luma, cw, ch}, {picture + luma + chroma, cw, ch}};
    if (mode == VDEC_ROTATE_FLIP || mode == VDEC_ROTATE_MIRROR) {
        for (const auto& p : planes)
            (mode == VDEC_ROTATE_FLIP ? flipRows : mirrorRows)(p);
        return VDEC_OK;
    }
    if (quarters == 2) {
        for (const auto& p : planes)
            halfTurn(p);
        return VDEC_OK;
    }
    const std::size_t total = luma + 2 * chroma;
    try {
        if (scratch.size() < total) scratch.resize(total);
    } catch (const std::bad_alloc&) {
        return VDEC_ERR_MEMORY;
    }
    for (const auto& p : planes) {
        // A turned plane keeps its byte count, so it has the same offset in scratch as in the
        // picture.
        std::uint8_t* dst = scratch.data() + (p.data - picture);
        (quarters == 1 ? quarterTurn<true> : quarterTurn<false>)(p.data, p.w, p.h, dst);
    }
    std::memcpy(picture, scratch.data(), total);
    return VDEC_OK;
}
