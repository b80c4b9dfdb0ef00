// Any datagram: the decoder must not overrun, and what it accepts re-encodes to a message that
// decodes to the same fields.
#include <cstdint>
#include <cstdlib>

#include "stun/NatTypeTest.h"
#include "stun/StunMessage.h"

using namespace vq::stun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StunMessage m;
    if (decodeStunMessage(data, size, &m) == StunParseError::Ok) {
        std::vector<uint8_t> again = encodeStunMessage(m);
        StunMessage m2;
        if (decodeStunMessage(again.data(), again.size(), &m2) != StunParseError::Ok) std::abort();
        if (encodeStunMessage(m2) != again) std::abort();
    }
    // The engine takes the same bytes as an answer at every step it can be in.
    NatTypeTest t(StunAddress{0x7f000001, 3478}, 0x7f000001, 4000);
    t.start(0);
    t.onDatagram(StunAddress{0x7f000001, 3478}, data, size, 1);
    t.onTimer(5000);
    return 0;
}
