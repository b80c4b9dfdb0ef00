// The skin controls: a tree of named controls with state and layout, the classes the skin files name
// ("Button" makes a "ButtonUI"). Each control is over a control of the UI model (a label, button,
// text field, slider or plain view) once its window is in the model (a W32WindowMirror runs on the
// thread): every change of the control's state reaches its model control at once, and what a
// person does to the model control (a click, typed text, a slider moved) comes back as the skin
// control's own action and notification. A paint pass asks only for what is shown (list cell
// texts), so the headless tests see what a person would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "w32/windows.h"

#ifndef W32_SIZE_DEFINED
#define W32_SIZE_DEFINED
typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;
#endif

// The paint context of vq_gdi (gdi/wingdi.h declares the same).
typedef struct HDC__* HDC;

namespace vq::ui {
class View;
}

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;
class CListUI;

enum UIEventType {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KEYDOWN,
    UIEVENT_CHAR,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
    UIEVENT_TIMER,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    int chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// What a list asks for the texts of its cells.
class IListCallbackUI {
public:
    virtual ~IListCallbackUI() = default;
    virtual std::string GetItemText(CControlUI* pList, int iItem, int iSubItem) = 0;
};

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::string GetClass() const { return "ControlUI"; }
    // An unknown attribute answers false (the skin then fails to load).
    virtual bool SetAttribute(const std::string& name, const std::string& value);

    const std::string& GetName() const { return m_sName; }
    void SetName(const std::string& name) {
        m_sName = name;
        ViewChanged();
    }
    virtual std::string GetText() const { return m_sText; }
    virtual void SetText(const std::string& text);
    const std::string& GetToolTip() const { return m_sToolTip; }
    void SetToolTip(const std::string& text) {
        m_sToolTip = text;
        ViewChanged();
    }
    UINT_PTR GetTag() const { return m_pTag; }
    void SetTag(UINT_PTR tag) { m_pTag = tag; }
    const std::string& GetUserData() const { return m_sUserData; }
    void SetUserData(const std::string& text) {
        m_sUserData = text;
        ViewChanged();
    }
    // Colours as COLORREF; kNoColour: none (nothing is filled, no border drawn, the default text colour).
    static constexpr DWORD kNoColour = 0xFFFFFFFFu;
    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD colour) { m_dwBackColor = colour; }
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD colour) { m_dwBorderColor = colour; }
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD colour) { m_dwTextColor = colour; }
    const std::string& GetBkImage() const { return m_sBkImage; }
    void SetBkImage(const std::string& image) {
        m_sBkImage = image;
        ViewChanged();
    }

    virtual bool IsVisible() const { return m_bVisible; }
    virtual void SetVisible(bool visible);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled);
    bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool f) { m_bFloat = f; }
    // Whether a point can land on it (false for pure layout where mouse="false").
    bool IsMouseEnabled() const { return m_bMouseEnabled; }

    int GetFixedWidth() const { return m_cxyFixed.cx; }
    int GetFixedHeight() const { return m_cxyFixed.cy; }
    void SetFixedWidth(int cx);
    void SetFixedHeight(int cy);
    const RECT& GetPadding() const { return m_rcPadding; }
    // In the paint window's client coordinates after layout.
    const RECT& GetPos() const { return m_rcItem; }
    virtual void SetPos(RECT rc);
    // A float control's own rectangle inside its parent (the skin's pos).
    const RECT& GetFloatPos() const { return m_rcFloat; }

    CControlUI* GetParent() const { return m_pParent; }
    CPaintManagerUI* GetManager() const { return m_pManager; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

    // The visible, mouse-enabled control deepest under the point (this, or null when outside).
    virtual CControlUI* FindControlAt(POINT pt);
    virtual CControlUI* FindControlByName(const std::string& name);
    // Children for walking the tree (none for a leaf).
    virtual int GetCount() const { return 0; }
    virtual CControlUI* GetItemAt(int) const { return nullptr; }

    virtual void DoEvent(TEventUI& event);
    // A click: notifies "click" when enabled. False when it did nothing.
    virtual bool Activate();
    // The paint pass: only what is shown is asked for, and drawn into the window's pixels (the
    // manager's paint context) within visible: background, text, border.
    virtual void DoPaint(const RECT& visible);
    virtual void DoInit() {}

    // The model control this one is over, null until its window is in the model.
    vq::ui::View* GetView() const { return m_pView.get(); }
    const std::shared_ptr<vq::ui::View>& GetViewRef() const { return m_pView; }
    // Makes the model controls of this control and its children under parentView (null: the
    // window's content). The manager does it when it attaches the tree; a container for what is
    // added later.
    void BuildViews(vq::ui::View* parentView);
    // The skin's focus moved to (true) or away from this control: the model's follows.
    void ViewTookFocus(bool focused);

protected:
    // The model control of this class (a plain view for layouts) and putting the control's state
    // into it.
    virtual std::shared_ptr<vq::ui::View> CreateView();
    virtual void UpdateView();
    // Whether the children have model controls of their own (a combo's items live in its drop-down).
    virtual bool ChildrenHaveViews() const { return true; }
    void ViewChanged() {
        if (m_pView) UpdateView();
    }
    // Drawing into the manager's paint context, within clip: the background and border, and the
    // text a class shows (none for the base).
    void PaintSelf(const RECT& clip);
    virtual void PaintText(HDC dc, const RECT& clip);
    void PaintTextIn(HDC dc, const std::string& text, const RECT& rc, const RECT& clip, UINT format) const;
    // What the model control's actions hold: it reads null once this control is gone.
    std::weak_ptr<CControlUI*> AliveRef() const { return m_pAlive; }
    void NeedUpdate();
    bool BoolValue(const std::string& value) const { return value == "true"; }

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::string m_sName, m_sText, m_sToolTip, m_sUserData, m_sBkImage;
    UINT_PTR m_pTag = 0;
    bool m_bVisible = true, m_bEnabled = true, m_bFocused = false, m_bFloat = false, m_bMouseEnabled = true;
    SIZE m_cxyFixed{0, 0};
    RECT m_rcPadding{}, m_rcItem{}, m_rcFloat{};
    DWORD m_dwBackColor = kNoColour, m_dwBorderColor = kNoColour, m_dwTextColor = kNoColour;
    std::shared_ptr<vq::ui::View> m_pView;
    std::shared_ptr<CControlUI*> m_pAlive = std::make_shared<CControlUI*>(this);
};

