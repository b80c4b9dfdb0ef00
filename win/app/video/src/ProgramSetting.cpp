/*
 * Runs the settings window with its account, folder, play and version pages, opened either from
 * the cloud side or from the LAN window. Settings are loaded into members twice, as current and as
 * loaded values; the controls change the current ones, and OK writes a group only where the two
 * differ. The account page instead sends a request, and its success closes the window and tells
 * the opener. Message boxes and the folder chooser answer later, so the code after them must not
 * expect a result. A LAN window deletes itself when its window is gone, while the other kind
 * belongs to its creator.
 */
#include "video/ProgramSetting.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "afx/FileDialog.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "shell/CloudLogIn.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace {

// A control missing from the skin reads as empty text.
std::string textOf(DuiLib::CControlUI* c) {
    return c ? c->GetText() : std::string();
}

DuiLib::COptionUI* asOption(DuiLib::CControlUI* c) {
    return dynamic_cast<DuiLib::COptionUI*>(c);
}

// The page selectors in page order.
constexpr const char* kPageSelectors[] = {"OptModiUserInfo", "OptSaveDirectory", "OptPlaySet", "OptProgrameVer"};

// The play options and the flag each stands for.
struct PlayOption {
    const char* control;
    bool app::VideoOptions::*member;
};
// This table serves both filling the options on opening and taking their changes, so a new row is
// enough to connect another option to its flag. A selected option stores true as it stands:
// selecting OptCheckLostPackets sets disableCheckLostPackets.
constexpr PlayOption kPlayOptions[] = {
    {"OptCheckLostPackets", &app::VideoOptions::disableCheckLostPackets},
    {"OptCheckWarningPop", &app::VideoOptions::enableShowWarningPop},
    {"OptIntelligentCorrect", &app::VideoOptions::enableIntelligentCorrect},
    {"OptP2POptimization", &app::VideoOptions::enableP2POptimization},
    {"OptAutoByeVideo", &app::VideoOptions::enableAutoByeVideo},
};

// Empty stays empty: a slash alone would turn "no folder" into the root folder, and ChooseFolder
// tests for empty afterwards.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The match is on the exact class name, so a control that reports a name of its own needs an entry
// here to be reached by Tab.
bool takesFocus(const DuiLib::CControlUI* control) {
    static const std::set<std::string> classes{"EditUI", "ButtonUI", "OptionUI", "CheckBoxUI", "ComboUI"};
    return classes.count(control->GetClass()) != 0;
}

void collectFocusable(DuiLib::CControlUI* control, std::vector<DuiLib::CControlUI*>& out) {
    // A hidden or disabled container takes its whole subtree out of the Tab order.
    if (!control || !control->IsVisible() || !control->IsEnabled()) return;
    // Parents come before their children and siblings in skin order, which becomes the order in
    // which Tab visits them.
    if (takesFocus(control)) out.push_back(control);
    for (int i = 0; i < control->GetCount(); ++i)
        collectFocusable(control->GetItemAt(i), out);
}

// The window the LAN opener made (one LAN device window exists at a time).
CProgramSetting* g_lanWindow = nullptr;

} // namespace

namespace app {
std::string ProgramVersionText() {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", kProgramVersionMajor, kProgramVersionMinor, kProgramVersionBuild);
    return text;
}
} // namespace app

// ---- Pages and the builder callback --------------------------------------------------------------------------
CSettingsPageUI::CSettingsPageUI(const char* skinFile) {
    DuiLib::CDialogBuilder builder;
    // Built without a manager: the page skin's Window attributes are not the window's.
    if (DuiLib::CControlUI* page = builder.Create(skinFile, "", nullptr, nullptr)) Add(page);
}

// Each custom element name in the skin yields a new page control; null says that the name is none
// of these.
DuiLib::CControlUI* CDialogBuilderCallbackEx::CreateControl(const std::string& name) {
    if (name == "ModiUserInfo") return new ModiUserInfoUI;
    if (name == "SaveDirectory") return new SaveDirectoryUI;
    if (name == "PlaySet") return new PlaySetUI;
    if (name == "ProgrameVersion") return new ProgrameVerUI;
    return nullptr;
}

// ---- CProgramSetting ------------------------------------------------------------------------------------------
CProgramSetting::CProgramSetting(CWnd* parent) : CAccountDialog("CProgramSetting", kBoxProgramSetting, parent) {}

