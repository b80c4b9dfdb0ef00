/*
 * Asks for a camera's user name and password, checks them and then opens the window the user was
 * after. One dialog class serves administrators and plain users; a LocalLoginKind holds what
 * differs, such as the level, where the credentials are kept and which actions may follow.
 * OpenLocalLogin hands over the entry and the pending action. OnOK checks the input, makes sure
 * the entry is still listed, asks the camera unless it was typed in by address, and lets succeed
 * run the action. The frame is disabled while the dialog is open, and closeOnce undoes that a
 * single time.
 */
#include "lists/LocalLogin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace {

constexpr uint32_t kTextPrompt = 119;
constexpr uint32_t kStylePlain = 0, kStyleWarning = 48;
constexpr LocalConfigType kConfigAuthentication = 1;
constexpr LocalConfigItemId kItemAuthKind = 0x0100000c, kItemResult = 0x01000009;
constexpr size_t kNameMin = 4, kNameMax = 15;

// Rises in the constructor and falls in the destructor, so a dialog that is closed but not yet
// deleted still counts.
int aliveDialogs = 0;

bool adminRuns(int32_t action) {
    return action == 1 || action == 2 || action == 3 || action == 5 || action == 6;
}
// A subset of the administrator's actions: a plain user may reach video (1) and SD media (6), but
// not the property or password windows.
bool userRuns(int32_t action) {
    return action == 1 || action == 6;
}

std::string textOf(DuiLib::CControlUI* c) {
    return c ? c->GetText() : std::string();
}

std::string exportScan(LocalDeviceScanHandle scan, ScanItemId item, size_t size) {
    std::string text(size, '\0');
    Exports().LocalDeviceScanExportInfo(scan, item, text.data(), static_cast<int32_t>(size));
    // Cuts the text at its first zero byte. The string's own terminator bounds the search even if
    // the export fills the whole buffer.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The camera's result as a number: only a whole number text counts (an empty answer is not 0).
bool resultIsZero(const char* text) {
    if (!text || !*text) return false;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise turn a
    // good answer into a refusal.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be used up: "0" and "00" pass, while "0x", "0 " and "1" do not.
    return errno == 0 && end && *end == '\0' && value == 0;
}

// Tied to the scope, so the normal cursor comes back on every return from authenticate.
struct WaitCursor {
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
};

} // namespace

// A single static object, which lets OpenLocalLogin tell the kinds apart by address. "0" is sent
// to the camera as the authentication kind, and 2 becomes the entry's login level.
const LocalLoginKind& AdminLoginKind() {
    static const LocalLoginKind kind{"CLocalLogin",
                                     kTextAdminLoginTitle,
                                     true,
                                     kBoxLanLogin,
                                     "0",
                                     2,
                                     &DeviceEntry::adminCredentials,
                                     true,
                                     false,
                                     adminRuns,
                                     &app::LanState::adminLoginOpen};
    return kind;
}

// The plain user's counterpart: it sends "1", sets level 1 and keeps its credentials apart from
// the administrator's, so one login does not overwrite the other.
const LocalLoginKind& UserLoginKind() {
    static const LocalLoginKind kind{"CLocalUserLogin",
                                     kTextUserLoginTitle,
                                     false,
                                     kBoxLanUserLogin,
                                     "1",
                                     1,
                                     &DeviceEntry::userCredentials,
                                     false,
                                     true,
                                     userRuns,
                                     &app::LanState::userLoginOpen};
    return kind;
}

CLocalLoginDialog::CLocalLoginDialog(const LocalLoginKind& kind, CLocalFrame* frame)
    : CAccountDialog(kind.dialogClass, kind.boxKind, frame), m_kind(kind), m_pFrame(frame),
      m_hFrame(frame ? frame->GetSafeHwnd() : nullptr) {
    ++aliveDialogs;
}

CLocalLoginDialog::~CLocalLoginDialog() {
    --aliveDialogs;
}

