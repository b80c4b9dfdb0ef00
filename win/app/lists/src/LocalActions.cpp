// The LAN device window's actions on one camera: the device menu, the two login gates and the
// runners that open the camera's windows through the installed opener.
#include <cstring>

#include "lists/DeviceWindowOpener.h"
#include "lists/LocalFrame.h"
#include "lists/LocalLogin.h"
#include "shell/DeviceGates.h"
#include "shell/Texts.h"

namespace {

constexpr uint32_t kTextLocalDevice = 104, kTextPrompt = 119, kTextFirmwareRunning = 324, kTextNoSerial = 360;
constexpr UINT kStylePlain = 0, kStyleWarning = 48;

// Action codes of the gates (the login dialogs keep them as their pending action).
enum : int32_t { kLiveVideo = 1, kProperties = 2, kAdminAccount = 3, kStreamKey = 5, kMedia = 6 };

// The order is a contract: DeviceMenuItem returns the position plus one, and OnDeviceMenu switches
// on that number. Moving a name here means moving its case there.
const char* const kMenuItems[] = {"menu_OpenVideo",   "menu_CloseVideo",        "menu_SetAdminPwd",
                                  "menu_SetVideoPwd", "menu_SetDeviceProperty", "menu_SDMediaFile"};

// A CWnd object can outlast its window, so the handle is tested as well as the pointer. The object
// itself must still exist, since GetSafeHwnd is called on it; the password dialogs therefore clear
// their field in the entry when they close.
bool isLive(CWnd* window) {
    const HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    return hwnd && ::IsWindow(hwnd);
}

// Takes no null: callers test the window with isLive first.
void bringForward(CWnd* window) {
    const HWND hwnd = window->GetSafeHwnd();
    ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetActiveWindow(hwnd);
}

std::string exportScan(LocalDeviceScanHandle scan, ScanItemId item) {
    char text[32] = {};
    Exports().LocalDeviceScanExportInfo(scan, item, text, sizeof text);
    return text;
}

// Tied to scope, so the early returns of the runners restore the cursor too.
struct WaitCursor {
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
};

// The frame's own gates and menu behind the actions seam.
class FrameActions : public app::LanDeviceActions {
public:
    void RunUserAction(CLocalFrame& frame, DeviceEntry* entry, int32_t code) override {
        frame.RunUserAction(entry, code);
    }
    void RunAdminAction(CLocalFrame& frame, DeviceEntry* entry, int32_t code) override {
        frame.RunAdminAction(entry, code);
    }
    void ShowDeviceMenu(CLocalFrame& frame, POINT screen) override { frame.OpenDeviceMenuAt(screen); }
};

} // namespace

namespace app {
// Built on the first call and kept until the program ends. It holds no state, since the frame is
// passed with each call, so one object can serve several frames.
LanDeviceActions& FrameDeviceActions() {
    static FrameActions actions;
    return actions;
}
} // namespace app

// ---- The device menu ------------------------------------------------------------------------------------
CSkinMenuWnd* CLocalFrame::OpenDeviceMenuAt(POINT screen) {
    DuiLib::CListUI* list = List();
    if (!list) return nullptr;
    auto* menu = new CLocalMenuWnd;
    if (!menu->Init(list, screen)) return nullptr; // the menu deletes itself
    PrepareDeviceMenu(*menu);
    return menu;
}

