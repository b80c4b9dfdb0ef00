// What the cloud device window tests share: the window opened modally as the session's chain runs
// it, over the recording IdleGate fake and the recording camera windows, with a credential store
// in memory; its message boxes found among the thread's windows and answered like a person would.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "apptest/FakeIdleGate.h"
#include "cloudframe/InternetFrame.h"
#include "lists/MessageHint.h"
#include "shell/RememberedLogin.h"

namespace frametest {

// The window with its protected steps reachable.
class Frame : public CInternetFrame {
public:
    using CInternetFrame::OnSkinClick;
    using CInternetFrame::OnSkinNotify;
    using CInternetFrame::OnSystemClose;
};

inline std::vector<CMessageHint*> Boxes() {
    std::vector<CMessageHint*> boxes;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* box = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                reinterpret_cast<std::vector<CMessageHint*>*>(out)->push_back(box);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

class FrameTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {414u, 415u, 437u, 116u, 119u, 139u, 147u, 280u, 297u, 323u,
                            416u, 420u, 421u, 422u, 425u, 435u, 694u, 695u, 707u, 708u})
            strings->table.byId[id] = std::string("<").append(std::to_string(id)).append(">");
        strings->table.byId[kTextYes] = "Yes";
        strings->table.byId[kTextNo] = "No";
        strings->table.byId[kTextOK] = "OK";
        strings->table.byId[kTextCancel] = "Cancel";
        SetResourceStrings(strings);
        app::Session() = app::CloudSession{};
    }
    void TearDown() override {
        for (CMessageHint* box : Boxes())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        frame.reset();
        skinapp::Pump();
        EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
        EXPECT_EQ(CMessageHint::Alive(), 0);
        EXPECT_EQ(idle.holders, 0);
        app::Session() = app::CloudSession{};
        SkinTest::TearDown();
    }
    // Opens the window as the login window does (modal, no loop of its own).
    void Open() {
        frame = std::make_unique<Frame>();
        frame->m_pCredentials = &credentials;
        ASSERT_EQ(frame->DoModal([this](INT_PTR code) { results.push_back(code); }), 0);
        skinapp::Pump();
        ASSERT_NE(frame->List(), nullptr);
    }
    DeviceEntry* Entry(int row) {
        DuiLib::CControlUI* r = frame->List()->GetRowAt(row);
        return r ? reinterpret_cast<DeviceEntry*>(r->GetTag()) : nullptr;
    }
    // The only open box (null and a failure when there is none or several).
    CMessageHint* Box() {
        auto boxes = Boxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.size() == 1 ? boxes[0] : nullptr;
    }
    void Answer(CMessageHint* box, UINT answer) {
        ::PostMessageA(box->GetSafeHwnd(), WM_COMMAND, answer, 0);
        skinapp::Pump();
    }
    void CloseBoxes() {
        for (CMessageHint* box : Boxes())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    // The returns to a new login window: the window's sessions that ended with Cancel.
    int Returns() {
        skinapp::Pump();
        return static_cast<int>(std::count(results.begin(), results.end(), INT_PTR(IDCANCEL)));
    }
    // The remembered credential the window stored (empty: none).
    std::string StoredKey() {
        auto it = credentials.items.find(app::kUserKeyCredential);
        const std::string* text = it == credentials.items.end() ? nullptr : std::get_if<std::string>(&it->second);
        return text ? *text : std::string();
    }
    bool Enabled(const char* control) { return frame->Control(control)->IsEnabled(); }
    bool SystemCloseEnabled() {
        return (::GetMenuState(::GetSystemMenu(frame->m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    }
    void Notify(const char* type, DuiLib::CControlUI* sender = nullptr) {
        DuiLib::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        frame->OnSkinNotify(msg);
        skinapp::Pump();
    }

    vq::apptest::FakeIdleGate idle;
    RecordingDeviceWindows windows;
    vq::ui::MemoryCredentialStore credentials;
    std::unique_ptr<Frame> frame;
    std::vector<INT_PTR> results;
};

} // namespace frametest
