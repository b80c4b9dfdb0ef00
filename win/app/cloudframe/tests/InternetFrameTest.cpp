// The cloud device window on the shipped skins over the recording CloudAcct and IdleGate fakes and
// the recording camera windows: the list and its cells, the menus' rules, the busy guard, the
// device actions, refresh, removal, log-out, the players' messages, help and the capture folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "FrameRig.h"
#include "apptest/FakeCloudAcct.h"
#include "foundation/UserFolders.h"
#include "lists/AppMessages.h"
#include "testsupport/TempDir.h"

namespace frametest {
namespace {

using vq::apptest::FakeCloudAcct;

// A camera as text fields of the service's reply. With sip false the three SIP answers are left
// out, so opening video has to take them from the session instead.
struct Camera {
    std::string serial, name, online, platform, firmware;
    bool sip = true;
};

// Tests call Login first, because Open builds the list from the session's login request, and then
// drive the frame directly. The cloud fake both scripts the replies and records the calls, so a
// test can check what the window shows as well as what it sent.
class CloudFrame : public FrameTest {
protected:
    // The login reply as the fake answers it, kept as the session's login request.
    void Login(const std::vector<Camera>& cameras, uint32_t base = kCloudLoginListBase,
               uint32_t countKey = kCloudDeviceCountKey) {
        // The count is an answer of its own, separate from the records, so a test can overwrite it
        // after Login and make the two disagree.
        cloud.answers[countKey] = std::to_string(cameras.size());
        for (size_t i = 0; i < cameras.size(); ++i) {
            // Each camera has a block of 64 keys: the fields of camera 2 lie at base + 128 plus
            // the field number.
            const uint32_t k = base + 64 * uint32_t(i);
            const Camera& c = cameras[i];
            cloud.answers[k + DEVICE_FIELD_EQUIP_NO] = c.serial;
            cloud.answers[k + DEVICE_FIELD_NAME] = c.name;
            cloud.answers[k + DEVICE_FIELD_ACCOUNT] = "acc-" + c.serial;
            cloud.answers[k + DEVICE_FIELD_ONLINE] = c.online;
            cloud.answers[k + DEVICE_FIELD_PLATFORM] = c.platform;
            cloud.answers[k + DEVICE_FIELD_CURRENT_FIRMWARE_VERSION] = c.firmware;
            if (c.sip) {
                cloud.answers[k + DEVICE_FIELD_SIP_SERVER_DOMAIN] = "dom";
                cloud.answers[k + DEVICE_FIELD_SIP_SERVER_IP] = "10.0.0.1";
                cloud.answers[k + DEVICE_FIELD_SIP_SERVER_PORT] = "5060";
            }
        }
        // This replaces whatever handle the session held. A test that needs the earlier request
        // must save it before calling Login again, as the refresh test does.
        app::Session().loginRequest = Exports().RemoteServiceInit(30000, 2, nullptr, nullptr, nullptr, nullptr);
        app::Session().sessionId = "session-1";
        app::Session().serviceEndpoint = "http://127.0.0.1:1/ipcam/ssservice";
        app::Session().configuredAccount = "owner@example";
    }
    // The rows differ where the rules do: row 0 is online with firmware 1.2.0, row 1 is offline
    // and of another platform, and row 2 is on firmware 1.1.9, just below the SD-card limit.
    static std::vector<Camera> Three() {
        return {{"SN-0", "cam-0", "1", "ZEP6930", "1.2.0"},
                {"SN-1", "cam-1", "0", "ZEP6710", "1.3.0"},
                {"SN-2", "cam-2", "2", "ZEP6930", "1.1.9"}};
    }
    // The four cells are the state icon, the name, the serial number and a column that stays empty
    // in these tests.
    std::vector<std::string> CellTexts(int row) {
        return {frame->GetItemText(frame->List(), row, 0), frame->GetItemText(frame->List(), row, 1),
                frame->GetItemText(frame->List(), row, 2), frame->GetItemText(frame->List(), row, 3)};
    }
    // The list's selection and the frame's current entry are separate states. Both are set, so
    // that menus and actions work on the same camera.
    void Select(int row) {
        frame->List()->SelectItem(row, false);
        frame->SetCurrentEntry(Entry(row));
    }
    // Names come back in the order of kAllControls, so a test can compare the whole vector and see
    // at once which control is missing.
    std::vector<std::string> FrameControlsEnabled() {
        std::vector<std::string> on;
        for (const char* c :
             {"BtnAdd", "BtnSet", "BtnRefresh", "BtnBack", "LstDevice", "BtnClose", "BtnOpenCaptureDir"})
            if (Enabled(c)) on.push_back(c);
        return on;
    }
    // The items sent on the requests of an operation, by request in order (from the recorded calls).
    std::vector<std::map<int32_t, std::string>> Requests(int32_t op) {
        // Items are grouped by the handle's recorded text. The map would sort the requests by that
        // text, so order keeps them as they first appeared. A request to which no item was added
        // does not show up at all.
        std::map<std::string, std::map<int32_t, std::string>> byHandle;
        std::vector<std::string> order;
        for (const auto& call : cloud.callsOf("RemoteServiceAdd")) {
            // Base 0 lets stoll read the item number in decimal or with a 0x prefix.
            const int32_t item = int32_t(std::stoll(call.args.at(1), nullptr, 0));
            // The operation is the top byte of the item number: 0x4000005 >> 24 is 4, a refresh,
            // and 0x6000009 >> 24 is 6, a removal.
            if ((item >> 24) != op) continue;
            if (!byHandle.count(call.args[0])) order.push_back(call.args[0]);
            byHandle[call.args[0]][item] = call.args.at(2);
        }
        std::vector<std::map<int32_t, std::string>> out;
        for (const auto& h : order)
            out.push_back(byHandle[h]);
        return out;
    }

