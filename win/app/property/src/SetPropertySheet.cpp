/*
 * Runs the device settings window: an MFC property sheet whose frame, tabs and buttons are drawn
 * by a DuiLib skin subclassed onto the same window handle. Messages reach the skin first and then
 * the sheet; the skin turns clicks and tab choices into calls on the sheet, which shows, applies
 * or refreshes its pages. The two objects point at each other and either may go first, so each
 * cuts the link when it ends. The skin's closing buttons pass through ConfirmClose, which may ask,
 * and then OnClose, which closes the owning properties window too. Tabs are to be added before the
 * window exists, because OnInitDialog and OnWindowInit read them.
 */
#include "property/SetPropertySheet.h"

#include <cstdio>

#include "lists/AppMessages.h"
#include "lists/BusyBracket.h"
#include "lists/LocalFrame.h"
#include "pages/PageTexts.h"
#include "pages/SetDeviceMaintain.h"
#include "pages/SetWiFi.h"
#include "property/DeviceProperty.h"
#include "shell/AppExports.h"
#include "shell/DeviceGates.h"
#include "shell/SkinWindows.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"

namespace property {

namespace {

// Raised in the constructors and lowered in the destructors, so Alive() shows whether a closed
// window really freed its object.
int g_sheetsAlive = 0;
int g_skinsAlive = 0;

// Returns a reference to a static local, so SetMaintenanceAction can replace the default and
// RunBoxAction sees the new one at its next call.
CSetPropertySheet::MaintenanceAction& maintenanceAction() {
    static CSetPropertySheet::MaintenanceAction action = pages::RunMaintenanceAction;
    return action;
}

// Keeps at most width chars: a 130-char caption cut to 127 loses its last three, and a shorter
// text comes back whole.
std::string cut(const std::string& text, size_t width) {
    return text.size() > width ? text.substr(0, width) : text;
}

// The buttons ShowPage turns off while a page loads. BtnClose is not in the list and keeps its
// state.
const char* const kButtons[] = {"BtnRefresh", "BtnOK", "BtnCancel", "BtnApply"};

} // namespace

// These are the only names CSetPropertySheetUIWnd::Control can find. A control used elsewhere in
// the sheet has to be added here, or its lookup gives nullptr and the caller quietly skips it.
const std::vector<std::string>& SheetControlNames() {
    static const std::vector<std::string> names{"TxtCaption", "TxtDeviceNo", "OptNameAndStatus", "OptVideo",
                                                "OptAudio",   "OptDateTime", "OptEthernet",      "OptWiFi",
                                                "OptAlert",   "OptMaintain", "BtnRefresh",       "BtnOK",
                                                "BtnCancel",  "BtnApply",    "BtnClose",         "PropertyMain"};
    return names;
}

// ---- The skin window ------------------------------------------------------------------------------------
CSetPropertySheetUIWnd::CSetPropertySheetUIWnd(CSetPropertySheet* sheet) : m_pSheet(sheet) {
    ++g_skinsAlive;
}

CSetPropertySheetUIWnd::~CSetPropertySheetUIWnd() {
    --g_skinsAlive;
}

int CSetPropertySheetUIWnd::Alive() {
    return g_skinsAlive;
}

DuiLib::CControlUI* CSetPropertySheetUIWnd::Control(const std::string& name) const {
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second;
}

// Needs the skin already attached to the paint manager. A missing control is reported once and
// stored as nullptr, so later lookups treat it like an unknown name and callers need one null test
// for both.
void CSetPropertySheetUIWnd::FindControls() {
    for (const std::string& name : SheetControlNames()) {
        DuiLib::CControlUI* control = m_pm.FindControl(name);
        if (!control) std::fprintf(stderr, "%s: no control named \"%s\"\n", kSheetSkinFile, name.c_str());
        m_controls[name] = control;
    }
}

// Switches between the full window and a small title strip, keeping the top left corner where it
// is. Size and control positions are saved before the window shrinks, because the resize lets the
// skin lay itself out again.
void CSetPropertySheetUIWnd::ToggleCollapsed() {
    DuiLib::CControlUI* caption = Control("TxtCaption");
    DuiLib::CControlUI* close = Control("BtnClose");
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    if (!m_bCollapsed) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // The style set in OnInitDialog has no caption or frame, so the client size can later be
        // given back to SetWindowPos as the window size.
        m_savedSize = SIZE{client.right - client.left, client.bottom - client.top};
        if (caption) m_savedCaption = caption->GetPos();
        if (close) m_savedClose = close->GetPos();
        m_bCollapsed = true;
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, kCollapsedWidth, kCollapsedHeight,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (caption) {
            RECT r = m_savedCaption;
            r.right = 220;
            caption->SetPos(r);
        }
        if (close) {
            RECT r = m_savedClose;
            // Moves the close button to the strip's right end with its width kept: one spanning
            // 600 to 620 is 20 wide and goes to 215 to 235.
            const LONG width = r.right - r.left;
            r.right = 235;
            r.left = 235 - width;
            close->SetPos(r);
        }
    } else {
        m_bCollapsed = false;
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, m_savedSize.cx, m_savedSize.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (caption) caption->SetPos(m_savedCaption);
        if (close) close->SetPos(m_savedClose);
    }
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Sees the sheet's messages before MFC does. What neither this switch nor the paint manager
// handles goes on through CWindowWnd to the window procedure that was there before subclassing,
// which is how WM_CLOSE and WM_COMMAND reach the sheet.
LRESULT CSetPropertySheetUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE: {
        m_pm.Init(m_hWnd);
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* root = builder.Create(kSheetSkinFile, "", nullptr, &m_pm);
        if (!root) {
            // The builder dies with this block, so its fault is kept in the member for
            // OnInitDialog to print after seeing the -1.
            m_fault = builder.GetLastFault();
            return -1;
        }
        const SIZE size = m_pm.GetInitSize();
        if (size.cx > 0 && size.cy > 0)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        return 0;
    }
    case WM_SIZE: {
        const SIZE corner = m_pm.GetRoundCorner();
        // The region's right and bottom edges are exclusive, hence the client size plus one.
        // Windows owns the region once SetWindowRgn has taken it, so it is not deleted here.
        if (wParam != SIZE_MINIMIZED && corner.cx != 0 && corner.cy != 0) {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            ::SetWindowRgn(m_hWnd,
                           ::CreateRoundRectRgn(0, 0, client.right + 1, client.bottom + 1, corner.cx, corner.cy), TRUE);
        }
        break;
    }
    case WM_NCHITTEST: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &pt);
        return DuiLib::SkinCaptionHitTest(m_pm, pt, DuiLib::DialogCaptionExemptions());
    }
    case WM_NCLBUTTONDBLCLK:
        // Handled here and not passed on, because the default action for a double click on the
        // caption is to maximise the window.
        if (wParam == HTCAPTION) {
            ToggleCollapsed();
            return 0;
        }
        break;
    // Skips the default handling, which would draw a standard title bar over the skin.
    // Deactivation has to answer TRUE or Windows would not let the activation change. A minimised
    // window takes the default way.
    case WM_NCACTIVATE:
        if (::IsIconic(m_hWnd)) break;
        return wParam ? FALSE : TRUE;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CSetPropertySheetUIWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (!m_pSheet) return;
    if (msg.sType == "windowinit") {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // Sends the current size through HandleMessage first, so that the window region and the
        // skin's layout are settled before OnWindowInit reads the position of PropertyMain.
        SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        m_pSheet->OnWindowInit();
    } else if (msg.sType == "selectchanged" && msg.pSender && msg.wParam == 1) {
        m_pSheet->OnSelectChanged(msg.pSender->GetName());
    } else if (msg.sType == "click" && msg.pSender) {
        m_pSheet->OnSkinClick(msg.pSender->GetName());
    }
}

