// The main window's bottom toolbar and pad as a person sees them, mirrored by the Qt backend on an
// X server of its own: a camera playing, three snapshots taken with the toolbar's button shown by
// the expanded share strip, the pad's left area pressed; and the account panel's device outline
// with two groups and no triangles. The pictures go where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>

#include "MainWindowShots.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/outline/VQOutlineView.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

using test::inPass;
using test::mirror;

// The controller's own handlers are called where a person would click or move the mouse. The
// result is then read twice: from the model's views and from the Qt widgets that mirror them.
TEST(MainWindowToolbarShot, TheExpandedStripWithThreeSnapshotsAndAPressedPadArea) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 40, 10));
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panel stays out of the shot
    rig.services.defaults->setText("qorv_ipcam_storeFilePath", rig.dir.file("store"));

    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    ui::Window* w = nullptr;
    // The window is checked after the pass and not inside it, because a failed ASSERT in a lambda
    // returns from the lambda alone and the test would go on with a null window.
    inPass(rig, [&] {
        w = c->window();
        if (w) w->makeKeyAndOrderFront();
    });
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    GridVideoView* cell = c->videoViewControllerArray().at(0).get();
    VQVideoViewController* view = cell->controller();
    ASSERT_NE(view, nullptr);
    int64_t second = 1798441200; // each snapshot a second after the one before
    // Each read hands out the current value and then adds one, so the first gives 1798441200 and
    // the next 1798441201; no two reads see the same time.
    view->setWallClock([&] { return second++; });
    view->setTermDevice(rig.camera);
    view->playVideo();
    sdk::Dict attributes;
    attributes["width"] = std::string("176");
    attributes["height"] = std::string("144");
    attributes["Forward-Flags"] = std::string("False");
    // The open request has to exist before it can be answered, so this follows playVideo; the
    // stream starts after the answer.
    rig.answerOpen(attributes);
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    rig.sender->start(peers::CameraMediaSender(o).packetise(clip.frames));
    // Captures need a decoded picture, so the test waits until ten frames have reached the image
    // view.
    ASSERT_TRUE(rig.pumpUntil([&] { return view->videoPlayImageView->frameCounter() >= 10; }));

    std::vector<std::string> snapshots;
    // The cell is selected first because the toolbar works on the selected view. The path is read
    // right after each capture, since the view reports just its latest one.
    inPass(rig, [&] {
        c->videoViewHasSelected(cell);
        c->onMouseEnteredTrackView(c->downTrackView);
        c->onMouseEnteredTrackView(c->yuntaiTargetView);
        c->expandShareTwitterView(nullptr);
        for (int i = 0; i < 3; ++i) {
            c->capture(nullptr);
            snapshots.push_back(view->captureImagePath());
        }
        c->onMouseEnteredTrackView(c->yunTaiLeftTrackView);
        // Entering and then pressing gives the pad its pressed picture, checked below as
        // YuntaiLeft_3.png.
        c->onMouseDownTrackView(c->yunTaiLeftTrackView);
    });
    // mirror runs only what is already due on the loop, so the time the animation needs has to
    // pass here or the layout would be compared midway.
    rig.loop->runForSec(0.3); // the strip's move and its arrow
    mirror(rig, *backend);
    for (const std::string& m : ui::qt::shots::layoutMismatches(*backend, *w))
        ADD_FAILURE() << "layout: " << m;

    const auto& slots = c->shareTwitterViewArray();
    ASSERT_EQ(slots.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        // The newest snapshot sits in the last slot and older ones count down from there: i = 0
        // pairs slot 4 with snapshot 2, and i = 2 pairs slot 2 with snapshot 0.
        EXPECT_EQ(slots[4 - i]->imageURL().value_or(""), snapshots[2 - i]);
        QWidget* shown = backend->widgetFor(*slots[4 - i]->imageView);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
    }
    EXPECT_FALSE(slots[0]->imageURL().has_value());
    EXPECT_EQ(c->yunTaiImageView->imageName(), "YuntaiLeft_3.png");
    EXPECT_FALSE(c->shareTwitterCollapseButton->isHidden());
    EXPECT_TRUE(c->downBoxSeperateButton->isHidden());
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *w), "main-toolbar-strip.png");

    // The close is answered after stopVideo has asked for it. The last mirror pass lets the
    // backend follow the window's release while the model still exists.
    view->stopVideo();
    rig.answerClose();
    rig.sender->stop();
    view->setTermDevice(nullptr);
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

