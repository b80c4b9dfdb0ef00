// A camera's SDP answer as the engine reads it: ParseSdpText hands the text to libosip2,
// ParseAnswerSdp reads what it parsed. Nothing may fault; a usable answer names dotted addresses and ports in range,
// and every text stays inside its field.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/Calls.h"

namespace {

void checkText(const char* text, size_t capacity) {
    if (strnlen(text, capacity) >= capacity) std::abort();
}

void checkAddress(const char* text) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1 || a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sdp_message_t* sdp = ParseSdpText(reinterpret_cast<const char*>(data), size);
    if (sdp) {
        AnswerSdp out;
        const int32_t r = ParseAnswerSdp(sdp, &out);
        if (r > 0 || r < -13 || r == -5 || r == -7) std::abort();
        checkText(out.sessionAddress, sizeof out.sessionAddress);
        checkText(out.version, sizeof out.version);
        checkText(out.videoAddress, sizeof out.videoAddress);
        checkText(out.videoCodec, sizeof out.videoCodec);
        checkText(out.audioAddress, sizeof out.audioAddress);
        checkText(out.audioCodec, sizeof out.audioCodec);
        checkText(out.videoSecurityInfo, sizeof out.videoSecurityInfo);
        if (r == ANSWER_OK) {
            checkAddress(out.sessionAddress);
            if (out.videoPort) checkAddress(out.videoAddress);
            if (out.audioPort) checkAddress(out.audioAddress);
            if (out.videoPort < 0 || out.videoPort > 65535 || out.audioPort < 0 || out.audioPort > 65535) std::abort();
            if (!out.videoPort && !out.audioPort) std::abort();
            if (out.fres < 0 || out.fres > 3 || out.quality < 1 || out.quality > 5 || out.pTime < 0) std::abort();
            int32_t w = 0, h = 0;
            FrameSizeToResolution(out.frameSizeIndex, &w, &h);
            if (w <= 0 || h <= 0) std::abort();
        }
        sdp_message_free(sdp);
    }
    return 0;
}
