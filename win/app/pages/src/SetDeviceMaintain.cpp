/*
 * Runs a camera's maintenance page: formatting its card, restarting it, restoring factory settings
 * and uploading firmware. A skin window holds the controls and passes clicks to the page. The
 * three device commands first ask a question, and RunMaintenanceAction turns a Yes into a call
 * that ends in RunCommand. A firmware update checks the chosen file, uploads it and polls on a
 * window timer until the camera finishes, fails or takes too long, with a program-wide flag set
 * meanwhile. The file chooser runs on a worker thread, which reaches the page only through a
 * posted message.
 */
#include "pages/SetDeviceMaintain.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "afx/FileDialog.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "lists/MessageHint.h"
#include "pages/LanAccess.h"
#include "pages/PageGates.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "pages/SetNameAndStatus.h"
#include "shell/AppExports.h"
#include "shell/Texts.h"

namespace pages {

namespace {

// A plain int relies on pages being created and destroyed on one thread. The count of choosers
// further down is atomic because worker threads lower it.
int g_pagesAlive = 0;
constexpr uint32_t kTextAppInitFailed = 414, kTextAppError = 415;
// Record 0 as the name and status page lays it out.
constexpr size_t kNameModelOffset = offsetof(NameRecord, model),
                 kNameVersionOffset = offsetof(NameRecord, currentVersion), kNameFieldSize = sizeof(NameRecord::model);
// nameField and SetNameRecordIdentity use one size for both fields, so the build stops if the two
// ever differ.
static_assert(sizeof(NameRecord::currentVersion) == kNameFieldSize);
// The path edit is not in this list, so it stays usable while the buttons are off.
const char* const kButtons[] = {"BtnBrowser", "BtnFormat", "BtnRestart", "BtnRestore", "BtnUpdate"};

// Tied to a scope, so that each early return in the functions using it ends the wait cursor.
struct WaitCursor {
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
};

class HintQuestions : public MaintainQuestions {
public:
    void Ask(CWnd* page, const std::string& text, const std::string& caption, int32_t action) override {
        auto* box = new CMessageHint(page);
        // The box carries the action number, which tells the commands apart when the answer comes.
        // If the box cannot be created, the question is dropped and nothing is run.
        box->m_nOwnerKind = kBoxPropertySheet;
        box->m_nAction = action;
        if (!box->Create(266, page)) {
            std::fprintf(stderr, "maintenance question not shown\n");
            return;
        }
        box->ShowMessage(nullptr, text, caption, kStyleYesNoQuestion);
    }
};

// strnlen bounds the read: a field filled to its last byte has no terminator, and its text then
// ends where the field does.
std::string nameField(const DeviceEntry& entry, size_t offset) {
    const char* field = entry.blocks[kRecordNameStatus].values + offset;
    return std::string(field, strnlen(field, kNameFieldSize));
}

} // namespace

// The order is also the focus order of MoveToNextControl, which passes over names beginning with
// Txt. Renaming or moving an entry can therefore change how the focus travels.
const std::vector<std::string>& MaintainControlNames() {
    static const std::vector<std::string> names{"BtnFormat",  "EdtFilePath", "BtnBrowser", "BtnUpdate",
                                                "BtnRestart", "BtnRestore",  "TxtUpdate",  "TxtRestart"};
    return names;
}

std::atomic<bool>& FirmwareUpdateRunning() {
    return app::Lan().firmwareUpdateRunning;
}

void RunMaintenanceAction(CSettingsPage* page, int32_t action) {
    // A null page or a page of another kind gives a null cast and runs nothing. The page object
    // itself must still exist, because the cast reads it.
    auto* maintain = dynamic_cast<CSetDeviceMaintain*>(page);
    // A Yes that comes after the page's window went runs nothing.
    if (!maintain || !maintain->GetSafeHwnd()) return;
    switch (action) {
    case kMaintainActionFormat:
        maintain->FormatStorageCard();
        break;
    case kMaintainActionRestore:
        maintain->RestoreFactorySettings();
        break;
    case kMaintainActionRestart:
        maintain->RebootDevice();
        break;
    default:
        break;
    }
}

// Puts the numbers in place of %i and %d from left to right: "%i s, %d left" with {60, 59} gives
// "60 s, 59 left". Markers beyond the last number stay as they are, and surplus numbers are
// ignored. Unlike with printf, a text with too many markers cannot read arguments that were not
// passed.
std::string FillNumbers(const std::string& text, std::initializer_list<long> numbers) {
    std::string out;
    auto next = numbers.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'i' || text[i + 1] == 'd') &&
            next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string NameRecordModel(const DeviceEntry& entry) {
    return nameField(entry, kNameModelOffset);
}

std::string NameRecordVersion(const DeviceEntry& entry) {
    return nameField(entry, kNameVersionOffset);
}

// snprintf cuts a long text to the field and still ends it with a terminator, so neither text can
// run into the next field.
void SetNameRecordIdentity(DeviceEntry& entry, const std::string& model, const std::string& version) {
    char* values = entry.blocks[kRecordNameStatus].values;
    std::snprintf(values + kNameModelOffset, kNameFieldSize, "%s", model.c_str());
    std::snprintf(values + kNameVersionOffset, kNameFieldSize, "%s", version.c_str());
}

MaintainQuestions& MessageHintQuestions() {
    static HintQuestions questions;
    return questions;
}

// ---- The skin window ------------------------------------------------------------------------------------
DuiLib::CControlUI* CSetDeviceMaintainUIWnd::Control(const std::string& name) const {
    // A name never looked up and a name the skin lacks both give null, so callers have to test the
    // result.
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second;
}

void CSetDeviceMaintainUIWnd::FindControls() {
    for (const std::string& name : MaintainControlNames()) {
        DuiLib::CControlUI* control = m_pm.FindControl(name);
        // A missing control is reported and stored as null but is not an error: the page goes on
        // without it.
        if (!control) std::fprintf(stderr, "%s: no control named \"%s\"\n", kMaintainSkinFile, name.c_str());
        m_controls[name] = control;
    }
}

LRESULT CSetDeviceMaintainUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        m_pm.Init(m_hWnd);
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* root = builder.Create(kMaintainSkinFile, "", nullptr, &m_pm);
        if (!root) {
            // The fault is copied out because the builder goes away with this block. Returning -1
            // from WM_CREATE makes Windows give up the window, so Create fails in CreatePageSkin.
            m_fault = builder.GetLastFault();
            return -1;
        }
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        return 0;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CSetDeviceMaintainUIWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (!m_pPage || !msg.pSender) return;
    if (msg.sType == "click")
        m_pPage->OnSkinClick(msg.pSender->GetName());
    else if (msg.sType == "textchanged" && msg.pSender->GetName() == "EdtFilePath")
        m_pPage->OnPathEdited();
}

