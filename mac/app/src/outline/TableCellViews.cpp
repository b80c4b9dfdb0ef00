/*
 * Connects the outline's cells to their interface file and draws the row background. The tables
 * name the outlets; once these are filled, awakeFromNib makes the cell the delegate of its track
 * view, remembers the live picture and hides the hover buttons. The local cell builds on the
 * camera cell and adds a fourth button and the added-by-address case. The row view asks the
 * outline above it for the highlight style and the focus.
 */
#include "app/outline/VQTableCellViews.h"

#include "app/outline/VQOutlineView.h"
#include "ui/Window.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

const ClassTable& VQTableGroupCellView::table() {
    using G = VQTableGroupCellView;
    static const ClassTable t = ClassTableOf<G>("VQTableGroupCellView")
                                    .outlet("expandButton", &G::expandButton)
                                    .outlet("refreshButton", &G::refreshButton)
                                    .outlet("addDeviceButton", &G::addDeviceButton);
    return t;
}

// ---- camera rows

VQTableCellView::~VQTableCellView() {
    // The track view holds a bare pointer to the cell, which must not outlive it. The comparison
    // leaves alone a delegate that someone else has set since.
    if (trackView && trackView->delegate() == this) trackView->setDelegate(nullptr);
}

const ClassTable& VQTableCellView::table() {
    using T = VQTableCellView;
    static const ClassTable t = ClassTableOf<T>("VQTableCellView")
                                    .outlet("box", &T::box)
                                    .outlet("image", &T::image)
                                    .outlet("liveImage", &T::liveImage)
                                    .outlet("deviceName", &T::deviceName)
                                    .outlet("deviceNO", &T::deviceNO)
                                    .outlet("firstButton", &T::firstButton)
                                    .outlet("secondButton", &T::secondButton)
                                    .outlet("thirdButton", &T::thirdButton)
                                    .outlet("trackView", &T::trackView)
                                    .outlet("playButton", &T::playButton);
    return t;
}

void VQTableCellView::awakeFromNib() {
    if (trackView) trackView->setDelegate(this);
    // Has to be read before any row is filled, because fillCloudRow puts the offline picture in
    // its place.
    if (liveImage) liveImageName_ = liveImage->imageName();
    // The qualified name picks this class's version even for a local cell, whose awakeFromNib then
    // hides the fourth button itself.
    VQTableCellView::showHoverButtons(false);
}

bool VQTableCellView::respondsToSelector(ui::appkit::Selector s) const {
    return among(s, {TrackViewSel::Entered, TrackViewSel::Exited, TrackViewSel::Down, TrackViewSel::Up});
}

void VQTableCellView::showHoverButtons(bool shown) {
    for (ui::Button* b : {firstButton, secondButton, thirdButton})
        if (b) b->setHidden(!shown);
}

const ClassTable& VQLocalTableCellView::table() {
    using L = VQLocalTableCellView;
    // Chained to the base table, so only the additional outlet is listed.
    static const ClassTable t =
        ClassTableOf<L>("VQLocalTableCellView", &VQTableCellView::table()).outlet("fourthButton", &L::fourthButton);
    return t;
}

void VQLocalTableCellView::awakeFromNib() {
    VQTableCellView::awakeFromNib();
    if (fourthButton) fourthButton->setHidden(true);
    isLocalAddDevice = false;
}

void VQLocalTableCellView::showHoverButtons(bool shown) {
    // A camera entered by its address has nothing these buttons could reach.
    if (isLocalAddDevice) return;
    VQTableCellView::showHoverButtons(shown);
    if (fourthButton) fourthButton->setHidden(!shown);
}

// ---- the row background

namespace {
const VQOutlineView* outlineOf(const ui::View& row) {
    return dynamic_cast<const VQOutlineView*>(row.superview());
}
} // namespace

int VQTableRowView::selectionHighlightStyle() const {
    // Only a direct superview counts as the outline; a row not placed in one gets the regular
    // style.
    const VQOutlineView* o = outlineOf(*this);
    return o ? o->selectionHighlightStyle() : VQOutlineView::Regular;
}

bool VQTableRowView::isEmphasized() const {
    const VQOutlineView* o = outlineOf(*this);
    const ui::Window* w = window();
    // Emphasis needs both the key window and the keyboard focus on the outline itself.
    return o && w && w->isKey() && w->firstResponder() == o;
}

void VQTableRowView::drawSelectionInRect(ui::Canvas& c, const ui::Rect& dirty) {
    if (!isSelected()) return;
    if (selectionHighlightStyle() != VQOutlineView::SourceList) {
        c.fill(bounds(), selectionColour());
        return;
    }
    const ui::Rect area = bounds().intersection(dirty);
    if (area.empty()) return;
    c.fill(area, isEmphasized() ? kOutlineFocusedSelectionColour : kOutlineUnfocusedSelectionColour);
}

void VQTableRowView::drawSeparatorInRect(ui::Canvas& c, const ui::Rect& dirty) {
    const ui::Rect b = bounds();
    // The bottom unit of the row: at height 108 and y 0 the line runs from 107 to 108.
    const ui::Rect line = ui::Rect{b.x, b.y + b.height - 1, b.width, 1}.intersection(dirty);
    if (line.empty()) return;
    c.fill(line, kOutlineGridColour);
}

void VQTableRowView::draw(ui::Canvas& c) {
    // The selection is painted first, or it would cover the separator.
    drawSelectionInRect(c, bounds());
    drawSeparatorInRect(c, bounds());
}

} // namespace vq::app
