// The model as JSON, for scripts' dump and for people reading what a demo did.
#include <cstdio>
#include <string>

#include "ui/Driver.h"

namespace vq::ui {

namespace {

// Appends s as a JSON string, with its surrounding quotes.
void quote(std::string& out, const std::string& s) {
    out += '"';
    // The bytes must be unsigned: where char is signed, those of a multi-byte UTF-8 character
    // would be negative, pass the c < 0x20 test below and be escaped as control characters.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c); // UTF-8 passes as it is
            }
        }
    }
    out += '"';
}

// Six significant digits: 0.25 stays 0.25, while 1234567 becomes 1.23457e+06, still a valid JSON
// number.
void num(std::string& out, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    out += buf;
}

void rect(std::string& out, const Rect& r) {
    out += '[';
    num(out, r.x);
    out += ',';
    num(out, r.y);
    out += ',';
    num(out, r.width);
    out += ',';
    num(out, r.height);
    out += ']';
}

void field(std::string& out, const char* name) {
    // The last character tells whether a member came before: right after '{' no comma is due. This
    // holds because no finished value ends in '{', and it needs out to be non-empty.
    if (out.back() != '{') out += ',';
    quote(out, name);
    out += ':';
}

void boolean(std::string& out, const char* name, bool v) {
    field(out, name);
    out += v ? "true" : "false";
}

// Writes the view and, by recursion, its whole subtree. Hidden views are written too, with their
// flag, so a reader can tell a hidden view from a missing one.
void view(std::string& out, const View& v) {
    out += '{';
    field(out, "name");
    quote(out, v.name());
    field(out, "class");
    quote(out, v.className());
    field(out, "tag");
    out += std::to_string(v.tag());
    field(out, "frame");
    rect(out, v.frame());
    boolean(out, "hidden", v.isHidden());
    boolean(out, "enabled", v.isEnabled());
    field(out, "alpha");
    num(out, v.alpha());
    if (!v.tooltip().empty()) {
        field(out, "tooltip");
        quote(out, v.tooltip());
    }
    if (!v.userData().empty()) {
        field(out, "userData");
        quote(out, v.userData());
    }
    View::State state;
    // The view fills in its own state entries, whose values are all written as strings. The member
    // is left out when there are none, as with the tooltip and user data above.
    v.describe(state);
    if (!state.empty()) {
        field(out, "state");
        out += '{';
        for (const auto& [k, val] : state) {
            field(out, k.c_str());
            quote(out, val);
        }
        out += '}';
    }
    field(out, "subviews");
    out += '[';
    bool first = true;
    for (const auto& s : v.subviews()) {
        if (!first) out += ',';
        first = false;
        view(out, *s);
    }
    out += "]}";
}

void windowJson(std::string& out, Window& w, const Application& app) {
    out += '{';
    field(out, "name");
    quote(out, w.name());
    field(out, "title");
    quote(out, w.title());
    field(out, "frame");
    rect(out, w.frame());
    boolean(out, "shown", w.isVisible());
    boolean(out, "key", app.keyWindow() == &w);
    boolean(out, "enabled", w.isEnabled());
    boolean(out, "modal", app.inModalSession(w));
    field(out, "alpha");
    num(out, w.alpha());
    field(out, "level");
    out += std::to_string(w.level());
    // The owner is given by name only; its own entry stands in the same windows list.
    if (w.owner()) {
        field(out, "owner");
        quote(out, w.owner()->name());
    }
    field(out, "titleBar");
    view(out, w.titleBarView());
    field(out, "content");
    view(out, w.contentView());
    out += '}';
}

} // namespace

std::string Driver::dump() const {
    std::string out = "{";
    field(out, "timeSec");
    // Microseconds become seconds, again with six significant digits: 12345678 prints as 12.3457.
    num(out, static_cast<double>(app_.loop().nowUs()) / 1e6);
    field(out, "cursor");
    quote(out, cursorName(app_.cursor()));
    field(out, "windows");
    out += '[';
    bool first = true;
    // Both loops below share this one flag, so the comma between the last ordered window and the
    // first hidden one comes out right.
    auto add = [&](Window* w) {
        if (!first) out += ',';
        first = false;
        windowJson(out, *w, app_);
    };
    for (Window* w : app_.orderedWindows())
        add(w);
    // Windows that are not visible follow the ordered ones, so a script can also read the state of
    // a window it has closed or not yet shown.
    for (Window* w : app_.windows())
        if (!w->isVisible()) add(w);
    out += "]}\n";
    return out;
}

} // namespace vq::ui