// The skin's last call: it owns itself and is deleted here. The sheet's pointer is cleared only if
// it still names this skin.
void CSetPropertySheetUIWnd::OnFinalMessage(HWND) {
    if (m_pSheet && m_pSheet->m_pSkin == this) m_pSheet->m_pSkin = nullptr;
    delete this;
}

// ---- The sheet ------------------------------------------------------------------------------------------
CSetPropertySheet::CSetPropertySheet(const std::string& caption, CWnd* owner)
    : CPropertySheet(cut(caption, 127).c_str(), owner, 0), m_pOwner(owner), m_strCaption(cut(caption, 127)) {
    ++g_sheetsAlive;
}

// The sheet can be deleted while the skin still has its final message to handle; detaching keeps
// the skin from reaching back into a deleted sheet.
CSetPropertySheet::~CSetPropertySheet() {
    --g_sheetsAlive;
    if (m_pSkin) m_pSkin->DetachSheet();
}

int CSetPropertySheet::Alive() {
    return g_sheetsAlive;
}

void CSetPropertySheet::SetMaintenanceAction(MaintenanceAction action) {
    maintenanceAction() = std::move(action);
}

void CSetPropertySheet::SetDevice(bool cloud, DeviceEntry* entry, const std::string& serial) {
    m_bCloud = cloud;
    m_pEntry = entry;
    m_strSerial = cut(serial, 63);
}

