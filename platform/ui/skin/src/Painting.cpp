// Drawing the controls into the window's pixels: backgrounds and borders as GDI fills and frames,
// texts through DrawTextA (which the GDI layer records per window), list rows by column, the
// chosen row filled. Images are not drawn.
#include <algorithm>

#include "gdi/wingdi.h"
#include "skin/PaintManager.h"

namespace DuiLib {

namespace {

// The three colours are COLORREFs, 0x00BBGGRR, so the row colour 0x00F0D8C0 is red C0, green D8,
// blue F0: a light blue.
constexpr DWORD kDefaultTextColour = 0x00000000;
constexpr DWORD kDisabledTextColour = 0x00A0A0A0;
constexpr DWORD kSelectedRowColour = 0x00F0D8C0;

// Rectangles that don't meet give an inverted result, not a zeroed one: 0..10 and 20..30 across
// give left 20, right 10. Callers must therefore pass the result through empty() or fill().
RECT intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
bool empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The empty test lets callers hand over an unchecked intersection. The brush lives for this one
// call and is deleted here, so repeated painting leaks no GDI objects.
void fill(HDC dc, const RECT& r, DWORD colour) {
    if (empty(r)) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

} // namespace

// Paints from back to front: background, selected row, text, border. Without a manager or a paint
// DC nothing is drawn.
void CControlUI::PaintSelf(const RECT& clip) {
    HDC dc = m_pManager ? m_pManager->GetPaintDC() : nullptr;
    if (!dc) return;
    const RECT shown = intersect(m_rcItem, clip);
    if (empty(shown)) return;
    if (m_dwBackColor != kNoColour) fill(dc, shown, m_dwBackColor);
    // Comes after the background so that the selection covers it, and before the text so that the
    // text stays readable.
    if (auto* row = dynamic_cast<CListElementUI*>(this); row && row->IsSelected()) fill(dc, shown, kSelectedRowColour);
    PaintText(dc, shown);
    if (m_dwBorderColor != kNoColour) {
        // A one-pixel frame: four fills, each kept within the clip.
        const RECT& r = m_rcItem;
        // The edges come from the full item rectangle, not the clipped one, so a cut-off control
        // gets no false border at the clip edge. With an item spanning 10..50 and a clip ending at
        // 30, the right edge 49..50 becomes 49..30 and fill() drops it.
        fill(dc, intersect(RECT{r.left, r.top, r.right, r.top + 1}, clip), m_dwBorderColor);
        fill(dc, intersect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, clip), m_dwBorderColor);
        fill(dc, intersect(RECT{r.left, r.top, r.left + 1, r.bottom}, clip), m_dwBorderColor);
        fill(dc, intersect(RECT{r.right - 1, r.top, r.right, r.bottom}, clip), m_dwBorderColor);
    }
}

void CControlUI::PaintText(HDC, const RECT&) {}

void CControlUI::PaintTextIn(HDC dc, const std::string& text, const RECT& rc, const RECT& clip, UINT format) const {
    if (text.empty()) return;
    RECT box = intersect(rc, clip);
    if (empty(box)) return;
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, !m_bEnabled                  ? kDisabledTextColour
                       : m_dwTextColor != kNoColour ? m_dwTextColor
                                                    : kDefaultTextColour);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in the
    // text as a plain character.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

void CControlUI::DoPaint(const RECT& visible) {
    PaintSelf(visible);
}

void CLabelUI::PaintText(HDC dc, const RECT& clip) {
    // One body serves labels and buttons: the run-time type decides, buttons centred and other
    // labels left-aligned.
    const bool centred = dynamic_cast<CButtonUI*>(this) != nullptr;
    PaintTextIn(dc, GetShownText(), m_rcItem, clip, (centred ? DT_CENTER : DT_LEFT) | DT_VCENTER);
}

void CEditUI::PaintText(HDC dc, const RECT& clip) {
    const RECT inner{m_rcItem.left + 3, m_rcItem.top, m_rcItem.right - 3, m_rcItem.bottom};
    PaintTextIn(dc, GetShownText(), inner, clip, DT_LEFT | DT_VCENTER);
}

void CComboUI::PaintText(HDC dc, const RECT& clip) {
    const RECT inner{m_rcItem.left + 3, m_rcItem.top, m_rcItem.right - 3, m_rcItem.bottom};
    PaintTextIn(dc, GetText(), inner, clip, DT_LEFT | DT_VCENTER);
}

// Paints itself first, then its children in list order, so later children cover earlier ones.
// Nested containers recurse through the virtual DoPaint with the same visible rectangle.
void CContainerUI::DoPaint(const RECT& visible) {
    PaintSelf(visible);
    for (CControlUI* c : m_items) {
        if (!c->IsVisible()) continue;
        const RECT& r = c->GetPos();
        // Right and bottom are exclusive, so a child that only touches the visible area is
        // skipped: one ending at 100 has no pixel in an area starting at 100.
        if (r.right <= visible.left || r.left >= visible.right || r.bottom <= visible.top || r.top >= visible.bottom)
            continue;
        c->DoPaint(visible);
    }
}

// Collects all cell texts into m_shown before drawing, and does so even when there is no DC to
// draw on.
void CListTextElementUI::DoPaint(const RECT& visible) {
    CListUI* list = m_pOwner;
    if (!list) return;
    CListHeaderUI* header = list->GetHeader();
    // A missing or empty header still counts as one column, so the row's own text is shown.
    const int columns = header ? std::max(header->GetCount(), 1) : 1;
    m_shown.assign(static_cast<size_t>(columns), std::string());
    IListCallbackUI* callback = list->GetTextCallback();
    // The flag is up only while the cell texts are being fetched, and comes down before
    // ViewChanged and any painting.
    m_bAskingCells = true;
    for (int column = 0; column < columns; ++column)
        m_shown[static_cast<size_t>(column)] =
            callback ? callback->GetItemText(this, m_iIndex, column) : (column == 0 ? GetText() : std::string());
    m_bAskingCells = false;
    ViewChanged();
    // Background and selection must precede the cells, or they would paint over the text.
    PaintSelf(visible);
    HDC dc = m_pManager ? m_pManager->GetPaintDC() : nullptr;
    if (!dc) return;
    // Each cell under its header item (the whole row for one column without a header).
    for (int column = 0; column < columns; ++column) {
        RECT cell = m_rcItem;
        if (header && header->GetItemAt(column)) {
            cell.left = header->GetItemAt(column)->GetPos().left;
            cell.right = header->GetItemAt(column)->GetPos().right;
        }
        cell.left += 3;
        // An image cell draws no text (images are not drawn here).
        const std::string& text = m_shown[static_cast<size_t>(column)];
        if (SkinCellImage(text).empty()) PaintTextIn(dc, StripSkinMarkup(text), cell, visible, DT_LEFT | DT_VCENTER);
    }
}

} // namespace DuiLib
