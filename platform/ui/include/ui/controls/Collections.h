#pragma once
// Collections: table, outline and skin list. Each is a scrolling column of rows; only the rows of
// the shown range and one screen above and below it are made, and a row that leaves that range
// gives its views back to a pool by identifier, from which makeView hands them out again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/controls/Controls.h"

namespace vq::ui {

// A row's background: the drawn selection and the separator under it.
class RowView : public View {
public:
    explicit RowView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "RowView"; }
    bool isSelected() const { return selected_; }
    void setSelected(bool s);
    bool drawsSeparator() const { return separator_; }
    void setDrawsSeparator(bool d);
    bool isGroupRow() const { return group_; }
    void setGroupRow(bool g);
    static constexpr Colour kDefaultSelectionColour{0.2, 0.4, 0.9, 1};
    // The fill of the drawn selection.
    Colour selectionColour() const { return selection_; }
    void setSelectionColour(Colour c);
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;

private:
    bool selected_ = false, separator_ = true, group_ = false;
    Colour selection_ = kDefaultSelectionColour;
};

class RowCollection : public View {
public:
    static constexpr double kDefaultRowHeight = 20;
    static constexpr double kWheelLine = 10;

    explicit RowCollection(std::string name, Rect frame);
    int numberOfRows() const { return int(tops_.empty() ? 0 : tops_.size() - 1); }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);   // the rows whose height the source does not give
    Rect rectOfRow(int row) const; // in the collection's content (0 at the first row's top)
    int rowAtContentY(double y) const;
    double contentHeight() const { return tops_.empty() ? 0 : tops_.back(); }
    double scrollOffset() const { return offset_; }
    void scrollTo(double y); // clamped
    void scrollRowToVisible(int row);

    // A view given back under that identifier, or the one make() builds; it keeps the identifier.
    std::shared_ptr<View> makeView(const std::string& identifier, const std::function<std::shared_ptr<View>()>& make);
    // The made row view of a row, or null.
    RowView* rowView(int row) const;
    // The row whose made view holds v (or is v), or -1.
    int rowForView(const View* v) const;
    int madeRows() const { return int(made_.size()); }
    size_t pooledViews() const;
    size_t viewsBuilt() const { return built_; } // by make() since the collection was made

    int selectedRow() const { return selected_; }
    // One selection report per change; -1 clears. False when out of range.
    bool selectRow(int row);
    void setSelectionAction(std::function<void(RowCollection&)> fn) { selectionAction_ = std::move(fn); }
    void setDoubleAction(std::function<void(RowCollection&, int row)> fn) { doubleAction_ = std::move(fn); }
    bool acceptsFirstResponder() const override { return true; }

protected:
    // Subclasses give the count and each row's height (< 0: the fixed row height) and fill a made
    // row's view with its cells.
    virtual int countRows() = 0;
    virtual double heightOfRow(int) { return -1; }
    virtual std::shared_ptr<RowView> makeRowView(int row);
    virtual void fillRow(int row, RowView& rowView) = 0;
    // Every made row goes back to the pool, the count and heights are read again and the shown
    // range is made anew.
    void reloadRows();
    // Remakes the made rows' cells without counting again (a source's texts changed).
    void refillRows();
    void setSelectedQuietly(int row); // moves the selection without a report (rows moved)
    void notifySelection() {
        if (selectionAction_) selectionAction_(*this);
    }
    // count rows were inserted at index or removed from it: the rows after it move, the made ones
    // among them are made again, the selection stays on its row's item (a removed one: none).
    void rowsInserted(int index, int count = 1);
    void rowsRemoved(int index, int count = 1);
    bool handle(const Event& e) override;
    void draw(Canvas& c) override;

private:
    void tile();
    void measureFrom(int row);
    void recycleFrom(int row);
    void recycle(int row);
    void recycleCells(View& v);

    double rowHeight_ = kDefaultRowHeight;
    std::vector<double> tops_; // row tops, then the content's bottom
    double offset_ = 0;
    std::map<int, std::shared_ptr<RowView>> made_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<View>>> pool_;
    std::unordered_map<const View*, std::string> identifiers_;
    size_t built_ = 0;
    int selected_ = -1;
    std::function<void(RowCollection&)> selectionAction_;
    std::function<void(RowCollection&, int)> doubleAction_;
};

// ---- Table

class TableView;

struct TableColumn {
    std::string identifier;
    std::string title;
    double width = 100;
};

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfRows(TableView&) = 0;
    // The cell of a column in a row: from table.makeView(identifier, ...) to reuse cells.
    virtual std::shared_ptr<View> viewFor(TableView&, const std::string& column, int row) = 0;
    virtual double heightOfRow(TableView&, int) { return -1; }
};

class TableView : public RowCollection {
public:
    explicit TableView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "TableView"; }
    void addColumn(TableColumn column);
    const std::vector<TableColumn>& columns() const { return columns_; }
    int columnIndex(const std::string& identifier) const;
    void setDataSource(TableDataSource* ds) { source_ = ds; }
    void reloadData() { reloadRows(); }
    // The made cell of a column in a row, or null.
    View* cellView(const std::string& column, int row) const;
    void describe(State& s) const override;

protected:
    int countRows() override;
    double heightOfRow(int row) override;
    void fillRow(int row, RowView& rowView) override;

