// VARIANT as automation passes arguments and results. The layer knows the kinds the Windows
// code uses: 16- and 32-bit integers, unsigned 32-bit, BOOL, SCODE, BSTR, bytes, and those by
// reference; other kinds are refused with DISP_E_BADVARTYPE.
#pragma once

#include "com/Bstr.h"
#include "com/Unknown.h"

typedef uint16_t VARTYPE;
typedef SHORT VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_BYREF = 0x4000,
};

struct IDispatch;

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        ULONG ulVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        ULONG* pulVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        struct tagVARIANT* pvarVal;
        void* byref;
    };
} VARIANT, VARIANTARG;

typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg; // the arguments in reverse order: the last one first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO;

COM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (its BSTR, its interface reference) and leaves it empty.
COM_API HRESULT VariantClear(VARIANT* v);
// dst is cleared first; by-reference kinds copy the reference.
COM_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// As VariantCopy, but a by-reference kind becomes a copy of the value it points to.
COM_API HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src);
