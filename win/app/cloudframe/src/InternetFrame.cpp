// The cloud device window: its skin, buttons, menus and device actions.
#include "cloudframe/InternetFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/UserFolders.h"
#include "lists/About.h"
#include "lists/AppMessages.h"
#include "shell/AppExports.h"
#include "shell/DeviceGates.h"
#include "shell/Texts.h"
#include "w32/windows.h"

namespace {

// These are greyed while a counted box is open. BtnMin and BtnHelp are clickable too but are not
// listed, so EnableOwnControls leaves them as they are.
const char* const kFrameControls[] = {"BtnAdd",    "BtnSet",   "BtnRefresh",       "BtnBack",
                                      "LstDevice", "BtnClose", "BtnOpenCaptureDir"};

// Yes/No with No as the default button.
constexpr UINT kStyleYesNoDefaultNo = MB_YESNO | 0x100u; // 260

// Keeps the cursor that SetCursor returned and puts it back on scope exit, so the early returns in
// RunDeviceAction need no restore code of their own.
class WaitCursor {
public:
    WaitCursor() : previous_(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(previous_); }

private:
    HCURSOR previous_;
};

// A window object can outlive its window, so the handle is tested as well as the pointer. The
// pointer itself must be null or still refer to an object, since GetSafeHwnd reads it.
bool isLiveWindow(const CWnd* window) {
    return window && window->GetSafeHwnd() && ::IsWindow(window->GetSafeHwnd());
}

void activate(CWnd* window) {
    if (!isLiveWindow(window)) return;
    window->ShowWindow(SW_SHOW);
    window->BringWindowToTop();
    window->SetActiveWindow();
}

// While this is empty, OpenHelp uses the folder given by ProgramFolder().
std::string programFolderSetting;

} // namespace

CInternetFrame::CInternetFrame(CWnd* parent) : CSkinDialog(*FindSkinDialog("CInternetFrame"), parent) {}

CInternetFrame::~CInternetFrame() {
    // Inside this destructor virtual calls still reach this class, so DestroyWindow runs the
    // WM_DESTROY branch and PostNcDestroy below. Left to a base destructor, the base versions
    // would run and the row entries would not be freed.
    if (m_hWnd) {
        UnregisterBoxOwner(m_hWnd);
        // While this is still the whole object, so that the entries go with the window.
        DestroyWindow();
    }
}