// The object frees itself once its window is gone, so nothing may use it after this call. The page
// is told first, while the object still exists.
void CSetDeviceMaintainUIWnd::OnFinalMessage(HWND) {
    if (m_pPage) m_pPage->SkinWindowGone();
    delete this;
}

// ---- The file chooser's worker ---------------------------------------------------------------------------
// What the page and its worker share: the worker may outlive the page (a chooser still open when
// the page goes), so the state is shared and the worker only ever posts to the page's window.
struct CSetDeviceMaintain::Chooser {
    struct State {
        std::mutex m;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread worker;
};

namespace {
std::atomic<int> g_choosersRunning{0};
}

int CSetDeviceMaintain::ChoosersRunning() {
    return g_choosersRunning.load();
}

// ---- The page -------------------------------------------------------------------------------------------
CSetDeviceMaintain::CSetDeviceMaintain(const PageContext& context) : CSettingsPage(kMaintainTemplate, context) {
    ++g_pagesAlive;
}

CSetDeviceMaintain::~CSetDeviceMaintain() {
    --g_pagesAlive;
    EndChooser();
    if (m_bPolling) {
        // The page goes while its polls run (the program ends): the flag must not outlive them.
        m_bPolling = false;
        FirmwareUpdateRunning() = false;
    }
    // The skin window frees itself in OnFinalMessage and may outlive the page, so it is made to
    // let go of the page and is not deleted here.
    if (m_pSkin) m_pSkin->DetachPage();
}

int CSetDeviceMaintain::Alive() {
    return g_pagesAlive;
}

// Failure here is final: after the message ExitProcess ends the program. Without a page window the
// skin is created as a popup instead of a child.
bool CSetDeviceMaintain::CreatePageSkin() {
    m_pSkin = new (std::nothrow) CSetDeviceMaintainUIWnd(this);
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    if (!m_pSkin ||
        !m_pSkin->Create(m_hWnd, kMaintainWindowClass, m_hWnd ? (WS_CHILD | WS_VISIBLE) : WS_POPUP, 0, client)) {
        if (m_pSkin)
            std::fprintf(stderr, "skin window %s: %s\n", kMaintainWindowClass, m_pSkin->GetFault().text().c_str());
        delete m_pSkin;
        m_pSkin = nullptr;
        ::MessageBoxA(nullptr, LoadResString(kTextAppInitFailed).c_str(), LoadResString(kTextAppError).c_str(), MB_OK);
        ::ExitProcess(static_cast<UINT>(-1));
        return false;
    }
    // Possible only after Create, whose WM_CREATE handling builds the controls that are looked up
    // here.
    m_pSkin->FindControls();
    if (auto* edit = dynamic_cast<DuiLib::CEditUI*>(Control("EdtFilePath")))
        edit->SetMaxChar(static_cast<int>(kFirmwarePathLimit));
    SetText("TxtRestart", "");
    return true;
}

// RunCommand does nothing, and says nothing, for a record without a handle, so its three records
// have to be opened here along with the storage policy.
void CSetDeviceMaintain::OpenLanHandles() {
    for (int record : {kRecordFormatCard, kRecordRestart, kRecordFactoryRestore, kRecordStoragePolicy})
        EnsureRecordHandle(*Context().entry, record);
}

DuiLib::CControlUI* CSetDeviceMaintain::Control(const std::string& name) const {
    return m_pSkin ? m_pSkin->Control(name) : nullptr;
}

std::string CSetDeviceMaintain::ControlText(const std::string& name) const {
    DuiLib::CControlUI* control = Control(name);
    return control ? control->GetText() : std::string();
}

void CSetDeviceMaintain::SetText(const std::string& name, const std::string& text) {
    if (DuiLib::CControlUI* control = Control(name)) control->SetText(text);
}

void CSetDeviceMaintain::Tell(const std::string& text, const std::string& caption, uint32_t style) {
    Messenger().Show(this, text, caption, style);
}

// ---- Activation -----------------------------------------------------------------------------------------
BOOL CSetDeviceMaintain::OnSetActive() {
    // Ends a countdown left from an earlier visit and wipes its last text.
    StopCountdown();
    SetText("TxtRestart", "");
    // The gate can only turn the button off here. Other answers leave its state alone.
    if (StorageCardGate(*Context().entry) == GateAnswer::Disable)
        if (DuiLib::CControlUI* format = Control("BtnFormat")) format->SetEnabled(false);
    // A failed load leaves a record that was never loaded as it is, so the next activation tries
    // again.
    if (Block().loaded)
        ShowStoragePolicy();
    else
        LoadStoragePolicy();
    return TRUE;
}

BOOL CSetDeviceMaintain::OnKillActive() {
    StopCountdown();
    return TRUE;
}

// Nothing goes to the camera on Apply: the page only remembers the path text.
BOOL CSetDeviceMaintain::OnApply() {
    m_strFirmwarePath = ControlText("EdtFilePath");
    return TRUE;
}

bool CSetDeviceMaintain::ReadDevice() {
    LoadStoragePolicy();
    return Block().loaded != 0;
}

void CSetDeviceMaintain::ShowStored() {
    ShowStoragePolicy();
}

// Reads the camera even if the policy is already loaded, which is what a sheet refresh needs. A
// missing handle or a failed request shows a message and leaves the loaded and changed flags
// alone.
void CSetDeviceMaintain::LoadStoragePolicy() {
    DeviceEntry* entry = Context().entry;
    if (!Context().lan || !entry) return;
    WaitCursor wait;
    PageBlock& block = entry->blocks[kRecordStoragePolicy];
    const std::string caption = PageCaption(kTitleMaintenance);
    if (!block.handle) {
        Tell(RequestFailureText(LoadResString(kTextGet)), caption, kStyleFailure);
        return;
    }
    const LanResult result = LanGetGeneric(block.handle, StoragePolicySlots(*entry));
    if (!result.ok) {
        Tell(LanFailureText(LoadResString(kTextGet), result.error), caption, kStyleFailure);
        return;
    }
    block.loaded = 1;
    block.changed = 0;
    ShowStoragePolicy();
    m_bShown = true;
    // Takes the path back from the edit and lets the sheet set its Apply button again, now that
    // the record is unchanged.
    OnPathEdited();
}

void CSetDeviceMaintain::ShowStoragePolicy() {
    const StoragePolicyValues& policy = StoragePolicy(*Context().entry);
    // Only the exact text "yes" counts as on. An empty value, "no" or "Yes" gives false.
    m_bStopOnOutOfSpace = std::strcmp(policy.stopOnOutOfSpace, "yes") == 0;
    m_bOverwriteOnOutOfSpace = std::strcmp(policy.overwriteOnOutOfSpace, "yes") == 0;
    // m_strFirmwarePath follows the edit through OnPathEdited, so a refresh puts back the path the
    // user typed instead of losing it.
    SetText("EdtFilePath", m_strFirmwarePath);
    Block().changed = 0;
    SetModified(FALSE);
}

void CSetDeviceMaintain::OnPathEdited() {
    m_strFirmwarePath = ControlText("EdtFilePath");
    // The path is never sent: the record stays unchanged.
    Block().changed = 0;
    if (Context().sheet) Context().sheet->UpdateApplyButton();
}

void CSetDeviceMaintain::MoveToNextControl() {
    if (!m_pSkin) return;
    // The page's controls in their order, from the one after the focus.
    const std::vector<std::string>& names = MaintainControlNames();
    DuiLib::CControlUI* focus = m_pSkin->GetManager().GetFocus();
    // The list has 8 names. With the focus on BtnRestore, index 5, start is 6: TxtUpdate and
    // TxtRestart are passed over, then (6 + 2) % 8 = 0 leads to BtnFormat. The control that has
    // the focus comes last, so it keeps the focus if no other one can take it.
    size_t start = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (Control(names[i]) == focus) start = i + 1;
    for (size_t n = 0; n < names.size(); ++n) {
        DuiLib::CControlUI* next = Control(names[(start + n) % names.size()]);
        if (next && next->IsEnabled() && next->IsVisible() && names[(start + n) % names.size()].rfind("Txt", 0) != 0) {
            m_pSkin->GetManager().SetFocus(next);
            return;
        }
    }
}

// ---- Clicks, commands and questions ---------------------------------------------------------------------
void CSetDeviceMaintain::OnSkinClick(const std::string& name) {
    // Format, restart and restore only ask a question here, while browsing and updating start at
    // once. Names not listed are ignored.
    if (name == "BtnFormat")
        AskFormat();
    else if (name == "BtnRestart")
        AskRestart();
    else if (name == "BtnRestore")
        AskRestore();
    else if (name == "BtnBrowser")
        BrowseFirmwareFile();
    else if (name == "BtnUpdate")
        UpdateFirmware();
}

// Three commands lead to the same questions as the skin's buttons. The rest go to the base class.
BOOL CSetDeviceMaintain::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kCommandFormat:
        AskFormat();
        return TRUE;
    case kCommandRestart:
        AskRestart();
        return TRUE;
    case kCommandRestore:
        AskRestore();
        return TRUE;
    default:
        return CSettingsPage::OnCommand(wParam, lParam);
    }
}

