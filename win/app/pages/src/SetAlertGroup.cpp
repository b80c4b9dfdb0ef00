/*
 * Runs the alarm settings page: a property page whose window is subclassed by a DuiLib skin that
 * holds the actual controls. A read leaves the camera's values in the entry's alarm record;
 * ShowAlarmSettings copies them into m_values, keeps m_previous and the stored texts for
 * comparison, and fills the controls. Skin notifications come back through OnSkinNotify, and
 * BuildAlarmChanges compares the controls with those kept values to build the change list and a
 * working copy of the record. OnApply checks the input, sends the list and shows the record again.
 * m_ready is false while the page fills its own controls, so that this does not count as editing.
 * Over the cloud just the alarm switch is shown and sent.
 */
#include "pages/SetAlertGroup.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <set>

#include "lists/AppMessages.h"
#include "pages/LanAccess.h"
#include "pages/PageGates.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/InputChecks.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

using Names = std::vector<std::string>;

// Greyed when the alarm is off. The alarm switch itself must stay out of this list, or it could
// not be turned on again.
const Names kGroupAll = {"OptInputEnable", "CmbDIDOType",       "OptOutputEnable", "OptMotionEnable", "EdtSensitivity",
                         "OptFtp",         "OptEmail",          "OptSnapImage",    "OptRecVideo",     "OptAllDay",
                         "EdtBeginHour",   "EdtBeginMinute",    "EdtEndHour",      "EdtEndMinute",    "OptTimeRange",
                         "BtnSetSnap",     "BtnSetRecordVideo", "BtnSetFTP",       "BtnSetEmail"};
// Built from kGroupAll during static initialisation, so it has to be defined below it in the same
// source file. The two triggers are left out: with neither of them on, the other 17 names go grey
// while the triggers can still be ticked.
const Names kGroupTriggered = [] {
    Names out;
    for (const std::string& name : kGroupAll)
        if (name != "OptInputEnable" && name != "OptMotionEnable") out.push_back(name);
    return out;
}();
// Sending needs something to send, so these follow recording and snapshots in UpdateEnabledState.
const Names kGroupSending = {"OptFtp", "OptEmail", "BtnSetFTP", "BtnSetEmail"};
const Names kGroupTimes = {"EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"};

// Names every entry of kControls except the alarm switch, plus labels, so a cloud page is left
// with that one switch.
const Names kCloudHidden = {
    "CmbDIDOType", "OptMotionEnable", "OptOutputEnable", "EdtSensitivity", "OptInputEnable",    "OptFtp",
    "OptEmail",    "OptSnapImage",    "OptRecVideo",     "OptAllDay",      "EdtBeginHour",      "EdtBeginMinute",
    "EdtEndHour",  "EdtEndMinute",    "OptTimeRange",    "BtnSetSnap",     "BtnSetRecordVideo", "BtnSetFTP",
    "BtnSetEmail", "OptSaveStop",     "OptSaveContinue", "LabelUI1",       "LabelUI2",          "LabelUI4",
    "LabelUI5",    "LabelUI13",       "LabelUI14",       "LabelUI15",      "LabelUI16",         "LabelUI17",
    "LabelUI18"};

// The order matters as well as the content: MoveToNextControl walks the focus through the controls
// in this sequence.
const Names kControls = {"OptAlertEnable",  "OptInputEnable",    "CmbDIDOType",    "OptMotionEnable", "EdtSensitivity",
                         "OptOutputEnable", "OptRecVideo",       "OptSnapImage",   "OptFtp",          "OptEmail",
                         "BtnSetSnap",      "BtnSetRecordVideo", "BtnSetFTP",      "BtnSetEmail",     "OptAllDay",
                         "OptTimeRange",    "EdtBeginHour",      "EdtBeginMinute", "EdtEndHour",      "EdtEndMinute",
                         "OptSaveStop",     "OptSaveContinue"};

// Index 0 to 3 means begin hour, begin minute, end hour, end minute. kAllDay, kScheduleTexts, the
// schedule arrays and the consecutive schedule keys share this order, so a change here must be
// made in each of them.
const Names kEdits = {"EdtBeginHour", "EdtBeginMinute", "EdtEndHour", "EdtEndMinute"};
// Compared as text, not as numbers: a schedule stored as "00", "00", "23", "59" counts as a time
// range.
const std::array<std::string, 4> kAllDay = {"0", "0", "23", "59"};

// One row for each field of kEdits. The last number of a row is the highest value accepted, 23 for
// an hour and 59 for a minute.
const std::array<AlarmFieldTexts, 4> kScheduleTexts = {{
    {232, 230, 231, 23},
    {235, 233, 234, 59},
    {238, 236, 237, 23},
    {241, 239, 240, 59},
}};

