// Lists (header, rows, selection, scrolling, the text callback) and combos.
#include <algorithm>

#include "SkinValues.h"
#include "skin/PaintManager.h"

namespace DuiLib {

namespace {
// Rows are both a control and a CListElementUI, hence the dynamic cast. Entries of m_rows passed
// this test in Add, so code working on them does not check for null again.
CListElementUI* asRow(CControlUI* c) {
    return dynamic_cast<CListElementUI*>(c);
}
bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

void CListLabelElementUI::DoEvent(TEventUI& event) {
    // A row in a list leaves presses, wheel, menu and keys to the list, which knows the selection.
    // Items in a combo are given no owner by its Add and so stay with the label's handling.
    if (m_pOwner &&
        (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK || event.Type == UIEVENT_RBUTTONDOWN ||
         event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_KEYDOWN)) {
        m_pOwner->RowEvent(this, event);
        return;
    }
    CLabelUI::DoEvent(event);
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    // Wheel, menu and key events that a child control leaves unhandled climb to this row through
    // the base class, and so reach the list as well.
    if (m_pOwner &&
        (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK || event.Type == UIEVENT_RBUTTONDOWN ||
         event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_KEYDOWN)) {
        m_pOwner->RowEvent(this, event);
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

CControlUI* CListContainerElementUI::FindControlAt(POINT pt) {
    // Buttons and edits in a row take their own presses; the rest is the row.
    CControlUI* hit = CHorizontalLayoutUI::FindControlAt(pt);
    if (!hit || hit == this) return hit ? this : nullptr;
    // The comparison is by exact class name, so a derived control that reports another name counts
    // as part of the row.
    const std::string cls = hit->GetClass();
    return cls == "ButtonUI" || cls == "OptionUI" || cls == "CheckBoxUI" || cls == "EditUI" || cls == "ComboUI" ||
                   cls == "SliderUI"
               ? hit
               : this;
}

// Rows are kept in m_rows, apart from the container's own items, so the base destructor frees only
// the header and scroll bar.
CListUI::~CListUI() {
    for (CControlUI* r : m_rows)
        delete r;
    m_rows.clear();
}

bool CListUI::SetAttribute(const std::string& name, const std::string& value) {
    // Zero and negative heights are refused because hit testing and painting divide by the item
    // height.
    if (name == "itemheight") return ParseInt(value, m_iItemHeight) && m_iItemHeight > 0;
    if (name == "header" || name == "headerbkimage" || name == "itemselectedimage" || name == "itemhotimage")
        return true;
    return CVerticalLayoutUI::SetAttribute(name, value);
}

// Sorts controls into three kinds: one header and one scroll bar go to the base layout, rows go to
// m_rows. On false, as for a second header, the caller keeps the control.
bool CListUI::Add(CControlUI* control) {
    if (!control) return false;
    if (auto* header = dynamic_cast<CListHeaderUI*>(control)) {
        if (m_pHeader) return false;
        m_pHeader = header;
        // Without a fixed height the header would be a flexible child, and the vertical layout
        // would give it all the space left in the list.
        if (!header->GetFixedHeight()) header->SetFixedHeight(m_iItemHeight);
        return CVerticalLayoutUI::Add(control);
    }
    if (auto* scroll = dynamic_cast<CScrollBarUI*>(control)) {
        if (m_pScroll) return false;
        m_pScroll = scroll;
        // Floating keeps the bar out of the vertical sharing; SetPos puts it at the right edge
        // itself.
        scroll->SetFloat(true);
        return CVerticalLayoutUI::Add(control);
    }
    CListElementUI* row = asRow(control);
    if (!row) return false; // only rows go into a list
    row->SetIndex(static_cast<int>(m_rows.size()));
    row->SetOwnerList(this);
    m_rows.push_back(control);
    control->SetManager(m_pManager, this);
    if (m_pView) control->BuildViews(m_pView.get());
    NeedUpdate();
    return true;
}

bool CListUI::Remove(CControlUI* control) {
    auto it = std::find(m_rows.begin(), m_rows.end(), control);
    if (it == m_rows.end()) return CVerticalLayoutUI::Remove(control);
    const int index = static_cast<int>(it - m_rows.begin());
    m_rows.erase(it);
    delete control;
    // Each row stores its own index, which RowEvent uses to select it, so the rows behind the gap
    // must be renumbered.
    for (size_t i = 0; i < m_rows.size(); ++i)
        asRow(m_rows[i])->SetIndex(static_cast<int>(i));
    // Keeps the selection on the same row: with row 5 selected, removing row 2 makes it 4.
    // Removing the selected row clears the selection without a notification.
    if (m_iCurSel == index)
        m_iCurSel = -1;
    else if (m_iCurSel > index)
        --m_iCurSel;
    // Fewer rows may shorten the scroll range, so the old position is clamped again.
    SetScrollPos(m_iScrollPos);
    NeedUpdate();
    return true;
}

// Clears only the rows and resets selection and scrolling; header and scroll bar stay in place.
void CListUI::RemoveAll() {
    for (CControlUI* r : m_rows)
        delete r;
    m_rows.clear();
    m_iCurSel = -1;
    m_iScrollPos = 0;
    NeedUpdate();
}

CControlUI* CListUI::GetRowAt(int index) const {
    return index >= 0 && index < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(index)] : nullptr;
}

int CListUI::GetCount() const {
    return CVerticalLayoutUI::GetCount() + static_cast<int>(m_rows.size());
}

// Here the header and scroll bar count before the rows: with both present, item 2 is row 0.
// GetRowAt and the selection count rows alone.
CControlUI* CListUI::GetItemAt(int index) const {
    const int own = CVerticalLayoutUI::GetCount();
    return index < own ? CVerticalLayoutUI::GetItemAt(index) : GetRowAt(index - own);
}

CControlUI* CListUI::FindControlByName(const std::string& name) {
    if (CControlUI* hit = CVerticalLayoutUI::FindControlByName(name)) return hit;
    for (CControlUI* r : m_rows)
        if (CControlUI* hit = r->FindControlByName(name)) return hit;
    return nullptr;
}

void CListUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CVerticalLayoutUI::SetManager(manager, parent);
    for (CControlUI* r : m_rows)
        r->SetManager(manager, this);
}

// -1 clears the selection. Choosing the current row again is true but sends nothing.
bool CListUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= static_cast<int>(m_rows.size())) return false;
    const int old = m_iCurSel;
    if (old == index) return true;
    if (old >= 0) asRow(m_rows[static_cast<size_t>(old)])->SetSelected(false);
    m_iCurSel = index;
    if (index >= 0) {
        asRow(m_rows[static_cast<size_t>(index)])->SetSelected(true);
        // The chosen row scrolls into view.
        const RECT rows = rowsRect();
        const int viewHeight = rows.bottom - rows.top;
        // Scrolls just far enough: with rows 20 high, a view of 100 and position 0, row 6 spans
        // 120 to 140, so the position becomes 40 and the row is the last in view.
        const int top = index * m_iItemHeight;
        if (top < m_iScrollPos)
            SetScrollPos(top);
        else if (top + m_iItemHeight > m_iScrollPos + viewHeight)
            SetScrollPos(top + m_iItemHeight - viewHeight);
    }
    if (notify && m_pManager) m_pManager->SendNotify(this, "itemselect", static_cast<WPARAM>(index), old);
    return true;
}

