// The driver's actions on the model: time, finding by name path, pointer and keys.
#include "ui/Driver.h"

#include <cstdlib>
#include <sstream>

namespace vq::ui {

namespace {
// Empty parts are dropped, so "/main//ok/" gives {"main", "ok"}, and "" or "/" gives no parts at
// all, which callers must allow for.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// One UTF-8 character a key press.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
        // 0xF0 >> 3 is 30, so four. A stray continuation byte counts as one, so the loop moves on
        // even in malformed text, and substr cuts short a sequence that the end of the text breaks
        // off.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// The text sent along with a named key. Keys not listed send an empty string, so their event is
// told apart by its Key value alone.
const char* keyText(Key k) {
    switch (k) {
    case Key::Tab:
        return "\t";
    case Key::Return:
        return "\r";
    case Key::Escape:
        return "\x1b";
    case Key::Backspace:
        return "\b";
    case Key::Space:
        return " ";
    default:
        return "";
    }
}
} // namespace

void Driver::advance(double sec) {
    // A quit (a signal, the last window closed) ends the wait: the script stops after it.
    if (app_.isTerminated()) return;
    app_.loop().runUntil([this] { return app_.isTerminated(); }, sec);
}

// The loop stops for pred or for a quit, so pred is asked once more to tell the two apart: a quit
// with pred still false gives false. pred runs many times and should have no side effects.
bool Driver::waitUntil(const std::function<bool()>& pred, double maxSec) {
    return app_.loop().runUntil([&] { return pred() || app_.isTerminated(); }, maxSec) && pred();
}

Window* Driver::window(const std::string& name) const {
    return app_.findWindow(name);
}

// The first part names a window, the second a view in it, and each later part a view below the one
// before. A path without a view part gives null.
View* Driver::find(const std::string& path) const {
    const auto parts = splitPath(path);
    if (parts.size() < 2) return nullptr;
    // Windows of one name (one window class for many windows) are tried in making order; "NAME[N]"
    // takes the Nth of those in which the rest of the path names a view.
    std::string name = parts[0];
    long wanted = 1;
    // "panel[2]" passes: digits fill the space between the bracket and the final ']', so wanted is
    // 2 and the name becomes "panel". "panel[]" and "panel[x]" fail the test and stay plain names.
    if (const size_t open = name.rfind('['); open != std::string::npos && open + 2 < name.size() &&
                                             name.back() == ']' &&
                                             name.find_first_not_of("0123456789", open + 1) == name.size() - 1) {
        wanted = std::strtol(name.c_str() + open + 1, nullptr, 10);
        name.resize(open);
        if (wanted < 1) return nullptr;
    }
    for (Window* w : app_.windows()) {
        if (w->name() != name) continue;
        View* v = w->findView(parts[1]);
        // The search starts at the subviews, so a view never matches the part after its own. The
        // first match is followed with no turning back: if a later part is missing below it, this
        // window is passed over.
        for (size_t i = 2; v && i < parts.size(); ++i) {
            View* found = nullptr;
            for (auto& s : v->subviews())
                if ((found = s->findDescendant(parts[i]))) break;
            v = found;
        }
        if (v && --wanted == 0) return v;
    }
    return nullptr;
}

bool Driver::isShown(const std::string& path) const {
    const auto parts = splitPath(path);
    if (parts.size() == 1) {
        Window* w = app_.findWindow(parts[0]);
        return w && w->isVisible();
    }
    View* v = find(path);
    return v && v->window() && v->window()->isVisible() && !v->isHiddenOrHasHiddenAncestor();
}

// The result is in screen coordinates, except for a view without a window, whose centre stays as
// frameInWindow gave it.
Point Driver::screenCentre(const View& v) const {
    const Rect f = v.frameInWindow();
    Point p = f.centre();
    if (Window* w = v.window()) p = w->convertToScreen(p);
    return p;
}

// Every pointer action starts here. Null means the action must not go on, and error_ then holds
// the reason; a successful call leaves error_ empty.
View* Driver::target(const std::string& path, bool needsPointer) {
    error_.clear();
    View* v = find(path);
    if (!v) {
        error_ = "no view '" + path + "'";
        return nullptr;
    }
    if (!isShown(path)) {
        error_ = "'" + path + "' is not shown";
        return nullptr;
    }
    if (needsPointer) {
        // The pointer goes where a person's would: what is in front there gets it.
        const Point p = screenCentre(*v);
        Window* w = app_.windowAt(p);
        View* hit = w ? w->hitTest(w->convertFromScreen(p)) : nullptr;
        bool inside = false;
        // A hit on a descendant counts as a hit on the view, so a button is still reachable when a
        // label inside it lies under the pointer.
        for (View* h = hit; h; h = h->superview())
            inside = inside || h == v;
        if (!inside) {
            error_ = "'" + path + "' is covered by '" +
                     (hit ? hit->name()
                      : w ? w->name()
                          : std::string("nothing")) +
                     "'";
            return nullptr;
        }
    }
    return v;
}

bool Driver::click(const std::string& path, int clickCount) {
    View* v = target(path, true);
    if (!v) return false;
    // The point is worked out before any event goes out: a handler may move or remove the view, so
    // v is not touched after this.
    const Point p = screenCentre(*v);
    app_.mouse(EventType::MouseMoved, p);
    // A double click sends down and up with count 1, then down and up with count 2, so handlers
    // see the single click first. A count below 1 still makes one click.
    for (int i = 1; i <= std::max(1, clickCount); ++i) {
        app_.mouse(EventType::MouseDown, p, i);
        app_.mouse(EventType::MouseUp, p, i);
    }
    return true;
}

bool Driver::rightClick(const std::string& path) {
    View* v = target(path, true);
    if (!v) return false;
    const Point p = screenCentre(*v);
    app_.mouse(EventType::MouseMoved, p);
    app_.mouse(EventType::RightMouseDown, p);
    app_.mouse(EventType::RightMouseUp, p);
    return true;
}

bool Driver::hover(const std::string& path) {
    View* v = target(path, true);
    if (!v) return false;
    app_.mouse(EventType::MouseMoved, screenCentre(*v));
    return true;
}

bool Driver::drag(const std::string& path, double dx, double dy, int steps) {
    View* v = target(path, true);
    if (!v) return false;
    const Point p = screenCentre(*v);
    // At least one step keeps the division below from dividing by zero.
    steps = std::clamp(steps, 1, 1000);
    app_.mouse(EventType::MouseMoved, p);
    app_.mouse(EventType::MouseDown, p);
    // Each point is measured from the start, not from the last one, so rounding does not add up:
    // dx 100 in 4 steps gives offsets 25, 50, 75 and 100.
    for (int i = 1; i <= steps; ++i)
        app_.mouse(EventType::MouseDragged, {p.x + dx * i / steps, p.y + dy * i / steps});
    app_.mouse(EventType::MouseUp, {p.x + dx, p.y + dy});
    return true;
}

bool Driver::wheel(const std::string& path, double dy, double dx) {
    View* v = target(path, true);
    if (!v) return false;
    const Point p = screenCentre(*v);
    app_.mouse(EventType::MouseMoved, p);
    // Application::wheel takes the horizontal distance first, the reverse of this method's own
    // order.
    app_.wheel(p, dx, dy);
    return true;
}

bool Driver::type(const std::string& text) {
    error_.clear();
    // Application::key drops keys silently when there is no key window, so the case is caught here
    // to give the script an error.
    if (!app_.keyWindow()) {
        error_ = "no key window";
        return false;
    }
    for (const auto& ch : characters(text)) {
        // Key::None means a tab character in the text arrives as text only; Application::key moves
        // the focus just for Key::Tab.
        app_.key(EventType::KeyDown, Key::None, ch);
        app_.key(EventType::KeyUp, Key::None, ch);
    }
    return true;
}

bool Driver::key(Key k, unsigned modifiers) {
    error_.clear();
    if (!app_.keyWindow()) {
        error_ = "no key window";
        return false;
    }
    app_.key(EventType::KeyDown, k, keyText(k), modifiers);
    app_.key(EventType::KeyUp, k, keyText(k), modifiers);
    return true;
}

} // namespace vq::ui