CProgramSetting::~CProgramSetting() {
    // Clearing the pointer here keeps LanProgramSetting from handing out a deleted window and lets
    // the LAN side open a new one.
    if (g_lanWindow == this) g_lanWindow = nullptr;
}

CSkinWnd* CProgramSetting::CreateSkinWindow() {
    return new CProgramSettingUIWnd(this, Spec());
}

DuiLib::CControlUI* CProgramSetting::PageControl(const std::string& name) const {
    CSkinWnd* skin = GetSkinWindow();
    // Null before the skin window exists or when the name is unknown, so users of the result have
    // to test it.
    return skin ? skin->GetManager().FindControl(name) : nullptr;
}

int32_t CProgramSetting::ShownPage() const {
    auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Control("switch"));
    // -1 matches no page, so OK saves nothing when the tab control is missing.
    return tabs ? tabs->GetCurSel() : -1;
}

app::VideoOptions CProgramSetting::ReadVideoOptions(const std::string& configPath) const {
    return app::ReadVideoOptions(configPath, app::SettingsReader::ProgramSetting);
}

void CProgramSetting::WriteVideoOptions(const std::string& configPath) const {
    app::WriteVideoOptions(configPath, m_options);
}

// Fills the current values and their loaded twins from one reading. SaveFolderPage and
// SavePlayPage compare the two, so a new setting needs both or its changes go unnoticed.
void CProgramSetting::LoadSettings() {
    char folder[MAX_PATH]{};
    GetModuleDirectory(folder, sizeof folder);
    m_strProgramFolder = folder;
    const app::ProgramSettings s = app::LoadProgramSettings(app::SettingsReader::ProgramSetting);
    m_strConfigPath = s.configPath;
    m_strSnapPath = m_strLoadedSnapPath = s.snapPath;
    m_strRecPath = s.recPath;
    m_nRecTimeLen = m_nLoadedRecTimeLen = s.recTimeLength;
    m_strRecTimeLen = std::to_string(s.recTimeLength);
    m_nHintCapture = m_nLoadedHintCapture = s.hintCapture;
    m_nFluency = m_nLoadedFluency = s.fluency;
    m_nShowStyle = m_nLoadedShowStyle = s.showStyle;
    m_options = m_loadedOptions = s.options;
}

void CProgramSetting::OnInitSkinDialog() {
    // The members have to be loaded before the controls below are filled from them.
    LoadSettings();
    if (DuiLib::CControlUI* c = PageControl("EditSnapPath")) c->SetText(m_strSnapPath);
    if (DuiLib::CControlUI* c = PageControl("EditRecTimeLen")) c->SetText(m_strRecTimeLen);
    m_bAccountChanged = false;
    if (auto* o = asOption(PageControl("OptHintCapture"))) o->Selected(m_nHintCapture != 0, false);
    if (auto* o = asOption(PageControl("OptVideoFluency"))) o->Selected(m_nFluency != 0, false);
    for (const PlayOption& p : kPlayOptions)
        if (auto* o = asOption(PageControl(p.control))) o->Selected(m_options.*p.member, false);
    if (DuiLib::CControlUI* c = PageControl("TextVersion")) c->SetText(app::ProgramVersionText());
    // The box owner, the focus on OK and the window centred on its parent.
    CAccountDialog::OnInitSkinDialog();
}

void CProgramSetting::OnSkinWindowInit() {
    // A window opened from the cloud side keeps the skin's own first page and all its options.
    if (!m_bLanMode) return;
    // No account without a cloud log-in: the folder page comes first.
    if (DuiLib::CControlUI* c = Control("OptModiUserInfo")) c->SetVisible(false);
    // Selecting the option does not turn the page in this class, because pages turn on focus;
    // showPage therefore has to follow.
    if (auto* o = asOption(Control("OptSaveDirectory"))) o->Selected(true, false);
    showPage(PageFolder);
    if (DuiLib::CControlUI* c = PageControl("OptAutoByeVideo")) c->SetVisible(false);
}

void CProgramSetting::showPage(int32_t page) {
    m_nCurPage = page;
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Control("switch"))) tabs->SelectItem(page);
}

