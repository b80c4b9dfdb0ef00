/*
 * Hosts COM controls and talks to them: a thread with its own apartment and message loop,
 * activation of a control inside a window, automation calls by id or name, and sinks for the
 * events a source fires. UiThread::Call hands the loop a pointer to a task and blocks until it has
 * run. HostedControl goes from class factory to object to window, and closes the object before
 * letting go of it. Automation stores arguments last first, so Invoke reverses them on the way out
 * and ReadEventArgs reverses them back for both sinks. Advise connects a sink, and the cookie it
 * yields is what Unadvise needs later.
 */
#include "comhost/Host.h"

#include <chrono>

#include "com/Dispatch.h"

namespace vq::com::host {

namespace {
// A task posted to a UiThread's task window (lParam: the task).
constexpr UINT kRunTask = WM_APP + 0x3A1;
constexpr const char* kTaskWindowClass = "VqUiThreadTasks";

// Tasks go to a window of the thread rather than to the thread's queue: a control that waits on
// this thread and pumps messages meanwhile dispatches them to it, so a task runs during the wait.
LRESULT CALLBACK taskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A zero lParam carries no task to dereference, so such a message falls through to the default
    // handling.
    if (message == kRunTask && lParam) {
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace

// Waits until Loop has published the thread id and task window under m_. Neither changes
// afterwards, which is why Call can read both without the lock.
UiThread::UiThread() : thread_([this] { Loop(); }) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return ready_; });
}

// WM_QUIT makes GetMessageA in Loop return 0, which ends the loop. The join then keeps the members
// alive until the thread no longer uses them.
UiThread::~UiThread() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

void UiThread::Loop() {
    // Declared first so that it is destroyed last: the thread keeps its apartment through the
    // whole loop and the destruction of the task window.
    Apartment apartment;
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here
    WNDCLASSA taskClass{};
    taskClass.lpfnWndProc = taskWindowProc;
    taskClass.lpszClassName = kTaskWindowClass;
    RegisterClassA(&taskClass); // once per process; a second registration fails harmlessly
    // Created without WS_VISIBLE, so it never shows and only receives messages. If creation fails,
    // taskWindow_ stays null and Call posts to the thread's queue instead.
    const HWND tasks = CreateWindowExA(0, kTaskWindowClass, "tasks", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_);
        threadId_ = GetCurrentThreadId();
        taskWindow_ = tasks;
        ready_ = true;
    }
    changed_.notify_all();
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // A message posted to the thread has no window, so DispatchMessageA would find no
        // procedure to run it; the task is run here instead.
        if (!msg.hwnd && msg.message == kRunTask) { // without a task window
            (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
            continue;
        }
        DispatchMessageA(&msg);
    }
    if (tasks) DestroyWindow(tasks);
}

// Runs the task on the UI thread and returns once it has finished, so the task may refer to the
// caller's locals. On the UI thread itself it runs directly, because waiting there would block the
// very loop that has to run the task.
void UiThread::Call(const std::function<void()>& task) {
    if (GetCurrentThreadId() == threadId_) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    std::function<void()> run = [&] {
        task();
        // The notification is sent with doneLock held. The waiting caller cannot leave wait before
        // the lock is free, so doneChanged, which lives on its stack, still exists while it is
        // being notified.
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
        doneChanged.notify_all();
    };
    const LPARAM posted = reinterpret_cast<LPARAM>(&run);
    // After a failed post nothing would ever set done, so Call returns here without the task
    // having run.
    if (!(taskWindow_ ? PostMessageA(taskWindow_, kRunTask, 0, posted)
                      : PostThreadMessageA(threadId_, kRunTask, 0, posted)))
        return;
    std::unique_lock<std::mutex> lock(doneLock);
    doneChanged.wait(lock, [&] { return done; });
}