// Only asks: the format itself runs when RunMaintenanceAction is called with this action. An asker
// set in m_pQuestions takes the place of the message box. The two functions below work in the same
// way.
void CSetDeviceMaintain::AskFormat() {
    (m_pQuestions ? *m_pQuestions : MessageHintQuestions())
        .Ask(this, LoadResString(kTextAskFormat), LoadResString(kTextHint), kMaintainActionFormat);
}

void CSetDeviceMaintain::AskRestore() {
    (m_pQuestions ? *m_pQuestions : MessageHintQuestions())
        .Ask(this, LoadResString(kTextAskRestore), LoadResString(kTextHint), kMaintainActionRestore);
}

void CSetDeviceMaintain::AskRestart() {
    (m_pQuestions ? *m_pQuestions : MessageHintQuestions())
        .Ask(this, LoadResString(kTextAskRestart), LoadResString(kTextHint), kMaintainActionRestart);
}

// Common path of the three commands. titleId names the operation in the failure text and also
// selects the wording on success, so a new command with its own wording needs a branch below.
// Without a LAN context, an entry or a handle it returns silently.
void CSetDeviceMaintain::RunCommand(int record, int32_t type, const char* value, uint32_t titleId) {
    DeviceEntry* entry = Context().entry;
    if (!Context().lan || !entry || !entry->blocks[record].handle) return;
    WaitCursor wait;
    const LanResult result = LanCommand(entry->blocks[record].handle, type, value);
    const std::string title = LoadResString(titleId);
    if (!result.ok) {
        Tell(LanFailureText(title, result.error), PageCaption(titleId), kStyleFailure);
        return;
    }
    std::string text = title;
    if (titleId == kTextRestoreDefaults)
        text += LoadResString(kTextSucceeded) + "," + LoadResString(kTextTakesEffectAfterRestart) + "!";
    else if (titleId == kTextFormatCard)
        text += LoadResString(kTextSucceeded) + "!";
    Tell(text, LoadResString(kTextHint), kStylePlain);
    // Reached only after the camera accepted the command, so a refused restart never starts the
    // countdown.
    if (titleId == kTextRestart) StartCountdown();
}

