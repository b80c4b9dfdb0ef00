// The cloud device window's requests: the list from the login reply, refresh, removal of a camera,
// log-out, clearing the list with the windows of its cameras, and the way back to the login window.
#include <cstdlib>
#include <cstring>

#include "cloudframe/InternetFrame.h"
#include "shell/AppExports.h"
#include "shell/Base64.h"
#include "shell/RememberedLogin.h"
#include "shell/Texts.h"
#include "w32/windows.h"

namespace {

// A device count beyond any account's: a reply claiming more is cut here instead of filling
// memory with empty records.
constexpr long kMaxListedDevices = 4096;

constexpr uint32_t kRefreshCountKey = 0x400000f;
constexpr uint32_t kRefreshAnswerCode = 0x400000c;
constexpr uint32_t kRemoveAnswerCode = 0x600000e;

bool isLiveWindow(const CWnd* window) {
    return window && window->GetSafeHwnd() && ::IsWindow(window->GetSafeHwnd());
}

void closeWindow(CWnd* window) {
    if (isLiveWindow(window)) window->SendMessage(WM_CLOSE);
}

void releaseRequest(RemoteServiceHandle& request) {
    if (request) Exports().RemoteServiceUninit(request);
    request = nullptr;
}

// A request of operation op with the service endpoint (item 1) and the session identifier (item 5).
RemoteServiceHandle newSessionRequest(int32_t op) {
    RemoteServiceHandle h = Exports().RemoteServiceInit(kCloudRequestTimeoutMs, op, nullptr, nullptr, nullptr, nullptr);
    if (!h) return nullptr;
    const uint32_t base = static_cast<uint32_t>(op) << 24;
    Exports().RemoteServiceAdd(h, base + 1, app::Session().serviceEndpoint.c_str(), 1);
    Exports().RemoteServiceAdd(h, base + 5, app::Session().sessionId.c_str(), 1);
    return h;
}

// Executes; 0 on success, else the request's error (-1 when there is no request).
int32_t execute(RemoteServiceHandle h) {
    if (!h) return -1;
    if (Exports().RemoteServiceExecute(h) == 0) return 0;
    const int32_t error = Exports().RemoteServiceQueryErrorCode(h);
    return error == 0 ? -1 : error;
}

} // namespace

void CInternetFrame::fillRows(RemoteServiceHandle reply, uint32_t countKey, uint32_t listBase) {
    if (!m_pList || !reply) return;
    char text[128] = {};
    if (Exports().RemoteServiceExport(reply, countKey, text, sizeof text) != 0) return;
    long count = std::strtol(text, nullptr, 0);
    if (count <= 0) return;
    if (count > kMaxListedDevices) count = kMaxListedDevices;
    for (int32_t i = 0; i < count; ++i) {
        DeviceEntry* entry = NewDeviceEntry();
        if (!entry) break;
        FillFromCloud(*entry, reply, listBase, i);
        DuiLib::CListTextElementUI* row = MakeDeviceRow(entry);
        // Named by the serial: a UI script finds a camera's row by name.
        row->SetName(std::string("Device-") + entry->serial);
        m_pList->Add(row);
    }
}

void CInternetFrame::BuildDeviceList() {
    if (!m_pList) return;
    for (int i = 0; i < m_pList->GetRowCount(); ++i)
        if (DuiLib::CControlUI* row = m_pList->GetRowAt(i); row && row->GetTag()) {
            FreeDeviceEntry(reinterpret_cast<DeviceEntry*>(row->GetTag()));
            row->SetTag(0);
        }
    m_pList->RemoveAll();
    m_pCurrent = nullptr;
    fillRows(app::Session().loginRequest, kCloudDeviceCountKey, kCloudLoginListBase);
}

int CInternetFrame::countOpenWindows() const {
    int open = 0;
    for (int i = 0; m_pList && i < m_pList->GetRowCount(); ++i)
        if (const DeviceEntry* e = entryOfRow(i)) {
            // SD-card windows do not count: clearing the list closes them without asking.
            open += (e->videoOpen ? 1 : 0) + (e->propertyOpen ? 1 : 0) + (e->videoKeyWindow ? 1 : 0) +
                    (e->adminWindow ? 1 : 0);
        }
    return open;
}

void CInternetFrame::RefreshDeviceList() {
    if (OpenChildCount() > 0) {
        DisableFrameControls();
        return;
    }
    if (!takeBusyGuard()) return;
    releaseBusyGuard();
    if (countOpenWindows() == 0)
        refreshNow();
    else
        showBox(kTextCloseWindowsFirst, true, kActionRefreshList, 260);
}

void CInternetFrame::showRequestFailure(RemoteServiceHandle request, int32_t error, uint32_t answerKey,
                                        uint32_t operationText, bool, bool deleteCodes) {
    std::string text;
    if (error == 1) {
        char code[64] = {};
        if (request) Exports().RemoteServiceExport(request, answerKey, code, sizeof code);
        uint32_t id = kTextRequestFailed;
        if (std::strcmp(code, "0") == 0)
            id = kTextServiceAnswer0;
        else if (std::strcmp(code, "-401") == 0)
            id = kTextWrongUser;
        else if (deleteCodes && std::strcmp(code, "-415") == 0)
            id = kTextAlreadyDeleted;
        else if (deleteCodes && std::strcmp(code, "-500") == 0)
            id = kTextSystemError;
        text = LoadResString(id);
    } else {
        text =
            LoadResString(operationText) + LoadResString(kTextFailed) + " [" + GetRemoteServiceErrorText(error) + "]";
    }
    showBox(text + "!", LoadResString(operationText) + LoadResString(kTextCaption119), 0, true);
}