// Creates the object, activates it in place within parent and then asks it for its window, which
// exists only after activation. A failure midway leaves the interfaces obtained so far in the
// members; the destructor closes and releases them.
HRESULT HostedControl::Activate(IClassFactory* factory, HWND parent, const RECT& rect) {
    HRESULT hr = factory->CreateInstance(nullptr, IID_IDispatch, dispatch_.PutVoid());
    if (FAILED(hr)) return hr;
    hr = dispatch_->QueryInterface(IID_IOleObject, object_.PutVoid());
    if (FAILED(hr)) return hr;
    hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &rect);
    if (FAILED(hr)) return hr;
    ComPtr<IOleWindow> window;
    hr = dispatch_->QueryInterface(IID_IOleWindow, window.PutVoid());
    if (FAILED(hr)) return hr;
    return window->GetWindow(&window_);
}

// Creates a top-level window of its own as the parent and takes the factory straight from the
// module, so the class need not be registered. *out is emptied first and filled only when every
// step has succeeded.
HRESULT HostedControl::Create(const LoadedModule& module, REFCLSID clsid, const RECT& rect,
                              std::unique_ptr<HostedControl>* out) {
    if (!out) return E_POINTER;
    out->reset();
    std::unique_ptr<HostedControl> hosted(new HostedControl);
    if (!hosted->parent_.CreateEx(0, nullptr, "host", WS_VISIBLE, 0, 0, kParentWidth, kParentHeight, nullptr, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<IClassFactory> factory;
    HRESULT hr = module.DllGetClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    hr = hosted->Activate(factory.Get(), hosted->parent_.m_hWnd, rect);
    if (FAILED(hr)) return hr;
    *out = std::move(hosted);
    return S_OK;
}

// Puts the control into a window the caller already has. A control previously held in *out is
// destroyed before the new one is created, even if this call then fails.
HRESULT HostedControl::CreateIn(IClassFactory* factory, HWND parent, UINT controlId, const RECT& rect,
                                std::unique_ptr<HostedControl>* out) {
    if (!out) return E_POINTER;
    out->reset();
    if (!factory) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    std::unique_ptr<HostedControl> hosted(new HostedControl);
    hosted->givenParent_ = parent;
    HRESULT hr = hosted->Activate(factory, parent, rect);
    if (FAILED(hr)) return hr;
    // The id is the window's, as for any child control: GetDlgItem and GetDlgCtrlID find it by it.
    SetWindowLongA(hosted->window_, GWL_ID, static_cast<LONG>(controlId));
    *out = std::move(hosted);
    return S_OK;
}

HRESULT HostedControl::CreateIn(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                                std::unique_ptr<HostedControl>* out) {
    // Emptied here as well, since a failed class lookup returns before the other overload could do
    // it.
    if (!out) return E_POINTER;
    out->reset();
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    return CreateIn(factory.Get(), parent, controlId, rect, out);
}

// MoveWindow takes a size, not a corner: the rectangle 10, 20, 110, 70 becomes position 10, 20
// with width 100 and height 50. IsWindow covers a control that has destroyed its window in the
// meantime.
BOOL HostedControl::Move(const RECT& rect) {
    if (!window_ || !IsWindow(window_)) return FALSE;
    return MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Close must come while object_ is still held, and nothing is saved. A second call finds object_
// null and does nothing, so an explicit Release followed by the destructor is fine.
void HostedControl::Release() {
    if (object_) object_->Close(OLECLOSE_NOSAVE);
    object_.Reset();
    dispatch_.Reset();
    window_ = nullptr;
}

// The body runs before the members are destroyed, so the control is closed while parent_ still
// exists.
HostedControl::~HostedControl() {
    Release();
}

// When only the registration fails, *out still holds the loaded module.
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
    // Automation's true is -1, all bits set, not 1.
    a.v_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
}
// The BSTR allocated here belongs to the Arg; VariantClear in the destructor frees it.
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
// A string argument whose pointer is null. ReadEventArgs tells it from an allocated empty string
// through nullText.
Arg Arg::NullText() {
    Arg a;
    a.v_.vt = VT_BSTR;
    a.v_.bstrVal = nullptr;
    return a;
}
// Passes the caller's buffer by reference. It is neither copied nor freed, so it must outlive
// every copy of this Arg.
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
// VariantCopy clears its destination first, so v_ has to be set up by the default constructor
// before the copy. Strings are duplicated, which lets each Arg free its own.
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

// Arguments 1, 2, 3 go out as 3, 2, 1, the order DISPPARAMS requires. The VARIANTs in reversed are
// plain copies that share their strings with args, so they are not cleared here.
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
    // Written before the check, so the caller sees an id even on failure: DISPID_UNKNOWN unless
    // the target stored something else.
    if (resolved) *resolved = id;
    if (FAILED(hr)) return hr;
    return Invoke(target, id, args, result);
}

RecordingSink::RecordingSink(REFIID events) : ComObject(LayerModule()), events_(events) {}

// An event interface declared as a dispinterface is called through IDispatch, so a source asking
// for its own event id gets that pointer.
void* RecordingSink::FindExtraInterface(REFIID iid) {
    return IsEqualIID(iid, events_) ? static_cast<IDispatch*>(this) : nullptr;
}

std::vector<RecordedEvent> RecordingSink::Events() const {
    std::lock_guard<std::mutex> lock(m_);
    return events_heard_;
}

// Counts all events since the sink was created, so it returns true at once if enough have arrived,
// and false on timeout. It blocks without pumping messages.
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

// Restores the written order: with three arguments, i = 0 reads rgvarg[2], the first one. vt keeps
// the type as sent, including VT_BYREF, while the value is read through the reference: a VT_BYREF
// | VT_I2 pointing at 5 gives number 5.
std::vector<RecordedArg> ReadEventArgs(const DISPPARAMS* params) {
    std::vector<RecordedArg> args;
    const UINT count = params && params->rgvarg ? params->cArgs : 0;
    for (UINT i = 0; i < count; ++i) {
        const VARIANT& given = params->rgvarg[count - 1 - i];
        RecordedArg a;
        a.vt = given.vt;
        VARIANT v;
        VariantInit(&v);
        // Follows a reference and makes a copy that VariantClear must free below. If it fails, the
        // argument is still recorded with its type, so positions stay right.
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
                // True is recorded as -1, as in VARIANT_TRUE.
                a.number = v.boolVal;
                break;
            case VT_ERROR:
                a.number = v.scode;
                // An optional argument left out arrives this way, with DISP_E_PARAMNOTFOUND as the
                // code.
                break;
            default:
                break;
            }
            VariantClear(&v);
        }
        args.push_back(std::move(a));
    }
    return args;
}