// ---- Start ------------------------------------------------------------------------------------------------
void CInternetFrame::OnInitSkinDialog() {
    RegisterBoxOwner(m_hWnd, this);
    if (DuiLib::CControlUI* user = Control("TextUserName")) user->SetText(app::Session().configuredAccount);
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    // For example, on a 1920 by 1080 screen a window 300 wide with its bottom at 900 moves to x
    // 1620, y 0 and is 900 high. With its bottom at 1200 it would be 1080 high.
    const int width = rc.right - rc.left;
    // The current bottom coordinate becomes the height, as the window sits at the top of the screen,
    // held to the screen (a window centred lower would reach below it).
    const int height = std::min<int>(rc.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    ::SetWindowPos(m_hWnd, nullptr, ::GetSystemMetrics(SM_CXSCREEN) - width, 0, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CInternetFrame::OnSkinWindowInit() {
    // The cast gives null when the control is absent or of another class. BuildDeviceList then
    // returns at once, and the other list code here tests for null as well.
    m_pList = dynamic_cast<DuiLib::CListUI*>(Control("LstDevice"));
    if (m_pList) m_pList->SetTextCallback(this);
    BuildDeviceList();
}

// Cell texts are read from the entry each time the list asks, so rows hold no copy to keep in
// step. A foreign list, a row without an entry or a column above 2 gives an empty text.
std::string CInternetFrame::GetItemText(DuiLib::CControlUI* control, int row, int column) {
    // The kit asks with the row element; the list itself is accepted too.
    auto* element = dynamic_cast<DuiLib::CListElementUI*>(control);
    DuiLib::CControlUI* list = element ? element->GetOwnerList() : control;
    if (!m_pList || !list || list != m_pList) return "";
    const DeviceEntry* entry = entryOfRow(row);
    if (!entry) return "";
    switch (column) {
    case 0:
        return entry->online == 1 ? "<i main-online.png>" : "<i main-offline.png>";
    case 1:
        return entry->name;
    case 2:
        return entry->serial;
    default:
        return "";
    }
}

// Each row's tag holds the address of its DeviceEntry. A row of -1, meaning no selection, gives
// null, and so does a tag of 0, which is what code sets when it frees an entry.
DeviceEntry* CInternetFrame::entryOfRow(int row) const {
    if (!m_pList || row < 0 || row >= m_pList->GetRowCount()) return nullptr;
    DuiLib::CControlUI* control = m_pList->GetRowAt(row);
    return control ? reinterpret_cast<DeviceEntry*>(control->GetTag()) : nullptr;
}

// The message carries an entry's address, and the entry may have been freed since it was sent. It
// is therefore looked up in the list before anything reads through it.
DeviceEntry* CInternetFrame::entryOfMessage(WPARAM wParam) const {
    return FindLiveEntry(m_pList, static_cast<uintptr_t>(wParam));
}

// ---- Enabling ---------------------------------------------------------------------------------------------
void CInternetFrame::DisableFrameControls() {
    EnableOwnControls(false);
}

void CInternetFrame::EnableFrameControls() {
    EnableOwnControls(true);
}

void CInternetFrame::EnableOwnControls(bool enable) {
    for (const char* name : kFrameControls)
        if (DuiLib::CControlUI* control = Control(name)) control->SetEnabled(enable);
    // The Close item of the system menu follows the buttons, so that route out of the window is
    // shut as well while a counted box is waiting.
    if (m_hWnd)
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
            ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CInternetFrame::RaiseBoxCount() {
    ChildOpened();
}

// Returns the count that remains, so the caller can tell whether this was the last open box.
int32_t CInternetFrame::LowerBoxCount() {
    ChildClosed();
    return OpenChildCount();
}

void CInternetFrame::EnableOwner(bool enable) {
    EnableOwnControls(enable);
}

void CInternetFrame::BringOwnerToTop() {
    if (m_hWnd) ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CInternetFrame::BringParentsToTop(int) {}

// A No to the refresh question does nothing. The delete question has no branch here: deletion
// starts from WM_DELETE_DEVICE_CONFIRMED in WindowProc.
void CInternetFrame::RunBoxAction(int32_t action, bool yes) {
    if (action == kActionRefreshList && yes) refreshNow();
}

// ---- Boxes and the busy guard ---------------------------------------------------------------------------
void CInternetFrame::showBox(const std::string& text, const std::string& caption, UINT style, bool counted,
                             int32_t action) {
    // The box is created, not run modally, so this function returns before the user answers.
    // m_nAction tells later which action the answer belongs to.
    auto* box = new CMessageHint(this);
    box->m_nOwnerKind = kBoxCloudDevice;
    box->m_nCounted = counted ? 1 : 0;
    box->m_nAction = action;
    if (!box->Create(266, this)) return; // a box that could not start has exited the program
    box->ShowMessage(nullptr, text, caption, style);
    // From here OpenChildCount() is above 0, and the click and device handlers turn requests away
    // until the box closes. An uncounted box leaves the window usable.
    if (counted) {
        RaiseBoxCount();
        DisableFrameControls();
    }
}

// The last parameters come in another order than in the overload above: here the action precedes
// the style, there the style precedes counted and action.
void CInternetFrame::showBox(uint32_t textId, bool counted, int32_t action, UINT style) {
    showBox(LoadResString(textId), LoadResString(kTextCaption119), style, counted, action);
}

// A result of 0 means the guard was obtained. After true the caller must call releaseBusyGuard on
// every path; after false it must not, and it needs no message of its own because the busy box is
// already up.
bool CInternetFrame::takeBusyGuard() {
    if (Exports().AcquireSessionIdleStatus() == 0) return true;
    showBox(kTextBusy, true);
    return false;
}

void CInternetFrame::releaseBusyGuard() {
    Exports().ReleaseSessionIdleStatus();
}

// Takes the guard and gives it straight back, without a box, so the menus can grey items quietly.
// The answer holds only for that moment, so the actions take the guard again themselves.
bool CInternetFrame::probeBusyGuard() {
    if (Exports().AcquireSessionIdleStatus() != 0) return false;
    Exports().ReleaseSessionIdleStatus();
    return true;
}

// ---- Notifications ----------------------------------------------------------------------------------------
bool CInternetFrame::OnSkinClick(const std::string& name) {
    if (name == "BtnClose") {
        // CloseFrame gives false while a box is open or the busy guard is refused, and the message
        // loop then goes on.
        if (CloseFrame()) ::PostQuitMessage(0);
    } else if (name == "BtnMin") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "BtnHelp") {
        OpenHelp();
    } else if (name == "BtnAdd") {
        showModelessChild(m_addCamera, false);
    } else if (name == "BtnSet") {
        showModelessChild(m_settings, true);
    } else if (name == "BtnOpenCaptureDir") {
        // Below the button: the click's own point does not reach this handler.
        POINT at{};
        // The button's position is in client coordinates while the menu wants screen coordinates,
        // hence the conversion below. Without the button the menu opens at the client area's top
        // left corner.
        if (DuiLib::CControlUI* button = Control("BtnOpenCaptureDir"))
            at = {button->GetPos().left, button->GetPos().bottom};
        ::ClientToScreen(m_hWnd, &at);
        OpenFolderMenuAt(at);
    } else if (name == "BtnRefresh") {
        RefreshDeviceList();
    } else if (name == "BtnBack") {
        BackToLogin();
    } else {
        return false;
    }
    return true;
}

// Receives the list's own events and also the choices from both popup menus, which come back as
// types named after the menu item.
void CInternetFrame::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    const std::string& type = msg.sType;
    if (type == "menu" && msg.pSender && msg.pSender == m_pList) {
        if (m_pList->GetCurSel() < 0) return;
        POINT at = msg.ptMouse;
        ::ClientToScreen(m_hWnd, &at);
        OpenDeviceMenuAt(at);
    } else if (type == "menu_LocalDir") {
        OpenLocalCaptureFolder();
    } else if (type == "menu_RemoteDir" || type == "menu_SDMediaFile") {
        RunDeviceAction(DeviceAction::Media);
    } else if (type == "menu_OpenVideo") {
        RunDeviceAction(DeviceAction::OpenVideo);
    } else if (type == "menu_CloseVideo") {
        RunDeviceAction(DeviceAction::CloseVideo);
    } else if (type == "menu_DeleteDevice") {
        RunDeviceAction(DeviceAction::Delete);
        // Deleting may have closed the camera's windows and moved the activation, so this window
        // takes it back if it still exists.
        if (m_hWnd && ::IsWindow(m_hWnd)) ::SetActiveWindow(m_hWnd);
    } else if (type == "menu_SetDeviceProperty") {
        RunDeviceAction(DeviceAction::Properties);
    } else if (type == "_NotSelectListItem_") {
        if (m_pList) m_pList->SelectItem(-1);
    } else if (type == "itemclick" && msg.pSender && msg.pSender->GetClass() == "ListTextElementUI" &&
               msg.pSender->GetParent() && m_pList && msg.pSender->GetParent() == m_pList) {
        // Device actions work on m_pCurrent, not on the list's selection, so a click has to record
        // the entry here.
        m_pCurrent = reinterpret_cast<DeviceEntry*>(msg.pSender->GetTag());
    } else if (type == "itemactivate") {
        // The entry noted by the last click is looked up again, as it may have gone since. The
        // video is requested by a posted command, so it opens after this notification has
        // returned. An offline device does nothing.
        if (DeviceEntry* entry = FindLiveEntry(m_pList, reinterpret_cast<uintptr_t>(m_pCurrent));
            entry && entry->online != 0)
            PostMessage(WM_COMMAND, 1, 0);
    }
}

BOOL CInternetFrame::OnCommand(WPARAM wParam, LPARAM) {
    // Command 1 has the same value as IDOK, so an OK command also opens the current device's
    // video.
    if (LOWORD(wParam) == 1) RunDeviceAction(DeviceAction::OpenVideo);
    if (LOWORD(wParam) == kAboutCommand) {
        // Another open box only has its disabled controls renewed. If About itself is the open
        // box, the request still goes through to OpenAboutModeless.
        if (OpenChildCount() > 0 && !IsAboutOpen())
            DisableFrameControls();
        else
            OpenAboutModeless(*this);
    }
    return TRUE; // never ended by OK or Cancel
}

LRESULT CInternetFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PROGRAM_SETTING_CLOSED:
        if (wParam == 1) BackToLogin();
        return 0;
    case WM_DEVICE_NAME_CHANGED:
        HandleNameChanged(m_hWnd, m_pList, wParam, lParam);
        return 0;
    case WM_DEVICE_ADDED:
        showBox(kTextCameraAdded, false);
        return 0;
    case WM_OPEN_DEVICE_PROPERTY:
    case WM_OPEN_SD_MEDIA:
        if (DeviceEntry* entry = entryOfMessage(wParam)) {
            // RunDeviceAction reads m_pCurrent, so the entry named by the message must become
            // current first.
            m_pCurrent = entry;
            RunDeviceAction(message == WM_OPEN_SD_MEDIA ? DeviceAction::Media : DeviceAction::Properties);
        }
        return 0;
    case WM_STOP_OTHER_PLAYER:
        if (DeviceEntry* entry = entryOfMessage(wParam); entry && GetDeviceWindowOpener()) {
            DeviceWindowOpener& opener = *GetDeviceWindowOpener();
            // lParam picks the player and the second test asks whether it is running, so a stop
            // for an idle player does nothing. WM_RESUME_OTHER_PLAYER is the mirror image and
            // starts only a player that is not running.
            if (lParam == kStopLiveVideo && isLiveWindow(entry->videoWindow) &&
                opener.IsVideoConnected(entry->videoWindow))
                opener.CloseVideo(entry->videoWindow);
            else if (lParam == kStopMediaPlayback && isLiveWindow(entry->mediaWindow) &&
                     opener.IsMediaPlaying(entry->mediaWindow))
                opener.StopPlay(entry->mediaWindow);
        }
        return 0;
    case WM_RESUME_OTHER_PLAYER:
        if (DeviceEntry* entry = entryOfMessage(wParam); entry && GetDeviceWindowOpener()) {
            DeviceWindowOpener& opener = *GetDeviceWindowOpener();
            if (lParam == kResumeLiveVideo && isLiveWindow(entry->videoWindow) &&
                !opener.IsVideoConnected(entry->videoWindow))
                opener.OpenVideo(entry->videoWindow);
            else if (lParam == kResumeMediaPlayback && isLiveWindow(entry->mediaWindow) &&
                     !opener.IsMediaPlaying(entry->mediaWindow))
                opener.Replay(entry->mediaWindow);
        }
        return 0;
    case WM_DELETE_DEVICE_CONFIRMED:
        DeleteDevice();
        return 1;
    case WM_DESTROY:
        // The handle is still valid at this point. The message then goes on to the base class,
        // unlike the cases that return.
        UnregisterBoxOwner(m_hWnd);
        break;
    default:
        break;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CInternetFrame::PostNcDestroy() {
    // The entries go with the window (the program ends or the session is over).
    if (m_pList) {
        for (int i = 0; i < m_pList->GetRowCount(); ++i)
            if (DuiLib::CControlUI* row = m_pList->GetRowAt(i); row && row->GetTag()) {
                FreeDeviceEntry(reinterpret_cast<DeviceEntry*>(row->GetTag()));
                // The tag is cleared together with the free, so a later walk over the rows cannot
                // pick up a dead address.
                row->SetTag(0);
            }
    }
    m_pList = nullptr;
    m_pCurrent = nullptr;
    CSkinDialog::PostNcDestroy();
}

// ---- Children ----------------------------------------------------------------------------------------------
void CInternetFrame::showModelessChild(ModelessChildSlot& slot, bool settings) {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    if (!opener) return;
    // The lambda captures locals by reference, so it may run only during this call to Show. The
    // child is marked modeless before it is handed over.
    slot.Show(*this, [&]() {
        std::unique_ptr<CSkinDialog> child =
            settings ? opener->MakeProgramSetting(this, false) : opener->MakeAddCamera(this);
        if (child) child->m_bModeless = true;
        return child;
    });
}

void CInternetFrame::closeModelessChildren() {
    // SendMessage waits, so each child has handled its WM_CLOSE by the time the loop moves on.
    for (ModelessChildSlot* slot : {&m_addCamera, &m_settings})
        if (CSkinDialog* child = slot->OpenChild(); child && child->GetSafeHwnd()) child->SendMessage(WM_CLOSE);
}

// ---- Device actions ----------------------------------------------------------------------------------------
bool CInternetFrame::mediaGateOpen(const DeviceEntry& entry) const {
    // Both conditions must hold: a ZEP6930 with firmware 1.2.0 passes, the same model with 1.1.9
    // does not, and another model fails at any version.
    return IsModel(entry.platform, "ZEP6930") && VersionAtLeast(entry.firmwareVersion, "1.2.0");
}

void CInternetFrame::openVideo(DeviceEntry& entry) {
    const app::CloudSession& session = app::Session();
    // The device's own address, port and domain are used only if all three are present. If just
    // the domain is empty, all four fields are taken from the session, so values of two servers
    // are not mixed.
    if (!entry.sipServerIp[0] || !entry.sipServerPort[0] || !entry.sipServerDomain[0]) {
        if (session.sipServerIp.empty() || session.sipServerPort.empty() || session.sipServerDomain.empty()) {
            showBox(kTextNoSipService, true);
            return;
        }
        VQ_ENTRY_TEXT(entry, sipServerName, session.sipServerName.c_str());
        VQ_ENTRY_TEXT(entry, sipServerDomain, session.sipServerDomain.c_str());
        VQ_ENTRY_TEXT(entry, sipServerIp, session.sipServerIp.c_str());
        VQ_ENTRY_TEXT(entry, sipServerPort, session.sipServerPort.c_str());
    }
    // STUN values are optional: if the session lacks either one, the entry stays as it is and the
    // video is opened all the same. The pair is replaced together.
    if ((!entry.stunServer[0] || !entry.stunPort[0]) && !session.stunServer.empty() && !session.stunPort.empty()) {
        VQ_ENTRY_TEXT(entry, stunServer, session.stunServer.c_str());
        VQ_ENTRY_TEXT(entry, stunPort, session.stunPort.c_str());
    }
    if (isLiveWindow(entry.videoWindow)) {
        activate(entry.videoWindow);
        return;
    }
    // videoOpen is set before CreateLiveVideo is called, so a second request that arrives while
    // the first is still creating its window ends here.
    if (entry.videoOpen) return;
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    if (!opener || !takeBusyGuard()) return;
    LiveVideoSetup setup;
    setup.entry = &entry;
    setup.sipAccount = entry.account;
    setup.name = entry.name;
    setup.serial = entry.serial;
    setup.cloud = true;
    entry.videoOpen = 1;
    entry.videoWindow = opener->CreateLiveVideo(this, setup);
    // The flag must be taken back on failure: countOpenWindows counts it, and a refresh would
    // otherwise ask the user to close a window that does not exist.
    if (!entry.videoWindow) entry.videoOpen = 0;
    // The guard covers only the creation of the window, not the time it stays open.
    releaseBusyGuard();
}

void CInternetFrame::RunDeviceAction(DeviceAction action) {
    WaitCursor wait;
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    // m_pCurrent may point to an entry freed since it was set, so its address is only compared
    // with the list until a match is found.
    DeviceEntry* entry = FindLiveEntry(m_pList, reinterpret_cast<uintptr_t>(m_pCurrent));
    if (!entry) return;
    DeviceWindowOpener* opener = GetDeviceWindowOpener();
    switch (action) {
    case DeviceAction::OpenVideo:
        openVideo(*entry);
        break;
    case DeviceAction::CloseVideo:
        if (isLiveWindow(entry->videoWindow) && takeBusyGuard()) {
            // The pointer is copied first, and the entry is not touched again once the close
            // message has been sent.
            CWnd* video = entry->videoWindow;
            activate(video);
            video->SendMessage(WM_CLOSE);
            releaseBusyGuard();
        }
        break;
    case DeviceAction::Delete:
        if (isLiveWindow(entry->videoWindow) || isLiveWindow(entry->propertyWindow)) {
            // This is only an early test, made when the camera has windows open. The guard is
            // given back at once because DeleteDevice takes it itself.
            if (!takeBusyGuard()) return;
            releaseBusyGuard();
        }
        // Removing the last camera also empties the remembered credential and returns to the login
        // window, so the user is asked first. With two or more rows the deletion starts without a
        // question.
        if (m_pList->GetRowCount() == 1)
            showBox(kTextDeleteOnlyCamera, true, kActionDeleteDevice, kStyleYesNoDefaultNo);
        else
            DeleteDevice();
        break;
    case DeviceAction::Properties:
        if (isLiveWindow(entry->propertyWindow)) {
            if (opener) opener->ActivatePropertySheet(entry->propertyWindow);
        } else if (opener && takeBusyGuard()) {
            entry->propertyOpen = 1;
            entry->propertyWindow = opener->CreateProperty(this, entry, true);
            if (!entry->propertyWindow) entry->propertyOpen = 0;
            releaseBusyGuard();
        }
        break;
    case DeviceAction::Media:
        if (isLiveWindow(entry->mediaWindow)) {
            activate(entry->mediaWindow);
        } else if (opener && takeBusyGuard()) {
            MediaSetup setup;
            setup.entry = entry;
            setup.cloud = true;
            // mediaOpen follows the same set and take-back pattern as the other flags, but
            // countOpenWindows does not count it.
            entry->mediaOpen = 1;
            entry->mediaWindow = opener->CreateMedia(this, setup);
            if (!entry->mediaWindow) entry->mediaOpen = 0;
            releaseBusyGuard();
        }
        break;
    }
}

// ---- Menus -------------------------------------------------------------------------------------------------
CSkinMenuWnd* CInternetFrame::OpenDeviceMenuAt(POINT screen) {
    auto* menu = new CMenuWnd;
    // After a failed Init the pointer must not be used again. The items are enabled or greyed only
    // once Init has succeeded.
    if (!menu->Init(m_pList, screen)) return nullptr; // the menu deletes itself
    PrepareDeviceMenu(*menu);
    return menu;
}

CSkinMenuWnd* CInternetFrame::OpenFolderMenuAt(POINT screen) {
    auto* menu = new CMenuExWnd;
    if (!menu->Init(Control("BtnOpenCaptureDir"), screen)) return nullptr;
    PrepareFolderMenu(*menu);
    return menu;
}

void CInternetFrame::PrepareDeviceMenu(CSkinMenuWnd& menu) {
    if (OpenChildCount() > 0) {
        for (const char* item : {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty"})
            menu.EnableItem(item, false);
        return;
    }
    m_nSelectedRow = m_pList ? m_pList->GetCurSel() : -1;
    DeviceEntry* entry = entryOfRow(m_nSelectedRow);
    if (!entry) return;
    // The menu's commands act on m_pCurrent, so the selected row becomes current before the user
    // can choose one.
    m_pCurrent = entry;
    menu.EnableItem("menu_CloseVideo", isLiveWindow(entry->videoWindow));
    // This must follow the line above, since it overrides it: an offline camera has both video
    // items greyed even when its video window is still open.
    if (entry->online == 0) {
        menu.EnableItem("menu_OpenVideo", false);
        menu.EnableItem("menu_CloseVideo", false);
    }
    menu.EnableItem("menu_SDMediaFile", mediaGateOpen(*entry));
    if (!probeBusyGuard()) {
        for (const char* item : {"menu_OpenVideo", "menu_CloseVideo", "menu_SetDeviceProperty"})
            menu.EnableItem(item, false);
        // Delete stays available during a busy session if the camera has no video or property
        // window, which matches the test in RunDeviceAction.
        if (isLiveWindow(entry->videoWindow) || isLiveWindow(entry->propertyWindow))
            menu.EnableItem("menu_DeleteDevice", false);
    }
}

void CInternetFrame::PrepareFolderMenu(CSkinMenuWnd& menu) {
    // The local folder needs neither a device nor the session, so this item is enabled before any
    // of the checks.
    menu.EnableItem("menu_LocalDir", true);
    m_nSelectedRow = m_pList ? m_pList->GetCurSel() : -1;
    DeviceEntry* entry = entryOfRow(m_nSelectedRow);
    if (OpenChildCount() > 0 || !entry) {
        menu.EnableItem("menu_RemoteDir", false);
        return;
    }
    m_pCurrent = entry;
    menu.EnableItem("menu_RemoteDir", mediaGateOpen(*entry));
    // The busy test comes last and can only take the item away, never enable it.
    if (!probeBusyGuard()) menu.EnableItem("menu_RemoteDir", false);
}

// ---- Folders and help ----------------------------------------------------------------------------------------
std::string CInternetFrame::CaptureFolder() {
    std::string base;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "software\\campilot", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // One byte is held back from the size, so the zeroed buffer stays terminated even if the
        // stored string is not. A value that does not fit makes the query fail, and the user data
        // folder is used instead.
        char value[2048] = {};
        DWORD type = 0, size = sizeof value - 1;
        if (::RegQueryValueExA(key, "snapPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            base.assign(value, strnlen(value, sizeof value - 1));
        ::RegCloseKey(key);
    }
    // Never the program's own folder: it may not be writable, and captures belong to the user.
    if (base.empty()) base = vq::foundation::UserDataFolder();
    if (base.empty()) return "";
    // A separator is added only if missing: "D:\Shots" gives "D:\Shots/Capture/" and "D:\Shots\"
    // gives "D:\Shots\Capture/". Windows accepts both kinds of slash.
    if (base.back() != '/' && base.back() != '\\') base += '/';
    return base + "Capture/";
}

void CInternetFrame::OpenLocalCaptureFolder() {
    const std::string folder = CaptureFolder();
    if (folder.empty()) return;
    // The folder may not exist before the first capture, and opening a missing folder would fail.
    if (::GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) vq::foundation::MakeFolders(folder);
    ::ShellExecuteA(m_hWnd, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CInternetFrame::SetProgramFolder(const std::string& folder) {
    programFolderSetting = folder;
}

void CInternetFrame::OpenHelp() {
    std::string folder = programFolderSetting.empty() ? vq::foundation::ProgramFolder() : programFolderSetting;
    const std::string file = folder + "/Help.pdf";
    const auto result =
        reinterpret_cast<intptr_t>(::ShellExecuteA(m_hWnd, "open", file.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
    // ShellExecute reports success with a value above 32. SE_ERR_FNF is 2, so it has to be tested
    // before the general range; every other failure shows the viewer message.
    if (result == SE_ERR_FNF)
        showBox(kTextNoHelpFile, true);
    else if (result <= 32)
        showBox(kTextNoPdfViewer, true);
}

// ---- Close -------------------------------------------------------------------------------------------------
bool CInternetFrame::OnSystemClose() {
    // Shares the checks and the log-out with BtnClose, but posts no quit message itself.
    return CloseFrame();
}

bool CInternetFrame::CloseFrame() {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return false;
    }
    // Logout gives false only when the busy guard is refused. A failed log-out request still gives
    // true, so a lost connection does not keep the window open.
    return Logout();
}