    // TearDown resets the frame before the fixture's members are destroyed, so the window is gone
    // before this fake is.
    FakeCloudAcct cloud;
};

// Keep the names and their order equal to the list in FrameControlsEnabled, since the vectors are
// compared element by element.
const std::vector<std::string> kAllControls{"BtnAdd",    "BtnSet",   "BtnRefresh",       "BtnBack",
                                            "LstDevice", "BtnClose", "BtnOpenCaptureDir"};

TEST_F(CloudFrame, ListFromTheLoginReplyAtTheTopRight) {
    Login(Three());
    Open();
    ASSERT_EQ(frame->List()->GetRowCount(), 3);
    EXPECT_EQ(CellTexts(0), (std::vector<std::string>{"<i main-online.png>", "cam-0", "SN-0", ""}));
    EXPECT_EQ(CellTexts(1), (std::vector<std::string>{"<i main-offline.png>", "cam-1", "SN-1", ""}));
    // The landed CloudAcct gives 1 for any online value; a record of 2 shows offline.
    Entry(2)->online = 2;
    // Nothing is reloaded or repainted between the change and this check: the cell text is worked
    // out from the entry at each request, and only the value 1 gives the online icon.
    EXPECT_EQ(CellTexts(2)[0], "<i main-offline.png>");
    // Without a list element the answer is an empty text, not a failure.
    EXPECT_EQ(frame->GetItemText(nullptr, 0, 1), "");
    // The kit asks with the row element: the same cells.
    EXPECT_EQ(frame->GetItemText(frame->List()->GetRowAt(1), 1, 2), "SN-1");
    // Painted, each row asked for its cells.
    ::InvalidateRect(frame->GetSkinWindow()->GetHWND(), nullptr, TRUE);
    ::UpdateWindow(frame->GetSkinWindow()->GetHWND());
    // The shown texts exist only once the row has been painted, hence the forced update before
    // this. The row holds three of them; the empty fourth cell does not appear.
    auto* painted = dynamic_cast<DuiLib::CListTextElementUI*>(frame->List()->GetRowAt(0));
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->GetShownTexts(), (std::vector<std::string>{"<i main-online.png>", "cam-0", "SN-0"}));
    EXPECT_EQ(frame->List()->GetRowAt(0)->GetFixedHeight(), kDeviceRowHeight);
    EXPECT_EQ(frame->Control("TextUserName")->GetText(), "owner@example");
    RECT rc{};
    ::GetWindowRect(frame->m_hWnd, &rc);
    EXPECT_EQ(rc.right, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rc.top, 0);
    EXPECT_GT(rc.bottom, 0);
    // This window property marks the open cloud window. Logout takes it away again, which
    // LogOutErrors checks.
    EXPECT_NE(::GetPropA(frame->m_hWnd, "CamPilot_Internet"), nullptr);
    char caption[64] = {};
    ::GetWindowTextA(frame->m_hWnd, caption, sizeof caption);
    // The rig's string table answers id n with "<n>", so an expected text such as "<437>" names
    // the resource string that the window must have used.
    EXPECT_STREQ(caption, "<437>");
}

// Three complete records stay in the reply each time. The list must therefore go by the count
// alone: zero, a negative number and a text that is no number all mean no rows.
TEST_F(CloudFrame, ABadCountLeavesTheListEmpty) {
    for (const char* count : {"0", "-3", "x"}) {
        SCOPED_TRACE(count);
        Login(Three());
        cloud.answers[kCloudDeviceCountKey] = count;
        Open();
        EXPECT_EQ(frame->List()->GetRowCount(), 0);
        // Each pass needs its own window, because the list is filled while the window opens.
        frame.reset();
        skinapp::Pump();
    }
}

TEST_F(CloudFrame, DeviceMenuRules) {
    // One state of the window and the menu items that must be off in it. The names in disabled
    // follow the order in which the loop below asks for the items. Note the rule for removal: a
    // busy gate alone leaves it on, but busy together with a live video or property window turns
    // it off.
    struct Case {
        const char* what;
        int row;
        bool busy, video, property, childOpen;
        std::vector<std::string> disabled;
    } cases[] = {
        {"online, gate open", 0, false, false, false, false, {"menu_CloseVideo"}},
        {"with a live window", 0, false, true, false, false, {}},
        {"offline", 1, false, false, false, false, {"menu_OpenVideo", "menu_CloseVideo", "menu_SDMediaFile"}},
        {"1.1.9", 2, false, false, false, false, {"menu_CloseVideo", "menu_SDMediaFile"}},
        {"a child open",
         0,
         false,
         false,
         false,
         true,
         {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty"}},
        {"busy", 0, true, false, false, false, {"menu_OpenVideo", "menu_CloseVideo", "menu_SetDeviceProperty"}},
        {"busy with video",
         0,
         true,
         true,
         false,
         false,
         {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty"}},
        {"busy with properties",
         0,
         true,
         false,
         true,
         false,
         {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty"}},
    };
    Login(Three());
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.row);
        // The windows are opened before the gate is made busy and before the box count is raised.
        // In the other order these actions would be refused and the case would test a different
        // state.
        if (c.video) frame->RunDeviceAction(DeviceAction::OpenVideo);
        if (c.property) frame->RunDeviceAction(DeviceAction::Properties);
        // Raising the count stands in for an open child window, since the menu rules look at the
        // count and not at a particular window.
        if (c.childOpen) frame->RaiseBoxCount();
        idle.busy = c.busy;
        CSkinMenuWnd* menu = frame->OpenDeviceMenuAt({1700, 200});
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> disabled;
        for (const char* item :
             {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty", "menu_SDMediaFile"})
            if (!menu->GetManager().FindControl(item)->IsEnabled()) disabled.push_back(item);
        EXPECT_EQ(disabled, c.disabled);
        EXPECT_EQ(frame->CurrentEntry(), c.childOpen ? frame->CurrentEntry() : Entry(c.row));
        ::PostMessageA(menu->GetHWND(), WM_CLOSE, 0, 0);
        // The state is undone before the camera windows are closed, and they must be gone before
        // the next case, because a live window changes which items are on.
        idle.busy = false;
        if (c.childOpen) frame->LowerBoxCount();
        if (DeviceEntry* e = Entry(c.row); e && e->videoWindow) e->videoWindow->SendMessage(WM_CLOSE);
        if (DeviceEntry* e = Entry(c.row); e && e->propertyWindow) e->propertyWindow->SendMessage(WM_CLOSE);
        skinapp::Pump();
    }
}

// The version gate of the SD-card items, as text: 1.10.0 sorts below "1.2.0".
TEST_F(CloudFrame, SdCardGateByPlatformAndVersion) {
    // Compared as text, "1.10.0" and "1.2.0" agree up to the first point, and then '1' sorts below
    // '2', so the item is off. The last case has a version that would pass, but its platform turns
    // the item off.
    struct Case {
        const char *platform, *firmware;
        bool on;
    } cases[] = {{"ZEP6930", "1.1.9", false},
                 {"ZEP6930", "1.10.0", false},
                 {"ZEP6930", "1.2.0", true},
                 {"ZEP6930", "2.0.1", true},
                 {"ZEP6710", "2.0.1", false}};
    std::vector<Camera> cameras;
    // The serial number is made from the firmware, so the last two cameras are both "SN-2.0.1".
    // That does no harm here because the rows are addressed by index only.
    for (const Case& c : cases)
        cameras.push_back({"SN-" + std::string(c.firmware), "n", "1", c.platform, c.firmware});
    Login(cameras);
    Open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Select(int(i));
        CSkinMenuWnd* menu = frame->OpenDeviceMenuAt({1700, 200});
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetManager().FindControl("menu_SDMediaFile")->IsEnabled(), cases[i].on);
        ::PostMessageA(menu->GetHWND(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        // The remote folder item must follow the same gate as the SD-card item in the device menu,
        // while the local folder needs no camera and stays on.
        CSkinMenuWnd* folder = frame->OpenFolderMenuAt({1700, 200});
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->GetManager().FindControl("menu_RemoteDir")->IsEnabled(), cases[i].on);
        EXPECT_TRUE(folder->GetManager().FindControl("menu_LocalDir")->IsEnabled());
        ::PostMessageA(folder->GetHWND(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    // With no row selected the menu still opens, but there is no camera whose remote folder could
    // be shown.
    frame->List()->SelectItem(-1, false);
    CSkinMenuWnd* folder = frame->OpenFolderMenuAt({1700, 200});
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->GetManager().FindControl("menu_RemoteDir")->IsEnabled());
    ::PostMessageA(folder->GetHWND(), WM_CLOSE, 0, 0);
    skinapp::Pump();
}

TEST_F(CloudFrame, BusyShows323AndDisablesEverythingUntilTheBoxCloses) {
    Login(Three());
    Open();
    Select(0);
    // A busy gate refuses the action before a camera window is made, which is why the window log
    // is still empty below.
    idle.busy = true;
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<323>");
    EXPECT_EQ(box->Caption(), "<119>");
    EXPECT_EQ(box->m_nOwnerKind, kBoxCloudDevice);
    // A counted box adds one to the frame's child count. That count is what holds the controls and
    // the system close item disabled, and closing the box takes it back to 0 and enables them
    // again.
    EXPECT_EQ(box->m_nCounted, 1);
    EXPECT_EQ(frame->OpenChildCount(), 1);
    EXPECT_TRUE(FrameControlsEnabled().empty());
    EXPECT_FALSE(SystemCloseEnabled());
    EXPECT_TRUE(windows.log.empty());
    // Every action while the box is open only disables again.
    idle.busy = false;
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    // The gate is free again at this point, so it is the open box alone that keeps the frame from
    // closing. No second box may appear either.
    EXPECT_FALSE(frame->CloseFrame());
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(windows.log.empty());
    CloseBoxes();
    EXPECT_EQ(frame->OpenChildCount(), 0);
    EXPECT_EQ(FrameControlsEnabled(), kAllControls);
    EXPECT_TRUE(SystemCloseEnabled());
}

TEST_F(CloudFrame, OpenVideoFillsSipFromTheSessionOrRefuses) {
    // Neither camera brings SIP data of its own. The first is filled from the session, and the
    // second is kept untouched for the refusal at the end.
    Login({{"SN-0", "cam-0", "1", "ZEP6930", "1.2.0", false}, {"SN-1", "cam-1", "1", "ZEP6930", "1.2.0", false}});
    // The 70 characters overflow the entry's fields on purpose: "dom-" plus 70 makes 74, of which
    // the first 63 must remain, followed by the terminating null.
    const std::string longText(70, 's');
    app::Session().sipServerName = "name-" + longText;
    app::Session().sipServerDomain = "dom-" + longText;
    app::Session().sipServerIp = "ip-" + longText;
    app::Session().sipServerPort = "5061";
    app::Session().stunServer = "stun-" + longText;
    app::Session().stunPort = "3478";
    Open();
    Select(0);
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    DeviceEntry* e = Entry(0);
    EXPECT_EQ(std::string(e->sipServerDomain), ("dom-" + longText).substr(0, 63));
    EXPECT_EQ(std::string(e->sipServerIp), ("ip-" + longText).substr(0, 63));
    EXPECT_EQ(std::string(e->sipServerName), ("name-" + longText).substr(0, 63));
    EXPECT_STREQ(e->sipServerPort, "5061");
    EXPECT_EQ(std::string(e->stunServer), ("stun-" + longText).substr(0, 63));
    EXPECT_STREQ(e->stunPort, "3478");
    ASSERT_NE(e->videoWindow, nullptr);
    EXPECT_EQ(e->videoOpen, 1);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"video SN-0 account acc-SN-0 cloud"}));
    // The gate was taken once and has no holder now, so it is held only while the window is being
    // opened and not for as long as the video lives.
    EXPECT_EQ(idle.holders, 0);
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 1u);
    // A second open only brings the window forward.
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    EXPECT_EQ(windows.log.size(), 1u);
    // The count is still 1: the live window is found before the gate is asked, so bringing it
    // forward does not depend on the gate.
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 1u);
    // Close video: under the guard, the window gets WM_CLOSE and forgets itself.
    frame->RunDeviceAction(DeviceAction::CloseVideo);
    EXPECT_EQ(windows.log.back(), "WM_CLOSE video SN-0");
    EXPECT_EQ(e->videoWindow, nullptr);
    EXPECT_EQ(e->videoOpen, 0);

    // No SIP data anywhere: 280 and no window.
    app::Session().sipServerIp.clear();
    // Clearing the session's IP is enough for a refusal, although the domain is still set. Row 1
    // has to be used because the entry of row 0 was already filled by the first open.
    Select(1);
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<280>");
    EXPECT_EQ(frame->OpenChildCount(), 1);
    EXPECT_EQ(Entry(1)->videoWindow, nullptr);
    // The last log line is still the earlier close, so nothing was opened for the second camera.
    EXPECT_EQ(windows.log.back(), "WM_CLOSE video SN-0");
}

TEST_F(CloudFrame, DoubleClickOpensUnlessOffline) {
    Login(Three());
    Open();
    // A value of 2 shows the offline icon, yet a double click still opens the video. Only row 1,
    // whose value is 0, is refused, so the log below holds a single line.
    Entry(2)->online = 2;
    for (int row : {1, 2}) {
        frame->SetCurrentEntry(Entry(row));
        Notify("itemactivate");
    }
    EXPECT_EQ(windows.log, (std::vector<std::string>{"video SN-2 account acc-SN-2 cloud"}));
    // A click on a row makes its entry current.
    Notify("itemclick", frame->List()->GetRowAt(0));
    EXPECT_EQ(frame->CurrentEntry(), Entry(0));
}

TEST_F(CloudFrame, PropertiesAndMediaOpenOnceAndFromThePlayersMessages) {
    Login(Three());
    Open();
    Select(0);
    frame->RunDeviceAction(DeviceAction::Properties);
    // The second call finds the live sheet and activates it, which the log shows as its own line.
    // A second request for the media window adds no line.
    frame->RunDeviceAction(DeviceAction::Properties);
    // The message carries the entry's address in wParam, so it opens the window of row 2 although
    // row 0 is the current one.
    frame->SendMessage(WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(Entry(2)), 2);
    frame->SendMessage(WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(Entry(2)), 2);
    // A message naming an entry that is no longer listed does nothing.
    DeviceEntry* stray = NewDeviceEntry();
    // The pointer must be looked up among the listed entries before it is used, since a camera may
    // have been removed while the message was on its way.
    frame->SendMessage(WM_OPEN_DEVICE_PROPERTY, reinterpret_cast<WPARAM>(stray), 0);
    FreeDeviceEntry(stray);
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"property SN-0 cloud", "activate sheet SN-0", "media SN-2 cloud"}));
    EXPECT_EQ(Entry(0)->propertyOpen, 1);
    EXPECT_EQ(Entry(2)->mediaOpen, 1);
    EXPECT_EQ(frame->OpenChildCount(), 0); // these windows do not count
}

