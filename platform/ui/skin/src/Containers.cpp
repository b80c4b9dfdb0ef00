// Containers and layouts: fixed sizes keep theirs, flexible ones share the rest; inset, child
// padding and each child's padding; float children at their own position.
#include <algorithm>

#include "SkinValues.h"
#include "skin/PaintManager.h"

namespace DuiLib {

// The container owns its children: each control taken by Add is deleted here, and a container
// among them deletes its own in turn.
CContainerUI::~CContainerUI() {
    for (CControlUI* c : m_items)
        delete c;
}

// Returns false when a value does not parse, which the dialog builder reports as a bad attribute.
// The scroll bar and child alignment names are accepted but change nothing here.
bool CContainerUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "inset") return ParseRect(value, m_rcInset);
    if (name == "childpadding") return ParseInt(value, m_iChildPadding);
    if (name == "vscrollbar" || name == "hscrollbar" || name == "childalign" || name == "childvalign") return true;
    return CControlUI::SetAttribute(name, value);
}

// Ownership passes to the container only when this returns true; after false the caller still
// holds the control and must delete it.
bool CContainerUI::Add(CControlUI* control) {
    if (!control) return false;
    m_items.push_back(control);
    // The manager and parent are set before any view is built, so the child is already attached
    // when BuildViews runs on it.
    control->SetManager(m_pManager, this);
    if (m_pView && ChildrenHaveViews()) control->BuildViews(m_pView.get());
    NeedUpdate();
    return true;
}

// Deletes the child as well as unlinking it, so the caller's pointer is dead after true. A control
// that is not a direct child gives false and is left alone.
bool CContainerUI::Remove(CControlUI* control) {
    auto it = std::find(m_items.begin(), m_items.end(), control);
    if (it == m_items.end()) return false;
    m_items.erase(it);
    delete control;
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    for (CControlUI* c : m_items)
        delete c;
    m_items.clear();
    NeedUpdate();
}

// Any index out of range, negative ones included, gives null, so a selection of -1 can be looked
// up without a check first.
CControlUI* CContainerUI::GetItemAt(int index) const {
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[static_cast<size_t>(index)] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(m_items.begin(), m_items.end(), control);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// Runs down the subtree, because a child that is a container passes the manager on in the same way
// with itself as parent.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    for (CControlUI* c : m_items)
        c->SetManager(manager, this);
}

// The inset is a distance from each side, not a rectangle: a box of 0,0,100,50 with inset
// 10,5,10,5 gives 10,5,90,45.
RECT CContainerUI::innerRect(RECT rc) const {
    return RECT{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right,
                rc.bottom - m_rcInset.bottom};
}

// Both corners of the float position count from the inner area's top left: with the inner area
// starting at 10,10, a float of 5,5,25,15 lands on 15,15,35,25.
void CContainerUI::placeFloat(CControlUI* child, const RECT& inner) {
    const RECT& f = child->GetFloatPos();
    child->SetPos(RECT{inner.left + f.left, inner.top + f.top, inner.left + f.right, inner.top + f.bottom});
}

// A plain container does not divide its space: each shown child that does not float gets the whole
// inner area less its own padding, so children may overlap.
void CContainerUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    const RECT inner = innerRect(rc);
    for (CControlUI* c : m_items) {
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            placeFloat(c, inner);
            continue;
        }
        const RECT& p = c->GetPadding();
        RECT r{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom};
        // A fixed size of 0 means none, and the child then fills the area. Otherwise the left and
        // top edges hold and the far edge moves.
        if (c->GetFixedWidth()) r.right = r.left + c->GetFixedWidth();
        if (c->GetFixedHeight()) r.bottom = r.top + c->GetFixedHeight();
        c->SetPos(r);
    }
}

// Right and bottom edges are outside, so two boxes that share an edge never both claim a point. A
// container with its mouse turned off still lets its children be hit; it just does not answer for
// itself.
CControlUI* CContainerUI::FindControlAt(POINT pt) {
    if (!IsVisible()) return nullptr;
    const RECT& r = m_rcItem;
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom) return nullptr;
    // Later children lie above earlier ones (floats over the flow).
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
    return IsMouseEnabled() ? this : nullptr;
}

// Searches depth first, this control before its children, so the first match in tree order wins
// when a name occurs twice.
CControlUI* CContainerUI::FindControlByName(const std::string& name) {
    if (CControlUI* me = CControlUI::FindControlByName(name)) return me;
    for (CControlUI* c : m_items)
        if (CControlUI* hit = c->FindControlByName(name)) return hit;
    return nullptr;
}

