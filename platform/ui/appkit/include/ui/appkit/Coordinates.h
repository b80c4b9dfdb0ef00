#pragma once
// AppKit coordinates over the model's: the origin at the bottom left, y growing upwards. Screen
// rectangles are measured from the main screen's bottom-left corner; a view's rectangle from its
// superview's bottom-left corner unless the superview is flipped (then from its top left, as the
// model measures).
#include "ui/Window.h"

namespace vq::ui::appkit {

// A view that can be flipped (files set flipped="yes"); custom views override isFlipped.
class FlippableView : public View {
public:
    using View::View;
    const char* className() const override { return "FlippableView"; }
    virtual bool isFlipped() const { return flipped_; }
    void setFlipped(bool f) { flipped_ = f; }

private:
    bool flipped_ = false;
};
bool isFlipped(const View& v);

// Screens: model <-> AppKit (by the main screen's height).
Rect screenRectToAppKit(const Rect& model);
Rect screenRectFromAppKit(const Rect& appkit);
Point screenPointToAppKit(Point model);
Point screenPointFromAppKit(Point appkit);

// A window's frame and its visible frame, in AppKit screen coordinates.
Rect frameOf(const Window& w);
void setFrame(Window& w, const Rect& appkit);
void setFrameOrigin(Window& w, Point appkit);
Rect visibleFrameOf(const Screen& s);
// Content and frame rectangles in AppKit screen coordinates: the frame is the content with the
// title bar on top (same bottom edge); a window without a title bar has them equal. Interface
// files give a window's content rectangle.
Rect frameRectForContentRect(const Window& w, const Rect& content);
Rect contentRectForFrameRect(const Window& w, const Rect& frame);
Rect contentRectOf(const Window& w);
void setContentRect(Window& w, const Rect& content);
// Resizes the content to s; the window's top-left corner stays where it is.
void setContentSize(Window& w, Size s);

// A view's frame in its superview's AppKit coordinates, and back (height: the superview's).
Rect frameInSuperview(const View& v);
void setFrameInSuperview(View& v, const Rect& appkit);
Rect rectFromAppKit(const Rect& appkit, double superHeight, bool superFlipped);

// Points between a view (its own AppKit coordinates, flipped when it is), its window (bottom-left
// of the window's frame) and the screens.
Point convertPointToWindow(const View& v, Point inView);
Point convertPointFromWindow(const View& v, Point inWindow);
Point convertPointToScreen(const Window& w, Point inWindow);
Point convertPointFromScreen(const Window& w, Point onScreen);
// A model event's location in the window's AppKit coordinates.
Point locationInWindow(const Window& w, Point modelLocation);

// Four windows of size w tiled two by two over a visible frame, measured from the global origin:
// cell 0 top left .. 3 bottom right. False (origin untouched) when two do not fit side by side.
bool tiledOriginForCell(int cell, Size window, const Rect& visibleFrame, Point& origin);

} // namespace vq::ui::appkit
