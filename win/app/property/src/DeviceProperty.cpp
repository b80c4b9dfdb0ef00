/*
 * Ties one device entry to a hidden dialog, its property sheet and the sheet's pages, from opening
 * to teardown. Open creates the dialog, records it in the entry and calls OpenPropertySheet, which
 * for an online cloud camera first registers through the hidden control, then builds the pages and
 * creates the sheet. The control's events come back through OnExceptionNotify, which asks for the
 * stream key or ends the call. WM_CLOSE runs onClose, WM_DESTROY takes the sheet down, and
 * PostNcDestroy clears the entry and deletes the object, so it must live on the heap.
 */
#include "property/DeviceProperty.h"

#include <cstdio>
#include <cstdlib>

#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "property/SetPropertySheet.h"
#include "shell/AppExports.h"
#include "shell/CloudLogIn.h"
#include "shell/ControlCodes.h"

namespace property {

namespace {

// Raised in the constructor and lowered in the destructor; Open also compares it to learn whether
// a failed Create already freed the object.
int g_alive = 0;

// WM_CANCELMODE: left to default processing.
constexpr UINT kCancelMode = 0x001F;

// Ports are stored as text; "5060" gives 5060, and text that doesn't start with a number gives 0.
int portOf(const std::string& text) {
    return std::atoi(text.c_str());
}

// The width counts bytes, and null becomes an empty string: cut("abcdef", 4) gives "abcd".
std::string cut(const char* text, size_t width) {
    std::string s = text ? text : "";
    if (s.size() > width) s.resize(width);
    return s;
}

// The serial number of the entry's record in the LAN window's last scan; empty when it is gone.
std::string scanSerial(const DeviceEntry& entry) {
    // The scan is moved to the entry's index first, because the export below takes no index of its
    // own. Both calls answer 0 on success.
    LocalDeviceScanHandle scan = app::Lan().scan;
    if (!scan || Exports().LocalDeviceScanSeekToItem(scan, entry.index) != 0) return {};
    char serial[128] = {};
    if (Exports().LocalDeviceScanExportInfo(scan, SCAN_ITEM_SN, serial, sizeof serial) != 0) return {};
    // Ends the text even if the export filled the whole buffer.
    serial[sizeof serial - 1] = 0;
    return serial;
}

} // namespace

// The VTS list must match OnExceptionNotify's parameters in number and order: two longs, then four
// strings.
BEGIN_EVENTSINK_MAP(CDeviceProperty, CDialog)
ON_EVENT(CDeviceProperty, app::kDevicePropertyControlId, 201, OnExceptionNotify,
         VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

CDeviceProperty::CDeviceProperty() : CDialog(app::kDevicePropertyTemplate) {
    ++g_alive;
}

// The order matters: the control goes before its event sinks are detached, and the sheet goes
// before the pages, because its tabs hold plain pointers to them.
CDeviceProperty::~CDeviceProperty() {
    --g_alive;
    // The prompt and the pages are members; the sheet frees itself with its window.
    m_keyPrompt.reset();
    m_ctl.DestroyControl();
    DetachEventSinks();
    if (m_pSheet) {
        CSetPropertySheet* sheet = m_pSheet;
        // Cleared before the window is destroyed, so a SheetGone call during the teardown finds
        // nothing to match.
        m_pSheet = nullptr;
        if (sheet->GetSafeHwnd()) sheet->DestroyWindow();
    }
    m_pages.clear();
}

int CDeviceProperty::Alive() {
    return g_alive;
}

void CDeviceProperty::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, static_cast<int>(app::kDevicePropertyControlId), m_ctl);
}

void CDeviceProperty::SetDevice(DeviceEntry* entry, bool cloud) {
    m_pEntry = entry;
    m_bCloud = cloud;
}

// Null means either that the kind has no tab for this camera or that the factory made no page for
// it.
pages::CSettingsPage* CDeviceProperty::PageOf(PageKind kind) const {
    for (const auto& [k, page] : m_pages)
        if (k == kind) return page.get();
    return nullptr;
}

