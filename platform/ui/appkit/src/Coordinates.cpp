/*
 * Converts points and rectangles between the model, whose y grows downwards, and AppKit, whose y
 * grows upwards. Screen values are mirrored in the main screen's height, window values in the
 * window's height and view values in the superview's, unless the view concerned is flipped.
 * Mirroring twice gives the start value, so each pair of conversions uses the same arithmetic.
 */
#include "ui/appkit/Coordinates.h"

#include <algorithm>

#include "ui/Application.h"

namespace vq::ui::appkit {
namespace {

double mainHeight() {
    // Asked for on each call, so conversions follow a change of main screen.
    return Application::shared().mainScreen().frame.height;
}

} // namespace

bool isFlipped(const View& v) {
    // A view that is not a FlippableView counts as unflipped.
    auto* f = dynamic_cast<const FlippableView*>(&v);
    return f && f->isFlipped();
}

Rect screenRectToAppKit(const Rect& m) {
    // The model's bottom edge becomes the AppKit origin. On a screen 900 high, y 100 with height
    // 200 gives 900 - 300 = 600, and the way back gives 900 - (600 + 200) = 100.
    return {m.x, mainHeight() - m.bottom(), m.width, m.height};
}
Rect screenRectFromAppKit(const Rect& a) {
    return {a.x, mainHeight() - (a.y + a.height), a.width, a.height};
}
Point screenPointToAppKit(Point m) {
    return {m.x, mainHeight() - m.y};
}
Point screenPointFromAppKit(Point a) {
    return {a.x, mainHeight() - a.y};
}

Rect frameOf(const Window& w) {
    return screenRectToAppKit(w.frame());
}
void setFrame(Window& w, const Rect& a) {
    w.setFrame(screenRectFromAppKit(a));
}
void setFrameOrigin(Window& w, Point a) {
    const Rect f = w.frame();
    w.setFrameOrigin({a.x, mainHeight() - (a.y + f.height)});
}
Rect visibleFrameOf(const Screen& s) {
    return screenRectToAppKit(s.visibleFrame);
}

Rect frameRectForContentRect(const Window& w, const Rect& c) {
    return {c.x, c.y, c.width, c.height + w.titleBarHeight()};
}
Rect contentRectForFrameRect(const Window& w, const Rect& f) {
    // A frame shorter than the title bar gives a content height of 0, not a negative one.
    return {f.x, f.y, f.width, std::max(0.0, f.height - w.titleBarHeight())};
}
Rect contentRectOf(const Window& w) {
    return contentRectForFrameRect(w, frameOf(w));
}
void setContentRect(Window& w, const Rect& c) {
    setFrame(w, frameRectForContentRect(w, c));
}
void setContentSize(Window& w, Size s) {
    const Rect f = w.frame();
    // Keeps the model's x and y, so the top edge stays and the window grows or shrinks at the
    // bottom.
    w.setFrame({f.x, f.y, s.width, s.height + w.titleBarHeight()});
}

Rect rectFromAppKit(const Rect& a, double superHeight, bool superFlipped) {
    if (superFlipped) return a;
    return {a.x, superHeight - (a.y + a.height), a.width, a.height};
}

Rect frameInSuperview(const View& v) {
    const Rect f = v.frame();
    const View* s = v.superview();
    if (!s || isFlipped(*s)) return f;
    return {f.x, s->frame().height - f.bottom(), f.width, f.height};
}

void setFrameInSuperview(View& v, const Rect& a) {
    const View* s = v.superview();
    v.setFrame(s ? rectFromAppKit(a, s->frame().height, isFlipped(*s)) : a);
}

Point convertPointToWindow(const View& v, Point p) {
    // Two mirrors: an unflipped view's point is first turned into the model's top-down form, then
    // the result is mirrored in the window. Without a window y is only negated, which
    // convertPointFromWindow undoes the same way.
    const Point model = v.convertToWindow(isFlipped(v) ? p : Point{p.x, v.frame().height - p.y});
    const Window* w = v.window();
    return {model.x, w ? w->frame().height - model.y : -model.y};
}

Point convertPointFromWindow(const View& v, Point p) {
    const Window* w = v.window();
    const Point local = v.convertFromWindow({p.x, w ? w->frame().height - p.y : -p.y});
    return isFlipped(v) ? local : Point{local.x, v.frame().height - local.y};
}

Point convertPointToScreen(const Window& w, Point p) {
    const Rect f = frameOf(w);
    return {f.x + p.x, f.y + p.y};
}
Point convertPointFromScreen(const Window& w, Point p) {
    const Rect f = frameOf(w);
    return {p.x - f.x, p.y - f.y};
}
Point locationInWindow(const Window& w, Point model) {
    return {model.x, w.frame().height - model.y};
}

bool tiledOriginForCell(int cell, Size window, const Rect& visible, Point& origin) {
    const double vw = visible.width, vh = visible.height, w = window.width, h = window.height;
    // Two windows must fit side by side with width to spare. Cells 0 and 1 are the top row, 2 and
    // 3 the bottom; origin is untouched on refusal.
    if (!(2 * w < vw) || cell < 0 || cell > 3) return false;
    const bool right = cell == 1 || cell == 3, top = cell < 2;
    // A quarter of the spare width goes outside each window and half between them. With vw 1000
    // and w 300 the spare is 400, so x is 100 on the left and 600 on the right.
    origin.x = right ? w + 3 * (vw - 2 * w) / 4 : (vw - 2 * w) / 4;
    origin.y = top ? h + 3 * (vh - 2 * h) / 4 : (vh - 2 * h) / 4;
    return true;
}

} // namespace vq::ui::appkit
