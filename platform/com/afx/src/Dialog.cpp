// CDialog: windows from templates, modal sessions as state plus a completion, the dialog keys.
#include "afx/Dialog.h"

#include <algorithm>

#include "ThreadState.h"
#include "afx/WinApp.h"
#include "com/Module.h"

namespace afx {
void EnsureSystemControlClasses();
}

namespace {

// Dialog base units of an 8-point face, in pixels.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// A template item whose class text starts with a brace gets no window: CreateFromTemplate only
// records its id and rectangle. The empty test must come first, because front() on an empty string
// is undefined.
bool isPlaceClass(const std::string& windowClass) {
    return !windowClass.empty() && windowClass.front() == '{';
}

// Owners are top-level windows, so a child window is replaced by the root of its parent chain;
// NULL stays NULL.
HWND topLevelOf(HWND hwnd) {
    return hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
}

} // namespace

// IDOK and IDCANCEL arrive here from the buttons and also from the keys in IsDialogMessage;
// WM_CLOSE is turned into IDCANCEL by DefWindowProc.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, HandleOK)
ON_COMMAND(IDCANCEL, HandleCancel)
END_MESSAGE_MAP()

const AFX_EVENTSINKMAP* CDialog::GetEventSinkMap() const {
    return GetThisEventSinkMap();
}