// Decides what the menu offers for the selected row, and as a side effect stores the row, the
// entry and the address that the later actions use. The steps run in sequence on the same items,
// so a later EnableItem overrides an earlier one; keep their order when adding a check.
void CLocalFrame::PrepareDeviceMenu(CSkinMenuWnd& menu) {
    // With a child window open nothing may be started, and the selection stays as it was.
    if (OpenChildCount() > 0) {
        for (const char* item : kMenuItems)
            menu.EnableItem(item, false);
        return;
    }
    DuiLib::CListUI* list = List();
    m_nSelectedRow = list ? list->GetCurSel() : -1;
    if (m_nSelectedRow == -1) return;
    DeviceEntry* entry = EntryAt(m_nSelectedRow);
    if (!entry) return;
    m_pSelectedEntry = entry;
    // The camera's address as a selection chooses it; a camera typed in by address has no record.
    LocalDeviceScanHandle scan = app::Lan().scan;
    // The seek has to succeed before the exports, which read the record the scan stands on. A
    // camera typed in by address skips this and keeps the address FillByAddress gave it.
    if (!entry->manual && scan && Exports().LocalDeviceScanSeekToItem(scan, entry->index) == 0) {
        const std::string wired = exportScan(scan, SCAN_ITEM_ETHIP), wiredMask = exportScan(scan, SCAN_ITEM_ETHMASK),
                          wireless = exportScan(scan, SCAN_ITEM_WIFIIP),
                          wirelessMask = exportScan(scan, SCAN_ITEM_WIFIMASK);
        bool reachable = true;
        if (wired.empty() && wireless.empty()) {
            reachable = false;
        } else if (wireless.empty()) {
            VQ_ENTRY_TEXT(*entry, address, wired.c_str());
        } else if (wired.empty()) {
            VQ_ENTRY_TEXT(*entry, address, wireless.c_str());
        } else {
            // Both interfaces have an address, so the subnet check picks one: result 1 takes the
            // wired address, 2 the wireless one, and another value empties the field. A return of
            // -1 leaves the address as it was and counts the camera as unreachable.
            int32_t result = 0;
            if (m_checkSubnet(wired.c_str(), wireless.c_str(), wiredMask.c_str(), wirelessMask.c_str(), &result) == -1)
                reachable = false;
            else
                VQ_ENTRY_TEXT(*entry, address, result == 1 ? wired.c_str() : result == 2 ? wireless.c_str() : "");
        }
        if (!reachable) {
            menu.EnableItem("menu_OpenVideo", false);
            menu.EnableItem("menu_CloseVideo", false);
        }
    }
    // These three actions go through a scan record or an administrator login, and a camera typed
    // in by address has no scan record.
    if (entry->manual) {
        for (const char* item : {"menu_SetAdminPwd", "menu_SetVideoPwd", "menu_SetDeviceProperty"})
            menu.EnableItem(item, false);
    }
    menu.EnableItem("menu_CloseVideo", isLive(entry->videoWindow));
    // Both conditions must hold: the platform text matches the model and the firmware is at least
    // 1.2.0.
    menu.EnableItem("menu_SDMediaFile",
                    IsModel(entry->platform, "ZEP6930") && VersionAtLeast(entry->firmwareVersion, "1.2.0"));
    // A probe: a non-zero result means the session is not idle, so the video items are turned off.
    // When the status is acquired it is handed back at once, because a status kept here would make
    // the next probe or runner see a busy session.
    if (Exports().AcquireSessionIdleStatus() != 0) {
        menu.EnableItem("menu_OpenVideo", false);
        menu.EnableItem("menu_CloseVideo", false);
    } else {
        Exports().ReleaseSessionIdleStatus();
    }
}

// Gives the position counted from 1, so that 0 can stand for an unknown name. For example,
// "menu_SetVideoPwd" is at index 3 and returns 4, which OnDeviceMenu turns into RunAdminAction
// with kStreamKey, code 5: menu numbers and action codes are different series.
int32_t CLocalFrame::DeviceMenuItem(const std::string& name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMenuItems)); ++i)
        if (name == kMenuItems[i]) return i + 1;
    return 0;
}

