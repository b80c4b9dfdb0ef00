/*
 * Plays an embedded control for tests: a call through the site is recorded, answered from what the
 * test scripted for its dispid, and events go back through the advised sink. The host makes a fake
 * in CreateSite, keeps it under the control ID and hands the caller a thin site that shares it.
 * Answers and actions must be scripted before the call that uses them. Letting the site go
 * destroys the fake's window and releases the sink, while the recorded calls stay readable for as
 * long as the host keeps the fake.
 */
#include "apptest/FakeControl.h"

#include <gtest/gtest.h>

#include "PostBox/PostBox.h"
#include "com/Bstr.h"
#include "shell/AppExports.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "ui/Loop.h"

namespace vq::apptest {

namespace {
// Limits one drain of the queue, so a handler that keeps posting to its own window can't hang the
// test.
constexpr int kPumpBound = 200;

void pumpMessages() {
    MSG msg;
    for (int n = 0; n < kPumpBound && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop that owns it
            // The quit message was just put back, so going on would peek it again until the bound
            // ran out.
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Renders a call for failure texts: a Long 3, a ULong 7 and a Text ab come out as name(3, 7u,
// "ab"), so the kinds can be told apart.
std::string describe(const ControlCall& c) {
    std::string text = c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) text += ", ";
        const app::ControlArg& a = c.args[i];
        switch (a.kind) {
        case app::ControlArg::Kind::Long:
            text += std::to_string(a.l);
            break;
        case app::ControlArg::Kind::ULong:
            text += std::to_string(a.ul) + "u";
            break;
        case app::ControlArg::Kind::Text:
            text += "\"" + a.text + "\"";
            break;
        }
    }
    return text + ")";
}

// A site that forwards to the host's fake, so that a test keeps the fake after the window's
// wrapper let its site go.
class FakeSite : public app::ControlSite {
public:
    explicit FakeSite(std::shared_ptr<FakeControl> fake) : fake_(std::move(fake)) {}
    // Ends the control but not the object: the host's map may still share it. Destroy does nothing
    // the second time, so an explicit Destroy before this is fine.
    ~FakeSite() override { fake_->Destroy(); }
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<app::ControlArg>& args, app::ControlResultKind kind,
                   app::ControlValue* result) override {
        return fake_->Invoke(id, flags, args, kind, result);
    }
    HRESULT Advise(IDispatch* sink) override { return fake_->Advise(sink); }
    HRESULT Unadvise() override { return fake_->Unadvise(); }
    BOOL Move(const RECT& rect) override { return fake_->Move(rect); }
    HWND Window() const override { return fake_->Window(); }
    void Destroy() override { fake_->Destroy(); }

private:
    std::shared_ptr<FakeControl> fake_;
};
} // namespace

// Gives one letter per argument in call order, so a Long, a Text and a ULong read "LTU".
std::string ControlCall::Kinds() const {
    std::string kinds;
    for (const app::ControlArg& a : args)
        kinds += a.kind == app::ControlArg::Kind::Long ? 'L' : a.kind == app::ControlArg::Kind::ULong ? 'U' : 'T';
    return kinds;
}

FakeControl::FakeControl(HWND parent, UINT controlId, const RECT& rect) : controlId_(controlId) {
    // For a child window the menu parameter carries the control ID, hence the cast. The rectangle
    // holds edges while the call wants a size: left 10 and right 110 make a width of 100. If
    // creation fails, window_ is null and CreateSite reports it.
    window_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(controlId)), nullptr, nullptr);
}

FakeControl::~FakeControl() {
    Destroy();
}

std::vector<std::string> FakeControl::names() const {
    std::vector<std::string> out;
    for (const ControlCall& c : calls)
        out.push_back(c.name);
    return out;
}

// Refused calls count too, since Invoke records before it checks whether the control is usable.
size_t FakeControl::count(DISPID dispid) const {
    size_t n = 0;
    for (const ControlCall& c : calls)
        n += c.dispid == dispid;
    return n;
}

// Queues answers that are used once each, in order, ahead of the default. Values 1 and 2 with a
// default of 9 answer four calls with 1, 2, 9, 9.
void FakeControl::willReturn(DISPID dispid, std::vector<int32_t> values) {
    for (int32_t v : values)
        answers_[dispid].longs.push_back(v);
}
void FakeControl::willReturnText(DISPID dispid, std::vector<std::string> values) {
    for (auto& v : values)
        answers_[dispid].texts.push_back(std::move(v));
}
void FakeControl::setDefault(DISPID dispid, int32_t value) {
    answers_[dispid].hasLong = true;
    answers_[dispid].defaultLong = value;
}
void FakeControl::setDefaultText(DISPID dispid, std::string value) {
    answers_[dispid].hasText = true;
    answers_[dispid].defaultText = std::move(value);
}
// The whole list runs inside the next call of this dispid, not one action per call; further calls
// of during before then add to the same list.
void FakeControl::during(DISPID dispid, std::vector<Action> actions) {
    auto& list = during_[dispid];
    for (auto& a : actions)
        list.push_back(std::move(a));
}
// Each use adds a hold for one coming call, so two uses cover the next two calls of the dispid.
void FakeControl::holdBusyDuring(DISPID dispid) {
    ++busyHolds_[dispid];
}

