// The body of a SIP server's answer to REGISTER as the engine's SIP thread reads it (SipIpAddr and
// SipPort) and keeps the first address and port. The input is split at its first NUL into two
// answers, given one after the other.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/SipThreadParts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    char address[kIpTextSize], port[kSipPortTextSize];
    const int32_t found = ReadRegisterAnswerBody(text, size, address, sizeof address, port, sizeof port);
    if (found < 0 || found > 3 || strnlen(address, sizeof address) >= sizeof address ||
        strnlen(port, sizeof port) >= sizeof port)
        abort();
    static SipThreadContext sip;
    memset(&sip, 0, sizeof sip);
    const char* nul = size ? static_cast<const char*>(memchr(text, 0, size)) : nullptr;
    const size_t first = nul ? static_cast<size_t>(nul - text) : size;
    if (size) NoteRegistrationAddress(sip, text, first);
    if (nul) NoteRegistrationAddress(sip, nul + 1, size - first - 1);
    if (strnlen(sip.registrationAddress, sizeof sip.registrationAddress) >= sizeof sip.registrationAddress) abort();
    return 0;
}
