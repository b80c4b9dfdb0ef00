// Resampling and colour conversion into 24-bit pixels, by libswscale.
extern "C" {
#include <libswscale/swscale.h>
}

#include "Internal.h"

namespace vq::gdi {
namespace {

// One context per thread, kept while the next call asks for the same conversion.
struct CachedContext {
    SwsContext* sws = nullptr;
    ~CachedContext() { sws_freeContext(sws); }
};
thread_local CachedContext cached;

} // namespace

bool ScaleToBgr(const View& src, int srcAvFormat, const View& dst, int swsFlags) {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return false;
    cached.sws = sws_getCachedContext(cached.sws, src.width, src.height, static_cast<AVPixelFormat>(srcAvFormat),
                                      dst.width, dst.height, AV_PIX_FMT_BGR24, swsFlags, nullptr, nullptr, nullptr);
    if (!cached.sws) return false;
    const uint8_t* in[4] = {src.bits, nullptr, nullptr, nullptr};
    const int inStrides[4] = {static_cast<int>(src.pitch), 0, 0, 0};
    uint8_t* out[4] = {dst.bits, nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(dst.pitch), 0, 0, 0};
    return sws_scale(cached.sws, in, inStrides, 0, src.height, out, outStrides) == dst.height;
}

int AvFormatBgr24() {
    return AV_PIX_FMT_BGR24;
}
int AvFormatYuyv422() {
    return AV_PIX_FMT_YUYV422;
}
int AvFormatUyvy422() {
    return AV_PIX_FMT_UYVY422;
}
int SwsArea() {
    return SWS_AREA;
}
int SwsBilinear() {
    return SWS_BILINEAR;
}
int SwsPoint() {
    return SWS_POINT;
}

} // namespace vq::gdi