// ExitProcess does not return, so nothing after a call to this runs.
void failToStart() {
    // The program's start-up failure texts, not the pages' own initialisation text.
    ::MessageBoxA(nullptr, LoadResString(::kTextInitFailed).c_str(), LoadResString(::kTextError).c_str(), MB_OK);
    ::ExitProcess(static_cast<UINT>(-1));
}

// The target must have room for kValueTextSize bytes; a longer text is cut and still ends in a
// null.
void copyText(char* out, const std::string& text) {
    std::snprintf(out, kValueTextSize, "%s", text.c_str());
}

// The value of a text of digits alone, held at 1000 for longer ones (every limit is below).
int digitsValue(const std::string& text) {
    int value = 0;
    for (char c : text) {
        // Gives a meaningful value just for digits, which is why CheckAlarmInput calls CheckDigits
        // first.
        value = value * 10 + (c - '0');
        // Leaving early keeps the int from overflowing however long the text is: "99999" passes 9,
        // 99 and 999, reaches 9999 and returns 1000.
        if (value > 1000) return 1000;
    }
    return value;
}

} // namespace

const std::vector<std::string>& AlarmGroupControls(int group) {
    switch (group) {
    case kAlarmGroupAll:
        return kGroupAll;
    case kAlarmGroupTriggered:
        return kGroupTriggered;
    case kAlarmGroupSending:
        return kGroupSending;
    // The times group has no case of its own, so a number that matches no other group ends up here
    // too.
    default:
        return kGroupTimes;
    }
}

const std::vector<std::string>& AlarmCloudHidden() {
    return kCloudHidden;
}

const std::vector<std::string>& AlarmControls() {
    return kControls;
}

const std::array<AlarmFieldTexts, 4>& AlarmScheduleTexts() {
    return kScheduleTexts;
}

// ---- CSetAlertGroupUIWnd ---------------------------------------------------------------------------
CSetAlertGroupUIWnd::CSetAlertGroupUIWnd(CSetAlertGroup* page) : m_pPage(page) {}

CSetAlertGroupUIWnd::~CSetAlertGroupUIWnd() = default;

// Looks in the table made by InitControls first and asks the paint manager for names outside it. A
// control found missing back then is in the table as null, and that null is returned without a
// second search.
DuiLib::CControlUI* CSetAlertGroupUIWnd::Control(const std::string& name) const {
    for (const auto& [have, control] : m_controls)
        if (have == name) return control;
    return m_pm.FindControl(name);
}

LRESULT CSetAlertGroupUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE: {
        m_pm.Init(m_hWnd);
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* root = builder.Create(kAlarmPageSkin, "", nullptr, &m_pm);
        if (!root) {
            std::fprintf(stderr, "skin window UISetAlertGroup: %s\n", builder.GetLastFault().text().c_str());
            // CreatePageSkin sends WM_CREATE itself and takes a nonzero result as failure.
            return -1;
        }
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        return 0;
    }
    case WM_SIZE: {
        const SIZE corner = m_pm.GetRoundCorner();
        if (wParam != SIZE_MINIMIZED && corner.cx != 0 && corner.cy != 0) {
            // CreateRoundRectRgn leaves out its right and bottom edges, hence the + 1: a client
            // area of 300 by 200 needs 301 and 201. Windows owns the region once SetWindowRgn has
            // taken it, so it is not deleted here.
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            ::SetWindowRgn(m_hWnd,
                           ::CreateRoundRectRgn(0, 0, client.right + 1, client.bottom + 1, corner.cx, corner.cy), TRUE);
        }
        break;
    }
    case WM_NCHITTEST: {
        // The position comes in screen coordinates, which can be negative on a monitor left of or
        // above the main one; the GET_X_LPARAM macros keep the sign.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &pt);
        return DuiLib::SkinCaptionHitTest(m_pm, pt, DuiLib::DialogCaptionExemptions());
    }
    case WM_NCACTIVATE:
        if (::IsIconic(m_hWnd)) break;
        // Answering here keeps the default procedure from painting a standard caption over the
        // skin. TRUE lets a deactivation go ahead; on activation Windows ignores the result.
        return wParam ? FALSE : TRUE;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The skin owns itself: it is made with new and freed here, after the window's last message. The
// page has to be told first, since it holds a plain pointer to the skin.
void CSetAlertGroupUIWnd::OnFinalMessage(HWND) {
    if (m_pPage) m_pPage->SkinWindowGone();
    delete this;
}

void CSetAlertGroupUIWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (m_pPage) m_pPage->OnSkinNotify(msg);
}

