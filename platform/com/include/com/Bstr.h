// BSTR: a UTF-16 text with its length in front, as automation passes it. A null BSTR is a valid
// empty text everywhere. ANSI forms go through W32Compat's code page.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "com/ComTypes.h"

typedef OLECHAR* BSTR;

COM_API BSTR SysAllocString(const OLECHAR* text);
COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length); // text may be null: zeros
COM_API void SysFreeString(BSTR text);
COM_API UINT SysStringLen(BSTR text); // in UTF-16 units; 0 for null

namespace vq::com {

// A new BSTR from ANSI text in the current code page (null or "" give an empty BSTR); null
// only when memory runs out.
VQ_COM_API BSTR BstrFromAnsi(const char* text);
VQ_COM_API BSTR BstrFromU16(std::u16string_view text);
// The ANSI form of a BSTR; "" for null or empty. Characters the code page lacks become "?".
VQ_COM_API std::string AnsiFromBstr(BSTR text);
// The ANSI text of a zero-ended OLE text (empty for NULL).
VQ_COM_API std::string AnsiFromOle(LPCOLESTR text);
VQ_COM_API std::u16string U16FromBstr(BSTR text);

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : b_(BstrFromU16(text)) {}
    static Bstr FromAnsi(const char* text) { return Bstr(BstrFromAnsi(text), 0); }
    // Takes over a BSTR someone handed out (a result).
    static Bstr Adopt(BSTR text) { return Bstr(text, 0); }
    Bstr(const Bstr& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr& operator=(Bstr o) noexcept {
        std::swap(b_, o.b_);
        return *this;
    }
    ~Bstr() { SysFreeString(b_); }
    BSTR Get() const { return b_; }
    BSTR* Put() {
        SysFreeString(std::exchange(b_, nullptr));
        return &b_;
    }
    BSTR Detach() { return std::exchange(b_, nullptr); }
    UINT Length() const { return SysStringLen(b_); }
    std::u16string U16() const { return U16FromBstr(b_); }
    std::string Ansi() const { return AnsiFromBstr(b_); }

private:
    Bstr(BSTR b, int) : b_(b) {}
    BSTR b_ = nullptr;
};

} // namespace vq::com