int32_t CLocalFrame::OnDeviceMenu(int32_t item) {
    DuiLib::CListUI* list = List();
    // The selection is read again at the moment of the command. With no row selected the entry is
    // null, which GatePasses and CloseVideoWindow both turn away.
    m_nSelectedRow = list ? list->GetCurSel() : -1;
    m_pSelectedEntry = m_nSelectedRow >= 0 ? EntryAt(m_nSelectedRow) : nullptr;
    DeviceEntry* entry = m_pSelectedEntry;
    WaitCursor wait;
    switch (item) {
    case 1:
        RunUserAction(entry, kLiveVideo);
        break;
    case 2:
        CloseVideoWindow(entry);
        break;
    case 3:
        RunAdminAction(entry, kAdminAccount);
        break;
    case 4:
        RunAdminAction(entry, kStreamKey);
        break;
    case 5:
        RunAdminAction(entry, kProperties);
        break;
    case 6:
        RunUserAction(entry, kMedia);
        break;
    default:
        break;
    }
    return 1;
}

// ---- The login gates ------------------------------------------------------------------------------------
// What both gates check first: no firmware update under way, and a camera with a serial number (one
// without is asked again from level 0).
bool CLocalFrame::GatePasses(DeviceEntry* entry) {
    // Comes before the null test, so a running update is reported even when no camera is selected;
    // a null entry is refused without a box.
    if (app::Lan().firmwareUpdateRunning.load()) {
        showBox(kTextFirmwareRunning, LoadResString(kTextPrompt), kStylePlain, false);
        return false;
    }
    if (!entry) return false;
    if (entry->serial[0] == '\0') {
        entry->loginLevel = 0;
        showBox(kTextNoSerial, LoadResString(kTextLocalDevice) + LoadResString(kTextPrompt), kStyleWarning, true);
        return false;
    }
    return true;
}

// The gate's login dialog, one of its kind open at a time; the action waits in it.
void CLocalFrame::AskLogin(const LocalLoginKind& kind, bool& open, DeviceEntry* entry, int32_t code) {
    // The flag is a reference into app::Lan(), so it outlasts this call. It is set, and the child
    // counted, only after the dialog has opened; a failed opening leaves the frame usable and the
    // next attempt possible.
    if (!open && OpenLocalLogin(kind, *this, entry, code)) {
        open = true;
        ChildOpened();
        DisableFrameControls();
    }
}

// Level 2 is the administrator's. Level 1, a user login, is not enough, so the same camera is
// asked again through the administrator dialog, with the code kept there for when the login is
// done. The return value is 0 on all paths and says nothing about the outcome.
int32_t CLocalFrame::RunAdminAction(DeviceEntry* entry, int32_t code) {
    if (!GatePasses(entry)) return 0;
    if (entry->loginLevel == 0 || entry->loginLevel == 1) {
        AskLogin(AdminLoginKind(), app::Lan().adminLoginOpen, entry, code);
        return 0;
    }
    if (entry->loginLevel != 2) return 0;
    switch (code) {
    case kLiveVideo:
        OpenVideoWindow(entry);
        break;
    case kProperties:
        OpenDeviceProperty(entry);
        break;
    case kAdminAccount:
        OpenAdminPwd(entry);
        break;
    case kStreamKey:
        OpenVideoPwd(entry);
        break;
    case kMedia:
        OpenSDMedia(entry);
        break;
    default:
        break;
    }
    return 0;
}

int32_t CLocalFrame::RunUserAction(DeviceEntry* entry, int32_t code) {
    if (!GatePasses(entry)) return 0;
    if (entry->loginLevel == 0) {
        AskLogin(UserLoginKind(), app::Lan().userLoginOpen, entry, code);
        return 0;
    }
    // Either login serves here, so an administrator is not asked again. Codes other than live
    // video and media do nothing.
    if (entry->loginLevel != 1 && entry->loginLevel != 2) return 0;
    if (code == kLiveVideo)
        OpenVideoWindow(entry);
    else if (code == kMedia)
        OpenSDMedia(entry);
    return 0;
}

