#pragma once
// The account panel's device outline: two groups of cameras whose rows are cell views that draw
// their own selection and separators. It only changes how the platform's outline draws: no
// disclosure triangles (none drawn, none hit: the group cells' own buttons open and close the
// groups), cells over the full width at every level, no background of its own, and a plain red
// highlight. The platform's scroll view draws neither a background nor a border, so the one it
// may sit in needs nothing.
#include "ui/controls/Collections.h"

namespace vq::app {

inline constexpr ui::Colour kOutlineHighlightColour{1, 0, 0, 1};

class VQOutlineView : public ui::OutlineView {
public:
    explicit VQOutlineView(std::string name = {}, ui::Rect frame = {}) : OutlineView(std::move(name), frame) {}
    const char* className() const override { return "VQOutlineView"; }

    ui::Rect frameOfOutlineCellAtRow(int row) const override;
    ui::Rect frameOfCellAtColumn(int column, int row) const override;
    bool isOpaque() const { return false; }
    // The panel behind shows through.
    void drawBackgroundInClipRect(ui::Canvas& c, const ui::Rect& clip);
    ui::Colour highlightColour() const override { return kOutlineHighlightColour; }
    // How the panel's row views draw a selected row (see VQTableRowView).
    enum HighlightStyle { Regular = 0, SourceList = 1 };
    int selectionHighlightStyle() const { return highlightStyle_; }
    void setSelectionHighlightStyle(int style) {
        highlightStyle_ = style;
        setNeedsDisplay();
    }

protected:
    void draw(ui::Canvas& c) override;

private:
    int highlightStyle_ = Regular;
};

} // namespace vq::app
