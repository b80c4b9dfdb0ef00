// Modeless property sheets and their pages.
#include "afx/PropertySheet.h"

#include <algorithm>

namespace afx {
void EnsureSystemControlClasses();
}

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_nCaptionId(captionId) {}

// A page may die before its sheet, so it takes itself out of the sheet's list, which holds plain
// pointers. The active index must follow the shift: with page 2 active, destroying page 0 makes it
// 1, and destroying the active page itself leaves -1, no active page.
CPropertyPage::~CPropertyPage() {
    if (!m_pSheet) return;
    CPropertySheet* sheet = m_pSheet;
    m_pSheet = nullptr;
    auto& pages = sheet->m_pages;
    const int index = sheet->GetPageIndex(this);
    if (index < 0) return;
    pages.erase(pages.begin() + index);
    if (sheet->m_nActive == index)
        sheet->m_nActive = -1;
    else if (sheet->m_nActive > index)
        --sheet->m_nActive;
}

// Returning FALSE counts as a refusal in ApplyPages and keeps the sheet open after OK. An override
// that accepts should clear the modified flag too, or Apply stays enabled.
BOOL CPropertyPage::OnApply() {
    SetModified(FALSE);
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) {
    m_bModified = changed;
    if (m_pSheet) m_pSheet->UpdateApplyButton();
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && m_hWnd) {
        // GetKeyState is negative while the key is held, so Shift+Tab passes true.
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return TRUE;
    }
    return FALSE;
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption ? caption : ""), m_pParentWnd(parent), m_nStartPage(selectPage) {}

// The sheet does not own its pages. It clears their back pointers so that a page living longer
// does not reach into a destroyed sheet from its destructor or SetModified.
CPropertySheet::~CPropertySheet() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    for (CPropertyPage* page : m_pages)
        if (page->m_pSheet == this) page->m_pSheet = nullptr;
    DropChildren();
}

// Handles are cleared before the wrappers are destroyed, so none of them still names a dead
// window. A second call finds an empty list and does nothing, which matters because both
// WindowProc and the failure paths of Create come here.
void CPropertySheet::DropChildren() {
    for (Child& c : m_children)
        if (c.object) c.object->m_hWnd = nullptr; // the window went with the sheet
    m_children.clear();
}

// Stores the pointer only: the caller keeps ownership. A null or already added page is ignored,
// and the page's window is not made until ShowPageWindow first needs it.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page || GetPageIndex(page) >= 0) return;
    page->m_pSheet = this;
    m_pages.push_back(page);
}

