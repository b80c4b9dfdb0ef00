/*
 * Sets up, clears and copies VARIANT values. Ownership follows the type: a plain string or
 * interface pointer belongs to its VARIANT, while a value with VT_BYREF only points at storage
 * owned elsewhere. VariantCopy clears the target before filling it, and VariantCopyInd follows
 * references first and then leaves the copying to VariantCopy.
 */
#include "com/Variant.h"

#include "com/Dispatch.h"

namespace {

// VT_EMPTY and VT_NULL have no storage to refer to, so they are valid only without VT_BYREF.
// VT_VARIANT is the reverse and is valid only by reference.
bool KnownKind(VARTYPE vt) {
    switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_NULL:
        return (vt & VT_BYREF) == 0;
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI4:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return true;
    case VT_VARIANT:
        return (vt & VT_BYREF) != 0;
    default:
        return false;
    }
}

} // namespace

COM_API void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->byref = nullptr;
}

COM_API HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!KnownKind(v->vt)) return DISP_E_BADVARTYPE;
    // The switch sees the whole type with its VT_BYREF bit, so a referenced string or interface
    // matches no case and is not freed.
    switch (v->vt) {
    case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
    case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
    case VT_DISPATCH:
        if (v->pdispVal) v->pdispVal->Release();
        break;
    default:
        break;
    }
    VariantInit(v);
    return S_OK;
}

COM_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    // Checked before the target is cleared, so a source of unknown type leaves dst unchanged.
    if (!KnownKind(src->vt)) return DISP_E_BADVARTYPE;
    if (dst == src) return S_OK;
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) return hr;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Copying by length keeps null characters inside the string. If memory runs out, dst is
        // left as VT_EMPTY.
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
        // Both interface kinds go through punkVal, which shares its storage with pdispVal. The
        // added reference is the one VariantClear on dst will release.
        src->punkVal->AddRef();
    }
    *dst = copy;
    return S_OK;
}

COM_API HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dst, src);
    if (!KnownKind(src->vt)) return DISP_E_BADVARTYPE;
    if (!src->byref) return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    switch (src->vt & ~VT_BYREF) {
    case VT_VARIANT:
        // The inner VARIANT may itself be a reference, so the call repeats until it reaches a
        // plain value.
        return VariantCopyInd(dst, src->pvarVal);
    case VT_I2:
        value.iVal = *src->piVal;
        break;
    case VT_I4:
        value.lVal = *src->plVal;
        break;
    case VT_UI1:
        value.bVal = *src->pbVal;
        break;
    case VT_UI4:
        value.ulVal = *src->pulVal;
        break;
    case VT_BOOL:
        value.boolVal = *src->pboolVal;
        break;
    case VT_ERROR:
        value.scode = *src->pscode;
        break;
    case VT_BSTR:
        value.bstrVal = *src->pbstrVal;
        break;
    case VT_UNKNOWN:
        value.punkVal = *reinterpret_cast<IUnknown**>(src->byref);
        break;
    case VT_DISPATCH:
        value.pdispVal = *reinterpret_cast<IDispatch**>(src->byref);
        break;
    }
    value.vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    // value only borrows the string or interface; VariantCopy gives dst its own copy or reference,
    // so value must not be cleared here.
    return VariantCopy(dst, &value);
}
