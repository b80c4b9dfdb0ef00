// Tables, outlines and skin lists: cells by column identifier, one selection report per change,
// expansion by identity kept over reloads, callbacks asked for shown cells only, and rows made for
// the shown range plus a screen, their views reused by identifier.
#include <gtest/gtest.h>

#include <list>

#include "UiRig.h"
#include "ui/Driver.h"
#include "ui/controls/Collections.h"

namespace vq::ui {
namespace {

using test::UiRig;

// Names each cell's text after its column and row, such as "serial3", so a test can tell from the
// text alone which cell a view is showing.
struct Cameras : TableDataSource {
    int rows = 100;
    int asked = 0;
    int numberOfRows(TableView&) override { return rows; }
    std::shared_ptr<View> viewFor(TableView& t, const std::string& column, int row) override {
        ++asked;
        // The factory runs only when there is no view of this identifier to reuse. The cast holds
        // because each view under a column's identifier is made here as a Label, and the text is
        // set each time because a reused view still has that of its former row.
        auto v = std::static_pointer_cast<Label>(t.makeView(column, [&] { return std::make_shared<Label>(column); }));
        v->setText(column + std::to_string(row));
        return v;
    }
};

// A window with a table of 100 rows. The rig is declared before the window, so it is made first
// and goes last.
struct TableRig {
    TableRig() : w("w", {0, 0, 400, 300}) {
        table = std::make_shared<TableView>("table", Rect{0, 0, 300, 100});
        for (const char* id : {"name", "serial", "status"})
            table->addColumn({id, id, 100});
        table->setDataSource(&source);
        w.contentView().addSubview(table);
        w.makeKeyAndOrderFront();
        table->reloadData();
    }
    // The middle of a row in screen coordinates. rectOfRow counts from the top of the content, so
    // the scroll offset is taken off first: row 3 unscrolled gives 60 + 10 = 70 within the table.
    Point rowPoint(int row, double x = 150) const {
        const Rect r = table->rectOfRow(row);
        return w.convertToScreen(table->convertToWindow({x, r.y - table->scrollOffset() + r.height / 2}));
    }
    UiRig rig;
    Window w;
    Cameras source;
    std::shared_ptr<TableView> table;
};

TEST(Table, CellsByColumnIdentifierAndOneSelectionReportPerChange) {
    TableRig t;
    View* serial = t.table->cellView("serial", 3);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->name(), "serial");
    EXPECT_EQ(dynamic_cast<Label*>(serial)->text(), "serial3");
    // An unknown column gives null rather than a cell of another column.
    EXPECT_EQ(t.table->cellView("nothing", 3), nullptr);