void CSetDeviceMaintain::FormatStorageCard() {
    RunCommand(kRecordFormatCard, kLanFormatCard, "1", kTextFormatCard);
}

void CSetDeviceMaintain::RebootDevice() {
    RunCommand(kRecordRestart, kLanRestart, "0", kTextRestart);
}

void CSetDeviceMaintain::RestoreFactorySettings() {
    RunCommand(kRecordFactoryRestore, kLanFactoryRestore, "0", kTextRestoreDefaults);
}

// ---- The restart countdown ------------------------------------------------------------------------------
void CSetDeviceMaintain::StartCountdown() {
    // m_nTotal stays fixed for the shown text while m_nRemaining goes down.
    m_nTotal = kRestartSeconds;
    m_nRemaining = kRestartSeconds;
    if (m_hWnd) {
        ::KillTimer(m_hWnd, kCountdownTimer);
        ::SetTimer(m_hWnd, kCountdownTimer, kCountdownPeriodMs, nullptr);
    }
    m_bCountdown = true;
    // The end of an earlier countdown hides this line, so it has to be made visible again.
    if (DuiLib::CControlUI* line = Control("TxtRestart")) line->SetVisible(true);
}

void CSetDeviceMaintain::StopCountdown() {
    if (m_hWnd) ::KillTimer(m_hWnd, kCountdownTimer);
    m_bCountdown = false;
}

