// Event sinks of hosted controls: an IDispatch that hands each event to its dialog's sink map.
#include <memory>

#include "afx/Dialog.h"
#include "com/Dispatch.h"

namespace afx {
namespace {

// The argument at index (first 0): arguments come last first; a by-reference variant is followed.
const VARIANT* argAt(const DISPPARAMS* params, UINT index) {
    // With three arguments, index 0 reads rgvarg[2] and index 2 reads rgvarg[0]. An index past the
    // count gives nullptr, which the readers below treat as a missing argument.
    if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
    const VARIANT* v = &params->rgvarg[params->cArgs - 1 - index];
    // One level of reference is followed, and the pointer inside may itself be null, so callers
    // must test the result.
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    return v;
}

// Integer kinds, by value or by reference.
bool integerOf(const VARIANT* v, int64_t* out) {
    if (!v) return false;
    const bool byRef = (v->vt & VT_BYREF) != 0;
    // The by-reference members share storage with byref, so this one test covers each pointer read
    // in the switch.
    if (byRef && !v->byref) return false;
    switch (v->vt & ~VT_BYREF) {
    case VT_I2:
        *out = byRef ? *v->piVal : v->iVal;
        return true;
    case VT_BOOL:
        *out = byRef ? *v->pboolVal : v->boolVal;
        return true;
    case VT_I4:
        *out = byRef ? *v->plVal : v->lVal;
        return true;
    case VT_ERROR:
        *out = byRef ? *v->pscode : v->scode;
        return true;
    case VT_UI4:
        *out = byRef ? *v->pulVal : v->ulVal;
        return true;
    case VT_UI1:
        *out = byRef ? *v->pbVal : v->bVal;
        return true;
    default:
        return false;
    }
}

// The range is checked in 64 bits before the cast, so an out-of-range value is refused instead of
// wrapped. On failure *out is left as it was.
template <class T> bool narrow(const DISPPARAMS* params, UINT index, T* out, int64_t low, int64_t high) {
    int64_t value = 0;
    if (!integerOf(argAt(params, index), &value) || value < low || value > high) return false;
    *out = static_cast<T>(value);
    return true;
}

class EventSink : public vq::com::ComObject<IDispatch> {
public:
    EventSink(std::shared_ptr<CDialog*> target, UINT controlId, REFIID events)
        : ComObject(vq::com::LayerModule()), target_(std::move(target)), controlId_(controlId), events_(events) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        CDialog* dialog = *target_;
        // The sink shares a pointer to the dialog's slot, not the dialog itself, so it can outlive
        // the dialog. Once the slot is null, events are accepted and ignored.
        if (!dialog) return S_OK;
        const HRESULT hr = dialog->OnEvent(controlId_, id, params);
        return hr == DISP_E_MEMBERNOTFOUND ? S_OK : hr; // events nobody maps are dropped
    }

private:
    // A source that asks for its own event interface gets the same IDispatch pointer, since Invoke
    // handles events by their number.
    void* FindExtraInterface(REFIID iid) override {
        return IsEqualIID(iid, events_) ? static_cast<IDispatch*>(this) : nullptr;
    }
    std::shared_ptr<CDialog*> target_;
    UINT controlId_;
    IID events_;
};

} // namespace

bool EventArg(const DISPPARAMS* params, UINT index, LONG* out) {
    // For example, 4294967295 from a VT_UI4 passes the check and becomes -1 in the LONG.
    return narrow(params, index, out, INT32_MIN, UINT32_MAX); // an unsigned 32-bit value keeps its bits
}
bool EventArg(const DISPPARAMS* params, UINT index, SHORT* out) {
    return narrow(params, index, out, INT16_MIN, INT16_MAX);
}
bool EventArg(const DISPPARAMS* params, UINT index, ULONG* out) {
    // The lower bound admits negative signed values: -1 becomes 4294967295.
    return narrow(params, index, out, INT32_MIN, UINT32_MAX);
}
bool EventArg(const DISPPARAMS* params, UINT index, BYTE* out) {
    return narrow(params, index, out, 0, 255);
}
bool EventArg(const DISPPARAMS* params, UINT index, BSTR* out) {
    const VARIANT* v = argAt(params, index);
    if (!v) return false;
    // Only the pointer is handed over, not a copy. The string still belongs to the event's
    // arguments: don't free it, and copy it to keep it past the event.
    if (v->vt == VT_BSTR) {
        *out = v->bstrVal;
        return true;
    }
    if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) {
        *out = *v->pbstrVal;
        return true;
    }
    return false;
}

} // namespace afx

IDispatch* CDialog::CreateEventSink(UINT controlId, REFIID events) {
    auto* sink = new afx::EventSink(m_sinkTarget, controlId, events);
    // This reference is the caller's, who must release it.
    sink->AddRef();
    return sink;
}
