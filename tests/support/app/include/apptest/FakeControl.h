// The camera control as most window tests meet it: a ControlSite that records every call (dispid,
// name, arguments in order), answers from a table per dispid (a queue, then a default; a call with
// no answer fails the test, naming the call), fires the control's events into the advised sink,
// and runs scripted actions inside a call, as the real control pumps messages while it waits.
// It can hold the process's busy status for a call's duration, as the control's calls do, so
// other windows' brackets find it taken; dispids 98 and 99 go to IdleGate through the
// application's export table. FakeControlHost hands out one fake per control id.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/Dispatch.h"
#include "foundation/Clock.h"
#include "shell/ControlHost.h"

namespace vq::ui {
class Loop;
}

namespace vq::apptest {

struct ControlCall {
    DISPID dispid = 0;
    WORD flags = 0;
    std::string name;                  // the wrapper's name of the member, else "dispid N"
    std::vector<app::ControlArg> args; // in calling order
    app::ControlResultKind result = app::ControlResultKind::Long;
    // "L", "U" or "T" per argument.
    std::string Kinds() const;
};

class FakeControl {
public:
    using Action = std::function<void(FakeControl&)>;

    FakeControl(HWND parent, UINT controlId, const RECT& rect);
    ~FakeControl();
    FakeControl(const FakeControl&) = delete;
    FakeControl& operator=(const FakeControl&) = delete;

    std::vector<ControlCall> calls;
    std::vector<std::string> names() const;
    size_t count(DISPID dispid) const;

    // The next calls of dispid answer these in turn, then its default.
    void willReturn(DISPID dispid, std::vector<int32_t> values);
    void willReturnText(DISPID dispid, std::vector<std::string> values);
    void setDefault(DISPID dispid, int32_t value);
    void setDefaultText(DISPID dispid, std::string value);
    // Each of these runs inside the next call of dispid, in order; the thread's messages are
    // pumped after each one.
    void during(DISPID dispid, std::vector<Action> actions);
    // The next call of dispid holds the busy status while it runs.
    void holdBusyDuring(DISPID dispid);
    // Every later call fails in itself (as when the control is gone).
    bool failCalls = false;

    // Fires event dispid with args (first first) into the advised sink: its answer, or E_FAIL
    // when none is advised.
    HRESULT Fire(DISPID dispid, const std::vector<app::ControlArg>& args);
    // The four events with their arguments.
    HRESULT FireException(int32_t code, int32_t status);
    HRESULT FireTexts(DISPID dispid, const std::vector<std::string>& texts);

    HWND Window() const { return window_; }
    UINT ControlId() const { return controlId_; }
    bool Advised() const { return sink_ != nullptr; }
    bool Destroyed() const { return destroyed_; }

    // Actions.
    static Action Post(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    static Action FireAction(DISPID dispid, std::vector<app::ControlArg> args);
    static Action Advance(vq::VirtualClock& clock, int64_t us);
    static Action RunPending(vq::ui::Loop& loop);

    // ControlSite's side.
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<app::ControlArg>& args, app::ControlResultKind kind,
                   app::ControlValue* result);
    HRESULT Advise(IDispatch* sink);
    HRESULT Unadvise();
    BOOL Move(const RECT& rect);
    void Destroy();

private:
    struct Answers {
        std::deque<int32_t> longs;
        std::deque<std::string> texts;
        bool hasLong = false, hasText = false;
        int32_t defaultLong = 0;
        std::string defaultText;
    };
    std::map<DISPID, Answers> answers_;
    std::map<DISPID, std::vector<Action>> during_;
    std::map<DISPID, int> busyHolds_;
    HWND window_ = nullptr;
    UINT controlId_ = 0;
    IDispatch* sink_ = nullptr;
    bool destroyed_ = false;
};

// Hands out one FakeControl per control id (a second site for the id replaces the first).
class FakeControlHost : public app::ControlHost {
public:
    FakeControlHost();
    ~FakeControlHost() override;
    // The fake of control id; null when none was made.
    FakeControl* Control(UINT controlId) const;
    bool failCreate = false;    // CreateSite answers REGDB_E_CLASSNOTREG
    bool canCreate = true;      // the start-up check's answer
    std::vector<CLSID> created; // the classes asked for, in order

    HRESULT CreateSite(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                       std::unique_ptr<app::ControlSite>* out) override;
    bool CanCreate(REFCLSID clsid) override;

private:
    std::map<UINT, std::shared_ptr<FakeControl>> controls_;
    app::ScopedControlHost scope_;
};

} // namespace vq::apptest
