// What the live video window tests share: the settings rig (texts "t<id>", a registry and per-user
// folders of the test's own), a fake control answered by name before the window's first call, the
// IdleGate fake behind the busy status, an owner window standing for the device window, and
// cameras as device entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PlayerRig.h"
#include "SettingsRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeIdleGate.h"
#include "lists/AppMessages.h"
#include "shell/CloudLogIn.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "ui/W32Clock.h"
#include "video/ShowVideo.h"

namespace videotest {

using skinapp::Pump;

// Looks the member up by name in the control's table. An unknown name marks the test as failed but
// does not stop it, and the 0 returned then matches no intended member.
inline DISPID Dispid(const char* name) {
    for (const app::ControlMethod& m : app::ControlMethods())
        if (std::string(m.name) == name) return m.dispid;
    ADD_FAILURE() << "no member " << name;
    return 0;
}

// A call as "Name(arg, arg)".
inline std::string Describe(const vq::apptest::ControlCall& c) {
    // Text arguments are quoted and the others are printed from their number, so a call with 1, 1
    // and the text t336 reads DisplayMessage(1, 1, "t336"). Overlay below builds the same form,
    // and the two have to stay alike.
    std::string text = c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        const app::ControlArg& a = c.args[i];
        text += i ? ", " : "";
        text += a.kind == app::ControlArg::Kind::Text ? "\"" + a.text + "\"" : std::to_string(a.l);
    }
    return text + ")";
}

// The fake host, with every member the window calls answered by default before its first call.
class VideoControlHost : public app::ControlHost {
public:
    // The scope takes this object as the control host, so a window opened while it lives gets its
    // control from here.
    VideoControlHost() : scope_(*this) {}
    HRESULT CreateSite(REFCLSID clsid, HWND parent, UINT controlId, const RECT& rect,
                       std::unique_ptr<app::ControlSite>* out) override {
        // The answers are laid down in three layers, each over the last: a general default for the
        // members, two special values, and then the test's own prepare. This happens before the
        // window gets the site back, so its first call already finds them. A failed creation is
        // passed on untouched.
        const HRESULT hr = fakes.CreateSite(clsid, parent, controlId, rect, out);
        if (SUCCEEDED(hr)) {
            vq::apptest::FakeControl& c = *fakes.Control(controlId);
            for (const app::ControlMethod& m : app::ControlMethods())
                if (m.dispid != 98 && m.dispid != 99) {
                    if (m.result == app::ControlResultKind::Text)
                        c.setDefaultText(m.dispid, "s=0&f=1&q=3&b=256&v=1&a=0");
                    else
                        c.setDefault(m.dispid, 0);
                }
            // These two need something other than the general 0, so they have to come after the
            // loop.
            c.setDefault(Dispid("GetRealTimeFrameSize"), -1);
            c.setDefault(Dispid("GetRtpStyle"), 2);
            // Runs last so that a test can override any default. It has to be set before Open,
            // since the site is made while the window opens.
            if (prepare) prepare(c);
        }
        return hr;
    }
    bool CanCreate(REFCLSID clsid) override { return fakes.CanCreate(clsid); }
    // Null is possible while no control has been made; TearDown checks for it.
    vq::apptest::FakeControl* Control() const { return fakes.Control(app::kShowVideoControlId); }

    vq::apptest::FakeControlHost fakes;
    std::function<void(vq::apptest::FakeControl&)> prepare;

private:
    // Declared last, so it is destroyed first and the host is withdrawn while fakes and prepare
    // still exist.
    app::ScopedControlHost scope_;
};

