// Regions (rectangles with elliptic corners) and the system menu of a window.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "WindowRegistry.h"

namespace {

using namespace w32;

// Keeps two tables of made-up handles: regions the caller still owns, and the system menus handed
// out per window. A region is created in the table, looked up by copy, and leaves it when it is
// deleted or given to a window, which then holds its own shared record. System menus are built on
// first request and dropped on a revert or when their window goes. Each table has its own mutex,
// taken only after the window registry's lock has been released, so the two kinds of lock are not
// nested here.
struct Regions {
    std::mutex m;
    std::unordered_map<uintptr_t, RegionRec> regions; // regions the caller owns
    uintptr_t next = 0x30010;
};
// Allocated once and not deleted, so the table still exists for calls made while the process shuts
// down.
Regions& regions() {
    static Regions* r = new Regions;
    return *r;
}

HRGN addRegion(RegionRec rec) {
    Regions& r = regions();
    std::lock_guard<std::mutex> lk(r.m);
    uintptr_t v = r.next;
    // Handles count up and are not reused, so a stale one finds nothing instead of another region:
    // the first is 0x30010, the next 0x30014.
    r.next += 4;
    r.regions[v] = rec;
    return reinterpret_cast<HRGN>(v);
}

// Copies the record out, so the caller can use it after the lock is released, even if the region
// is deleted meanwhile.
bool findRegion(HRGN region, RegionRec* out) {
    Regions& r = regions();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.regions.find(reinterpret_cast<uintptr_t>(region));
    if (it == r.regions.end()) return false;
    *out = it->second;
    return true;
}

// An ellipse 1 wide has a radius of 0.5, which regionContains treats as a square corner, so both
// sizes must exceed 1 for a complex region.
int regionType(const RegionRec& rec) {
    if (rectEmpty(rec.box)) return NULLREGION;
    return rec.ellipseWidth > 1 && rec.ellipseHeight > 1 ? COMPLEXREGION : SIMPLEREGION;
}

struct MenuItem {
    UINT id = 0;
    UINT flags = 0;
    std::string text;
};

struct Menus {
    std::mutex m;
    std::unordered_map<uintptr_t, std::vector<MenuItem>> items; // menu -> items
    std::unordered_map<uintptr_t, uintptr_t> systemMenus;       // window -> its system menu
    uintptr_t next = 0x40010;
    bool hooked = false;
};
Menus& menus() {
    static Menus* m = new Menus;
    return *m;
}

std::vector<MenuItem> systemItems() {
    // Restore starts grayed. The separator has id 0 and is skipped in searches by id, so it can be
    // reached by position only.
    return {{SC_RESTORE, MF_GRAYED, "&Restore"}, {SC_MOVE, 0, "&Move"},         {SC_SIZE, 0, "&Size"},
            {SC_MINIMIZE, 0, "Mi&nimize"},       {SC_MAXIMIZE, 0, "Ma&ximize"}, {0, MF_SEPARATOR, ""},
            {SC_CLOSE, 0, "&Close\tAlt+F4"}};
}

// Serves both a revert and the window-gone hook, so a window that had no system menu is a normal
// case. The items go with the link; a handle the caller kept then finds nothing.
void dropSystemMenu(HWND hwnd) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    auto it = m.systemMenus.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == m.systemMenus.end()) return;
    m.items.erase(it->second);
    m.systemMenus.erase(it);
}

// Under the menus lock: the item with that id, or null.
MenuItem* findItem(Menus& m, HMENU menu, UINT id, std::vector<MenuItem>** list) {
    auto it = m.items.find(reinterpret_cast<uintptr_t>(menu));
    if (it == m.items.end()) return nullptr;
    // The list is handed out before the search, so a caller gets it even when no item matches.
    // Both pointers are valid only while the lock is held and the vector is not changed.
    if (list) *list = &it->second;
    for (MenuItem& item : it->second)
        if (item.id == id && !(item.flags & MF_SEPARATOR)) return &item;
    return nullptr;
}

} // namespace

namespace w32 {

// The right and bottom edges are outside. For a box of 100 x 50 at 0,0 with a 20 x 20 ellipse the
// radii are 10: pixel 0,0 has its centre 9.5 from the ellipse centre on each axis, and 0.95² +
// 0.95² = 1.805 is outside, while pixel 3,3 gives 0.65² + 0.65² = 0.845 and is inside.
bool regionContains(const RegionRec& rec, int x, int y) {
    const RECT& b = rec.box;
    if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return false;
    // Limiting the ellipse to the box keeps the left and right corner centres from crossing, so at
    // most one of each pair of tests below moves the centre.
    const double rx = std::min(rec.ellipseWidth, static_cast<int>(b.right - b.left)) / 2.0;
    const double ry = std::min(rec.ellipseHeight, static_cast<int>(b.bottom - b.top)) / 2.0;
    if (rx < 1 || ry < 1) return true;
    // Pixel centres against the corner ellipses.
    const double px = x + 0.5, py = y + 0.5;
    // Away from the corners the centre stays at the pixel on at least one axis. That difference is
    // then 0, and the sum cannot exceed 1.
    double cx = px, cy = py;
    if (px < b.left + rx) cx = b.left + rx;
    if (px > b.right - rx) cx = b.right - rx;
    if (py < b.top + ry) cy = b.top + ry;
    if (py > b.bottom - ry) cy = b.bottom - ry;
    const double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace w32

W32_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
    RegionRec rec;
    // Corners may come in any order; sorting them means that the box has no negative width or
    // height.
    rec.box = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    rec.ellipseWidth = std::max(widthEllipse, 0);
    rec.ellipseHeight = std::max(heightEllipse, 0);
    return addRegion(rec);
}

W32_API HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return CreateRoundRectRgn(left, top, right, bottom, 0, 0);
}

