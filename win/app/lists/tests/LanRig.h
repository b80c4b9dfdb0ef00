// What the LAN device actions and camera login tests share: the LAN device window on the shipped
// skin over the recording DevSetup, UdpLink and IdleGate fakes and the recording camera windows,
// its cameras found by a search, and the open boxes and login dialogs found among the thread's
// windows. Every text id reads "t<id>".
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "cloudframe/DeviceWindows.h"
#include "lists/LocalFrame.h"
#include "lists/LocalLogin.h"
#include "shell/Texts.h"

namespace lantest {

inline std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

using Record = std::map<uint32_t, std::string>;

inline Record Camera(const std::string& sn, const std::string& ip, const std::string& platform = "ZEP6930",
                     const std::string& firmware = "1.2.0") {
    return {{SCAN_ITEM_SN, sn},
            {SCAN_ITEM_NAME, "cam " + sn},
            {SCAN_ITEM_ETHIP, ip},
            {SCAN_ITEM_ETHMASK, "255.255.255.0"},
            {SCAN_ITEM_MAC, "00:11:22:33:44:55"},
            {SCAN_ITEM_PORT, "81"},
            {SCAN_ITEM_NETSTATUS, "1"},
            {SCAN_ITEM_CURRENTVERSION, firmware},
            {SCAN_ITEM_PLATFORM, platform},
            {SCAN_ITEM_ADAPTER_IP, "10.0.0.1"},
            {SCAN_ITEM_ADAPTER_MAC, "aa:aa:aa:aa:aa:aa"},
            {SCAN_ITEM_GATEWAY_IP, "10.0.0.254"},
            {SCAN_ITEM_GATEWAY_MAC, "bb:bb:bb:bb:bb:bb"}};
}

template <class T> std::vector<T*> OpenWindows() {
    std::vector<T*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // FromHandlePermanent gives null for a window that has no lasting CWnd, and the cast
            // passes that null on. The vector travels through the LPARAM because a lambda used as
            // a plain callback can't capture.
            if (auto* w = dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<T*>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A copy of what a box showed, so it can be compared after the box has closed. Boxes() fills it by
// position: a new field must keep that order and be added to both operators.
struct BoxSeen {
    std::string text, caption;
    UINT style = 0;
    int32_t kind = 0, counted = 0;
    bool operator==(const BoxSeen& o) const {
        return text == o.text && caption == o.caption && style == o.style && kind == o.kind && counted == o.counted;
    }
};
inline std::ostream& operator<<(std::ostream& os, const BoxSeen& b) {
    return os << "[" << b.text << " / " << b.caption << " / " << b.style << " / kind " << b.kind << " / counted "
              << b.counted << "]";
}

class LanTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = T(id);
        SetResourceStrings(strings);
        // This state outlives a test, so the flag is cleared both here and in TearDown.
        app::Lan().firmwareUpdateRunning = false;
    }
    // Closes the boxes, then the dialogs, then the window, and only then counts what is left. The
    // closes are posted, so they take effect when Pump runs; counting earlier would report windows
    // still on their way out.
    void TearDown() override {
        CloseBoxes();
        for (CLocalLoginDialog* d : OpenWindows<CLocalLoginDialog>())
            ::PostMessageA(d->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
        skinapp::Pump();
        EXPECT_EQ(CLocalLoginDialog::Alive(), 0);
        EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
        EXPECT_EQ(CMessageHint::Alive(), 0);
        EXPECT_EQ(idle.holders, 0);
        EXPECT_FALSE(app::Lan().adminLoginOpen);
        EXPECT_FALSE(app::Lan().userLoginOpen);
        app::Lan().firmwareUpdateRunning = false;
        SkinTest::TearDown();
    }
    // The window shown and the cameras found.
    void Open(const std::vector<Record>& cameras) {
        dev.scanRecords = cameras;
        // DoModal returns 0 here with the window still open, and Pump then runs its messages. A
        // failed ASSERT leaves only this function, not the calling test.
        ASSERT_EQ(frame.DoModal(), 0);
        skinapp::Pump();
        // The records must be in the fake before this command starts the search, and Pump has to
        // run before the rows are counted.
        frame.SendMessage(WM_COMMAND, 539, 0);
        skinapp::Pump();
        ASSERT_EQ(frame.RowCount(), static_cast<int32_t>(cameras.size()));
    }
    void Select(int row) {
        frame.List()->SelectItem(row, false);
        // SelectItem sets the list's selection; the click itself is imitated by handing the window
        // an itemclick from the row.
        DuiLib::TNotifyUI msg;
        msg.sType = "itemclick";
        msg.pSender = frame.List()->GetRowAt(row);
        frame.GetSkinWindow()->Notify(msg);
    }
    DeviceEntry* Entry(int row) { return frame.EntryAt(row); }
    std::vector<BoxSeen> Boxes() {
        std::vector<BoxSeen> seen;
        for (CMessageHint* box : OpenWindows<CMessageHint>())
            seen.push_back({box->Text(), box->Caption(), box->Style(), box->m_nOwnerKind, box->m_nCounted});
        return seen;
    }
    // The boxes open now, closed.
    std::vector<BoxSeen> TakeBoxes() {
        std::vector<BoxSeen> seen = Boxes();
        CloseBoxes();
        return seen;
    }
    void CloseBoxes() {
        for (CMessageHint* box : OpenWindows<CMessageHint>())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    // The one login dialog open, or null.
    CLocalLoginDialog* Login() {
        auto open = OpenWindows<CLocalLoginDialog>();
        // Two open dialogs give null as well, so a test can't mistake them for one.
        return open.size() == 1 ? open[0] : nullptr;
    }
    // Types the pair into the open dialog and presses OK.
    void TypeAndOK(CLocalLoginDialog& d, const std::string& user, const std::string& password) {
        d.Control("EdtUserName")->SetText(user);
        d.Control("EdtPassWord")->SetText(password);
        // OK may close the dialog, so don't rely on d after this; ask Login() again.
        d.SendMessage(WM_COMMAND, IDOK, 0);
        skinapp::Pump();
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> log = windows.log;
        windows.log.clear();
        return log;
    }

    // Members are destroyed in reverse order, so the frame goes first, while the fakes and the
    // recorder still stand.
    vq::apptest::FakeDevSetup dev;
    vq::apptest::FakeUdpLink udp;
    vq::apptest::FakeIdleGate idle;
    RecordingDeviceWindows windows;
    CLocalFrame frame;
};

} // namespace lantest