void CSetDeviceMaintain::OnCountdownTick() {
    // A WM_TIMER already in the queue still arrives after KillTimer, so the flag and not the timer
    // decides whether a tick counts.
    if (!m_bCountdown) return;
    // With a total of 3 the ticks fill in 3 and 2, 3 and 1, then 3 and 0. The third also stops the
    // timer, hides the line and sets the remaining count back to 3.
    --m_nRemaining;
    SetText("TxtRestart", FillNumbers(LoadResString(kTextRestartCountdown), {m_nTotal, m_nRemaining}));
    if (m_nRemaining <= 0) {
        StopCountdown();
        m_nRemaining = m_nTotal;
        if (DuiLib::CControlUI* line = Control("TxtRestart")) line->SetVisible(false);
    }
}

// ---- Buttons --------------------------------------------------------------------------------------------
void CSetDeviceMaintain::EnableButtons() {
    for (const char* name : kButtons)
        if (DuiLib::CControlUI* button = Control(name)) button->SetEnabled(true);
}

void CSetDeviceMaintain::DisableButtons() {
    for (const char* name : kButtons)
        if (DuiLib::CControlUI* button = Control(name)) button->SetEnabled(false);
}

// ---- The firmware file chooser --------------------------------------------------------------------------
void CSetDeviceMaintain::BrowseFirmwareFile() {
    // The lock must end with this block: EndChooser below locks the same mutex, which cannot be
    // locked twice by one thread.
    if (m_chooser) {
        std::unique_lock<std::mutex> lk(m_chooser->state->m);
        if (!m_chooser->state->finished) return; // one chooser at a time
    }
    // A chooser that has finished still has a thread object to join before a new one takes its
    // place.
    EndChooser();
    m_chooser = std::make_unique<Chooser>();
    std::shared_ptr<Chooser::State> state = m_chooser->state;
    const HWND target = m_hWnd;
    // Counted before the thread starts, so ChoosersRunning does not miss a worker that is just
    // about to run.
    ++g_choosersRunning;
    // Captures the shared state and the window handle by value and never the page, which may be
    // destroyed while the dialog is open.
    m_chooser->worker = std::thread([state, target] {
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "All Files (*.*)|*.*||");
        // A cancelled dialog posts nothing, so the path stays as it was. finished is set only
        // after the post, so a join in EndChooser means that the path is already on its way.
        if (dialog.DoModal() == IDOK) OwnedTexts::Post(target, WM_FIRMWARE_FILE_CHOSEN, dialog.GetPathName(), 0);
        std::lock_guard<std::mutex> lk(state->m);
        state->finished = true;
        state->done.notify_all();
        --g_choosersRunning;
    });
}

