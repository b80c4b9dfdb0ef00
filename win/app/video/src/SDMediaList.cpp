/*
 * Turns the camera's text answer about its SD card into a tree of folder and file rows, and lays
 * out, scrolls and paints those rows inside a DuiLib list. FillMediaPage parses one page of the
 * answer, labels each entry in the user's locale and adds nodes below a parent, ending with a
 * "More" row when further pages remain. The tree of MediaTreeNode owns the structure, while the
 * list holds the rows flat in display order; each row's tag points to its node and each node
 * points to its row, so both sides must be changed together. Collapsing hides rows rather than
 * removing them, which is why layout, hit testing and painting skip invisible ones. Wheel turns
 * feed a decaying speed that a timer spends as scroll steps.
 */
#include "video/SDMediaList.h"

#include <langinfo.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "shell/InputChecks.h"
#include "skin/PaintManager.h"

namespace app {

// ---- The answer ------------------------------------------------------------------------------------------------
namespace {

// A decimal number from the start of text (sign and digits); 0 when there is none, clamped to 32 bits.
int64_t leadingNumber(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t(1) << 32);
    return negative ? -v : v;
}

} // namespace

MediaAnswer ReadMediaAnswer(const std::string& answer) {
    MediaAnswer out;
    size_t at = 0;
    int lineNo = 0;
    while (at < answer.size() && out.entries.size() < kMediaEntriesPerPage) {
        size_t end = answer.find("\r\n", at);
        const size_t next = end == std::string::npos ? answer.size() : end + 2;
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(at, std::min(end - at, kMediaLineMax));
        at = next;
        ++lineNo;
        if (lineNo == 2) {
            const int64_t flags = leadingNumber(line);
            // Accepts both signed and unsigned spellings of the flags: "-1" and "4294967295" both
            // give 0xFFFFFFFF.
            out.flags = static_cast<uint32_t>(std::clamp<int64_t>(flags, INT32_MIN, UINT32_MAX));
            continue;
        }
        if (lineNo <= 3 || line.empty()) continue; // the result code and encryption flag are not read
        const size_t amp = line.find('&');
        MediaEntry e;
        // Without an '&' amp is npos, so the whole line is taken as the type and the name stays
        // empty. Both parts are cut to kMediaFieldMax.
        const std::string type = line.substr(0, std::min(amp, line.size())).substr(0, kMediaFieldMax);
        e.type = static_cast<int32_t>(std::clamp<int64_t>(leadingNumber(type), INT32_MIN, INT32_MAX));
        if (amp != std::string::npos) e.name = line.substr(amp + 1, kMediaFieldMax);
        out.entries.push_back(std::move(e));
    }
    return out;
}

// ---- Labels --------------------------------------------------------------------------------------------------
locale_t UserLabelLocale() {
    // Made once and kept for the life of the process, so callers must not free it. If the user's
    // locale cannot be loaded the "C" locale stands in, and formatIn copes with a null one.
    static const locale_t locale = [] {
        locale_t l = ::newlocale(LC_ALL_MASK, "", nullptr);
        if (!l) l = ::newlocale(LC_ALL_MASK, "C", nullptr);
        return l;
    }();
    return locale;
}

namespace {

std::string formatIn(locale_t locale, nl_item item, const struct tm& when) {
    if (!locale) return std::string();
    const char* format = ::nl_langinfo_l(item, locale);
    if (!format || !*format) return std::string();
    char text[128]{};
    // strftime_l returns 0 when the text does not fit, which gives an empty string here, the same
    // answer as for a missing format.
    const size_t n = ::strftime_l(text, sizeof text, format, &when, locale);
    return std::string(text, n);
}

} // namespace

