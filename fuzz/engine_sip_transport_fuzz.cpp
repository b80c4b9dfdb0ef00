// Datagrams, scrambled or not, as the engine's SIP thread receives them: through the transport
// layer's receive rule over a real datagram socket into the SIP stack, and back out through the
// send rule. The first input byte picks the buffer the layer is given and the code byte it sends
// with; the rest is the datagram. Nothing may crash or overrun, and what the send rule puts on the
// wire decodes back to what was sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sip/eXosip.h"

#include "CryptKit/CryptKit.h"
#include "engine/SipTransport.h" // last: its socket names are macros

namespace {

struct Fixture {
    int pair[2] = {-1, -1};
    eXosip_t* stack = nullptr;
    Fixture() {
        socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
        stack = eXosip_malloc();
        eXosip_init(stack);
        AttachSipTransport(stack);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    Fixture& f = fixture();
    if (f.pair[0] < 0 || !f.stack) return 0;
    const int32_t sizes[] = {static_cast<int32_t>(size) - 1, 6, 1, 65536};
    const int32_t bufferSize = sizes[data[0] & 3];
    uint32_t code = (data[0] & 4) ? 0x80u + ((data[0] >> 3) & 0x3F) : 0;
    SipTransportOption(SIP_TRANSPORT_SET_CODE_BYTE, &code, nullptr);
    const char* datagram = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    // In: the layer unscrambles into the stack's buffer, the stack reads what came.
    if (::send(f.pair[1], datagram, length, 0) != static_cast<ssize_t>(length)) return 0;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    const int32_t n = SipTransportRecvFrom(f.pair[0], buffer.data(), bufferSize, 0, nullptr, nullptr);
    if (n > bufferSize) abort();
    if (n > 0) eXosip_process_datagram(f.stack, buffer.data(), static_cast<size_t>(n), nullptr, 0);
    while (eXosip_event_t* e = eXosip_event_wait(f.stack, 0, 0))
        eXosip_event_free(e);

    // Out: n bytes leave as n + 1 when scrambling, and decode to the same bytes.
    const int32_t sent = SipTransportSend(f.pair[1], datagram, static_cast<int32_t>(length), 0);
    std::vector<char> wire(length + 8);
    const ssize_t got = ::recv(f.pair[0], wire.data(), wire.size(), 0);
    if (sent != static_cast<int32_t>(length)) abort();
    if (got != static_cast<ssize_t>(length + (code ? 1 : 0))) abort();
    if (code) {
        std::vector<char> plain(length);
        int32_t scrambled = 0, seen = 0;
        if (SipMessageDecode(wire.data(), static_cast<int32_t>(got), plain.data(), static_cast<int32_t>(length),
                             &scrambled, &seen) != static_cast<int32_t>(length) ||
            !scrambled || static_cast<uint32_t>(seen) != code || memcmp(plain.data(), datagram, length) != 0)
            abort();
    }
    return 0;
}
