// Arbitrary bytes through BitParse: both frame-kind queries, a stream context fed the input as two
// frames, and the input as the body of an H.264 sequence parameter set and of an MPEG-4 video
// object layer, so the header readers see it past their start codes. Results must stay in range.
#include "media/BitParse.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkRanges(const WBS_VideoInfo& info) {
    check(info.codec >= -1 && info.codec <= 1);
    check(info.frameKind >= -1 && info.frameKind <= 1);
    check(info.width >= 0 && info.width <= 65536 && info.height >= 0 && info.height <= 131072);
    check((info.width == 0) == (info.height == 0));
}

void checkInfo(std::int32_t result, const WBS_VideoInfo& info) {
    checkRanges(info);
    check((result == WBS_OK) == (info.frameKind >= 0));
}

void throughContext(const std::uint8_t* data, std::int32_t size) {
    const std::int32_t half = size / 2;
    WBS_VideoInfo info{};
    WBS_HANDLE c = WBS_InitVideoInfoContext(data, half, &info);
    check(c != nullptr);
    checkRanges(info);
    checkInfo(WBS_QueryVideoInfoContext(c, data + half, size - half, &info), info);
    check(WBS_DestroyVideoInfoContext(c) == WBS_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t none = 0;
    if (size > (1u << 20)) return 0;
    const std::uint8_t* p = size ? data : &none;
    const auto n = static_cast<std::int32_t>(size);
    for (auto query : {WBS_H264QueryVideoFrameInfo, WBS_Mpeg4QueryVideoFrameInfo}) {
        std::int32_t kind = 7;
        const std::int32_t r = query(p, n, &kind);
        check(r == WBS_OK ? (kind == 0 || kind == 1) : kind == -1);
    }
    throughContext(p, n);
    for (const std::vector<std::uint8_t>& start :
         {std::vector<std::uint8_t>{0, 0, 0, 1, 0x67}, std::vector<std::uint8_t>{0, 0, 1, 0x00, 0, 0, 1, 0x20}}) {
        std::vector<std::uint8_t> unit = start;
        unit.insert(unit.end(), p, p + size);
        WBS_VideoInfo info{};
        WBS_HANDLE c = WBS_InitVideoInfoContext(unit.data(), static_cast<std::int32_t>(unit.size()), &info);
        check(c != nullptr);
        check(info.frameKind >= 0); // the start code in front is a frame start
        checkRanges(info);
        check(WBS_DestroyVideoInfoContext(c) == WBS_OK);
    }
    return 0;
}
