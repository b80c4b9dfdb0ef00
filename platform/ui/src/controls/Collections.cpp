// The rows of tables, outlines and skin lists: made for the shown range and a screen around it,
// given back to a pool by identifier when they leave it.
#include "ui/controls/Collections.h"

#include <algorithm>
#include <cmath>

namespace vq::ui {

namespace {
const std::string kRowIdentifier = "\x01row"; // no source identifier starts with a control byte
}

RowView::RowView(std::string name, Rect frame) : View(std::move(name), frame) {}

// An unchanged flag returns early, so recycle and tile can set it freely without raising a change
// notice or a redraw.
void RowView::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    changed(Property::Value);
    setNeedsDisplay();
}

void RowView::setDrawsSeparator(bool d) {
    separator_ = d;
    setNeedsDisplay();
}

void RowView::setGroupRow(bool g) {
    group_ = g;
    setNeedsDisplay();
}

void RowView::describe(State& s) const {
    if (selected_) s.emplace_back("selected", "true");
    if (group_) s.emplace_back("group", "true");
}

void RowView::setSelectionColour(Colour c) {
    if (c == selection_) return;
    selection_ = c;
    setNeedsDisplay();
}

// Selection wins over the group shade when a row has both. The separator runs half a unit above
// the bottom edge, at y 19.5 in a row 20 high.
void RowView::draw(Canvas& c) {
    const Rect b = bounds();
    if (selected_)
        c.fill(b, selection_);
    else if (group_)
        c.fill(b, Colour{0.93, 0.93, 0.93, 1});
    if (separator_) c.line({0, b.height - 0.5}, {b.width, b.height - 0.5}, Colour{0.85, 0.85, 0.85, 1});
}

// ---- RowCollection

RowCollection::RowCollection(std::string name, Rect frame) : View(std::move(name), frame) {
    setAcceptsFirstResponder(true);
}

// Zero and negative heights are ignored. Rows already measured keep their place until measureFrom
// runs over them again.
void RowCollection::setRowHeight(double h) {
    if (h > 0) rowHeight_ = h;
}

// The result is in content coordinates, before scrolling. measureFrom keeps one more entry in
// tops_ than there are rows, so row + 1 is valid for the last row too. With tops 0, 20, 50, row 1
// starts at 20 and is 30 high.
Rect RowCollection::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return {};
    return {0, tops_[size_t(row)], frame().width, tops_[size_t(row) + 1] - tops_[size_t(row)]};
}

int RowCollection::rowAtContentY(double y) const {
    if (numberOfRows() == 0 || y < 0 || y >= contentHeight()) return -1;
    // upper_bound finds the first top beyond y, and the row before it holds y. With tops 0, 20,
    // 50, a y of 20 stops at index 2 and gives row 1, so a shared edge belongs to the lower row.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return int(it - tops_.begin()) - 1;
}

void RowCollection::scrollTo(double y) {
    checkUiThread("RowCollection::scrollTo");
    // Content shorter than the view gives an upper limit of 0. Content of 500 in a view of 200
    // scrolls from 0 to 300.
    y = std::clamp(y, 0.0, std::max(0.0, contentHeight() - frame().height));
    if (y == offset_) return;
    offset_ = y;
    changed(Property::Value);
    tile();
}

// Scrolls as little as needed: a row above comes to the top edge, a row below to the bottom edge,
// a visible one stays. In a view of 100 at offset 0, a row from 120 to 140 scrolls to 40. An
// invalid row has an empty rectangle and does nothing.
void RowCollection::scrollRowToVisible(int row) {
    const Rect r = rectOfRow(row);
    if (r.empty()) return;
    if (r.y < offset_)
        scrollTo(r.y);
    else if (r.bottom() > offset_ + frame().height)
        scrollTo(r.bottom() - frame().height);
}

// Takes the view pooled last under the identifier, or builds one with make. A pooled view comes
// back as it was left, so the caller must set its frame and content again. A null from make is
// passed on and not recorded.
std::shared_ptr<View> RowCollection::makeView(const std::string& identifier,
                                              const std::function<std::shared_ptr<View>()>& make) {
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        auto v = std::move(pool.back());
        pool.pop_back();
        return v;
    }
    auto v = make ? make() : nullptr;
    if (!v) return v;
    ++built_;
    // The recycling methods look a view up here by address to find its pool. A view without an
    // entry is detached and not pooled.
    identifiers_[v.get()] = identifier;
    return v;
}