void CProgramSetting::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::string name = msg.pSender->GetName();
    // Pages turn when their selector gets the focus, not when its selection changes.
    if (msg.sType == "setfocus") {
        for (int32_t page = 0; page < 4; ++page)
            if (name == kPageSelectors[page]) {
                // The list is set from the member each time the play page is opened, so a choice
                // not yet saved is shown again.
                if (page == PagePlay)
                    if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(PageControl("ComboSowStyle")))
                        combo->SelectItem(m_nShowStyle, false);
                showPage(page);
            }
        return;
    }
    // Changes go to the members alone; nothing is stored until OK, so closing the window drops
    // them.
    if (msg.sType == "selectchanged") {
        auto* option = asOption(msg.pSender);
        if (!option) return;
        const bool on = option->IsSelected();
        if (name == "OptHintCapture") m_nHintCapture = on ? 1 : 0;
        if (name == "OptVideoFluency") m_nFluency = on ? 1 : 0;
        for (const PlayOption& p : kPlayOptions)
            if (name == p.control) m_options.*p.member = on;
        return;
    }
    if (msg.sType == "itemselect" && name == "ComboSowStyle") {
        if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(msg.pSender)) m_nShowStyle = combo->GetCurSel();
    }
}

bool CProgramSetting::OnSkinClick(const std::string& name) {
    if (name == "BtnClose" || name == "BtnCancel") {
        closeWindow();
        return true;
    }
    if (name == "BtnSnapBrowse") {
        ChooseFolder();
        return true;
    }
    if (name == "BtnOK") {
        // The version page has nothing to save, so OK merely closes. On the other pages the
        // command is posted, and OnOK runs after this click has been handled.
        if (ShownPage() == PageVersion)
            closeWindow();
        else
            PostMessage(WM_COMMAND, IDOK, 0);
        return true;
    }
    return false;
}

// A LAN window may already have deleted itself when this returns, so callers must not touch any
// member afterwards.
void CProgramSetting::closeWindow() {
    SendMessage(WM_CLOSE); // modeless: the window goes
}

BOOL CProgramSetting::PreTranslateMessage(MSG* msg) {
    // Keys go to the window with the focus, which can be a child such as an edit field, so the
    // root window is compared as well.
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    if (msg->message == WM_KEYDOWN && mine && msg->wParam == VK_TAB) {
        const int32_t page = ShownPage();
        // On the account and folder pages Tab circles among the page's own controls. On the others
        // it goes straight to CSkinDialog, past CAccountDialog's handling.
        if (page == PageAccount || page == PageFolder) {
            moveFocusInsidePage();
            return TRUE;
        }
        return CSkinDialog::PreTranslateMessage(msg); // the other pages: the class library's Tab
    }
    return CAccountDialog::PreTranslateMessage(msg);
}

void CProgramSetting::moveFocusInsidePage() {
    auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Control("switch"));
    CSkinWnd* skin = GetSkinWindow();
    if (!tabs || !skin) return;
    std::vector<DuiLib::CControlUI*> order;
    // Only the tab item on show is searched, so Tab does not leave the page.
    collectFocusable(tabs->GetItemAt(tabs->GetCurSel()), order);
    if (order.empty()) return;
    DuiLib::CPaintManagerUI& pm = skin->GetManager();
    // If the focus is on none of these controls, the first one gets it. Otherwise the next one
    // does, with wrap-around: of three controls, index 2 leads to (2 + 1) % 3 = 0.
    size_t next = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == pm.GetFocus()) next = (i + 1) % order.size();
    pm.SetFocus(order[next]);
}

void CProgramSetting::readEditTexts() {
    m_strOldPwd = textOf(PageControl("EditOldPwd"));
    m_strNewPwd = textOf(PageControl("EditNewPwd"));
    m_strConfirmNewPwd = textOf(PageControl("EditConfirmNewPwd"));
    m_strEmail = textOf(PageControl("EditEmail"));
    // Without this field the loaded folder is kept; an empty text would otherwise count as a
    // changed folder.
    if (PageControl("EditSnapPath")) m_strSnapPath = textOf(PageControl("EditSnapPath"));
    m_strRecTimeLen = textOf(PageControl("EditRecTimeLen"));
}

void CProgramSetting::OnOK() {
    // The saving functions work on members, so the edit fields have to be read before any of them
    // runs.
    readEditTexts();
    const int32_t page = ShownPage();
    if (page == PageAccount && !m_bLanMode) {
        ChangeAccount(); // the window stays: a success closes it when its box is confirmed
        return;
    }
    // On the version page, and on the account page in LAN mode, OK does nothing.
    if (page != PageFolder && page != PagePlay) return;
    // Either page saves both, since the user may have changed one and then turned to the other.
    // Separate variables make both run, where a joined && would skip the second; the window closes
    // only if both succeed.
    const bool folderSaved = SaveFolderPage();
    const bool playSaved = SavePlayPage(); // also after a failed folder save
    if (folderSaved && playSaved) closeWindow();
}