TEST_F(CloudFrame, StopAndResumeOtherPlayer) {
    // An lParam of 1 addresses the live video window and 2 the media window. Stop acts only on a
    // window that is connected or playing, and resume only on one that is not. Several cases set
    // the other window's flag to the opposite, so reading the wrong flag would fail.
    struct Case {
        UINT message;
        LPARAM lParam;
        bool connected, playing;
        std::vector<std::string> heard;
    } cases[] = {
        {WM_STOP_OTHER_PLAYER, 1, true, false, {"close video SN-0"}},   {WM_STOP_OTHER_PLAYER, 1, false, true, {}},
        {WM_STOP_OTHER_PLAYER, 2, true, true, {"stop play SN-0"}},      {WM_STOP_OTHER_PLAYER, 2, true, false, {}},
        {WM_RESUME_OTHER_PLAYER, 1, false, false, {"open video SN-0"}}, {WM_RESUME_OTHER_PLAYER, 1, true, false, {}},
        {WM_RESUME_OTHER_PLAYER, 2, true, false, {"replay SN-0"}},      {WM_RESUME_OTHER_PLAYER, 2, false, true, {}},
    };
    Login(Three());
    Open();
    Select(0);
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    frame->RunDeviceAction(DeviceAction::Media);
    DeviceEntry* e = Entry(0);
    ASSERT_TRUE(e->videoWindow && e->mediaWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.lParam));
        // The casts hold because the camera windows in this rig are the recording ones. Their
        // flags are set by hand, as no player runs behind them.
        static_cast<RecordingCameraWindow*>(e->videoWindow)->connected = c.connected;
        static_cast<RecordingCameraWindow*>(e->mediaWindow)->playing = c.playing;
        windows.log.clear();
        EXPECT_EQ(frame->SendMessage(c.message, reinterpret_cast<WPARAM>(e), c.lParam), 0);
        EXPECT_EQ(windows.log, c.heard);
    }
    // Without a live window the messages do nothing.
    e->videoWindow->SendMessage(WM_CLOSE);
    // Closing the window writes a line of its own, so the log is cleared afterwards and then has
    // to stay empty.
    windows.log.clear();
    frame->SendMessage(WM_STOP_OTHER_PLAYER, reinterpret_cast<WPARAM>(e), 1);
    frame->SendMessage(WM_RESUME_OTHER_PLAYER, reinterpret_cast<WPARAM>(e), 1);
    EXPECT_TRUE(windows.log.empty());
}

