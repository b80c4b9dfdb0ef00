#include "Internal.h"

namespace vq::com::internal {

std::string Utf8FromOle(LPCOLESTR text) {
    if (!text) return std::string();
    size_t n = 0;
    while (text[n] && n < 0x7FFFFFFF)
        ++n;
    if (n == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    int written = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::u16string OleFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > 0x7FFFFFFF) return std::u16string();
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return std::u16string();
    std::u16string out(static_cast<size_t>(units), u'\0');
    int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      reinterpret_cast<LPWSTR>(out.data()), units);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

} // namespace vq::com::internal
