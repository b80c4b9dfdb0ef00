/*
 * Runs the LAN window's three modeless dialogs: changing a camera's administrator account,
 * changing its stream key, and adding a camera by address. An opening function allocates the
 * dialog, sets its entry and creates the window; OnOK checks the input, acts on it and closes, and
 * the dialog deletes itself once its window is destroyed. The frame and the entry can both vanish
 * while a dialog is open, so they are looked up again through liveFrame and FindLiveEntry. The
 * frame's count of disabling windows rises on opening and falls once on closing.
 */
#include "lists/LocalDialogs.h"

#include "lists/DeviceWindowOpener.h"

#include <cstring>
#include <new>

#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace {

constexpr uint32_t kTextPrompt = 119, kTextFailed = 116;
constexpr uint32_t kStylePlain = 0, kStyleError = 16, kStyleWarning = 48;
constexpr int32_t kLanRequestTimeoutMs = 5000;
constexpr size_t kNameMin = 4, kNameMax = 15, kKeyMax = 64;
// The camera's key entry holds fewer characters than the dialog admits; the library keeps longer
// values whole, so the dialog refuses them as an invalid argument before anything is sent.
constexpr size_t kStreamKeyEntryMax = 32;
constexpr int32_t kConfigInvalidArgument = 3;

// A plain int without a lock, so dialogs must be created and destroyed on one thread.
int aliveDialogs = 0;

// A control missing from the skin reads as empty text.
std::string textOf(DuiLib::CControlUI* c) {
    return c ? c->GetText() : std::string();
}

std::string exportScan(LocalDeviceScanHandle scan, ScanItemId item, size_t size) {
    std::string text(size, '\0');
    Exports().LocalDeviceScanExportInfo(scan, item, text.data(), static_cast<int32_t>(size));
    // Cuts the padding after the first zero. The string's own terminator stops strlen at size even
    // if the export filled the whole buffer.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string errorText(int32_t code) {
    return GetConfigErrorText(code);
}

// "%s%s [%s]" and "!" of a failed exchange.
std::string failure(uint32_t what, int32_t code) {
    return LoadResString(what) + LoadResString(kTextFailed) + " [" + errorText(code) + "]!";
}

struct WaitCursor {
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
};

// The two failures are kept apart because callers treat them differently: NoRecord passes without
// a message, NoHandle is reported as a failure.
enum class Reach { Handle, NoRecord, NoHandle };

// The camera's configuration handle for type, addressed through its scan record and authenticated
// with the credentials last entered for it. A camera typed in by address has no record.
Reach reachCamera(const DeviceEntry& entry, LocalConfigType type, LocalConfigHandle* handle) {
    *handle = nullptr;
    LocalDeviceScanHandle scan = app::Lan().scan;
    // The order matters: the seek needs a scan, and the exports below read the record it lands on.
    if (entry.manual || !scan || Exports().LocalDeviceScanSeekToItem(scan, entry.index) != 0) return Reach::NoRecord;
    const std::string clientIp = exportScan(scan, SCAN_ITEM_ADAPTER_IP, 32),
                      clientMac = exportScan(scan, SCAN_ITEM_ADAPTER_MAC, 32),
                      gatewayIp = exportScan(scan, SCAN_ITEM_GATEWAY_IP, 32),
                      gatewayMac = exportScan(scan, SCAN_ITEM_GATEWAY_MAC, 32),
                      serial = exportScan(scan, SCAN_ITEM_SN, 128);
    *handle = Exports().LocalConfigInit(kLanRequestTimeoutMs, type, clientIp.c_str(), clientMac.c_str(),
                                        gatewayIp.c_str(), gatewayMac.c_str(), serial.c_str(), nullptr,
                                        entry.enteredCredentials.user, entry.enteredCredentials.password);
    // With Reach::Handle the caller owns the handle and must pass it to LocalConfigUninit.
    return *handle ? Reach::Handle : Reach::NoHandle;
}