namespace {

// Shares length among children along one axis: fixed ones keep theirs (plus padding), the rest
// split what is left evenly.
template <class Fixed, class Before, class After>
std::vector<int> share(const std::vector<CControlUI*>& items, int length, int childPadding, Fixed fixed, Before before,
                       After after) {
    // Two passes: the first adds up what is spoken for and counts the flexible children, the
    // second hands out sizes. With length 100, gap 5 and three unpadded children, one fixed at 30,
    // used is 40 and the two others get 30 each.
    int used = 0, flexible = 0, shown = 0;
    for (CControlUI* c : items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        ++shown;
        used += before(c) + after(c);
        if (fixed(c))
            used += fixed(c);
        else
            ++flexible;
    }
    if (shown > 1) used += childPadding * (shown - 1);
    // When fixed sizes and padding already exceed the length, flexible children get 0 rather than
    // a negative size.
    const int rest = std::max(length - used, 0);
    std::vector<int> out;
    int given = 0, seen = 0;
    for (CControlUI* c : items) {
        if (!c->IsVisible() || c->IsFloat()) {
            // Hidden and floating children get a placeholder, so that the result has one entry per
            // item and callers can index both with the same i.
            out.push_back(0);
            continue;
        }
        if (fixed(c)) {
            out.push_back(fixed(c));
            continue;
        }
        ++seen;
        // The last flexible child takes the rounding remainder, so the parts add up to rest: 100
        // among three gives 33, 33 and 34.
        const int part = seen == flexible ? rest - given : rest / flexible;
        given += part;
        out.push_back(part);
    }
    return out;
}

} // namespace

void CVerticalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    const RECT inner = innerRect(rc);
    const auto sizes = share(
        m_items, inner.bottom - inner.top, m_iChildPadding, [](CControlUI* c) { return c->GetFixedHeight(); },
        [](CControlUI* c) { return static_cast<int>(c->GetPadding().top); },
        [](CControlUI* c) { return static_cast<int>(c->GetPadding().bottom); });
    // y is the running top edge. A child of size 30 with padding 2 above and below and a gap of 5
    // moves it by 39. Hidden and floating children do not move it, which matches what share left
    // out.
    int y = inner.top;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            placeFloat(c, inner);
            continue;
        }
        const RECT& p = c->GetPadding();
        y += p.top;
        RECT r{inner.left + p.left, y, inner.right - p.right, y + sizes[i]};
        // Only the height is shared out; across the layout a child fills the width unless it has a
        // fixed one.
        if (c->GetFixedWidth()) r.right = r.left + c->GetFixedWidth();
        c->SetPos(r);
        y += sizes[i] + p.bottom + m_iChildPadding;
    }
}

void CHorizontalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    const RECT inner = innerRect(rc);
    const auto sizes = share(
        m_items, inner.right - inner.left, m_iChildPadding, [](CControlUI* c) { return c->GetFixedWidth(); },
        [](CControlUI* c) { return static_cast<int>(c->GetPadding().left); },
        [](CControlUI* c) { return static_cast<int>(c->GetPadding().right); });
    // Same walk as the vertical layout with the axes swapped: x runs on, and the height is filled
    // or fixed.
    int x = inner.left;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            placeFloat(c, inner);
            continue;
        }
        const RECT& p = c->GetPadding();
        x += p.left;
        RECT r{x, inner.top + p.top, x + sizes[i], inner.bottom - p.bottom};
        if (c->GetFixedHeight()) r.bottom = r.top + c->GetFixedHeight();
        c->SetPos(r);
        x += sizes[i] + p.right + m_iChildPadding;
    }
}

bool CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "selectedid") {
        int n = 0;
        if (!ParseInt(value, n)) return false;
        // The number is stored even if no such page exists yet. Markup sets attributes before
        // children, and Add then shows the page whose index matches.
        m_iCurSel = n;
        for (int i = 0; i < GetCount(); ++i)
            GetItemAt(i)->SetVisible(i == n);
        return true;
    }
    return CContainerUI::SetAttribute(name, value);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    if (!CContainerUI::Add(control)) return false;
    const int index = GetCount() - 1;
    // While nothing is selected, the first page added becomes the current one, so a tab layout
    // with pages does not start out blank.
    if (m_iCurSel < 0) m_iCurSel = 0;
    control->SetVisible(index == m_iCurSel);
    return true;
}

// Visibility is set on all pages even when the index is unchanged, which hides a page that was
// shown by other means. The notification goes out only on a real change, with the new index first
// and the old one second.
bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    const int old = m_iCurSel;
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i)
        GetItemAt(i)->SetVisible(i == index);
    if (old != index && m_pManager) m_pManager->SendNotify(this, "tabselect", static_cast<WPARAM>(index), old);
    return true;
}

} // namespace DuiLib