BOOL CPropertySheet::RemovePage(CPropertyPage* page) {
    const int index = GetPageIndex(page);
    // The active page of a live sheet cannot be removed; activate another one first.
    if (index < 0 || (index == m_nActive && m_hWnd)) return FALSE;
    m_pages.erase(m_pages.begin() + index);
    if (m_nActive > index) --m_nActive;
    // The link is cut before the window is destroyed, so a SetModified call made during the
    // destruction no longer reaches this sheet.
    page->m_pSheet = nullptr;
    if (page->m_hWnd) page->DestroyWindow();
    UpdateApplyButton();
    return TRUE;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

// Builds the sheet hidden: page area, frame, tab strip and buttons, then the start page, then
// OnInitDialog, and only then shows it. If a child or the start page fails, the frame is destroyed
// and FALSE is returned.
BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
    afx::EnsureSystemControlClasses();
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (parent) m_pParentWnd = parent;
    if (style == static_cast<DWORD>(-1)) style = WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_VISIBLE;
    const bool visible = (style & WS_VISIBLE) != 0;
    // WS_VISIBLE is remembered above and removed so that no half-built sheet appears; WS_CHILD is
    // removed because the sheet is a top-level window.
    style &= ~(WS_VISIBLE | WS_CHILD);
    // The page area holds the largest page.
    LONG pageWidth = 0, pageHeight = 0;
    for (CPropertyPage* page : m_pages) {
        if (const vq::com::DialogResource* t = CDialog::FindTemplate(page->m_nIDTemplate)) {
            const RECT r = CDialog::DialogUnitsToPixels(0, 0, t->cx, t->cy);
            pageWidth = std::max(pageWidth, r.right);
            pageHeight = std::max(pageHeight, r.bottom);
        }
    }
    // An area that is already set is kept; only an empty one is computed from the templates.
    if (m_pageArea.right <= m_pageArea.left || m_pageArea.bottom <= m_pageArea.top)
        m_pageArea = RECT{kMargin, kMargin + kTabHeight, kMargin + pageWidth, kMargin + kTabHeight + pageHeight};
    // The second term is the least width for the three buttons. At that width the OK button starts
    // exactly kMargin from the left edge.
    const int width = std::max<int>(m_pageArea.right + kMargin, 3 * (kButtonWidth + kMargin) + kMargin);
    const int height = m_pageArea.bottom + kButtonRowHeight + kMargin;
    // The owner of a top-level window must itself be top-level, so the parent's root is used.
    HWND owner = m_pParentWnd && m_pParentWnd->m_hWnd ? GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT) : nullptr;
    if (!CreateEx(exStyle, nullptr, m_strCaption.c_str(), style, 0, 0, width, height, owner, nullptr)) return FALSE;
    struct Made {
        int id;
        const char* windowClass;
        const char* text;
        RECT at;
        DWORD style;
    };
    // This works out to kMargin below the page area. The buttons are kButtonRowHeight - kMargin
    // high, which leaves the same margin under them.
    const int buttonTop = height - kButtonRowHeight;
    const int right = width - kMargin;
    // A null class marks the tab strip. For the buttons only left and top of the rectangle are
    // used; their size comes from the constants.
    const Made made[] = {
        {AFX_IDC_TAB_CONTROL, nullptr, "", RECT{kMargin, kMargin, right, kMargin + kTabHeight}, WS_VISIBLE},
        {IDOK, "BUTTON", "OK", RECT{right - 3 * kButtonWidth - 2 * kMargin, buttonTop, 0, 0}, WS_VISIBLE | WS_TABSTOP},
        {IDCANCEL, "BUTTON", "Cancel", RECT{right - 2 * kButtonWidth - kMargin, buttonTop, 0, 0},
         WS_VISIBLE | WS_TABSTOP},
        {ID_APPLY_NOW, "BUTTON", "Apply", RECT{right - kButtonWidth, buttonTop, 0, 0},
         WS_VISIBLE | WS_TABSTOP | WS_DISABLED},
    };
    for (const Made& m : made) {
        Child c{m.id, nullptr, nullptr};
        if (!m.windowClass) {
            // The tab strip: a window of the layer's own class, shown and hidden as the program likes.
            c.object = std::make_unique<CWnd>();
            if (c.object->Create(nullptr, "", WS_CHILD | m.style, m.at, this, static_cast<UINT>(m.id)))
                c.hwnd = c.object->m_hWnd;
        } else {
            c.hwnd = CreateWindowExA(0, m.windowClass, m.text, WS_CHILD | m.style, m.at.left, m.at.top, kButtonWidth,
                                     kButtonRowHeight - kMargin, m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<intptr_t>(m.id)), nullptr, nullptr);
        }
        if (!c.hwnd) {
            ::DestroyWindow(m_hWnd);
            DropChildren();
            return FALSE;
        }
        m_children.push_back(std::move(c));
    }
    if (owner) CenterWindow();
    if (GetPageCount() > 0) {
        // An index out of range falls back to the first page: 5 with three pages starts at 0.
        const int start = m_nStartPage < static_cast<UINT>(GetPageCount()) ? static_cast<int>(m_nStartPage) : 0;
        if (!ShowPageWindow(GetPage(start)) || !GetPage(start)->OnSetActive()) {
            ::DestroyWindow(m_hWnd);
            DropChildren();
            return FALSE;
        }
        m_nActive = start;
    }
    // OnInitDialog may destroy the window, so the handle is read again; if it is gone, Create
    // returns FALSE.
    if (!OnInitDialog() || !m_hWnd) return m_hWnd != nullptr;
    UpdateApplyButton();
    if (visible) {
        ShowWindow(SW_SHOW);
        ::SetActiveWindow(m_hWnd);
    }
    return TRUE;
}