// Needs the dialog built by WM_CREATE. A control the skin lacks is reported and kept as null, so
// users of the table have to test what they get.
void CSetAlertGroupUIWnd::InitControls(bool cloud) {
    m_controls.clear();
    for (const std::string& name : kControls) {
        DuiLib::CControlUI* control = m_pm.FindControl(name);
        if (!control) std::fprintf(stderr, "%s: no control named \"%s\"\n", kAlarmPageSkin, name.c_str());
        m_controls.emplace_back(name, control);
    }
    if (!cloud || !Control("CmbDIDOType")) return;
    for (const std::string& name : kCloudHidden)
        if (DuiLib::CControlUI* control = m_pm.FindControl(name)) control->SetVisible(false);
}

// Copies the page values to the controls, or back when toControls is false. A missing control is
// skipped, and on the way back its value stays as it was.
void CSetAlertGroupUIWnd::SyncControls(AlarmPageValues& v, bool toControls) {
    struct Flag {
        const char* name;
        bool* value;
    };
    // The pointers lead into v, so this one table serves both directions.
    const Flag flags[] = {{"OptAlertEnable", &v.alarm},
                          {"OptInputEnable", &v.input},
                          {"OptMotionEnable", &v.motion},
                          {"OptOutputEnable", &v.output},
                          {"OptRecVideo", &v.recordVideo},
                          {"OptSnapImage", &v.snapshots},
                          {"OptFtp", &v.ftp},
                          {"OptEmail", &v.email}};
    auto option = [this](const char* name) { return ControlAs<DuiLib::COptionUI>(name); };
    auto edit = [this](const std::string& name) { return Control(name); };
    if (toControls) {
        // Filling the controls tells nobody: the page is not ready while it does.
        for (const Flag& f : flags)
            if (auto* o = option(f.name)) o->Selected(*f.value, false);
        if (auto* o = option(v.timeRange ? "OptTimeRange" : "OptAllDay")) o->Selected(true, false);
        // Clears the other option of the pair explicitly, so exactly one is on whatever was shown
        // before.
        if (auto* o = option(v.timeRange ? "OptAllDay" : "OptTimeRange")) o->Selected(false, false);
        // The overwrite flag decides the pair in the end: with both flags set the continue option
        // stays selected, with neither set the stop option does.
        if (auto* o = option(v.stopWhenFull ? "OptSaveStop" : "OptSaveContinue")) o->Selected(true, false);
        if (auto* o = option(v.overwriteWhenFull ? "OptSaveContinue" : "OptSaveStop")) o->Selected(true, false);
        // The two card-full options exclude each other: the later choice holds.
        if (auto* o = option(v.overwriteWhenFull ? "OptSaveStop" : "OptSaveContinue")) o->Selected(false, false);
        if (auto* combo = ControlAs<DuiLib::CComboUI>("CmbDIDOType")) combo->SelectItem(v.level, false);
        if (auto* e = edit("EdtSensitivity")) e->SetText(v.sensitivity);
        ShowScheduleTexts(v);
        return;
    }
    // The combo's level is not read back here; BuildAlarmChanges takes it from LevelIndex.
    for (const Flag& f : flags)
        if (auto* o = option(f.name)) *f.value = o->IsSelected();
    if (auto* o = option("OptTimeRange")) v.timeRange = o->IsSelected();
    if (auto* o = option("OptSaveStop")) v.stopWhenFull = o->IsSelected();
    if (auto* o = option("OptSaveContinue")) v.overwriteWhenFull = o->IsSelected();
    if (auto* e = edit("EdtSensitivity")) v.sensitivity = e->GetText();
    for (size_t i = 0; i < kEdits.size(); ++i)
        if (auto* e = edit(kEdits[i])) v.schedule[i] = e->GetText();
}

// A combo without a selection reports a negative index; that and a missing combo both count as
// level 0.
int CSetAlertGroupUIWnd::LevelIndex() const {
    auto* combo = ControlAs<DuiLib::CComboUI>("CmbDIDOType");
    return combo && combo->GetCurSel() >= 0 ? combo->GetCurSel() : 0;
}

void CSetAlertGroupUIWnd::enable(const std::string& name, bool on) {
    if (DuiLib::CControlUI* control = Control(name)) control->SetEnabled(on);
}

// Only ever switches off, so it has to run after whatever enabled the controls: the groups contain
// the very ones it must keep grey.
void CSetAlertGroupUIWnd::applyAvailability() {
    if (!ioAvailable) DisableDidoControls();
    if (!recordAvailable) enable("OptRecVideo", false);
}