HRESULT RecordingSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    RecordedEvent e;
    e.dispid = id;
    e.threadId = GetCurrentThreadId();
    // Converted to owned values now, because params is valid only during this call, and before the
    // lock is taken, to keep it short.
    e.args = ReadEventArgs(params);
    {
        std::lock_guard<std::mutex> lock(m_);
        events_heard_.push_back(std::move(e));
    }
    changed_.notify_all();
    return S_OK;
}

DispatchingSink::DispatchingSink(REFIID events) : ComObject(LayerModule()), events_(events) {}

void* DispatchingSink::FindExtraInterface(REFIID iid) {
    return IsEqualIID(iid, events_) ? static_cast<IDispatch*>(this) : nullptr;
}

// Keeps one handler per id: a second call for the same id replaces the first. No lock guards
// handlers_, so set handlers before events can arrive on another thread.
void DispatchingSink::On(DISPID dispid, Handler handler) {
    for (auto& h : handlers_)
        if (h.first == dispid) {
            h.second = std::move(handler);
            return;
        }
    handlers_.emplace_back(dispid, std::move(handler));
}

HRESULT DispatchingSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT DispatchingSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}
HRESULT DispatchingSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

// Runs the handler on the calling thread and returns its answer as a VT_BOOL. An id without a
// handler, or with an empty one, still gives S_OK and leaves result untouched.
HRESULT DispatchingSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
    for (const auto& h : handlers_) {
        if (h.first != id || !h.second) continue;
        const BOOL answer = h.second(ReadEventArgs(params));
        if (result) {
            // The caller's result may be uninitialised, so it is initialised rather than cleared,
            // which could free a garbage pointer.
            VariantInit(result);
            result->vt = VT_BOOL;
            result->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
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

// Looks the connection point up again, so source and events must be those given to Advise; a
// cookie means something only to the point that issued it.
HRESULT Unadvise(IUnknown* source, REFIID events, DWORD cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindPoint(source, events, point.Put());
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}

} // namespace vq::com::host