// The rows start below the header's current bottom edge, so the header must have been placed
// before this is asked for a new layout.
RECT CListUI::rowsRect() const {
    RECT r = innerRect(m_rcItem);
    if (m_pHeader && m_pHeader->IsVisible()) r.top = m_pHeader->GetPos().bottom;
    return r;
}

// The range is what does not fit: 20 rows of 20 in a view of 150 leave 250. It is 0 when all rows
// fit.
int CListUI::GetScrollRange() const {
    const RECT rows = rowsRect();
    return std::max(static_cast<int>(m_rows.size()) * m_iItemHeight - static_cast<int>(rows.bottom - rows.top), 0);
}

// Moving the position lays the rows out again with the same list rectangle. SetPos clamps the
// field itself and does not call back here, so there is no loop.
void CListUI::SetScrollPos(int pos) {
    const int clamped = std::clamp(pos, 0, GetScrollRange());
    if (clamped == m_iScrollPos) return;
    m_iScrollPos = clamped;
    SetPos(m_rcItem);
}

void CListUI::SetPos(RECT rc) {
    // The base layout runs first because it places the header, on which rowsRect depends.
    CVerticalLayoutUI::SetPos(rc);
    const RECT rows = rowsRect();
    // A taller list has a shorter range, so a position that was valid before may now be past the
    // end.
    m_iScrollPos = std::clamp(m_iScrollPos, 0, GetScrollRange());
    int y = rows.top - m_iScrollPos;
    for (CControlUI* r : m_rows) {
        // Rows all have the same height and none is skipped, hidden or not. Hit testing and
        // painting rely on this to turn a height into an index by division.
        r->SetPos(RECT{rows.left, y, rows.right, y + m_iItemHeight});
        y += m_iItemHeight;
    }
    if (m_pScroll) {
        m_pScroll->SetVisible(GetScrollRange() > 0);
        const int w = m_pScroll->GetFixedWidth() ? m_pScroll->GetFixedWidth() : 12;
        m_pScroll->SetPos(RECT{rows.right - w, rows.top, rows.right, rows.bottom});
    }
}