void CSetAlertGroupUIWnd::EnableGroup(int group, bool on) {
    for (const std::string& name : AlarmGroupControls(group))
        enable(name, on);
    applyAvailability();
}

void CSetAlertGroupUIWnd::DisableDidoControls() {
    for (const char* name : {"OptInputEnable", "CmbDIDOType", "OptOutputEnable"})
        enable(name, false);
}

// Works from the widest group to the narrowest, later steps correcting earlier ones, so the order
// must stay. With the alarm, the input and snapshots on but motion off, all is enabled first, then
// the sensitivity goes grey, sending stays on, and the times follow the time range option.
void CSetAlertGroupUIWnd::UpdateEnabledState(const AlarmPageValues& v, bool cloud) {
    if (cloud) return;
    if (!v.alarm) {
        EnableGroup(kAlarmGroupAll, false);
        return;
    }
    EnableGroup(kAlarmGroupAll, true);
    // With no trigger the alarm can never start, so everything but the two trigger switches goes
    // grey.
    if (!v.input && !v.motion) {
        EnableGroup(kAlarmGroupTriggered, false);
        return;
    }
    EnableGroup(kAlarmGroupTriggered, true);
    enable("CmbDIDOType", v.input);
    enable("EdtSensitivity", v.motion);
    EnableGroup(kAlarmGroupSending, v.recordVideo || v.snapshots);
    EnableGroup(kAlarmGroupTimes, v.timeRange);
    // A contact or recording the camera lacks stays off whatever the switches say.
    applyAvailability();
}

void CSetAlertGroupUIWnd::ShowScheduleTexts(const AlarmPageValues& v) {
    for (size_t i = 0; i < kEdits.size(); ++i)
        if (DuiLib::CControlUI* e = Control(kEdits[i])) e->SetText(v.schedule[i]);
}

// Used for the cloud page, where the alarm switch stands alone and is moved by a fixed offset.
// Left and right get the same shift, as do top and bottom, so its size is kept.
void CSetAlertGroupUIWnd::OnWindowInit() {
    DuiLib::CControlUI* control = Control("OptAlertEnable");
    if (!control) return;
    const RECT f = control->GetFloatPos();
    const std::string pos = std::to_string(f.left + kCloudSwitchDx) + "," + std::to_string(f.top + kCloudSwitchDy) +
                            "," + std::to_string(f.right + kCloudSwitchDx) + "," +
                            std::to_string(f.bottom + kCloudSwitchDy);
    control->SetAttribute("pos", pos);
    control->SetFloat(true);
    m_pm.NeedUpdate();
    // Clears the switch without a notification; OnSkinNotify then puts the stored value back if
    // the page has already shown one.
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(control)) option->Selected(false, false);
}

// ---- CSetAlertGroup --------------------------------------------------------------------------------
CSetAlertGroup::CSetAlertGroup(const PageContext& context) : CSettingsPage(kAlarmPageTemplate, context) {}

// The skin is not deleted here, as it frees itself with its window. Detaching keeps it from
// calling a page that is gone.
CSetAlertGroup::~CSetAlertGroup() {
    if (m_pSkin) m_pSkin->DetachPage();
}

// Made afresh for each request from the current context. The pointers are borrowed, so the result
// must not outlive the page.
AlarmTransport CSetAlertGroup::transport() {
    AlarmTransport t;
    t.entry = Context().entry;
    t.window = this;
    t.sheet = Context().sheet;
    t.messenger = &Messenger();
    t.control = Context().control;
    return t;
}

BOOL CSetAlertGroup::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // A page without its camera makes no skin and never reads.
    if (Context().entry) CreatePage();
    return TRUE;
}

// The steps depend on each other: subclassing gives the skin its window, WM_CREATE builds the
// controls in it, and only then can InitControls find them.
bool CSetAlertGroup::CreatePageSkin() {
    m_pSkin = new (std::nothrow) CSetAlertGroupUIWnd(this);
    if (!m_pSkin) {
        failToStart();
        return false;
    }
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_pSkin));
    m_pSkin->Subclass(m_hWnd);
    CREATESTRUCTA cs{};
    // The window existed before the skin took it over, so Windows will not send WM_CREATE again
    // and it is sent by hand.
    if (m_pSkin->SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0) {
        failToStart();
        return false;
    }
    m_pSkin->InitControls(IsCloud());
    return true;
}

