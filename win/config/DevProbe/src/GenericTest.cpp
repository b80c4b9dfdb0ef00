/*
 * Lays out the request datagram and checks a reply against it. The request string must be kept
 * until the reply comes, since matching compares the echoed bytes with it; passing is a separate
 * question, asked of a reply that matched.
 */
#include "devprobe/GenericTest.h"

#include <cstring>

namespace devprobe {
namespace {

constexpr size_t kTextAt = 8, kTextBytes = 64;
constexpr size_t kCommandAt = 72, kCommandBytes = 32;
constexpr size_t kEchoedFrom = 4;

void putWord(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i));
}

void putText(std::string& out, size_t at, size_t fieldBytes, const char* text) {
    if (!text) return;
    // A text of 70 characters keeps its first 63, and the zero fill already there ends it.
    std::memcpy(&out[at], text, strnlen(text, fieldBytes - 1));
}

} // namespace

std::string genericTestDatagram(uint32_t identifier, const char* text, const char* command) {
    std::string out(kGenericTestBytes, '\0');
    putWord(out, 0, kGenericTestVersion);
    putWord(out, 4, identifier);
    putText(out, kTextAt, kTextBytes, text);
    // A null or empty command is sent as "stop".
    putText(out, kCommandAt, kCommandBytes, command && *command ? command : kGenericTestCommand);
    return out;
}

bool answersGenericTest(const char* datagram, size_t length, const std::string& request) {
    // The sizes are tested first, so the comparison stays inside both buffers.
    return length == kGenericTestBytes && request.size() == kGenericTestBytes &&
           std::memcmp(datagram + kEchoedFrom, request.data() + kEchoedFrom, kGenericTestBytes - kEchoedFrom) == 0;
}

bool genericTestPassed(const char* answer) {
    return answer[0] == 0 && answer[1] == 0 && answer[2] == 0 && answer[3] == 0;
}

} // namespace devprobe
