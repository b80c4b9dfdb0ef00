// The account panel's device outline against the platform's: cells over the full width at every
// level, no disclosure place to click, the red highlight, nothing drawn behind the rows; and the
// panel's interface file makes it.
#include <gtest/gtest.h>

#include <list>

#include "AppRig.h"
#include "app/account/VQUserViewController.h"
#include "app/outline/VQOutlineView.h"

namespace vq::app {
namespace {

using ui::OutlineItem;
using ui::OutlineView;

struct Node {
    std::string name;
    std::vector<Node*> children;
    bool group = false;
};

struct Tree : ui::OutlineDataSource {
    std::vector<Node*> top;
    int numberOfChildren(OutlineView&, OutlineItem item) override {
        return int(item ? static_cast<const Node*>(item)->children.size() : top.size());
    }
    OutlineItem child(OutlineView&, int i, OutlineItem item) override {
        return item ? static_cast<const Node*>(item)->children[size_t(i)] : top[size_t(i)];
    }
    bool isExpandable(OutlineView&, OutlineItem item) override { return static_cast<const Node*>(item)->group; }
    bool isGroupItem(OutlineView&, OutlineItem item) override { return static_cast<const Node*>(item)->group; }
    double heightOfRowByItem(OutlineView&, OutlineItem item) override {
        return static_cast<const Node*>(item)->group ? 30 : 50;
    }
    std::shared_ptr<ui::View> viewFor(OutlineView& o, OutlineItem item) override {
        const auto* n = static_cast<const Node*>(item);
        auto v = o.makeView(n->group ? "group" : "camera", [] { return std::make_shared<ui::Label>("cell"); });
        static_cast<ui::Label&>(*v).setText(n->name);
        return v;
    }
};

// Two groups, a cloud camera and two LAN cameras, both groups open, in a shown window.
struct Outline {
    // Each at its own place on the screen, so a click reaches the one meant.
    explicit Outline(std::shared_ptr<OutlineView> o, double x = 100)
        : window("w", {x, 100, 240, 400}, 0), outline(std::move(o)) {
        cloud = {"Cloud", {&cams.emplace_back(Node{"c1", {}})}, true};
        lan = {"LAN", {&cams.emplace_back(Node{"l1", {}}), &cams.emplace_back(Node{"l2", {}})}, true};
        tree.top = {&cloud, &lan};
        outline->setFrame({0, 0, 240, 400});
        outline->setDataSource(&tree);
        window.contentView().addSubview(outline);
        window.makeKeyAndOrderFront();
        outline->reloadData();
        outline->expandItem(&cloud);
        outline->expandItem(&lan);
    }
    ui::View* cell(int row) const {
        ui::RowView* r = outline->rowView(row);
        return r && !r->subviews().empty() ? r->subviews().front().get() : nullptr;
    }
    void clickAt(test::AppRig& rig, ui::Point inOutline) {
        const ui::Point p = window.convertToScreen(outline->convertToWindow(inOutline));
        rig.model.mouse(ui::EventType::MouseDown, p);
        rig.model.mouse(ui::EventType::MouseUp, p);
    }
    ui::Window window;
    std::list<Node> cams;
    Node cloud, lan;
    Tree tree;
    std::shared_ptr<OutlineView> outline;
};

TEST(DeviceOutline, ChildRowsCellsRunFromTheLeftEdgeOverTheFullWidth) {
    test::AppRig rig;
    Outline mine(std::make_shared<VQOutlineView>());
    Outline platform(std::make_shared<OutlineView>());
    ASSERT_EQ(mine.outline->numberOfRows(), 5); // Cloud c1 LAN l1 l2
    for (int row : {0, 1, 3, 4}) {
        SCOPED_TRACE(row);
        ASSERT_NE(mine.cell(row), nullptr);
        EXPECT_EQ(mine.cell(row)->frame(), (ui::Rect{0, 0, 240, row == 0 ? 30.0 : 50.0}));
        EXPECT_EQ(mine.outline->frameOfOutlineCellAtRow(row), ui::Rect{});
    }
    // The platform's indents a child past its triangle.
    EXPECT_EQ(platform.cell(1)->frame().x, 2 * OutlineView::kIndent);
    const ui::Rect c1 = mine.outline->frameOfCellAtColumn(0, 1);
    EXPECT_EQ(c1, (ui::Rect{0, 30, 240, 50}));
}

TEST(DeviceOutline, AClickWhereATriangleWouldBeNeitherOpensNorClosesAGroup) {
    test::AppRig rig;
    Outline mine(std::make_shared<VQOutlineView>());
    Outline platform(std::make_shared<OutlineView>(), 500);
    const ui::Point triangle{4, 5}; // on the first group's row, where its triangle would be
    platform.clickAt(rig, triangle);
    EXPECT_FALSE(platform.outline->isItemExpanded(&platform.cloud)); // the platform's closes it
    mine.clickAt(rig, triangle);
    EXPECT_TRUE(mine.outline->isItemExpanded(&mine.cloud));
    EXPECT_EQ(mine.outline->numberOfRows(), 5);
    EXPECT_EQ(mine.outline->selectedRow(), 0); // the click reached it, as a selection
    mine.outline->collapseItem(&mine.cloud);
    mine.clickAt(rig, triangle);
    EXPECT_FALSE(mine.outline->isItemExpanded(&mine.cloud));
}

TEST(DeviceOutline, SelectedRowsArePlainRedAndNothingIsDrawnBehindTheRows) {
    test::AppRig rig;
    auto outline = std::make_shared<VQOutlineView>();
    Outline mine(outline);
    ASSERT_TRUE(outline->selectRow(3));
    ASSERT_NE(outline->rowView(3), nullptr);
    EXPECT_TRUE(outline->rowView(3)->isSelected());
    EXPECT_EQ(outline->rowView(3)->selectionColour(), (ui::Colour{1, 0, 0, 1}));
    EXPECT_FALSE(outline->isOpaque());
    ui::Canvas canvas;
    outline->drawBackgroundInClipRect(canvas, outline->bounds());
    EXPECT_TRUE(canvas.ops().empty());
}

TEST(DeviceOutline, TheAccountPanelsFileMakesTheOutlineAsThisClass) {
    test::AppRig rig;
    auto panel = std::make_shared<VQUserViewController>();
    ASSERT_NE(panel->view(), nullptr) << panel->loadResult().failure;
    EXPECT_NE(dynamic_cast<VQOutlineView*>(panel->deviceViewOutlineView), nullptr);
}

} // namespace
} // namespace vq::app
