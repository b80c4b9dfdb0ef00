#pragma once
// A view's custom drawing as a list of operations: tests read it, a backend replays it.
#include <string>
#include <variant>
#include <vector>

#include "ui/Geometry.h"

namespace vq::ui {

struct FillOp {
    Rect rect;
    Colour colour;
    double cornerRadius = 0;
    bool operator==(const FillOp&) const = default;
};
struct LineOp {
    Point from, to;
    Colour colour;
    double width = 1;
    bool operator==(const LineOp&) const = default;
};
struct ImageOp {
    std::string image; // a named image of the application's resources, or a file path
    Rect rect;
    double alpha = 1;
    bool operator==(const ImageOp&) const = default;
};
struct TextOp {
    std::string text; // UTF-8
    Rect rect;
    Colour colour;
    double fontSize = 12;
    bool operator==(const TextOp&) const = default;
};
struct ClipOp {
    Rect rect; // later operations draw only inside it; an empty rectangle lifts the clip
    bool operator==(const ClipOp&) const = default;
};
using DrawOp = std::variant<FillOp, LineOp, ImageOp, TextOp, ClipOp>;

class Canvas {
public:
    void fill(const Rect& r, const Colour& c, double cornerRadius = 0) { ops_.push_back(FillOp{r, c, cornerRadius}); }
    void line(Point from, Point to, const Colour& c, double width = 1) { ops_.push_back(LineOp{from, to, c, width}); }
    void image(const std::string& name, const Rect& r, double alpha = 1) { ops_.push_back(ImageOp{name, r, alpha}); }
    void text(const std::string& t, const Rect& r, const Colour& c, double fontSize = 12) {
        ops_.push_back(TextOp{t, r, c, fontSize});
    }
    void clip(const Rect& r) { ops_.push_back(ClipOp{r}); }
    const std::vector<DrawOp>& ops() const { return ops_; }
    void clear() { ops_.clear(); }
    bool operator==(const Canvas&) const = default;

private:
    std::vector<DrawOp> ops_;
};

} // namespace vq::ui
