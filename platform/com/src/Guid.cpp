// GUID text forms: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstdio>

#include "com/ComTypes.h"

namespace vq::com {

// The text is always 38 characters, upper-case and with braces, so buf has room for it and the
// terminator.
std::string GuidText(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

namespace {
int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// Accepts exactly the form GuidText writes, with hex digits in either case. The output is written
// only after the whole text has passed, so a failure leaves it untouched.
bool ParseGuid(const std::string& text, GUID* out) {
    static const char kForm[] = "{########-####-####-####-############}";
    if (text.size() != sizeof kForm - 1) return false;
    BYTE bytes[16];
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] != '#') {
            if (text[i] != kForm[i]) return false;
            continue;
        }
        int d = HexDigit(static_cast<unsigned char>(text[i]));
        if (d < 0) return false;
        // Two digits make a byte, the first being the high half: "4F" stores 0x40, then adds 0x0F.
        if (n % 2 == 0)
            bytes[n / 2] = static_cast<BYTE>(d << 4);
        else
            bytes[n / 2] |= static_cast<BYTE>(d);
        ++n;
    }
    // A null out makes this a pure check of the form.
    if (!out) return true;
    // Assembled by shifts, so the result is the same on any byte order: the digits 00020400 give
    // Data1 = 0x00020400.
    out->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    out->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    out->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        out->Data4[i] = bytes[8 + i];
    return true;
}

} // namespace vq::com

COM_API int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cch) {
    std::string text = vq::com::GuidText(guid);
    // The buffer needs 39 units, 38 characters and a terminator; with fewer, nothing is written
    // and 0 is returned.
    if (!buf || cch < static_cast<int>(text.size()) + 1) return 0;
    for (size_t i = 0; i < text.size(); ++i)
        buf[i] = static_cast<OLECHAR>(text[i]);
    buf[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

COM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    std::string narrow;
    // Stopping at 40 characters is enough: overlong text is then still longer than 38, and
    // ParseGuid refuses it by size. A null text stays empty and is refused the same way.
    for (const OLECHAR* p = text; p && *p && narrow.size() < 40; ++p) {
        if (*p > 0x7F) return CO_E_CLASSSTRING;
        narrow.push_back(static_cast<char>(*p));
    }
    return vq::com::ParseGuid(narrow, clsid) ? S_OK : CO_E_CLASSSTRING;
}
