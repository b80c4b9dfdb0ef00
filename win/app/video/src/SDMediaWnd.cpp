/*
 * Runs the window that browses the video files in a device's storage and plays the chosen one. The
 * opener stores the device entry and address before the window is created, because initialisation
 * reads them for the title and then starts playback. Row clicks fetch folder pages from the
 * control into the tree, while a row activation stores the file and posts a message that plays it.
 * m_bFetching guards the tree during a fetch, and m_bListShown decides how much width the control
 * gets. Closing is refused while the control is busy.
 */
#include "video/SDMediaWnd.h"

#include <new>

#include "lists/AppMessages.h"
#include "shell/ControlCodes.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "ui/controls/SurfaceView.h"
#include "video/CameraSession.h"
#include "video/LiveVideoCommands.h"

namespace app {

// For a 1000 by 600 window with the list shown the width is 784 and the result is {1, 67, 785,
// 541}; with the list hidden the right edge moves to 999. The bottom ends 59 pixels above the
// window's edge, because 126 comes off the height and the top offset of 67 is added back.
RECT MediaControlRect(int32_t w, int32_t h, bool listShown) {
    const int32_t width = listShown ? w - 216 : w - 2;
    return RECT{1, 67, 1 + width, 67 + (h - 126)};
}

namespace {

std::string trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone ends here. Past this test a non-blank character exists, so the backward
    // search below must find one too.
    if (b == std::string::npos) return "";
    const size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

} // namespace

// Name " Door " and serial "A1" give "Door[A1]"; a serial alone gives "[A1]". With neither, a LAN
// device shows its address and a cloud device gets an empty title.
std::string MediaWindowTitle(const std::string& name, const std::string& serial, bool cloud,
                             const std::string& lanAddress) {
    const std::string n = trimmed(name), s = trimmed(serial);
    if (!n.empty() && !s.empty()) return n + "[" + s + "]";
    if (!n.empty()) return n;
    if (!s.empty()) return "[" + s + "]";
    return cloud ? "" : lanAddress;
}

} // namespace app

namespace {

// The control classes over which the caption does not drag the window.
const std::vector<std::string>& mediaCaptionExemptions() {
    // Built on the first call and then shared by reference, so the hit test, which runs on mouse
    // moves, does not build the list again.
    static const std::vector<std::string> v{"ButtonUI",         "OptionUI", "EditUI",     "ListTextElementUI",
                                            "ListHeaderItemUI", "LabelUI",  "ScrollBarUI"};
    return v;
}

} // namespace

// ---- The skin window ---------------------------------------------------------------------------------------
void CMediaFileUIWnd::SetTitle(const std::string& title) {
    // Sets the caption drawn by the skin; the system's own window text is set separately in
    // OnInitSkinDialog.
    if (DuiLib::CControlUI* caption = GetManager().FindControl("TxtCaption")) caption->SetText(" " + title);
}