// Asks for capabilities on two models only; on others the controls stay ungated.
void CSetAlertGroup::gateCapabilities() {
    const DeviceEntry& entry = *Context().entry;
    const std::string model = EntryModel(entry);
    if (model != "ZEP6720" && model != "ZEP6930") return;
    int32_t parsed = 0;
    const CapabilityFlags flags = ReadCapabilities(entry, CapabilityFlags{{0, 0, 0, 0}}, &parsed);
    if (parsed == -1 || !m_pSkin) return; // no word: nothing is gated
    if (!flags.Has(4)) {
        // The flag is needed besides the greying: without it the next EnableGroup would switch
        // these controls on again.
        m_pSkin->ioAvailable = false;
        m_pSkin->DisableDidoControls();
    }
    if (!flags.Has(8)) {
        m_pSkin->recordAvailable = false;
        if (DuiLib::CControlUI* rec = m_pSkin->Control("OptRecVideo")) rec->SetEnabled(false);
    }
}

BOOL CSetAlertGroup::OnSetActive() {
    if (!Context().entry) return CPropertyPage::OnSetActive();
    // Comes before the values are shown, because UpdateEnabledState there relies on the
    // availability flags.
    gateCapabilities();
    if (Block().loaded) {
        // Values already loaded are shown without asking the camera. Edits that were not applied
        // are replaced by the stored values when the user returns to the page.
        ShowAlarmSettings();
        m_ready = true;
    } else {
        ReadAlarmSettings();
    }
    return CPropertyPage::OnSetActive();
}

LRESULT CSetAlertGroup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SHEET_REFRESH) {
        // Reads from the camera even when the values are already loaded, unlike OnSetActive.
        if (Context().entry) ReadAlarmSettings();
        return 0;
    }
    return CSettingsPage::WindowProc(message, wParam, lParam);
}

bool CSetAlertGroup::ReadDevice() {
    return Context().lan ? AlarmLanGet(transport(), AlarmWindow::Page) : AlarmCloudGet(transport());
}

// A failed read leaves the controls and m_ready as they were. The sheet's buttons come back either
// way.
void CSetAlertGroup::ReadAlarmSettings() {
    W32BeginWaitCursor();
    if (Context().sheet) Context().sheet->DisableButtons();
    if (ReadDevice()) {
        ShowAlarmSettings();
        m_ready = true;
        // Recounts against the controls just filled, which also brings the sheet's Apply button up
        // to date.
        OnAlarmEdited();
    }
    if (Context().sheet) Context().sheet->EnableButtons();
    W32EndWaitCursor();
}

// Throws away pending edits: m_values, the kept copies and the controls all start again from the
// entry's record.
void CSetAlertGroup::ShowAlarmSettings() {
    DeviceEntry& entry = *Context().entry;
    const AlarmRecord& r = Alarm(entry);
    const StoragePolicyValues& policy = StoragePolicy(entry);
    m_values.alarm = AlarmFlag(r.alarmEnable);
    m_previous.alarm = m_values.alarm;
    // The cloud page takes just the alarm flag above; its other values are not refreshed.
    if (Context().lan) {
        AlarmPageValues& v = m_values;
        v.input = AlarmFlag(r.byInput);
        v.level = static_cast<int>(std::strtol(r.inputActiveLevel, nullptr, 10));
        v.output = AlarmFlag(r.outputEnable);
        v.motion = AlarmFlag(r.byMotion);
        v.sensitivity = r.motionSensitivity;
        // The stored texts are kept apart from m_previous, which can hold just the one schedule on
        // show, while changes are worked out for each trigger separately.
        m_storedSensitivity = r.motionSensitivity;
        for (size_t i = 0; i < 4; ++i) {
            m_storedInput[i] = r.inputSchedule[i];
            m_storedMotion[i] = r.motionSchedule[i];
        }
        v.recordVideo = AlarmFlag(r.recordVideo);
        v.snapshots = AlarmFlag(r.takeSnapshots);
        v.stopWhenFull = AlarmFlag(policy.stopOnOutOfSpace);
        v.overwriteWhenFull = AlarmFlag(policy.overwriteOnOutOfSpace);
        v.ftp = AlarmFlag(r.sendByFtp);
        v.email = AlarmFlag(r.sendByEmail);
        // Two stored schedules share one set of fields. Motion wins when it is on, then the input;
        // with neither on, motion's is shown.
        v.schedule = v.motion ? m_storedMotion : v.input ? m_storedInput : m_storedMotion;
        // The record has no such flag: any schedule other than 0:00 to 23:59 is taken as a time
        // range.
        v.timeRange = v.schedule != kAllDay;
        // Must follow the last assignment above, or the missed field would look edited at once.
        m_previous = m_values;
    }
    // Notifications raised by the filling below would otherwise be counted as edits.
    m_ready = false;
    if (m_pSkin) {
        m_pSkin->SyncControls(m_values, true);
        m_pSkin->UpdateEnabledState(m_values, IsCloud());
    }
    m_changes.Clear();
    Block().changed = 0;
    SetModified(FALSE);
    m_ready = true;
}

