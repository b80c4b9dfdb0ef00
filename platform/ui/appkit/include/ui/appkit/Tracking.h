#pragma once
// Tracking areas with AppKit's option bits, cursor rectangles and the drag loop by which a view
// moves its window by hand.
#include <cstdint>

#include "ui/Window.h"

namespace vq::ui::appkit {

namespace TrackingOption {
constexpr unsigned MouseEnteredAndExited = 0x001;
constexpr unsigned MouseMoved = 0x002;
constexpr unsigned CursorUpdate = 0x004;
constexpr unsigned ActiveWhenFirstResponder = 0x010;
constexpr unsigned ActiveInKeyWindow = 0x020;
constexpr unsigned ActiveInActiveApp = 0x040;
constexpr unsigned ActiveAlways = 0x080;
constexpr unsigned AssumeInside = 0x100;
constexpr unsigned InVisibleRect = 0x200;
constexpr unsigned EnabledDuringMouseDrag = 0x400;
constexpr unsigned ActiveMask = ActiveWhenFirstResponder | ActiveInKeyWindow | ActiveInActiveApp | ActiveAlways;
} // namespace TrackingOption

// The model's options for AppKit's bits (the headless model has one active application, so
// every "active" choice tracks while the window takes input).
unsigned trackingOptionsFromAppKit(unsigned options);

// Adds an area over rect (the view's AppKit coordinates; ignored with InVisibleRect) reporting to
// owner (the view when null). 0 and nothing added when options name no "active" choice, as
// AppKit refuses such an area.
uint64_t addTrackingArea(View& view, const Rect& rect, unsigned options, Responder* owner = nullptr, int tag = 0);

// Cursor rectangles: the cursor while the pointer is inside rect; reset drops them all.
uint64_t addCursorRect(View& view, const Rect& rect, Cursor cursor);
void resetCursorRects(View& view);

// The hand-made drag loop: begun on a mouse-down, it takes the drags the model sends to the
// pressed view (pointer capture) and moves the window by the pointer's movement in screen
// coordinates; the mouse-up ends it and is consumed, so the view's own mouse-up handling never
// sees it.
class WindowDragLoop {
public:
    void begin(View& view, const Event& mouseDown);
    // True when the loop took e.
    bool take(const Event& e);
    bool isActive() const { return window_ != nullptr; }

private:
    Window* window_ = nullptr;
    Point previous_; // AppKit screen coordinates
    Point origin_;
};

} // namespace vq::ui::appkit