// WM_SIZE is finished here and goes straight to CWindowWnd, bypassing CSkinWnd's handler. Code
// that must run on a size change therefore has to be placed in this case.
LRESULT CMediaFileUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_SIZE: {
        const SIZE corner = GetManager().GetRoundCorner();
        // A minimised window has no useful size, so the control and the surface keep their last
        // place. A zero corner skips the whole block, the control's placement included.
        if (wParam != SIZE_MINIMIZED && corner.cx != 0 && corner.cy != 0) {
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            // CreateRoundRectRgn leaves out its right and bottom edges, hence the extra pixel on
            // both sizes. Once SetWindowRgn has taken the region the system owns it, so it is not
            // deleted here.
            const int32_t w = window.right - window.left, h = window.bottom - window.top;
            ::SetWindowRgn(m_hWnd, ::CreateRoundRectRgn(0, 0, w + 1, h + 1, corner.cx, corner.cy), TRUE);
            if (auto* owner = dynamic_cast<CSDMediaWnd*>(GetOwner())) {
                if (owner->m_ctl.Site()) owner->m_ctl.MoveControl(app::MediaControlRect(w, h, owner->m_bListShown));
                if (owner->m_pSurface) {
                    // The panel's new place first, then the pictures' view over it.
                    GetManager().NeedUpdate();
                    owner->PlaceSurface();
                }
                ::ShowWindow(m_hWnd, SW_SHOW);
            }
        }
        // One of the two buttons is visible at a time, following the window's state and not the
        // button pressed, so a double click on the caption switches them too.
        const bool zoomed = ::IsZoomed(m_hWnd) != FALSE;
        if (DuiLib::CControlUI* max = GetManager().FindControl("BtnMax")) max->SetVisible(!zoomed);
        if (DuiLib::CControlUI* restore = GetManager().FindControl("BtnRestore")) restore->SetVisible(zoomed);
        LRESULT lRes = 0;
        if (GetManager().MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    case WM_NCHITTEST: {
        // The message carries screen coordinates, which can be negative on a monitor left of or
        // above the primary one; these macros keep the sign.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &pt);
        return DuiLib::SkinCaptionHitTest(GetManager(), pt, mediaCaptionExemptions());
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION) {
            SendMessage(WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
            // Returning here keeps the default handling of the double click from switching the
            // window's state a second time.
            return 0;
        }
        break;
    default:
        break;
    }
    return CSkinWnd::HandleMessage(uMsg, wParam, lParam);
}

DuiLib::CControlUI* CSDFileListBuilderCallbackEx::CreateControl(const std::string& cls) {
    if (cls == "VideoList") return new (std::nothrow) MediaFileListUI;
    return nullptr;
}

// ---- The window ------------------------------------------------------------------------------------------------
CSDMediaWnd::CSDMediaWnd(CWnd* parent) : CSkinDialog(*FindSkinDialog("CSDMediaWnd"), parent), m_pFrame(parent) {}

// The surface view lets go of the control's window before that window is destroyed. The box owner
// is unregistered here only if onClose has not already done so and reset m_pBoxOwner.
CSDMediaWnd::~CSDMediaWnd() {
    if (m_pSurface) m_pSurface->setSurface(nullptr);
    if (m_pBoxOwner && m_hWnd) UnregisterBoxOwner(m_hWnd);
    m_ctl.DestroyControl();
    DetachEventSinks();
}

// Call this before the window is created. The pointer is kept, not owned, and PostNcDestroy still
// writes through it, so the entry must outlive the window.
void CSDMediaWnd::SetDeviceEntry(DeviceEntry* entry, bool cloud) {
    m_pEntry = entry;
    m_bCloud = cloud;
}

void CSDMediaWnd::SetLocalAddress(const std::string& address, int32_t port) {
    m_strLanAddress = address;
    m_nLanPort = port;
}

// A LAN device has no cloud account, so its address takes that place in the control's calls.
// Without an entry the result is empty in both cases.
std::string CSDMediaWnd::Account() const {
    if (!m_pEntry) return "";
    return m_bCloud ? std::string(m_pEntry->account) : m_strLanAddress;
}

void CSDMediaWnd::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, static_cast<int>(app::kSdMediaControlId), m_ctl);
}

CSkinWnd* CSDMediaWnd::CreateSkinWindow() {
    return new (std::nothrow) CMediaFileUIWnd(this, Spec());
}

void CSDMediaWnd::setVisible(const char* name, bool visible) {
    if (DuiLib::CControlUI* c = Control(name)) c->SetVisible(visible);
}

void CSDMediaWnd::OnInitSkinDialog() {
    // Stays null if the skin has no such control or it is of another class; the methods that use
    // the list test for that.
    m_pList = dynamic_cast<MediaFileListUI*>(Control("videolist"));
    if (m_pEntry) {
        m_strName = app::trimmed(m_pEntry->name);
        m_strSerial = app::trimmed(m_pEntry->serial);
    }
    m_strTitle = app::MediaWindowTitle(m_strName, m_strSerial, m_bCloud, m_strLanAddress);
    if (auto* skin = dynamic_cast<CMediaFileUIWnd*>(GetSkinWindow())) skin->SetTitle(m_strTitle);
    ::SetWindowTextA(m_hWnd, m_strTitle.c_str());
    // Comes last, when the list pointer, the names and the title are set.
    startPlayback();
}

// Relies on OnInitSkinDialog having set m_pList already. The two root folders start without
// children; their contents are fetched when they are first opened.
void CSDMediaWnd::OnSkinWindowInit() {
    m_bListShown = true;
    setVisible("BtnShowList", false);
    setVisible("BtnHideList", true);
    if (!m_pList) return;
    m_pList->AddNode(LoadResString(app::kTextMotionAlarms), "MotionFiredEvents", "/", app::kMediaFolder, 0, nullptr);
    m_pList->AddNode(LoadResString(app::kTextIoAlarms), "DIDOFiredEvents", "/", app::kMediaFolder, 0, nullptr);
}

// Returns 0 when a page was added and -1 when there is no list or the control gave no answer. A
// null parent means the root of the tree.
int32_t CSDMediaWnd::FetchMediaList(MediaTreeNode* parent, const std::string& directory, int32_t firstIndex,
                                    int32_t filterKind, const std::string& filterText, int32_t sort) {
    if (!m_pList) return -1;
    if (!parent) parent = m_pList->Root();
    // The control pumps messages while it waits: the node may not go meanwhile, so the list's
    // clicks wait for the answer.
    m_bFetching = true;
    W32BeginWaitCursor();
    // The timeout applies to this one request. It is set back to 0 before the answer is examined,
    // so a failed fetch restores it as well.
    m_ctl.InvokeLong(app::kDispidSetConfigTimeout, {app::ControlArg::Long(app::kMediaFetchTimeoutMs)});
    const std::string answer =
        m_ctl.ListMediaStorage(Account().c_str(), directory.c_str(), firstIndex, filterKind, filterText.c_str(), sort);
    m_ctl.InvokeLong(app::kDispidSetConfigTimeout, {app::ControlArg::Long(0)});
    m_bFetching = false;
    if (IsNullMarker(answer.c_str())) {
        W32EndWaitCursor();
        return -1;
    }
    app::FillMediaPage(*m_pList, parent, directory, firstIndex, answer, app::UserLabelLocale());
    W32EndWaitCursor();
    return 0;
}

