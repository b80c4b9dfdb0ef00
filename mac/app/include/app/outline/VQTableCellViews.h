#pragma once
// The device outline's cells and row background. The cells come from the account panel's
// interface file by identifier ("GroupCell", "MainCell", "LocalTableCell"); the panel fills them
// for each reload and their buttons send its actions. A camera cell shows its hover buttons while
// the mouse is over its track view.
#include "app/track/VQTrackView.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Nib.h"
#include "ui/controls/Collections.h"
#include "ui/controls/Controls.h"

namespace vq::app {

// The pictures the panel gives the rows: a camera without a thumbnail (or entered by its address)
// and an offline cloud camera's state.
inline constexpr const char* kOutlineLogoImage = "logo.jpg";
inline constexpr const char* kOutlineOfflineImage = "off.png";

// A group row: its heading on the expand button, and the refresh and add buttons.
class VQTableGroupCellView : public ui::appkit::FlippableView, public ui::appkit::NibObject {
public:
    const char* className() const override { return "VQTableGroupCellView"; }
    ui::Button* expandButton = nullptr;
    ui::Button* refreshButton = nullptr;
    ui::Button* addDeviceButton = nullptr;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }
};

// A cloud camera row.
class VQTableCellView : public ui::appkit::FlippableView, public ui::appkit::NibObject, public VQTrackViewDelegate {
public:
    ~VQTableCellView() override;
    const char* className() const override { return "VQTableCellView"; }

    // Becomes its track view's delegate and hides the hover buttons.
    void awakeFromNib() override;
    bool respondsToSelector(ui::appkit::Selector s) const override;
    void onMouseEnteredTrackView(VQTrackView*) override { showHoverButtons(true); }
    void onMouseExitedTrackView(VQTrackView*) override { showHoverButtons(false); }
    void onMouseDownTrackView(VQTrackView*) override {}
    void onMouseUpTrackView(VQTrackView*) override {}

    // The state picture the interface file gives (the live mark).
    const std::string& liveImageName() const { return liveImageName_; }

    ui::Box* box = nullptr;
    ui::ImageView* image = nullptr;
    ui::ImageView* liveImage = nullptr;
    ui::TextField* deviceName = nullptr;
    ui::Label* deviceNO = nullptr;
    ui::Button* firstButton = nullptr;
    ui::Button* secondButton = nullptr;
    ui::Button* thirdButton = nullptr;
    VQTrackView* trackView = nullptr;
    ui::Button* playButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    virtual void showHoverButtons(bool shown);

private:
    std::string liveImageName_;
};

// A LAN camera row: a fourth hover button; none show for a camera entered by its address.
class VQLocalTableCellView : public VQTableCellView {
public:
    const char* className() const override { return "VQLocalTableCellView"; }
    void awakeFromNib() override;
    ui::Button* fourthButton = nullptr;
    bool isLocalAddDevice = false;
    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    void showHoverButtons(bool shown) override;
};

// The separator along a row's bottom edge.
inline constexpr ui::Colour kOutlineGridColour{0.8, 0.8, 0.8, 1};
// The fill of a selected row whose outline does not have the focus.
inline constexpr ui::Colour kOutlineUnfocusedSelectionColour{0.86, 0.86, 0.86, 1};
inline constexpr ui::Colour kOutlineFocusedSelectionColour{1, 1, 1, 1};

// Every row's background: in a source-list outline a selected row is white while the outline has
// the focus; a separator one point high along the bottom edge.
class VQTableRowView : public ui::RowView {
public:
    explicit VQTableRowView(std::string name = "TableRowViewCell") : RowView(std::move(name)) {}
    const char* className() const override { return "VQTableRowView"; }
    // The outline's style; emphasized: its outline is the key window's first responder.
    int selectionHighlightStyle() const;
    bool isEmphasized() const;
    void drawSelectionInRect(ui::Canvas& c, const ui::Rect& dirty);
    void drawSeparatorInRect(ui::Canvas& c, const ui::Rect& dirty);

protected:
    void draw(ui::Canvas& c) override;
};

} // namespace vq::app
