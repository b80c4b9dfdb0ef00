// The LAN device window's actions on one camera over the recording camera windows: the two login
// gates over every level and action code, their refusals, the device menu's rules, the menu items
// reaching their actions, and the runners (what the live video and SD-card windows get, the busy
// status, an open window brought forward instead of a second one).
#include "LanRig.h"

#include "lists/AppMessages.h"

using lantest::BoxSeen;
using lantest::Camera;
using lantest::T;

namespace {

class LocalActions : public lantest::LanTest {
protected:
    // What an action did: the login dialog it opened ("admin login 3") or the opener's log.
    std::string Outcome() {
        std::string what;
        if (CLocalLoginDialog* d = Login())
            what = std::string(&d->Kind() == &AdminLoginKind() ? "admin" : "user") + " login " +
                   std::to_string(d->m_nPendingAction);
        for (const std::string& line : TakeLog())
            what += (what.empty() ? "" : ", ") + line;
        return what;
    }
    // Closes every login dialog and camera window the action left.
    void Reset(DeviceEntry* e) {
        if (CLocalLoginDialog* d = Login()) d->SendMessage(WM_CLOSE);
        for (CWnd* w : {e->videoWindow, e->mediaWindow, e->propertyWindow, e->adminWindow, e->videoKeyWindow})
            if (w) ::DestroyWindow(w->GetSafeHwnd());
        skinapp::Pump();
        windows.log.clear();
    }
    std::vector<std::string> DisabledItems(CSkinMenuWnd& menu) {
        std::vector<std::string> off;
        for (const char* item : {"menu_OpenVideo", "menu_CloseVideo", "menu_SetAdminPwd", "menu_SetVideoPwd",
                                 "menu_SetDeviceProperty", "menu_SDMediaFile"})
            if (!menu.GetManager().FindControl(item)->IsEnabled()) off.push_back(item);
        return off;
    }
    // The thread's device menu windows.
    int MenuWindows() {
        menuWindows.clear();
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND hwnd, LPARAM out) -> BOOL {
                char name[64] = {};
                ::GetClassNameA(hwnd, name, sizeof name);
                if (std::string(name) == "LocalMenuWnd" && ::IsWindowVisible(hwnd))
                    reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&menuWindows));
        return static_cast<int>(menuWindows.size());
    }
    std::vector<HWND> menuWindows;
    std::vector<std::string> MenuOff(int row) {
        frame.List()->SelectItem(row, false);
        CSkinMenuWnd* menu = frame.OpenDeviceMenuAt({1700, 200});
        EXPECT_NE(menu, nullptr);
        if (!menu) return {"no menu"};
        std::vector<std::string> off = DisabledItems(*menu);
        ::PostMessageA(menu->GetHWND(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        return off;
    }
};

TEST_F(LocalActions, GatesByLevelAndActionCode) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = Entry(0);
    Select(0);
    const std::string video = "video SN-1 account SN-1 lan", media = "media SN-1 lan", property = "property SN-1 lan",
                      admin = "admin pwd SN-1", key = "video pwd SN-1 title SN-1";
    // Expected outcome per code 1, 2, 3, 5, 6.
    const struct {
        bool adminGate;
        int32_t level;
        std::vector<std::string> outcomes;
    } cases[] = {
        {true, 0, {"admin login 1", "admin login 2", "admin login 3", "admin login 5", "admin login 6"}},
        {true, 1, {"admin login 1", "admin login 2", "admin login 3", "admin login 5", "admin login 6"}},
        {true, 2, {video, property, admin, key, media}},
        {false, 0, {"user login 1", "user login 2", "user login 3", "user login 5", "user login 6"}},
        {false, 1, {video, "", "", "", media}},
        {false, 2, {video, "", "", "", media}},
    };
    const int32_t codes[] = {1, 2, 3, 5, 6};
    for (const auto& c : cases) {
        for (size_t i = 0; i < std::size(codes); ++i) {
            SCOPED_TRACE(std::string(c.adminGate ? "admin" : "user") + " gate, level " + std::to_string(c.level) +
                         ", code " + std::to_string(codes[i]));
            e->loginLevel = c.level;
            const int32_t r = c.adminGate ? frame.RunAdminAction(e, codes[i]) : frame.RunUserAction(e, codes[i]);
            EXPECT_EQ(r, 0);
            skinapp::Pump();
            const bool dialog = Login() != nullptr;
            EXPECT_EQ(Outcome(), c.outcomes[i]);
            // A login dialog counts as an open child and disables the window; the camera's windows do not.
            EXPECT_EQ(frame.OpenChildCount(), dialog ? 1 : 0);
            EXPECT_EQ(frame.DisabledWindowCount(), dialog ? 1 : 0);
            EXPECT_EQ(::IsWindowEnabled(frame.GetSafeHwnd()) != FALSE, !dialog);
            EXPECT_EQ(app::Lan().adminLoginOpen, dialog && c.adminGate);
            EXPECT_EQ(app::Lan().userLoginOpen, dialog && !c.adminGate);
            EXPECT_EQ(e->loginLevel, c.level);
            EXPECT_TRUE(Boxes().empty());
            Reset(e);
            EXPECT_EQ(frame.OpenChildCount(), 0);
            EXPECT_EQ(frame.DisabledWindowCount(), 0);
            EXPECT_TRUE(::IsWindowEnabled(frame.GetSafeHwnd()));
        }
    }
    // The buttons go through the same gates by default.
    e->loginLevel = 0;
    skinapp::ClickAt(skinapp::CentreOnScreen(frame.GetSafeHwnd(), frame.Control("BtnAdminPwd")->GetPos()));
    skinapp::Pump();
    EXPECT_EQ(Outcome(), "admin login 3");
    Reset(e);
}