W32_API BOOL PtInRegion(HRGN region, int x, int y) {
    RegionRec rec;
    return findRegion(region, &rec) && regionContains(rec, x, y) ? TRUE : FALSE;
}

W32_API int GetRgnBox(HRGN region, LPRECT rect) {
    RegionRec rec;
    if (!rect || !findRegion(region, &rec)) return ERROR_REGION;
    *rect = rec.box;
    return regionType(rec);
}

W32_API BOOL W32DeleteRegion(HRGN region) {
    Regions& r = regions();
    std::lock_guard<std::mutex> lk(r.m);
    return r.regions.erase(reinterpret_cast<uintptr_t>(region)) ? TRUE : FALSE;
}

W32_API int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    std::shared_ptr<RegionRec> taken;
    if (region) {
        RegionRec rec;
        // The record is copied before the window is looked up. If the window does not exist, the
        // function returns before the delete below and the caller still owns the region.
        if (!findRegion(region, &rec)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        taken = std::make_shared<RegionRec>(rec);
    }
    // A null region stores a null pointer here, which takes the window's region away.
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) { rec.region = taken; })) return 0;
    if (region) W32DeleteRegion(region); // the window's now
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}

W32_API int GetWindowRgn(HWND hwnd, HRGN region) {
    std::shared_ptr<RegionRec> had;
    // The shared pointer keeps the record alive after the registry lock is released, even if
    // another thread sets a new region.
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) { had = rec.region; }) || !had) return ERROR_REGION;
    Regions& r = regions();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.regions.find(reinterpret_cast<uintptr_t>(region));
    if (it == r.regions.end()) return ERROR_REGION;
    // The caller's region must already exist; its content is overwritten and its handle stays the
    // same.
    it->second = *had;
    return regionType(*had);
}

W32_API HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    DWORD style = 0;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) { style = rec.style; })) return nullptr;
    // A revert only forgets the menu. The next call without revert builds the standard items under
    // a new handle.
    if (revert) {
        dropSystemMenu(hwnd);
        return nullptr;
    }
    if (!(style & WS_SYSMENU)) return nullptr;
    Menus& m = menus();
    bool hook = false;
    HMENU out;
    {
        std::lock_guard<std::mutex> lk(m.m);
        auto it = m.systemMenus.find(reinterpret_cast<uintptr_t>(hwnd));
        if (it == m.systemMenus.end()) {
            uintptr_t v = m.next;
            m.next += 4;
            m.items[v] = systemItems();
            it = m.systemMenus.emplace(reinterpret_cast<uintptr_t>(hwnd), v).first;
        }
        out = reinterpret_cast<HMENU>(it->second);
        // The flag is read and set under the lock, so only one caller registers the hook, which
        // then serves the menus of all windows.
        hook = !m.hooked;
        m.hooked = true;
    }
    if (hook) W32AddWindowGoneHook(dropSystemMenu);
    return out;
}

W32_API BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    if (flags & MF_BYPOSITION) return -1;
    MenuItem* item = findItem(m, menu, id, nullptr);
    if (!item) return -1;
    // Returns the old state, so 0 means the item was enabled and -1 that there is none. Enabling
    // Restore in a fresh system menu returns MF_GRAYED, and a second time 0.
    const UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

W32_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    std::vector<MenuItem>* list = nullptr;
    if (flags & MF_BYPOSITION) {
        // Called only to fetch the list; the item it may find is ignored. In a fresh system menu
        // position 5 is the separator, and deleting it moves Close from 6 to 5.
        findItem(m, menu, 0xFFFFFFFFu, &list);
        if (!list || position >= list->size()) return FALSE;
        list->erase(list->begin() + position);
        return TRUE;
    }
    MenuItem* item = findItem(m, menu, position, &list);
    if (!item) return FALSE;
    // The item points into the vector, so its distance from the start is its index.
    list->erase(list->begin() + (item - list->data()));
    return TRUE;
}

W32_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    auto it = m.items.find(reinterpret_cast<uintptr_t>(menu));
    if (it == m.items.end()) return FALSE;
    // A pointer that is really a small integer must not be read as a string, so it is stored as
    // empty text, like null.
    it->second.push_back(MenuItem{static_cast<UINT>(id), flags, text && !IS_INTRESOURCE(text) ? text : ""});
    return TRUE;
}

W32_API UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    if (flags & MF_BYPOSITION) {
        std::vector<MenuItem>* list = nullptr;
        findItem(m, menu, 0xFFFFFFFFu, &list);
        // Positions reach separators too, which a search by id passes over.
        return list && id < list->size() ? (*list)[id].flags : static_cast<UINT>(-1);
    }
    MenuItem* item = findItem(m, menu, id, nullptr);
    return item ? item->flags : static_cast<UINT>(-1);
}

W32_API int GetMenuItemCount(HMENU menu) {
    Menus& m = menus();
    std::lock_guard<std::mutex> lk(m.m);
    auto it = m.items.find(reinterpret_cast<uintptr_t>(menu));
    return it == m.items.end() ? -1 : static_cast<int>(it->second.size());
}