    std::vector<int> reports;
    t.table->setSelectionAction([&](RowCollection& c) { reports.push_back(c.selectedRow()); });
    std::vector<int> doubled;
    t.table->setDoubleAction([&](RowCollection&, int row) { doubled.push_back(row); });
    // A full click is a press and a release at the same point; a count of 2 marks it as the second
    // click of a double click.
    auto click = [&](int row, int count = 1) {
        t.rig.app.mouse(EventType::MouseDown, t.rowPoint(row), count);
        t.rig.app.mouse(EventType::MouseUp, t.rowPoint(row), count);
    };
    click(2);
    click(2); // no change
    t.rig.app.key(EventType::KeyDown, Key::Down);
    click(3, 2);
    EXPECT_TRUE(t.table->selectRow(3)); // the same row again: no report
    EXPECT_TRUE(t.table->selectRow(-1));
    EXPECT_FALSE(t.table->selectRow(100));
    // The first click gives 2, the Down key 3 and selectRow(-1) gives -1. The repeated click, the
    // double click on row 3 and the refused row 100 add nothing.
    EXPECT_EQ(reports, (std::vector<int>{2, 3, -1}));
    EXPECT_EQ(doubled, (std::vector<int>{3}));
    // Selecting another row also clears the mark on the row view that had it.
    t.table->selectRow(4);
    EXPECT_TRUE(t.table->rowView(4)->isSelected());
    EXPECT_FALSE(t.table->rowView(3)->isSelected());
}

TEST(Table, RowsAreMadeForTheShownRangeAndAScreenAndTheirViewsAreReused) {
    TableRig t;
    // 100 rows of 20 in 100 points: 5 shown, 5 more below at the top.
    EXPECT_EQ(t.table->madeRows(), 10);
    const size_t built = t.table->viewsBuilt();
    EXPECT_EQ(built, 10u * 4); // a row view and three cells each
    // 50 steps of 45 would reach 2250, so the last ones meet the limit at 1900. As 45 is no
    // multiple of the row height, the steps in between cut rows at the edges.
    for (int i = 0; i < 50; ++i)
        t.table->scrollTo(t.table->scrollOffset() + 45);
    EXPECT_EQ(t.table->scrollOffset(), 1900); // the end: 2000 less the 100 shown
    // At the end there is nothing below, so the 10 are the 5 shown and a screen of 5 above.
    EXPECT_EQ(t.table->madeRows(), 10);
    // The range grew by a screen above and a row cut at either edge, once.
    EXPECT_LE(t.table->viewsBuilt(), built + 4 * 6);
    // Only rows in the made range have a view; row 0 is far above it now and gives null.
    EXPECT_NE(t.table->rowView(99), nullptr);
    EXPECT_EQ(t.table->rowView(0), nullptr);
    EXPECT_EQ(dynamic_cast<Label*>(t.table->cellView("name", 99))->text(), "name99");
    // A reload with fewer rows moves the offset back within them.
    t.source.rows = 3;
    t.table->reloadData();
    // Three rows of 20 are shorter than the 100 points shown, so 0 is the only offset left.
    EXPECT_EQ(t.table->scrollOffset(), 0);
    EXPECT_EQ(t.table->madeRows(), 3);
}

// Two groups of cameras, known by identity.
struct Node {
    std::string name;
    // Not owned. The outline knows an item by its address, so a node must not move while the
    // outline refers to it.
    std::vector<Node*> children;
    bool group = false;
};

// Answers the outline from the nodes. A null item stands for the root, whose children are the
// entries of top; the other items are Node addresses.
struct Tree : OutlineDataSource {
    std::vector<Node*> top;
    int numberOfChildren(OutlineView&, OutlineItem item) override {
        return int(item ? static_cast<const Node*>(item)->children.size() : top.size());
    }
    OutlineItem child(OutlineView&, int i, OutlineItem item) override {
        return item ? static_cast<const Node*>(item)->children[size_t(i)] : top[size_t(i)];
    }
    bool isExpandable(OutlineView&, OutlineItem item) override { return static_cast<const Node*>(item)->group; }
    bool isGroupItem(OutlineView&, OutlineItem item) override { return static_cast<const Node*>(item)->group; }
    // Groups and cameras differ in height, so a row's rectangle shows whether the heights above it
    // were added up by item.
    double heightOfRowByItem(OutlineView&, OutlineItem item) override {
        return static_cast<const Node*>(item)->group ? 17 : 40;
    }
    std::shared_ptr<View> viewFor(OutlineView& o, OutlineItem item) override {
        const auto* n = static_cast<const Node*>(item);
        // Two identifiers keep the reused views of groups and cameras apart.
        const std::string id = n->group ? "group" : "camera";
        auto v = o.makeView(id, [&] { return std::make_shared<Label>(id); });
        static_cast<Label&>(*v).setText(n->name);
        return v;
    }
};

// Two groups, Cloud with three cameras and LAN with two, both closed at first. The pointers in
// children are taken after the lists are filled.
struct OutlineRig {
    OutlineRig() : w("w", {0, 0, 400, 400}) {
        for (const char* n : {"c1", "c2", "c3"})
            cloudCams.push_back({n, {}});
        for (const char* n : {"l1", "l2"})
            lanCams.push_back({n, {}});
        cloud.name = "Cloud";
        lan.name = "LAN";
        cloud.group = lan.group = true;
        for (auto& c : cloudCams)
            cloud.children.push_back(&c);
        for (auto& c : lanCams)
            lan.children.push_back(&c);
        tree.top = {&cloud, &lan};
        outline = std::make_shared<OutlineView>("devices", Rect{0, 0, 300, 300});
        outline->setDataSource(&tree);
        w.contentView().addSubview(outline);
        w.makeKeyAndOrderFront();
        outline->reloadData();
    }
    // The names of the rows now visible, in order and each followed by a space, so one string
    // shows the order and what is expanded.
    std::string rows() const {
        std::string out;
        for (int r = 0; r < outline->numberOfRows(); ++r)
            out += static_cast<const Node*>(outline->itemAtRow(r))->name + " ";
        return out;
    }
    UiRig rig;
    Window w;
    // Lists and not vectors: a camera added at the front must leave the addresses of the others
    // unchanged, since those addresses are their identity.
    std::list<Node> cloudCams, lanCams;
    Node cloud, lan;
    Tree tree;
    std::shared_ptr<OutlineView> outline;
};

TEST(Outline, CountsExpandCollapseRowForViewAndParentForItem) {
    OutlineRig o;
    EXPECT_EQ(o.rows(), "Cloud LAN ");
    EXPECT_TRUE(o.outline->rowView(0)->isGroupRow());
    EXPECT_TRUE(o.outline->expandItem(&o.cloud));
    EXPECT_TRUE(o.outline->expandItem(&o.lan));
    EXPECT_EQ(o.rows(), "Cloud c1 c2 c3 LAN l1 l2 ");
    EXPECT_FALSE(o.outline->expandItem(&o.lanCams.front())); // a camera is not expandable
    // The first camera starts below the 17 points of its group's row and has a camera's height of
    // 40.
    EXPECT_EQ(o.outline->rectOfRow(1), (Rect{0, 17, 300, 40}));
    EXPECT_TRUE(o.outline->collapseItem(&o.cloud));
    // Already closed, so there is nothing to collapse and the answer is false.
    EXPECT_FALSE(o.outline->collapseItem(&o.cloud));
    EXPECT_EQ(o.rows(), "Cloud LAN l1 l2 ");
    EXPECT_FALSE(o.outline->isItemExpanded(&o.cloud));
    EXPECT_TRUE(o.outline->isItemExpanded(&o.lan));

    const Node* l2 = &o.lanCams.back();
    // With Cloud closed the rows are Cloud, LAN, l1 and l2, so l2 is row 3.
    RowView* row = o.outline->rowView(3);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->subviews().empty());
    View* cell = row->subviews().front().get();
    EXPECT_EQ(static_cast<Label*>(cell)->text(), "l2");
    // A cell inside a row view is traced up to its row, while the outline itself lies in no row
    // and gives -1.
    EXPECT_EQ(o.outline->rowForView(cell), 3);
    EXPECT_EQ(o.outline->rowForView(o.outline.get()), -1);
    EXPECT_EQ(o.outline->itemAtRow(3), l2);
    EXPECT_EQ(o.outline->parentForItem(l2), &o.lan);
    // A top-level item has the root as its parent, which is null here too.
    EXPECT_EQ(o.outline->parentForItem(&o.lan), nullptr);
    EXPECT_EQ(o.outline->levelForRow(3), 1);