// Text with an optional small markup: {b}..{/b}, {i image}, {c #rrggbb}..{/c}, {n}.
class CLabelUI : public CControlUI {
public:
    std::string GetClass() const override { return "LabelUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool show) {
        m_bShowHtml = show;
        ViewChanged();
    }
    // The text as shown: markup taken out when the label shows HTML.
    std::string GetShownText() const;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    void PaintText(HDC dc, const RECT& clip) override;
    bool m_bShowHtml = false;
};
// The markup of CLabelUI taken out of a text.
std::string StripSkinMarkup(const std::string& text);

class CTextUI : public CLabelUI {
public:
    std::string GetClass() const override { return "TextUI"; }
};

class CButtonUI : public CLabelUI {
public:
    std::string GetClass() const override { return "ButtonUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    bool m_bPressed = false;
};

class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    std::string GetClass() const override { return "OptionUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    const std::string& GetGroup() const { return m_sGroup; }
    void SetGroup(const std::string& group);
    bool IsSelected() const { return m_bSelected; }
    // Notifies "selectchanged" when it changed; selecting clears the others of the group.
    void Selected(bool selected, bool notify = true);
    bool Activate() override;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    std::string m_sGroup;
    bool m_bSelected = false;
};
class CCheckBoxUI : public COptionUI {
public:
    std::string GetClass() const override { return "CheckBoxUI"; }
};

class CEditUI : public CLabelUI {
public:
    std::string GetClass() const override { return "EditUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    void SetText(const std::string& text) override;
    int GetMaxChar() const { return m_iMaxChar; }
    void SetMaxChar(int maxChar);
    bool IsPasswordMode() const { return m_bPassword; }
    void SetPasswordMode(bool on) {
        m_bPassword = on;
        ViewChanged();
    }
    bool IsReadOnly() const { return m_bReadOnly; }
    // What is shown: the password character per byte in password mode.
    std::string GetShownText() const;
    void DoEvent(TEventUI& event) override;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    void PaintText(HDC dc, const RECT& clip) override;
    int m_iMaxChar = 255;
    bool m_bPassword = false, m_bReadOnly = false;
};

class CSliderUI : public CControlUI {
public:
    std::string GetClass() const override { return "SliderUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    int GetValue() const { return m_nValue; }
    // Kept within min..max; notifies "valuechanged" when it changed and notify is set.
    void SetValue(int value, bool notify = false);
    int GetMinValue() const { return m_nMin; }
    int GetMaxValue() const { return m_nMax; }
    void DoEvent(TEventUI& event) override;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    int m_nMin = 0, m_nMax = 100, m_nValue = 0;
};

class CScrollBarUI : public CControlUI {
public:
    std::string GetClass() const override { return "ScrollBarUI"; }
};

// ---- Containers ---------------------------------------------------------------------------------
class CContainerUI : public CControlUI {
public:
    ~CContainerUI() override;
    std::string GetClass() const override { return "ContainerUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    virtual bool Add(CControlUI* control);
    virtual bool Remove(CControlUI* control); // deletes it
    virtual void RemoveAll();
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const;
    const RECT& GetInset() const { return m_rcInset; }
    int GetChildPadding() const { return m_iChildPadding; }
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void SetPos(RECT rc) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControlByName(const std::string& name) override;
    void DoPaint(const RECT& visible) override;

protected:
    RECT innerRect(RECT rc) const;
    void placeFloat(CControlUI* child, const RECT& inner);
    std::vector<CControlUI*> m_items;
    RECT m_rcInset{};
    int m_iChildPadding = 0;
};

// Children one under the other: fixed heights keep theirs, the others share what is left.
class CVerticalLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "VerticalLayoutUI"; }
    void SetPos(RECT rc) override;
};
class CHorizontalLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "HorizontalLayoutUI"; }
    void SetPos(RECT rc) override;
};