// The end of the chain that OnEvent walks: no base map, and one entry whose null pfn stops the
// loop.
const AFX_EVENTSINKMAP* CDialog::GetThisEventSinkMap() {
    static const AFX_EVENTSINKMAP_ENTRY entries[] = {{0, 0, nullptr}};
    static const AFX_EVENTSINKMAP map = {nullptr, entries};
    return &map;
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_sinkTarget(std::make_shared<CDialog*>(this)) {}

// A session still open is dropped without running its completion. m_bInModal is cleared before
// DestroyWindow so that the WM_NCDESTROY branch of WindowProc does not end the session a second
// time, and the owner is enabled again while the dialog's window still exists.
CDialog::~CDialog() {
    DetachEventSinks();
    if (m_bInModal) {
        afx::ThreadState& state = afx::State();
        state.modal.erase(std::remove(state.modal.begin(), state.modal.end(), this), state.modal.end());
        m_bInModal = false;
        m_completion = nullptr;
        if (m_bOwnerDisabled && IsWindow(m_hWndModalOwner)) ::EnableWindow(m_hWndModalOwner, TRUE);
    }
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    DropControls();
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height,
// with fractions cut off. Position and size are scaled separately: (7, 7, 50, 14) gives left 42/4
// = 10, top 91/8 = 11, width 300/4 = 75 and height 182/8 = 22, so the rectangle is 10, 11, 85, 33.
RECT CDialog::DialogUnitsToPixels(int x, int y, int cx, int cy) {
    const LONG left = x * kBaseUnitX / 4, top = y * kBaseUnitY / 8;
    return RECT{left, top, left + cx * kBaseUnitX / 4, top + cy * kBaseUnitY / 8};
}

// The application's table wins over the current module's when both have the id; NULL from the
// first only moves the search on.
const vq::com::DialogResource* CDialog::FindTemplate(UINT templateId) {
    if (CWinApp* app = AfxGetApp()) {
        if (const vq::com::ResourceTable* own = app->Resources())
            if (const vq::com::DialogResource* t = own->Dialog(templateId)) return t;
    }
    return vq::com::CurrentModule().Resources().Dialog(templateId);
}

void CDialog::DropControls() {
    // The objects only name their windows, which go with this one.
    for (auto& item : m_items)
        item->m_hWnd = nullptr;
    m_items.clear();
    m_controls.clear();
    m_places.clear();
}

// The window is made hidden, filled with its controls, centred, initialised and only then shown,
// so OnInitDialog finds every control in place and the user does not see the dialog half built.
// FALSE means there is no window left, or that one existed before the call, which is then kept.
BOOL CDialog::CreateFromTemplate(HWND owner, bool modal, bool child) {
    afx::EnsureSystemControlClasses();
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const vq::com::DialogResource* t = FindTemplate(m_nIDTemplate);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    DWORD style = t->style ? t->style : (WS_POPUP | WS_SYSMENU);
    const bool visible = (style & WS_VISIBLE) != 0;
    // Visibility is remembered above and taken out here, since CreateEx would otherwise show the
    // window before its controls exist.
    style &= ~WS_VISIBLE;
    if (modal) style &= ~WS_CHILD; // a modal dialog is a top-level window of its owner
    if (child) style = (style & ~WS_POPUP) | WS_CHILD;
    // Taken again from the final style: a template that itself has WS_CHILD is treated as a child
    // even when the caller did not ask, so it keeps its direct parent and is not centred.
    child = (style & WS_CHILD) != 0;
    if (!child) owner = topLevelOf(owner);
    const RECT size = DialogUnitsToPixels(0, 0, t->cx, t->cy);
    // Places outlast the window, as WM_NCDESTROY clears only items and controls; without this a
    // second creation would list them twice.
    DropControls();
    if (!CreateEx(0, nullptr, "", style, 0, 0, size.right, size.bottom, owner, nullptr)) return FALSE;
    for (const vq::com::DialogItem& item : t->items) {
        const RECT r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        if (isPlaceClass(item.windowClass)) {
            m_places.push_back(Place{static_cast<UINT>(item.id), r});
            continue;
        }
        HWND control = CreateWindowExA(0, item.windowClass.c_str(), item.text.c_str(), item.style | WS_CHILD, r.left,
                                       r.top, r.right - r.left, r.bottom - r.top, m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
        if (!control) {
            // Saved because destroying the window may change the last error, and the caller should
            // see why the control failed.
            const DWORD error = GetLastError();
            ::DestroyWindow(m_hWnd);
            DropControls();
            SetLastError(error);
            return FALSE;
        }
        m_controls.push_back(control);
    }
    if (!child) CenterWindow();
    // The answer is OnInitDialog's: nonzero asks for focus on the first usable control, zero
    // leaves the focus where OnInitDialog put it.
    const LRESULT focusFirst = SendMessage(WM_INITDIALOG, 0, 0);
    if (!m_hWnd) return FALSE; // OnInitDialog ended it
    if (visible || modal) ShowWindow(SW_SHOW);
    if (focusFirst) {
        // IsWindowVisible also needs visible parents, so this search has to follow ShowWindow; in
        // a dialog that stays hidden it finds nothing.
        auto first = std::find_if(m_controls.begin(), m_controls.end(), [](HWND c) {
            return (GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) && ::IsWindowVisible(c) && ::IsWindowEnabled(c);
        });
        if (first != m_controls.end()) ::SetFocus(*first);
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_bInModal) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_nIDTemplate = templateId;
    // A NULL parent keeps the one given to the constructor.
    if (parent) m_pParentWnd = parent;
    return CreateFromTemplate(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, false);
}

// Opens the session and returns at once: 0 when the dialog is open, -1 when it is not. The
// dialog's result goes to the completion alone, which also gets -1 on refusal or failure.
INT_PTR CDialog::DoModal(ModalCompletion completion) {
    afx::ThreadState& state = afx::State();
    // The completion is queued, not called, so that it never runs inside the caller's own DoModal
    // call. While the thread is quitting it goes to quitEndings instead of the queue.
    auto refuse = [&state](ModalCompletion c) {
        if (!c) return;
        if (state.quitting)
            state.quitEndings.push_back([c] { c(-1); });
        else
            afx::PostTask([c] { c(-1); });
    };
    if (m_bInModal || m_hWnd || state.quitting) {
        refuse(std::move(completion));
        return -1;
    }
    // The owner is the parent's top-level window, else the active window, else the application's
    // main window; with none of them the dialog has no owner.
    HWND owner = m_pParentWnd ? topLevelOf(m_pParentWnd->m_hWnd) : nullptr;
    if (!owner) owner = GetActiveWindow();
    if (!owner && AfxGetApp() && AfxGetApp()->m_pMainWnd) owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    m_completion = std::move(completion);
    m_nModalResult = -1;
    m_bEndPending = false;
    m_hWndModalOwner = owner;
    // Remembers whether this session did the disabling. If an outer dialog has already disabled
    // the same owner, this is false, and ending the inner session leaves the owner disabled for
    // the outer one.
    m_bOwnerDisabled = owner && ::IsWindowEnabled(owner);
    if (m_bOwnerDisabled) ::EnableWindow(owner, FALSE);
    m_bInModal = true;
    m_nSession = ++state.sessions;
    // Listed before the window is made, so that an EndDialog or a destruction during OnInitDialog
    // already finds an open session.
    state.modal.push_back(this);
    if (!CreateFromTemplate(owner, true)) {
        // Not shown: the session ends with -1 (a window that OnInitDialog destroyed has ended it).
        if (m_bInModal) {
            state.modal.erase(std::remove(state.modal.begin(), state.modal.end(), this), state.modal.end());
            m_bInModal = false;
            if (m_bOwnerDisabled && IsWindow(owner)) ::EnableWindow(owner, TRUE);
            ModalCompletion c = std::move(m_completion);
            m_completion = nullptr;
            if (c) afx::PostTask([c] { c(-1); });
        }
        return -1;
    }
    ::SetActiveWindow(m_hWnd);
    return 0;
}

// Modeless dialogs are only hidden. For a modal one the latest result wins: EndDialog(IDOK)
// followed by EndDialog(IDCANCEL) in one handler posts a single task, which reads m_nModalResult
// when it runs and reports IDCANCEL.
void CDialog::EndDialog(INT_PTR result) {
    if (!m_bInModal) {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return;
    }
    m_nModalResult = result;
    if (m_bEndPending) return;
    m_bEndPending = true;
    if (!m_hWnd) return; // still in creation: DoModal ends it
    // The session ends after the message being handled, as a modal loop would notice only then.
    // A dialog destroyed meanwhile has left the modal list; one made since at the same address has
    // another session number.
    CDialog* self = this;
    const uint64_t session = m_nSession;
    afx::PostTask([self, session] {
        afx::ThreadState& state = afx::State();
        if (std::find(state.modal.begin(), state.modal.end(), self) == state.modal.end()) return;
        if (self->m_nSession != session) return;
        self->FinishModal(self->m_nModalResult);
    });
}

// Ends the session once; a dialog no longer in the modal list is left alone.
void CDialog::FinishModal(INT_PTR result) {
    afx::ThreadState& state = afx::State();
    auto it = std::find(state.modal.begin(), state.modal.end(), this);
    if (it == state.modal.end()) return;
    state.modal.erase(it);
    // Cleared before DestroyWindow below, or WM_NCDESTROY would take this for an outside
    // destruction and report -1.
    m_bInModal = false;
    ModalCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    // Copied to locals, as the members may be gone once the window is destroyed; nothing after
    // DestroyWindow may touch this object.
    const HWND owner = m_hWndModalOwner;
    const bool enableOwner = m_bOwnerDisabled;
    const HWND self = m_hWnd;
    if (self)
        ::SetWindowPos(self, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The owner is enabled and activated before the dialog's window goes; with the owner still
    // disabled, the system would activate some other window.
    if (enableOwner && IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner)) ::SetActiveWindow(owner);
    if (self && IsWindow(self)) ::DestroyWindow(self); // PostNcDestroy may delete this object
    if (completion) completion(result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange keeps the dialog open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// TRUE moves values from the controls to the members, FALSE the other way. A failing DDX call only
// sets m_bFailed, so later exchanges still run and values already taken stay changed.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
    HWND control = dx->m_pDlgWnd->GetDlgItemHandle(id);
    if (!control) {
        dx->m_bFailed = TRUE;
        return;
    }
    if (!dx->m_bSaveAndValidate) {
        ::SetWindowTextA(control, value.c_str());
        return;
    }
    const int length = ::GetWindowTextLengthA(control);
    // One more character for the terminating zero; an empty field gives a buffer of one and an
    // empty string.
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    ::GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    value = text.data();
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // DoDataExchange runs on every UpdateData in both directions, so only the first pass may
    // subclass the window.
    if (control.m_hWnd) return; // bound already
    HWND hwnd = dx->m_pDlgWnd->GetDlgItemHandle(id);
    if (!hwnd || !control.SubclassWindow(hwnd)) dx->m_bFailed = TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY && m_bInModal) {
        // Destroyed by someone else (its owner went first): the session ends with -1.
        afx::ThreadState& state = afx::State();
        state.modal.erase(std::remove(state.modal.begin(), state.modal.end(), this), state.modal.end());
        m_bInModal = false;
        if (m_bOwnerDisabled && IsWindow(m_hWndModalOwner)) ::EnableWindow(m_hWndModalOwner, TRUE);
        ModalCompletion completion = std::move(m_completion);
        m_completion = nullptr;
        // Posted, so that the completion runs after the destruction is over and not in the middle
        // of it.
        if (completion) afx::PostTask([completion] { completion(-1); });
    }
    if (message == WM_NCDESTROY) {
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        for (auto& item : m_items)
            item->m_hWnd = nullptr;
        m_items.clear();
        m_controls.clear();
        return result;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A dialog's close is its Cancel.
    if (message == WM_CLOSE && !m_pfnSuper) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// Searches only the controls made from the template, in template order, so the first wins when an
// id is repeated. Controls destroyed since are passed over.
HWND CDialog::GetDlgItemHandle(int id) const {
    for (HWND c : m_controls)
        if (::GetDlgCtrlID(c) == id && IsWindow(c)) return c;
    return nullptr;
}

// The dialog owns the objects made here: a returned pointer is good only until the dialog's window
// is destroyed, and callers must not delete it.
CWnd* CDialog::GetDlgItem(int id) {
    HWND hwnd = GetDlgItemHandle(id);
    if (!hwnd) return nullptr;
    if (CWnd* attached = FromHandlePermanent(hwnd)) return attached; // bound by DDX_Control
    for (auto& item : m_items)
        if (item->m_hWnd == hwnd) return item.get();
    m_items.push_back(std::make_unique<CWnd>());
    m_items.back()->m_hWnd = hwnd; // names the window only: its messages keep their procedure
    return m_items.back().get();
}

// Steps through the visible, enabled tab stops in template order and wraps at both ends. With
// three stops, back from the first is (0 + 3 - 1) % 3 = 2 and forward from the last is (2 + 1) % 3
// = 0; adding the size first keeps the unsigned value from going below zero. If the focus is on
// none of them, forward starts at the first and back at the last.
void CDialog::MoveFocus(bool previous) {
    std::vector<HWND> stops;
    for (HWND c : m_controls)
        if ((GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) && ::IsWindowVisible(c) && ::IsWindowEnabled(c))
            stops.push_back(c);
    if (stops.empty()) return;
    auto at = std::find(stops.begin(), stops.end(), GetFocus());
    size_t next = 0;
    if (at == stops.end())
        next = previous ? stops.size() - 1 : 0;
    else if (previous)
        next = (static_cast<size_t>(at - stops.begin()) + stops.size() - 1) % stops.size();
    else
        next = (static_cast<size_t>(at - stops.begin()) + 1) % stops.size();
    ::SetFocus(stops[next]);
}

void CDialog::NextDlgCtrl() {
    MoveFocus(false);
}

void CDialog::PrevDlgCtrl() {
    MoveFocus(true);
}

BOOL CDialog::IsDialogMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_hWnd) return FALSE;
    // Keys count when their window shares this dialog's top-level window, which includes the
    // controls and, for a child dialog, its surroundings.
    if (msg->hwnd != m_hWnd && GetAncestor(msg->hwnd, GA_ROOT) != GetAncestor(m_hWnd, GA_ROOT)) return FALSE;
    switch (msg->wParam) {
    case VK_RETURN:
        // Enter presses the default button whichever control has the focus.
        SendMessage(WM_COMMAND, MAKEWPARAM(m_nDefID, BN_CLICKED), 0);
        return TRUE;
    case VK_ESCAPE:
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    case VK_TAB:
        // A negative key state means that Shift is held down.
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    return IsDialogMessage(msg);
}

// ---- Hosting ------------------------------------------------------------------------------------

BOOL CDialog::GetControlPlace(UINT controlId, HWND* parent, RECT* rect) const {
    for (const Place& p : m_places) {
        if (p.id != controlId) continue;
        // Both outputs are optional. They are filled in even when the dialog has no window, in
        // which case the parent is NULL and the answer FALSE.
        if (parent) *parent = m_hWnd;
        if (rect) *rect = p.rect;
        return m_hWnd != nullptr;
    }
    return FALSE;
}

std::vector<UINT> CDialog::ControlPlaceIds() const {
    std::vector<UINT> ids;
    for (const Place& p : m_places)
        ids.push_back(p.id);
    return ids;
}

// Searches the dialog's own map first and then each base map, so an entry in a derived class hides
// one for the same control and dispid further down the chain.
HRESULT CDialog::OnEvent(UINT controlId, DISPID dispid, const DISPPARAMS* params) {
    for (const AFX_EVENTSINKMAP* map = GetEventSinkMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_EVENTSINKMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (e->nCtrlID == controlId && e->dispid == dispid) return e->pfn(this, params);
    }
    return DISP_E_MEMBERNOTFOUND;
}

// Holders of the old shared target now read NULL instead of a pointer to this dialog. A fresh
// target replaces it, so sinks connected later work without reviving the old ones.
void CDialog::DetachEventSinks() {
    if (m_sinkTarget) *m_sinkTarget = nullptr;
    m_sinkTarget = std::make_shared<CDialog*>(this);
}