// The first refusal of a name or password of 4 to 15 plain characters, or 0.
uint32_t accountRefusal(const std::string& text, uint32_t missing, uint32_t length, uint32_t special, uint32_t colon) {
    // The four numbers are text ids, and the first failed test decides which is returned. "abc"
    // has 3 characters, below the minimum of 4, so it returns length even if another test would
    // fail too.
    if (text.empty()) return missing;
    if (text.size() < kNameMin || text.size() > kNameMax) return length;
    if (CheckSpecialChars(text.c_str()) != 0) return special;
    if (text.find(':') != std::string::npos) return colon;
    return 0;
}

} // namespace

// ---- What the three share ---------------------------------------------------------------------------------
CLanDeviceDialog::CLanDeviceDialog(const char* dialogClass, int32_t boxKind, CLocalFrame* frame)
    : CAccountDialog(dialogClass, boxKind, frame), m_pFrame(frame), m_hFrame(frame ? frame->GetSafeHwnd() : nullptr) {
    // Balanced by the destructor, so Alive also counts a dialog whose window is gone but whose
    // object is not yet deleted.
    ++aliveDialogs;
}

CLanDeviceDialog::~CLanDeviceDialog() {
    --aliveDialogs;
}

int CLanDeviceDialog::Alive() {
    return aliveDialogs;
}

CLocalFrame* CLanDeviceDialog::liveFrame() const {
    // IsWindow alone would accept a handle that Windows has since given to another window, so the
    // handle must also still map to the same CWnd. m_pFrame is compared but not dereferenced,
    // which lets this run after the frame is deleted.
    if (!m_hFrame || !::IsWindow(m_hFrame) || CWnd::FromHandlePermanent(m_hFrame) != m_pFrame) return nullptr;
    return m_pFrame;
}

void CLanDeviceDialog::OnInitSkinDialog() {
    CAccountDialog::OnInitSkinDialog();
}

void CLanDeviceDialog::frameBox(const std::string& text, const std::string& caption, uint32_t style) {
    // The box belongs to the frame because it appears after the dialog has started to close. With
    // the frame gone the message is dropped.
    CLocalFrame* frame = liveFrame();
    if (!frame) return;
    auto* hint = new CMessageHint(frame);
    hint->m_nOwnerKind = kBoxLanDevice;
    if (!hint->Create(266, frame)) return;
    hint->ShowMessage(nullptr, text, caption, style);
}

// Callers go on to use the dialog, for instance through frameBox, so the object must still exist
// when this returns. closeOnce is called here as well, so the entry's field and the frame's count
// are settled before a result box appears; the WM_DESTROY that follows finds the work done.
void CLanDeviceDialog::closeAfterOK() {
    if (CSkinWnd* skin = GetSkinWindow())
        skin->Close(IDCANCEL);
    else
        PostMessage(WM_CLOSE);
    closeOnce();
}

void CLanDeviceDialog::closeOnce() {
    // Two paths lead here, closeAfterOK and WM_DESTROY. The flag is set before onClosed so that a
    // nested call returns at once and the frame's count goes down once for the one time it was
    // raised.
    if (m_bClosed) return;
    m_bClosed = true;
    onClosed();
    if (CLocalFrame* frame = liveFrame()) frame->LowerDisabledWindowCount();
}

LRESULT CLanDeviceDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Catches closings that did not go through OK. It runs before the base class so that onClosed
    // still sees an intact window.
    if (message == WM_DESTROY) closeOnce();
    return CAccountDialog::WindowProc(message, wParam, lParam);
}

void CLanDeviceDialog::PostNcDestroy() {
    CAccountDialog::PostNcDestroy();
    // The object owns itself from here, so these dialogs must be allocated with new, and no member
    // may be touched after this.
    delete this;
}

// ---- The administrator account ------------------------------------------------------------------------------
CAdminPwd::CAdminPwd(CLocalFrame* frame) : CLanDeviceDialog("CAdminPwd", kBoxAdminPassword, frame) {}