    // A click on the disclosure place of a group opens it.
    const Rect r0 = o.outline->rectOfRow(0);
    const Point p = o.w.convertToScreen(o.outline->convertToWindow({4, r0.y + 5}));
    // Cloud was collapsed above, so this click opens it; LAN stays open as it was.
    o.rig.app.mouse(EventType::MouseDown, p);
    o.rig.app.mouse(EventType::MouseUp, p);
    EXPECT_EQ(o.rows(), "Cloud c1 c2 c3 LAN l1 l2 ");
}

TEST(Outline, AReloadKeepsTheExpansionOfItemsStillPresentAndTheSelectionOnItsItem) {
    OutlineRig o;
    o.outline->expandItem(&o.cloud);
    o.outline->expandItem(&o.lan);
    std::vector<const void*> reports;
    // Records the item and not the row number, because a reload may move the selected item to
    // another row.
    o.outline->setSelectionAction([&](RowCollection&) { reports.push_back(o.outline->selectedItem()); });
    const Node* c2 = &*std::next(o.cloudCams.begin());
    o.outline->selectRow(o.outline->rowForItem(c2));
    // A camera comes in above the selection, the LAN group leaves.
    o.cloudCams.push_front({"c0", {}});
    // The list insertion leaves the other nodes where they are, so c2 still points at the selected
    // camera.
    o.cloud.children.insert(o.cloud.children.begin(), &o.cloudCams.front());
    o.tree.top = {&o.cloud};
    o.outline->reloadData();
    EXPECT_EQ(o.rows(), "Cloud c0 c1 c2 c3 ");
    EXPECT_TRUE(o.outline->isItemExpanded(&o.cloud));
    EXPECT_EQ(o.outline->selectedItem(), c2);
    // c2 was row 2 and is now row 3, below Cloud, c0 and c1. The selection followed the item and
    // not the number.
    EXPECT_EQ(o.outline->selectedRow(), 3);
    // The LAN group comes back: it left, so its expansion went with it.
    o.tree.top = {&o.cloud, &o.lan};
    o.outline->reloadData();
    EXPECT_EQ(o.rows(), "Cloud c0 c1 c2 c3 LAN ");
    EXPECT_FALSE(o.outline->isItemExpanded(&o.lan));
    // The selected camera leaves: the selection goes, reported once.
    o.cloud.children.erase(o.cloud.children.begin() + 2);
    // Index 2 of c0, c1, c2 and c3 is c2. Only the pointer left children; the node itself lives on
    // in cloudCams.
    o.outline->reloadData();
    EXPECT_EQ(o.outline->selectedRow(), -1);
    // One report for the selection and one for its loss. The move from row 2 to row 3 gave none,
    // as the selected item stayed the same.
    EXPECT_EQ(reports, (std::vector<const void*>{c2, nullptr}));
}

