// How the application's windows reach the camera control: a ControlHost makes a ControlSite for
// a class id in a parent window with a control id and rectangle; the site invokes the control by
// dispid, advises one event sink, moves and is destroyed. The production host creates the class
// through the COM layer (its InprocServer32 entry, loaded by that absolute path), in-place
// activates it in the window and calls it through IDispatch; tests put a fake host in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/Dispatch.h"

namespace app {

// One argument as the application passes it: a 32-bit signed or unsigned number, or a text in
// the ANSI code page.
struct ControlArg {
    enum class Kind { Long, ULong, Text };
    Kind kind = Kind::Long;
    int32_t l = 0;
    uint32_t ul = 0;
    std::string text;

    static ControlArg Long(int32_t v);
    static ControlArg ULong(uint32_t v);
    static ControlArg Text(const char* v); // null is passed as ""
};

enum class ControlResultKind { Long, Text };

struct ControlValue {
    int32_t l = 0;
    std::string text; // ANSI code page
};

class ControlSite {
public:
    virtual ~ControlSite() = default;
    // Calls member id with flags (DISPATCH_METHOD) and args in calling order; S_OK and the result
    // in *result, else the failure of the call itself (control gone, call refused, a result of
    // another kind than asked).
    virtual HRESULT Invoke(DISPID id, WORD flags, const std::vector<ControlArg>& args, ControlResultKind kind,
                           ControlValue* result) = 0;
    // One sink for the control's events interface at a time; the site holds a reference.
    virtual HRESULT Advise(IDispatch* sink) = 0;
    virtual HRESULT Unadvise() = 0;
    virtual BOOL Move(const RECT& rect) = 0;
    // The control's window; null once destroyed.
    virtual HWND Window() const = 0;
    // Unadvises, closes the control and lets it go; every later call fails.
    virtual void Destroy() = 0;
};

class ControlHost {
public:
    virtual ~ControlHost() = default;
    virtual HRESULT CreateSite(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                               std::unique_ptr<ControlSite>* out) = 0;
    // Whether an object of the class can be made (the start-up check): made for IUnknown and let go.
    virtual bool CanCreate(REFCLSID clsid) = 0;
};

// The COM layer's host (the thread must have an apartment).
ControlHost& ComControlHost();
// The host the windows use: the COM layer's unless a test set another.
ControlHost& CurrentControlHost();

// Puts host in place for a scope and the previous one back.
class ScopedControlHost {
public:
    explicit ScopedControlHost(ControlHost& host);
    ~ScopedControlHost();
    ScopedControlHost(const ScopedControlHost&) = delete;
    ScopedControlHost& operator=(const ScopedControlHost&) = delete;

private:
    ControlHost* previous_;
};

} // namespace app