// Works in a fixed order: record, refuse, pass on the idle bracket, take a scripted hold, run the
// scripted actions, and only then pick the answer.
HRESULT FakeControl::Invoke(DISPID id, WORD flags, const std::vector<app::ControlArg>& args,
                            app::ControlResultKind kind, app::ControlValue* result) {
    ControlCall call;
    call.dispid = id;
    call.flags = flags;
    const app::ControlMethod* method = app::FindControlMethod(id);
    call.name = method ? method->name : "dispid " + std::to_string(id);
    call.args = args;
    call.result = kind;
    // Recorded before any action runs, so calls that an action makes appear after this one. A copy
    // goes in, because the failure texts below still need the local.
    calls.push_back(call);
    // A refused call leaves the result untouched and uses up no scripted answer, action or hold.
    if (destroyed_ || failCalls) return E_UNEXPECTED;

    // The bracket's two go to the process's status, as the control's own do.
    if (id == app::kDispidAcquireSessionIdleStatus || id == app::kDispidReleaseSessionIdleStatus) {
        if (result)
            result->l = id == app::kDispidAcquireSessionIdleStatus ? Exports().AcquireSessionIdleStatus()
                                                                   : Exports().ReleaseSessionIdleStatus();
        // Leaving here means that answers, actions and holds scripted for these two ids are not
        // looked at.
        return S_OK;
    }

    bool holding = false;
    if (auto it = busyHolds_.find(id); it != busyHolds_.end() && it->second > 0) {
        // Used up even if the status turns out to be taken, so the next call starts without this
        // hold.
        --it->second;
        holding = LocalAcquireAppIdleStatus(0) != 0; // the control's own hold around a call
        EXPECT_TRUE(holding) << describe(call) << ": the busy status was taken already";
    }
    if (auto it = during_.find(id); it != during_.end()) {
        // Taken out of the map before running, because an action may call the same dispid again:
        // the inner call must not find this list, and an action may script a new one for a later
        // call.
        std::vector<Action> actions = std::move(it->second);
        during_.erase(it);
        for (Action& a : actions) {
            a(*this);
            // Messages that the action posted are handled here, while the call is still in
            // progress and before the next action starts.
            pumpMessages();
        }
    }
    if (holding) LocalReleaseAppIdleStatus();

    // Looked up after the actions, so an action can still script the answer of the very call it
    // runs in. An unscripted dispid gets an empty entry and ends in the failure branch.
    Answers& answer = answers_[id];
    if (kind == app::ControlResultKind::Long) {
        if (!answer.longs.empty()) {
            if (result) result->l = answer.longs.front();
            // Removed even when the caller passed no result.
            answer.longs.pop_front();
        } else if (answer.hasLong) {
            if (result) result->l = answer.defaultLong;
        } else {
            // The test fails, yet the caller gets a failed value and S_OK, so the code under test
            // runs on to its own error path.
            ADD_FAILURE() << "unanswered control call " << describe(call);
            if (result) result->l = app::kCtlFailed;
        }
    } else {
        if (!answer.texts.empty()) {
            if (result) result->text = answer.texts.front();
            answer.texts.pop_front();
        } else if (answer.hasText) {
            if (result) result->text = answer.defaultText;
        } else {
            ADD_FAILURE() << "unanswered control call " << describe(call);
            if (result) result->text = app::kCtlNullText;
        }
    }
    // An action may have destroyed the control meanwhile; the call in progress is still answered.
    return S_OK;
}

// Holds one sink at a time, with a reference of its own; a later Advise releases the earlier sink
// first.
HRESULT FakeControl::Advise(IDispatch* sink) {
    if (destroyed_) return E_UNEXPECTED;
    if (!sink) return E_POINTER;
    Unadvise();
    sink->AddRef();
    sink_ = sink;
    return S_OK;
}

HRESULT FakeControl::Unadvise() {
    if (!sink_) return S_FALSE;
    IDispatch* sink = sink_;
    // Cleared before the Release, which may run the sink's destructor: if that comes back here it
    // finds no sink and gets S_FALSE, not a second Release.
    sink_ = nullptr;
    sink->Release();
    return S_OK;
}

