// The main window's share strip on the virtual clock: the slots for a strip width, the arrows
// after the move, the pictures of the selected camera newest first, and one share window per
// picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ToolbarRig.h"
#include "app/video/VideoRecording.h"

namespace vq::app {
namespace {

using test::ToolView;
using test::ToolWindow;

// Both the camera's folder and the picture names are built from this serial, so the strip can
// match pictures to the selected camera.
constexpr const char* kSerial = "VQ-000123-ABCDE";

// Gives the x of each slot in array order, which runs from right to left. The parent and y checks
// are expectations, so a misplaced slot is reported and the list is still completed.
std::vector<double> slotXs(const VQMultiVideoWindowController& c) {
    std::vector<double> xs;
    for (const auto& t : c.shareTwitterViewArray()) {
        EXPECT_EQ(t->view()->superview(), c.shareTwitterView);
        EXPECT_EQ(t->view()->frame().y, 0);
        xs.push_back(t->view()->frame().x);
    }
    return xs;
}

// Changes only the width of the expanded placeholder. The strip takes over that view's frame when
// it expands, so this must be called before expandShareTwitterView to have an effect on the slots.
void setExpandedWidth(VQMultiVideoWindowController& c, double width) {
    ui::Rect f = c.shareTwitterExpandView->frame();
    f.width = width;
    c.shareTwitterExpandView->setFrame(f);
}

TEST(ShareStrip, TheExpandedStripHasAsManySlotsAsFitFromTheRightAndTheCollapsedOneOne) {
    struct Row {
        double width;
        std::vector<double> xs;
    };
    // The rows fit slots 120 wide, spread so that the first touches the right end and the last
    // sits at 0. Width 700 holds five, spaced (700 - 120) / 4 = 145 apart. Width 479.9 just misses
    // a fourth slot, so three are spread over 359.9 and land on whole numbers. Width 200 has room
    // for one, which sits at 0, and 119 has room for none.
    const Row table[] = {
        {700, {580, 435, 290, 145, 0}}, {200, {0}}, {119, {}}, {240, {120, 0}}, {479.9, {359, 180, 0}},
    };
    ToolWindow w;
    auto& c = *w.c;
    // At load: collapsed, one slot at the origin.
    EXPECT_FALSE(c.isShareTargetViewExpand());
    EXPECT_EQ(slotXs(c), std::vector<double>{0});
    for (const Row& r : table) {
        // Names the width in the failure message, since the same expectations run for each row.
        SCOPED_TRACE(r.width);
        setExpandedWidth(c, r.width);
        c.expandShareTwitterView(nullptr);
        EXPECT_TRUE(c.isShareTargetViewExpand());
        EXPECT_EQ(slotXs(c), r.xs);
        c.collapseShareTwitterView(nullptr);
        // Half a second takes the collapse past the tenth of a second after which the slots are
        // laid out again, so the next row starts from a settled strip.
        w.rig.loop->runForSec(0.5);
        EXPECT_FALSE(c.isShareTargetViewExpand());
        EXPECT_EQ(slotXs(c), std::vector<double>{0});
    }
    // The removed slots' views left the strip.
    EXPECT_EQ(c.shareTwitterView->subviews().size(), 1u);
}

TEST(ShareStrip, TheArrowsComeBackATenthOfASecondAfterTheStripStartsToMove) {
    ToolWindow w;
    auto& c = *w.c;
    setExpandedWidth(c, 700);
    ASSERT_FALSE(c.shareTwitterExpandButton->isHidden());
    ASSERT_TRUE(c.shareTwitterCollapseButton->isHidden());

    c.expandShareTwitterView(nullptr);
    EXPECT_TRUE(c.shareTwitterExpandButton->isHidden());
    EXPECT_TRUE(c.shareTwitterCollapseButton->isHidden());
    EXPECT_FALSE(c.downBoxSeperateButton->isHidden());
    // The two runs stand on either side of the delay: at 0.09 s the arrow must still be hidden,
    // and at 0.09 + 0.02 = 0.11 s it must be back.
    w.rig.loop->runForSec(0.09);
    EXPECT_TRUE(c.shareTwitterCollapseButton->isHidden());
    w.rig.loop->runForSec(0.02);
    EXPECT_FALSE(c.shareTwitterCollapseButton->isHidden());
    EXPECT_TRUE(c.downBoxSeperateButton->isHidden());
    w.rig.loop->runForSec(0.5);
    // By now the move has ended, so the strip must sit exactly on the placeholder's frame and not
    // on some frame along the way.
    EXPECT_EQ(c.shareTwitterView->frame(), c.shareTwitterExpandView->frame());
    // Expanded, the strip stretches with the window. Collapsed, as checked at the end, it keeps
    // its width and only the margin on its right gives way.
    EXPECT_EQ(c.shareTwitterView->autoresizing(), unsigned(ui::FlexibleWidth));

    c.collapseShareTwitterView(nullptr);
    EXPECT_TRUE(c.shareTwitterCollapseButton->isHidden());
    EXPECT_FALSE(c.downBoxSeperateButton->isHidden());
    EXPECT_EQ(c.shareTwitterViewArray().size(), 5u); // laid out again only with the arrow
    w.rig.loop->runForSec(0.09);
    EXPECT_TRUE(c.shareTwitterExpandButton->isHidden());
    w.rig.loop->runForSec(0.02);
    EXPECT_FALSE(c.shareTwitterExpandButton->isHidden());
    EXPECT_EQ(c.shareTwitterViewArray().size(), 1u);
    w.rig.loop->runForSec(0.5);
    EXPECT_EQ(c.shareTwitterView->frame(), c.shareTwitterCollapseView->frame());
    EXPECT_EQ(c.shareTwitterView->autoresizing(), unsigned(ui::FlexibleRightMargin));
}

// Each move leaves a delayed step that brings back its arrow. When a second move starts within
// that tenth, the step of the first must not show the arrow, or lay out the slots, of a state
// already left.
TEST(ShareStrip, AStripMovedBackWithinATenthOfASecondKeepsTheArrowsOfItsNewState) {
    ToolWindow w;
    auto& c = *w.c;
    setExpandedWidth(c, 700);
    c.collapseShareTwitterView(nullptr);
    // The collapse would finish its delayed step at 0.10 s, but the expansion begins at 0.05 s.
    // After 0.3 s more both steps are past due and only the expanded look may remain.
    w.rig.loop->runForSec(0.05);
    c.expandShareTwitterView(nullptr);
    w.rig.loop->runForSec(0.3);
    EXPECT_TRUE(c.shareTwitterExpandButton->isHidden());
    EXPECT_FALSE(c.shareTwitterCollapseButton->isHidden());
    EXPECT_EQ(c.shareTwitterViewArray().size(), 5u);
    c.collapseShareTwitterView(nullptr);
    w.rig.loop->runForSec(0.05);
    // Two moves in the same instant, with an older one still pending: the last call decides, which
    // here is the collapse.
    c.expandShareTwitterView(nullptr);
    c.collapseShareTwitterView(nullptr);
    w.rig.loop->runForSec(0.3);
    EXPECT_FALSE(c.shareTwitterExpandButton->isHidden());
    EXPECT_TRUE(c.shareTwitterCollapseButton->isHidden());
    EXPECT_FALSE(c.downBoxSeperateButton->isHidden());
    EXPECT_EQ(c.shareTwitterViewArray().size(), 1u);
}

// Lays out a picture store on disk for the camera kSerial. It must be built before the camera is
// selected, because the strip finds the pictures through the store path set here.
struct Pictures {
    explicit Pictures(ToolWindow& w) {
        const std::string store = w.rig.dir.file("store");
        w.rig.services.defaults->setText("qorv_ipcam_storeFilePath", store);
        // The folder comes from the application's own function, so the test cannot drift from its
        // naming. The directories are then made from the outside in, since mkdir creates one level
        // at a time.
        folder = cameraFolderOf(store, w.rig.services.folders->home(), kSerial);
        ::mkdir(store.c_str(), 0700);
        ::mkdir((store + "/Ipcam").c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        // Real PNG bytes are needed because the strip leaves out files that are pictures in name
        // only.
        std::ifstream in(resourceFolder() + "/Play_1.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The name may include a subfolder, which must already exist. The stream is a temporary, so
    // the file is written and closed before the path is returned.
    std::string put(const std::string& name, const std::string& bytes) const {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string folder, png;
};

// Lists the slots' picture paths in array order, with "-" for an empty slot. Along the way it
// checks that an empty slot has no device number and a disabled share button, and a filled one the
// serial and an enabled button.
std::vector<std::string> shown(const VQMultiVideoWindowController& c) {
    std::vector<std::string> out;
    for (const auto& t : c.shareTwitterViewArray()) {
        out.push_back(t->imageURL().value_or("-"));
        EXPECT_EQ(t->deviceNumber(), t->imageURL() ? kSerial : "");
        EXPECT_EQ(t->shareTwitterButton->isEnabled(), t->imageURL().has_value());
    }
    return out;
}

TEST(ShareStrip, TheNewestPicturesFillTheLeftmostSlotsAndOtherFilesAreLeftOut) {
    ToolWindow w;
    auto& c = *w.c;
    Pictures p(w);
    const std::string oldest = p.put(std::string(kSerial) + "-20261228070101.png", p.png);
    const std::string middle = p.put(std::string(kSerial) + "-20261228070102.png", p.png);
    const std::string newest = p.put(std::string(kSerial) + "-20261228070103.png", p.png);
    // Not pictures of the strip: hidden, in a subfolder, text, text named as a picture.
    p.put(".zz-hidden.png", p.png);
    ::mkdir((p.folder + "/zz-sub").c_str(), 0700);
    // This one carries the latest time of all, 070109, so it would take the leftmost slot if
    // subfolders were searched.
    p.put("zz-sub/" + std::string(kSerial) + "-20261228070109.png", p.png);
    p.put("zz-notes.txt", "a note");
    p.put("zz-fake.png", "not a picture at all");

    ToolView* v = w.selectPlaying(kSerial);
    setExpandedWidth(c, 700);
    c.expandShareTwitterView(nullptr);
    // The array runs from right to left, so its last element is the leftmost slot and holds the
    // newest picture. Three pictures in five slots leave the two rightmost empty.
    EXPECT_EQ(shown(c), (std::vector<std::string>{"-", "-", oldest, middle, newest}));
    EXPECT_EQ(c.shareTwitterViewArray()[4]->imageView->imageName(), newest);
    EXPECT_EQ(c.shareTwitterViewArray()[0]->imageView->imageName(), kDefaultCaptureImage);

    // A new snapshot shows at the next toolbar refresh, first.
    const std::string latest = p.put(std::string(kSerial) + "-20261228070104.png", p.png);
    c.captureSuccess(latest);
    EXPECT_EQ(shown(c), (std::vector<std::string>{"-", oldest, middle, newest, latest}));

    // Collapsed: the newest alone.
    c.collapseShareTwitterView(nullptr);
    // The collapsed slot is laid out a tenth of a second after the collapse, so the check has to
    // wait for it.
    w.rig.loop->runForSec(0.5);
    EXPECT_EQ(shown(c), std::vector<std::string>{latest});

    // An idle view clears the strip, and so does a playing camera without snapshots.
    c.videoViewHasSelected(w.view(1));
    EXPECT_EQ(shown(c), std::vector<std::string>{"-"});
    c.videoViewHasSelected(v);
    EXPECT_EQ(shown(c), std::vector<std::string>{latest});
    // Another serial means another folder, which does not exist here, so the strip is empty rather
    // than left with the pictures of the camera before.
    w.view(1)->play("VQ-000999-ZZZZZ");
    c.videoViewHasSelected(w.view(1));
    EXPECT_EQ(shown(c), std::vector<std::string>{"-"});
}

// The counter is compared as a number and a name without one comes first. By plain text "02-10"
// would come before "02-2", and "02.jpg" after both, since '-' sorts before '.'.
TEST(ShareStrip, SnapshotsOfOneSecondFollowTheirCounterNewestFirst) {
    ToolWindow w;
    auto& c = *w.c;
    Pictures p(w);
    const std::string stem = p.folder + "/" + kSerial + "-2026-12-28-07-01-";
    // The files hold PNG bytes under .jpg names and still count as pictures.
    for (const char* n : {"01.jpg", "02.jpg", "02-2.jpg", "02-3.jpg", "02-10.jpg"})
        p.put(kSerial + std::string("-2026-12-28-07-01-") + n, p.png);
    w.selectPlaying(kSerial);
    setExpandedWidth(c, 700);
    c.expandShareTwitterView(nullptr);
    EXPECT_EQ(shown(c), (std::vector<std::string>{stem + "01.jpg", stem + "02.jpg", stem + "02-2.jpg",
                                                  stem + "02-3.jpg", stem + "02-10.jpg"}));
}

TEST(ShareStrip, SharingAPictureOpensOneWindowForItAndRaisesItWhenOpenAgain) {
    ToolWindow w;
    auto& c = *w.c;
    Pictures p(w);
    const std::string a = p.put("a.png", p.png), b = p.put("b.png", p.png);
    // An empty path is ignored: no window is made for it.
    c.onShareTwitterWithImagePath("");
    EXPECT_TRUE(c.shareTwitterWindowArray().empty());
    c.onShareTwitterWithImagePath(a);
    c.onShareTwitterWithImagePath(b);
    ASSERT_EQ(c.shareTwitterWindowArray().size(), 2u);
    // The test keeps its own reference, so the controller can still be examined after the strip
    // has forgotten it. It also keeps the address in use, which makes the last comparison of
    // pointers meaningful.
    auto first = c.shareTwitterWindowArray()[0];
    ASSERT_NE(first->window(), nullptr) << first->loadResult().failure;
    EXPECT_EQ(first->getImagePath(), a);
    // The window for b was opened later and is in front. That makes the raise below visible as a
    // change.
    EXPECT_NE(w.rig.model.orderedWindows().front(), first->window());

    c.onShareTwitterWithImagePath(a);
    EXPECT_EQ(c.shareTwitterWindowArray().size(), 2u);
    EXPECT_EQ(w.rig.model.orderedWindows().front(), first->window());

    // Done hides and forgets it; a close forgets the other.
    c.onShareTwitterWindowDone(*first);
    EXPECT_FALSE(first->window()->isVisible());
    ASSERT_EQ(c.shareTwitterWindowArray().size(), 1u);
    EXPECT_EQ(c.shareTwitterWindowArray()[0]->getImagePath(), b);
    c.onShareTwitterWindowClose(*c.shareTwitterWindowArray()[0]);
    EXPECT_TRUE(c.shareTwitterWindowArray().empty());
    // Gives work left over from the two endings its turn on the loop before the same picture is
    // shared again.
    w.rig.loop->runForSec(0.1);
    // Sharing it again opens a new one.
    c.onShareTwitterWithImagePath(a);
    ASSERT_EQ(c.shareTwitterWindowArray().size(), 1u);
    EXPECT_NE(c.shareTwitterWindowArray()[0], first);
}

} // namespace
} // namespace vq::app
