// The share strip's thumbnail in a window on a virtual clock: the buttons while the mouse is over
// it, the empty slot, a picture whose file is gone, and share, show and open through the delegate
// and the shell double.
#include <gtest/gtest.h>

#include <fstream>

#include "AppRig.h"
#include "app/share/VQShareTwitterViewController.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

// Records the shared locations. The delegate is asked first whether it answers a selector, and
// this one says yes to the share message alone.
struct Shares : VQShareTwitterViewControllerDelegate {
    std::vector<std::string> got;
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return s == ui::appkit::sel("onShareTwitterWithImagePath:");
    }
    void onShareTwitterWithImagePath(const std::string& p) override { got.push_back(p); }
};

// Puts the thumbnail into a real window of the model, so that mouse moves reach it as events. The
// members are destroyed in reverse order: the window first, then the thumbnail, and last the
// delegate it points to.
struct ThumbRig : test::AppRig {
    ThumbRig() : window("strip", ui::Rect{200, 200, 300, 100}) {
        thumb.setDelegate(&shares);
        ui::View* v = thumb.view();
        EXPECT_NE(v, nullptr) << thumb.loadResult().failure;
        // Only the origin moves; the size stays as loaded.
        v->setFrame({20, 20, v->frame().width, v->frame().height});
        // The window's content view takes a shared pointer, so one is made from the view's
        // existing ownership. Wrapping the raw pointer anew would delete the view twice.
        window.contentView().addSubview(std::static_pointer_cast<ui::View>(v->shared_from_this()));
        window.makeKeyAndOrderFront();
    }
    ui::RecordingShell& shell() { return static_cast<ui::RecordingShell&>(*services.shell); }
    // Aims at the middle of the tracking view, taken from view to window to screen coordinates,
    // because the model expects mouse positions on the screen.
    void hover() {
        ui::View& v = *thumb.trackView;
        const ui::Rect b = v.bounds();
        model.mouse(ui::EventType::MouseMoved, window.convertToScreen(v.convertToWindow({b.width / 2, b.height / 2})));
    }
    // The window starts at (200, 200) on the screen, so (5, 5) lies outside it.
    void away() { model.mouse(ui::EventType::MouseMoved, {5, 5}); }
    // Both buttons have to agree. With only one showing, neither this nor buttonsHidden holds, so
    // a half change fails either check.
    bool buttonsShown() const { return !thumb.shareTwitterButton->isHidden() && !thumb.openFileButton->isHidden(); }
    bool buttonsHidden() const { return thumb.shareTwitterButton->isHidden() && thumb.openFileButton->isHidden(); }
    // Goes through the three actions in turn: share to the delegate, show in the folder, and open.
    void pressAll() {
        thumb.shareTwitterButton->performClick();
        thumb.openFileButton->performClick();
        thumb.openImage(nullptr);
    }

    Shares shares;
    VQShareTwitterViewController thumb;
    ui::Window window;
};

TEST(ShareThumbnail, AnEmptySlotShowsTheDefaultWithDisabledButtonsOnHoverAndDoesNothing) {
    ThumbRig rig;
    EXPECT_TRUE(rig.buttonsHidden());
    rig.thumb.setImageURL(std::nullopt);
    rig.thumb.showImage();
    EXPECT_EQ(rig.thumb.imageView->imageName(), kDefaultCaptureImage);
    rig.hover();
    EXPECT_TRUE(rig.buttonsShown());
    EXPECT_FALSE(rig.thumb.shareTwitterButton->isEnabled());
    EXPECT_FALSE(rig.thumb.openFileButton->isEnabled());
    rig.pressAll();
    // The disabled buttons may swallow a click, so the actions are also called directly: they must
    // check for the empty slot themselves.
    rig.thumb.shareImage(nullptr);
    rig.thumb.openImageFolder(nullptr);
    EXPECT_TRUE(rig.shares.got.empty());
    EXPECT_TRUE(rig.shell().opened.empty());
    EXPECT_TRUE(rig.shell().revealed.empty());
    rig.away();
    EXPECT_TRUE(rig.buttonsHidden());
}

TEST(ShareThumbnail, APictureIsSharedShownAndOpenedByItsLocation) {
    ThumbRig rig;
    const std::string shot = rig.dir.file("SN 1-2026-12-28-10-00-00.jpg");
    std::ofstream(shot) << "\xff\xd8\xff\xe0";
    // The same file is named as a plain path and as a file URL. The %20 must become the space in
    // "SN 1" before the path is used.
    const struct {
        std::string location, path;
    } cases[] = {{shot, shot}, {"file://" + rig.dir.path() + "/SN%201-2026-12-28-10-00-00.jpg", shot}};
    for (const auto& c : cases) {
        rig.shares.got.clear();
        rig.shell().opened.clear();
        rig.shell().revealed.clear();
        rig.thumb.setImageURL(c.location);
        rig.thumb.showImage();
        EXPECT_EQ(rig.thumb.imageView->source(), ui::ImageView::Source::File) << c.location;
        EXPECT_EQ(rig.thumb.imageView->imageName(), c.path);
        rig.hover();
        ASSERT_TRUE(rig.buttonsShown());
        EXPECT_TRUE(rig.thumb.shareTwitterButton->isEnabled() && rig.thumb.openFileButton->isEnabled());
        rig.pressAll();
        // The delegate gets the location just as it was set, while the shell gets the decoded path
        // to reveal and a file URL to open.
        EXPECT_EQ(rig.shares.got, std::vector<std::string>{c.location});
        EXPECT_EQ(rig.shell().revealed, std::vector<std::string>{c.path});
        EXPECT_EQ(rig.shell().opened, std::vector<std::string>{ui::FileUri(c.path)});
        rig.away();
        EXPECT_TRUE(rig.buttonsHidden());
    }
}

TEST(ShareThumbnail, APictureWhoseFileIsGoneShowsEmptyWithItsButtonsEnabled) {
    ThumbRig rig;
    rig.thumb.setImageURL(rig.dir.file("gone.jpg"));
    rig.thumb.showImage();
    // A location is set but nothing can be loaded, so the view shows no picture, unlike the empty
    // slot, which shows the default one. The buttons follow the location and not the file.
    EXPECT_EQ(rig.thumb.imageView->source(), ui::ImageView::Source::None);
    rig.hover();
    EXPECT_TRUE(rig.thumb.shareTwitterButton->isEnabled());
    EXPECT_TRUE(rig.thumb.openFileButton->isEnabled());
    rig.pressAll();
    EXPECT_EQ(rig.shares.got, std::vector<std::string>{rig.dir.file("gone.jpg")});
    // A location that names no local file goes to no shell.
    rig.shell().revealed.clear();
    rig.shell().opened.clear();
    // Well formed, but neither a path nor a file URL, so there is nothing to reveal or open.
    rig.thumb.setImageURL("http://127.0.0.1/elsewhere.jpg");
    rig.thumb.showImage();
    rig.thumb.openImageFolder(nullptr);
    rig.thumb.openImage(nullptr);
    EXPECT_TRUE(rig.shell().revealed.empty());
    EXPECT_TRUE(rig.shell().opened.empty());
}

} // namespace
} // namespace vq::app