// Null means the row has no view at present, which is normal for rows far from the visible part.
RowView* RowCollection::rowView(int row) const {
    const auto it = made_.find(row);
    return it == made_.end() ? nullptr : it->second.get();
}

// Climbs from any nested view to the direct child of this collection, then looks that child up
// among the made rows. A button inside a cell thus gives the row of its cell.
int RowCollection::rowForView(const View* v) const {
    for (; v; v = v->superview())
        if (v->superview() == this)
            for (const auto& [row, rv] : made_)
                if (rv.get() == v) return row;
    return -1;
}

size_t RowCollection::pooledViews() const {
    size_t n = 0;
    for (const auto& [id, views] : pool_)
        n += views.size();
    return n;
}

// Row -1 clears the selection. Choosing the selected row again succeeds without running the
// action, and the action runs after the selection has changed.
bool RowCollection::selectRow(int row) {
    checkUiThread("RowCollection::selectRow");
    if (row < -1 || row >= numberOfRows()) return false;
    if (row == selected_) return true;
    setSelectedQuietly(row);
    if (selectionAction_) selectionAction_(*this);
    return true;
}

// Changes the selection without running selectionAction_. A row without a view needs nothing here,
// because tile sets the flag when it makes one. The old row is unmarked before selected_ is
// overwritten, since its view is found through it.
void RowCollection::setSelectedQuietly(int row) {
    if (RowView* old = rowView(selected_)) old->setSelected(false);
    selected_ = row;
    if (RowView* now = rowView(row)) now->setSelected(true);
    changed(Property::Value);
}

std::shared_ptr<RowView> RowCollection::makeRowView(int) {
    // The cast relies on this identifier's pool holding nothing but RowViews.
    return std::static_pointer_cast<RowView>(makeView(kRowIdentifier, [] { return std::make_shared<RowView>("row"); }));
}

// Recomputes the row tops from row down. The entries up to and including row must still be right,
// and the source must already hold its new rows. A height of zero or less means rowHeight_: with
// 18 as the default, heights 20, -1, 30 give tops 0, 20, 38, 68.
void RowCollection::measureFrom(int row) {
    const int n = std::max(0, countRows());
    row = std::clamp(row, 0, n);
    tops_.resize(size_t(n) + 1);
    if (row == 0) tops_[0] = 0;
    for (int r = row; r < n; ++r) {
        const double h = heightOfRow(r);
        tops_[size_t(r) + 1] = tops_[size_t(r)] + (h > 0 ? h : rowHeight_);
    }
}

void RowCollection::recycleCells(View& rv) {
    const auto cells = rv.subviews(); // a copy: removal changes the list
    for (const auto& cell : cells) {
        cell->removeFromSuperview();
        const auto it = identifiers_.find(cell.get());
        if (it != identifiers_.end()) pool_[it->second].push_back(cell);
    }
}

void RowCollection::recycle(int row) {
    const auto it = made_.find(row);
    if (it == made_.end()) return;
    // This reference keeps the row view alive while it leaves made_ and the superview.
    std::shared_ptr<RowView> rv = it->second;
    made_.erase(it);
    recycleCells(*rv);
    // Clears the flag so that the view does not come out of the pool still marked as selected.
    rv->setSelected(false);
    rv->removeFromSuperview();
    const auto id = identifiers_.find(rv.get());
    if (id != identifiers_.end()) pool_[id->second].push_back(rv);
}

void RowCollection::recycleFrom(int row) {
    // The row numbers are collected first, because recycle erases from made_ and would invalidate
    // the iterator.
    std::vector<int> gone;
    for (auto it = made_.lower_bound(row); it != made_.end(); ++it)
        gone.push_back(it->first);
    for (int r : gone)
        recycle(r);
}

