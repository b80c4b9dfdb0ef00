/*
 * Mirrors the desktop's visible child windows as borderless windows, each holding a SurfaceView
 * tied to one source handle. The constructor and a repeating timer call follow(), which compares a
 * fresh listing with shown_: entries whose handle has gone are closed, new handles get a window
 * and view, and moved or resized ones get a new frame.
 */
#include "ui/controls/DesktopSurfaces.h"

#include <unordered_set>
#include <vector>

#include "ui/Window.h"

namespace vq::ui {

namespace {

BOOL collect(HWND hwnd, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

Rect rectOf(const RECT& r) {
    return Rect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

DesktopSurfaces::DesktopSurfaces(Application& app, double refreshSec) : app_(app), refreshSec_(refreshSec) {
    std::weak_ptr<bool> alive = alive_;
    timer_ = app_.loop().scheduleRepeating(refreshSec_, alive_, [this, alive](Timer&) {
        if (!alive.expired()) follow();
    });
    follow();
}

DesktopSurfaces::~DesktopSurfaces() {
    *alive_ = false;
    timer_.invalidate();
}

// The pointer stays owned by shown_ and dies when follow() drops that handle; a handle that is not
// mirrored gives null.
Window* DesktopSurfaces::windowFor(HWND hwnd) const {
    auto it = shown_.find(hwnd);
    return it == shown_.end() ? nullptr : it->second.window.get();
}

void DesktopSurfaces::follow() {
    const HWND desktop = GetDesktopWindow();
    std::vector<HWND> all;
    if (desktop) EnumChildWindows(desktop, collect, reinterpret_cast<LPARAM>(&all));
    std::unordered_set<HWND> now;
    // EnumChildWindows reports nested children too, so the parent test keeps only the desktop's
    // own.
    for (HWND h : all)
        if (GetParent(h) == desktop && IsWindowVisible(h)) now.insert(h);
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (!now.count(it->first)) {
            it->second.view->setSurface(nullptr);
            it->second.window->close();
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (HWND h : now) {
        RECT r{};
        GetWindowRect(h, &r);
        auto it = shown_.find(h);
        if (it == shown_.end()) {
            Shown s;
            s.rect = r;
            s.window = std::make_unique<Window>("desktopSurface", rectOf(r), Borderless);
            // The view's frame is relative to its window, hence the origin 0,0: a source spanning
            // 10,20 to 110,70 gives a window at 10,20 and a 100 by 50 view.
            s.view = std::make_shared<SurfaceView>("surface", Rect{0, 0, rectOf(r).width, rectOf(r).height});
            s.view->setRefreshIntervalSec(refreshSec_);
            s.window->contentView().addSubview(s.view);
            s.view->setSurface(h);
            s.window->makeKeyAndOrderFront();
            s.window->makeFirstResponder(s.view.get());
            shown_.emplace(h, std::move(s));
        } else if (!sameRect(it->second.rect, r)) {
            // The next pass compares against this stored rect, so a source that stays put causes
            // no setFrame calls.
            it->second.rect = r;
            it->second.window->setFrame(rectOf(r));
            it->second.view->setFrame(Rect{0, 0, rectOf(r).width, rectOf(r).height});
        }
    }
}

} // namespace vq::ui