TEST_F(LocalActions, GateRefusals) {
    Open({Camera("SN-1", "10.0.0.2"), Camera("SN-2", "10.0.0.3")});
    DeviceEntry* e = Entry(0);
    // The firmware upload runs: 324, not counted, nothing runs.
    app::Lan().firmwareUpdateRunning = true;
    for (bool adminGate : {true, false}) {
        e->loginLevel = 2;
        adminGate ? frame.RunAdminAction(e, 1) : frame.RunUserAction(e, 1);
        skinapp::Pump();
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(324), T(119), 0, kBoxLanDevice, 0}}));
        EXPECT_EQ(Outcome(), "");
        EXPECT_EQ(frame.OpenChildCount(), 0);
    }
    app::Lan().firmwareUpdateRunning = false;
    // An empty serial number: the level falls to 0, 360 is counted.
    for (bool adminGate : {true, false}) {
        SCOPED_TRACE(adminGate ? "admin" : "user");
        VQ_ENTRY_TEXT(*e, serial, "");
        e->loginLevel = 2;
        adminGate ? frame.RunAdminAction(e, 2) : frame.RunUserAction(e, 6);
        skinapp::Pump();
        EXPECT_EQ(e->loginLevel, 0);
        EXPECT_EQ(Outcome(), "");
        EXPECT_EQ(frame.OpenChildCount(), 1) << "counted";
        EXPECT_FALSE(frame.Control("BtnSearch")->IsEnabled());
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(360), T(104) + T(119), 48, kBoxLanDevice, 1}}));
        EXPECT_EQ(frame.OpenChildCount(), 0);
        EXPECT_TRUE(frame.Control("BtnSearch")->IsEnabled());
    }
    VQ_ENTRY_TEXT(*e, serial, "SN-1");
    // No entry: nothing.
    frame.RunAdminAction(nullptr, 2);
    frame.RunUserAction(nullptr, 1);
    EXPECT_EQ(Outcome(), "");
    EXPECT_TRUE(Boxes().empty());
    // A dialog of a class open: a request of that class does nothing, for another camera too; the
    // other class still opens.
    for (bool adminGate : {true, false}) {
        SCOPED_TRACE(adminGate ? "admin" : "user");
        e->loginLevel = 0;
        Entry(1)->loginLevel = 0;
        adminGate ? frame.RunAdminAction(e, 2) : frame.RunUserAction(e, 1);
        CLocalLoginDialog* first = Login();
        ASSERT_NE(first, nullptr);
        adminGate ? frame.RunAdminAction(e, 3) : frame.RunUserAction(e, 6);
        adminGate ? frame.RunAdminAction(Entry(1), 5) : frame.RunUserAction(Entry(1), 1);
        skinapp::Pump();
        EXPECT_EQ(Login(), first);
        EXPECT_EQ(first->m_pEntry, e);
        EXPECT_EQ(first->m_nPendingAction, adminGate ? 2 : 1);
        EXPECT_EQ(frame.OpenChildCount(), 1);
        adminGate ? frame.RunUserAction(Entry(1), 6) : frame.RunAdminAction(Entry(1), 2);
        EXPECT_EQ(lantest::OpenWindows<CLocalLoginDialog>().size(), 2u);
        EXPECT_EQ(frame.OpenChildCount(), 2);
        EXPECT_EQ(frame.DisabledWindowCount(), 2);
        for (CLocalLoginDialog* d : lantest::OpenWindows<CLocalLoginDialog>())
            d->SendMessage(WM_CLOSE);
        skinapp::Pump();
        EXPECT_EQ(frame.OpenChildCount(), 0);
        EXPECT_EQ(frame.DisabledWindowCount(), 0);
    }
}