void CSetAlertGroup::ControlsToValues() {
    if (m_pSkin) m_pSkin->SyncControls(m_values, false);
}

// Prefers the input's schedule, as the user has just touched that trigger, even if motion is on
// too. It only sets m_values, and ShowScheduleTexts has to follow; times typed but not applied are
// lost.
void CSetAlertGroup::ShowInputSchedule() {
    m_values.schedule = m_values.input ? m_storedInput : m_storedMotion;
}

// Same preference as in ShowAlarmSettings: with motion switched off and the input on, the fields
// go back to the input's stored times.
void CSetAlertGroup::ShowMotionSchedule() {
    m_values.schedule = m_values.motion ? m_storedMotion : m_values.input ? m_storedInput : m_storedMotion;
}

// Takes each notification from the skin. A changed option first updates m_values and the greying,
// and the recount of changes comes last.
void CSetAlertGroup::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    const std::string name = msg.pSender ? msg.pSender->GetName() : "";
    if (msg.sType == "windowinit") {
        if (!IsCloud() || !m_pSkin) return;
        m_pSkin->OnWindowInit();
        // The skin's first steps come after the page may have shown its values: the switch then
        // shows the stored value again, so an apply does not send a switch the user never touched.
        if (m_ready)
            if (auto* option = m_pSkin->ControlAs<DuiLib::COptionUI>("OptAlertEnable"))
                option->Selected(m_values.alarm, false);
        return;
    }
    if (msg.sType == "click") {
        if (name == "BtnSetSnap") OpenSnapshotDialog();
        if (name == "BtnSetRecordVideo") OpenRecordDialog();
        if (name == "BtnSetFTP") OpenFtpDialog();
        if (name == "BtnSetEmail") OpenSmtpDialog();
        return;
    }
    if (msg.sType == "selectchanged" && m_pSkin) {
        // A control the skin lacks counts as not selected.
        auto selected = [this](const char* option) {
            auto* o = m_pSkin->ControlAs<DuiLib::COptionUI>(option);
            return o && o->IsSelected();
        };
        auto deselect = [this](const char* option) {
            if (auto* o = m_pSkin->ControlAs<DuiLib::COptionUI>(option)) o->Selected(false, false);
        };
        AlarmPageValues& v = m_values;
        const bool cloud = IsCloud();
        if (name == "OptAlertEnable") {
            v.alarm = selected("OptAlertEnable");
            m_pSkin->UpdateEnabledState(v, cloud);
        } else if (name == "OptInputEnable") {
            v.input = selected("OptInputEnable");
            m_pSkin->UpdateEnabledState(v, cloud);
            ShowInputSchedule();
            m_pSkin->ShowScheduleTexts(v);
        } else if (name == "OptMotionEnable") {
            v.motion = selected("OptMotionEnable");
            m_pSkin->UpdateEnabledState(v, cloud);
            ShowMotionSchedule();
            m_pSkin->ShowScheduleTexts(v);
        } else if (name == "OptAllDay") {
            // Reads the time range option rather than the sender, since the value kept is whether
            // a range applies.
            v.timeRange = selected("OptTimeRange");
            m_pSkin->EnableGroup(kAlarmGroupTimes, false);
        } else if (name == "OptTimeRange") {
            v.timeRange = selected("OptTimeRange");
            m_pSkin->UpdateEnabledState(v, cloud);
            if (v.timeRange) m_pSkin->EnableGroup(kAlarmGroupTimes, true);
        } else if (name == "OptRecVideo" || name == "OptSnapImage") {
            v.recordVideo = selected("OptRecVideo");
            v.snapshots = selected("OptSnapImage");
            m_pSkin->UpdateEnabledState(v, cloud);
            const bool mine = selected(name == "OptRecVideo" ? "OptRecVideo" : "OptSnapImage");
            const bool other = selected(name == "OptRecVideo" ? "OptSnapImage" : "OptRecVideo");
            // Sending stays possible while either kind of capture is on. Turning recording off
            // with snapshots still on gives mine false and other true, so the group keeps the
            // state UpdateEnabledState gave it; with both off it goes grey.
            if (mine || !other) m_pSkin->EnableGroup(kAlarmGroupSending, mine);
        } else if (name == "OptSaveStop") {
            v.stopWhenFull = selected("OptSaveStop");
            // The other option is cleared without a notification, so its flag has to be read back
            // by hand on the next line.
            deselect("OptSaveContinue");
            v.overwriteWhenFull = selected("OptSaveContinue");
        } else if (name == "OptSaveContinue") {
            v.overwriteWhenFull = selected("OptSaveContinue");
            deselect("OptSaveStop");
            v.stopWhenFull = selected("OptSaveStop");
        }
    }
    // Has to follow the branches above: the recount reads the controls, including schedule texts
    // they have just replaced.
    if (msg.sType == "selectchanged" || msg.sType == "textchanged" || msg.sType == "itemselect") OnAlarmEdited();
}

