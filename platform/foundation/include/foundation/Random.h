#pragma once
// Cryptographic random bytes, UUIDs and strict UTF-8 validation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq {

// Fills buf with bytes from the kernel's CSPRNG. Returns false only if the kernel refused.
bool randomBytes(void* buf, size_t len);
uint32_t random32();
// `bytes` random bytes as lower-case hex (nonces, cnonces).
std::string randomHex(size_t bytes);
// A random (version 4) UUID, 16 bytes.
std::array<uint8_t, 16> uuid16();
// Upper-case canonical text form: 8-4-4-4-12 hex digits.
std::string uuidString(const std::array<uint8_t, 16>& u);
// True when s is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s);
// Length (1 to 4) of the well-formed UTF-8 sequence at s[i], with its code point in *cp; 0 when
// the bytes there are not one (i must be below s.size()).
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t* cp);

} // namespace vq