// Waits up to 200 ms for the worker, then joins or detaches it. One of the two has to happen
// before the reset, because destroying a std::thread that is still joinable ends the program.
void CSetDeviceMaintain::EndChooser() {
    if (!m_chooser) return;
    bool finished;
    {
        std::unique_lock<std::mutex> lk(m_chooser->state->m);
        finished = m_chooser->state->done.wait_for(lk, std::chrono::milliseconds(200),
                                                   [&] { return m_chooser->state->finished; });
    }
    // A chooser still open waits for the UI thread, which is here: the worker is let go, and its
    // path, posted to a window gone by then, is freed by the posting.
    if (finished)
        m_chooser->worker.join();
    else
        m_chooser->worker.detach();
    m_chooser.reset();
}

void CSetDeviceMaintain::OnFirmwareFileChosen(WPARAM token) {
    std::optional<std::string> path = OwnedTexts::Take(m_hWnd, token);
    // With no text for this token the path and the edit stay as they are.
    if (!path) return;
    m_strFirmwarePath = *path;
    SetText("EdtFilePath", m_strFirmwarePath);
}

// ---- The firmware update --------------------------------------------------------------------------------
bool CSetDeviceMaintain::QueryHttpPort(int32_t* port) {
    // Opened for this one query and tied to the function's scope, unlike the record handles kept
    // in the device entry.
    ShortLivedHandle handle(*Context().entry, kLanGeneric);
    if (!handle.Get()) return false;
    char text[128] = {};
    std::vector<ValueSlot> slots{{0x0C000051, text, sizeof text}};
    if (!LanGetGeneric(handle.Get(), slots).ok) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "80" gives 80, while a text that does not begin with a number leaves end at its start and
    // fails. The caller's port is written only on success.
    if (end == text) return false;
    *port = static_cast<int32_t>(value);
    return true;
}