// A tab without a page is still recorded, so tab indexes keep their meaning. PageAt gives nullptr
// for it, firstShownIndex steps over it and OnInitDialog disables its option.
void CSetPropertySheet::AddTab(PageKind kind, pages::CSettingsPage* page) {
    m_tabs.push_back({kind, page});
    if (page) AddPage(page);
    // The Wi-Fi page's scan dialog disables the sheet while it is open, as the option dialogs do.
    if (auto* wifi = kind == PageKind::WiFi ? dynamic_cast<pages::CSetWiFi*>(page) : nullptr)
        wifi->SetSheetChildren(this);
}

pages::CSettingsPage* CSetPropertySheet::PageAt(int index) const {
    return index >= 0 && index < static_cast<int>(m_tabs.size()) ? m_tabs[static_cast<size_t>(index)].page : nullptr;
}

int CSetPropertySheet::firstShownIndex() const {
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].page) return static_cast<int>(i);
    return -1;
}

DuiLib::CControlUI* CSetPropertySheet::Control(const std::string& name) const {
    return m_pSkin ? m_pSkin->Control(name) : nullptr;
}

BOOL CSetPropertySheet::CreateSheet(CWnd* owner) {
    m_pOwner = owner;
    m_hOwner = owner ? owner->GetSafeHwnd() : nullptr;
    return Create(owner, WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_VISIBLE, 0);
}

// The nothrow form turns a failed allocation into nullptr, which OnInitDialog tests.
CSetPropertySheetUIWnd* CSetPropertySheet::CreateSkinWindow() {
    return new (std::nothrow) CSetPropertySheetUIWnd(this);
}

// The base class builds the native sheet first, then the skin is laid over it. The skin's controls
// can be used only after WM_CREATE has loaded the skin and FindControls has filled the map, so
// every Control call stands below those steps.
BOOL CSetPropertySheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    m_hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : nullptr;
    m_pSkin = CreateSkinWindow();
    auto failToStart = [] {
        ::MessageBoxA(nullptr, LoadResString(kTextInitFailed).c_str(), LoadResString(kTextError).c_str(), MB_OK);
        ::ExitProcess(static_cast<UINT>(-1));
    };
    if (!m_pSkin) {
        failToStart();
        return FALSE; // only reached when the exit is intercepted
    }
    // The caption is the skin's.
    ::SetWindowTextA(m_hWnd, "");
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_pSkin));
    // The window exists already and its real WM_CREATE has passed, so the skin is sent one by hand
    // to make it load. The structure is only a placeholder, as the skin's handler does not read
    // it.
    m_pSkin->Subclass(m_hWnd);
    CREATESTRUCTA cs{};
    if (m_pSkin->SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0) {
        std::fprintf(stderr, "skin window %s: %s\n", kSheetWindowClass, m_pSkin->GetFault().text().c_str());
        failToStart();
        return FALSE;
    }
    m_pSkin->FindControls();
    if (DuiLib::CControlUI* line = Control("TxtDeviceNo")) line->SetText(m_strCaption);
    // The Wi-Fi tab of the models whose capability word says whether they have Wi-Fi.
    if (m_pEntry && (IsModel(m_pEntry->platform, "ZEP6720") || IsModel(m_pEntry->platform, "ZEP6930"))) {
        // flags[1] starts at 0, so the Wi-Fi option is enabled only if the parsed word sets that
        // element. Other models skip this test and keep the skin's own state.
        int32_t flags[4] = {1, 0, 0, 0};
        ParseFlagWord(m_pEntry->hwCaps, flags);
        if (DuiLib::CControlUI* wifi = Control("OptWiFi")) wifi->SetEnabled(flags[1] != 0);
    }
    // A tab whose page the program lacks cannot be chosen.
    for (const Tab& tab : m_tabs)
        if (!tab.page)
            if (DuiLib::CControlUI* option = Control(InfoOf(tab.kind).option)) option->SetEnabled(false);
    ::SetWindowLongA(m_hWnd, GWL_STYLE,
                     WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX |
                         WS_MAXIMIZEBOX);
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, 0);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // The native tab control and buttons are hidden and not destroyed, because CPropertySheet goes
    // on using its tab control to switch pages.
    for (int id : {AFX_IDC_TAB_CONTROL, IDOK, IDCANCEL, ID_APPLY_NOW})
        if (CWnd* native = GetDlgItem(id)) native->ShowWindow(SW_HIDE);
    RegisterBoxOwner(m_hWnd, this);
    return TRUE;
}

