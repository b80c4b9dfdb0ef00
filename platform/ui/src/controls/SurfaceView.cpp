/*
 * Mirrors another Win32 window inside an image view and sends the user's input back to it. A
 * repeating timer drives refresh, which compares the window's composited stamp with the last one
 * copied and, when it differs, copies the pixels into a reusable buffer and hands them to the
 * ImageView. In the other direction, handle scales event positions from view to client coordinates
 * and passes them on as mouse, key or text input. Both directions depend on hwnd_ and check that
 * the window still exists before using it.
 */
#include "ui/controls/SurfaceView.h"

#include <cmath>

#include "gdi/Framebuffer.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace vq::ui {

namespace {

// Caps the buffers kept for reuse. When all three are still held elsewhere, refresh allocates one
// that serves a single picture and never joins the pool.
constexpr int kPoolSize = 3;

// The Win32 virtual keys of the model's named keys.
int virtualKeyOf(Key k) {
    switch (k) {
    case Key::Tab:
        return 0x09;
    case Key::Return:
        return 0x0D;
    case Key::Escape:
        return 0x1B;
    case Key::Backspace:
        return 0x08;
    case Key::Delete:
        return 0x2E;
    case Key::Space:
        return 0x20;
    case Key::Left:
        return 0x25;
    case Key::Up:
        return 0x26;
    case Key::Right:
        return 0x27;
    case Key::Down:
        return 0x28;
    case Key::Home:
        return 0x24;
    case Key::End:
        return 0x23;
    case Key::PageUp:
        return 0x21;
    case Key::PageDown:
        return 0x22;
    case Key::None:
        break;
    }
    // Zero means no named key, which makes handle fall back to the event's characters.
    return 0;
}

// Only Shift and Control are carried over; other modifiers are dropped.
DWORD keysOf(unsigned modifiers) {
    return (modifiers & ShiftKey ? MK_SHIFT : 0u) | (modifiers & ControlKey ? MK_CONTROL : 0u);
}

} // namespace

SurfaceView::SurfaceView(std::string name, Rect frame) : ImageView(std::move(name), frame) {}

SurfaceView::~SurfaceView() {
    *alive_ = false;
    timer_.invalidate();
}

void SurfaceView::setSurface(HWND hwnd) {
    hwnd_ = hwnd;
    // A stamp left from the previous window could equal the new one's, and refresh would then skip
    // the first copy.
    stamp_ = 0;
    if (!hwnd) clear();
    restartTimer();
    if (hwnd) refresh();
}

void SurfaceView::setRefreshIntervalSec(double sec) {
    // Accepts intervals above 0 and up to 1 second. Writing the test as !(sec > 0) also rejects
    // NaN, for which each comparison is false. A refused value leaves the running timer alone.
    if (!(sec > 0) || !std::isfinite(sec) || sec > 1) return;
    refreshSec_ = sec;
    restartTimer();
}

// Without a window or a current Application no timer runs, and the next call to setSurface or
// setRefreshIntervalSec tries again.
void SurfaceView::restartTimer() {
    timer_.invalidate();
    if (!hwnd_) return;
    Application* app = Application::current();
    if (!app) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = app->loop().scheduleRepeating(refreshSec_, alive_, [this, alive](Timer&) {
        if (!alive.expired()) refresh();
    });
}