// Two groups of cameras, each cell a label over a plain panel colour.
struct Groups : ui::OutlineDataSource {
    // Outline items are the addresses of these nodes, and children point at sibling members
    // without owning them, so a Groups object must stay where it was built.
    struct Node {
        std::string name;
        std::vector<Node*> children;
    };
    Node c1{"Hall", {}}, c2{"Garage", {}}, l1{"192.168.1.20", {}};
    Node cloud{"Cloud cameras", {&c1, &c2}}, lan{"LAN cameras", {&l1}};
    int numberOfChildren(ui::OutlineView&, ui::OutlineItem item) override {
        // A null item stands for the root, which has the two groups.
        return int(item ? static_cast<const Node*>(item)->children.size() : 2);
    }
    ui::OutlineItem child(ui::OutlineView&, int i, ui::OutlineItem item) override {
        if (!item) return i == 0 ? &cloud : &lan;
        // The index is not checked; it must be below what numberOfChildren returned for the same
        // item.
        return static_cast<const Node*>(item)->children[size_t(i)];
    }
    bool isExpandable(ui::OutlineView&, ui::OutlineItem item) override {
        return !static_cast<const Node*>(item)->children.empty();
    }
    bool isGroupItem(ui::OutlineView& o, ui::OutlineItem item) override { return isExpandable(o, item); }
    double heightOfRowByItem(ui::OutlineView&, ui::OutlineItem) override { return 30; }
    std::shared_ptr<ui::View> viewFor(ui::OutlineView& o, ui::OutlineItem item) override {
        auto v = o.makeView("cell", [] { return std::make_shared<ui::Label>("cell"); });
        // The cast holds because the factory for "cell" makes nothing but labels. The text is set
        // on every call, so a reused view can't keep an old name.
        static_cast<ui::Label&>(*v).setText(static_cast<const Node*>(item)->name);
        return v;
    }
};

TEST(MainWindowToolbarShot, TheDeviceOutlineWithTwoGroupsAndNoTriangles) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    Groups groups;
    auto window = std::make_unique<ui::Window>("deviceOutline", ui::Rect{200, 200, 240, 220}, ui::Titled);
    auto outline = std::make_shared<VQOutlineView>("deviceViewOutlineView", ui::Rect{0, 0, 240, 220});
    inPass(rig, [&] {
        outline->setDataSource(&groups);
        window->contentView().addSubview(outline);
        window->makeKeyAndOrderFront();
        outline->reloadData();
        // Expanding both groups gives 2 + 2 + 1 = 5 rows. The row of c2 is looked up only
        // afterwards, when it has one: Cloud cameras 0, Hall 1, Garage 2.
        outline->expandItem(&groups.cloud);
        outline->expandItem(&groups.lan);
        outline->selectRow(outline->rowForItem(&groups.c2));
    });
    mirror(rig, *backend);
    ASSERT_EQ(outline->numberOfRows(), 5);
    for (int row = 0; row < 5; ++row) {
        const ui::View* cell = outline->rowView(row)->subviews().front().get();
        // Cells at both levels start at 0 and fill the outline's 240, which leaves no room for a
        // triangle or an indent.
        EXPECT_EQ(cell->frame().x, 0) << row;
        EXPECT_EQ(cell->frame().width, 240) << row;
    }
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *window), "device-outline.png");
    inPass(rig, [&] { window->close(); });
    mirror(rig, *backend);
    outline->setDataSource(nullptr);
    backend.reset();
}

} // namespace
} // namespace vq::app