TEST_F(CloudFrame, RefreshWithOnlySdCardWindowsAsksNothing) {
    Login(Three());
    Open();
    Select(2);
    // The menu item would be off for firmware 1.1.9, but the action itself opens the window: the
    // version gate belongs to the menu, not to the action.
    frame->RunDeviceAction(DeviceAction::Media);
    ASSERT_NE(Entry(2)->mediaWindow, nullptr);
    // The add-camera window counts as a child, unlike the media window opened before it.
    frame->OnSkinClick("BtnAdd");
    ASSERT_NE(frame->AddCameraWindow(), nullptr);
    // While a child is open the refresh only disables again.
    frame->RefreshDeviceList();
    EXPECT_EQ(frame->List()->GetRowCount(), 3);
    frame->AddCameraWindow()->SendMessage(WM_CLOSE);
    skinapp::Pump();
    EXPECT_EQ(frame->OpenChildCount(), 0);
    // Login is reused only to script the refresh reply under its own keys, but it also replaces
    // the session's request. The extra handle is released and the first one put back, so that the
    // refresh has the real login request to let go.
    const RemoteServiceHandle loginRequest = app::Session().loginRequest;
    Login({{"SN-9", "cam-9", "1", "ZEP6930", "2.0.1"}}, kCloudRefreshListBase, 0x400000f);
    Exports().RemoteServiceUninit(app::Session().loginRequest);
    app::Session().loginRequest = loginRequest;
    frame->RefreshDeviceList();
    EXPECT_TRUE(Boxes().empty());
    // The media window was closed without a question, because only a live video window makes the
    // refresh ask first.
    EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
    ASSERT_EQ(frame->List()->GetRowCount(), 1);
    EXPECT_STREQ(Entry(0)->serial, "SN-9");
    EXPECT_EQ(app::Session().loginRequest, nullptr);
    // The new request stays with the session in place of the login request, since the list now
    // comes from it.
    ASSERT_NE(app::Session().refreshRequest, nullptr);
    auto requests = Requests(4);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              (std::map<int32_t, std::string>{
                  {0x4000001, "http://127.0.0.1:1/ipcam/ssservice"}, {0x4000005, "session-1"}, {0x4000009, "0"}}));
}

