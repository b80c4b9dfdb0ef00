/*
 * Creates COM controls in a parent window and calls their methods by dispatch id. A ComHost makes
 * ComSites, each of which owns one hosted control, turns ControlArgs into automation arguments and
 * holds at most one event connection. Callers get their host from CurrentControlHost, which is the
 * COM one unless a ScopedControlHost has put another in its place.
 */
#include "shell/ControlHost.h"

#include "com/Bstr.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "shell/ControlCodes.h"

namespace app {

ControlArg ControlArg::Long(int32_t v) {
    ControlArg a;
    a.kind = Kind::Long;
    a.l = v;
    return a;
}
ControlArg ControlArg::ULong(uint32_t v) {
    ControlArg a;
    a.kind = Kind::ULong;
    a.ul = v;
    return a;
}
ControlArg ControlArg::Text(const char* v) {
    ControlArg a;
    a.kind = Kind::Text;
    // A std::string cannot be built from null, so null becomes an empty text.
    a.text = v ? v : "";
    return a;
}

namespace {

using vq::com::ComPtr;
using vq::com::host::HostedControl;

class ComSite : public ControlSite {
public:
    explicit ComSite(std::unique_ptr<HostedControl> control) : control_(std::move(control)) {}
    ~ComSite() override { Destroy(); }

    HRESULT Invoke(DISPID id, WORD flags, const std::vector<ControlArg>& args, ControlResultKind kind,
                   ControlValue* result) override {
        IDispatch* target = control_ ? control_->Dispatch() : nullptr;
        if (!target) return E_UNEXPECTED;
        // Automation passes the arguments last first; texts become BSTRs through the ANSI code page.
        std::vector<vq::com::host::Arg> given;
        given.reserve(args.size());
        for (const ControlArg& a : args) {
            switch (a.kind) {
            case ControlArg::Kind::Long:
                given.push_back(vq::com::host::Arg::Long(a.l));
                break;
            case ControlArg::Kind::ULong:
                given.push_back(vq::com::host::Arg::ULong(a.ul));
                break;
            case ControlArg::Kind::Text:
                given.push_back(vq::com::host::Arg::AnsiText(a.text.c_str()));
                break;
            }
        }
        // Arguments a, b, c go out as c, b, a. given stays in scope until Invoke has returned.
        std::vector<VARIANT> reversed;
        reversed.reserve(given.size());
        for (auto it = given.rbegin(); it != given.rend(); ++it)
            reversed.push_back(it->Variant());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        vq::com::host::Result out;
        const HRESULT hr =
            target->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.value, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        // The type must match exactly, with no conversion, and is checked even if the caller
        // passes no result.
        if (kind == ControlResultKind::Long) {
            if (out.value.vt != VT_I4) return DISP_E_TYPEMISMATCH;
            if (result) result->l = out.value.lVal;
        } else {
            if (out.value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            if (result) result->text = vq::com::AnsiFromBstr(out.value.bstrVal);
        }
        return S_OK;
    }

    HRESULT Advise(IDispatch* sink) override {
        if (!control_ || !control_->Dispatch()) return E_UNEXPECTED;
        if (!sink) return E_POINTER;
        // One cookie is kept, so an earlier connection is dropped before its cookie is
        // overwritten; otherwise it could no longer be ended.
        Unadvise();
        const HRESULT hr = vq::com::host::Advise(control_->Unknown(), kControlEventsIid, sink, &cookie_);
        // Cookie 0 stands for not advised, which is what Unadvise tests.
        if (FAILED(hr)) cookie_ = 0;
        return hr;
    }
    HRESULT Unadvise() override {
        if (!cookie_ || !control_ || !control_->Dispatch()) return S_FALSE;
        const HRESULT hr = vq::com::host::Unadvise(control_->Unknown(), kControlEventsIid, cookie_);
        cookie_ = 0;
        return hr;
    }
    BOOL Move(const RECT& rect) override { return control_ ? control_->Move(rect) : FALSE; }
    HWND Window() const override { return control_ ? control_->Window() : nullptr; }
    void Destroy() override {
        if (!control_) return;
        // Unadvise needs the control, so it comes before the reset. A second call finds no control
        // and does nothing, which lets the destructor call this as well.
        Unadvise();
        control_.reset();
    }

private:
    std::unique_ptr<HostedControl> control_;
    DWORD cookie_ = 0;
};

// A class is made only from a module registered by absolute path: a bare name would be looked up
// along the library search path, where anything could stand in for it.
bool RegisteredByAbsolutePath(REFCLSID clsid) {
    std::string path;
    // The empty value name reads the key's default value, where the module path is registered.
    return vq::com::RegistryTree::Instance().GetValue(
               HKCR_ROOT "\\CLSID\\" + vq::com::GuidText(clsid) + "\\InprocServer32", "", &path) &&
           !path.empty() && path[0] == '/';
}

class ComHost : public ControlHost {
public:
    HRESULT CreateSite(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                       std::unique_ptr<ControlSite>* out) override {
        if (!out) return E_POINTER;
        // Cleared first, so a failure leaves the caller with no site rather than an old one.
        out->reset();
        if (!RegisteredByAbsolutePath(clsid)) return REGDB_E_CLASSNOTREG;
        std::unique_ptr<HostedControl> control;
        const HRESULT hr = HostedControl::CreateIn(clsid, parent, controlId, rect, &control);
        if (FAILED(hr)) return hr;
        *out = std::make_unique<ComSite>(std::move(control));
        return S_OK;
    }
    bool CanCreate(REFCLSID clsid) override {
        if (!RegisteredByAbsolutePath(clsid)) return false;
        // Finds out by really making an object, which is released again on return.
        ComPtr<IUnknown> object;
        return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid())) &&
               object;
    }
};

// Null means the COM host.
ControlHost* g_current = nullptr;

} // namespace

ControlHost& ComControlHost() {
    static ComHost host;
    return host;
}

ControlHost& CurrentControlHost() {
    return g_current ? *g_current : ComControlHost();
}

// Scopes may nest, each putting back the host it found, so they have to end in reverse order. host
// must outlive its scope.
ScopedControlHost::ScopedControlHost(ControlHost& host) : previous_(g_current) {
    g_current = &host;
}
ScopedControlHost::~ScopedControlHost() {
    g_current = previous_;
}

} // namespace app