bool CProgramSetting::ChangeAccount() {
    const app::AccountChangeInput in{m_strOldPwd, m_strNewPwd, m_strConfirmNewPwd, m_strEmail};
    // Any refused field stops the change here, before a request is made.
    if (const uint32_t refused = app::AccountChangeInputTextId(in)) {
        box(refused, LoadResString(app::kTitleAccountChange) + LoadResString(119), app::kBoxWarning);
        return false;
    }
    // The request runs in this thread, and the window does not react until it returns.
    W32BeginWaitCursor();
    const app::AccountOutcome outcome = app::ChangeAccountInfo(in, m_strSessionId);
    W32EndWaitCursor();
    // No request was made, so there is no outcome to show and the window simply stays.
    if (!outcome.requestMade) return false;
    if (!outcome.succeeded) {
        boxText(outcome.text, outcome.caption, outcome.style);
        return false;
    }
    // WindowProc reads this flag at WM_DESTROY, so it is set before the box that leads to the
    // closing is shown.
    m_bAccountChanged = true;
    // Confirming the box closes this window, which tells its frame to log out.
    boxText(outcome.text, outcome.caption, outcome.style, kActionCloseSettings);
    return true;
}

bool CProgramSetting::SaveFolderPage() {
    const std::string caption = LoadResString(119);
    // An empty length is no error: the number held before stays in force.
    if (!m_strRecTimeLen.empty()) {
        if (CheckDigits(m_strRecTimeLen.c_str()) != 0) {
            box(app::kTextRecordLengthNotNumber, caption, app::kBoxWarning);
            return false;
        }
        const long long minutes = std::strtoll(m_strRecTimeLen.c_str(), nullptr, 10);
        // Longer lengths are capped, not refused: "3000000000" becomes 2147483647. strtoll itself
        // stops at its largest value, so even longer digit strings end at the same cap.
        m_nRecTimeLen = minutes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(minutes);
    }
    // A typed folder gets its separator too: the file names are appended to it as they stand.
    m_strSnapPath = withSlash(m_strSnapPath);
    // With nothing changed, the folders are not checked either, so a missing folder does not keep
    // the window open.
    if (m_strSnapPath == m_strLoadedSnapPath && m_nRecTimeLen == m_nLoadedRecTimeLen &&
        m_nHintCapture == m_nLoadedHintCapture)
        return true;
    if (!FileExists(m_strSnapPath.c_str()) || !FileExists(m_strRecPath.c_str())) {
        box(app::kTextBadPath, caption, app::kBoxWarning);
        return false;
    }
    // Snapshots and recordings share one folder from here on.
    m_strRecPath = m_strSnapPath;
    if (!app::WriteFolderSettings(m_strSnapPath, m_nRecTimeLen, m_nHintCapture)) {
        box(app::kTextSaveFailed, caption, app::kBoxWarning);
        return false;
    }
    // The loaded values follow only after a successful write, so a failed save is tried again at
    // the next OK. If just the play page fails, the folder settings are not written a second time.
    m_strLoadedSnapPath = m_strSnapPath;
    m_nLoadedRecTimeLen = m_nRecTimeLen;
    m_nLoadedHintCapture = m_nHintCapture;
    return true;
}

bool CProgramSetting::SavePlayPage() {
    // The play settings are compared and stored as a pair, apart from the options further down,
    // which go to the configuration file.
    if (m_nFluency != m_nLoadedFluency || m_nShowStyle != m_nLoadedShowStyle) {
        if (!app::WritePlaySettings(m_nFluency, m_nShowStyle)) {
            box(app::kTextSaveFailed, LoadResString(119), app::kBoxWarning);
            return false; // config.ini is not written either
        }
        m_nLoadedFluency = m_nFluency;
        m_nLoadedShowStyle = m_nShowStyle;
    }
    if (m_options != m_loadedOptions) {
        WriteVideoOptions(m_strConfigPath);
        m_loadedOptions = m_options;
    }
    return true;
}