TEST_F(CloudFrame, RefreshWithALiveWindowAsks695) {
    Login(Three());
    Open();
    Select(0);
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    frame->OnSkinClick("BtnRefresh");
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<695>");
    EXPECT_EQ(box->Style(), 260u);
    // The box does not block its caller. It carries the action to run, and the refresh goes on
    // only when the answer arrives.
    EXPECT_EQ(box->m_nAction, kActionRefreshList);
    EXPECT_EQ(frame->OpenChildCount(), 1);
    Answer(box, IDNO);
    // A No changes nothing: the rows stay, no request is sent and the child count returns to 0.
    EXPECT_EQ(frame->List()->GetRowCount(), 3);
    EXPECT_TRUE(Requests(4).empty());
    EXPECT_EQ(frame->OpenChildCount(), 0);
    frame->RefreshDeviceList();
    box = Box();
    ASSERT_NE(box, nullptr);
    Answer(box, IDOK);
    // One request in total, so the refused question before this sent none.
    EXPECT_EQ(Requests(4).size(), 1u);
    EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
}

TEST_F(CloudFrame, AFailedRefreshLeavesAnEmptyListAndSaysWhy) {
    // With error 1 the box explains the service's code: -401 gives text 422, 0 gives 416 and an
    // unknown code such as -9 falls back to 420. Any other error, here 4, is described by the
    // client's own error text and the code is not used.
    struct Case {
        int32_t error;
        const char* code;
        std::string text;
    } cases[] = {
        {1, "-401", "<422>!"},
        {1, "0", "<416>!"},
        {1, "-9", "<420>!"},
        {4, "", "<147><116> [" + GetRemoteServiceErrorText(4) + "]!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Login(Three());
        Open();
        frame->OnSkinClick("BtnSet");
        ASSERT_NE(frame->SettingsWindow(), nullptr);
        // The settings window has to be closed first. While it is open the refresh would only
        // disable the controls and send nothing.
        frame->SettingsWindow()->SendMessage(WM_CLOSE);
        skinapp::Pump();
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = c.error;
        cloud.answers[0x400000c] = c.code;
        frame->RefreshDeviceList();
        // The old rows go even though no new list came, unlike a failed removal, which keeps its
        // row.
        EXPECT_EQ(frame->List()->GetRowCount(), 0);
        CMessageHint* box = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Text(), c.text);
        EXPECT_EQ(box->Caption(), "<147><119>");
        EXPECT_EQ(box->Style(), 0u);
        EXPECT_EQ(frame->OpenChildCount(), 1);
        CloseBoxes();
        // The fake lives through all the passes, so its error must be cleared before the next
        // Login and Open.
        cloud.errorCode = 0;
        frame.reset();
        skinapp::Pump();
    }
}