struct SubnetAnswer {
    static inline int32_t answer = 0, result = 0;
    static int32_t Check(const char*, const char*, const char*, const char*, int32_t* out) {
        *out = result;
        return answer;
    }
};

TEST_F(LocalActions, DeviceMenuRules) {
    auto both = Camera("SN-2", "192.168.1.5");
    both[SCAN_ITEM_WIFIIP] = "10.1.1.5";
    auto none = Camera("SN-3", "");
    Open({Camera("SN-1", "10.0.0.2"), both, none, Camera("SN-4", "10.0.0.4", "ZEP6930", "1.3.0"),
          Camera("SN-5", "10.0.0.5", "ZEP6930", "1.1.9"), Camera("SN-6", "10.0.0.6", "ZEP6930", "1.10.0"),
          Camera("SN-7", "10.0.0.7", "ZEP6710", "2.0.0")});
    frame.m_checkSubnet = &SubnetAnswer::Check;
    const std::vector<std::string> close{"menu_CloseVideo"}, openClose{"menu_OpenVideo", "menu_CloseVideo"};
    auto with = [](std::vector<std::string> a, const char* b) {
        a.push_back(b);
        return a;
    };
    EXPECT_EQ(MenuOff(0), close) << "1.2.0: every item but close video";
    EXPECT_EQ(frame.m_nSelectedRow, 0);
    EXPECT_EQ(frame.m_pSelectedEntry, Entry(0));
    EXPECT_STREQ(Entry(0)->address, "10.0.0.2");
    SubnetAnswer::answer = 0, SubnetAnswer::result = 2;
    EXPECT_EQ(MenuOff(1), close);
    EXPECT_STREQ(Entry(1)->address, "10.1.1.5") << "chosen as a selection chooses it";
    SubnetAnswer::answer = -1;
    EXPECT_EQ(MenuOff(1), openClose) << "the subnet test failed";
    EXPECT_EQ(MenuOff(2), openClose) << "no address at all";
    EXPECT_EQ(MenuOff(3), close) << "1.3.0";
    EXPECT_EQ(MenuOff(4), with(close, "menu_SDMediaFile")) << "1.1.9";
    EXPECT_EQ(MenuOff(5), with(close, "menu_SDMediaFile")) << "1.10.0 sorts below 1.2.0";
    EXPECT_EQ(MenuOff(6), with(close, "menu_SDMediaFile")) << "another platform";
    // A camera added by address: three items off, the three buttons on.
    frame.AddDeviceEntry("172.16.0.9", 8080);
    dev.calls.clear();
    EXPECT_EQ(MenuOff(7), (std::vector<std::string>{"menu_CloseVideo", "menu_SetAdminPwd", "menu_SetVideoPwd",
                                                    "menu_SetDeviceProperty", "menu_SDMediaFile"}));
    EXPECT_EQ(dev.count("LocalDeviceScanSeekToItem"), 0u) << "no scan record to seek";
    Select(7);
    for (const char* button : {"BtnOpenVideo", "BtnVideoEncrption", "BtnSetProperty"})
        EXPECT_TRUE(frame.Control(button)->IsEnabled()) << button;
    // Close video only with a live window and a free busy status.
    Entry(0)->loginLevel = 1;
    ASSERT_EQ(frame.OpenVideoWindow(Entry(0)), 0);
    EXPECT_TRUE(MenuOff(0).empty());
    idle.busy = true;
    EXPECT_EQ(MenuOff(0), openClose);
    idle.busy = false;
    frame.CloseVideoWindow(Entry(0));
    EXPECT_EQ(MenuOff(0), close);
    EXPECT_EQ(idle.holders, 0) << "the probe gives the status back";
    // An open child: all six off.
    frame.RaiseBoxCount();
    EXPECT_EQ(MenuOff(0).size(), 6u);
    frame.LowerBoxCount();
    // Nothing selected: the menu is left as the skin has it.
    frame.List()->SelectItem(-1, false);
    CSkinMenuWnd* menu = frame.OpenDeviceMenuAt({1700, 200});
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(DisabledItems(*menu).empty());
    ::PostMessageA(menu->GetHWND(), WM_CLOSE, 0, 0);
    skinapp::Pump();
}

