/*
 * Turns late-bound automation calls into calls of plain C++ handlers. A DispatchTable lists the
 * members; GetIDsOfNames maps a name to its id, and Invoke finds the entry, converts the arguments
 * into DispArgs, runs the handler on the object and packs its DispValue into a VARIANT. Deref and
 * Coerce do the conversion, first resolving a reference, then checking that the value fits the
 * declared kind.
 */
#include "com/Dispatch.h"

#include <limits>
#include <new>

#include "Internal.h"

namespace vq::com {

// Folds only A to Z, so the outcome does not depend on the locale; other characters must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Accepts ASCII names of up to 255 characters; the 256th makes it fail. After a failure out may
// hold the part read so far, so callers must look at the result first.
bool NameFromOle(LPCOLESTR name, std::string* out) {
    out->clear();
    if (!name) return false;
    // Member names are short; anything longer than this is no name of ours.
    constexpr size_t kMaxName = 255;
    for (; *name; ++name) {
        if (*name > 0x7F || out->size() >= kMaxName) return false;
        out->push_back(static_cast<char>(*name));
    }
    return true;
}

DispatchTable::DispatchTable(std::vector<DispEntry> entries) : entries_(std::move(entries)) {}

const DispEntry* DispatchTable::Find(DISPID id) const {
    return internal::FindDispid(entries_, id);
}

const DispEntry* DispatchTable::Find(std::string_view name) const {
    return internal::FindName(entries_, name);
}

HRESULT DispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Every id is set to unknown first, so names that are not resolved are marked even when the
    // first one is found.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    std::string name;
    const DispEntry* e = NameFromOle(names[0], &name) ? Find(name) : nullptr;
    if (!e) return DISP_E_UNKNOWNNAME;
    ids[0] = e->dispid;
    // Names after the first stand for arguments, which are not supported: ids[0] is still filled
    // in, but the call as a whole reports an unknown name.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

namespace {

// The value behind a by-reference argument, one level deep, as hosts pass variables.
bool Deref(const VARIANT& in, VARIANT* out) {
    // A plain value is passed through as it is, and so is a byte pointer, because kBytes wants the
    // address and not the byte behind it.
    if (!(in.vt & VT_BYREF) || in.vt == (VT_BYREF | VT_UI1)) {
        *out = in;
        return true;
    }
    if (!in.byref) return false;
    // Dropping the flag leaves the kind pointed to: 0x4002 becomes VT_I2 and the value is read
    // through piVal.
    VARTYPE base = static_cast<VARTYPE>(in.vt & ~VT_BYREF);
    VariantInit(out);
    out->vt = base;
    switch (base) {
    case VT_I2:
        out->iVal = *in.piVal;
        return true;
    case VT_I4:
        out->lVal = *in.plVal;
        return true;
    case VT_UI4:
        out->ulVal = *in.pulVal;
        return true;
    case VT_BOOL:
        out->boolVal = *in.pboolVal;
        return true;
    case VT_BSTR:
        // Borrowed from the caller, as is anything else copied here, so the result must not be
        // passed to VariantClear.
        out->bstrVal = *in.pbstrVal;
        return true;
    case VT_VARIANT: {
        // One level only: a variant that refers to further variants is no argument of ours.
        const VARIANT& inner = *in.pvarVal;
        if ((inner.vt & VT_BYREF) && inner.vt != (VT_BYREF | VT_UI1)) return false;
        *out = inner;
        return true;
    }
    default:
        return false;
    }
}

// Converts one argument to the declared kind; false when it cannot be.
bool Coerce(const VARIANT& given, VARTYPE kind, DispArgs::Arg& arg) {
    VARIANT v;
    if (!Deref(given, &v)) return false;
    arg.kind = kind;
    // 64 bits hold every signed and unsigned 32-bit value, so the range checks below compare true
    // values.
    int64_t n = 0;
    bool number = true;
    switch (v.vt) {
    case VT_I2:
        n = v.iVal;
        break;
    case VT_I4:
        n = v.lVal;
        break;
    case VT_UI1:
        n = v.bVal;
        break;
    case VT_UI4:
        n = v.ulVal;
        break;
    case VT_BOOL:
        // Any non-zero boolVal counts as true and becomes -1, the value of VARIANT_TRUE.
        n = v.boolVal ? -1 : 0;
        break;
    default:
        number = false;
    }
    switch (kind) {
    case kLong:
        // A VT_UI4 of 3000000000 is refused here, though it would fit kULong.
        if (!number || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
        arg.l = static_cast<int32_t>(n);
        return true;
    case kULong:
        // A negative number is refused instead of wrapping: a VT_I4 of -1 does not become
        // 4294967295. A BOOL is not taken as an unsigned number at all.
        if (!number || v.vt == VT_BOOL || n < 0 || n > std::numeric_limits<uint32_t>::max()) return false;
        arg.ul = static_cast<uint32_t>(n);
        return true;
    case kText:
        if (v.vt != VT_BSTR) return false;
        arg.text = AnsiFromBstr(v.bstrVal);
        return true;
    case kBytes:
        if (v.vt != (VT_BYREF | VT_UI1)) return false;
        // Only the address is taken, so the handler works directly on the caller's buffer.
        arg.bytes = v.pbVal;
        return true;
    default:
        return false;
    }
}

} // namespace

HRESULT DispatchTable::Invoke(void* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              UINT* argError) const {
    const DispEntry* e = Find(id);
    if (!e || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    UINT count = params ? params->cArgs : 0;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (count != e->params.size()) return DISP_E_BADPARAMCOUNT;
    if (count && !params->rgvarg) return E_INVALIDARG;
    try {
        DispArgs args;
        args.Items().resize(count);
        for (UINT i = 0; i < count; ++i) {
            // With three arguments, declared parameter 0 is read from rgvarg[2]. The index
            // reported through argError is this position in rgvarg, not the declared one.
            UINT at = count - 1 - i; // arguments arrive last first
            if (!Coerce(params->rgvarg[at], e->params[i], args.Items()[i])) {
                if (argError) *argError = at;
                return DISP_E_TYPEMISMATCH;
            }
        }
        // Checked after the conversion, so a member without a handler still reports wrong
        // arguments first.
        if (!e->handler) return E_NOTIMPL;
        DispValue value;
        e->handler(object, args, value);
        if (result) {
            // The caller's result must be an initialised VARIANT, since whatever it holds is freed
            // here.
            VariantClear(result);
            switch (e->result) {
            case kULong:
                result->vt = VT_UI4;
                result->ulVal = value.ul;
                break;
            case kText:
                result->bstrVal = BstrFromAnsi(value.text.c_str());
                // The kind is set only after this check, so a failed allocation leaves the result
                // empty and not marked as a string.
                if (!result->bstrVal) return E_OUTOFMEMORY;
                result->vt = VT_BSTR;
                break;
            default:
                result->vt = VT_I4;
                result->lVal = value.l;
                break;
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        // No exception from a handler may cross the COM boundary, so the rest become a plain
        // HRESULT.
        return DISP_E_EXCEPTION;
    }
}

} // namespace vq::com