private:
    std::vector<TableColumn> columns_;
    TableDataSource* source_ = nullptr;
};

// ---- Outline

class OutlineView;
// Items are known by identity: the source's pointers, which must stay valid while shown.
using OutlineItem = const void*;

class OutlineDataSource {
public:
    virtual ~OutlineDataSource() = default;
    virtual int numberOfChildren(OutlineView&, OutlineItem item) = 0; // null: the root
    virtual OutlineItem child(OutlineView&, int index, OutlineItem item) = 0;
    virtual bool isExpandable(OutlineView&, OutlineItem item) = 0;
    virtual bool isGroupItem(OutlineView&, OutlineItem) { return false; }
    virtual double heightOfRowByItem(OutlineView&, OutlineItem) { return -1; }
    virtual std::shared_ptr<View> viewFor(OutlineView&, OutlineItem item) = 0;
    // The row's background (selection, separator); null: a plain RowView.
    virtual std::shared_ptr<RowView> rowViewFor(OutlineView&, OutlineItem) { return nullptr; }
};

class OutlineView : public RowCollection {
public:
    static constexpr double kIndent = 16;
    explicit OutlineView(std::string name = {}, Rect frame = {});
    const char* className() const override { return "OutlineView"; }
    void setDataSource(OutlineDataSource* ds) { source_ = ds; }
    // Reads the tree again: expanded items still in it stay expanded, the selection stays on its
    // item while the item is shown.
    void reloadData();
    void reloadItem(OutlineItem item); // its row's views are made again
    bool expandItem(OutlineItem item); // false when it is not expandable
    bool collapseItem(OutlineItem item);
    bool isItemExpanded(OutlineItem item) const { return expanded_.count(item) != 0; }
    OutlineItem itemAtRow(int row) const;
    int rowForItem(OutlineItem item) const;
    OutlineItem parentForItem(OutlineItem item) const; // null for a top item or one not shown
    int levelForRow(int row) const;
    OutlineItem selectedItem() const { return itemAtRow(selectedRow()); }
    void describe(State& s) const override;

    // In the outline's content (0 at the first row's top). The disclosure triangle's place in a
    // row: a click there expands or collapses an expandable item; an empty rectangle has none.
    virtual Rect frameOfOutlineCellAtRow(int row) const;
    // A column's cell in a row: by default indented by the row's level, past the triangle.
    virtual Rect frameOfCellAtColumn(int column, int row) const;
    // The fill of a selected row.
    virtual Colour highlightColour() const { return RowView::kDefaultSelectionColour; }

protected:
    int countRows() override;
    double heightOfRow(int row) override;
    std::shared_ptr<RowView> makeRowView(int row) override;
    void fillRow(int row, RowView& rowView) override;
    bool handle(const Event& e) override;

private:
    struct Node {
        OutlineItem item;
        OutlineItem parent;
        int level;
    };
    void flatten();
    void keepSelectionOnItem(const std::function<void()>& rebuild);
    OutlineDataSource* source_ = nullptr;
    std::vector<Node> rows_;
    std::unordered_map<OutlineItem, int> rowOf_;
    std::unordered_set<OutlineItem> expanded_;
};

// ---- Skin list

class SkinList;

// A skin list's header item: a column's title and width.
struct SkinListHeader {
    std::string title;
    double width = 80;
};

// A skin list's row: a tag (a pointer or number the owner keeps there) and a user data text.
struct SkinListElement {
    uintptr_t tag = 0;
    std::string userData;
};

// A list of elements (a tag and a user data text each) whose cell texts a callback gives per shown
// cell, marked text included ("<i main-online.png>"). Rows have a fixed height; a row skin, when
// set, makes each row's container (buttons and the like in it), and the text cells go over it.
class SkinList : public RowCollection {
public:
    using TextCallback = std::function<std::string(SkinList&, int row, int column)>;
    using RowSkin = std::function<std::shared_ptr<View>(SkinList&, int row)>;
    using Element = SkinListElement;

    explicit SkinList(std::string name = {}, Rect frame = {});
    const char* className() const override { return "SkinList"; }
    void addHeader(SkinListHeader h);
    const std::vector<SkinListHeader>& headers() const { return headers_; }
    void setTextCallback(TextCallback cb) { text_ = std::move(cb); }
    void setRowSkin(RowSkin skin) { skin_ = std::move(skin); }
    void setFixedRowHeight(double h) {
        setRowHeight(h);
        reloadRows();
    }

    int add(Element e = {}); // its index
    bool insert(int index, Element e = {});
    bool remove(int index);
    void removeAll();
    int count() const { return int(elements_.size()); }
    const Element& element(int index) const;
    void setElementTag(int index, uintptr_t tag);
    void setElementUserData(int index, std::string data);
    int currentSelection() const { return selectedRow(); }
    bool selectItem(int index) { return selectRow(index); }
    // Asks the callback again for the made cells.
    void refreshTexts() { refillRows(); }
    // The made label of a cell, or null.
    Label* cellLabel(int row, int column) const;
    void describe(State& s) const override;

protected:
    int countRows() override { return count(); }
    void fillRow(int row, RowView& rowView) override;

private:
    std::vector<SkinListHeader> headers_;
    std::vector<Element> elements_;
    TextCallback text_;
    RowSkin skin_;
};

} // namespace vq::ui
