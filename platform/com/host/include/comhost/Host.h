// What a host does with a COM module, for tests and for the programs that embed the control:
// load and register it, create a control in a parent window on a user-interface thread, advise a
// sink that records the events it hears, and invoke methods by dispid or by name with arguments
// given in calling order.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/ComApi.h"
#include "com/ConnectionPoint.h"
#include "com/Loader.h"
#include "com/Ole.h"
#include "comwnd/Wnd.h"

namespace vq::com::host {

// COM on the calling thread (single-threaded apartment) for the object's lifetime.
class Apartment {
public:
    Apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~Apartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// Sets W32Compat's ANSI code page (936 or 1252) for a scope, as a host configured for another
// locale runs the control, and puts the previous one back.
class AnsiCodePage {
public:
    explicit AnsiCodePage(UINT codePage) : previous_(GetACP()) { W32SetACP(codePage); }
    ~AnsiCodePage() { W32SetACP(previous_); }
    AnsiCodePage(const AnsiCodePage&) = delete;
    AnsiCodePage& operator=(const AnsiCodePage&) = delete;

private:
    UINT previous_;
};

// Loads the module (its start runs) and calls its DllRegisterServer: the load's failure, else the
// registration's HRESULT. *out holds the module also when the registration failed.
HRESULT LoadAndRegister(const std::string& path, std::shared_ptr<LoadedModule>* out);

// A thread with a message loop and a single-threaded apartment, on which a host's windows and
// controls live; messages sent to its windows from other threads are handled there.
class UiThread {
public:
    UiThread();
    // Ends the loop and joins the thread (tasks that were queued still run first).
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;
    // Runs task on the thread and returns when it has run: from the thread's loop, or from any
    // message pump on the thread that dispatches (a control waiting inside an earlier task).
    void Call(const std::function<void()>& task);
    DWORD ThreadId() const { return threadId_; }

private:
    void Loop();
    std::mutex m_;
    std::condition_variable changed_;
    DWORD threadId_ = 0;
    HWND taskWindow_ = nullptr; // the thread's window that runs posted tasks
    bool ready_ = false;
    std::thread thread_;
};

// A control of a loaded module made by its factory and in-place activated as a child of a parent
// window of the host, all on the calling thread (which must have an apartment and keep pumping
// messages, as a UiThread does). Made, used and ended on that thread.
class HostedControl {
public:
    static constexpr int kParentWidth = 642;
    static constexpr int kParentHeight = 482;
    // The control over rect of a parent window of kParentWidth x kParentHeight.
    static HRESULT Create(const LoadedModule& module, REFCLSID clsid, const RECT& rect,
                          std::unique_ptr<HostedControl>* out);
    // The control of factory's class in the caller's window parent over rect, its window carrying
    // controlId as a dialog's child controls do. The parent stays the caller's.
    static HRESULT CreateIn(IClassFactory* factory, HWND parent, UINT controlId, const RECT& rect,
                            std::unique_ptr<HostedControl>* out);
    // The same for a class found as CoCreateInstance finds it (its InprocServer32 entry).
    static HRESULT CreateIn(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                            std::unique_ptr<HostedControl>* out);
    // Closes the control, lets it go, then destroys the parent window.
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    IDispatch* Dispatch() const { return dispatch_.Get(); }
    IUnknown* Unknown() const { return dispatch_.Get(); }
    IOleObject* Object() const { return object_.Get(); }
    HWND Window() const { return window_; }
    HWND Parent() const { return parent_.m_hWnd ? parent_.m_hWnd : givenParent_; }
    // Moves the control's window to rect of its parent; FALSE when it has none.
    BOOL Move(const RECT& rect);
    // Closes the control's window and lets the host's references go now.
    void Release();

private:
    HostedControl() = default;
    HRESULT Activate(IClassFactory* factory, HWND parent, const RECT& rect);
    CWnd parent_;                // made by Create
    HWND givenParent_ = nullptr; // the caller's, for CreateIn
    ComPtr<IDispatch> dispatch_;
    ComPtr<IOleObject> object_;
    HWND window_ = nullptr;
};

// One argument as a host passes it; owns its BSTR.
class Arg {
public:
    static Arg Long(int32_t v);
    static Arg ULong(uint32_t v);
    static Arg Short(int16_t v);
    static Arg Bool(bool v);
    static Arg Text(std::u16string_view v);
    static Arg AnsiText(const char* v);
    static Arg NullText();
    static Arg Bytes(BYTE* v);
    // A variant of any kind, copied as it is.
    static Arg Raw(const VARIANT& v);
    Arg(const Arg& o);
    Arg& operator=(const Arg& o);
    ~Arg();
    const VARIANT& Variant() const { return v_; }

private:
    Arg() { VariantInit(&v_); }
    VARIANT v_;
};

// A result variant that frees itself.
struct Result {
    Result() { VariantInit(&value); }
    ~Result() { VariantClear(&value); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    VARIANT value;
};

// Invokes a method with args in calling order (they are passed last first, as automation does).
HRESULT Invoke(IDispatch* target, DISPID id, const std::vector<Arg>& args, Result* result = nullptr,
               UINT* argError = nullptr);
// Resolves name through the target's GetIDsOfNames first; *resolved gets the dispid.
HRESULT InvokeByName(IDispatch* target, const char* name, const std::vector<Arg>& args, Result* result = nullptr,
                     DISPID* resolved = nullptr);

// An argument as a sink heard it: by-reference values are read when the event arrives.
struct RecordedArg {
    VARTYPE vt = VT_EMPTY; // as passed, by-reference flag included
    int64_t number = 0;    // integers, BOOL, SCODE
    std::u16string text;   // BSTR
    bool nullText = false; // a null BSTR
};

struct RecordedEvent {
    DISPID dispid = 0;
    std::vector<RecordedArg> args; // first argument first
    DWORD threadId = 0;            // the thread the event was fired on
};

// A sink for an events interface that records each event it hears.
class RecordingSink : public ComObject<IDispatch> {
public:
    explicit RecordingSink(REFIID events);
    std::vector<RecordedEvent> Events() const;
    // Waits until at least count events were heard, at most timeoutMs; whether they were.
    bool WaitForCount(size_t count, DWORD timeoutMs) const;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

private:
    void* FindExtraInterface(REFIID iid) override;
    IID events_;
    mutable std::mutex m_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_heard_;
};

// The arguments of an event as a sink hears them, first argument first.
std::vector<RecordedArg> ReadEventArgs(const DISPPARAMS* params);

// A sink for an events interface that calls one handler per event dispid with the event's
// arguments, on the thread the event was fired on. An event without a handler is answered S_OK
// and dropped. A handler's answer goes back to the source as a VT_BOOL when it asks for a result.
class DispatchingSink : public ComObject<IDispatch> {
public:
    using Handler = std::function<BOOL(const std::vector<RecordedArg>& args)>;
    explicit DispatchingSink(REFIID events);
    // Set before the sink is advised (the table is not locked).
    void On(DISPID dispid, Handler handler);

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

private:
    void* FindExtraInterface(REFIID iid) override;
    IID events_;
    std::vector<std::pair<DISPID, Handler>> handlers_;
};

// Advises sink on the source's connection point for events, through IConnectionPointContainer.
HRESULT Advise(IUnknown* source, REFIID events, IUnknown* sink, DWORD* cookie);
HRESULT Unadvise(IUnknown* source, REFIID events, DWORD cookie);

} // namespace vq::com::host
