/*
 * Converts between UTF-16 and code pages in two passes: the first call measures the result, the
 * second fills a buffer of that size. Utf8FromOle and OleFromUtf8 are the same conversions fixed
 * to UTF-8.
 */
#include <vector>

#include "Internal.h"

namespace vq::com::internal {

std::u16string Widen(UINT codePage, const char* text, size_t length) {
    // The conversion calls take an int length, so anything above 0x7FFFFFFF is refused before the
    // cast could turn it negative.
    if (!text || length == 0 || length > 0x7FFFFFFF) return std::u16string();
    int n = static_cast<int>(length);
    int units = MultiByteToWideChar(codePage, 0, text, n, nullptr, 0);
    if (units <= 0) return std::u16string();
    std::vector<WCHAR> buf(static_cast<size_t>(units));
    int written = MultiByteToWideChar(codePage, 0, text, n, buf.data(), units);
    // A failed second pass gives an empty string, not a buffer of zeros.
    return std::u16string(buf.begin(), buf.begin() + (written > 0 ? written : 0));
}

std::string Narrow(UINT codePage, const OLECHAR* text, size_t units) {
    if (!text || units == 0 || units > 0x7FFFFFFF) return std::string();
    int n = static_cast<int>(units);
    int bytes = WideCharToMultiByte(codePage, 0, text, n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    int written = WideCharToMultiByte(codePage, 0, text, n, out.data(), bytes, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string Utf8FromOle(LPCOLESTR text) {
    // A null text leaves n at 0, which Narrow turns into "".
    size_t n = 0;
    while (text && text[n] && n < 0x7FFFFFFF)
        ++n;
    return Narrow(CP_UTF8, text, n);
}

std::u16string OleFromUtf8(const std::string& text) {
    return Widen(CP_UTF8, text.data(), text.size());
}

} // namespace vq::com::internal