TEST_F(CloudFrame, DeleteOneOfSeveralAtOnceAndTheLastAfterAsking) {
    Login(Three());
    Open();
    Select(1);
    frame->RunDeviceAction(DeviceAction::Media);
    frame->RunDeviceAction(DeviceAction::Properties);
    // The menu's own notification is used here, where the later removals call the frame directly.
    Notify("menu_DeleteDevice");
    EXPECT_TRUE(Boxes().empty());
    // The camera's media and property windows close with its row, and the rows below move up: SN-2
    // goes from row 2 to row 1.
    ASSERT_EQ(frame->List()->GetRowCount(), 2);
    EXPECT_STREQ(Entry(0)->serial, "SN-0");
    EXPECT_STREQ(Entry(1)->serial, "SN-2");
    EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
    auto requests = Requests(6);
    ASSERT_EQ(requests.size(), 1u);
    // The serial number goes out twice, as items 9 and 10 of the operation. The fake records the
    // plain text the window passed; the digest seen by the service peer is made later, inside
    // CloudAcct.
    EXPECT_EQ(requests[0], (std::map<int32_t, std::string>{{0x6000001, "http://127.0.0.1:1/ipcam/ssservice"},
                                                           {0x6000005, "session-1"},
                                                           {0x6000009, "SN-1"},
                                                           {0x600000a, "SN-1"},
                                                           {0x600000b, "0"}}));
    // Row 1 is now SN-2, because the first removal moved it up.
    Select(1);
    frame->DeleteDevice();
    ASSERT_EQ(frame->List()->GetRowCount(), 1);
    // The only camera: asked first, No as the default.
    Select(0);
    frame->RunDeviceAction(DeviceAction::Delete);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<297>");
    EXPECT_EQ(box->Style(), 260u);
    Answer(box, IDNO);
    // After a No the camera is still listed and the question can be asked again.
    EXPECT_EQ(frame->List()->GetRowCount(), 1);
    frame->RunDeviceAction(DeviceAction::Delete);
    box = Box();
    ASSERT_NE(box, nullptr);
    Answer(box, IDOK);
    // Removing the last camera overwrites the remembered credential with this text; the item is
    // not deleted from the store.
    EXPECT_EQ(StoredKey(), "Og==");
    EXPECT_EQ(Returns(), 1);
    EXPECT_EQ(Requests(3).size(), 1u); // logged out on the way back
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL}));
}