// The device window's stand-in: it records the messages its children send.
class Frame : public CSkinDialog {
public:
    // Borrows the template of an existing skin dialog, because a parent window is all that is
    // needed. The lookup is dereferenced at once, so "CBulletin" has to stay a known dialog.
    Frame() : CSkinDialog(*FindSkinDialog("CBulletin")) { m_bModeless = true; }
    std::vector<std::pair<UINT, LPARAM>> heard;
    std::vector<std::pair<UINT, WPARAM>> opened; // the property and card window requests

protected:
    // Messages are noted and then still passed to the base. The two lists keep different halves:
    // heard stores lParam, opened stores wParam.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_STOP_OTHER_PLAYER) heard.emplace_back(message, lParam);
        if (message == WM_OPEN_DEVICE_PROPERTY || message == WM_OPEN_SD_MEDIA) opened.emplace_back(message, wParam);
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
};

// Entries come from NewDeviceEntry and have to go back through FreeDeviceEntry; a plain delete
// would not match.
struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using Entry = std::unique_ptr<DeviceEntry, EntryDeleter>;

inline Entry CloudCamera(const char* model = "ZEP6930", const char* firmware = "1.2.0") {
    // The server values differ from those in UseTestLogin, for example SIP port 5060 here and 5070
    // there, so a test can tell whether the window used the camera's servers or the login's. Only
    // sipServerName is the same in both.
    Entry e(NewDeviceEntry());
    VQ_ENTRY_TEXT(*e, serial, "SN0001");
    VQ_ENTRY_TEXT(*e, name, "Hall");
    VQ_ENTRY_TEXT(*e, account, "cam0001");
    VQ_ENTRY_TEXT(*e, oemId, "oem7");
    VQ_ENTRY_TEXT(*e, platform, model);
    VQ_ENTRY_TEXT(*e, firmwareVersion, firmware);
    // All 32 bits are set, so no capability bit is missing; a test that needs one absent has to
    // overwrite this.
    VQ_ENTRY_TEXT(*e, hwCaps, "0xFFFFFFFF");
    VQ_ENTRY_TEXT(*e, sipServerName, "sip.example");
    VQ_ENTRY_TEXT(*e, sipServerDomain, "dev.example");
    VQ_ENTRY_TEXT(*e, sipServerIp, "127.0.0.1");
    VQ_ENTRY_TEXT(*e, sipServerPort, "5060");
    VQ_ENTRY_TEXT(*e, stunServer, "127.0.0.2");
    VQ_ENTRY_TEXT(*e, stunPort, "3478");
    return e;
}

inline Entry LanCamera(int32_t level, const char* serial = "SN0002", const char* name = "Yard") {
    Entry e(NewDeviceEntry());
    // The second argument of the macro is the entry's field and the third is this function's
    // parameter, which happen to share a name.
    VQ_ENTRY_TEXT(*e, serial, serial);
    VQ_ENTRY_TEXT(*e, name, name);
    VQ_ENTRY_TEXT(*e, address, "127.0.0.9");
    e->port = 4060;
    VQ_ENTRY_TEXT(*e, platform, "ZEP6710");
    VQ_ENTRY_TEXT(*e, firmwareVersion, "1.10.0");
    VQ_ENTRY_TEXT(*e, hwCaps, "0xFFFFFFFF");
    // Both sets of credentials are filled in whatever the level, so a test can see which one the
    // window picks for it.
    e->loginLevel = level;
    VQ_ENTRY_TEXT(e->adminCredentials, user, "admin");
    VQ_ENTRY_TEXT(e->adminCredentials, password, "admin-pw");
    VQ_ENTRY_TEXT(e->userCredentials, user, "viewer");
    VQ_ENTRY_TEXT(e->userCredentials, password, "viewer-pw");
    return e;
}

// The login of a cloud account whose servers are on loopback.
inline void UseTestLogin() {
    // The session is shared by the whole process. TearDown puts a fresh one in its place so that
    // these values do not reach the next test.
    app::CloudSession& s = app::Session();
    s.sipServerName = "sip.example";
    s.sipServerDomain = "svc.example";
    s.sipServerIp = "127.0.0.3";
    s.sipServerPort = "5070";
    s.stunServer = "127.0.0.4";
    s.stunPort = "3479";
    s.configuredAccount = "client42";
    s.typedPassword = "typed-secret";
}