// A list that holds its own elements and asks the callback for the text of each cell. asked counts
// those calls.
struct ListRig {
    ListRig() : w("w", {0, 0, 400, 400}) {
        list = std::make_shared<SkinList>("LstDevice", Rect{0, 0, 300, 200});
        list->setFixedRowHeight(20);
        for (const char* h : {"status", "name", "serial"})
            list->addHeader({h, 100});
        // The text comes from the element's tag and not from the row number, so after an insertion
        // or a removal a cell still shows which element it holds. The first column returns markup,
        // which the label turns into an image run.
        list->setTextCallback([this](SkinList& l, int row, int col) {
            ++asked;
            const auto tag = l.element(row).tag;
            if (col == 0) return std::string(tag % 2 ? "<i main-online.png>" : "<i main-offline.png>");
            return (col == 1 ? "cam" : "SN") + std::to_string(tag);
        });
        w.contentView().addSubview(list);
        w.makeKeyAndOrderFront();
    }
    UiRig rig;
    Window w;
    std::shared_ptr<SkinList> list;
    int asked = 0;
};

TEST(SkinList, TheCallbackIsAskedPerShownCellAndOnlyShownRowsAreMade) {
    ListRig l;
    for (uintptr_t i = 0; i < 10000; ++i)
        l.list->add({i, "row" + std::to_string(i)});
    // 10 rows shown in 200 points and a screen more below: 20 rows of 3 cells.
    EXPECT_EQ(l.list->count(), 10000);
    EXPECT_EQ(l.list->madeRows(), 20);
    // 20 made rows of 3 cells. The count is exact after 10000 additions, so adding a row outside
    // the made range asks for nothing and adding one does not ask again for the rows before it.
    EXPECT_EQ(l.asked, 60);
    Label* status = l.list->cellLabel(1, 0);
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->runs().size(), 1u);
    EXPECT_EQ(status->runs()[0].kind, MarkupRun::Kind::Image);
    EXPECT_EQ(status->runs()[0].image, "main-online.png");
    EXPECT_EQ(l.list->cellLabel(1, 1)->text(), "cam1");
    // The middle: 30 rows made (a screen either side), each asked for once more.
    l.asked = 0;
    // Offset 100000 puts row 5000 at the top: 10 rows shown, 10 above and 10 below make 30, and 3
    // cells each make 90 calls.
    l.list->scrollTo(5000 * 20);
    EXPECT_EQ(l.list->madeRows(), 30);
    EXPECT_EQ(l.asked, 90);
    EXPECT_EQ(l.list->cellLabel(5000, 2)->text(), "SN5000");
    // A row counts as four views, the row view and its three cells. The bound is 200 views for a
    // list of 10000 rows.
    EXPECT_LE(l.list->viewsBuilt(), size_t(30 * 4 + 20 * 4)); // reused, not made anew per row
}