// Makes the row text from the name the camera gave: a folder named like 2024-05-01 becomes a local
// date, a file named like 14H.05M.09S.avi a local time. A name that does not parse gives an empty
// label, and the row is added all the same.
std::string MediaEntryLabel(int32_t type, const std::string& name, locale_t locale) {
    if (type == kMediaFolder) {
        int year = 0, month = 0, day = 0;
        if (std::sscanf(name.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return std::string();
        // A day the calendar lacks cannot be shown as a date.
        if (year < 1601 || year > 9999 || CheckDayOfMonth(year, month, day) != 0) return std::string();
        struct tm when {};
        // struct tm counts years from 1900 and months from 0, so 2024-05-01 is stored as 124, 4,
        // 1.
        when.tm_year = year - 1900;
        when.tm_mon = month - 1;
        when.tm_mday = day;
        when.tm_isdst = -1;
        return formatIn(locale, D_FMT, when);
    }
    int hours = 0, minutes = 0, seconds = 0;
    // The count of 3 is reached at the seconds, so the ending after them does not decide whether
    // the name is accepted.
    if (std::sscanf(name.c_str(), "%dH.%dM.%dS.avi", &hours, &minutes, &seconds) != 3) return std::string();
    char first[51]{};
    std::snprintf(first, sizeof first, "%02d:%02d:%02d", hours, minutes, seconds);
    // Numbers that are no time of day are shown as plain digits, such as 25:00:00, and never reach
    // the locale's formatter.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return first;
    // Today's date with that time.
    const time_t now = ::time(nullptr);
    struct tm when {};
    ::localtime_r(&now, &when);
    when.tm_hour = hours;
    when.tm_min = minutes;
    when.tm_sec = seconds;
    const std::string local = formatIn(locale, T_FMT, when);
    // A locale without a usable time format falls back to the HH:MM:SS digits.
    return local.empty() ? std::string(first) : local.substr(0, 50);
}

// ---- Wheel ---------------------------------------------------------------------------------------------------
int32_t SmoothWheel::Current() const {
    if (total == 0) return 0;
    const double share = double(steps) / double(total);
    return static_cast<int32_t>(std::trunc(double(speed) * share * share));
}

// Starts from what is left of the running motion, so quick notches add up. Turning against the
// current direction adds 12 instead of 8, which makes a reversal take hold sooner.
void SmoothWheel::Push(bool up) {
    const int32_t push = Current();
    if (up)
        speed = push + (speed < 0 ? 12 : 8);
    else
        speed = push - (speed > 0 ? 12 : 8);
    speed = std::clamp(speed, -100, 100);
    // A faster wheel runs longer: speed 8 gives 5 * 2 = 10 ticks, and the limit of 100 gives 50.
    total = steps = 5 * static_cast<int32_t>(std::sqrt(double(std::abs(speed))));
}

// Counts down before computing, so the first tick already moves less than the full speed. From
// rest one notch up yields 6, 5, 3, 2, 2, 1 and then 0, which is 19 pixels in all.
int32_t SmoothWheel::Tick() {
    if (steps == 0) return 0;
    --steps;
    return Current();
}

} // namespace app

// ---- The refresh mark ---------------------------------------------------------------------------------------------
void CMediaRefreshUI::DoEvent(DuiLib::TEventUI& event) {
    // A press on the mark is handed to its row, marked with the user data "Refresh" so that the
    // row's handler can tell it from an ordinary click. The tag holds the row, set in AddNode;
    // without one the mark behaves as a plain button.
    if (event.Type == DuiLib::UIEVENT_BUTTONDOWN && IsEnabled()) {
        if (auto* row = reinterpret_cast<DuiLib::CControlUI*>(GetTag())) {
            row->SetUserData("Refresh");
            row->DoEvent(event);
            return;
        }
    }
    CButtonUI::DoEvent(event);
}

// ---- The list ----------------------------------------------------------------------------------------------------
namespace {

constexpr const char* kRowSkin = "sdmedia_list_item.xml";

// Follows the last child down to the row displayed lowest in the subtree. A node without children
// is its own answer.
MediaTreeNode* lastDescendant(MediaTreeNode* node) {
    while (!node->children.empty())
        node = node->children.back().get();
    return node;
}

bool isMouseEvent(int type) {
    return type == DuiLib::UIEVENT_MOUSEMOVE || type == DuiLib::UIEVENT_BUTTONDOWN ||
           type == DuiLib::UIEVENT_BUTTONUP || type == DuiLib::UIEVENT_DBLCLICK ||
           type == DuiLib::UIEVENT_RBUTTONDOWN || type == DuiLib::UIEVENT_CONTEXTMENU ||
           type == DuiLib::UIEVENT_SCROLLWHEEL;
}

bool inside(const RECT& r, POINT p) {
    // Right and bottom edges are outside, so a point on the border between two rows belongs to
    // just one of them.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

int rowHeight(const DuiLib::CControlUI* row, int fallback) {
    return row->GetFixedHeight() > 0 ? row->GetFixedHeight() : fallback;
}

} // namespace

MediaFileListUI::MediaFileListUI() : m_pRoot(std::make_unique<MediaTreeNode>()) {
    // The root has no row and stays expanded, because the visibility of top-level nodes is judged
    // as if their parent were open.
    m_pRoot->expanded = true;
    m_iItemHeight = app::kMediaRowHeight;
}

MediaFileListUI::~MediaFileListUI() {
    // The timer is registered with the manager under this control's address, so it has to go
    // before the control does.
    stopWheel();
}

DuiLib::CControlUI* MediaFileListUI::CreateControl(const std::string& cls) {
    if (cls == "MediaRefresh") return new (std::nothrow) CMediaRefreshUI;
    return nullptr;
}

// Gives null for null and for a control that is not a container row. Otherwise the tag is read as
// the node pointer that AddNode stored.
MediaTreeNode* MediaFileListUI::NodeOf(DuiLib::CControlUI* row) {
    auto* element = dynamic_cast<DuiLib::CListContainerElementUI*>(row);
    return element ? reinterpret_cast<MediaTreeNode*>(element->GetTag()) : nullptr;
}

// Puts the row at a fixed place in the flat list. On false nothing was changed and the row still
// belongs to the caller.
bool MediaFileListUI::insertRow(DuiLib::CControlUI* row, int at) {
    auto* element = dynamic_cast<DuiLib::CListElementUI*>(row);
    if (!element || at < 0 || at > GetRowCount()) return false;
    m_rows.insert(m_rows.begin() + at, row);
    // The rows behind the new one have moved, and AddNode works out insertion places from these
    // indexes, so they are renumbered at once.
    for (size_t i = 0; i < m_rows.size(); ++i)
        dynamic_cast<DuiLib::CListElementUI*>(m_rows[i])->SetIndex(static_cast<int>(i));
    element->SetOwnerList(this);
    // Keeps the selection on the same row when one is inserted at or above it.
    if (m_iCurSel >= at) ++m_iCurSel;
    row->SetManager(m_pManager, this);
    if (m_pView) row->BuildViews(m_pView.get());
    NeedUpdate();
    return true;
}

void MediaFileListUI::dropRow(DuiLib::CControlUI* row) {
    // Calls the base class directly. This class's own Remove would look up the node and start
    // RemoveNode again in the middle of a removal.
    if (row) CListUI::Remove(row);
}

bool MediaFileListUI::Add(DuiLib::CControlUI* control) {
    if (dynamic_cast<DuiLib::CListHeaderUI*>(control) || dynamic_cast<DuiLib::CScrollBarUI*>(control))
        return CListUI::Add(control);
    if (!dynamic_cast<DuiLib::CListLabelElementUI*>(control)) return false;
    return CListUI::Add(control);
}

bool MediaFileListUI::AddAt(DuiLib::CControlUI* control, int index) {
    if (!dynamic_cast<DuiLib::CListLabelElementUI*>(control)) return false;
    return insertRow(control, index);
}

bool MediaFileListUI::Remove(DuiLib::CControlUI* control) {
    // A row that belongs to a node takes its whole subtree with it, so no child rows stay behind
    // without a parent.
    if (MediaTreeNode* node = NodeOf(control)) {
        RemoveNode(node);
        return true;
    }
    return CListUI::Remove(control);
}

bool MediaFileListUI::RemoveAt(int index) {
    DuiLib::CControlUI* row = GetRowAt(index);
    return row && Remove(row);
}

void MediaFileListUI::RemoveAll() {
    stopWheel();
    // The rows go before the tree is replaced, because their tags point at nodes that the old root
    // owns.
    CListUI::RemoveAll();
    m_pRoot = std::make_unique<MediaTreeNode>();
    m_pRoot->expanded = true;
}

void MediaFileListUI::SetVisible(bool visible) {
    if (visible == IsVisible()) return;
    CListUI::SetVisible(visible);
}

void MediaFileListUI::setIcon(MediaTreeNode* node) {
    if (!node->row) return;
    auto* name = dynamic_cast<DuiLib::CLabelUI*>(node->row->FindControlByName("recName"));
    if (!name) return;
    std::string icon;
    if (node->more)
        icon = "<a><i more-nor.png></a>";
    else if (node->kind != 0)
        icon = node->expanded ? "<a><i tree-expand.png 2 1></a>" : "<a><i tree-expand.png 2 0></a>";
    else
        icon = "<a><i avi.png></a>";
    name->SetText(icon + node->label);
}

// Builds a row from the skin, links it with a new node and inserts it below everything the parent
// already holds. A null parent means the root. Returns null, with the tree unchanged, when the row
// cannot be built or inserted.
MediaTreeNode* MediaFileListUI::AddNode(const std::string& label, const std::string& name, const std::string& directory,
                                        int32_t kind, int32_t index, MediaTreeNode* parent) {
    if (!parent) parent = m_pRoot.get();
    // The row skin is read once; every later row is built from what was read.
    DuiLib::CControlUI* built = nullptr;
    if (!m_bRowSkinRead) {
        built = m_rowBuilder.Create(kRowSkin, "", this, m_pManager);
        // Set only after a successful build, so a failed first read is tried again with the next
        // node.
        m_bRowSkinRead = built != nullptr;
    } else {
        built = m_rowBuilder.Create(this, m_pManager);
    }
    auto* row = dynamic_cast<DuiLib::CListContainerElementUI*>(built);
    if (!row) {
        delete built;
        return nullptr;
    }
    auto node = std::make_unique<MediaTreeNode>();
    node->parent = parent;
    node->level = parent->level + 1;
    node->index = index;
    node->label = label;
    node->name = name;
    node->directory = directory;
    node->kind = kind;
    node->path = directory == "/" ? "/" + name : directory + "/" + name;
    node->row = row;
    // The node lives on the heap, so its address stays valid when the unique_ptr moves into the
    // parent's children below.
    row->SetTag(reinterpret_cast<UINT_PTR>(node.get()));
    row->SetFixedHeight(app::kMediaRowHeight);
    if (auto* panel = dynamic_cast<DuiLib::CContainerUI*>(row->FindControlByName("horPanel")))
        panel->SetAttribute("inset", std::to_string(node->level * 24 + 6) + ",0,0,0");
    if (DuiLib::CControlUI* refresh = row->FindControlByName("refresh")) {
        // Cast to CControlUI first, because CMediaRefreshUI turns the tag back into exactly that
        // type. With several base classes the address may differ between types.
        refresh->SetTag(reinterpret_cast<UINT_PTR>(static_cast<DuiLib::CControlUI*>(row)));
        if (kind != app::kMediaFolder) {
            refresh->SetVisible(false);
            if (DuiLib::CControlUI* recName = row->FindControlByName("recName")) recName->SetFixedWidth(0);
        }
    }
    if (node->level == 0) row->SetBkImage("file='tree-top.png' corner='2,1,2,1' fade='100'");
    // Deep rows get a fixed width that grows with the indent, 4 * 24 + 142 = 238 on level 4, so
    // the label keeps its room.
    if (node->level > 3) row->SetFixedWidth(node->level * 24 + 142);
    // After the last row of the parent's subtree.
    int at = 0;
    if (!parent->children.empty())
        at = lastDescendant(parent)->row->GetIndex() + 1;
    else if (parent->row)
        at = parent->row->GetIndex() + 1;
    if (parent != m_pRoot.get()) row->SetVisible(parent->expanded && parent->row && parent->row->IsVisible());
    MediaTreeNode* made = node.get();
    setIcon(made);
    if (!insertRow(row, at)) {
        delete row;
        return nullptr;
    }
    parent->children.push_back(std::move(node));
    return made;
}

MediaTreeNode* MediaFileListUI::AddMoreNode(const std::string& directory, int32_t index, MediaTreeNode* parent) {
    MediaTreeNode* node = AddNode("", "More", directory, 0, index, parent);
    if (!node) return nullptr;
    // Set after AddNode has already drawn a file icon, hence the second setIcon. The path becomes
    // the folder itself, since this row stands for the rest of that folder and not for a file.
    node->more = true;
    node->path = directory;
    setIcon(node);
    return node;
}

void MediaFileListUI::showDescendants(MediaTreeNode* node) {
    for (auto& child : node->children) {
        // A row shows only if its parent is open and itself visible. The parent is settled before
        // the recursion goes deeper, so a closed folder hides everything below it while each inner
        // folder keeps its own open state.
        if (child->row)
            child->row->SetVisible(child->parent->expanded && child->parent->row && child->parent->row->IsVisible());
        showDescendants(child.get());
    }
}

void MediaFileListUI::ExpandNode(MediaTreeNode* node, bool expanded) {
    if (!node || node->expanded == expanded) return;
    node->expanded = expanded;
    setIcon(node);
    // Below a hidden row there is nothing to update: the descendants are hidden already, and
    // opening an ancestor later applies the state stored here.
    if (node->row && node->row->IsVisible() && !node->children.empty()) showDescendants(node);
    NeedUpdate();
}

// Works from the last child upwards and deletes the nodes below only after their rows are gone.
// The node itself stays, and its owner has to erase it.
void MediaFileListUI::removeSubtree(MediaTreeNode* node) {
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        removeSubtree(it->get());
    node->children.clear();
    DuiLib::CControlUI* row = node->row;
    // Cleared before the row is dropped, so the node never holds a pointer to a removed control.
    node->row = nullptr;
    dropRow(row);
}

void MediaFileListUI::RemoveChildren(MediaTreeNode* node) {
    if (!node) return;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        removeSubtree(it->get());
    node->children.clear();
    NeedUpdate();
}

void MediaFileListUI::RemoveNode(MediaTreeNode* node) {
    // The root cannot be removed; RemoveAll replaces it instead.
    if (!node || node == m_pRoot.get() || !node->parent) return;
    removeSubtree(node);
    auto& siblings = node->parent->children;
    // Erasing the unique_ptr frees the node, so it must not be used after this.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [node](const auto& c) { return c.get() == node; }),
                   siblings.end());
    NeedUpdate();
}

// ---- Layout over the shown rows ----------------------------------------------------------------------------------
int MediaFileListUI::rowsHeight() const {
    int h = 0;
    for (DuiLib::CControlUI* r : m_rows)
        if (r->IsVisible()) h += rowHeight(r, m_iItemHeight);
    return h;
}

int MediaFileListUI::ScrollRange() const {
    const RECT rows = rowsRect();
    return std::max(rowsHeight() - static_cast<int>(rows.bottom - rows.top), 0);
}

void MediaFileListUI::ScrollTo(int pos) {
    const int clamped = std::clamp(pos, 0, ScrollRange());
    // At either end of the range the position does not change, which spares a new layout.
    if (clamped == m_iScrollPos) return;
    m_iScrollPos = clamped;
    SetPos(m_rcItem);
}

void MediaFileListUI::SetPos(RECT rc) {
    // Goes past CListUI to the layout class, because the rows are placed below by their visibility
    // and the scroll position.
    CVerticalLayoutUI::SetPos(rc);
    const RECT rows = rowsRect();
    // Collapsing or removing rows can shrink the range, so an old position may now lie past the
    // end.
    m_iScrollPos = std::clamp(m_iScrollPos, 0, ScrollRange());
    // Rows are stacked from above the visible area: scrolled by 30 with rows 20 high, the first
    // lies at -30 to -10 and the second at -10 to 10, relative to the top.
    int y = rows.top - m_iScrollPos;
    for (DuiLib::CControlUI* r : m_rows) {
        if (!r->IsVisible()) continue;
        const int h = rowHeight(r, m_iItemHeight);
        const int w = r->GetFixedWidth();
        r->SetPos(RECT{rows.left, y, w > 0 ? rows.left + w : rows.right, y + h});
        y += h;
    }
    if (m_pScroll) {
        m_pScroll->SetVisible(ScrollRange() > 0);
        const int w = m_pScroll->GetFixedWidth() ? m_pScroll->GetFixedWidth() : 12;
        m_pScroll->SetPos(RECT{rows.right - w, rows.top, rows.right, rows.bottom});
    }
}

DuiLib::CControlUI* MediaFileListUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !inside(m_rcItem, pt)) return nullptr;
    // The scroll bar is laid over the right edge of the rows, so it is asked first.
    if (m_pScroll && m_pScroll->IsVisible() && inside(m_pScroll->GetPos(), pt)) return m_pScroll;
    if (inside(rowsRect(), pt))
        for (DuiLib::CControlUI* r : m_rows)
            if (r->IsVisible() && inside(r->GetPos(), pt))
                if (DuiLib::CControlUI* hit = r->FindControlAt(pt)) return hit;
    return this;
}