// Runs the window on the test's own thread over the fake control. A test opens a window, drives it
// with Click or TypeKey and reads the control calls with TakeCalls; TearDown closes whatever is
// left.
class VideoTest : public settingstest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The base sets up first because the time source is built on its clock.
        timeSource = std::make_unique<vq::ui::W32ClockSource>(clock);
        UseTestLogin();
        frame = std::make_unique<Frame>();
        ASSERT_TRUE(frame->Create(frame->Spec().templateId, nullptr));
        frame->ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override {
        CloseBoxes();
        // The closes are posted and take effect in the Pump below, after the list of prompts has
        // been walked.
        for (CAuthVideoEncrypt* p : Prompts())
            ::PostMessageA(p->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
        // The window deletes itself when it closes, so a test that closes it has to set window to
        // null, or this line would read freed memory.
        if (window && window->GetSafeHwnd()) {
            // A test may have left the gate busy or UnInit answering with an error. Both are set
            // back so that they do not hold up the close.
            gate.busy = false;
            if (auto* c = host.Control()) c->setDefault(Dispid("UnInit"), 0);
            window->SendMessage(WM_CLOSE);
        }
        Pump();
        // The window clears this pointer on its way out, so a value still here means that it did
        // not close.
        if (entry && entry->videoWindow) ADD_FAILURE() << "the window never went";
        window = nullptr;
        // The frame is the window's owner, so it goes after everything that may hang on it.
        owned.reset();
        frame.reset();
        Pump();
        app::EndCloudSession();
        app::Session() = app::CloudSession{};
        // Each window that takes the busy status has to give it back; a count above 0 here points
        // to a path that forgot to.
        EXPECT_EQ(gate.holders, 0) << "the busy status was left taken";
        timeSource.reset();
        SettingsTest::TearDown();
    }
    // Opens the window as the device windows do (it deletes itself when it goes).
    CShowVideo& Open(Entry camera, bool cloud) {
        // Replacing entry frees the previous one, so an earlier window has to be closed before
        // Open is called again.
        entry = std::move(camera);
        window = static_cast<CShowVideo*>(videorig::OpenLiveVideoOf(frame.get(), *entry, cloud));
        EXPECT_NE(window, nullptr);
        entry->videoWindow = window;
        return *window;
    }
    vq::apptest::FakeControl& Fake() { return *host.Control(); }
    // The control calls made so far, described; cleared.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        for (const auto& c : Fake().calls)
            if (c.dispid != 98 && c.dispid != 99) out.push_back(Describe(c)); // the gate counts those

        // Cleared so that the next TakeCalls lists just what happened since this one.
        Fake().calls.clear();
        return out;
    }
    void Click(const char* name) {
        DuiLib::TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = window->Control(name);
        // A misspelt control name fails here instead of sending a click without a sender.
        ASSERT_NE(msg.pSender, nullptr) << name;
        window->GetSkinWindow()->Notify(msg);
        Pump();
    }
    // The open key prompts.
    static std::vector<CAuthVideoEncrypt*> Prompts() { return videorig::KeyPrompts(); }
    // A person types the key into the one open prompt and presses OK.
    static void TypeKey(const std::string& key) {
        const auto open = Prompts();
        // With no prompt, or more than one, it would be unclear where the key goes, so the helper
        // stops.
        ASSERT_EQ(open.size(), 1u);
        open[0]->Control("EdtVideoRTPKey")->SetText(key);
        open[0]->SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
    }
    std::string Overlay(uint32_t id) { return "DisplayMessage(1, 1, \"t" + std::to_string(id) + "\")"; }

    std::unique_ptr<vq::ui::W32ClockSource> timeSource;
    // The host is a member and so exists before SetUp runs, which puts it in place ahead of any
    // window.
    VideoControlHost host;
    vq::apptest::FakeIdleGate gate;
    std::unique_ptr<Frame> frame;
    Entry entry;
    CShowVideo* window = nullptr;
    std::unique_ptr<CShowVideo> owned;
};

} // namespace videotest