// Makes rows for the visible part and one view height above and below it. At offset 300 in a view
// of 100 that is content 200 to 500, so with rows of 20, rows 10 to 24.
void RowCollection::tile() {
    const int n = numberOfRows();
    const double h = frame().height;
    int first = 0, last = -1;
    if (n > 0) {
        const double top = std::max(0.0, offset_ - h), bottom = std::min(contentHeight(), offset_ + 2 * h);
        first = std::max(0, rowAtContentY(top));
        // The bottom edge is exclusive. Stepping just below it leaves out a row that starts
        // exactly there, and keeps the lookup inside the content when bottom equals its height,
        // where rowAtContentY would return -1.
        last = bottom > top ? rowAtContentY(std::nextafter(bottom, 0.0)) : first - 1;
        if (last < 0) last = n - 1;
    }
    // Rows that left the range go to the pool before new ones are made, so the loop below can
    // reuse their views at once.
    std::vector<int> gone;
    for (const auto& [row, rv] : made_)
        if (row < first || row > last) gone.push_back(row);
    for (int r : gone)
        recycle(r);
    for (int row = first; row <= last; ++row) {
        const Rect r = rectOfRow(row);
        // Row frames are relative to the view, not the content: a row at 240 with offset 300 sits
        // at -60. A row that already has a view is just moved, and its cells stay as they are.
        const Rect at{0, r.y - offset_, frame().width, r.height};
        if (RowView* rv = rowView(row)) {
            rv->setFrame(at);
            continue;
        }
        std::shared_ptr<RowView> rv = makeRowView(row);
        if (!rv) continue;
        // The frame comes before fillRow, which takes the cell height from it. The row enters
        // made_ last, so rowView still returns null for it while it is being filled.
        rv->setFrame(at);
        rv->setSelected(row == selected_);
        fillRow(row, *rv);
        addSubview(rv);
        made_[row] = std::move(rv);
    }
}

void RowCollection::reloadRows() {
    checkUiThread("RowCollection::reloadRows");
    // tile fills only rows it newly makes, so the old ones must go first or they would keep their
    // old content.
    recycleFrom(0);
    measureFrom(0);
    // A selection beyond the new end is cleared and reported. One still in range stays on its row
    // number, whatever that row now shows.
    if (selected_ >= numberOfRows()) selectRow(-1);
    offset_ = std::clamp(offset_, 0.0, std::max(0.0, contentHeight() - frame().height));
    tile();
    setNeedsDisplay();
}

// Replaces the cells of the made rows but keeps the row views, their frames and the measured
// heights.
void RowCollection::refillRows() {
    for (auto& [row, rv] : made_) {
        recycleCells(*rv);
        fillRow(row, *rv);
    }
}

// Call this after the source has the new rows, since measureFrom counts them. Rows before index
// keep their views. The selection follows its row without an action: with row 3 selected, two rows
// inserted at 1 move it to 5.
void RowCollection::rowsInserted(int index, int count) {
    recycleFrom(index);
    measureFrom(index);
    if (selected_ >= index) setSelectedQuietly(selected_ + count);
    tile();
}

// Call this after the source has dropped the rows. Removing two rows at 1 moves a selection on 5
// to 3, while a selection on 1 or 2 is lost.
void RowCollection::rowsRemoved(int index, int count) {
    recycleFrom(index);
    measureFrom(index);
    bool lost = false;
    if (selected_ >= index + count) {
        setSelectedQuietly(selected_ - count);
    } else if (selected_ >= index) {
        setSelectedQuietly(-1);
        lost = true;
    }
    offset_ = std::clamp(offset_, 0.0, std::max(0.0, contentHeight() - frame().height));
    tile();
    // The loss is reported last, when the rows, offset and views already match the new content.
    if (lost && selectionAction_) selectionAction_(*this);
}