// One child shown at a time.
class CTabLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "TabLayoutUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    bool Add(CControlUI* control) override;
    int GetCurSel() const { return m_iCurSel; }
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

protected:
    int m_iCurSel = -1;
};

// ---- Lists ----------------------------------------------------------------------------------------
class CListHeaderItemUI : public CControlUI {
public:
    std::string GetClass() const override { return "ListHeaderItemUI"; }

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
};
class CListHeaderUI : public CHorizontalLayoutUI {
public:
    std::string GetClass() const override { return "ListHeaderUI"; }
};

// A row of a list (or a combo's item).
class CListElementUI {
public:
    virtual ~CListElementUI() = default;
    int GetIndex() const { return m_iIndex; }
    void SetIndex(int index) { m_iIndex = index; }
    CListUI* GetOwnerList() const { return m_pOwner; }
    void SetOwnerList(CListUI* owner) { m_pOwner = owner; }
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }

protected:
    int m_iIndex = -1;
    CListUI* m_pOwner = nullptr;
    bool m_bSelected = false;
};

class CListLabelElementUI : public CLabelUI, public CListElementUI {
public:
    std::string GetClass() const override { return "ListLabelElementUI"; }
    void DoEvent(TEventUI& event) override;
};

// A row whose cell texts come from the list's callback (asked only while the row is shown).
class CListTextElementUI : public CListLabelElementUI {
public:
    std::string GetClass() const override { return "ListTextElementUI"; }
    // The texts last shown, one per header column.
    const std::vector<std::string>& GetShownTexts() const { return m_shown; }
    void DoPaint(const RECT& visible) override;

protected:
    // The row's model view holds one cell per header column, placed under its header item: a
    // label with the cell's text, or an image view for a cell that is only an image ("<i name>").
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    std::vector<std::string> m_shown;
    // Set while the list's callback is asked (a callback may change the row, which asks again).
    bool m_bAskingCells = false;
};
// The image a cell names when its whole text is "<i name>"; empty otherwise.
std::string SkinCellImage(const std::string& text);