TEST_F(CloudFrame, DeleteFailuresKeepTheRow) {
    // Error 1 is explained by the service's code, with 7 as the unknown one that falls back to
    // text 420. Error 5 takes the client's error text instead, and its code is left empty.
    struct Case {
        int32_t error;
        const char* code;
        std::string text;
    } cases[] = {
        {1, "-401", "<422>!"}, {1, "-415", "<435>!"}, {1, "-500", "<425>!"},
        {1, "0", "<416>!"},    {1, "7", "<420>!"},    {5, "", "<139><116> [" + GetRemoteServiceErrorText(5) + "]!"},
    };
    Login(Three());
    Open();
    // One window serves all the cases, because a failed removal must leave the three rows as they
    // were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = c.error;
        cloud.answers[0x600000e] = c.code;
        Select(0);
        frame->DeleteDevice();
        EXPECT_EQ(frame->List()->GetRowCount(), 3);
        CMessageHint* box = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Text(), c.text);
        EXPECT_EQ(box->Caption(), "<139><119>");
        // The box is counted, so while it is open the next removal would be refused.
        CloseBoxes();
    }
    // Each failed removal releases its own request exactly once. The login request is still held,
    // so six cases give six releases.
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), std::size(cases));
}

TEST_F(CloudFrame, LogOutRefusedWhileBusyAndReleasingEverything) {
    Login(Three());
    Open();
    idle.busy = true;
    frame->OnSkinClick("BtnBack");
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<323>");
    // A refused log-out must leave everything in place: rows, visible window and session.
    EXPECT_EQ(frame->List()->GetRowCount(), 3);
    EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(Returns(), 0);
    CloseBoxes();
    idle.busy = false;
    // A refresh keeps a second request; both go with the log-out.
    frame->RefreshDeviceList();
    ASSERT_NE(app::Session().refreshRequest, nullptr);
    Select(0);
    frame->RunDeviceAction(DeviceAction::OpenVideo);
    // Counted only after the refresh, because the refresh itself has already released the login
    // request.
    const size_t before = cloud.count("RemoteServiceUninit");
    frame->OnSkinClick("BtnBack");
    EXPECT_EQ(cloud.count("RemoteServiceUninit") - before, 2u); // the refresh request and the log-out's
    EXPECT_EQ(app::Session().refreshRequest, nullptr);
    // The live video closes with the log-out, and no question is asked as it would be for a
    // refresh.
    EXPECT_EQ(RecordingDeviceWindows::Alive(), 0);
    EXPECT_EQ(Returns(), 1);
    auto requests = Requests(3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              (std::map<int32_t, std::string>{
                  {0x3000001, "http://127.0.0.1:1/ipcam/ssservice"}, {0x3000005, "session-1"}, {0x3000009, "0"}}));
    skinapp::Pump();
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL}));
}

TEST_F(CloudFrame, LogOutErrors) {
    // Logging out succeeds for the user even when the service call fails. Error 4 is reported in a
    // box, while error 1, a refusal by the service, passes in silence.
    for (int32_t error : {4, 1}) {
        SCOPED_TRACE(error);
        Login(Three());
        Open();
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = error;
        // Logout is called directly and does not end the dialog, so the emptied list can still be
        // examined. The back button does both.
        EXPECT_TRUE(frame->Logout());
        EXPECT_EQ(frame->List()->GetRowCount(), 0);
        EXPECT_EQ(app::Session().loginRequest, nullptr);
        EXPECT_EQ(::GetPropA(frame->m_hWnd, "CamPilot_Internet"), nullptr);
        auto boxes = Boxes();
        if (error == 1) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->Text(), "<694><116> [" + GetRemoteServiceErrorText(4) + "]!");
            EXPECT_EQ(boxes[0]->Caption(), "<694><119>");
        }
        CloseBoxes();
        cloud.errorCode = 0;
        frame.reset();
        skinapp::Pump();
    }
}

TEST_F(CloudFrame, CloseStaysWithAChildOpenElseLogsOutAndQuits) {
    Login(Three());
    Open();
    frame->OnSkinClick("BtnSet");
    ASSERT_NE(frame->SettingsWindow(), nullptr);
    // An open child refuses the close before anything is logged out, so the rows remain.
    EXPECT_FALSE(frame->OnSystemClose());
    EXPECT_EQ(frame->List()->GetRowCount(), 3);
    // The child's own close enables the window again.
    frame->SettingsWindow()->SendMessage(WM_CLOSE);
    skinapp::Pump();
    EXPECT_EQ(FrameControlsEnabled(), kAllControls);
    // The child has gone, so this second refusal comes from the gate alone.
    idle.busy = true;
    EXPECT_FALSE(frame->OnSystemClose());
    // The busy box counts as a child too, and would block the close button below if it stayed
    // open.
    CloseBoxes();
    idle.busy = false;
    frame->OnSkinClick("BtnClose");
    EXPECT_EQ(Requests(3).size(), 1u);
    EXPECT_TRUE(skinapp::Pump()); // the quit message
}