void MediaFileListUI::DoPaint(const RECT& visible) {
    CVerticalLayoutUI::DoPaint(visible);
    const RECT rows = rowsRect();
    // Rows scrolled partly out reach beyond the row area, so they are painted only within the
    // overlap of that area and the region to be redrawn.
    const RECT clip{std::max(rows.left, visible.left), std::max(rows.top, visible.top),
                    std::min(rows.right, visible.right), std::min(rows.bottom, visible.bottom)};
    if (clip.bottom <= clip.top) return;
    for (DuiLib::CControlUI* r : m_rows) {
        if (!r->IsVisible()) continue;
        const RECT& p = r->GetPos();
        if (p.bottom > clip.top && p.top < clip.bottom) r->DoPaint(clip);
    }
}

void MediaFileListUI::stopWheel() {
    m_wheel.Stop();
    if (m_pManager) m_pManager->KillTimer(this, app::kWheelTimer);
}

void MediaFileListUI::DoEvent(DuiLib::TEventUI& event) {
    if (!IsMouseEnabled() && isMouseEvent(event.Type)) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CListUI::DoEvent(event);
        return;
    }
    if (event.Type == DuiLib::UIEVENT_SCROLLWHEEL) {
        // The high word carries the wheel turn as a signed number. Without the cast to short a
        // downward turn would look like a large positive one.
        m_wheel.Push(static_cast<short>(HIWORD(event.wParam)) > 0);
        if (m_pManager) m_pManager->SetTimer(this, app::kWheelTimer, app::kWheelTimerMs);
        return;
    }
    if (event.Type == DuiLib::UIEVENT_TIMER && event.wParam == app::kWheelTimer) {
        if (m_wheel.steps == 0) {
            stopWheel();
            return;
        }
        // A positive step means up and lowers the scroll position. A step of 0, or an edge already
        // reached in that direction, ends the motion early.
        const int32_t delta = m_wheel.Tick();
        if (delta > 0 && m_iScrollPos > 0)
            ScrollTo(m_iScrollPos - delta);
        else if (delta < 0 && m_iScrollPos < ScrollRange())
            ScrollTo(m_iScrollPos - delta);
        else
            stopWheel();
        return;
    }
    CListUI::DoEvent(event);
}