// Runs the control's setup as a chain in which 0 means success and a failure skips the steps after
// it. On a first run, a failure in either of the first two calls leaves m_nInitResult at -1, which
// also keeps Register from running.
void CDeviceProperty::prepareControl() {
    DeviceEntry& e = *m_pEntry;
    // Kept as a copy because OnExceptionNotify needs the account for Bye long after this method
    // has returned.
    m_strCallAccount = e.account;
    const app::CloudSession& login = app::Session();
    int32_t result = m_ctl.SetDefaultConfigInfo(0, login.sipServerIp.c_str(), portOf(login.sipServerPort),
                                                login.sipServerDomain.c_str(), login.sipServerName.c_str(),
                                                login.stunServer.c_str(), portOf(login.stunPort),
                                                login.configuredAccount.c_str(), login.typedPassword.c_str(), "");
    if (result == 0)
        result =
            m_ctl.AddDeviceServiceInfo(1, e.account, e.serial, e.sipServerIp, portOf(e.sipServerPort),
                                       e.sipServerDomain, e.sipServerName, e.stunServer, portOf(e.stunPort), e.oemId);
    if (result == 0) m_nInitResult = m_ctl.Init(0, 0, 0);
    if (m_nInitResult == 0) m_nRegisterResult = m_ctl.Register(e.account, 60, 15);
    // The entry may have been released while the control waited (its calls pump messages).
    if (m_pEntry) {
        m_pEntry->initResult = m_nInitResult;
        m_pEntry->registerResult = m_nRegisterResult;
    }
}

// Does nothing without an entry or while a sheet exists. The argument is ignored.
void CDeviceProperty::OpenPropertySheet(const std::string&) {
    if (!m_pEntry || m_pSheet) return;
    DeviceEntry& e = *m_pEntry;
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    // A LAN camera's caption takes its serial from its scan record, without a name.
    const std::string serial = m_bCloud ? cut(e.serial, 127) : scanSerial(e);
    // A cloud camera named "Porch" with serial "A1" gets the caption "Porch(A1)"; a LAN camera
    // with that serial gets "(A1)".
    const std::string name = m_bCloud ? cut(e.name, 127) : std::string();
    auto* sheet = new CSetPropertySheet(name + "(" + serial + ")", this);
    sheet->SetDevice(m_bCloud, m_pEntry, cut(serial.c_str(), 63));
    // Set before prepareControl, whose calls pump messages: a second opening meanwhile is turned
    // away above, and the check after the wait can tell that the sheet has gone.
    m_pSheet = sheet;
    if (m_bCloud) {
        // Written even for an offline camera, so results from an earlier window don't linger in
        // the entry; a fresh window writes -1 to both.
        e.initResult = m_nInitResult;
        e.registerResult = m_nRegisterResult;
        if (e.online != 0) prepareControl();
        if (!m_pEntry || m_pSheet != sheet) return; // closed while the control waited
    }
    const PageFactory& factory = CurrentPageFactory();
    for (PageKind kind : PageOrder(m_bCloud)) {
        const PageKindInfo& info = InfoOf(kind);
        pages::PageContext context;
        context.entry = m_pEntry;
        context.lan = !m_bCloud;
        context.record = info.record;
        context.titleId = info.titleId;
        context.offlineTextId = info.offlineTextId;
        // A cloud camera's Video page gets the control, but its NameStatus page doesn't; a LAN
        // camera's pages get null.
        context.control = m_bCloud && info.cloudControl ? &m_ctl : nullptr;
        context.sheet = sheet;
        std::unique_ptr<pages::CSettingsPage> page = factory ? factory(kind, context) : nullptr;
        // A null page still takes a tab, which keeps the sheet's indexes in step with PageOrder.
        // The plain pointer is handed over before the move below empties page; the page itself
        // stays at the same address.
        sheet->AddTab(kind, page.get());
        m_pages.emplace_back(kind, std::move(page));
    }
    if (!sheet->CreateSheet(this)) {
        std::fprintf(stderr, "property sheet not made\n");
        if (m_pSheet == sheet) m_pSheet = nullptr;
        delete sheet;
    }
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CDeviceProperty::ActivatePropertySheet() {
    if (m_pSheet && m_pSheet->GetSafeHwnd()) {
        m_pSheet->ShowWindow(SW_SHOW);
        m_pSheet->SetActiveWindow();
    }
}

void CDeviceProperty::SheetGone(CSetPropertySheet* sheet) {
    if (m_pSheet == sheet) m_pSheet = nullptr;
}

// The active index is read against the camera's own order: index 2 is Audio for a cloud camera but
// Video for a LAN one. A page that was left out or has no window yet is skipped.
void CDeviceProperty::refreshActivePage() {
    if (!m_pSheet) return;
    PageKind kind;
    if (!KindAt(m_bCloud, m_pSheet->ActiveIndex(), &kind)) return;
    if (pages::CSettingsPage* page = PageOf(kind); page && page->GetSafeHwnd()) page->RefreshPage();
}

// Swallows Enter and Escape for this window and its children. The refresh message is handled here,
// so it must be posted: a sent message bypasses the queue and never reaches this method.
BOOL CDeviceProperty::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
        (msg->hwnd == m_hWnd || ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd))
        return TRUE;
    if (msg->message == WM_SHEET_REFRESH && msg->hwnd == m_hWnd) refreshActivePage();
    return CDialog::PreTranslateMessage(msg);
}