void CAdminPwd::OnInitSkinDialog() {
    CLanDeviceDialog::OnInitSkinDialog();
    // Copies are taken while the entry is at hand, so OnOK can compare with the current account
    // without reading an entry that may be gone by then.
    if (m_pEntry) {
        m_strSerial = m_pEntry->serial;
        m_strCurrentName = m_pEntry->enteredCredentials.user;
        m_strCurrentPassword = m_pEntry->enteredCredentials.password;
    }
    for (const char* edit : {"EdtAdminName", "EdtAdminPwd", "EdtConfirmPwd"})
        if (DuiLib::CControlUI* c = Control(edit)) c->SetText("");
    ::SetWindowTextA(m_hWnd, (LoadResString(kTextSetAdmin) + " " + m_strSerial).c_str());
    if (DuiLib::CControlUI* label = Control("TxtTitle")) label->SetText(m_strSerial + " " + label->GetText());
    // Pairs with the lowering in closeOnce; a dialog that skipped this would push the frame's
    // count too low.
    if (CLocalFrame* frame = liveFrame()) frame->RaiseDisabledWindowCount();
}

bool CAdminPwd::checkInput() {
    const std::string caption = LoadResString(kTextSetAdmin) + LoadResString(kTextPrompt);
    // refusal holds the text id of the first failed check, and later checks are skipped once it is
    // set, so one box appears at most. "1admin" passes the length test with 6 characters but
    // starts with a digit, so it ends with 687.
    uint32_t refusal = accountRefusal(m_strNewName, 381, 286, 685, 351);
    // Letters and digits only, and a letter first.
    if (!refusal && (CheckAlphaNumeric(m_strNewName.c_str()) != 0 || CheckLetters(m_strNewName.c_str(), 1) != 0))
        refusal = 687;
    if (!refusal) refusal = accountRefusal(m_strNewPassword, 382, 670, 686, 352);
    if (!refusal && m_strConfirm.empty()) refusal = 699;
    if (!refusal && m_strConfirm != m_strNewPassword) refusal = 284;
    if (!refusal) return true;
    box(LoadResString(refusal), refusal == 351 || refusal == 352 ? LoadResString(kTextPrompt) : caption, kStyleWarning);
    return false;
}

void CAdminPwd::OnOK() {
    m_strNewName = textOf(Control("EdtAdminName"));
    m_strNewPassword = textOf(Control("EdtAdminPwd"));
    m_strConfirm = textOf(Control("EdtConfirmPwd"));
    if (!checkInput()) return;
    // Nothing changed, so the dialog closes without contacting the camera.
    if (m_strNewName == m_strCurrentName && m_strNewPassword == m_strCurrentPassword) {
        closeAfterOK();
        return;
    }
    WaitCursor wait;
    // The entry goes with the LAN window's list: only a live one is acted on.
    CLocalFrame* frame = liveFrame();
    DeviceEntry* entry = frame ? FindLiveEntry(frame->List(), reinterpret_cast<uintptr_t>(m_pEntry)) : nullptr;
    LocalConfigHandle handle = nullptr;
    const Reach reach = entry ? reachCamera(*entry, kConfigAdminInfo, &handle) : Reach::NoRecord;
    const std::string title = LoadResString(kTextSetAdmin), caption = title + LoadResString(kTextPrompt);
    if (reach != Reach::Handle) {
        // Closes before reporting, which is why the message goes through frameBox. A camera
        // without a scan record closes the dialog with no message.
        closeAfterOK();
        if (reach == Reach::NoHandle) frameBox(title + LoadResString(kTextFailed) + "!", caption, kStylePlain);
        return;
    }
    // The password is added only if the name was accepted, so added keeps the first error.
    int32_t added = Exports().LocalConfigAdd(handle, kItemAdminName, m_strNewName.c_str(), 1);
    if (added == 0) added = Exports().LocalConfigAdd(handle, kItemAdminPassword, m_strNewPassword.c_str(), 1);
    // A value the library refused is never committed: the camera would keep its account.
    const bool committed = added == 0 && Exports().LocalConfigCommitExecute(handle) == 0;
    // A refused value has its own code; a failed commit has to be asked for its code, and that
    // must happen before LocalConfigUninit gives up the handle.
    const int32_t code = added != 0 ? added : committed ? 0 : Exports().LocalConfigQueryErrorCode(handle);
    Exports().LocalConfigUninit(handle);
    // The dialog stays open with the typed values, so the user can try again.
    if (!committed) {
        box(failure(kTextSetAdmin, code), caption, kStylePlain);
        return;
    }
    // The camera's account changed: the next administrator action logs in again.
    entry->loginLevel = 0;
    closeAfterOK();
    frameBox(title + LoadResString(kTextSucceeded) + "!", caption, kStylePlain);
}