// Tests from top to bottom layer: the scroll bar lies over the rows' right edge, so it has to be
// asked before them.
CControlUI* CListUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !inside(m_rcItem, pt)) return nullptr;
    if (m_pScroll && m_pScroll->IsVisible() && inside(m_pScroll->GetPos(), pt)) return m_pScroll;
    if (m_pHeader && m_pHeader->IsVisible() && inside(m_pHeader->GetPos(), pt)) {
        CControlUI* hit = m_pHeader->FindControlAt(pt);
        return hit ? hit : m_pHeader;
    }
    const RECT rows = rowsRect();
    if (inside(rows, pt)) {
        // Undoes the layout: with rows starting at 30, position 40 and item height 20, a point at
        // y 55 gives (25 + 40) / 20 = 3. An index past the last row finds none, and the list
        // itself is hit.
        const int index = (pt.y - rows.top + m_iScrollPos) / m_iItemHeight;
        if (CControlUI* row = GetRowAt(index)) {
            CControlUI* hit = row->FindControlAt(pt);
            if (hit) return hit;
        }
    }
    return this;
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // One row per notch; down (negative delta) shows later rows.
        const int notches = static_cast<short>(HIWORD(event.wParam)) / WHEEL_DELTA;
        // A wheel value of -240 is two notches down and adds two item heights; SetScrollPos stops
        // at both ends.
        SetScrollPos(m_iScrollPos - notches * m_iItemHeight);
        return;
    }
    if (event.Type == UIEVENT_RBUTTONDOWN || event.Type == UIEVENT_CONTEXTMENU) {
        if (m_pManager && IsEnabled()) m_pManager->SendNotify(this, "menu", 0, 0);
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN) {
        // With no selection, down picks row 0. At the last row, and in an empty list where the
        // minimum comes out as -1, it asks for the current selection, which changes nothing.
        if (event.chKey == 0x26 /* up */ && m_iCurSel > 0)
            SelectItem(m_iCurSel - 1);
        else if (event.chKey == 0x28 /* down */)
            SelectItem(std::min(m_iCurSel + 1, GetRowCount() - 1));
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::RowEvent(CListElementUI* row, TEventUI& event) {
    if (!IsEnabled() || !m_pManager) return;
    auto* control = dynamic_cast<CControlUI*>(row);
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        // Selecting comes first, so itemselect, if the row is new, precedes itemclick.
        SelectItem(row->GetIndex());
        m_pManager->SendNotify(control, "itemclick");
        break;
    case UIEVENT_DBLCLICK:
        SelectItem(row->GetIndex());
        m_pManager->SendNotify(control, "itemactivate");
        break;
    case UIEVENT_RBUTTONDOWN:
        SelectItem(row->GetIndex());
        // The menu is reported for the list, not the row; the row is known from the selection just
        // made.
        m_pManager->SendNotify(this, "menu", 0, 0);
        break;
    default:
        // Wheel, context menu and keys mean the same on a row as on the list's empty area, so the
        // list handles them.
        DoEvent(event);
        break;
    }
}

