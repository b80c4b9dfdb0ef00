// The outward side of the windows the main window opens: each loads its interface file as its
// owner, and each window's close tells a delegate that answers it (and no other); the share
// thumbnail shows its picture or the default one and shares its picture's address.
#include <gtest/gtest.h>

#include <fstream>

#include "AppRig.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/guide/VQNewGuideWindowController.h"
#include "app/share/VQShareTwitterViewController.h"

namespace vq::app {
namespace {

using test::AppRig;

struct Recorder : VQInternetProtertySettingWindowControllerDelegate, VQShareTwitterViewControllerDelegate {
    bool answers = true;
    std::vector<std::string> got;
    bool respondsToSelector(ui::appkit::Selector) const override { return answers; }
    void onInternetProtertyWindowClose(VQInternetProtertySettingWindowController*) override {
        got.push_back("onInternetProtertyWindowClose:");
    }
    void onShareTwitterWithImagePath(const std::string& p) override { got.push_back("share " + p); }
};

template <class W, class D> void closes(const std::string& expected) {
    for (bool answers : {true, false}) {
        AppRig rig;
        Recorder r;
        r.answers = answers;
        auto w = std::make_shared<W>();
        w->setDelegate(static_cast<D*>(&r));
        ASSERT_NE(w->window(), nullptr) << w->loadResult().failure;
        w->window()->makeKeyAndOrderFront();
        w->window()->close();
        EXPECT_EQ(r.got, answers ? std::vector<std::string>{expected} : std::vector<std::string>{}) << expected;
    }
}

TEST(LaterWindows, EachCloseTellsItsDelegate) {
    closes<VQInternetProtertySettingWindowController, VQInternetProtertySettingWindowControllerDelegate>(
        "onInternetProtertyWindowClose:");
}

TEST(LaterWindows, TheGuideLoadsAndHoldsItsDelegateWeakly) {
    AppRig rig;
    auto guide = std::make_shared<VQNewGuideWindowController>();
    {
        auto d = std::make_unique<VQNewGuideWindowControllerDelegate>();
        guide->setDelegate(d.get());
        EXPECT_EQ(guide->delegate(), d.get());
    }
    EXPECT_EQ(guide->delegate(), nullptr);
    EXPECT_NE(guide->window(), nullptr) << guide->loadResult().failure;
}

TEST(LaterWindows, TheShareThumbnailShowsItsPictureOrTheDefaultAndSharesItsAddress) {
    AppRig rig;
    Recorder r;
    VQShareTwitterViewController t;
    t.setDelegate(&r);
    ASSERT_NE(t.view(), nullptr) << t.loadResult().failure;
    EXPECT_EQ(t.view()->frame().width, kShareThumbnailWidth);
    t.setImageURL(std::nullopt);
    t.showImage();
    EXPECT_EQ(t.imageView->imageName(), kDefaultCaptureImage);
    EXPECT_FALSE(t.shareTwitterButton->isEnabled());
    EXPECT_FALSE(t.openFileButton->isEnabled());
    // A picture whose file is gone: an empty picture, its buttons still enabled.
    const std::string missing = rig.dir.file("none.jpg");
    t.setImageURL(missing);
    t.showImage();
    EXPECT_EQ(t.imageView->source(), ui::ImageView::Source::None);
    EXPECT_TRUE(t.shareTwitterButton->isEnabled());
    EXPECT_TRUE(t.openFileButton->isEnabled());
    const std::string shot = rig.dir.file("S1-2026.jpg");
    std::ofstream(shot) << "\xff\xd8\xff\xe0";
    t.setImageURL(shot);
    t.showImage();
    EXPECT_EQ(t.imageView->source(), ui::ImageView::Source::File);
    EXPECT_EQ(t.imageView->imageName(), shot);
    t.onMouseEnteredTrackView(t.trackView); // the buttons show over the thumbnail
    EXPECT_TRUE(t.shareTwitterButton->performClick());
    EXPECT_EQ(r.got, std::vector<std::string>{"share " + shot});
}

} // namespace
} // namespace vq::app
