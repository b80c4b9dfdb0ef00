/*
 * Converts text between UTF-8 and the local character set, falling back to the input itself, cut
 * to kLocalTextBytes - 1 bytes, when the conversion fails or yields an empty string.
 */
#include "devsetup/LocalText.h"

#include "TextCodec/TextCodec.h"

namespace devsetup {
namespace {

std::string convert(const std::string& text, int (*conversion)(const char*, char*, int, int*)) {
    char buffer[kLocalTextBytes] = {};
    if (conversion(text.c_str(), buffer, sizeof buffer, nullptr) > 0 && buffer[0]) return buffer;
    return text.substr(0, kLocalTextBytes - 1);
}

} // namespace

std::string utf8ToLocal(const std::string& utf8) {
    return convert(utf8, UTF8ToLocalCharSet);
}

std::string localToUtf8(const std::string& local) {
    return convert(local, LocalCharSetToUTF8);
}

} // namespace devsetup