// Runs when the skin reports that its window is ready. The page area must be set before ShowPage,
// which places the page by it.
void CSetPropertySheet::OnWindowInit() {
    if (DuiLib::CControlUI* main = Control("PropertyMain")) {
        RECT area = main->GetPos();
        // Insets the skin's area on three sides: 100, 50, 500, 400 (left, top, right, bottom)
        // becomes 110, 55, 495, 400.
        area.left += 10;
        area.top += 5;
        area.right -= 5;
        SetPageArea(area);
    }
    if (m_bCloud)
        for (const char* hidden : {"OptDateTime", "OptEthernet", "OptWiFi", "OptMaintain"})
            if (DuiLib::CControlUI* option = Control(hidden)) option->SetVisible(false);
    const int first = firstShownIndex();
    if (first >= 0) {
        if (auto* option =
                dynamic_cast<DuiLib::COptionUI*>(Control(InfoOf(m_tabs[static_cast<size_t>(first)].kind).option)))
            option->Selected(true, false);
        ShowPage(first);
    }
    UpdateApplyButton();
    DuiLib::CControlUI* caption = Control("TxtCaption");
    DuiLib::CControlUI* nameOption = Control("OptNameAndStatus");
    if (caption && nameOption) caption->SetText(nameOption->GetUserData());
}

// Maps the option's name back to a tab, sets the heading from the option's user data and shows the
// page. A name that belongs to no tab changes nothing.
void CSetPropertySheet::OnSelectChanged(const std::string& option) {
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (option != InfoOf(m_tabs[i].kind).option) continue;
        DuiLib::CControlUI* caption = Control("TxtCaption");
        DuiLib::CControlUI* chosen = Control(option);
        if (caption && chosen) caption->SetText(chosen->GetUserData());
        ShowPage(static_cast<int>(i));
        return;
    }
}