// Adds one page of entries below the parent and returns how many rows were made, the "More" row
// included. Filling the same page twice adds nothing twice, since existing names and an existing
// "More" row for the same index are skipped.
int32_t app::FillMediaPage(MediaFileListUI& list, MediaTreeNode* parent, const std::string& directory,
                           int32_t firstIndex, const std::string& answer, locale_t locale) {
    if (!parent) parent = list.Root();
    const MediaAnswer read = ReadMediaAnswer(answer);
    int32_t added = 0, i = 0;
    for (const MediaEntry& e : read.entries) {
        // Counted for skipped entries too, because the index is the entry's place in the camera's
        // list and not among the rows.
        const int32_t index = firstIndex + i++;
        bool known = false;
        for (const auto& child : parent->children)
            known = known || (!child->more && child->name == e.name);
        if (known) continue;
        // Folders are taken down to level 3; files may still sit one level below that.
        if (e.type == kMediaFolder && parent->level >= 3) continue;
        if (list.AddNode(MediaEntryLabel(e.type, e.name, locale), e.name, directory, e.type, index, parent)) ++added;
    }
    if (!read.complete()) {
        // The next page starts after all the entries read: from index 20 with 10 entries it is 30.
        const int32_t next = firstIndex + static_cast<int32_t>(read.entries.size());
        bool known = false;
        for (const auto& child : parent->children)
            known = known || (child->more && child->index == next);
        if (!known && list.AddMoreNode(directory, next, parent)) ++added;
    }
    return added;
}