TEST_F(CloudFrame, ProgramSettingsClosedAfterAPasswordChangeGoesBackToLogin) {
    Login(Three());
    Open();
    // Only a wParam other than 0 leads back to the login window; 0 means that the settings were
    // closed without such a change.
    frame->SendMessage(WM_PROGRAM_SETTING_CLOSED, 0, 0);
    EXPECT_EQ(Returns(), 0);
    frame->SendMessage(WM_PROGRAM_SETTING_CLOSED, 1, 0);
    EXPECT_EQ(Returns(), 1);
    // Nothing is written to the remembered credential on this path, unlike the removal of the last
    // camera.
    EXPECT_TRUE(StoredKey().empty());
}

TEST_F(CloudFrame, AddedCameraSays421Uncounted) {
    Login(Three());
    Open();
    frame->SendMessage(WM_DEVICE_ADDED, 0, 0);
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<421>");
    // An uncounted box leaves the child count at 0, so the window stays usable behind it.
    EXPECT_EQ(box->m_nCounted, 0);
    EXPECT_EQ(frame->OpenChildCount(), 0);
}

// ---- Help and the capture folder through a recording shell --------------------------------------------
struct ShellRecord {
    // Each call is kept as its target and show command, in order, and nothing is really opened.
    std::vector<std::pair<std::string, int>> opened;
    // By the shell's convention a result above 32 means success, so the default of 42 is a
    // success.
    int result = 42;
};
// The context is the pointer stored in the service structure, which brings each call back to the
// test's own record.
int RecordOpen(void* context, const char* target, int show) {
    auto* record = static_cast<ShellRecord*>(context);
    record->opened.emplace_back(target, show);
    return record->result;
}

TEST_F(CloudFrame, HelpResultsAndTheCaptureFolder) {
    vq::test::TempDir dir("cloudframe");
    // The registry and the data folder of this test only.
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is used only to tell whether the variable was set.
    const std::string saved = savedData ? savedData : "";
    setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
    ShellRecord shell;
    // The service points at local variables, so it must be taken out again before the test ends.
    W32ShellService service{RecordOpen, &shell};
    W32SetShellService(&service);
    Login(Three());
    Open();
    CInternetFrame::SetProgramFolder(dir.path());
    // No file: 2 from the shell layer itself.
    frame->OnSkinClick("BtnHelp");
    CMessageHint* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "<707>");
    CloseBoxes();
    // An empty file is enough, as only its presence decides whether the call reaches the recording
    // shell.
    FILE* help = std::fopen((dir.path() + "/Help.pdf").c_str(), "w");
    ASSERT_NE(help, nullptr);
    std::fclose(help);
    // The results lie on either side of the limit of 32: 5 is a failure and shows text 708, 33 is
    // a success and shows no box.
    for (int result : {5, 33}) {
        shell.result = result;
        frame->OnSkinClick("BtnHelp");
        auto boxes = Boxes();
        EXPECT_EQ(boxes.size(), result == 33 ? 0u : 1u);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0]->Text(), "<708>");
        }
        CloseBoxes();
    }
    // Two calls from three clicks: the click without a help file never reached the shell.
    ASSERT_EQ(shell.opened.size(), 2u);
    EXPECT_EQ(shell.opened[0].second, SW_SHOWMAXIMIZED);

    // The capture folder: snapPath, else the per-user data folder; made when missing, then opened.
    const std::string snap = dir.path() + "/snaps";
    ::mkdir(snap.c_str(), 0700);
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    // The length of a REG_SZ value includes its terminating null, hence the added 1.
    ASSERT_EQ(::RegSetValueExA(key, "snapPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(snap.c_str()),
                               DWORD(snap.size() + 1)),
              ERROR_SUCCESS);
    shell.opened.clear();
    Notify("menu_LocalDir");
    // Only the parent folder was made above; the Capture folder below it is created by the window.
    EXPECT_TRUE(std::filesystem::is_directory(snap + "/Capture"));
    ASSERT_EQ(shell.opened.size(), 1u);
    // A search that may match only at position 0 is a prefix test, which accepts the path with or
    // without a trailing slash.
    EXPECT_EQ(shell.opened[0].first.rfind(snap + "/Capture", 0), 0u);
    EXPECT_EQ(shell.opened[0].second, SW_SHOWNORMAL);
    ::RegSetValueExA(key, "snapPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    ::RegCloseKey(key);
    // An empty snapPath counts as not set, so the folder falls back to the user's data folder.
    EXPECT_EQ(CInternetFrame::CaptureFolder(), vq::foundation::UserDataFolder() + "/Capture/");
    CInternetFrame::SetProgramFolder("");
    W32SetShellService(nullptr);
    // A variable that was not set before is removed and not left empty, so later tests find the
    // environment as it was.
    if (savedData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace frametest
