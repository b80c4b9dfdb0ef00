// A camera's answer body as the engine's readers take it into a request block's reply area. The
// first byte picks the operation (bit 7: INFO, the rest an index into the operations that read
// something); the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/CameraCommands.h"

namespace {

constexpr int32_t kMessageReads[] = {1, 3, 5, 7, 9, 17, 19, 21, 23, 25, 33, 35, 36, 39, 40, 2};
constexpr int32_t kInfoReads[] = {1, 3, 7, 9, 17, 19, 21, 8};

template <size_t N> void terminated(const char (&text)[N]) {
    if (strnlen(text, N) >= N) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const bool info = data[0] & 0x80;
    const size_t pick = data[0] & 0x7F;
    const char* body = reinterpret_cast<const char*>(data + 1);
    if (info) {
        static InfoBlock b;
        memset(&b, 0, sizeof b);
        b.head.operation = kInfoReads[pick % std::size(kInfoReads)];
        const int32_t r = ParseCameraReply(SIP_COMMAND_INFO, &b.head, body, size - 1);
        if ((r != 0 && r != -1) || b.head.replyValid != (r == 0 ? 1 : 0)) abort();
        terminated(b.reply.text);
        return 0;
    }
    static MessageBlock b;
    memset(&b, 0, sizeof b);
    b.head.operation = kMessageReads[pick % std::size(kMessageReads)];
    const int32_t r = ParseCameraReply(SIP_COMMAND_MESSAGE, &b.head, body, size - 1);
    if ((r != 0 && r != -1) || b.head.replyValid != (r == 0 ? 1 : 0)) abort();
    if (r != 0) return 0;
    switch (b.head.operation) {
    case 19:
        terminated(b.reply.motionAlert.startTime);
        terminated(b.reply.motionAlert.stopTime);
        break;
    case 23:
        terminated(b.reply.firmware.manufacturer);
        terminated(b.reply.firmware.currentVersion);
        break;
    case 33:
        terminated(b.reply.digitalLine.startTime);
        terminated(b.reply.digitalLine.stopTime);
        break;
    case 36:
        terminated(b.reply.text);
        break;
    case 39:
        terminated(b.reply.recordingList.itemLines);
        break;
    default:
        break;
    }
    return 0;
}