void CSDMediaWnd::fetchFolder(MediaTreeNode* node) {
    // Index -1 asks for the folder from its beginning. The other values match those used for the
    // "more" row in onRowClick, so that later pages continue the same listing.
    FetchMediaList(node, node->path, -1, 1, ".avi", 1);
}

void CSDMediaWnd::onRowClick(MediaTreeNode* node, DuiLib::CControlUI* row) {
    if (node->more) {
        MediaTreeNode* parent = node->parent;
        // The "more" row goes only after its page has arrived. On failure it stays in the tree and
        // can be clicked again. The parent is read beforehand because the node is gone afterwards.
        if (FetchMediaList(parent, node->directory, node->index, 1, ".avi", 1) == 0) m_pList->RemoveNode(node);
        return;
    }
    if (node->kind != app::kMediaFolder) return;
    // A row marked "Refresh" drops its old children before the fetch, so entries do not appear
    // twice. The mark is then cleared and the next click toggles the folder as usual.
    if (row->GetUserData() == "Refresh") {
        m_pList->RemoveChildren(node);
        fetchFolder(node);
        row->SetUserData("");
        if (!node->expanded) m_pList->ExpandNode(node, true);
        return;
    }
    // A folder is fetched when it is opened without children. One that really is empty is
    // therefore asked for again at each opening, while a filled one opens from the tree.
    if (!node->expanded && node->children.empty()) fetchFolder(node);
    m_pList->ExpandNode(node, !node->expanded);
}

void CSDMediaWnd::onRowActivate(MediaTreeNode* node, DuiLib::CControlUI* row) {
    if (node->more) {
        onRowClick(node, row);
        return;
    }
    if (node->kind == app::kMediaFolder) return;
    // The posted message carries no arguments, so the path and label wait in members until
    // WindowProc handles it. If another row is activated before that, the later file is the one
    // played.
    m_strFilePath = node->path;
    const std::string parentLabel = node->parent ? node->parent->label : "";
    m_strFileLabel = parentLabel + " " + node->label;
    PostMessage(WM_PLAY_MEDIA_FILE, 0, 0);
}

void CSDMediaWnd::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    // Drops the notification while FetchMediaList waits, since a nested click could remove the
    // very node that is about to receive the page.
    if (!m_pList || m_bFetching) return;
    auto* element = dynamic_cast<DuiLib::CListContainerElementUI*>(msg.pSender);
    if (!element || element->GetOwnerList() != m_pList) return;
    MediaTreeNode* node = MediaFileListUI::NodeOf(element);
    if (!node) return;
    if (msg.sType == "itemclick")
        onRowClick(node, element);
    else if (msg.sType == "itemactivate")
        onRowActivate(node, element);
}

// Grows or shrinks the window by m_nListWidth and keeps its top left corner, so hiding and showing
// again gives back the old width. In both directions SetWindowPos runs while m_bListShown is
// false; the WM_SIZE sent at the end places the control by the final value.
void CSDMediaWnd::ShowList(bool show) {
    if (show == m_bListShown) return;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int w = window.right - window.left, h = window.bottom - window.top;
    if (show) {
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, w + m_nListWidth, h, SWP_NOZORDER | SWP_NOACTIVATE);
        m_bListShown = true;
        setVisible("PanelList", true);
    } else {
        setVisible("PanelList", false);
        m_bListShown = false;
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, w - m_nListWidth, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    setVisible("BtnShowList", !m_bListShown);
    setVisible("BtnHideList", m_bListShown);
    if (CSkinWnd* skin = GetSkinWindow()) {
        ::GetWindowRect(m_hWnd, &window);
        // The control's place follows the list.
        skin->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(window.right - window.left, window.bottom - window.top));
        skin->GetManager().NeedUpdate();
    }
}

