/*
 * Drives the window that lists the cameras found on the local network and sends its buttons, menu
 * and messages on to actions for the selected camera. A row's tag points to its DeviceEntry, and
 * that entry lives until ReleaseConfigHandles frees it; selection, cell text and window counts
 * read the tag. The scan handle sits in the shared LanState, where the login dialogs seek in it as
 * well. A search passes the guards for open children, a firmware update and a busy session, then
 * Rescan tears down the old rows and scan before ScanDevices fills the list again. Leaving LAN
 * mode uses the same teardown and then stops the UDP socket.
 */
#include "lists/LocalFrame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "lists/About.h"
#include "lists/AppMessages.h"
#include "shell/Subnet.h"
#include "shell/Texts.h"

namespace {

constexpr uint32_t kTextLocalDevice = 104, kTextPrompt = 119, kTextRefreshFailed = 269, kTextBusy = 323,
                   kTextFirmwareRunning = 324, kTextCloseWindowsFirst = 695, kTextLocalManagement = 703,
                   kTextNoDevice = 705;
constexpr UINT kCommandSearch = 539;
constexpr UINT kStylePlain = 0, kStyleWarning = 48, kStyleYesNo = 260;
constexpr int32_t kScanTimeoutMs = 1500;

// These act on one selected camera, so they are switched off around a scan and on again when a row
// is picked.
const char* const kDeviceButtons[] = {"BtnOpenVideo", "BtnAdminPwd", "BtnVideoEncrption", "BtnSetProperty"};
// Locked while a counted box or a child window is open. Minimise, close and program setting are
// not in the set, so OpenProgramSetting and onClose test the child count themselves.
const char* const kFrameControls[] = {"BtnSearch",         "BtnAdd",         "BtnOpenVideo", "BtnAdminPwd",
                                      "BtnVideoEncrption", "BtnSetProperty", "BtnReturn"};

// Looked up once and kept for the life of the process. The result is dereferenced untested, so the
// dialog must be known to FindSkinDialog before the first frame is built.
const SkinDialogSpec& FrameSpec() {
    static const SkinDialogSpec* spec = FindSkinDialog("CLocalFrame");
    return *spec;
}

// Reads from the record the scan stands on, so the caller has to seek first. The zeroed buffer
// makes an item that writes nothing come back as an empty string.
std::string exportScan(LocalDeviceScanHandle scan, uint32_t item) {
    char text[32] = {};
    Exports().LocalDeviceScanExportInfo(scan, static_cast<ScanItemId>(item), text, sizeof text);
    return text;
}

// The close is sent, not posted: the window's own close handling has run by the time this returns.
// A null or already destroyed window is skipped.
void closeWindow(CWnd* window) {
    const HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (hwnd && ::IsWindow(hwnd)) ::SendMessageA(hwnd, WM_CLOSE, 0, 0);
}

// Goes past the window's close handling, so it cannot be declined the way WM_CLOSE can.
void destroyWindow(CWnd* window) {
    const HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

// The skin window of the LAN device window: the list's text callback besides the common switch.
class CLocalFrameUIWnd : public CSkinWnd, public DuiLib::IListCallbackUI {
public:
    CLocalFrameUIWnd(CLocalFrame* owner, const SkinDialogSpec& spec) : CSkinWnd(owner, spec), m_pFrame(owner) {}
    // The kit asks with the row element; the list itself is accepted too.
    std::string GetItemText(DuiLib::CControlUI* control, int row, int column) override {
        if (!m_pFrame || !control) return "";
        auto* element = dynamic_cast<DuiLib::CListElementUI*>(control);
        DuiLib::CControlUI* list = element ? element->GetOwnerList() : control;
        // Only rows of the frame's own device list get text; a row without an owner list, or one
        // of another list, reads as empty.
        if (!list || list != m_pFrame->List()) return "";
        return m_pFrame->CellText(row, column);
    }
    // Called from the frame's destructor. If the skin window lasts longer than the frame, later
    // text requests then get an empty string instead of reaching a dead object.
    void DetachFrame() { m_pFrame = nullptr; }

private:
    CLocalFrame* m_pFrame;
};

} // namespace

namespace app {
// One state for the whole process, built on first use. The frame and the login dialogs share the
// scan handle and the open flags through it.
LanState& Lan() {
    static LanState state;
    return state;
}
} // namespace app

CLocalFrame::CLocalFrame(CWnd* parent) : CSkinDialog(FrameSpec(), parent) {}

CLocalFrame::~CLocalFrame() {
    // WM_DESTROY unregisters as well; this covers a frame destroyed while it still has a window
    // handle.
    if (m_hWnd) UnregisterBoxOwner(m_hWnd);
    if (auto* skin = dynamic_cast<CLocalFrameUIWnd*>(GetSkinWindow())) skin->DetachFrame();
}

CSkinWnd* CLocalFrame::CreateSkinWindow() {
    return new (std::nothrow) CLocalFrameUIWnd(this, Spec());
}

DuiLib::CListUI* CLocalFrame::List() const {
    // The skin's controls go with the skin window.
    if (!GetSkinWindow()) return nullptr;
    return dynamic_cast<DuiLib::CListUI*>(Control("LstDevice"));
}

int32_t CLocalFrame::RowCount() const {
    DuiLib::CListUI* list = List();
    return list ? list->GetRowCount() : 0;
}

// Gives null when the list or the row control is missing or the tag is 0. The pointer is borrowed
// from the row and is dead after ReleaseConfigHandles, so it must not be kept across a rescan.
DeviceEntry* CLocalFrame::EntryAt(int32_t row) const {
    DuiLib::CListUI* list = List();
    DuiLib::CControlUI* control = list ? list->GetRowAt(row) : nullptr;
    return control ? reinterpret_cast<DeviceEntry*>(control->GetTag()) : nullptr;
}

// ---- Initialisation -------------------------------------------------------------------------------------
void CLocalFrame::OnInitSkinDialog() {
    RegisterBoxOwner(m_hWnd, this);
    if (DuiLib::CControlUI* title = Control("LabTitle")) title->SetText(LoadResString(kTextLocalManagement));
    setDeviceButtons(false);
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // The width is kept and the window goes to the top right corner: 400 wide on a screen 1920
    // wide puts the left edge at 1520. A bottom edge at 900 on a screen 1080 high gives a height
    // of 900.
    const int width = r.right - r.left;
    // The current bottom becomes the height, held to the screen (a window centred lower would
    // reach below it).
    const int height = std::min<int>(r.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    ::MoveWindow(m_hWnd, ::GetSystemMetrics(SM_CXSCREEN) - width, 0, width, height, TRUE);
    // The export is optional, so it is tested before the call, here and at both places that stop
    // the socket.
    if (Exports().InitUdpSocketIntf) Exports().InitUdpSocketIntf();
    // Pairs the start with a single stop: LeaveLocalMode and WM_DESTROY both test this flag, and
    // whichever runs first clears it.
    m_bSocketStarted = true;
}

void CLocalFrame::OnSkinWindowInit() {
    if (DuiLib::CListUI* list = List()) list->SetTextCallback(dynamic_cast<CLocalFrameUIWnd*>(GetSkinWindow()));
}

// ---- The frame controls ---------------------------------------------------------------------------------
void CLocalFrame::enable(const char* name, bool on) {
    // Without a skin window there are no controls to look up; a name the skin does not have is
    // passed over.
    if (!GetSkinWindow()) return;
    if (DuiLib::CControlUI* c = Control(name)) c->SetEnabled(on);
}

void CLocalFrame::setDeviceButtons(bool on) {
    for (const char* name : kDeviceButtons)
        enable(name, on);
}

void CLocalFrame::DisableFrameControls() {
    for (const char* name : kFrameControls)
        enable(name, false);
    // Greys the close item of this window's own system menu, so the window cannot be closed from
    // there while a box or child is open.
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

void CLocalFrame::EnableFrameControls() {
    for (const char* name : kFrameControls)
        enable(name, true);
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
}

void CLocalFrame::EnableOwnControls(bool on) {
    if (on)
        EnableFrameControls();
    else
        DisableFrameControls();
}

// A closing box counts as a closed child here; the result is how many are still open.
int32_t CLocalFrame::LowerBoxCount() {
    ChildClosed();
    return OpenChildCount();
}

void CLocalFrame::EnableOwner(bool on) {
    EnableOwnControls(on);
}

void CLocalFrame::BringOwnerToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Receives the answer to the question OnSearch asks when camera windows are open. Yes starts the
// scan, which closes those windows; no leaves the list as it is.
void CLocalFrame::RunBoxAction(int32_t action, bool yes) {
    if (action == kActionRefreshList && yes) Rescan();
}

// Disabling nests: each call needs its own LowerDisabledWindowCount. With two dialogs the count
// goes 1, 2, then 1 when the first closes, and the window stays disabled until the second brings
// it to 0. The cap keeps the counter from overflowing.
void CLocalFrame::RaiseDisabledWindowCount() {
    if (m_nDisabledWindows < INT32_MAX) ++m_nDisabledWindows;
    EnableWindow(FALSE);
}

void CLocalFrame::LowerDisabledWindowCount() {
    // The count never goes below 0. A call without a matching raise still enables the window and
    // brings it to the front.
    if (m_nDisabledWindows > 0) --m_nDisabledWindows;
    if (m_nDisabledWindows != 0) return;
    EnableWindow(TRUE);
    BringOwnerToTop();
}

void CLocalFrame::AddDeviceClosed() {
    app::Lan().addDeviceOpen = false;
}

void CLocalFrame::ProgramSettingClosed() {
    // The flag makes a second call harmless, so ChildClosed runs once for the ChildOpened in
    // OpenProgramSetting.
    if (!app::Lan().programSettingOpen) return;
    app::Lan().programSettingOpen = false;
    ChildClosed();
}

// ---- Boxes ----------------------------------------------------------------------------------------------
void CLocalFrame::showBoxText(const std::string& text, const std::string& caption, UINT style, bool counted,
                              int32_t action) {
    auto* box = new CMessageHint(this);
    // Owner kind, action and counted mark are set before the window is created and the text shown,
    // so the box has them from its first message.
    box->m_nOwnerKind = kBoxLanDevice;
    box->m_nAction = action;
    box->m_nCounted = counted ? 1 : 0;
    if (!box->Create(266, this)) return;
    box->ShowMessage(nullptr, text, caption, style);
    // An uncounted box leaves the frame usable. A counted one locks the controls, and only after
    // it was really created, since a failed Create would otherwise leave a lock with no box to
    // lift it.
    if (!counted) return;
    RaiseBoxCount();
    DisableFrameControls();
}

void CLocalFrame::showBox(uint32_t text, const std::string& caption, UINT style, bool counted, int32_t action) {
    showBoxText(LoadResString(text), caption, style, counted, action);
}

// False means the session status is now held, and the caller has to give it back with
// ReleaseSessionIdleStatus. True means it was not obtained and a counted box already tells the
// user, so the caller just stops.
bool CLocalFrame::busy() {
    if (Exports().AcquireSessionIdleStatus() == 0) return false;
    showBox(kTextBusy, LoadResString(kTextPrompt), kStylePlain, true);
    return true;
}

// ---- Search ---------------------------------------------------------------------------------------------
void CLocalFrame::OnSearch() {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    if (app::Lan().firmwareUpdateRunning.load()) {
        showBox(kTextFirmwareRunning, LoadResString(kTextPrompt), kStylePlain, false);
        return;
    }
    if (busy()) return;
    // The status is given back at once because this was only a check. Rescan takes it again for
    // itself, as it can also start later from the answer to the box below.
    Exports().ReleaseSessionIdleStatus();
    if (CountOpenWindows() == 0) {
        Rescan();
        return;
    }
    // Nothing is scanned yet: the action number travels with the box, and RunBoxAction starts the
    // scan on yes.
    showBox(kTextCloseWindowsFirst, LoadResString(kTextPrompt), kStyleYesNo, true, kActionRefreshList);
}

// Counts windows, not cameras: a row with both its video and its property window open adds 2. Any
// result above 0 makes OnSearch ask before it scans.
int32_t CLocalFrame::CountOpenWindows() const {
    int32_t open = 0;
    for (int32_t row = 0; row < RowCount(); ++row) {
        const DeviceEntry* entry = EntryAt(row);
        if (!entry) continue;
        open += (entry->videoOpen ? 1 : 0) + (entry->propertyWindow ? 1 : 0) + (entry->adminWindow ? 1 : 0) +
                (entry->videoKeyWindow ? 1 : 0);
    }
    return open;
}

// Returns -1 when the session is busy, with the list untouched. Otherwise it returns 0, even if
// the scan fails, because ScanDevices reports that to the user in a box.
int32_t CLocalFrame::Rescan() {
    if (busy()) return -1;
    // The teardown runs while the session status from busy() is still held; it is given back
    // before the slow scan starts.
    ReleaseConfigHandles();
    Exports().ReleaseSessionIdleStatus();
    W32BeginWaitCursor();
    setDeviceButtons(false);
    ScanDevices();
    W32EndWaitCursor();
    return 0;
}

// Frees everything the rows hold. For each entry the windows go first, then the config handles,
// then the entry itself, because the windows were opened for that entry. Calling it again is
// harmless: the list is empty and the scan handle null by then.
void CLocalFrame::ReleaseConfigHandles() {
    DuiLib::CListUI* list = List();
    for (int32_t row = 0; list && row < list->GetRowCount(); ++row) {
        DuiLib::CControlUI* control = list->GetRowAt(row);
        auto* entry = control ? reinterpret_cast<DeviceEntry*>(control->GetTag()) : nullptr;
        if (!entry) continue;
        closeWindow(entry->propertyWindow);
        closeWindow(entry->mediaWindow);
        if (CWnd* video = entry->videoWindow) {
            // The handle is copied before the close. The CWnd object may be gone afterwards, so
            // the checks below use the handle alone.
            const HWND hwnd = video->GetSafeHwnd();
            if (hwnd && ::IsWindow(hwnd)) {
                ::SetActiveWindow(hwnd);
                ::SendMessageA(hwnd, WM_CLOSE, 0, 0);
                // The video window may still exist after WM_CLOSE; it is then destroyed outright,
                // as it must not outlive the entry freed below.
                if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
            }
        }
        destroyWindow(entry->adminWindow);
        destroyWindow(entry->videoKeyWindow);
        for (PageBlock& block : entry->blocks)
            if (block.handle) {
                Exports().LocalConfigUninit(block.handle);
                block.handle = nullptr;
            }
        if (entry->furtherHandle) {
            Exports().LocalConfigUninit(entry->furtherHandle);
            entry->furtherHandle = nullptr;
        }
        // The selection is dropped before the entry is freed, so no button can act on a dead
        // pointer.
        if (m_pSelectedEntry == entry) m_pSelectedEntry = nullptr;
        FreeDeviceEntry(entry);
        // The row control still exists until RemoveAll. With the tag at 0, CellText and EntryAt
        // find no entry instead of freed memory.
        control->SetTag(0);
    }
    if (list) list->RemoveAll();
    m_nSelectedRow = -1;
    m_pSelectedEntry = nullptr;
    // The scan goes last and is set to null, which the login dialogs and UpdateSelection test
    // before they seek in it.
    if (app::Lan().scan) {
        Exports().LocalDeviceScanUninit(app::Lan().scan);
        app::Lan().scan = nullptr;
    }
}

// The old scan must have been released by now, since its handle in LanState is overwritten here.
// Rescan sees to that.
void CLocalFrame::ScanDevices() {
    const std::string caption = LoadResString(kTextLocalDevice) + LoadResString(kTextPrompt);
    LocalDeviceScanHandle scan = Exports().LocalDeviceScanInit(kScanTimeoutMs, nullptr, nullptr, nullptr, 1);
    // Stored before the scan runs, so that ReleaseConfigHandles frees the handle even when the
    // scan fails.
    app::Lan().scan = scan;
    DuiLib::CListUI* list = List();
    if (!scan) {
        showBox(kTextRefreshFailed, caption, kStyleWarning, true);
    } else if (Exports().LocalDeviceScanExecute(scan) != 0) {
        const int32_t code = Exports().LocalDeviceScanQueryErrorCode(scan);
        // Finding no camera has its own message; other codes are shown with their error text in
        // brackets.
        if (code == 8)
            showBox(kTextNoDevice, caption, kStyleWarning, true);
        else
            showBoxText(LoadResString(kTextLocalDevice) + LoadResString(kTextRefreshFailed) + " [" +
                            GetConfigErrorText(code) + "]",
                        caption, kStyleWarning, true);
    } else {
        const int32_t count = Exports().LocalDeviceScanQueryCount(scan);
        Exports().LocalDeviceScanSeekToFirst(scan);
        // The loop number and the scan's position move together: record i is read into an entry,
        // then the scan steps on. If memory for an entry runs out, the rows already added stay.
        for (int32_t i = 0; i < count; ++i) {
            DeviceEntry* entry = NewDeviceEntry();
            if (!entry) break;
            FillFromScan(*entry, scan, i);
            // The row owns the entry once the list has taken it. Without a list, or when Add
            // refuses, nobody else would free it.
            if (!list || !list->Add(MakeDeviceRow(entry))) FreeDeviceEntry(entry);
            Exports().LocalDeviceScanSeekToNext(scan);
        }
    }
    setDeviceButtons(false);
}

// ---- Rows -----------------------------------------------------------------------------------------------
std::string CLocalFrame::CellText(int32_t row, int32_t column) {
    DuiLib::CListUI* list = List();
    auto* element = list ? dynamic_cast<DuiLib::CListTextElementUI*>(list->GetRowAt(row)) : nullptr;
    const DeviceEntry* entry = element ? reinterpret_cast<const DeviceEntry*>(element->GetTag()) : nullptr;
    if (!entry) return "";
    std::string text;
    switch (column) {
    case 0:
        // The text is markup naming an image, not a caption. Any value of online other than 1
        // shows the offline picture.
        text = entry->online == 1 ? "<i main-online.png>" : "<i main-offline.png>";
        break;
    case 1:
        text = entry->name;
        break;
    case 2:
        text = entry->serial;
        break;
    case 3:
        text = entry->lanAddress;
        break;
    case 4:
        text = entry->mac;
        break;
    default:
        break;
    }
    return KeepRowText(element, text);
}

// Returns 0 when the double click should go no further: a child is open, or the list or the entry
// is missing. It returns 1 otherwise, also with no row selected, after switching the device
// buttons off.
int32_t CLocalFrame::UpdateSelection() {
    DuiLib::CListUI* list = List();
    if (OpenChildCount() > 0 || !list) return 0;
    if (m_nSelectedRow == -1) {
        setDeviceButtons(false);
        return 1;
    }
    setDeviceButtons(true);
    // Read afresh from the row's tag, so the selection follows what the list holds now.
    m_pSelectedEntry = EntryAt(m_nSelectedRow);
    DeviceEntry* entry = m_pSelectedEntry;
    if (!entry) return 0;
    // A camera typed in by address has no scan record: its index counts rows, not records, so a
    // seek could land on another camera's record.
    LocalDeviceScanHandle scan = app::Lan().scan;
    if (!entry->manual && scan && Exports().LocalDeviceScanSeekToItem(scan, entry->index) == 0) {
        const std::string wired = exportScan(scan, SCAN_ITEM_ETHIP), wiredMask = exportScan(scan, SCAN_ITEM_ETHMASK),
                          wireless = exportScan(scan, SCAN_ITEM_WIFIIP),
                          wirelessMask = exportScan(scan, SCAN_ITEM_WIFIMASK);
        // No address on either link means there is nothing to connect to. With just one address,
        // that one is stored in the entry.
        if (wired.empty() && wireless.empty()) {
            enable("BtnOpenVideo", false);
        } else if (wireless.empty()) {
            VQ_ENTRY_TEXT(*entry, address, wired.c_str());
        } else if (wired.empty()) {
            VQ_ENTRY_TEXT(*entry, address, wireless.c_str());
        } else {
            int32_t result = 0;
            // With both links present the subnet check chooses. Result 1 stores the wired address,
            // 2 the wireless one, and any other value stores an empty text. A return of -1 leaves
            // the stored address alone and switches the video button off.
            if (m_checkSubnet(wired.c_str(), wireless.c_str(), wiredMask.c_str(), wirelessMask.c_str(), &result) == -1)
                enable("BtnOpenVideo", false);
            else
                VQ_ENTRY_TEXT(*entry, address, result == 1 ? wired.c_str() : result == 2 ? wireless.c_str() : "");
        }
    }
    if (entry->manual) {
        enable("BtnSetProperty", true);
        enable("BtnVideoEncrption", true);
        enable("BtnOpenVideo", true);
    }
    return 1;
}

void CLocalFrame::AddDeviceEntry(const char* address, int32_t port) {
    DuiLib::CListUI* list = List();
    DeviceEntry* entry = list ? NewDeviceEntry() : nullptr;
    if (!entry) return;
    // The row count before the add is the new row's number: with rows 0 to 2 in the list, the new
    // entry gets 3.
    FillByAddress(*entry, list->GetRowCount(), address, port);
    if (!list->Add(MakeDeviceRow(entry))) FreeDeviceEntry(entry);
}

// ---- The other buttons ----------------------------------------------------------------------------------
void CLocalFrame::OnAddDevice() {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    if (app::Lan().firmwareUpdateRunning.load()) {
        showBox(kTextFirmwareRunning, LoadResString(kTextPrompt), kStylePlain, false);
        return;
    }
    // Only one add dialog at a time; AddDeviceClosed clears the flag.
    if (app::Lan().addDeviceOpen || !m_pOpeners) return;
    // Set only when the dialog really opened, so a failed opening does not block the button.
    if (m_pOpeners->OpenAddDevice(*this)) app::Lan().addDeviceOpen = true;
}

void CLocalFrame::OpenProgramSetting() {
    if (OpenChildCount() != 0) {
        DisableFrameControls();
        return;
    }
    if (app::Lan().programSettingOpen) {
        if (m_pOpeners) m_pOpeners->ActivateProgramSetting();
        return;
    }
    // The flag and the child count rise together here and fall together in ProgramSettingClosed.
    if (m_pOpeners && m_pOpeners->OpenProgramSetting(*this)) {
        app::Lan().programSettingOpen = true;
        ChildOpened();
    }
    DisableFrameControls();
}

// The last argument is the action number that CLocalLoginDialog::runAction switches on: 1 video, 2
// property, 3 administrator password, 5 video password. The selected entry may be null and is
// passed on as it is.
void CLocalFrame::onDeviceButton(const std::string& name) {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    if (!m_pActions) return;
    if (name == "BtnOpenVideo")
        m_pActions->RunUserAction(*this, m_pSelectedEntry, 1);
    else if (name == "BtnAdminPwd")
        m_pActions->RunAdminAction(*this, m_pSelectedEntry, 3);
    else if (name == "BtnVideoEncrption")
        m_pActions->RunAdminAction(*this, m_pSelectedEntry, 5);
    else
        m_pActions->RunAdminAction(*this, m_pSelectedEntry, 2);
}

// ---- Ending LAN mode ------------------------------------------------------------------------------------
int32_t CLocalFrame::LeaveLocalMode() {
    W32BeginWaitCursor();
    // Stays -1 when a firmware update runs or the session is busy; both callers then keep the
    // window open.
    int32_t result = -1;
    if (app::Lan().firmwareUpdateRunning.load()) {
        showBox(kTextFirmwareRunning, LoadResString(kTextPrompt), kStylePlain, false);
    } else if (!busy()) {
        ReleaseConfigHandles();
        // Gives back the status that busy() took in the condition above.
        Exports().ReleaseSessionIdleStatus();
        if (m_bSocketStarted && Exports().DeinitUdpSocketIntf) Exports().DeinitUdpSocketIntf();
        m_bSocketStarted = false;
        ::RemovePropA(m_hWnd, "CamPilot_Local");
        result = 0;
    }
    W32EndWaitCursor();
    return result;
}

// Closing the window ends the program through the quit message, unlike OnReturn, which only ends
// this dialog. With a child open it just locks the controls again.
void CLocalFrame::onClose() {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    if (LeaveLocalMode() == 0) ::PostQuitMessage(0);
}

// Nothing here destroys the window directly: it is hidden, the dialog is ended, and the window is
// moved under HWND_MESSAGE, where it is never shown.
void CLocalFrame::OnReturn() {
    if (LeaveLocalMode() != 0) return;
    ShowWindow(SW_HIDE);
    EndDialog(IDCANCEL);
    ShowWindow(SW_HIDE);
    ::SetParent(m_hWnd, HWND_MESSAGE);
}

// ---- Messages -------------------------------------------------------------------------------------------
bool CLocalFrame::OnSkinClick(const std::string& name) {
    if (name == "BtnSearch") {
        // Posted, so the search, with its boxes and its rebuilding of the list, runs after the
        // skin has finished handling the click.
        PostMessage(WM_COMMAND, kCommandSearch, 0);
    } else if (name == "BtnAdd") {
        OnAddDevice();
    } else if (name == "BtnReturn" || name == "BtnClose") {
        OnReturn();
    } else if (name == "BtnMin") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "BtnSetProgram") {
        OpenProgramSetting();
    } else if (name == "BtnOpenVideo" || name == "BtnAdminPwd" || name == "BtnVideoEncrption" ||
               name == "BtnSetProperty") {
        onDeviceButton(name);
    } else {
        return CSkinDialog::OnSkinClick(name);
    }
    return true;
}

void CLocalFrame::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    DuiLib::CListUI* list = List();
    if (!msg.pSender || !list) return;
    if (msg.sType == "itemclick" && strcasecmp(msg.pSender->GetClass().c_str(), "ListTextElementUI") == 0) {
        // A tag of 0 marks a row without an entry, so there is nothing to select.
        if (!msg.pSender->GetTag()) return;
        m_nSelectedRow = list->GetCurSel();
        m_pSelectedEntry = reinterpret_cast<DeviceEntry*>(msg.pSender->GetTag());
        UpdateSelection();
        EnableFrameControls();
    } else if (msg.sType == "itemactivate") {
        // A double click is posted as IDOK and handled in WindowProc, outside the list's own
        // notification.
        PostMessage(WM_COMMAND, IDOK, 0);
    } else if (msg.sType == "menu" && msg.pSender == list && list->GetCurSel() >= 0 && m_pActions) {
        // The mouse point is relative to the window, while the menu needs screen coordinates.
        POINT screen = msg.ptMouse;
        ::ClientToScreen(m_hWnd, &screen);
        m_pActions->ShowDeviceMenu(*this, screen);
    } else if (const int32_t item = DeviceMenuItem(msg.sType)) {
        // A device menu item, named after it.
        OnDeviceMenu(item);
    }
}

LRESULT CLocalFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Every command ends here: the search and the double click act, the rest are ignored.
        if (LOWORD(wParam) == kCommandSearch) {
            OnSearch();
        } else if (LOWORD(wParam) == IDOK) {
            if (UpdateSelection() != 0 && m_pActions) m_pActions->RunUserAction(*this, m_pSelectedEntry, 1);
        } else if (LOWORD(wParam) == kAboutCommand) {
            RunAboutModal(this);
        }
        // Commands are not passed to the base class; there IDOK or IDCANCEL could end the dialog,
        // as they do in a stock one.
        return 0;
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_DEVICE_NAME_CHANGED:
        HandleNameChanged(m_hWnd, List(), wParam, lParam);
        return 0;
    case WM_OPEN_DEVICE_PROPERTY:
    case WM_OPEN_SD_MEDIA:
        // The message carries an entry's address as a number. The row may have gone since it was
        // sent, so the address is looked up among the live rows before it is used as a pointer.
        if (DeviceEntry* entry = FindLiveEntry(List(), static_cast<uintptr_t>(wParam)); entry && m_pActions) {
            if (message == WM_OPEN_DEVICE_PROPERTY)
                m_pActions->RunAdminAction(*this, entry, 2);
            else
                m_pActions->RunUserAction(*this, entry, 6);
        }
        return 0;
    case WM_DESTROY:
        // A session ended by the quit message never left LAN mode: what it held goes with it.
        UnregisterBoxOwner(m_hWnd);
        // Rows or a scan still present mean that LeaveLocalMode did not clean up; after a normal
        // leave both tests fail.
        if (RowCount() > 0 || app::Lan().scan) ReleaseConfigHandles();
        if (m_bSocketStarted && Exports().DeinitUdpSocketIntf) Exports().DeinitUdpSocketIntf();
        m_bSocketStarted = false;
        break;
    default:
        break;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}
