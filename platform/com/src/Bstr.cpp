// BSTR storage: a 32-bit byte length, the UTF-16 units, a terminating zero unit. The BSTR points
// at the first unit.
#include "com/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kMaxUnits = (0x7FFFFFFFu - sizeof(uint32_t)) / sizeof(OLECHAR) - 1;

uint32_t* Header(BSTR b) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - sizeof(uint32_t));
}

UINT Units(const OLECHAR* text) {
    UINT n = 0;
    while (text[n] && n < kMaxUnits)
        ++n;
    return n;
}

} // namespace

COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxUnits) return nullptr;
    size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return nullptr;
    uint32_t byteLength = length * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR b = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(b, text, length * sizeof(OLECHAR));
    else
        std::memset(b, 0, length * sizeof(OLECHAR));
    b[length] = 0;
    return b;
}

COM_API BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, Units(text));
}

COM_API void SysFreeString(BSTR text) {
    if (text) std::free(Header(text));
}

COM_API UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, Header(text), sizeof byteLength);
    return byteLength / sizeof(OLECHAR);
}

namespace vq::com {

BSTR BstrFromU16(std::u16string_view text) {
    if (text.size() > kMaxUnits) return nullptr;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (b) std::memcpy(b, text.data(), text.size() * sizeof(OLECHAR));
    return b;
}

BSTR BstrFromAnsi(const char* text) {
    if (!text || !*text) return SysAllocStringLen(nullptr, 0);
    size_t len = std::strlen(text);
    if (len > 0x7FFFFFFFu) return nullptr;
    int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), nullptr, 0);
    if (units <= 0) return SysAllocStringLen(nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (!b) return nullptr;
    int written = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), b, units);
    if (written < units) {
        // The page could not convert all of it: keep what it gave, never stale memory.
        b[written > 0 ? written : 0] = 0;
        BSTR cut = SysAllocStringLen(b, written > 0 ? static_cast<UINT>(written) : 0);
        SysFreeString(b);
        return cut;
    }
    return b;
}

std::string AnsiFromBstr(BSTR text) {
    UINT units = SysStringLen(text);
    if (units == 0) return std::string();
    // A BSTR may hold zero units; the ANSI copy ends at the first one, as the receiving method sees it.
    UINT n = 0;
    while (n < units && text[n])
        ++n;
    if (n == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    int written = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::u16string U16FromBstr(BSTR text) {
    UINT units = SysStringLen(text);
    std::u16string out(units, u'\0');
    for (UINT i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    return out;
}

} // namespace vq::com
