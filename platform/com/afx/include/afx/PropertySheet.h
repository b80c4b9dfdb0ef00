// Modeless property sheets. A sheet is a pop-up window owned by its parent's top-level window,
// holding a tab strip (AFX_IDC_TAB_CONTROL) and the buttons OK, Cancel and Apply (ID_APPLY_NOW,
// enabled while a page is modified), which the program may hide; pages are dialogs from their own
// templates, in AddPage order, each made a child of the sheet when first shown and placed in the
// page area below the tab strip. Switching asks the page being left (OnKillActive: FALSE keeps it),
// then the page coming (OnSetActive: FALSE keeps the one before). Apply reaches only pages whose
// window exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afx/Dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    // Leaves its sheet (a page may be a member of the sheet's class, going before the sheet).
    ~CPropertyPage() override;

    // TRUE: the page may become the active one.
    virtual BOOL OnSetActive() { return TRUE; }
    // TRUE: the page may be left (its controls' values taken, UpdateData(TRUE)).
    virtual BOOL OnKillActive() { return m_hWnd ? UpdateData(TRUE) : TRUE; }
    // Its values are taken; FALSE refuses them (the sheet counts it). The default clears the
    // modified state.
    virtual BOOL OnApply();
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_bModified; }
    CPropertySheet* GetSheet() const { return m_pSheet; }
    UINT CaptionId() const { return m_nCaptionId; }

protected:
    // A page ends nothing: the sheet's buttons do.
    void OnOK() override {}
    void OnCancel() override {}
    // Tab moves among the page's controls; Enter and Escape are left to the sheet.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    UINT m_nCaptionId;
    BOOL m_bModified = FALSE;
};

class CPropertySheet : public CWnd {
public:
    // Space around pages and the heights of the tab strip and of the button row, in pixels.
    static constexpr int kMargin = 6;
    static constexpr int kTabHeight = 24;
    static constexpr int kButtonRowHeight = 32;
    static constexpr int kButtonWidth = 75;

    explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    // Before Create, or after (the page is then made when first shown).
    void AddPage(CPropertyPage* page);
    // The page leaves the sheet (its window, if any, goes); the active page cannot be removed.
    BOOL RemovePage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    // The page shown; -1 before Create.
    int GetActiveIndex() const { return m_nActive; }
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

    // Modeless: the window and its children, the start page shown, then OnInitDialog; the window
    // shows unless style (default WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_VISIBLE) lacks WS_VISIBLE.
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
    // A sheet makes its own window: the window-class form stays out of reach.
private:
    using CWnd::Create;

public:
    CWnd* GetTabControl() { return GetDlgItem(AFX_IDC_TAB_CONTROL); }
    // The tab strip and the buttons, as objects of the sheet; NULL for other ids.
    CWnd* GetDlgItem(int id);
    // The page area in the sheet's client coordinates; a program may set its own before pages show.
    RECT GetPageArea() const { return m_pageArea; }
    void SetPageArea(const RECT& area) { m_pageArea = area; }
    // OnApply of every page whose window exists, in order: how many refused.
    int ApplyPages();
    // Apply enabled while any page is modified.
    void UpdateApplyButton();
    const std::string& Caption() const { return m_strCaption; }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // IDOK: apply, and destroy the sheet when no page refused; IDCANCEL: destroy it; ID_APPLY_NOW:
    // apply. Other commands go to the message map.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Enter: IDOK; Escape: IDCANCEL; Tab: the active page's next control.
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string m_strCaption;
    CWnd* m_pParentWnd;
    UINT m_nStartPage;

private:
    friend class CPropertyPage;
    BOOL ShowPageWindow(CPropertyPage* page);
    void DropChildren();
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    RECT m_pageArea{0, 0, 0, 0};
    struct Child {
        int id;
        HWND hwnd;
        std::unique_ptr<CWnd> object;
    };
    std::vector<Child> m_children;
};
