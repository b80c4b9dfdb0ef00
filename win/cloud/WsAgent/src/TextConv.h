// Texts between the caller's code page and UTF-8, the wire's, through W32Compat's converters, so
// that calls on several threads with different code pages stay independent.
#pragma once

#include <cstdint>
#include <string>

namespace vq::wsagent {

// A byte sequence the page lacks becomes "?" (from the page) or U+FFFD (from malformed UTF-8).
std::string toUtf8(uint32_t codePage, const char* text);
std::string fromUtf8(uint32_t codePage, const char* utf8);

} // namespace vq::wsagent