void CListUI::DoPaint(const RECT& visible) {
    CVerticalLayoutUI::DoPaint(visible);
    const RECT rows = rowsRect();
    // The part of the rows area that needs painting; it also keeps half-scrolled rows from being
    // drawn over the header.
    const RECT clip{std::max(rows.left, visible.left), std::max(rows.top, visible.top),
                    std::min(rows.right, visible.right), std::min(rows.bottom, visible.bottom)};
    if (clip.bottom <= clip.top) return;
    // Only the rows in view are painted, so the callback is asked only for shown cells.
    const int first = (clip.top - rows.top + m_iScrollPos) / m_iItemHeight;
    // The bottom edge is exclusive, hence the 1: rows from 30, 20 high, and a clip of 30 to 70
    // give (69 - 30) / 20 = 1, not a third row.
    const int last = (clip.bottom - 1 - rows.top + m_iScrollPos) / m_iItemHeight;
    for (int i = std::max(first, 0); i <= last && i < GetRowCount(); ++i)
        if (m_rows[static_cast<size_t>(i)]->IsVisible()) m_rows[static_cast<size_t>(i)]->DoPaint(clip);
}

// ---- Combo --------------------------------------------------------------------------------------------
bool CComboUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "itemheight") return ParseInt(value, m_iItemHeight) && m_iItemHeight > 0;
    if (name == "dropbox" || name == "dropboxsize" || name == "hotimage" || name == "pushedimage" ||
        name == "disabledimage")
        return true;
    return CContainerUI::SetAttribute(name, value);
}

bool CComboUI::Add(CControlUI* control) {
    auto* item = dynamic_cast<CListLabelElementUI*>(control);
    if (!item) return false; // only items go into a combo
    // The count before adding is the index the item is about to get.
    item->SetIndex(GetCount());
    return CContainerUI::Add(control);
}

bool CComboUI::SelectItem(int index, bool notify) {
    CControlUI* item = GetItemAt(index);
    // Hidden items cannot be chosen, and -1 is let through to clear the selection. Looking up an
    // old selection of -1 gives null, which the cast below passes on.
    if (index != -1 && (!item || !item->IsVisible())) return false;
    const int old = m_iCurSel;
    if (old == index) return true;
    if (auto* o = dynamic_cast<CListElementUI*>(GetItemAt(old))) o->SetSelected(false);
    m_iCurSel = index;
    if (auto* n = dynamic_cast<CListElementUI*>(item)) n->SetSelected(true);
    ViewChanged();
    if (notify && m_pManager) m_pManager->SendNotify(this, "itemselect", static_cast<WPARAM>(index), old);
    return true;
}

void CComboUI::SetItemVisible(int index, bool visible) {
    CControlUI* item = GetItemAt(index);
    if (!item) return;
    item->SetVisible(visible);
    // A hidden item must not stay chosen, so the selection is cleared, without a notification.
    if (!visible && index == m_iCurSel) SelectItem(-1, false);
}

// The numbers are indexes into the full item list, so they can go straight to SelectItem.
std::vector<int> CComboUI::GetShownItems() const {
    std::vector<int> out;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemAt(i)->IsVisible()) out.push_back(i);
    return out;
}

std::string CComboUI::GetText() const {
    CControlUI* item = GetItemAt(m_iCurSel);
    return item ? item->GetText() : std::string();
}

// Skips the container's search, so a hit is the combo itself and never one of its items.
CControlUI* CComboUI::FindControlAt(POINT pt) {
    return CControlUI::FindControlAt(pt);
}

void CComboUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc); // items live in the drop-down, not in the combo's box
}

void CComboUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL && IsEnabled()) {
        // The wheel steps over shown items only.
        const std::vector<int> shown = GetShownItems();
        if (shown.empty()) return;
        // With items 0, 2 and 5 shown and 2 chosen, down goes to 5 and up to 0. Both ends hold
        // without wrapping, and a selection that is not shown moves to the first shown item.
        auto it = std::find(shown.begin(), shown.end(), m_iCurSel);
        const bool down = static_cast<short>(HIWORD(event.wParam)) < 0;
        if (it == shown.end())
            SelectItem(shown.front());
        else if (down && it + 1 != shown.end())
            SelectItem(*(it + 1));
        else if (!down && it != shown.begin())
            SelectItem(*(it - 1));
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
        DropDown();
        return;
    }
    CContainerUI::DoEvent(event);
}

} // namespace DuiLib