void CSetDeviceMaintain::UpdateFirmware() {
    const std::string hint = LoadResString(kTextHint);
    std::string path = ControlText("EdtFilePath");
    // The cut path is the one remembered, checked and uploaded, so the file that passed the checks
    // is also the file that is sent.
    if (path.size() > kFirmwarePathUsed) path.resize(kFirmwarePathUsed);
    m_strFirmwarePath = path;
    DeviceEntry* entry = Context().entry;
    if (!entry) return;
    if (path.empty()) {
        Tell(LoadResString(kTextNoUpdateFile), hint, kStylePlain);
        return;
    }
    // Zeroed, so that a text the query leaves unfilled reads as empty in the checks below.
    char fileVersion[64] = {}, fileModel[64] = {}, filePlatform[64] = {};
    const int32_t checked = Exports().QueryFirmwareUpdateFileInfoEx(
        path.c_str(), fileVersion, sizeof fileVersion, fileModel, sizeof fileModel, filePlatform, sizeof filePlatform);
    if (checked != 0) {
        Tell(FillNumbers(LoadResString(kTextOperationFailedCode), {checked}), hint, kStylePlain);
        return;
    }
    const std::string cameraVersion = NameRecordVersion(*entry), cameraModel = NameRecordModel(*entry);
    const std::string cameraPlatform = entry->platform;
    // The platform must be present and equal to the camera's. Of the other two, the version must
    // be present, but an empty model passes and only a different one is refused.
    if (!filePlatform[0] || cameraPlatform != filePlatform) {
        Tell(LoadResString(kTextFileDoesNotMatch), hint, kStylePlain);
        return;
    }
    if (!fileVersion[0]) {
        Tell(LoadResString(kTextBadFileVersion), hint, kStylePlain);
        return;
    }
    if (fileModel[0] && cameraModel != fileModel) {
        Tell(LoadResString(kTextBadFileModel), hint, kStylePlain);
        return;
    }
    // Whole texts in byte order, as the cameras' own update check compares them.
    if (!(std::string(fileVersion) > cameraVersion)) {
        // Equal versions end here too. "1.2.1" counts as newer than "1.2", because the longer text
        // wins when the shorter one is its beginning.
        Tell(LoadResString(kTextAlreadyLatest), hint, kStylePlain);
        return;
    }

    // From here on each way out has to reach FinishUpdate, directly or through EndPolling.
    // Otherwise the flag stays set and the sheet's buttons stay off. The checks above may return
    // plainly because nothing has been switched yet.
    FirmwareUpdateRunning() = true;
    if (Context().sheet) Context().sheet->DisableButtons();
    {
        WaitCursor wait;
        if (!QueryHttpPort(&m_httpPort)) {
            Tell(LoadResString(kTextNoHttpPort), hint, kStylePlain);
            // The page's own buttons are still on at this point, so only the flag and the sheet
            // need putting back.
            FinishUpdate();
            return;
        }
    }
    // Kept in a member, like the port, because OnPollTick needs both after this function has
    // returned.
    m_address = entry->address;
    SetText("TxtUpdate", LoadResString(kTextUpdateRunning));
    DisableButtons();
    int32_t uploaded;
    {
        WaitCursor wait;
        // The administrator password goes into the upload's authorization only.
        uploaded = Exports().DoFirmwareUpdate(nullptr, m_address.c_str(), m_httpPort, entry->adminCredentials.user,
                                              entry->adminCredentials.password, kFirmwareTimeoutMs, path.c_str());
    }
    if (uploaded != 0) {
        Tell(LoadResString(kTextUpdateFailed), hint, kStylePlain);
        SetText("TxtUpdate", "");
        // A failed upload gives the page's buttons back at once, while a failure status during the
        // polls keeps them off.
        EnableButtons();
        FinishUpdate();
        return;
    }
    // The polls run on the window's timer: the program's main loop goes on meanwhile.
    m_bPolling = true;
    // Both stamps start at the same tick, so the first status check comes only after a full
    // spacing.
    m_pollStart = m_lastCheck = ::GetTickCount();
    if (m_hWnd) ::SetTimer(m_hWnd, kFirmwarePollTimer, kFirmwarePollPeriodMs, nullptr);
}