bool RowCollection::handle(const Event& e) {
    switch (e.type) {
    case EventType::MouseDown: {
        const Point p = convertFromWindow(e.location);
        const int row = rowAtContentY(p.y + offset_);
        // A click outside the rows is consumed and leaves the selection alone.
        if (row < 0) return true;
        selectRow(row);
        if (e.clickCount == 2 && doubleAction_) doubleAction_(*this, row);
        return true;
    }
    case EventType::ScrollWheel:
        scrollTo(offset_ - e.deltaY * kWheelLine);
        return true;
    case EventType::KeyDown:
        if (e.key == Key::Up || e.key == Key::Down) {
            // With nothing selected, either arrow picks row 0. At the first or last row the clamp
            // gives the same row again, so selectRow runs no action.
            const int next =
                e.key == Key::Down ? std::min(selected_ + 1, numberOfRows() - 1) : std::max(selected_ - 1, 0);
            if (numberOfRows() > 0) {
                selectRow(next);
                scrollRowToVisible(next);
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

void RowCollection::draw(Canvas& c) {
    // tile places rows up to a screen outside the bounds, hence the clip.
    c.clip(bounds());
}

// ---- Table

TableView::TableView(std::string name, Rect frame) : RowCollection(std::move(name), frame) {}

void TableView::addColumn(TableColumn column) {
    columns_.push_back(std::move(column));
}

int TableView::columnIndex(const std::string& identifier) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].identifier == identifier) return int(i);
    return -1;
}

View* TableView::cellView(const std::string& column, int row) const {
    const int c = columnIndex(column);
    RowView* rv = rowView(row);
    if (c < 0 || !rv) return nullptr;
    double x = 0;
    for (int i = 0; i < c; ++i)
        x += columns_[size_t(i)].width;
    // Cells are matched by their left edge. The exact comparison works because fillRow adds the
    // same widths in the same order. Null also means that the source gave no view for this column.
    for (const auto& cell : rv->subviews())
        if (cell->frame().x == x) return cell.get();
    return nullptr;
}

void TableView::describe(State& s) const {
    s.emplace_back("rows", std::to_string(numberOfRows()));
    s.emplace_back("selected", std::to_string(selectedRow()));
}

int TableView::countRows() {
    return source_ ? source_->numberOfRows(*this) : 0;
}

double TableView::heightOfRow(int row) {
    return source_ ? source_->heightOfRow(*this, row) : -1;
}

void TableView::fillRow(int row, RowView& rv) {
    if (!source_) return;
    double x = 0;
    const double h = rv.frame().height;
    for (const auto& col : columns_) {
        if (auto cell = source_->viewFor(*this, col.identifier, row)) {
            cell->setFrame({x, 0, col.width, h});
            rv.addSubview(std::move(cell));
        }
        // x advances even when the source gives no cell, so later columns keep their place. Widths
        // 100, 50, 80 put cells at 0, 100 and 150.
        x += col.width;
    }
}

// ---- Outline

OutlineView::OutlineView(std::string name, Rect frame) : RowCollection(std::move(name), frame) {}

// Rebuilds rows_ and rowOf_ from the source, parents before children. If A is expanded with
// children B and C, and D follows it, the rows are A, B, C, D with levels 0, 1, 1, 0.
void OutlineView::flatten() {
    rows_.clear();
    rowOf_.clear();
    if (!source_) return;
    std::unordered_set<OutlineItem> stillExpanded;
    // Depth-first with an explicit stack; depth and size bounded so a looping source ends.
    struct Frame {
        OutlineItem item;
        int level, next, count;
    };
    constexpr int kMaxDepth = 64;
    constexpr size_t kMaxRows = 1'000'000;
    // The root frame stands for the null item at level -1, so its children get level 0.
    std::vector<Frame> stack{{nullptr, -1, 0, source_->numberOfChildren(*this, nullptr)}};
    while (!stack.empty() && rows_.size() < kMaxRows) {
        // This reference dies when the stack grows, so f must not be used after the push_back
        // below.
        Frame& f = stack.back();
        if (f.next >= f.count) {
            stack.pop_back();
            continue;
        }
        OutlineItem item = source_->child(*this, f.next++, f.item);
        const int level = f.level + 1;
        // emplace keeps the first row of an item that the source gives more than once.
        rowOf_.emplace(item, int(rows_.size()));
        rows_.push_back({item, f.item, level});
        if (expanded_.count(item) && source_->isExpandable(*this, item)) {
            stillExpanded.insert(item);
            if (level + 1 < kMaxDepth) stack.push_back({item, level, 0, source_->numberOfChildren(*this, item)});
        }
    }
    // An item no longer in the shown tree forgets its expansion: its address may come back as
    // another item.
    expanded_ = std::move(stillExpanded);
}

void OutlineView::reloadData() {
    checkUiThread("OutlineView::reloadData");
    // flatten must come first, because reloadRows counts and measures what is in rows_.
    keepSelectionOnItem([this] {
        flatten();
        reloadRows();
    });
}

// Runs rebuild, then puts the selection back on its item; an item no longer shown loses it, which
// is reported as a change.
void OutlineView::keepSelectionOnItem(const std::function<void()>& rebuild) {
    const OutlineItem selected = selectedItem();
    // Clearing the selection first keeps reloadRows from finding it out of range and reporting it,
    // so a lost item is reported once, below.
    setSelectedQuietly(-1);
    rebuild();
    const int row = selected ? rowForItem(selected) : -1;
    setSelectedQuietly(row);
    if (selected && row < 0) notifySelection();
}

// An item without a row view needs nothing now; its cell is requested when the row comes into
// range. Heights are not measured again.
void OutlineView::reloadItem(OutlineItem item) {
    if (rowView(rowForItem(item))) refillRows();
}

bool OutlineView::expandItem(OutlineItem item) {
    checkUiThread("OutlineView::expandItem");
    if (!source_ || !source_->isExpandable(*this, item)) return false;
    if (expanded_.count(item)) return true;
    keepSelectionOnItem([&] {
        expanded_.insert(item);
        const auto before = expanded_;
        flatten();
        // An item under a collapsed parent is not shown, yet keeps its expansion for later.
        expanded_ = before;
        reloadRows();
    });
    return true;
}

// A selected descendant disappears with its parent's rows, and keepSelectionOnItem then clears and
// reports the selection.
bool OutlineView::collapseItem(OutlineItem item) {
    checkUiThread("OutlineView::collapseItem");
    if (!expanded_.count(item)) return false;
    keepSelectionOnItem([&] {
        // The children keep their own expansion for the next expand.
        auto keep = expanded_;
        keep.erase(item);
        expanded_ = keep;
        flatten();
        expanded_ = std::move(keep);
        reloadRows();
    });
    return true;
}

OutlineItem OutlineView::itemAtRow(int row) const {
    return row < 0 || row >= int(rows_.size()) ? nullptr : rows_[size_t(row)].item;
}

int OutlineView::rowForItem(OutlineItem item) const {
    const auto it = rowOf_.find(item);
    return it == rowOf_.end() ? -1 : it->second;
}

// Null stands both for a top-level item and for one that is not shown.
OutlineItem OutlineView::parentForItem(OutlineItem item) const {
    const int row = rowForItem(item);
    return row < 0 ? nullptr : rows_[size_t(row)].parent;
}

int OutlineView::levelForRow(int row) const {
    return row < 0 || row >= int(rows_.size()) ? -1 : rows_[size_t(row)].level;
}

void OutlineView::describe(State& s) const {
    s.emplace_back("rows", std::to_string(numberOfRows()));
    s.emplace_back("selected", std::to_string(selectedRow()));
}

int OutlineView::countRows() {
    return int(rows_.size());
}

double OutlineView::heightOfRow(int row) {
    return source_ ? source_->heightOfRowByItem(*this, rows_[size_t(row)].item) : -1;
}

std::shared_ptr<RowView> OutlineView::makeRowView(int row) {
    std::shared_ptr<RowView> rv = source_ ? source_->rowViewFor(*this, rows_[size_t(row)].item) : nullptr;
    if (!rv) rv = RowCollection::makeRowView(row);
    // Group flag and colour are set on each call, since a pooled row view may have served another
    // item.
    rv->setGroupRow(source_ && source_->isGroupItem(*this, rows_[size_t(row)].item));
    rv->setSelectionColour(highlightColour());
    return rv;
}

Rect OutlineView::frameOfOutlineCellAtRow(int row) const {
    const Rect r = rectOfRow(row);
    if (r.height <= 0) return {};
    return {levelForRow(row) * kIndent, r.y, kIndent, r.height};
}

// The column is ignored. The cell starts one indent after the triangle, so at level 2 it begins at
// three indents, and its width never goes below zero.
Rect OutlineView::frameOfCellAtColumn(int, int row) const {
    const Rect r = rectOfRow(row);
    if (r.height <= 0) return {};
    const double x = (levelForRow(row) + 1) * kIndent; // room for the disclosure triangle
    return {x, r.y, std::max(0.0, r.width - x), r.height};
}

void OutlineView::fillRow(int row, RowView& rv) {
    if (!source_) return;
    const Node& n = rows_[size_t(row)];
    if (auto cell = source_->viewFor(*this, n.item)) {
        const Rect f = frameOfCellAtColumn(0, row);
        // The cell is placed inside its row, so y is 0 and the content y of f is dropped.
        cell->setFrame({f.x, 0, f.width, rv.frame().height});
        rv.addSubview(std::move(cell));
    }
}

bool OutlineView::handle(const Event& e) {
    if (e.type == EventType::MouseDown && source_) {
        const Point p = convertFromWindow(e.location);
        const int row = rowAtContentY(p.y + scrollOffset());
        if (row >= 0) {
            // A copy, because expanding or collapsing rebuilds rows_. A click on the triangle ends
            // here and does not select the row; other clicks go on to the base class.
            const Node n = rows_[size_t(row)];
            const Rect t = frameOfOutlineCellAtRow(row);
            const double y = p.y + scrollOffset();
            const bool onTriangle =
                t.width > 0 && t.height > 0 && p.x >= t.x && p.x < t.x + t.width && y >= t.y && y < t.y + t.height;
            if (onTriangle && source_->isExpandable(*this, n.item)) {
                if (isItemExpanded(n.item))
                    collapseItem(n.item);
                else
                    expandItem(n.item);
                return true;
            }
        }
    }
    return RowCollection::handle(e);
}

// ---- Skin list

SkinList::SkinList(std::string name, Rect frame) : RowCollection(std::move(name), frame) {}

void SkinList::addHeader(SkinListHeader h) {
    // The reload refills the made rows, so they gain the new column at once.
    headers_.push_back(std::move(h));
    reloadRows();
}

int SkinList::add(Element e) {
    elements_.push_back(std::move(e));
    rowsInserted(count() - 1);
    return count() - 1;
}

bool SkinList::insert(int index, Element e) {
    if (index < 0 || index > count()) return false;
    // The element goes in before rowsInserted, which measures and fills rows right away. An index
    // equal to the count appends.
    elements_.insert(elements_.begin() + index, std::move(e));
    rowsInserted(index);
    return true;
}

bool SkinList::remove(int index) {
    if (index < 0 || index >= count()) return false;
    elements_.erase(elements_.begin() + index);
    rowsRemoved(index);
    return true;
}

void SkinList::removeAll() {
    const int n = count();
    elements_.clear();
    if (n) rowsRemoved(0, n);
}

// A bad index gives a shared empty element. A reference to a real one holds until the list next
// grows or shrinks.
const SkinList::Element& SkinList::element(int index) const {
    static const Element none;
    return index < 0 || index >= count() ? none : elements_[size_t(index)];
}

void SkinList::setElementTag(int index, uintptr_t tag) {
    if (index >= 0 && index < count()) elements_[size_t(index)].tag = tag;
}

void SkinList::setElementUserData(int index, std::string data) {
    if (index >= 0 && index < count()) elements_[size_t(index)].userData = std::move(data);
}

// Finds the label by the name fillRow gives it. Null when the row has no view or no text callback
// filled it.
Label* SkinList::cellLabel(int row, int column) const {
    RowView* rv = rowView(row);
    if (!rv) return nullptr;
    const std::string name = "cell" + std::to_string(column);
    for (const auto& v : rv->subviews())
        if (v->name() == name) return dynamic_cast<Label*>(v.get());
    return nullptr;
}

void SkinList::describe(State& s) const {
    s.emplace_back("count", std::to_string(count()));
    s.emplace_back("selected", std::to_string(currentSelection()));
}

void SkinList::fillRow(int row, RowView& rv) {
    const double h = rv.frame().height;
    if (skin_)
        if (auto container = makeView("\x01skin", [&] { return skin_(*this, row); })) {
            container->setFrame({0, 0, rv.frame().width, h});
            rv.addSubview(std::move(container));
        }
    double x = 0;
    for (size_t c = 0; c < headers_.size(); ++c) {
        const double w = headers_[c].width;
        if (text_) {
            auto label = std::static_pointer_cast<Label>(
                makeView("\x01text", [c] { return std::make_shared<Label>("cell" + std::to_string(c)); }));
            // Labels of all columns share one pool, so one built for column 0 may return for
            // column 2. Without the new name cellLabel would find the wrong cell.
            label->setName("cell" + std::to_string(c));
            label->setFrame({x, 0, w, h});
            label->setMarkup(text_(*this, row, int(c)));
            rv.addSubview(std::move(label));
        }
        x += w;
    }
}

} // namespace vq::ui