int CLocalLoginDialog::Alive() {
    return aliveDialogs;
}

// The frame can go while the dialog is open, so its pointer is not followed until the window
// handle is proved. The handle must still map to the same object, which catches a handle value
// reused for another window.
CLocalFrame* CLocalLoginDialog::liveFrame() const {
    if (!m_hFrame || !::IsWindow(m_hFrame) || CWnd::FromHandlePermanent(m_hFrame) != m_pFrame) return nullptr;
    return m_pFrame;
}

std::string CLocalLoginDialog::title() const {
    return LoadResString(m_kind.titleText);
}

void CLocalLoginDialog::box(const std::string& text, const std::string& caption, uint32_t style) {
    ShowBox(this, text, caption, style);
}

// ---- Opening --------------------------------------------------------------------------------------------
void CLocalLoginDialog::OnInitSkinDialog() {
    CAccountDialog::OnInitSkinDialog();
    // The other kind keeps the serial that OpenLocalLogin took from the entry. Here a failed seek
    // leaves it empty, and the title then shows no serial.
    if (m_kind.serialFromScan) {
        // A camera typed in by address has no scan record: its index counts rows, not records.
        m_strSerial.clear();
        LocalDeviceScanHandle scan = app::Lan().scan;
        if (m_pEntry && !m_pEntry->manual && scan && Exports().LocalDeviceScanSeekToItem(scan, m_pEntry->index) == 0)
            m_strSerial = exportScan(scan, SCAN_ITEM_SN, 128);
    }
    for (const char* edit : {"EdtUserName", "EdtPassWord"})
        if (DuiLib::CControlUI* c = Control(edit)) c->SetText("");
    ::SetWindowTextA(m_hWnd, (title() + " " + m_strSerial).c_str());
    if (DuiLib::CControlUI* label = Control("TxtTitle")) label->SetText(m_strSerial + " " + label->GetText());
    // Balanced by LowerDisabledWindowCount in closeOnce.
    if (CLocalFrame* frame = liveFrame()) frame->RaiseDisabledWindowCount();
}