// The list is rebuilt from nothing on each edit, so a switch turned on and off again brings the
// count back to 0 and the page is no longer modified.
void CSetAlertGroup::OnAlarmEdited() {
    if (!m_ready) return;
    const int count = BuildAlarmChanges();
    Block().changed = count > 0 ? 1 : 0;
    SetModified(count > 0 ? TRUE : FALSE);
    if (Context().sheet) Context().sheet->UpdateApplyButton();
}

// Leaves the entry's record alone: the new values go into m_working and m_workingPolicy, which
// must match m_changes when they are sent. Returns the number of changes.
int CSetAlertGroup::BuildAlarmChanges() {
    ControlsToValues();
    m_changes.Clear();
    DeviceEntry& entry = *Context().entry;
    // Starting from full copies lets the fields nobody edited keep their stored values.
    m_working = Alarm(entry);
    m_workingPolicy = StoragePolicy(entry);
    AlarmPageValues& v = m_values;
    const AlarmPageValues& p = m_previous;
    AlarmRecord& w = m_working;
    // One switch may stand for several settings: turning motion on adds both its alarm key and its
    // snapshot key, and writes "on" texts to both fields of the working record.
    auto flag = [this](bool now, bool before, std::initializer_list<uint32_t> keys,
                       std::initializer_list<char*> texts) {
        if (now == before) return;
        for (uint32_t key : keys)
            m_changes.Add(key, YesNo(now));
        for (char* text : texts)
            copyText(text, YesNo(now));
    };
    flag(v.alarm, p.alarm, {IsCloud() ? kAlarmEnableRemoteKey : kAlarmEnableKey}, {w.alarmEnable});
    // The remaining settings are hidden on a cloud page, so none of them may enter the list.
    if (IsCloud()) return m_changes.Count();

    flag(v.input, p.input, {kAlarmByInputKey, kAlarmSnapshotByInputKey}, {w.byInput, w.snapshotByInput});
    v.level = m_pSkin ? m_pSkin->LevelIndex() : v.level;
    if (v.level != p.level) {
        const std::string level = std::to_string(v.level);
        m_changes.Add(kAlarmInputLevelKey, level);
        copyText(w.inputActiveLevel, level);
    }
    flag(v.motion, p.motion, {kAlarmByMotionKey, kAlarmSnapshotByMotionKey}, {w.byMotion, w.snapshotByMotion});
    // A text comparison, so "050" in place of a stored "50" is a change.
    if (v.sensitivity != m_storedSensitivity) {
        m_changes.Add(kAlarmSensitivityKey, v.sensitivity);
        copyText(w.motionSensitivity, v.sensitivity);
    }
    flag(v.output, p.output, {kAlarmOutputEnableKey}, {w.outputEnable});
    flag(v.recordVideo, p.recordVideo, {kAlarmRecordVideoKey}, {w.recordVideo});
    flag(v.snapshots, p.snapshots, {kAlarmTakeSnapshotsKey}, {w.takeSnapshots});
    flag(v.ftp, p.ftp, {kAlarmSendByFtpKey}, {w.sendByFtp});
    flag(v.email, p.email, {kAlarmSendByEmailKey}, {w.sendByEmail});
    // Only the values are overwritten. The edit fields keep their texts, so choosing the time
    // range again brings the typed times back.
    if (!v.timeRange) v.schedule = kAllDay;
    // The page's one schedule goes to every trigger that is on; one that is off keeps its own.
    auto schedule = [this, &v](uint32_t firstKey, const std::array<std::string, 4>& stored, char(*texts)[16]) {
        // Compares field by field, the key being the first one plus the index. With 0:00 to 23:59
        // stored and 8:00 to 18:00 on the page, indexes 0, 2 and 3 are sent and the begin minute
        // is not.
        for (size_t i = 0; i < 4; ++i)
            if (v.schedule[i] != stored[i]) {
                m_changes.Add(firstKey + static_cast<uint32_t>(i), v.schedule[i]);
                copyText(texts[i], v.schedule[i]);
            }
    };
    if (v.motion) schedule(kAlarmMotionScheduleKey, m_storedMotion, w.motionSchedule);
    if (v.input) schedule(kAlarmInputScheduleKey, m_storedInput, w.inputSchedule);
    flag(v.stopWhenFull, p.stopWhenFull, {kLanStopOnOutOfSpace}, {m_workingPolicy.stopOnOutOfSpace});
    flag(v.overwriteWhenFull, p.overwriteWhenFull, {kLanOverwriteOnOutOfSpace},
         {m_workingPolicy.overwriteOnOutOfSpace});
    return m_changes.Count();
}

