/*
 * Adapts AppKit-style calls to the model's controls: integer button states, selection by tag,
 * image sources and title-bar accessories. A state, file URL or edge is checked before the control
 * is touched, and a refused one returns false with the control unchanged.
 */
#include "ui/appkit/Controls.h"

#include <algorithm>

namespace vq::ui::appkit {

int stateOf(const Button& b) {
    return static_cast<int>(b.state());
}

bool setState(Button& b, int state) {
    if (state != ControlState::Off && state != ControlState::On && state != ControlState::Mixed) return false;
    // The mixed state is accepted only by a button that allows it.
    if (state == ControlState::Mixed && !b.allowsMixedState()) return false;
    b.setState(static_cast<ButtonState>(state));
    return true;
}

bool selectItemWithTag(PopUpButton& p, int tag) {
    return p.list().selectTag(tag);
}

int selectedTag(const PopUpButton& p) {
    return p.list().selectedTag();
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Writes path only on success, so a refused URL leaves the caller's string as it was. The prefix
// match is case-sensitive, and a host other than localhost is refused.
bool pathFromFileURL(const std::string& url, std::string& path) {
    std::string rest;
    for (const char* prefix : {"file://localhost/", "file:///"})
        if (url.rfind(prefix, 0) == 0) {
            // Keeps the prefix's last slash, which makes the path absolute and leaves rest empty
            // only when no prefix matched.
            rest = url.substr(std::string(prefix).size() - 1);
            break;
        }
    if (rest.empty()) return false;
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        // Both digits must be present and valid: %41 gives 4 * 16 + 1 = 65, the letter A, while a
        // string ending in %4 is refused.
        const int hi = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // A zero byte would end the path early wherever it is read as a C string.
    if (out.find('\0') != std::string::npos) return false;
    // No ".." component once decoded.
    size_t start = 0;
    // Works on the decoded text, so dots written as %2e count too. Whole components are compared:
    // "a..b" passes. The <= lets an empty last component through the loop.
    while (start <= out.size()) {
        const size_t end = out.find('/', start);
        const std::string part = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    path = out;
    return true;
}

bool setImage(ImageView& view, const AppImage& image) {
    switch (image.source) {
    case ImageSource::Named:
        view.setImageNamed(image.name);
        return true;
    case ImageSource::FileURL: {
        std::string path;
        if (!pathFromFileURL(image.name, path)) return false;
        view.setImageFile(path);
        return true;
    }
    case ImageSource::Pixels:
        return view.setPixels(image.pixels);
    }
    return false;
}

bool addTitleBarAccessory(Window& w, std::shared_ptr<View> v, Edge edge) {
    if (edge != Edge::Left && edge != Edge::Right) return false;
    View& strip = w.titleBarView();
    const double height = strip.frame().height;
    const double width = v->frame().width;
    double left = 0, right = strip.frame().width;
    for (const auto& s : strip.subviews()) {
        const Rect f = s->frame();
        // A subview lying wholly in the left half pushes the left limit inwards; others, even one
        // across the middle, pull in the right limit. In a strip 400 wide with subviews at 0 to 70
        // and 350 to 400, a new accessory 30 wide goes at 70 on the left or 320 on the right.
        if (f.right() <= strip.frame().width / 2)
            left = std::max(left, f.right());
        else
            right = std::min(right, f.x);
    }
    v->setFrame({edge == Edge::Left ? left : right - width, 0, width, height});
    // The flexible margin is on the inner side, so the accessory stays by its own edge when the
    // strip changes width.
    v->setAutoresizing(edge == Edge::Left ? FlexibleRightMargin : FlexibleLeftMargin);
    strip.addSubview(std::move(v));
    return true;
}

} // namespace vq::ui::appkit
