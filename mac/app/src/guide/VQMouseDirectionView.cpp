/*
 * Gives areas of the guide window their mouse behaviour. The base arrow view keeps a tracking
 * area, swaps the pointer image on entry and exit, and on a press calls reportMouseDown, which the
 * left and right classes turn into a message to their own delegate. The track view uses the same
 * tracking options but reports nothing and only absorbs events.
 */
#include "app/guide/VQMouseDirectionView.h"

#include "ui/Application.h"
#include "ui/appkit/Cursors.h"
#include "ui/appkit/Tracking.h"

namespace vq::app {

using ui::EventType;
namespace appkit = ui::appkit;

VQMouseDirectionView::VQMouseDirectionView(std::string cursorImage, ui::Rect frame)
    : cursorImage_(std::move(cursorImage)) {
    setFrame(frame);
    createTrackingArea();
}

VQMouseDirectionView::~VQMouseDirectionView() {
    // A view let go after the application (a timer's last hold) has no areas left to remove.
    if (ui::Application::current()) removeTrackingArea(focusTrackingArea_);
    // The pointer may still be over it: its image must not outlive it.
    appkit::setCursor(appkit::arrowCursor());
}

void VQMouseDirectionView::createTrackingArea() {
    // The old area goes first, so calling this again never leaves two areas that would each report
    // the pointer's entry.
    if (focusTrackingArea_) removeTrackingArea(focusTrackingArea_);
    focusTrackingArea_ = appkit::addTrackingArea(*this, {}, kTrackingOptions, this);
}

bool VQMouseDirectionView::handle(const ui::Event& e) {
    switch (e.type) {
    case EventType::MouseEntered:
        appkit::setCursor(appkit::imageCursor(cursorImage_, {0, 0}));
        return true;
    case EventType::MouseExited:
        appkit::setCursor(appkit::arrowCursor());
        return true;
    case EventType::MouseDown:
        appkit::setCursor(appkit::imageCursor(cursorImage_, {0, 0}));
        reportMouseDown();
        return true;
    // Taken although nothing follows from it, so a press and its release end at the same view.
    case EventType::MouseUp:
        return true;
    default:
        return false;
    }
}

VQMouseLeftDirectionView::VQMouseLeftDirectionView(ui::Rect frame) : VQMouseDirectionView(kCursorImage, frame) {}
VQMouseLeftDirectionView::~VQMouseLeftDirectionView() {
    delegate_.reset(nullptr);
}

const appkit::ClassTable& VQMouseLeftDirectionView::table() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const appkit::ClassTable t = appkit::ClassTableOf<VQMouseLeftDirectionView>("VQMouseLeftDirectionView");
    return t;
}

void VQMouseLeftDirectionView::reportMouseDown() {
    // The guide's controller answers this selector by turning back one page; the view passes
    // itself along as the sender.
    appkit::sendIfAnswers(delegate_, GuideArrowSel::LeftDown,
                          [this](VQMouseLeftDirectionViewDelegate& d) { d.onMouseDownLeftDirectionView(this); });
}

VQMouseRightDirectionView::VQMouseRightDirectionView(ui::Rect frame) : VQMouseDirectionView(kCursorImage, frame) {}
VQMouseRightDirectionView::~VQMouseRightDirectionView() {
    delegate_.reset(nullptr);
}

const appkit::ClassTable& VQMouseRightDirectionView::table() {
    static const appkit::ClassTable t = appkit::ClassTableOf<VQMouseRightDirectionView>("VQMouseRightDirectionView");
    return t;
}

void VQMouseRightDirectionView::reportMouseDown() {
    // Leads to the next page in the guide's controller, or to the end of the guide when the last
    // page is showing.
    appkit::sendIfAnswers(delegate_, GuideArrowSel::RightDown,
                          [this](VQMouseRightDirectionViewDelegate& d) { d.onMouseDownRightDirectionView(this); });
}

VQNewGuideTrackView::VQNewGuideTrackView(ui::Rect frame) {
    setFrame(frame);
    createTrackingArea();
}

VQNewGuideTrackView::~VQNewGuideTrackView() {
    // Needs the same guard as the arrow views, but no pointer reset, since this view never changes
    // the pointer.
    if (ui::Application::current()) removeTrackingArea(focusTrackingArea_);
    delegate_.reset(nullptr);
}

void VQNewGuideTrackView::createTrackingArea() {
    if (focusTrackingArea_) removeTrackingArea(focusTrackingArea_);
    focusTrackingArea_ = appkit::addTrackingArea(*this, {}, VQMouseDirectionView::kTrackingOptions, this);
}

const appkit::ClassTable& VQNewGuideTrackView::table() {
    static const appkit::ClassTable t = appkit::ClassTableOf<VQNewGuideTrackView>("VQNewGuideTrackView");
    return t;
}

bool VQNewGuideTrackView::handle(const ui::Event& e) {
    // Its own area's entries and exits mean nothing; a drag stops here.
    return e.type == EventType::MouseEntered || e.type == EventType::MouseExited || e.type == EventType::MouseDragged;
}

} // namespace vq::app
