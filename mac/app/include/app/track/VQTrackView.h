#pragma once
// A transparent view over areas that react to the mouse without being buttons (a video window's
// body, outline rows, pan/tilt pads, the video view, share thumbnails). It reports entry, exit,
// press and release to its delegate, each only when the delegate answers it; unless it is a
// button area, a press drags its window by the pointer until the release.
#include <cstdint>

#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/Tracking.h"

namespace vq::app {

class VQTrackView;

namespace TrackViewSel {
inline constexpr ui::appkit::Selector Entered = ui::appkit::sel("onMouseEnteredTrackView:");
inline constexpr ui::appkit::Selector Exited = ui::appkit::sel("onMouseExitedTrackView:");
inline constexpr ui::appkit::Selector Down = ui::appkit::sel("onMouseDownTrackView:");
inline constexpr ui::appkit::Selector Up = ui::appkit::sel("onMouseUpTrackView:");
inline constexpr ui::appkit::Selector Drag = ui::appkit::sel("onMouseDragTrackView:"); // never sent
} // namespace TrackViewSel

class VQTrackViewDelegate : public ui::appkit::Answering {
public:
    virtual void onMouseEnteredTrackView(VQTrackView*) {}
    virtual void onMouseExitedTrackView(VQTrackView*) {}
    virtual void onMouseDownTrackView(VQTrackView*) {}
    virtual void onMouseUpTrackView(VQTrackView*) {}
    virtual void onMouseDragTrackView(VQTrackView*) {}
};

class VQTrackView : public ui::appkit::FlippableView, public ui::appkit::NibObject {
public:
    // Entered and exited, moved, active in the active application, assume inside, the visible
    // part (so a resize needs no new area).
    static constexpr unsigned kTrackingOptions = 0x343;

    explicit VQTrackView(ui::Rect frame = {});
    ~VQTrackView() override;
    const char* className() const override { return "VQTrackView"; }

    // Not retained.
    void setDelegate(VQTrackViewDelegate* d) { delegate_.reset(d); }
    VQTrackViewDelegate* delegate() const { return delegate_.get(); }
    void setIsButtonTrackView(bool b) { isButtonTrackView_ = b; }
    bool isButtonTrackView() const { return isButtonTrackView_; }
    // The last press, in window coordinates.
    ui::Point mousePosition() const { return mousePosition_; }
    uint64_t focusTrackingArea() const { return focusTrackingArea_; }
    bool mouseDownCanMoveWindow() const { return true; }
    bool acceptsFirstResponder() const override { return true; }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    bool handle(const ui::Event& e) override;

private:
    ui::appkit::Weak<VQTrackViewDelegate> delegate_;
    uint64_t focusTrackingArea_ = 0;
    ui::Point mousePosition_;
    bool isButtonTrackView_ = false;
    ui::appkit::WindowDragLoop drag_;
};

} // namespace vq::app
