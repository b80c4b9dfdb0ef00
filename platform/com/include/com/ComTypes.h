// The COM and OLE basics the Windows code of this tree uses: result codes, GUIDs and the small
// types of automation. Names follow Windows so that code reads as written for it.
#pragma once

#include <w32/windows.h>
#include <w32/wintypes.h>

#include <cstdint>
#include <cstring>
#include <string>

// Keeps a symbol exported even when the library is built with hidden visibility.
#define VQ_COM_API __attribute__((visibility("default")))
#define COM_API extern "C" VQ_COM_API
// Already contains the HRESULT return type, so a declaration continues directly with the
// function's name.
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT
#define STDMETHODCALLTYPE

// IID and CATID are aliases of one type: the compiler does not notice when one is passed for the
// other, and functions cannot be overloaded on them.
typedef GUID IID;
typedef GUID CATID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const CATID& REFCATID;
typedef LONG SCODE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef DWORD LCID;
// Signed, because automation reserves negative ids for standard members.
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// Only the sign bit decides, so S_FALSE (1) counts as success. Code that must tell it from S_OK
// has to compare explicitly.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// MAKE_HRESULT(1, 7, 5) gives 0x80070005, which is E_ACCESSDENIED. Nothing is masked, so a code
// above 0xFFFF would spill into the facility bits.
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
// Wraps a Win32 error in facility 7: 1114 (0x45A) becomes 0x8007045A. Zero stays S_OK, and a value
// that is already a failing HRESULT passes unchanged. x is evaluated twice, so it must have no
// side effects.
#define HRESULT_FROM_WIN32(x)                                                                                          \
    ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)((((uint32_t)(x)) & 0x0000FFFFu) | 0x80070000u))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
// This and the next two are Win32 errors in wrapped form: 0x57 is 87, so E_INVALIDARG equals
// HRESULT_FROM_WIN32(87).
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_READREGDB ((HRESULT)0x80040150u)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151u)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8u)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)

// SELFREG_E_TYPELIB and CONNECT_E_NOCONNECTION share the value 0x80040200. Codes of this facility
// have a meaning only together with the interface or function that returned them, so they cannot
// both be cases of one switch.
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200u)
#define SELFREG_E_CLASS ((HRESULT)0x80040201u)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200u)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202u)

#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
// Also used as a value: a VT_ERROR argument holding this code stands for an optional parameter
// left out.
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007u)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801Cu)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801Du)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802Bu)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4Au)

#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114u
#endif

#define LOCALE_NEUTRAL 0x0000u
// The sublanguage sits from bit 10 upwards: 2 << 10 is 0x0800 for the system default, and 1 << 10
// is 0x0400 for the user default.
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u

// Comparing bytes is enough because a GUID has no padding: 4 + 2 + 2 + 8 fill its 16 bytes.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}

// Identifiers published with the interfaces and categories they name.
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// As inline variables these have a single definition across all the sources that include the
// header, so references such as ICatRegister::kIid can bind to them without duplicate symbols.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_PSDispatch = {0x00020420, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// Differs from the container's id only in the last digit of the first field, 6 instead of 4, so
// the two are easily confused.
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr CLSID CLSID_StdComponentCategoriesMgr = {0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ICatRegister = {0x0002E012, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// A class claims this category, or the next, through an entry under its Implemented Categories
// key. The two ids differ only in the last digit of the first field.
inline constexpr CATID CATID_SafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr CATID CATID_SafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into buf (39 units with the terminator); the length
// written with the terminator, 0 when cch is too small.
COM_API int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cch);
// Reads exactly that form (braces required, hex digits of either case); CO_E_CLASSSTRING otherwise.
COM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

namespace vq::com {
// The same forms as 8-bit text, as the registry tree keeps them.
VQ_COM_API std::string GuidText(REFGUID guid);
VQ_COM_API bool ParseGuid(const std::string& text, GUID* guid);
} // namespace vq::com