void CSetDeviceMaintain::OnPollTick() {
    if (!m_bPolling) return;
    DeviceEntry* entry = Context().entry;
    const uint32_t now = ::GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero after about 49.7 days:
    // from 0xFFFFFF00 to 0x100 it gives 0x200, or 512 ms.
    if (now - m_lastCheck > kFirmwareCheckSpacingMs) {
        const int32_t status =
            Exports().CheckFirmwareUpdateStatus(nullptr, m_address.c_str(), m_httpPort, entry->adminCredentials.user,
                                                entry->adminCredentials.password, kFirmwareTimeoutMs);
        // Taken again after the call, so the spacing runs from the end of a check and a slow
        // answer is not followed by the next request at once.
        m_lastCheck = ::GetTickCount();
        if (!m_bPolling) return; // the page ended its polls meanwhile
        if (status == 1) {
            SetText("TxtUpdate", LoadResString(kTextUpdateStillRunning));
        } else if (status == 0) {
            // The polls end before the message is shown, so a tick that arrives while it is up
            // does nothing.
            EndPolling(true);
            Tell(LoadResString(kTextUpdateFinished), LoadResString(kTextHint), kStylePlain);
            return;
        } else {
            // EndPolling(false) does not touch TxtUpdate, so the failure code stays readable after
            // the polls have stopped.
            SetText("TxtUpdate", FillNumbers(LoadResString(kTextUpdateFailedCode), {status}));
            EndPolling(false);
            return;
        }
    }
    // The limit counts from the end of the upload and is tested on ticks without a status check
    // too. It also ends an update whose camera keeps answering 1.
    if (::GetTickCount() - m_pollStart > kFirmwareWaitCapMs) EndPolling(false);
}

void CSetDeviceMaintain::EndPolling(bool buttonsBack) {
    // Cleared before the timer is killed, so a tick already queued returns at the top of
    // OnPollTick.
    m_bPolling = false;
    if (m_hWnd) ::KillTimer(m_hWnd, kFirmwarePollTimer);
    if (buttonsBack) {
        SetText("TxtUpdate", "");
        EnableButtons();
    }
    // Otherwise the camera's state is unknown: the page's buttons stay off until the window is
    // opened again, so that no second upload reaches a camera that may be flashing.
    FinishUpdate();
}

// Undoes what UpdateFirmware set at its start. The page's own buttons are left to the caller,
// since whether they may come back depends on how the update ended.
void CSetDeviceMaintain::FinishUpdate() {
    FirmwareUpdateRunning() = false;
    if (Context().sheet) Context().sheet->EnableButtons();
}

LRESULT CSetDeviceMaintain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the page's two timers are consumed here. Others go on to the base class.
    if (message == WM_TIMER) {
        if (wParam == kCountdownTimer) {
            OnCountdownTick();
            return 0;
        }
        if (wParam == kFirmwarePollTimer) {
            OnPollTick();
            return 0;
        }
    }
    if (message == WM_FIRMWARE_FILE_CHOSEN) {
        // wParam is the token that stands for the path posted by the chooser's worker.
        OnFirmwareFileChosen(wParam);
        return 0;
    }
    if (message == WM_SHEET_REFRESH) {
        LoadStoragePolicy();
        return 0;
    }
    // Keeps the skin as large as the page. SWP_NOZORDER makes Windows ignore the null insert-after
    // handle, and the message still goes on to the base class.
    if (message == WM_SIZE && m_pSkin && m_pSkin->GetHWND())
        ::SetWindowPos(m_pSkin->GetHWND(), nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    return CSettingsPage::WindowProc(message, wParam, lParam);
}

} // namespace pages