CLocalLoginDialog* OpenLocalLogin(const LocalLoginKind& kind, CLocalFrame& frame, DeviceEntry* entry, int32_t action) {
    CLocalLoginDialog* dialog = nullptr;
    if (&kind == &AdminLoginKind())
        dialog = new (std::nothrow) CLocalLogin(&frame);
    else
        dialog = new (std::nothrow) CLocalUserLogin(&frame);
    if (!dialog) return nullptr;
    // These must be set before Create, because OnInitSkinDialog runs within it and reads the entry
    // and the serial.
    dialog->m_pEntry = entry;
    dialog->m_nPendingAction = action;
    dialog->m_bModeless = true;
    if (!kind.serialFromScan && entry) dialog->m_strSerial = entry->serial;
    // A dialog whose window could not start goes with it.
    if (!dialog->Create(dialog->Spec().templateId, &frame)) return nullptr;
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

// ---- OK -------------------------------------------------------------------------------------------------
bool CLocalLoginDialog::checkInput() {
    // For each input, the text number to show for each reason of refusal, in the order in which
    // the reasons are tested.
    struct Field {
        const std::string& text;
        uint32_t missing, length, special, colon;
    };
    const Field fields[] = {{m_strUserName, 381, 286, 385, 351}, {m_strPassword, 382, 670, 386, 352}};
    const std::string caption = title() + LoadResString(kTextPrompt);
    // Stops at the first refusal, so the user sees one box at a time, with the user name checked
    // before the password.
    for (const Field& f : fields) {
        uint32_t refusal = 0;
        if (f.text.empty())
            refusal = f.missing;
        else if (f.text.size() < kNameMin || f.text.size() > kNameMax)
            refusal = f.length;
        else if (CheckSpecialChars(f.text.c_str()) != 0)
            refusal = f.special;
        else if (f.text.find(':') != std::string::npos)
            refusal = f.colon;
        if (refusal == 0) continue;
        box(LoadResString(refusal), refusal == f.colon ? LoadResString(kTextPrompt) : caption, kStyleWarning);
        return false;
    }
    return true;
}

// Needs a live entry that came from the scan, as its index is used to seek to the camera's record.
// False means not logged in; the dialog then stays open for another try.
bool CLocalLoginDialog::authenticate() {
    WaitCursor wait;
    DeviceEntry& entry = *m_pEntry;
    LocalDeviceScanHandle scan = app::Lan().scan;
    if (!scan || Exports().LocalDeviceScanSeekToItem(scan, entry.index) != 0) return false;
    // Copied out as strings first, so the pointers given to LocalConfigInit stay valid through the
    // call.
    const std::string clientIp = exportScan(scan, SCAN_ITEM_ADAPTER_IP, 32),
                      clientMac = exportScan(scan, SCAN_ITEM_ADAPTER_MAC, 32),
                      gatewayIp = exportScan(scan, SCAN_ITEM_GATEWAY_IP, 32),
                      gatewayMac = exportScan(scan, SCAN_ITEM_GATEWAY_MAC, 32),
                      serial = exportScan(scan, SCAN_ITEM_SN, 128);
    const std::string caption = title() + LoadResString(kTextPrompt);
    LocalConfigHandle handle = Exports().LocalConfigInit(
        kLanLoginTimeoutMs, kConfigAuthentication, clientIp.c_str(), clientMac.c_str(), gatewayIp.c_str(),
        gatewayMac.c_str(), serial.c_str(), nullptr, m_strUserName.c_str(), m_strPassword.c_str());
    if (!handle) {
        box(title() + LoadResString(kTextLoginError) + "!", caption, kStylePlain);
        return false;
    }
    // Reads the error code from the handle, so it has to be called before LocalConfigUninit.
    const auto failure = [&] {
        box(title() + LoadResString(kTextLoginFailed) + " [" +
                GetConfigErrorText(Exports().LocalConfigQueryErrorCode(handle)) + "]!",
            caption, kStyleWarning);
    };
    Exports().LocalConfigAdd(handle, kItemAuthKind, m_kind.authValue, 1);
    bool accepted = false;
    // A return of 0 only says that the exchange with the camera worked. Whether the login was
    // accepted is in the result item read below.
    if (Exports().LocalConfigCommitExecute(handle) != 0) {
        failure();
    } else {
        char result[128] = {};
        Exports().LocalConfigExport(handle, kItemResult, result, sizeof result);
        accepted = resultIsZero(result);
        if (accepted) {
            // Level and credentials are stored only after the camera accepted them; the kind's
            // member pointer picks the administrator or the user slot.
            entry.loginLevel = m_kind.level;
            EntryCredentials& kept = entry.*m_kind.credentials;
            VQ_ENTRY_TEXT(kept, user, m_strUserName.c_str());
            VQ_ENTRY_TEXT(kept, password, m_strPassword.c_str());
        } else if (m_kind.refusalAsFailure) {
            failure();
        } else {
            box(title() + LoadResString(kTextLoginError) + "!", caption, kStylePlain);
        }
    }
    // Success, refusal and failed commit all meet here, so the handle is freed once on each path.
    Exports().LocalConfigUninit(handle);
    return accepted;
}

void CLocalLoginDialog::OnOK() {
    m_strUserName = textOf(Control("EdtUserName"));
    m_strPassword = textOf(Control("EdtPassWord"));
    if (!checkInput()) return;
    // The entry goes with the LAN window's list: only a live one is acted on.
    CLocalFrame* frame = liveFrame();
    m_pEntry = frame ? FindLiveEntry(frame->List(), reinterpret_cast<uintptr_t>(m_pEntry)) : nullptr;
    // A camera no longer in the list ends the attempt here without a message, and the dialog stays
    // open.
    if (!m_pEntry) return;
    // What was typed is kept even if the camera then refuses it; the accepted credentials have
    // their own slot.
    VQ_ENTRY_TEXT(m_pEntry->enteredCredentials, user, m_strUserName.c_str());
    VQ_ENTRY_TEXT(m_pEntry->enteredCredentials, password, m_strPassword.c_str());
    if (m_pEntry->manual) {
        // Nothing to ask: a camera typed in by address has no scan record to address it by.
        m_pEntry->loginLevel = m_kind.level;
        EntryCredentials& kept = m_pEntry->*m_kind.credentials;
        VQ_ENTRY_TEXT(kept, user, m_strUserName.c_str());
        VQ_ENTRY_TEXT(kept, password, m_strPassword.c_str());
    } else if (!authenticate()) {
        return;
    }
    succeed();
}

void CLocalLoginDialog::runAction(CLocalFrame* frame, DeviceEntry* entry, int32_t action) const {
    // The kind decides which actions may follow. A plain user's login with action 3, for example,
    // opens nothing.
    if (!frame || !m_kind.runs(action)) return;
    switch (action) {
    case 1:
        frame->OpenVideoWindow(entry);
        break;
    case 2:
        frame->OpenDeviceProperty(entry);
        break;
    case 3:
        frame->OpenAdminPwd(entry);
        break;
    case 5:
        frame->OpenVideoPwd(entry);
        break;
    case 6:
        frame->OpenSDMedia(entry);
        break;
    default:
        break;
    }
}

void CLocalLoginDialog::succeed() {
    // Copied before closing, so the action does not depend on the dialog's fields after that.
    DeviceEntry* entry = m_pEntry;
    const int32_t action = m_nPendingAction;
    // The skin window's close is posted: this object stays until the message is handled.
    const auto close = [this] {
        if (CSkinWnd* skin = GetSkinWindow())
            skin->Close(IDCANCEL);
        else
            PostMessage(WM_CLOSE);
        // Run at once, although the window closes later, so the frame is released now. The
        // WM_DESTROY that follows finds the work already done.
        closeOnce();
    };
    // This kind opens the next window first and releases the frame afterwards. The other releases
    // the frame first, and hides the dialog because its window lasts until the posted close is
    // handled.
    if (!m_kind.closeBeforeAction) {
        runAction(liveFrame(), entry, action);
        close();
        return;
    }
    close();
    ShowWindow(SW_HIDE);
    runAction(liveFrame(), entry, action);
}

// ---- Closing --------------------------------------------------------------------------------------------
void CLocalLoginDialog::closeOnce() {
    // Reached both from succeed and from WM_DESTROY. A second pass would lower the frame's
    // counters twice and could enable it while another dialog is open.
    if (m_bClosed) return;
    m_bClosed = true;
    // Cleared before the frame is looked up, so the login can be opened again even if the frame is
    // gone.
    app::Lan().*m_kind.openFlag = false;
    CLocalFrame* frame = liveFrame();
    if (!frame) return;
    frame->LowerDisabledWindowCount();
    frame->ChildClosed();
    if (m_kind.closeBeforeAction && (frame->DisabledWindowCount() == 0 || frame->OpenChildCount() == 0))
        ::InvalidateRect(m_hFrame, nullptr, TRUE);
}

LRESULT CLocalLoginDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Covers a cancelled dialog and one destroyed from outside, neither of which passes through
    // succeed.
    if (message == WM_DESTROY) closeOnce();
    return CAccountDialog::WindowProc(message, wParam, lParam);
}

void CLocalLoginDialog::PostNcDestroy() {
    CAccountDialog::PostNcDestroy();
    // The dialog owns itself, so it must be created with new, as OpenLocalLogin does, and not
    // touched after its window is gone.
    delete this;
}
