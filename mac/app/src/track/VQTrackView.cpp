/*
 * Turns mouse events over a video pane into delegate reports, and lets a press on the pane drag
 * the window. A press is reported first and then begins the drag, which gets the later moves and
 * the release before they are reported.
 */
#include "app/track/VQTrackView.h"

namespace vq::app {

using ui::EventType;

VQTrackView::VQTrackView(ui::Rect frame) {
    setFrame(frame);
    focusTrackingArea_ = ui::appkit::addTrackingArea(*this, {}, kTrackingOptions, this);
}

VQTrackView::~VQTrackView() {
    // The area names this view as its owner, so it must go before the view does.
    removeTrackingArea(focusTrackingArea_);
    delegate_.reset(nullptr);
}

const ui::appkit::ClassTable& VQTrackView::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQTrackView>("VQTrackView");
    return t;
}

bool VQTrackView::handle(const ui::Event& e) {
    auto report = [this](ui::appkit::Selector s, void (VQTrackViewDelegate::*m)(VQTrackView*)) {
        ui::appkit::sendIfAnswers(delegate_, s, [&](VQTrackViewDelegate& d) { (d.*m)(this); });
    };
    // While the window is dragged only the button's events count.
    const bool tracking =
        e.type == EventType::MouseEntered || e.type == EventType::MouseExited || e.type == EventType::MouseMoved;
    // Swallowed, not passed on: true tells the caller that the event was dealt with.
    if (tracking && drag_.isActive()) return true;
    switch (e.type) {
    case EventType::MouseEntered:
    case EventType::MouseMoved: // a move reports entered again: controls hidden while the pointer stood still show
        report(TrackViewSel::Entered, &VQTrackViewDelegate::onMouseEnteredTrackView);
        return true;
    case EventType::MouseExited:
        report(TrackViewSel::Exited, &VQTrackViewDelegate::onMouseExitedTrackView);
        return true;
    case EventType::MouseDown:
        if (!delegate_) return true; // neither reports nor moves its window
        // Stored before the report, so the delegate can already read where the press was.
        mousePosition_ = e.window ? ui::appkit::locationInWindow(*e.window, e.location) : e.location;
        report(TrackViewSel::Down, &VQTrackViewDelegate::onMouseDownTrackView);
        // A view marked as a button's track view does not move the window, so its release reaches
        // the Up report below.
        if (!isButtonTrackView_) drag_.begin(*this, e);
        return true;
    case EventType::MouseDragged:
        drag_.take(e);
        return true;
    case EventType::MouseUp:
        if (drag_.take(e)) return true; // the drag consumed the release
        report(TrackViewSel::Up, &VQTrackViewDelegate::onMouseUpTrackView);
        return true;
    default:
        return false;
    }
}

} // namespace vq::app