// Returns true only when a new picture was put in place. An unchanged stamp, a vanished window and
// a failed copy all give false.
bool SurfaceView::refresh() {
    if (!hwnd_) return false;
    if (!IsWindow(hwnd_)) {
        // Clears the picture and stops the timer. This cannot loop, because setSurface calls
        // refresh only for a non-null window.
        setSurface(nullptr);
        return false;
    }
    const uint64_t now = vq::gdi::CompositedStamp(hwnd_);
    if (now == stamp_) return false;
    // A picture no one else holds any more, else a new one while the pool has room.
    std::shared_ptr<std::vector<uint8_t>> bytes;
    // A use count of 1 means that only the pool holds the buffer. One still held by a SharedPixels
    // must not be overwritten, as its holder would see the picture change.
    for (auto& p : pool_)
        if (p.use_count() == 1) {
            bytes = p;
            break;
        }
    if (!bytes) {
        bytes = std::make_shared<std::vector<uint8_t>>();
        if (pool_.size() < kPoolSize) pool_.push_back(bytes);
    }
    vq::gdi::WindowPixels px;
    // Lends the buffer's storage to px without copying bytes. The second swap comes before the
    // result is checked, so the storage returns to the shared vector on failure too.
    px.bgr.swap(*bytes);
    uint64_t taken = 0;
    const bool ok = vq::gdi::CopyWindowComposited(hwnd_, &px, &taken);
    px.bgr.swap(*bytes);
    if (!ok || px.width <= 0 || px.height <= 0) return false;
    // Keeps the stamp reported by the copy, not the one read earlier, since the window may have
    // changed between the two calls.
    stamp_ = taken;
    SharedPixels pixels;
    pixels.bytes = bytes;
    pixels.width = px.width;
    pixels.height = px.height;
    // Rows are packed at three bytes a pixel without padding: a width of 101 gives a stride of
    // 303.
    pixels.stride = px.width * 3;
    pixels.format = PixelFormat::BGR24;
    if (!setPixels(std::move(pixels))) return false;
    ++copies_;
    return true;
}

// Maps a view position to screen coordinates through the client area. With a view 400 wide over a
// client area 800 wide, sx is 2 and x = 10.75 becomes 21.5, floored to 21. An empty view uses a
// scale of 1, which avoids dividing by zero.
POINT SurfaceView::surfacePoint(Point inView) const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const Rect b = bounds();
    const double sx = b.width > 0 ? client.right / b.width : 1, sy = b.height > 0 ? client.bottom / b.height : 1;
    POINT p{LONG(std::floor(inView.x * sx)), LONG(std::floor(inView.y * sy))};
    ClientToScreen(hwnd_, &p);
    return p;
}

bool SurfaceView::handle(const Event& e) {
    if (!hwnd_ || !IsWindow(hwnd_)) return false;
    switch (e.type) {
    case EventType::MouseDown:
    case EventType::MouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp: {
        const bool down = e.type == EventType::MouseDown || e.type == EventType::RightMouseDown;
        const bool right = e.type == EventType::RightMouseDown || e.type == EventType::RightMouseUp;
        // A press takes the keyboard focus first, so the keys that follow reach this view.
        if (down && window() && window()->firstResponder() != this) window()->makeFirstResponder(this);
        W32InputButton(right ? VK_RBUTTON : VK_LBUTTON, down, surfacePoint(convertFromWindow(e.location)),
                       keysOf(e.modifiers));
        return true;
    }
    case EventType::MouseMoved:
    case EventType::MouseDragged:
        W32InputMove(surfacePoint(convertFromWindow(e.location)),
                     keysOf(e.modifiers) | (e.type == EventType::MouseDragged ? MK_LBUTTON : 0u));
        return true;
    case EventType::KeyDown:
    case EventType::KeyUp: {
        const int vk = virtualKeyOf(e.key);
        // Named keys go first, so Return travels as a key even if the event also carries
        // characters. Text is sent on KeyDown alone, or each stroke would be typed twice.
        if (vk) return W32InputKey(vk, e.type == EventType::KeyDown) != FALSE;
        if (e.type == EventType::KeyDown && !e.characters.empty()) return W32InputText(e.characters.c_str()) != FALSE;
        return false;
    }
    default:
        return false;
    }
}

void SurfaceView::describe(State& s) const {
    ImageView::describe(s);
    s.emplace_back("surface", hwnd_ ? "window" : "none");
    s.emplace_back("copies", std::to_string(copies_));
}

} // namespace vq::ui