// A row that holds controls (its own skin, built per row).
class CListContainerElementUI : public CHorizontalLayoutUI, public CListElementUI {
public:
    std::string GetClass() const override { return "ListContainerElementUI"; }
    void DoEvent(TEventUI& event) override;
    CControlUI* FindControlAt(POINT pt) override;
};

class CListUI : public CVerticalLayoutUI {
public:
    std::string GetClass() const override { return "ListUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    // Rows and the header: a CListHeaderUI becomes the header, everything else a row.
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CControlUI* GetRowAt(int index) const;
    CListHeaderUI* GetHeader() const { return m_pHeader; }
    void SetTextCallback(IListCallbackUI* callback) { m_pCallback = callback; }
    IListCallbackUI* GetTextCallback() const { return m_pCallback; }
    int GetCurSel() const { return m_iCurSel; }
    // Notifies "itemselect" (wParam the new row, lParam the old) when it changed.
    bool SelectItem(int index, bool notify = true);
    int GetItemHeight() const { return m_iItemHeight; }
    // Scrolling: the offset of the first row; kept within the rows' height.
    int GetScrollPos() const { return m_iScrollPos; }
    void SetScrollPos(int pos);
    int GetScrollRange() const;
    CScrollBarUI* GetVerticalScrollBar() const { return m_pScroll; }
    void SetPos(RECT rc) override;
    CControlUI* FindControlAt(POINT pt) override;
    int GetCount() const override;
    CControlUI* GetItemAt(int index) const override;
    CControlUI* FindControlByName(const std::string& name) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(const RECT& visible) override;
    ~CListUI() override;

    // From the rows.
    void RowEvent(CListElementUI* row, TEventUI& event);

protected:
    RECT rowsRect() const;
    CListHeaderUI* m_pHeader = nullptr;
    CScrollBarUI* m_pScroll = nullptr;
    std::vector<CControlUI*> m_rows;
    IListCallbackUI* m_pCallback = nullptr;
    int m_iCurSel = -1, m_iItemHeight = 24, m_iScrollPos = 0;
};

// Where a combo's drop-down of the given height goes, the combo's box in screen coordinates: under
// the box at its width, above it when it would cross the work area's bottom (at the work area's
// top when it fits neither way), moved left to end at the work area's right.
RECT PlaceDropDown(RECT comboScreen, int height, RECT work);

class CComboWnd;

// A drop-down choice: items (ListLabelElement) keep their indexes when hidden. A press (or a click
// on its model control) opens the drop-down: a tool window of the shown items, one row each, closed
// by a choice, Escape or the focus going elsewhere; a choice selects the item ("itemselect").
class CComboUI : public CContainerUI {
public:
    ~CComboUI() override;
    std::string GetClass() const override { return "ComboUI"; }
    bool SetAttribute(const std::string& name, const std::string& value) override;
    bool Add(CControlUI* control) override;
    int GetCurSel() const { return m_iCurSel; }
    // A hidden or missing item cannot be chosen; notifies "itemselect" when it changed.
    bool SelectItem(int index, bool notify = true);
    void SetItemVisible(int index, bool visible);
    // The indexes of the items a drop-down would show.
    std::vector<int> GetShownItems() const;
    // Opens the drop-down ("dropdown" is notified first); false when disabled, without shown
    // items, or already open.
    bool DropDown();
    void CloseDropDown();
    // The open drop-down's window, or null.
    HWND GetDropWindow() const;
    int GetItemHeight() const { return m_iItemHeight; }
    std::string GetText() const override;
    // Children are items, not pointer targets.
    CControlUI* FindControlAt(POINT pt) override;
    void SetPos(RECT rc) override;
    void DoEvent(TEventUI& event) override;

protected:
    std::shared_ptr<vq::ui::View> CreateView() override;
    void UpdateView() override;
    bool ChildrenHaveViews() const override { return false; }
    void PaintText(HDC dc, const RECT& clip) override;
    friend class CComboWnd;
    int m_iCurSel = -1;
    int m_iItemHeight = 24;
    CComboWnd* m_pDropWnd = nullptr;
};

} // namespace DuiLib