void CSetAlertGroup::BuildChanges(ChangeList& changes) {
    BuildAlarmChanges();
    for (const PendingChange& change : m_changes)
        changes.Add(change.key, change.value);
}

// Sends what the last BuildAlarmChanges left behind, so that must have run since the last edit.
// The storage policy goes along on the LAN only.
bool CSetAlertGroup::CommitAlarmChanges() {
    return Context().lan ? AlarmLanSet(transport(), AlarmWindow::Page, m_changes, &m_working, &m_workingPolicy)
                         : AlarmCloudSet(transport(), m_changes, m_working);
}

// The list passed in is not used: BuildChanges filled it from m_changes, and the commit sends
// m_changes itself together with the working record.
bool CSetAlertGroup::SendChanges(const ChangeList&) {
    return CommitAlarmChanges();
}

void CSetAlertGroup::refuse(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(kTitleAlarm), kStyleRefused);
}

// Looks at m_values, so ControlsToValues must come first. It stops at the first bad field, so the
// user gets one message at a time; an hour of "24" is refused because 24 is above 23.
bool CSetAlertGroup::CheckAlarmInput() {
    if (IsCloud()) return true;
    const AlarmPageValues& v = m_values;
    auto check = [this](const std::string& text, const AlarmFieldTexts& texts) {
        if (text.empty()) {
            refuse(texts.empty);
            return false;
        }
        if (CheckDigits(text.c_str()) != 0) {
            refuse(texts.notNumber);
            return false;
        }
        if (digitsValue(text) > texts.maximum) {
            refuse(texts.outOfRange);
            return false;
        }
        return true;
    };
    // With all day chosen the typed times are not sent, so they may hold anything.
    if (v.timeRange)
        for (size_t i = 0; i < 4; ++i)
            if (!check(v.schedule[i], kScheduleTexts[i])) return false;
    // The sensitivity is checked whatever the triggers.
    return check(v.sensitivity, kAlarmSensitivityTexts);
}

BOOL CSetAlertGroup::OnApply() {
    if (!Context().entry) return CPropertyPage::OnApply();
    ControlsToValues();
    W32BeginWaitCursor();
    if (!CheckAlarmInput()) {
        W32EndWaitCursor();
        // FALSE tells the property sheet that the apply did not go through, which keeps it open
        // for a correction.
        return FALSE;
    }
    if (BuildAlarmChanges() > 0) {
        CommitAlarmChanges();
        // Whatever the set gave: after a failure the stored values, the edits dropped.
        ShowAlarmSettings();
    }
    W32EndWaitCursor();
    return CPropertyPage::OnApply();
}

// Allows one dialog of each kind; asking again brings the open one to the front.
void CSetAlertGroup::openDialog(AlarmDialog dialog) {
    CWnd*& held = m_dialogs[static_cast<size_t>(dialog)];
    if (held) {
        if (held->m_hWnd) ::SetActiveWindow(held->m_hWnd);
        return;
    }
    if (m_opener) held = m_opener(dialog, *this, *Context().entry);
}

// Must be called when a dialog goes away. Otherwise its slot keeps the old pointer and openDialog
// would not open that kind again.
void CSetAlertGroup::DialogClosed(AlarmDialog dialog) {
    m_dialogs[static_cast<size_t>(dialog)] = nullptr;
}

// Hidden and disabled controls are skipped, so the round depends on what UpdateEnabledState left
// enabled.
void CSetAlertGroup::MoveToNextControl() {
    if (!m_pSkin) return;
    static const std::set<std::string> classes{"EditUI", "ButtonUI", "OptionUI", "CheckBoxUI", "ComboUI"};
    std::vector<DuiLib::CControlUI*> order;
    for (const auto& name : kControls) {
        DuiLib::CControlUI* c = m_pSkin->Control(name);
        if (c && c->IsVisible() && c->IsEnabled() && classes.count(c->GetClass())) order.push_back(c);
    }
    if (order.empty()) return;
    DuiLib::CPaintManagerUI& pm = m_pSkin->GetManager();
    // Stays 0 when the focus is on none of these controls, so the first one gets it. From the last
    // of five, (4 + 1) % 5 leads back to the first.
    size_t next = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == pm.GetFocus()) next = (i + 1) % order.size();
    pm.SetFocus(order[next]);
}

} // namespace pages
