#pragma once
// Points, sizes, rectangles and colours of the UI model. Coordinates are doubles with the origin
// at the top left, y growing downwards (the AppKit-style facade converts at its edge).
#include <algorithm>

namespace vq::ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Point centre() const { return {x + width / 2, y + height / 2}; }
    bool empty() const { return !(width > 0) || !(height > 0); }
    // Half-open: the right and bottom edges belong to the neighbour.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    Rect offset(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    Rect intersection(const Rect& o) const {
        const double l = std::max(x, o.x), t = std::max(y, o.y);
        const double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t) return {};
        return {l, t, r - l, b - t};
    }
};

struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 0; // 0..1; alpha 0 is "no colour"
    bool operator==(const Colour&) const = default;
};

enum class Edge { Left, Right, Top, Bottom };

} // namespace vq::ui
