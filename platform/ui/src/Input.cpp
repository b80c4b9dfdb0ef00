// Input: the window under the pointer, hit test, the responder chain, capture by the view that got
// the press, the window drag loop, tracking areas with the cursor, keys to the first responder.
#include <algorithm>
#include <functional>
#include <memory>

#include "ui/Application.h"

namespace vq::ui {

Event Application::makeEvent(EventType type, Window* w, Point screen, int clicks, unsigned modifiers) const {
    Event e;
    e.type = type;
    e.window = w;
    e.screenLocation = screen;
    e.location = w ? w->convertFromScreen(screen) : screen;
    e.clickCount = clicks;
    e.modifiers = modifiers;
    e.timeUs = loop_.nowUs();
    return e;
}

void Application::deliverToChain(Responder* first, const Event& e) {
    sendAlongChain(first, e);
}

void Application::mouse(EventType type, Point screen, int clickCount, unsigned modifiers) {
    checkUiThread("Application::mouse");
    const Point previous = pointer_;
    pointer_ = screen;
    const double dx = screen.x - previous.x, dy = screen.y - previous.y;

    // The drag loop: the window follows the pointer by its exact move; nothing reaches its views.
    if (dragWindow_) {
        if (type == EventType::MouseDragged) {
            const Rect f = dragWindow_->frame();
            dragWindow_->setFrameOrigin({f.x + dx, f.y + dy});
        } else if (type == EventType::MouseUp) {
            dragWindow_ = nullptr;
            updateTracking(screen);
        }
        return;
    }

    const bool release = type == EventType::MouseUp || type == EventType::RightMouseUp;
    if (captured_ && (type == EventType::MouseDragged || release)) {
        Event e = makeEvent(type, capturedWindow_, screen, clickCount, modifiers);
        e.deltaX = dx;
        e.deltaY = dy;
        Responder* target = captured_;
        if (release) {
            captured_ = nullptr;
            capturedWindow_ = nullptr;
        }
        deliverToChain(target, e);
        updateTracking(screen);
        return;
    }

    if (type == EventType::MouseMoved || type == EventType::MouseDragged) {
        updateTracking(screen);
        return;
    }

    Window* w = windowAt(screen);
    if (!w || !w->acceptsInput()) return; // a disabled or blocked window drops input
    Event e = makeEvent(type, w, screen, clickCount, modifiers);
    if (type == EventType::MouseDown && w->captionTest_ && w->captionTest_(e.location)) {
        if (!w->isKey()) w->makeKeyAndOrderFront();
        dragWindow_ = w; // a caption band: the press drags the window and reaches no view
        return;
    }
    View* hit = w->hitTest(e.location);
    if (hit && !hit->isEnabledWithAncestors()) return;
    Responder* start = hit ? static_cast<Responder*>(hit) : w;

    if (type == EventType::MouseDown || type == EventType::RightMouseDown) {
        if (!w->isKey()) w->makeKeyAndOrderFront();
        if (hit && hit->acceptsFirstResponder()) w->makeFirstResponder(hit);
        Responder* handledBy = sendAlongChain(start, e);
        if (dragWindow_) return; // a handler started the drag loop (performDrag)
        if (type == EventType::MouseDown && !handledBy && w->isMovableByBackground()) {
            dragWindow_ = w;
            return;
        }
        captured_ = start;
        capturedWindow_ = w;
        return;
    }
    deliverToChain(start, e); // a release nobody captured
}

void Application::wheel(Point screen, double deltaX, double deltaY, unsigned modifiers) {
    checkUiThread("Application::wheel");
    if (dragWindow_) return; // the drag loop takes nothing but the pointer's moves and the release
    pointer_ = screen;
    Window* w = windowAt(screen);
    if (!w || !w->acceptsInput()) return;
    Event e = makeEvent(EventType::ScrollWheel, w, screen, 0, modifiers);
    e.deltaX = deltaX;
    e.deltaY = deltaY;
    View* hit = w->hitTest(e.location);
    if (hit && !hit->isEnabledWithAncestors()) return;
    deliverToChain(hit ? static_cast<Responder*>(hit) : w, e);
}

void Application::key(EventType type, Key key, std::string characters, unsigned modifiers) {
    checkUiThread("Application::key");
    if (dragWindow_) return;
    Window* w = keyWindow_;
    if (!w || !w->acceptsInput()) return;
    Event e = makeEvent(type, w, pointer_, 0, modifiers);
    e.key = key;
    e.characters = std::move(characters);
    Responder* first = w->firstResponder() ? w->firstResponder() : w;
    if (sendAlongChain(first, e)) return;
    if (type == EventType::KeyDown && key == Key::Tab) {
        if (modifiers & ShiftKey)
            w->selectPreviousKeyView();
        else
            w->selectNextKeyView();
    }
}

// Which tracking areas hold the pointer now: exits (innermost first) then entries (outermost
// first) go to their owners, moves to those that asked; the cursor is the innermost area's, else the
// hit view's (or its nearest ancestor's), else the arrow.
void Application::updateTracking(Point screen) {
    Window* w = dragWindow_ ? nullptr : windowAt(screen);
    if (w && !w->acceptsInput()) w = nullptr;
    std::vector<Inside> now;
    Cursor areaCursor = Cursor::Inherit;
    if (w) {
        const Point local = w->convertFromScreen(screen);
        std::function<void(View&)> visit = [&](View& v) {
            if (v.isHidden()) return;
            const Point origin = v.convertToWindow({0, 0});
            for (const auto& a : v.trackingAreas()) {
                const Rect r = (a.options & TrackInVisibleRect) ? v.bounds() : a.rect;
                if (!r.offset(origin.x, origin.y).contains(local)) continue;
                now.push_back({&v, a.id});
                if ((a.options & TrackCursor) && a.cursor != Cursor::Inherit) areaCursor = a.cursor;
            }
            for (auto& s : v.subviews())
                visit(*s);
        };
        visit(w->titleBarView());
        visit(w->contentView());
    }
    // A handler may take views away: each is looked at only while it still lives (views owned by
    // shared pointers are checked; the others are the caller's to keep).
    struct Held {
        View* view;
        std::weak_ptr<View> weak;
        bool owned;
    };
    std::vector<Held> held;
    auto hold = [&](View* v) {
        for (const auto& h : held)
            if (h.view == v) return;
        std::weak_ptr<View> weak = v->weak_from_this();
        held.push_back({v, weak, !weak.expired()});
    };
    for (const auto& i : inside_)
        hold(i.view);
    for (const auto& i : now)
        hold(i.view);
    auto alive = [&](View* v) {
        for (const auto& h : held)
            if (h.view == v) return !h.owned || !h.weak.expired();
        return false;
    };
    auto find = [&](View* v, uint64_t id) -> const TrackingArea* {
        if (!alive(v)) return nullptr;
        for (const auto& a : v->trackingAreas())
            if (a.id == id) return &a;
        return nullptr;
    };
    auto send = [&](View* v, uint64_t id, EventType type) {
        const TrackingArea* a = find(v, id);
        if (!a || !(a->options & (type == EventType::MouseMoved ? TrackMouseMoved : TrackEnterExit))) return;
        Event e = makeEvent(type, v->window(), screen, 0, 0);
        e.trackingArea = a->id;
        e.trackingTag = a->tag;
        Responder* owner = a->owner ? a->owner : v;
        owner->respond(e);
    };
    const std::vector<Inside> before = inside_;
    inside_ = now;
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        if (std::find(now.begin(), now.end(), *it) == now.end()) send(it->view, it->area, EventType::MouseExited);
    for (const auto& i : now)
        if (std::find(before.begin(), before.end(), i) == before.end()) send(i.view, i.area, EventType::MouseEntered);
    for (const auto& i : now)
        send(i.view, i.area, EventType::MouseMoved);

    Cursor c = areaCursor;
    if (c == Cursor::Inherit && w)
        for (View* v = w->hitTest(w->convertFromScreen(screen)); v && c == Cursor::Inherit; v = v->superview())
            c = v->cursor();
    if (c == Cursor::Inherit) c = Cursor::Arrow;
    if (c != cursor_) {
        cursor_ = c;
        changed(Property::Cursor);
    }
}

} // namespace vq::ui
