// SIP datagrams as they arrive: decode must stay inside its buffers, and what it decodes encodes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CryptKit/CryptKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const char* in = reinterpret_cast<const char*>(data);
    const int32_t n = static_cast<int32_t>(size);
    std::vector<char> plain(size);
    int32_t scrambled = -1, code = -1;
    int32_t got = SipMessageDecode(in, n, plain.data(), n, &scrambled, &code);
    if (data[0] >= 0xC0) {
        if (got != -1 || scrambled != 0 || code != 0) abort();
        return 0;
    }
    if (got != (data[0] >= 0x80 ? n - 1 : n)) abort();
    if (scrambled == 1 && got > 0 && static_cast<uint8_t>(plain[0]) < 0x80) {
        // A scrambled datagram whose plain text starts like SIP encodes back to the same bytes.
        std::vector<char> again(size);
        if (SipMessageEncode(code, plain.data(), got, again.data(), n) != n) abort();
        if (memcmp(again.data(), data, size) != 0) abort();
    }
    // A cut destination never receives more than its size.
    char small[4];
    int32_t cut = SipMessageDecode(in, n, small, sizeof small, nullptr, nullptr);
    if (cut > static_cast<int32_t>(sizeof small)) abort();
    return 0;
}