TEST_F(LocalActions, MenuItemsReachTheirActions) {
    Open({Camera("SN-1", "10.0.0.2"), Camera("SN-2", "10.0.0.3")});
    DeviceEntry* e = Entry(1);
    e->loginLevel = 2;
    EXPECT_EQ(CLocalFrame::DeviceMenuItem("menu_SDMediaFile"), 6);
    EXPECT_EQ(CLocalFrame::DeviceMenuItem("menu_DeleteDevice"), 0);
    const struct {
        const char* item;
        std::string outcome;
    } cases[] = {
        {"menu_OpenVideo", "video SN-2 account SN-2 lan"},
        {"menu_SetAdminPwd", "admin pwd SN-2"},
        {"menu_SetVideoPwd", "video pwd SN-2 title SN-2"},
        {"menu_SetDeviceProperty", "property SN-2 lan"},
        {"menu_SDMediaFile", "media SN-2 lan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        frame.List()->SelectItem(1, false);
        // As the menu sends it: to the list's window, after the click's handler.
        frame.GetSkinWindow()->GetManager().SendNotify(frame.List(), c.item, 0, 0, true);
        skinapp::Pump();
        EXPECT_EQ(Outcome(), c.outcome);
        EXPECT_EQ(frame.m_pSelectedEntry, e);
        Reset(e);
    }
    // Close video: the live window activated and closed.
    ASSERT_EQ(frame.OpenVideoWindow(e), 0);
    TakeLog();
    frame.OnDeviceMenu(2);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"WM_CLOSE video SN-2"});
    EXPECT_EQ(e->videoWindow, nullptr);
    // The list's right click opens the device menu ...
    frame.List()->SelectItem(1, false);
    DuiLib::TNotifyUI rightClick;
    rightClick.sType = "menu";
    rightClick.pSender = frame.List();
    rightClick.ptMouse = {100, 200};
    frame.GetSkinWindow()->Notify(rightClick);
    skinapp::Pump();
    EXPECT_EQ(MenuWindows(), 1);
    for (HWND menu : menuWindows)
        ::PostMessageA(menu, WM_CLOSE, 0, 0);
    skinapp::Pump();
    EXPECT_EQ(MenuWindows(), 0);
    // ... and a real click on one of its items runs the item's action.
    e->loginLevel = 0;
    CSkinMenuWnd* menu = frame.OpenDeviceMenuAt({1700, 200});
    ASSERT_NE(menu, nullptr);
    DuiLib::CControlUI* item = menu->GetManager().FindControl("menu_SetDeviceProperty");
    skinapp::ClickAt(skinapp::CentreOnScreen(menu->GetHWND(), item->GetPos()));
    skinapp::Pump();
    EXPECT_EQ(Outcome(), "admin login 2");
    Reset(e);
}