TEST(SkinList, AnInsertOrRemovalAboveTheSelectionKeepsItOnItsItem) {
    ListRig l;
    for (uintptr_t i = 0; i < 30; ++i)
        l.list->add({i, {}});
    std::vector<int> reports;
    l.list->setSelectionAction([&](RowCollection& c) { reports.push_back(c.selectedRow()); });
    ASSERT_TRUE(l.list->selectItem(5));
    // The new element at 0 pushes the selected one from 5 to 6. Its tag stays 5, which shows that
    // the selection is still on the same element.
    ASSERT_TRUE(l.list->insert(0, {100, "new"}));
    EXPECT_EQ(l.list->currentSelection(), 6);
    EXPECT_EQ(l.list->element(6).tag, 5u);
    EXPECT_EQ(l.list->cellLabel(0, 1)->text(), "cam100"); // the made rows show the moved elements
    EXPECT_EQ(l.list->cellLabel(6, 1)->text(), "cam5");
    EXPECT_TRUE(l.list->rowView(6)->isSelected());
    EXPECT_FALSE(l.list->rowView(5)->isSelected());
    // Row 1 holds tag 0 and row 0 the new element, both above the selection, so two removals take
    // it from 6 to 4.
    ASSERT_TRUE(l.list->remove(1));
    ASSERT_TRUE(l.list->remove(0));
    EXPECT_EQ(l.list->currentSelection(), 4);
    EXPECT_EQ(l.list->element(4).tag, 5u);
    ASSERT_TRUE(l.list->insert(10, {})); // below: nothing moves
    EXPECT_EQ(l.list->currentSelection(), 4);
    // An index past the end is refused and changes nothing.
    EXPECT_FALSE(l.list->remove(99));
    ASSERT_TRUE(l.list->remove(4)); // the selected element itself
    EXPECT_EQ(l.list->currentSelection(), -1);
    // The shifts to 6 and 4 are not reported: only choosing the element and losing it count as
    // changes of the selection.
    EXPECT_EQ(reports, (std::vector<int>{5, -1}));
    l.list->removeAll();
    EXPECT_EQ(l.list->madeRows(), 0);
}

TEST(SkinList, RowsFromARowSkinCarryTheirControlsUnderTheTextCells) {
    ListRig l;
    int skins = 0;
    // Builds the view that lies under a row's text cells, and counts how often the list asks for
    // one.
    l.list->setRowSkin([&](SkinList&, int) {
        ++skins;
        auto row = std::make_shared<View>("rowskin");
        auto play = std::make_shared<Button>("BtnPlay", Rect{250, 0, 40, 20});
        row->addSubview(play);
        return row;
    });
    for (uintptr_t i = 0; i < 100; ++i)
        l.list->add({i, {}});
    // One skin for each made row, 10 shown and 10 below, and not one for each of the 100 elements.
    EXPECT_EQ(skins, 20);
    RowView* row = l.list->rowView(0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->subviews().size(), 4u); // the skin, then three text cells
    EXPECT_EQ(row->subviews()[0]->name(), "rowskin");
    // A control is reached by its name through the row's skin.
    EXPECT_NE(row->subviews()[0]->findDescendant("BtnPlay"), nullptr);
}

} // namespace
} // namespace vq::ui
