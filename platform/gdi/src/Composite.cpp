// A window as a screen shows it: its own framebuffer with its shown children's framebuffers over it.
#include <algorithm>
#include <unordered_map>

#include "Internal.h"

namespace vq::gdi {
namespace {

struct Node {
    HWND hwnd = nullptr;
    RECT place{}; // client area in the top window's client coordinates
    std::shared_ptr<PixelStore> store;
    std::vector<size_t> children; // bottom first
};

BOOL collectChild(HWND hwnd, LPARAM lParam) {
    static_cast<std::vector<HWND>*>(reinterpret_cast<void*>(lParam))->push_back(hwnd);
    return TRUE;
}

// The window's tree of shown children with places; nodes[0] is the window. Empty for no window.
std::vector<Node> shownTree(HWND top) {
    std::vector<Node> nodes;
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(top, &client) || !ClientToScreen(top, &origin)) return nodes;
    nodes.push_back(Node{top, client, KeptWindowStore(top), {}});
    std::vector<HWND> all; // top sibling first, each followed by its descendants
    EnumChildWindows(top, collectChild, reinterpret_cast<LPARAM>(&all));
    std::unordered_map<HWND, size_t> index{{top, 0}};
    for (HWND h : all) {
        if (!IsWindowVisible(h)) continue;
        auto parent = index.find(GetParent(h));
        if (parent == index.end()) continue; // under a hidden parent
        RECT c{};
        POINT at{0, 0};
        if (!GetClientRect(h, &c) || !ClientToScreen(h, &at)) continue;
        const LONG x = at.x - origin.x, y = at.y - origin.y;
        nodes.push_back(Node{h, RECT{x, y, x + c.right, y + c.bottom}, KeptWindowStore(h), {}});
        index[h] = nodes.size() - 1;
        nodes[parent->second].children.push_back(nodes.size() - 1);
    }
    for (Node& n : nodes)
        std::reverse(n.children.begin(), n.children.end()); // enumerated top first; drawn bottom first
    return nodes;
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t stampOf(const std::vector<Node>& nodes) {
    if (nodes.empty()) return 0;
    uint64_t h = 0x51ED270B27ull;
    for (const Node& n : nodes) {
        h = mix(h, reinterpret_cast<uintptr_t>(n.hwnd));
        h = mix(h,
                static_cast<uint64_t>(static_cast<uint32_t>(n.place.left)) << 32 | static_cast<uint32_t>(n.place.top));
        h = mix(h, static_cast<uint64_t>(static_cast<uint32_t>(n.place.right)) << 32 |
                       static_cast<uint32_t>(n.place.bottom));
        h = mix(h, n.store ? n.store->changes.load(std::memory_order_acquire) + 1 : 0);
    }
    return h ? h : 1;
}

RECT intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The largest part of box that one child's pixels will be drawn over (a video pane inside its
// control's border): the parent's own pixels there need no copy. Empty when no child has pixels.
RECT coveredByAChild(const std::vector<Node>& nodes, const Node& n, const RECT& box) {
    RECT best{};
    int64_t bestArea = 0;
    for (size_t c : n.children) {
        const Node& child = nodes[c];
        if (!child.store) continue;
        RECT pixels{};
        {
            std::lock_guard<std::mutex> lk(child.store->m);
            if (child.store->bytesPerPixel != 3) continue;
            pixels = RECT{child.place.left, child.place.top,
                          child.place.left + std::min<LONG>(child.store->width, child.place.right - child.place.left),
                          child.place.top + std::min<LONG>(child.store->height, child.place.bottom - child.place.top)};
        }
        const RECT part = intersect(pixels, box);
        if (rectEmpty(part)) continue;
        const int64_t area = int64_t(part.right - part.left) * (part.bottom - part.top);
        if (area > bestArea) {
            best = part;
            bestArea = area;
        }
    }
    return best;
}

// The node's own pixels of one part of the picture (top window coordinates, inside its box).
void copyOwn(const Node& n, const RECT& part, WindowPixels* out) {
    if (rectEmpty(part)) return;
    const size_t pitch = static_cast<size_t>(out->width) * 3;
    View into{out->bgr.data() + static_cast<size_t>(part.top) * pitch + static_cast<size_t>(part.left) * 3,
              part.right - part.left, part.bottom - part.top, pitch};
    CopyClipped(into, 0, 0, ViewOf(*n.store), part.left - n.place.left, part.top - n.place.top, part.right - part.left,
                part.bottom - part.top, 3);
}

// Draws node i and its children into out, inside clip (top window coordinates).
void draw(const std::vector<Node>& nodes, size_t i, const RECT& clip, WindowPixels* out, int depth) {
    if (depth > 1000) return;
    const Node& n = nodes[i];
    const RECT box = intersect(clip, n.place);
    if (rectEmpty(box)) return;
    if (n.store) {
        // Only what no child draws over: the band above and below the covered part, and the
        // strips beside it.
        const RECT c = coveredByAChild(nodes, n, box);
        std::lock_guard<std::mutex> lk(n.store->m);
        if (n.store->bytesPerPixel == 3) {
            if (rectEmpty(c)) {
                copyOwn(n, box, out);
            } else {
                copyOwn(n, RECT{box.left, box.top, box.right, c.top}, out);
                copyOwn(n, RECT{box.left, c.bottom, box.right, box.bottom}, out);
                copyOwn(n, RECT{box.left, c.top, c.left, c.bottom}, out);
                copyOwn(n, RECT{c.right, c.top, box.right, c.bottom}, out);
            }
        }
    }
    for (size_t c : n.children)
        draw(nodes, c, box, out, depth + 1);
}

} // namespace

uint64_t WindowPixelChanges(HWND hwnd) {
    auto store = KeptWindowStore(hwnd);
    return store ? store->changes.load(std::memory_order_acquire) : 0;
}

uint64_t CompositedStamp(HWND hwnd) {
    return stampOf(shownTree(hwnd));
}

bool CopyWindowComposited(HWND hwnd, WindowPixels* out, uint64_t* stamp) {
    if (!out) return false;
    std::vector<Node> nodes = shownTree(hwnd);
    if (nodes.empty()) return false;
    // Taken before the pixels: a write racing the copy moves the stamp past this one, so the next
    // look copies again rather than keeping a torn picture.
    if (stamp) *stamp = stampOf(nodes);
    const RECT& client = nodes[0].place;
    out->width = client.right;
    out->height = client.bottom;
    const size_t bytes = static_cast<size_t>(out->width) * out->height * 3;
    // The window's own pixels cover the whole picture when it has them; only without them does the
    // picture start black (a picture of the right size is reused as it stands).
    const std::shared_ptr<PixelStore>& own = nodes[0].store;
    if (own && own->bytesPerPixel == 3)
        out->bgr.resize(bytes);
    else
        out->bgr.assign(bytes, 0);
    draw(nodes, 0, client, out, 0);
    return true;
}

} // namespace vq::gdi
