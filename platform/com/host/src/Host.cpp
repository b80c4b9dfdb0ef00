#include "comhost/Host.h"

#include <chrono>

#include "com/Dispatch.h"

namespace vq::com::host {

HRESULT LoadAndRegister(const std::string& path, std::shared_ptr<LoadedModule>* out) {
    HRESULT hr = LoadedModule::Load(path, out);
    if (FAILED(hr)) return hr;
    return (*out)->DllRegisterServer();
}

Arg Arg::Long(int32_t v) {
    Arg a;
    a.v_.vt = VT_I4;
    a.v_.lVal = v;
    return a;
}
Arg Arg::ULong(uint32_t v) {
    Arg a;
    a.v_.vt = VT_UI4;
    a.v_.ulVal = v;
    return a;
}
Arg Arg::Short(int16_t v) {
    Arg a;
    a.v_.vt = VT_I2;
    a.v_.iVal = v;
    return a;
}
Arg Arg::Bool(bool v) {
    Arg a;
    a.v_.vt = VT_BOOL;
    a.v_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
}
Arg Arg::Text(std::u16string_view v) {
    Arg a;
    a.v_.vt = VT_BSTR;
    a.v_.bstrVal = BstrFromU16(v);
    return a;
}
Arg Arg::AnsiText(const char* v) {
    Arg a;
    a.v_.vt = VT_BSTR;
    a.v_.bstrVal = BstrFromAnsi(v);
    return a;
}
Arg Arg::NullText() {
    Arg a;
    a.v_.vt = VT_BSTR;
    a.v_.bstrVal = nullptr;
    return a;
}
Arg Arg::Bytes(BYTE* v) {
    Arg a;
    a.v_.vt = VT_BYREF | VT_UI1;
    a.v_.pbVal = v;
    return a;
}
Arg Arg::Raw(const VARIANT& v) {
    Arg a;
    VariantCopy(&a.v_, &v);
    return a;
}
Arg::Arg(const Arg& o) : Arg() {
    VariantCopy(&v_, &o.v_);
}
Arg& Arg::operator=(const Arg& o) {
    VariantCopy(&v_, &o.v_);
    return *this;
}
Arg::~Arg() {
    VariantClear(&v_);
}

HRESULT Invoke(IDispatch* target, DISPID id, const std::vector<Arg>& args, Result* result, UINT* argError) {
    if (!target) return E_POINTER;
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(it->Variant());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return target->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                          result ? &result->value : nullptr, nullptr, argError);
}

HRESULT InvokeByName(IDispatch* target, const char* name, const std::vector<Arg>& args, Result* result,
                     DISPID* resolved) {
    if (!target || !name) return E_POINTER;
    Bstr ole = Bstr::FromAnsi(name);
    LPOLESTR names[1] = {ole.Get()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = target->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (resolved) *resolved = id;
    if (FAILED(hr)) return hr;
    return Invoke(target, id, args, result);
}

RecordingSink::RecordingSink(REFIID events) : ComObject(LayerModule()), events_(events) {}

void* RecordingSink::FindExtraInterface(REFIID iid) {
    return IsEqualIID(iid, events_) ? static_cast<IDispatch*>(this) : nullptr;
}

std::vector<RecordedEvent> RecordingSink::Events() const {
    std::lock_guard<std::mutex> lock(m_);
    return events_heard_;
}

bool RecordingSink::WaitForCount(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return events_heard_.size() >= count; });
}

HRESULT RecordingSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT RecordingSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}
HRESULT RecordingSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

HRESULT RecordingSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    RecordedEvent e;
    e.dispid = id;
    e.threadId = GetCurrentThreadId();
    UINT count = params ? params->cArgs : 0;
    for (UINT i = 0; i < count && params->rgvarg; ++i) {
        const VARIANT& given = params->rgvarg[count - 1 - i];
        RecordedArg a;
        a.vt = given.vt;
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(VariantCopyInd(&v, &given))) {
            switch (v.vt) {
            case VT_BSTR:
                a.text = U16FromBstr(v.bstrVal);
                a.nullText = v.bstrVal == nullptr;
                break;
            case VT_I2:
                a.number = v.iVal;
                break;
            case VT_I4:
                a.number = v.lVal;
                break;
            case VT_UI4:
                a.number = v.ulVal;
                break;
            case VT_UI1:
                a.number = v.bVal;
                break;
            case VT_BOOL:
                a.number = v.boolVal;
                break;
            case VT_ERROR:
                a.number = v.scode;
                break;
            default:
                break;
            }
            VariantClear(&v);
        }
        e.args.push_back(std::move(a));
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        events_heard_.push_back(std::move(e));
    }
    changed_.notify_all();
    return S_OK;
}

namespace {
HRESULT FindPoint(IUnknown* source, REFIID events, IConnectionPoint** point) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (FAILED(hr)) return hr;
    return container->FindConnectionPoint(events, point);
}
} // namespace

HRESULT Advise(IUnknown* source, REFIID events, IUnknown* sink, DWORD* cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindPoint(source, events, point.Put());
    if (FAILED(hr)) return hr;
    return point->Advise(sink, cookie);
}

HRESULT Unadvise(IUnknown* source, REFIID events, DWORD cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindPoint(source, events, point.Put());
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}

} // namespace vq::com::host
