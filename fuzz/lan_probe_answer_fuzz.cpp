// The LAN detection probe's answer check: the first four bytes are the probe's number, the rest
// the datagram. An answer is taken only when it is exactly one probe record of kind 0 and that
// number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session/MacSDKUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t probeNumber = 0;
    std::memcpy(&probeNumber, data, 4);
    const uint8_t* answer = data + 4;
    const size_t length = size - 4;
    if (vq::sdk::isLanProbeAnswer(answer, length, probeNumber)) {
        if (length != vq::sdk::kLanProbeSize) std::abort();
        const uint8_t le[8] = {0,
                               0,
                               0,
                               0,
                               uint8_t(probeNumber),
                               uint8_t(probeNumber >> 8),
                               uint8_t(probeNumber >> 16),
                               uint8_t(probeNumber >> 24)};
        if (std::memcmp(answer, le, 8) != 0) std::abort();
    }
    // Our own probe is never mistaken for an answer to itself.
    const auto probe = vq::sdk::buildLanProbe(probeNumber, {});
    if (vq::sdk::isLanProbeAnswer(probe.data(), probe.size(), probeNumber)) std::abort();
    return 0;
}