bool CSDMediaWnd::OnSkinClick(const std::string& name) {
    if (name == "BtnClose") {
        SendMessage(WM_CLOSE);
    } else if (name == "BtnMin") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == "BtnMax") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (name == "BtnRestore") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (name == "BtnShowList") {
        ShowList(true);
    } else if (name == "BtnHideList") {
        ShowList(false);
    } else if (name == "BtnNewWndOn" || name == "BtnNewWndOff") {
        // These two buttons just swap places: pressing the "On" one hides it and shows the "Off"
        // one.
        const bool on = name == "BtnNewWndOn";
        setVisible("BtnNewWndOn", !on);
        setVisible("BtnNewWndOff", on);
    } else if (name == "BtnPlay") {
        Replay();
    } else if (name == "BtnStop") {
        StopPlay(0);
    } else if (name == "BtnRec") {
        StartRecording();
    } else if (name == "BtnRecOn") {
        StopRecording();
    } else if (name == "BtnSnap") {
        TakeSnapshot();
    }
    return true;
}

BOOL CSDMediaWnd::PreTranslateMessage(MSG* msg) {
    // Focus is often in a child window, so the message's root ancestor is compared as well.
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    // A dialog would take Return as OK and Escape as Cancel and end itself, passing by the busy
    // checks in onClose.
    if (mine && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

void CSDMediaWnd::onClose() {
    // The signal display stops changing even when the window stays.
    KillTimer(app::kSignalTimer);
    // A fetch still waits inside the control: the window and its tree stay until it answers.
    if (m_bFetching) return;
    // A nonzero result means the control is busy, and the window stays open. The status was taken
    // just to test this, so it is given back at once.
    if (m_ctl.AcquireSessionIdleStatus() != 0) return;
    m_ctl.ReleaseSessionIdleStatus();
    // The counterpart of the stop request that the live video window sends when it opens a stream:
    // the frame is told that live video for this entry may resume.
    if (m_bCloud && m_settings.options.enableAutoByeVideo && m_pEntry && m_hFrame && ::IsWindow(m_hFrame))
        ::SendMessageA(m_hFrame, WM_RESUME_OTHER_PLAYER, reinterpret_cast<WPARAM>(m_pEntry), kResumeLiveVideo);
    W32BeginWaitCursor();
    const int32_t uninit = m_ctl.UnInit(0);
    W32EndWaitCursor();
    // Only the busy result keeps the window; other results of UnInit still lead to its
    // destruction.
    if (uninit == app::kCtlBusy) return;
    m_bPlaying = m_bRecording = false;
    for (UINT timer : {app::kRecordSplitTimer, UINT(10), UINT(11)})
        KillTimer(timer);
    // Done while m_hWnd is still valid. The reset afterwards keeps the destructor from
    // unregistering a second time.
    if (m_pBoxOwner) UnregisterBoxOwner(m_hWnd);
    m_pBoxOwner.reset();
    if (m_pSurface) m_pSurface->setSurface(nullptr);
    DestroyWindow();
}

LRESULT CSDMediaWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Not passed to the base class, so onClose alone decides whether the window is destroyed.
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_PLAY_MEDIA_FILE:
        PlayMediaFile(m_strFilePath, m_strFileLabel);
        return 0;
    case WM_TIMER:
        if (!OnPlayTimer(wParam)) return CSkinDialog::WindowProc(message, wParam, lParam);
        return 0;
    case WM_VIDEO_ENCRYPTED:
        openKeyPrompt(false);
        return 0;
    case WM_VIDEO_KEY_ENTERED:
        onKeyEntered(wParam, lParam);
        return 0;
    default:
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
}

// The object frees itself if the entry's slot still points to it. The slot is cleared first, so
// nobody finds a deleted window there, and nothing may touch a member after the delete.
void CSDMediaWnd::PostNcDestroy() {
    CSkinDialog::PostNcDestroy();
    if (m_pEntry && m_pEntry->mediaWindow == this) {
        m_pEntry->mediaWindow = nullptr;
        m_pEntry->mediaOpen = 0;
        delete this;
    }
}

// ---- The opener's members -------------------------------------------------------------------------------------------
CWnd* OpenSDMediaWindow(CWnd* parent, const MediaSetup& setup) {
    auto* w = new (std::nothrow) CSDMediaWnd(parent);
    if (!w) return nullptr;
    w->SetDeviceEntry(setup.entry, setup.cloud);
    if (!setup.cloud) w->SetLocalAddress(setup.localAddress, setup.localPort);
    return app::CreateInEntrySlot(w, parent, setup.entry, &DeviceEntry::mediaWindow, SW_SHOWNORMAL);
}

bool IsSDMediaPlaying(CWnd* media) {
    // The cast gives null for a null pointer as well as for a window of another class, and both
    // count as not playing.
    auto* w = dynamic_cast<CSDMediaWnd*>(media);
    return w && w->IsPlaying();
}

void StopSDMediaPlay(CWnd* media) {
    if (auto* w = dynamic_cast<CSDMediaWnd*>(media)) w->StopPlay(0);
}

void ReplaySDMedia(CWnd* media) {
    if (auto* w = dynamic_cast<CSDMediaWnd*>(media)) w->Replay();
}