void CDeviceProperty::askVideoKey() {
    if (m_keyPrompt) return; // one prompt at a time
    m_keyPrompt = std::make_unique<CAuthVideoEncrypt>(this);
    if (m_pEntry) {
        m_keyPrompt->m_strLabel1 = m_pEntry->name;
        m_keyPrompt->m_strLabel2 = m_pEntry->serial;
    }
    // The handle is captured by value so the callback can check that the window still exists, and
    // still belongs to this object, before touching a member.
    const HWND self = m_hWnd;
    m_keyPrompt->DoModal([this, self](INT_PTR result) {
        // A prompt answered after this window went finds nothing to talk to.
        if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
        // Copied out before the prompt is freed. Any answer but OK gives an empty key, which is
        // still passed to the control.
        const std::string key = result == IDOK && m_keyPrompt ? m_keyPrompt->m_strKey : std::string();
        m_keyPrompt.reset();
        m_ctl.SetVideoEncryptionInfo(1, key.c_str());
    });
}

// The encrypted code with a status other than 1 is ignored, as are codes not named here.
BOOL CDeviceProperty::OnExceptionNotify(LONG code, LONG status, BSTR, BSTR, BSTR, BSTR) {
    if (code == kExceptionEncrypted) {
        if (status == 1) askVideoKey();
    } else if (code == kExceptionCallEndedA || code == kExceptionCallEndedB) {
        m_ctl.Bye(m_strCallAccount.c_str(), 0);
    }
    return TRUE;
}

void CDeviceProperty::onClose() {
    if (m_bCloud) {
        m_ctl.UnInit(0);
    } else if (m_pEntry) {
        // Drops the edit marks, so edits abandoned here don't count as unsaved when the entry is
        // opened again.
        for (int record : LanRecordsClearedOnClose())
            m_pEntry->blocks[record].changed = 0;
    }
    // Read before DestroyWindow, because PostNcDestroy deletes this object; after that call only
    // locals may be used.
    CWnd* owner = m_pParentWnd;
    const HWND ownerWindow = owner ? owner->GetSafeHwnd() : nullptr;
    DestroyWindow(); // this object is gone now
    if (ownerWindow && ::IsWindow(ownerWindow)) {
        ::SetWindowPos(ownerWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetActiveWindow(ownerWindow);
    }
}

LRESULT CDeviceProperty::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Nothing may touch a member after this call, and the base class must not see the message.
        onClose();
        return 0;
    case kCancelMode:
        return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
    case WM_VIDEO_KEY_ENTERED:
        // The modal prompt's answer is read from the prompt itself; its text is only let go here.
        OwnedTexts::Take(m_hWnd, wParam);
        return 0;
    case WM_DESTROY:
        // Set before the sheet is destroyed, so code run by its teardown can find out through
        // IsDestroying.
        m_bDestroying = true;
        // The sheet goes with this window (and frees itself).
        if (m_pSheet && m_pSheet->GetSafeHwnd()) m_pSheet->DestroyWindow();
        break;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CDeviceProperty::PostNcDestroy() {
    // Clears the entry only if it still records this window, so another window's record is left
    // alone.
    if (m_pEntry && m_pEntry->propertyWindow == this) {
        m_pEntry->propertyWindow = nullptr;
        m_pEntry->propertyOpen = 0;
    }
    CDialog::PostNcDestroy();
    delete this;
}

CDeviceProperty* CDeviceProperty::Open(CWnd* parent, DeviceEntry* entry, bool cloud) {
    if (!entry) return nullptr;
    auto* window = new CDeviceProperty;
    // Taken after construction, so it includes this window: if it is 2 and reads 1 after the
    // failure, the object has already been deleted.
    const int before = g_alive;
    if (!window->Create(app::kDevicePropertyTemplate, parent)) {
        // A handle made and lost again freed the object in PostNcDestroy; otherwise it is ours.
        if (g_alive == before) delete window;
        return nullptr;
    }
    // Recorded before the sheet opens, because that may pump messages and close the window;
    // PostNcDestroy then finds the record and clears it.
    entry->propertyOpen = 1;
    entry->propertyWindow = window;
    window->SetDevice(entry, cloud);
    // Copied because the object may be freed during the opening, and the final check can then ask
    // about the handle without touching the pointer.
    const HWND hwnd = window->GetSafeHwnd();
    window->OpenPropertySheet();
    // The sheet's opening may have closed the window (the entry released meanwhile).
    return ::IsWindow(hwnd) ? window : nullptr;
}

CWnd* CreatePropertyWindow(CWnd* parent, DeviceEntry* entry, bool cloud) {
    return CDeviceProperty::Open(parent, entry, cloud);
}

// Null, or a window of another class, is ignored.
void ActivatePropertyWindow(CWnd* property) {
    if (auto* window = dynamic_cast<CDeviceProperty*>(property)) window->ActivatePropertySheet();
}

} // namespace property
