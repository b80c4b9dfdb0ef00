/*
 * Runs the shared life of the option dialogs that belong to the alarm page, from creation to
 * deletion. The opener builds the dialog for the requested kind and passes it to Open(), which
 * creates the window. During creation the dialog reports itself to the host, centres itself over
 * the sheet, sets up its controls and reads its settings. Destroying the window tells the page and
 * the host once and then deletes the object, so a dialog has to come from new and must not be used
 * after closing. Two small helpers for firmware and number checks close the file.
 */
#include <new>

#include "pages/AlarmDialogs.h"
#include "pages/PageGates.h"
#include "pages/PageTexts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

int g_optionDialogsAlive = 0;

} // namespace

void RecordingDialogHost::ChildDialogOpened() {
    calls.emplace_back("opened");
    ++count;
    if (window) ::EnableWindow(window, FALSE);
}

// The sheet wakes with the last dialog: with two open, the first close takes the count from 2 to 1
// and the sheet stays disabled, the second takes it to 0 and enables it. The guard keeps an extra
// close from making the count negative.
void RecordingDialogHost::ChildDialogClosed() {
    calls.emplace_back("closed");
    if (count > 0) --count;
    if (count == 0 && window) {
        ::EnableWindow(window, TRUE);
        ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

// The lambda holds its own share of the host, which keeps the host alive as long as the opener. A
// returned dialog belongs to its window and deletes itself, so the caller must not delete it.
AlarmDialogOpener MakeAlarmDialogOpener(std::shared_ptr<OptionDialogHost> host) {
    return [host](AlarmDialog kind, CSetAlertGroup& page, DeviceEntry& entry) -> CWnd* {
        PageMessenger* messenger = &page.Messenger();
        COptionDialog* dialog = nullptr;
        switch (kind) {
        case AlarmDialog::Snapshot:
            dialog = new (std::nothrow) CSetSnapImage(&page, &entry, host, messenger);
            break;
        case AlarmDialog::Record:
            dialog = new (std::nothrow) CSetRecordVideo(&page, &entry, host, messenger);
            break;
        case AlarmDialog::Ftp:
            dialog = new (std::nothrow) CFtpSet(&page, &entry, host, messenger);
            break;
        case AlarmDialog::Smtp:
            dialog = new (std::nothrow) CSMTPSet(&page, &entry, host, messenger);
            break;
        }
        // Nothing is freed here on failure, because Open() has already seen to the object.
        if (!dialog || !COptionDialog::Open(dialog, &page)) return nullptr;
        return dialog;
    };
}

// The class name has to be known to FindSkinDialog(), since its result is dereferenced at once.
// The page's window handle is kept beside the pointer so that leave() can tell later whether the
// page still exists.
COptionDialog::COptionDialog(const char* cls, AlarmDialog kind, CSetAlertGroup* page, DeviceEntry* entry,
                             std::shared_ptr<OptionDialogHost> host, PageMessenger* messenger)
    : CSkinDialog(*FindSkinDialog(cls), page), m_kind(kind), m_pPage(page), m_pEntry(entry), m_host(std::move(host)),
      m_pMessenger(messenger ? messenger : &MessageHintMessenger()) {
    m_bModeless = true;
    if (m_pPage) m_hPage = m_pPage->m_hWnd;
    ++g_optionDialogsAlive;
}

COptionDialog::~COptionDialog() {
    --g_optionDialogsAlive;
    if (m_pGone) *m_pGone = true;
}

int COptionDialog::Alive() {
    return g_optionDialogsAlive;
}

// Creation can end with the object already deleted, so the destructor reports through a flag on
// this stack frame. The flag has to be tested before dialog is touched again.
bool COptionDialog::Open(COptionDialog* dialog, CWnd* parent) {
    bool gone = false;
    dialog->m_pGone = &gone;
    const BOOL made = dialog->Create(dialog->m_nIDTemplate, parent);
    if (gone) return false; // its window came and went during creation: it freed itself
    // The flag dies with this function, and a later destructor must not write to it.
    dialog->m_pGone = nullptr;
    // Creation failed without the window deleting the object, so it is still owned here.
    if (!made) {
        delete dialog;
        return false;
    }
    dialog->ShowWindow(SW_SHOW);
    return true;
}

AlarmTransport COptionDialog::Transport() {
    AlarmTransport t;
    t.entry = m_pEntry;
    t.window = this;
    t.messenger = m_pMessenger;
    return t;
}

BOOL COptionDialog::OnInitDialog() {
    // The sheet takes no input while its option dialogs are open; it and its own owner come up.
    const HWND sheet = m_host ? m_host->SheetWindow() : nullptr;
    if (m_host) {
        m_host->ChildDialogOpened();
        // Remembers that the host was told, so that leave() reports a close just for a dialog that
        // was counted.
        m_bCounted = true;
    }
    if (sheet) {
        ::SetWindowPos(sheet, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (const HWND owner = ::GetWindow(sheet, GW_OWNER))
            ::SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    return CSkinDialog::OnInitDialog();
}

void COptionDialog::OnInitSkinDialog() {
    // Centred once the skin gave the window its size.
    const HWND sheet = m_host ? m_host->SheetWindow() : nullptr;
    if (sheet) {
        RECT outer{}, own{};
        ::GetWindowRect(sheet, &outer);
        ::GetWindowRect(m_hWnd, &own);
        // Half of the spare room goes on either side: a sheet from 100 to 900 and a dialog 300
        // wide give a left edge of 100 + (800 - 300) / 2 = 350.
        const int cx = own.right - own.left, cy = own.bottom - own.top;
        ::SetWindowPos(m_hWnd, nullptr, outer.left + ((outer.right - outer.left) - cx) / 2,
                       outer.top + ((outer.bottom - outer.top) - cy) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InitControls();
    // Comes after InitControls(), which may decide how many fields are read. Without an entry the
    // dialog opens unread.
    if (m_pEntry) ReadSettings();
}

// Tab moves the focus among the skin's controls. Return and Escape are swallowed, so the standard
// dialog handling does not take them as OK or Cancel. A key message without a window counts as
// this dialog's.
BOOL COptionDialog::PreTranslateMessage(MSG* msg) {
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    if (msg->message == WM_KEYDOWN && (mine || !msg->hwnd)) {
        switch (msg->wParam) {
        case VK_TAB:
            moveFocusToNextSkinControl();
            return TRUE;
        case VK_RETURN:
        case VK_ESCAPE:
            return TRUE;
        default:
            break;
        }
    }
    return CSkinDialog::PreTranslateMessage(msg);
}

bool COptionDialog::OnSkinClick(const std::string& name) {
    if (name == "BtnOK") {
        OnSave();
        return true;
    }
    if (name == "BtnCancel" || name == "BtnClose") {
        CloseDialog();
        return true;
    }
    if (name == "BtnRefresh") {
        OnRefresh();
        return true;
    }
    return false;
}

// With a window, the object is gone when DestroyWindow() returns. Without one, the close is
// reported and the object stays.
void COptionDialog::CloseDialog() {
    if (m_hWnd) {
        DestroyWindow(); // frees the object
        return;
    }
    leave();
}

void COptionDialog::leave() {
    // Saving closes the window too: whichever way it goes, the page and the sheet hear it once.
    if (m_bLeft) return;
    m_bLeft = true;
    // The page may have gone first. Its pointer is used only if the stored handle is still a
    // window and still maps to the same object, which also covers a handle that Windows has
    // reused.
    if (m_pPage && m_hPage && ::IsWindow(m_hPage) && CWnd::FromHandlePermanent(m_hPage) == m_pPage)
        m_pPage->DialogClosed(m_kind);
    if (m_bCounted && m_host) m_host->ChildDialogClosed();
}

// leave() reads members, so it has to run before the delete.
void COptionDialog::PostNcDestroy() {
    leave();
    delete this;
}

bool LargeMode(const DeviceEntry& entry) {
    static const FirmwareGate gate{{{"ZEP6930", "0.5.0"}}, false};
    return GateOpen(gate, entry);
}

// Reads the leading digits: "8080abc" gives 8080, and null or text without a leading digit gives
// 0. Stopping at 999999 keeps the next multiplication far inside the range of int32_t.
int32_t DecimalValue(const char* text) {
    int32_t value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 999999) return 999999;
    }
    return value;
}

} // namespace pages