void CAdminPwd::onClosed() {
    CLocalFrame* frame = liveFrame();
    // The entry may have been freed with the list, so it is looked up first. The field is cleared
    // only if it still names this dialog, leaving the pointer of a newer one alone.
    if (DeviceEntry* entry = frame ? FindLiveEntry(frame->List(), reinterpret_cast<uintptr_t>(m_pEntry)) : nullptr)
        if (entry->adminWindow == this) entry->adminWindow = nullptr;
}

CWnd* CreateAdminPwdDialog(CLocalFrame& frame, DeviceEntry* entry) {
    auto* dialog = new (std::nothrow) CAdminPwd(&frame);
    if (!dialog) return nullptr;
    // Must be set before Create, because OnInitSkinDialog reads the serial and the current
    // credentials from it.
    dialog->m_pEntry = entry;
    dialog->m_bModeless = true;
    // A dialog whose window could not start goes with it.
    if (!dialog->Create(dialog->Spec().templateId, &frame)) return nullptr;
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

// ---- The stream key ----------------------------------------------------------------------------------------
CVideoPwd::CVideoPwd(CLocalFrame* frame) : CLanDeviceDialog("CVideoPwd", kBoxVideoKey, frame) {}

void CVideoPwd::OnInitSkinDialog() {
    CLanDeviceDialog::OnInitSkinDialog();
    if (DuiLib::CControlUI* label = Control("TxtTitle")) label->SetText(m_strSerial + " " + label->GetText());
    ::SetWindowTextA(m_hWnd, (LoadResString(kTextSetVideoKey) + " " + m_strSerial).c_str());
    // Comes before the edit is filled, since the key read from the camera is its starting text. If
    // the read fails the edit starts empty.
    readCurrentKey();
    m_strKey = m_strCurrentKey;
    m_strConfirm.clear();
    if (DuiLib::CControlUI* key = Control("EdtRTPKey")) key->SetText(m_strKey);
    if (DuiLib::CControlUI* confirm = Control("EdtConfirmRTPKey")) confirm->SetText("");
    if (CLocalFrame* frame = liveFrame()) frame->RaiseDisabledWindowCount();
}

void CVideoPwd::readCurrentKey() {
    m_strCurrentKey.clear();
    if (!m_pEntry) return;
    WaitCursor wait;
    LocalConfigHandle handle = nullptr;
    const Reach reach = reachCamera(*m_pEntry, kConfigGeneral, &handle);
    const std::string caption = LoadResString(kTextSetVideoKey) + LoadResString(kTextPrompt);
    if (reach == Reach::NoRecord) return;
    if (reach == Reach::NoHandle) {
        box(LoadResString(kTextGet) + LoadResString(kTextFailed) + "!", caption, kStyleError);
        return;
    }
    // Null in place of a value names the item to be read. The order is fixed: add the item,
    // execute the query, then export the answer.
    Exports().LocalConfigAdd(handle, kItemStreamKey, nullptr, 1);
    if (Exports().LocalConfigQueryExecute(handle) == 0) {
        char key[64] = {};
        Exports().LocalConfigExport(handle, kItemStreamKey, key, sizeof key);
        m_strCurrentKey = key;
    } else {
        // The error code is read from the handle, so this has to come before LocalConfigUninit.
        box(failure(kTextGet, Exports().LocalConfigQueryErrorCode(handle)), caption, kStyleError);
    }
    Exports().LocalConfigUninit(handle);
}

// An empty key is accepted if the confirmation is empty too. Since the dialog opens with the
// current key filled in and the confirmation blank, pressing OK at once on a non-empty key of
// valid form gives 690: even an unchanged key has to be confirmed.
bool CVideoPwd::checkInput() {
    uint32_t refusal = 0;
    if (m_strKey.size() > kKeyMax)
        refusal = 688;
    else if (CheckSpecialChars(m_strKey.c_str()) != 0)
        refusal = 689;
    else if (m_strKey.find(':') != std::string::npos)
        refusal = 352;
    else if (m_strConfirm != m_strKey)
        refusal = 690;
    if (!refusal) return true;
    box(LoadResString(refusal),
        refusal == 352 ? LoadResString(kTextPrompt) : LoadResString(kTextSetVideoKey) + LoadResString(kTextPrompt),
        kStyleWarning);
    return false;
}

void CVideoPwd::OnOK() {
    m_strKey = textOf(Control("EdtRTPKey"));
    m_strConfirm = textOf(Control("EdtConfirmRTPKey"));
    if (!checkInput()) return;
    // Compared before the length test below, so an unchanged key closes the dialog whatever its
    // length.
    if (m_strKey == m_strCurrentKey) {
        closeAfterOK();
        return;
    }
    const std::string title = LoadResString(kTextSetVideoKey), caption = title + LoadResString(kTextPrompt);
    // checkInput admits up to 64 characters, so a key of 40 passes there and is stopped here, with
    // the dialog left open and nothing sent.
    if (m_strKey.size() > kStreamKeyEntryMax) {
        box(failure(kTextSetVideoKey, kConfigInvalidArgument), caption, kStyleError);
        return;
    }
    WaitCursor wait;
    CLocalFrame* frame = liveFrame();
    // The list may have been refilled since the dialog opened, so the stored pointer is only a
    // value to search for. A vanished entry is treated like a missing scan record.
    DeviceEntry* entry = frame ? FindLiveEntry(frame->List(), reinterpret_cast<uintptr_t>(m_pEntry)) : nullptr;
    LocalConfigHandle handle = nullptr;
    const Reach reach = entry ? reachCamera(*entry, kConfigGeneral, &handle) : Reach::NoRecord;
    if (reach != Reach::Handle) {
        closeAfterOK();
        if (reach == Reach::NoHandle) frameBox(title + LoadResString(kTextFailed) + "!", caption, kStyleError);
        return;
    }
    // A key the library refuses is never committed (an empty commit would report success for a
    // key never written).
    const int32_t added = Exports().LocalConfigAdd(handle, kItemStreamKey, m_strKey.c_str(), 1);
    const bool committed = added == 0 && Exports().LocalConfigCommitExecute(handle) == 0;
    const int32_t code = added != 0 ? added : committed ? 0 : Exports().LocalConfigQueryErrorCode(handle);
    Exports().LocalConfigUninit(handle);
    if (!committed) {
        box(failure(kTextSetVideoKey, code), caption, kStyleError);
        return;
    }
    closeAfterOK();
    frameBox(title + LoadResString(kTextSucceeded) + "!", caption, kStylePlain);
}

void CVideoPwd::onClosed() {
    // Works as in CAdminPwd::onClosed, on the entry's videoKeyWindow field.
    CLocalFrame* frame = liveFrame();
    if (DeviceEntry* entry = frame ? FindLiveEntry(frame->List(), reinterpret_cast<uintptr_t>(m_pEntry)) : nullptr)
        if (entry->videoKeyWindow == this) entry->videoKeyWindow = nullptr;
}

CWnd* CreateVideoPwdDialog(CLocalFrame& frame, DeviceEntry* entry, const std::string& serial) {
    auto* dialog = new (std::nothrow) CVideoPwd(&frame);
    if (!dialog) return nullptr;
    dialog->m_pEntry = entry;
    // The title and the window caption are built from this during initialisation, so it must also
    // be set before Create; CAdminPwd takes its serial from the entry instead.
    dialog->m_strSerial = serial;
    dialog->m_bModeless = true;
    if (!dialog->Create(dialog->Spec().templateId, &frame)) return nullptr;
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

// ---- Adding a camera by address ------------------------------------------------------------------------------
CAddLocalDevice::CAddLocalDevice(CLocalFrame* frame) : CLanDeviceDialog("CAddLocalDevice", kBoxAddLanDevice, frame) {}

void CAddLocalDevice::OnInitSkinDialog() {
    CLanDeviceDialog::OnInitSkinDialog();
    if (CLocalFrame* frame = liveFrame()) frame->RaiseDisabledWindowCount();
    if (DuiLib::CControlUI* address = Control("EdtIPAddress")) address->SetText("");
    if (DuiLib::CControlUI* port = Control("EdtPort")) port->SetText("4060");
}

void CAddLocalDevice::OnOK() {
    m_strAddress = textOf(Control("EdtIPAddress"));
    m_strPort = textOf(Control("EdtPort"));
    uint32_t refusal = 0;
    // Mode 0 refuses 0.0.0.0 and any octet of 255 besides malformed text.
    if (CheckIPv4Address(m_strAddress.c_str(), kIPv4AddressMode) != 0) refusal = 350;
    // Limits the text that is checked and converted to 127 characters.
    const std::string digits = m_strPort.substr(0, 127);
    long port = 0;
    if (!refusal) {
        if (m_strPort.empty() || CheckDigits(digits.c_str()) != 0)
            refusal = 412;
        else {
            // Digits only: more than five of them are out of range whatever they read.
            const size_t first = digits.find_first_not_of('0');
            // Leading zeros do not count: "0004060" becomes "4060" and gives port 4060, while
            // "000" becomes "0" and is refused as below 1.
            const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
            // Six or more significant digits, such as "123456", become 0 and are refused by the
            // range test. std::stol thus sees five digits at most and cannot throw for an
            // overflow.
            port = significant.size() > 5 ? 0 : std::stol(significant);
            if (port < 1 || port > 65535) refusal = 412;
        }
    }
    if (refusal) {
        box(LoadResString(refusal), LoadResString(kTextPrompt), kStyleError);
        return;
    }
    // The check above keeps port within 1 to 65535, so the cast loses nothing. If the frame is
    // gone no camera is added and the dialog just closes.
    if (CLocalFrame* frame = liveFrame()) frame->AddDeviceEntry(m_strAddress.c_str(), static_cast<int32_t>(port));
    closeAfterOK();
}

void CAddLocalDevice::onClosed() {
    // The flag in app::Lan() outlives the frame. With no frame left to be told, it is cleared
    // directly, or it would go on claiming an open dialog.
    if (CLocalFrame* frame = liveFrame())
        frame->AddDeviceClosed();
    else
        app::Lan().addDeviceOpen = false;
}

bool OpenAddLocalDevice(CLocalFrame& frame) {
    auto* dialog = new (std::nothrow) CAddLocalDevice(&frame);
    if (!dialog) return false;
    dialog->m_bModeless = true;
    if (!dialog->Create(dialog->Spec().templateId, &frame)) return false;
    dialog->ShowWindow(SW_SHOW);
    return true;
}

// ---- The openers' defaults -----------------------------------------------------------------------------------
CWnd* DeviceWindowOpener::CreateAdminPwd(CWnd* parent, DeviceEntry* entry) {
    // A parent that is null or not a CLocalFrame yields null, which callers store as no window.
    auto* frame = dynamic_cast<CLocalFrame*>(parent);
    return frame ? CreateAdminPwdDialog(*frame, entry) : nullptr;
}

CWnd* DeviceWindowOpener::CreateVideoPwd(CWnd* parent, DeviceEntry* entry, const std::string& serial) {
    auto* frame = dynamic_cast<CLocalFrame*>(parent);
    return frame ? CreateVideoPwdDialog(*frame, entry, serial) : nullptr;
}