// Makes the page's window on first use and keeps it afterwards, so a page that was hidden comes
// back with its controls as they were. The page is fitted to the page area on each call.
BOOL CPropertySheet::ShowPageWindow(CPropertyPage* page) {
    if (!page->m_hWnd) {
        page->m_pParentWnd = this;
        if (!page->CreateFromTemplate(m_hWnd, false, true)) return FALSE;
    }
    ::SetWindowPos(page->m_hWnd, nullptr, m_pageArea.left, m_pageArea.top, m_pageArea.right - m_pageArea.left,
                   m_pageArea.bottom - m_pageArea.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return TRUE;
}

// The old page can refuse to leave and the new one can refuse to enter. The old page is hidden and
// m_nActive changed only after both agree, so a refusal leaves the index as it was.
BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (!next) return FALSE;
    if (!m_hWnd) { // before Create: the start page
        m_nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    if (index == m_nActive) return TRUE;
    CPropertyPage* current = GetActivePage();
    if (current && current->m_hWnd && !current->OnKillActive()) return FALSE;
    if (!ShowPageWindow(next)) return FALSE;
    if (!next->OnSetActive()) {
        // The page refused: the one before stays.
        next->ShowWindow(SW_HIDE);
        // The current page was already told that it is losing activation, so it is activated
        // again.
        if (current && current->m_hWnd) current->OnSetActive();
        return FALSE;
    }
    if (current && current->m_hWnd) current->ShowWindow(SW_HIDE);
    m_nActive = index;
    return TRUE;
}

// The wrapper is made on the first request and reused, so repeated calls return the same pointer.
// The sheet owns it, and it is valid only until the sheet's window is destroyed.
CWnd* CPropertySheet::GetDlgItem(int id) {
    for (Child& c : m_children) {
        if (c.id != id || !IsWindow(c.hwnd)) continue;
        if (!c.object) {
            c.object = std::make_unique<CWnd>();
            c.object->m_hWnd = c.hwnd; // names the window only
        }
        return c.object.get();
    }
    return nullptr;
}

// A refusal does not stop the loop: the remaining pages are still asked. Pages without a window
// are skipped and never count as refusing.
int CPropertySheet::ApplyPages() {
    int refused = 0;
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd && !page->OnApply()) ++refused;
    UpdateApplyButton();
    return refused;
}

// One modified page is enough to enable Apply. Before Create the child list is empty, so the call
// has no effect.
void CPropertySheet::UpdateApplyButton() {
    const bool modified = std::any_of(m_pages.begin(), m_pages.end(), [](CPropertyPage* p) { return p->m_bModified; });
    for (Child& c : m_children)
        if (c.id == ID_APPLY_NOW && IsWindow(c.hwnd)) ::EnableWindow(c.hwnd, modified);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
        // One refusing page keeps the sheet open, although pages that accepted have already
        // applied their changes.
        if (ApplyPages() == 0) DestroyWindow();
        return TRUE;
    case IDCANCEL:
        DestroyWindow();
        return TRUE;
    case ID_APPLY_NOW:
        ApplyPages();
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_hWnd) return FALSE;
    // Keys for controls inside a page count too, since their root window is the sheet.
    if (msg->hwnd != m_hWnd && GetAncestor(msg->hwnd, GA_ROOT) != m_hWnd) return FALSE;
    switch (msg->wParam) {
    case VK_RETURN:
        // Sent as a command so that Enter takes the same path as the OK button. The sheet may be
        // destroyed by the time this returns, so nothing after it touches the window.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    case VK_ESCAPE:
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    case VK_TAB:
        if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) page->MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    // This is the last message a window gets, and its children are gone by then. Resetting the
    // state here lets Create be called again.
    if (message == WM_NCDESTROY) {
        m_nActive = -1;
        DropChildren();
    }
    return result;
}
