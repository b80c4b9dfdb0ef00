// BSTR storage: a 32-bit byte length, the UTF-16 units, a terminating zero unit. The BSTR points
// at the first unit.
#include "com/Bstr.h"

#include "Internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// The cap keeps the whole block, prefix and terminator included, within 0x7FFFFFFF bytes:
// 1073741820 units need 4 + 1073741821 * 2 = 2147483646.
constexpr UINT kMaxUnits = (0x7FFFFFFFu - sizeof(uint32_t)) / sizeof(OLECHAR) - 1;

// Valid only for a non-null BSTR made here, since it steps back over the length prefix to the
// start of the malloc block.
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

// The prefix counts bytes without the terminator: 3 units give a 12-byte block and a stored length
// of 6. Zero units inside the text are copied like any other, and a null text gives zero-filled
// units.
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

// Reads the prefix instead of scanning, so zero units inside the text count and a null BSTR has
// length 0.
COM_API UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, Header(text), sizeof byteLength);
    return byteLength / sizeof(OLECHAR);
}

namespace vq::com {

BSTR BstrFromU16(std::u16string_view text) {
    // Checked at full size_t width, before the cast to UINT could cut a large size down to a small
    // one.
    if (text.size() > kMaxUnits) return nullptr;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (b) std::memcpy(b, text.data(), text.size() * sizeof(OLECHAR));
    return b;
}

BSTR BstrFromAnsi(const char* text) {
    // Null and empty text both give an empty BSTR that is not null, so a null result means
    // failure, as FireEvent takes it.
    if (!text || !*text) return SysAllocStringLen(nullptr, 0);
    return BstrFromU16(internal::Widen(CP_ACP, text, std::strlen(text)));
}

std::string AnsiFromBstr(BSTR text) {
    // A BSTR may hold zero units; the ANSI copy ends at the first one, as the receiving method sees it.
    UINT units = SysStringLen(text), n = 0;
    while (n < units && text[n])
        ++n;
    return internal::Narrow(CP_ACP, text, n);
}

std::string AnsiFromOle(LPCOLESTR text) {
    size_t n = 0;
    // A null text stops the loop at once, so n stays 0.
    while (text && text[n] && n < 0x7FFFFFFF)
        ++n;
    return internal::Narrow(CP_ACP, text, n);
}

// Unlike AnsiFromBstr, this keeps zero units inside the text, because it copies by the stored
// length.
std::u16string U16FromBstr(BSTR text) {
    UINT units = SysStringLen(text);
    std::u16string out(units, u'\0');
    for (UINT i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(text[i]);
    return out;
}

} // namespace vq::com
