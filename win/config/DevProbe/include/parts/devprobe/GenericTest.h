// The generic configuration test's datagram (328 bytes, multi-byte numbers little-endian):
//   0    u32 version, 1          8    the caller's text, at most 63 bytes, zero-filled
//   4    u32 identifier, not 0   72   the command, at most 31 bytes, zero-filled
//   104  224 zero bytes
// A camera answers with the same bytes from offset 4 on; its first word 0 says it passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devprobe {

constexpr size_t kGenericTestBytes = 328;
constexpr uint32_t kGenericTestVersion = 1;
constexpr const char* kGenericTestCommand = "stop";

// The datagram (kGenericTestBytes long); texts longer than their fields are cut.
std::string genericTestDatagram(uint32_t identifier, const char* text, const char* command);

// Whether a received datagram answers the request: exactly its size, bytes 4 on the same.
bool answersGenericTest(const char* datagram, size_t length, const std::string& request);
// The first word of an answer is 0.
bool genericTestPassed(const char* answer);

} // namespace devprobe