void CProgramSetting::ChooseFolder() {
    auto chooser =
        std::make_shared<CFolderDialog>(LoadResString(app::kTextChooseFolder).c_str(), m_strSnapPath.c_str(), this);
    // A weak reference does not keep the window alive; it merely shows in the answer whether
    // m_life still exists.
    std::weak_ptr<int> life = m_life;
    // The chooser lives until its answer; the window may have gone by then.
    chooser->DoModal([this, chooser, life](INT_PTR result) {
        // The life test has to come before any member is used, because the captured window pointer
        // may be stale by then.
        if (result != IDOK || life.expired()) return;
        const std::string folder = withSlash(chooser->GetPathName());
        if (folder.empty()) return;
        // The choice is held in the members and shown in the field; it is stored when OK reaches
        // SaveFolderPage.
        m_strSnapPath = m_strRecPath = folder;
        if (DuiLib::CControlUI* c = PageControl("EditSnapPath")) c->SetText(folder);
    });
}

void CProgramSetting::box(uint32_t text, const std::string& caption, uint32_t style) {
    boxText(LoadResString(text), caption, style);
}

void CProgramSetting::boxText(const std::string& text, const std::string& caption, uint32_t style, int32_t action) {
    auto* hint = new CMessageHint(this);
    hint->m_nOwnerKind = kBoxProgramSetting;
    hint->m_nAction = action;
    if (!hint->Create(266, this)) return;
    hint->ShowMessage(nullptr, text, caption, style);
}

LRESULT CProgramSetting::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The opener is looked up while the window still exists, before the base class handles the
    // message. Posting lets the frame act after this destruction instead of in the middle of it.
    if (message == WM_DESTROY && m_bAccountChanged)
        if (const HWND frame = OpenerWindow()) ::PostMessageA(frame, WM_PROGRAM_SETTING_CLOSED, 1, 0);
    return CAccountDialog::WindowProc(message, wParam, lParam);
}

void CProgramSetting::PostNcDestroy() {
    // A slot that owns this window deletes it here; nothing of it may be used after.
    std::function<void()> gone = std::move(m_onGone);
    // The flag is copied while the object surely exists, since the callback may delete it. A
    // window owned by such a slot must have the flag off, or it would be deleted twice.
    const bool deleteSelf = m_bDeleteSelf;
    CAccountDialog::PostNcDestroy();
    // The callback was moved into a local, so it stays valid while running even if it deletes this
    // window.
    if (gone) gone();
    if (deleteSelf) delete this;
}

// ---- Opening ----------------------------------------------------------------------------------------------

std::unique_ptr<CSkinDialog> MakeProgramSettingWindow(CWnd* parent, bool fromLanWindow) {
    // The caller owns this window, so the flag for deleting itself is not set here.
    auto window = std::make_unique<CProgramSetting>(parent);
    window->m_bLanMode = fromLanWindow;
    // In LAN mode no session id is needed, as OnOK never sends an account change there.
    if (!fromLanWindow) window->m_strSessionId = app::Session().sessionId;
    return window;
}

bool OpenProgramSettingFromLan(CLocalFrame& frame) {
    // One LAN window at a time: a second call is refused, and ActivateProgramSettingFromLan brings
    // the open one forward.
    if (g_lanWindow) return false;
    auto* window = new CProgramSetting(&frame);
    window->m_bLanMode = true;
    window->m_bModeless = true;
    window->m_bDeleteSelf = true;
    // The callback keeps the handle, not the frame reference, because the frame may be destroyed
    // before it runs. It then looks the frame up again and, if there is none, clears the open flag
    // itself.
    const HWND frameWindow = frame.GetSafeHwnd();
    window->m_onGone = [frameWindow] {
        CWnd* w = frameWindow && ::IsWindow(frameWindow) ? CWnd::FromHandlePermanent(frameWindow) : nullptr;
        if (auto* f = dynamic_cast<CLocalFrame*>(w))
            f->ProgramSettingClosed();
        else
            app::Lan().programSettingOpen = false; // the frame went first, its owned windows with it
    };
    if (!window->Create(window->Spec().templateId, &frame)) {
        window->m_onGone = nullptr;
        if (!window->GetSafeHwnd()) delete window;
        return false;
    }
    window->ShowWindow(SW_SHOW);
    // The pointer is set only once creation has succeeded; the destructor takes it back.
    g_lanWindow = window;
    return true;
}

void ActivateProgramSettingFromLan() {
    if (g_lanWindow && g_lanWindow->GetSafeHwnd()) ::SetActiveWindow(g_lanWindow->GetSafeHwnd());
}

// Null while no LAN settings window is open. The pointer is borrowed and ends with the window, so
// it should be asked for anew each time.
CProgramSetting* LanProgramSetting() {
    return g_lanWindow;
}