TEST_F(LocalActions, RunnersOpenTheCameraWindows) {
    Open({Camera("SN-1", "10.0.0.2")});
    Select(0);
    DeviceEntry* e = Entry(0);
    idle.calls.clear();
    // Level 0 on a searched camera: nothing at all.
    EXPECT_EQ(frame.OpenVideoWindow(e), -1);
    EXPECT_EQ(frame.OpenVideoWindow(nullptr), -1);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 0u);
    // The live video window: the serial number as account, the names, the local address, the LAN mark.
    e->loginLevel = 1;
    ASSERT_EQ(frame.OpenVideoWindow(e), 0);
    ASSERT_NE(e->videoWindow, nullptr);
    EXPECT_EQ(e->videoOpen, 1);
    const auto& video = static_cast<RecordingCameraWindow*>(e->videoWindow)->video;
    EXPECT_EQ(video.entry, e);
    EXPECT_EQ(video.sipAccount, "SN-1");
    EXPECT_EQ(video.name, "cam SN-1");
    EXPECT_EQ(video.serial, "SN-1");
    EXPECT_EQ(video.localAddress, "10.0.0.2");
    EXPECT_EQ(video.localPort, 81);
    EXPECT_FALSE(video.cloud);
    EXPECT_EQ(::GetWindow(e->videoWindow->GetSafeHwnd(), GW_OWNER), frame.GetSafeHwnd());
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 1u);
    EXPECT_EQ(idle.holders, 0) << "released";
    // Asked again: the open one is brought forward, nothing is taken.
    CWnd* first = e->videoWindow;
    EXPECT_EQ(frame.OpenVideoWindow(e), 0);
    EXPECT_EQ(e->videoWindow, first);
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 1u);
    // The SD-card window: the local address and the LAN mark.
    ASSERT_EQ(frame.OpenSDMedia(e), 0);
    const auto& media = static_cast<RecordingCameraWindow*>(e->mediaWindow)->media;
    EXPECT_EQ(media.localAddress, "10.0.0.2");
    EXPECT_EQ(media.localPort, 81);
    EXPECT_FALSE(media.cloud);
    EXPECT_EQ(e->mediaOpen, 1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"video SN-1 account SN-1 lan", "media SN-1 lan"}));
    // The property sheet, the account and key dialogs: administrators only, one each.
    frame.OpenDeviceProperty(e);
    frame.OpenAdminPwd(e);
    frame.OpenVideoPwd(e);
    EXPECT_TRUE(TakeLog().empty()) << "level 1";
    e->loginLevel = 2;
    for (int i = 0; i < 2; ++i) {
        frame.OpenDeviceProperty(e);
        frame.OpenAdminPwd(e);
        frame.OpenVideoPwd(e);
    }
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"property SN-1 lan", "admin pwd SN-1", "video pwd SN-1 title SN-1",
                                                   "activate sheet SN-1"}));
    EXPECT_EQ(e->propertyOpen, 1);
    EXPECT_NE(e->adminWindow, nullptr);
    EXPECT_NE(e->videoKeyWindow, nullptr);
    EXPECT_EQ(frame.OpenChildCount(), 0) << "none of them counts as a child";
    frame.CloseVideoWindow(e);
    EXPECT_EQ(e->videoWindow, nullptr);
    EXPECT_EQ(e->videoOpen, 0);
    frame.CloseVideoWindow(e); // none left: nothing
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"WM_CLOSE video SN-1"});
    Reset(e);
    // Busy: 323 counted and -1, nothing opens.
    idle.busy = true;
    EXPECT_EQ(frame.OpenVideoWindow(e), -1);
    EXPECT_EQ(frame.OpenSDMedia(e), -1);
    EXPECT_EQ(e->videoWindow, nullptr);
    EXPECT_EQ(e->mediaWindow, nullptr);
    EXPECT_EQ(e->videoOpen, 0);
    EXPECT_EQ(frame.OpenChildCount(), 2);
    EXPECT_EQ(TakeBoxes(),
              (std::vector<BoxSeen>{{T(323), T(119), 0, kBoxLanDevice, 1}, {T(323), T(119), 0, kBoxLanDevice, 1}}));
    EXPECT_EQ(frame.OpenChildCount(), 0);
    idle.busy = false;
    // The window could not be made: the flag falls back.
    windows.failCreate = true;
    EXPECT_EQ(frame.OpenVideoWindow(e), -1);
    EXPECT_EQ(frame.OpenSDMedia(e), -1);
    EXPECT_EQ(e->videoOpen, 0);
    EXPECT_EQ(e->mediaOpen, 0);
    EXPECT_EQ(idle.holders, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"video SN-1 account SN-1 lan", "media SN-1 lan"})) << "asked";
    windows.failCreate = false;
    // The messages of the video window reach the gates with the entry they carry.
    e->loginLevel = 0;
    frame.PostMessage(WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(e), 0);
    skinapp::Pump();
    EXPECT_EQ(Outcome(), "user login 6");
    Reset(e);
    frame.PostMessage(WM_OPEN_DEVICE_PROPERTY, reinterpret_cast<WPARAM>(e), 0);
    skinapp::Pump();
    EXPECT_EQ(Outcome(), "admin login 2");
    Reset(e);
}

} // namespace
