#include "app/outline/VQOutlineView.h"

namespace vq::app {

ui::Rect VQOutlineView::frameOfOutlineCellAtRow(int) const {
    return {};
}

ui::Rect VQOutlineView::frameOfCellAtColumn(int column, int row) const {
    ui::Rect f = OutlineView::frameOfCellAtColumn(column, row);
    if (column != 0) return f;
    // A child row's cell starts at the left edge like its group's.
    f.x = 0;
    f.width = bounds().width;
    return f;
}

void VQOutlineView::drawBackgroundInClipRect(ui::Canvas&, const ui::Rect&) {}

void VQOutlineView::draw(ui::Canvas& c) {
    drawBackgroundInClipRect(c, bounds());
    OutlineView::draw(c);
}

} // namespace vq::app
