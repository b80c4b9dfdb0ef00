/*
 * Turns AppKit rectangles and options into the view's own tracking areas, and moves a window along
 * with a mouse drag. Cursor rectangles are kept in the same list as other tracking areas and told
 * apart by their tag alone. A drag starts with begin, then take is fed the events that follow
 * until the mouse goes up.
 */
#include "ui/appkit/Tracking.h"

#include <algorithm>
#include <vector>

#include "ui/appkit/Coordinates.h"

namespace vq::ui::appkit {
namespace {

// A caller of addTrackingArea must not pass this tag, or resetCursorRects removes its area too.
constexpr int kCursorRectTag = -0x5243; // marks the areas that are cursor rectangles

// Uses the view's height at the time of the call, so a stored rectangle reflects that height.
Rect modelRect(const View& v, const Rect& a) {
    return rectFromAppKit(a, v.frame().height, isFlipped(v));
}

} // namespace

unsigned trackingOptionsFromAppKit(unsigned o) {
    unsigned m = 0;
    if (o & TrackingOption::MouseEnteredAndExited) m |= TrackEnterExit;
    if (o & TrackingOption::MouseMoved) m |= TrackMouseMoved;
    if (o & TrackingOption::CursorUpdate) m |= TrackCursor;
    if (o & TrackingOption::InVisibleRect) m |= TrackInVisibleRect;
    return m;
}

uint64_t addTrackingArea(View& view, const Rect& rect, unsigned options, Responder* owner, int tag) {
    // Without an active bit nothing is added and the result is 0. The active bits themselves are
    // not carried into the model's options.
    if (!(options & TrackingOption::ActiveMask)) return 0;
    TrackingArea a;
    a.rect = modelRect(view, rect);
    a.options = trackingOptionsFromAppKit(options);
    a.owner = owner;
    a.tag = tag;
    return view.addTrackingArea(a);
}

uint64_t addCursorRect(View& view, const Rect& rect, Cursor cursor) {
    TrackingArea a;
    a.rect = modelRect(view, rect);
    a.options = TrackCursor;
    a.cursor = cursor;
    a.tag = kCursorRectTag;
    return view.addTrackingArea(a);
}

void resetCursorRects(View& view) {
    // Ids are gathered first, so the view's list does not change while it is being walked.
    std::vector<uint64_t> ids;
    for (const auto& a : view.trackingAreas())
        if (a.tag == kCursorRectTag) ids.push_back(a.id);
    for (uint64_t id : ids)
        view.removeTrackingArea(id);
}

void WindowDragLoop::begin(View& view, const Event& down) {
    window_ = view.window();
    if (!window_) return;
    previous_ = screenPointToAppKit(down.screenLocation);
    const Rect f = frameOf(*window_);
    origin_ = {f.x, f.y};
}

bool WindowDragLoop::take(const Event& e) {
    if (!window_) return false;
    if (e.type == EventType::MouseUp) {
        window_ = nullptr;
        return true;
    }
    if (e.type != EventType::MouseDragged && e.type != EventType::MouseDown) return false;
    const Point now = screenPointToAppKit(e.screenLocation);
    // Adds the step since the last event: with previous x 100, now 107 and origin 40, the origin
    // becomes 47 and the next step counts from 107.
    origin_.x += now.x - previous_.x;
    origin_.y += now.y - previous_.y;
    setFrameOrigin(*window_, origin_);
    previous_ = now;
    return true;
}

} // namespace vq::ui::appkit
