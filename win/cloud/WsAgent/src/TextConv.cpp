/*
 * Converts text between a code page and UTF-8 by way of UTF-16, calling each converter once to
 * measure and once to fill.
 */
#include "TextConv.h"

#include <climits>
#include <cstring>
#include <vector>

#include "w32/windows.h"

namespace vq::wsagent {

namespace {

std::string convert(uint32_t from, uint32_t to, const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // The converters take int lengths and treat a length of 0 as an error, so empty, null and
    // oversized texts return early as "".
    if (length == 0 || length > INT_MAX / 2) return {};
    const int n = static_cast<int>(length);
    const int units = MultiByteToWideChar(from, 0, text, n, nullptr, 0);
    if (units <= 0) return {};
    std::vector<WCHAR> wide(static_cast<size_t>(units));
    MultiByteToWideChar(from, 0, text, n, wide.data(), units);
    const int bytes = WideCharToMultiByte(to, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    // The explicit length n means no terminator is counted in bytes.
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(to, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace

std::string toUtf8(uint32_t codePage, const char* text) {
    return convert(codePage, CP_UTF8, text);
}

std::string fromUtf8(uint32_t codePage, const char* utf8) {
    return convert(CP_UTF8, codePage, utf8);
}

} // namespace vq::wsagent