// Does nothing for an index out of range, a tab without a page or a sheet without a window. The
// active index is set before the page is activated, so code run by the activation already sees the
// new one.
void CSetPropertySheet::ShowPage(int index) {
    pages::CSettingsPage* page = PageAt(index);
    if (!page || !m_hWnd) return;
    m_nActiveIndex = index;
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    DisableButtons();
    // The page's activation runs once: the switch runs it, a page already shown runs it again here.
    if (GetActivePage() == page)
        static_cast<CPropertyPage*>(page)->OnSetActive();
    else
        SetActivePage(page);
    if (page->GetSafeHwnd()) {
        const RECT area = GetPageArea();
        ::SetWindowPos(page->GetSafeHwnd(), nullptr, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(page->GetSafeHwnd(), nullptr, TRUE);
    }
    EnableButtons();
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void CSetPropertySheet::setButtonsEnabled(bool enable) {
    for (const char* name : kButtons)
        if (DuiLib::CControlUI* button = Control(name)) button->SetEnabled(enable);
}

void CSetPropertySheet::DisableButtons() {
    setButtonsEnabled(false);
}

void CSetPropertySheet::EnableButtons() {
    setButtonsEnabled(true);
    // Apply was just enabled with the others; this sets it back to whether there is anything to
    // apply.
    UpdateApplyButton();
}

// Looks only at the records EditedRecords names. Without an entry nothing counts as edited, so
// Apply stays off and closing does not ask.
bool CSetPropertySheet::anyEdited() const {
    if (!m_pEntry) return false;
    for (int record : EditedRecords())
        if (m_pEntry->blocks[record].changed) return true;
    return false;
}

void CSetPropertySheet::UpdateApplyButton() {
    if (DuiLib::CControlUI* apply = Control("BtnApply")) apply->SetEnabled(anyEdited());
}

// Goes on after a refusal, so one bad page does not hold back the others: if the second of three
// refuses, the third is still applied and the result is 1. MFC creates a page's window when it is
// first shown, so pages never opened have no handle and are skipped.
int CSetPropertySheet::ApplyAllPages() {
    int refused = 0;
    for (const Tab& tab : m_tabs) {
        if (!tab.page || !tab.page->GetSafeHwnd()) continue;
        if (Refused(static_cast<CPropertyPage*>(tab.page)->OnApply())) ++refused;
    }
    UpdateApplyButton();
    return refused;
}

// Posted to the properties window and not sent, so the click handler returns before the refresh
// runs.
void CSetPropertySheet::refresh() {
    if (m_hOwner && ::IsWindow(m_hOwner)) ::PostMessageA(m_hOwner, WM_SHEET_REFRESH, 0, 0);
}

void CSetPropertySheet::okClicked() {
    m_closeKind = CloseKind::AskFirst;
    m_nRefusals = ApplyAllPages();
    if (m_nRefusals > 0) return; // the refusing page told why
    // Everything is applied by now, so the close must not ask about changes again. After a refusal
    // AskFirst stays in force.
    m_closeKind = CloseKind::Discard;
    ConfirmClose();
}

void CSetPropertySheet::OnSkinClick(const std::string& name) {
    if (name == "BtnRefresh") {
        refresh();
    } else if (name == "BtnOK") {
        okClicked();
    } else if (name == "BtnCancel") {
        // Cancel drops the edits without asking, while BtnClose below asks first if a record is
        // marked as changed.
        m_closeKind = CloseKind::Discard;
        ConfirmClose();
    } else if (name == "BtnApply") {
        ApplyAllPages();
    } else if (name == "BtnClose") {
        m_closeKind = CloseKind::AskFirst;
        ConfirmClose();
    }
}

void CSetPropertySheet::showBox(uint32_t textId, UINT style, int32_t action) {
    auto* box = new CMessageHint(this);
    box->m_nOwnerKind = kBoxPropertySheet;
    box->m_nAction = action;
    if (!box->Create(266, this)) {
        std::fprintf(stderr, "sheet message not shown\n");
        return; // the box template is the program's own: a broken installation
    }
    box->ShowMessage(nullptr, LoadResString(textId), LoadResString(pages::kTextHint), style);
}

// The tests run in a fixed order: a running firmware update blocks every kind of close, then
// unsaved edits are asked about, then the session must be idle. Each failed test shows its box and
// leaves the sheet open.
void CSetPropertySheet::ConfirmClose() {
    if (pages::FirmwareUpdateRunning().load()) {
        showBox(kTextFirmwareBusy, 0, 0);
        return;
    }
    if (m_closeKind == CloseKind::AskFirst && anyEdited()) {
        showBox(kTextSaveChanges, kStyleYesNoCancel, kActionSaveSheet);
        return;
    }
    if (m_closeKind == CloseKind::AskFirst || m_closeKind == CloseKind::Discard) {
        if (Exports().AcquireSessionIdleStatus() != 0) {
            app::ShowBusyBox(this, kBoxPropertySheet);
            return;
        }
        // This was only a probe and is given back at once; OnClose acquires the status again for
        // the close itself.
        Exports().ReleaseSessionIdleStatus();
    }
    if (m_pSkin) m_pSkin->Close(IDCANCEL);
}

// Closing the owner can destroy and delete this sheet before SendMessageA returns. Callers must
// therefore touch no member after this method.
void CSetPropertySheet::OnClose() {
    if (Exports().AcquireSessionIdleStatus() != 0) {
        app::ShowBusyBox(this, kBoxPropertySheet);
        return;
    }
    // The properties window closes first (its control's end, its records' flags) and takes this
    // sheet with it; without one the sheet goes alone.
    const HWND self = m_hWnd;
    // Both handles are copied while the object surely exists. Afterwards the window is checked
    // first, and the permanent map confirms that the handle still belongs to this object before
    // DestroyWindow is called on it.
    const HWND owner = m_hOwner;
    if (owner && ::IsWindow(owner)) ::SendMessageA(owner, WM_CLOSE, 0, 0);
    if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) DestroyWindow();
    Exports().ReleaseSessionIdleStatus();
}

// Serves the native command ids. Unknown ones go to CWnd and not to CPropertySheet, so the base
// sheet's own command handling does not run.
BOOL CSetPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
        m_nRefusals = ApplyAllPages();
        if (m_nRefusals == 0) OnClose();
        return TRUE;
    case IDCANCEL:
        OnClose();
        return TRUE;
    case ID_APPLY_NOW:
        ApplyAllPages();
        return TRUE;
    case kSheetRefreshCommand:
        refresh();
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

// Swallows Tab, Enter and Escape for the sheet and its child windows, since the base class would
// use them to move the focus, press the default button or cancel. Owned dialogs are their own root
// window, so their keys pass.
BOOL CSetPropertySheet::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && m_hWnd &&
        (msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd)) &&
        (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        return TRUE;
    return CPropertySheet::PreTranslateMessage(msg);
}