BOOL FakeControl::Move(const RECT& rect) {
    if (destroyed_ || !window_) return FALSE;
    return MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void FakeControl::Destroy() {
    if (destroyed_) return;
    // Set first, because DestroyWindow sends messages synchronously and a handler that comes back
    // here must find the work already claimed.
    destroyed_ = true;
    Unadvise();
    // Windows destroys children with their parent, so the handle may already be dead by now.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
}

// Delivers an event to the advised sink synchronously and returns the sink's result, or E_FAIL
// when nobody is advised.
HRESULT FakeControl::Fire(DISPID dispid, const std::vector<app::ControlArg>& args) {
    if (!sink_) return E_FAIL;
    // As the control fires: arguments last first, texts as BSTRs of the ANSI code page.
    std::vector<VARIANT> reversed(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        // With three arguments, slot 0 takes args[2] and slot 2 takes args[0].
        const app::ControlArg& a = args[args.size() - 1 - i];
        VARIANT& v = reversed[i];
        VariantInit(&v);
        switch (a.kind) {
        case app::ControlArg::Kind::Long:
            v.vt = VT_I4;
            v.lVal = a.l;
            break;
        case app::ControlArg::Kind::ULong:
            v.vt = VT_UI4;
            v.ulVal = a.ul;
            break;
        case app::ControlArg::Kind::Text:
            v.vt = VT_BSTR;
            v.bstrVal = vq::com::BstrFromAnsi(a.text.c_str());
            break;
        }
    }
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // The handler may unadvise and so null sink_, which is why the call and the Release go through
    // a local.
    IDispatch* sink = sink_;
    sink->AddRef(); // a handler may close the window, and the control with it
    const HRESULT hr =
        sink->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    sink->Release();
    // Arguments of IDispatch::Invoke stay the caller's, so the BSTRs made above are freed here.
    for (VARIANT& v : reversed)
        VariantClear(&v);
    return hr;
}

// Sends the event with its six arguments, the two numbers first and the four texts empty.
HRESULT FakeControl::FireException(int32_t code, int32_t status) {
    return Fire(app::kEventException,
                {app::ControlArg::Long(code), app::ControlArg::Long(status), app::ControlArg::Text(""),
                 app::ControlArg::Text(""), app::ControlArg::Text(""), app::ControlArg::Text("")});
}

HRESULT FakeControl::FireTexts(DISPID dispid, const std::vector<std::string>& texts) {
    std::vector<app::ControlArg> args;
    for (const std::string& t : texts)
        args.push_back(app::ControlArg::Text(t.c_str()));
    return Fire(dispid, args);
}

// Meant for during: the message is only queued here, and the pump that Invoke runs after the
// action dispatches it.
FakeControl::Action FakeControl::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return [=](FakeControl&) { EXPECT_TRUE(PostMessageA(hwnd, message, wParam, lParam)); };
}
FakeControl::Action FakeControl::FireAction(DISPID dispid, std::vector<app::ControlArg> args) {
    return [dispid, args = std::move(args)](FakeControl& f) { EXPECT_EQ(f.Fire(dispid, args), S_OK); };
}
// Keeps a reference to the clock, which must outlive the call that the action is scripted for.
FakeControl::Action FakeControl::Advance(vq::VirtualClock& clock, int64_t us) {
    return [&clock, us](FakeControl&) { clock.advanceUs(us); };
}
// Runs the loop's ready work in the middle of a control call; the loop is held by reference too.
FakeControl::Action FakeControl::RunPending(vq::ui::Loop& loop) {
    return [&loop](FakeControl&) { loop.runReady(); };
}

FakeControlHost::FakeControlHost() : scope_(*this) {}

FakeControlHost::~FakeControlHost() = default;

// The host keeps ownership. A later CreateSite with the same ID puts another fake in this place,
// so fetch the pointer again after it.
FakeControl* FakeControlHost::Control(UINT controlId) const {
    auto it = controls_.find(controlId);
    return it == controls_.end() ? nullptr : it->second.get();
}

HRESULT FakeControlHost::CreateSite(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                                    std::unique_ptr<app::ControlSite>* out) {
    if (!out) return E_POINTER;
    out->reset();
    // Noted before the checks below, so created lists attempts, failed ones included.
    created.push_back(clsid);
    if (failCreate) return REGDB_E_CLASSNOTREG;
    if (!IsWindow(parent)) return E_INVALIDARG;
    auto fake = std::make_shared<FakeControl>(parent, controlId, rect);
    if (!fake->Window()) return E_FAIL;
    // Replaces an earlier fake of this ID, which then lives only as long as its site or another
    // holder shares it.
    controls_[controlId] = fake;
    *out = std::make_unique<FakeSite>(fake);
    return S_OK;
}

// Adds to the same list as CreateSite, so a query followed by a creation shows the class twice.
bool FakeControlHost::CanCreate(REFCLSID clsid) {
    created.push_back(clsid);
    return canCreate;
}

} // namespace vq::apptest