void CInternetFrame::refreshNow() {
    if (!takeBusyGuard()) return;
    ClearDeviceList();
    releaseBusyGuard();
    closeModelessChildren();
    app::CloudSession& session = app::Session();
    session.refreshRequest = newSessionRequest(4);
    RemoteServiceHandle h = session.refreshRequest;
    if (h) Exports().RemoteServiceAdd(h, 0x4000009, "0", 1);
    const int32_t error = execute(h);
    if (error != 0) {
        showRequestFailure(h, error, kRefreshAnswerCode, kTextRefreshList, true, false);
        return;
    }
    fillRows(h, kRefreshCountKey, kCloudRefreshListBase);
}

void CInternetFrame::DeleteDevice() {
    DeviceEntry* entry = FindLiveEntry(m_pList, reinterpret_cast<uintptr_t>(m_pCurrent));
    if (!entry) return;
    if (!takeBusyGuard()) return;
    RemoteServiceHandle h = newSessionRequest(6);
    if (h) {
        Exports().RemoteServiceAdd(h, 0x6000009, entry->serial, 1);
        // The serial number again as the equipment authentication code, as the service expects it.
        Exports().RemoteServiceAdd(h, 0x600000a, entry->serial, 1);
        Exports().RemoteServiceAdd(h, 0x600000b, "0", 1);
    }
    const int32_t error = execute(h);
    if (error != 0) {
        showRequestFailure(h, error, kRemoveAnswerCode, kTextDeleteDevice, true, true);
    } else {
        if (isLiveWindow(entry->videoWindow)) {
            entry->videoWindow->BringWindowToTop();
            entry->videoWindow->SendMessage(WM_CLOSE);
        }
        closeWindow(entry->propertyWindow);
        closeWindow(entry->mediaWindow);
    }
    releaseRequest(h);
    releaseBusyGuard();
    if (error != 0) return;
    // The row goes with its entry (the selection may have moved while the request ran).
    for (int i = 0; i < m_pList->GetRowCount(); ++i)
        if (DuiLib::CControlUI* row = m_pList->GetRowAt(i); row && row->GetTag() == reinterpret_cast<UINT_PTR>(entry)) {
            row->SetTag(0);
            m_pList->Remove(row);
            break;
        }
    FreeDeviceEntry(entry);
    m_pCurrent = nullptr;
    if (m_pList->GetRowCount() != 0) return;
    // The account went with its last camera: the remembered credential becomes empty.
    char key[16] = {};
    int32_t length = 0;
    EncodeBase64(":", 1, key, sizeof key, &length);
    if (m_pCredentials)
        m_pCredentials->store(app::kUserKeyCredential, vq::ui::Secret(std::string(key, static_cast<size_t>(length))));
    BackToLogin();
}

bool CInternetFrame::Logout() {
    HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    if (!takeBusyGuard()) {
        ::SetCursor(previous);
        return false;
    }
    ClearDeviceList();
    releaseBusyGuard();
    if (m_hWnd) ::RemovePropA(m_hWnd, "CamPilot_Internet");
    RemoteServiceHandle h = newSessionRequest(3);
    if (h) Exports().RemoteServiceAdd(h, 0x3000009, "0", 1);
    const int32_t error = execute(h);
    // A service error shows nothing: the session is over either way.
    if (error != 0 && error != 1)
        showBox(LoadResString(kTextLogOut) + LoadResString(kTextFailed) + " [" + GetRemoteServiceErrorText(error) +
                    "]!",
                LoadResString(kTextLogOut) + LoadResString(kTextCaption119), 0, false);
    releaseRequest(h);
    ::SetCursor(previous);
    return true;
}

void CInternetFrame::ClearDeviceList() {
    for (int i = 0; m_pList && i < m_pList->GetRowCount(); ++i) {
        DuiLib::CControlUI* row = m_pList->GetRowAt(i);
        auto* entry = row ? reinterpret_cast<DeviceEntry*>(row->GetTag()) : nullptr;
        if (!entry) continue;
        closeWindow(entry->mediaWindow);
        closeWindow(entry->propertyWindow);
        closeWindow(entry->videoWindow);
        // The row may have gone while the windows closed (a window's message freed it).
        if (FindLiveEntry(m_pList, reinterpret_cast<uintptr_t>(entry)) != entry) continue;
        if (entry->blocks[0].handle) {
            Exports().RemoteServiceUninit(entry->blocks[0].handle);
            entry->blocks[0].handle = nullptr;
        }
        row->SetTag(0);
        FreeDeviceEntry(entry);
    }
    if (m_pList) m_pList->RemoveAll();
    m_pCurrent = nullptr;
    m_nSelectedRow = -1;
    app::CloudSession& session = app::Session();
    releaseRequest(session.loginRequest);
    releaseRequest(session.refreshRequest);
}

void CInternetFrame::BackToLogin() {
    if (!Logout()) return;
    closeModelessChildren();
    ShowWindow(SW_HIDE);
    EndDialog(IDCANCEL);
    // The session's end with Cancel is the return: the session's chain shows a new login window
    // with the remembered values once this window has gone.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        ShowWindow(SW_HIDE);
        ::SetParent(m_hWnd, HWND_MESSAGE);
    }
}