// ---- The runners ----------------------------------------------------------------------------------------
int32_t CLocalFrame::OpenVideoWindow(DeviceEntry* entry) {
    // A camera typed in by address may pass at level 0; others must have logged in.
    if (!entry || (entry->loginLevel == 0 && !entry->manual)) return -1;
    // Tested before busy(), so an existing window comes forward even while the session is in use.
    if (isLive(entry->videoWindow)) {
        bringForward(entry->videoWindow);
        return 0;
    }
    if (busy()) return -1;
    LiveVideoSetup setup;
    setup.entry = entry;
    setup.sipAccount = entry->serial;
    setup.name = entry->name;
    setup.serial = entry->serial;
    setup.cloud = false;
    // The address is the one PrepareDeviceMenu or FillByAddress stored in the entry, so it must be
    // settled before this runs.
    setup.localAddress = entry->address;
    setup.localPort = entry->port;
    // Set before the creation so that it already reads 1 while CreateLiveVideo runs, and taken
    // back below if no window came of it.
    entry->videoOpen = 1;
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    entry->videoWindow = opener ? opener->CreateLiveVideo(this, setup) : nullptr;
    if (!entry->videoWindow) entry->videoOpen = 0;
    // Reached whether or not a window was created, so a failed creation does not keep the idle
    // status held. The returns above do not pass here.
    Exports().ReleaseSessionIdleStatus();
    return entry->videoWindow ? 0 : -1;
}

// Follows the same course as OpenVideoWindow but tests no login level: the two gates do that, and
// a caller going round them has to do it itself.
int32_t CLocalFrame::OpenSDMedia(DeviceEntry* entry) {
    WaitCursor wait;
    if (!entry) return -1;
    if (isLive(entry->mediaWindow)) {
        bringForward(entry->mediaWindow);
        return 0;
    }
    if (busy()) return -1;
    MediaSetup setup;
    setup.entry = entry;
    setup.cloud = false;
    setup.localAddress = entry->address;
    setup.localPort = entry->port;
    entry->mediaOpen = 1;
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    entry->mediaWindow = opener ? opener->CreateMedia(this, setup) : nullptr;
    if (!entry->mediaWindow) entry->mediaOpen = 0;
    Exports().ReleaseSessionIdleStatus();
    return entry->mediaWindow ? 0 : -1;
}

void CLocalFrame::OpenDeviceProperty(DeviceEntry* entry) {
    if (!entry || entry->loginLevel != 2) return;
    // Fetched before the live test because bringing an open property sheet forward also goes
    // through the opener.
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    if (!opener) return;
    if (isLive(entry->propertyWindow)) {
        opener->ActivatePropertySheet(entry->propertyWindow);
        return;
    }
    entry->propertyOpen = 1;
    entry->propertyWindow = opener->CreateProperty(this, entry, false);
    if (!entry->propertyWindow) entry->propertyOpen = 0;
}

void CLocalFrame::OpenAdminPwd(DeviceEntry* entry) {
    if (!entry || entry->loginLevel != 2) return;
    if (isLive(entry->adminWindow)) {
        bringForward(entry->adminWindow);
        return;
    }
    // The result is stored even when it is null, which also replaces a pointer whose window is
    // gone. The dialog clears the field when it closes.
    if (DeviceWindowOpener* opener = GetDeviceWindowOpener()) entry->adminWindow = opener->CreateAdminPwd(this, entry);
}

void CLocalFrame::OpenVideoPwd(DeviceEntry* entry) {
    if (!entry || entry->loginLevel != 2) return;
    if (isLive(entry->videoKeyWindow)) {
        bringForward(entry->videoKeyWindow);
        return;
    }
    if (DeviceWindowOpener* opener = GetDeviceWindowOpener())
        entry->videoKeyWindow = opener->CreateVideoPwd(this, entry, entry->serial);
}

void CLocalFrame::CloseVideoWindow(DeviceEntry* entry) {
    if (!entry || !isLive(entry->videoWindow)) return;
    // SendMessageA returns after the window has handled WM_CLOSE, by which time the object may be
    // gone, so nothing may use this pointer after the send.
    CWnd* video = entry->videoWindow;
    bringForward(video);
    ::SendMessageA(video->GetSafeHwnd(), WM_CLOSE, 0, 0);
}