LRESULT CSetPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Without the validation Windows would keep sending WM_PAINT, because nothing here calls
    // BeginPaint.
    case WM_PAINT:
        ::ValidateRect(m_hWnd, nullptr); // the skin paints
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    default:
        return CPropertySheet::WindowProc(message, wParam, lParam);
    }
}

// The last call for the window, and the place where the sheet frees itself. The owner is told
// before it is sent WM_CLOSE, and the IsDestroying test keeps a close already under way from
// starting again.
void CSetPropertySheet::PostNcDestroy() {
    CDeviceProperty* owner = m_hOwner && ::IsWindow(m_hOwner)
                                 ? dynamic_cast<CDeviceProperty*>(CWnd::FromHandlePermanent(m_hOwner))
                                 : nullptr;
    if (owner) owner->SheetGone(this);
    // A sheet destroyed any other way still takes its properties window along, through that
    // window's own close.
    if (m_pEntry && owner && m_pEntry->propertyWindow == owner && !owner->IsDestroying())
        ::SendMessageA(m_hOwner, WM_CLOSE, 0, 0);
    delete this;
}

// ---- Option dialogs and boxes ---------------------------------------------------------------------------
void CSetPropertySheet::ChildDialogOpened() {
    // Several dialogs can be open together, so they are counted: with two open, the first to close
    // leaves 1 and the sheet disabled, and the second leaves 0 and enables it.
    ++m_nOpenChildren;
    if (m_hWnd) ::EnableWindow(m_hWnd, FALSE);
}

void CSetPropertySheet::ChildDialogClosed() {
    if (m_nOpenChildren > 0) --m_nOpenChildren;
    if (m_nOpenChildren == 0 && m_hWnd) {
        ::EnableWindow(m_hWnd, TRUE);
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

// Lowers the same count as ChildDialogClosed, never below zero, but leaves enabling to the caller,
// who gets the remaining number and has EnableOwner for it.
int32_t CSetPropertySheet::LowerBoxCount() {
    if (m_nOpenChildren > 0) --m_nOpenChildren;
    return m_nOpenChildren;
}

void CSetPropertySheet::EnableOwner(bool enable) {
    if (m_hWnd) ::EnableWindow(m_hWnd, enable ? TRUE : FALSE);
}

void CSetPropertySheet::BringOwnerToTop() {
    if (m_hWnd) ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Starts at the owner and not at the sheet: 2 raises the owner and then the window GetParent gives
// for it. The walk ends early at a null or dead handle.
void CSetPropertySheet::BringParentsToTop(int generations) {
    HWND w = m_hOwner;
    for (int i = 0; i < generations && w && ::IsWindow(w); ++i) {
        ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        w = ::GetParent(w);
    }
}

// Carries out the answer to a box opened with this action. A "no" to saving closes without
// applying; a "no" to a maintenance action does nothing.
void CSetPropertySheet::RunBoxAction(int32_t action, bool yes) {
    switch (action) {
    case kActionSaveSheet:
        if (yes) {
            // As OK does: every page applied, and the sheet closes only when none refused.
            m_nRefusals = ApplyAllPages();
            if (m_nRefusals > 0) return;
            m_closeKind = CloseKind::AskFirst;
        } else {
            m_closeKind = CloseKind::Discard;
        }
        OnClose();
        break;
    case kActionFormatCard:
    case kActionFactoryReset:
    case kActionRestart:
        if (yes && maintenanceAction()) maintenanceAction()(PageAt(IndexOf(false, PageKind::Maintenance)), action);
        break;
    default:
        break;
    }
}

} // namespace property
