// The post and the strip thumbnail as a person sees them, mirrored by the Qt backend on an X
// server of its own (Xvfb): the sharing window while its post waits for Sina (the spinner turning
// over the snapshot), and two strip thumbnails, a snapshot and an empty slot, each hovered with
// its buttons shown. The pictures go where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <ctime>

#include "AppRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "app/image/ImageFile.h"
#include "app/share/VQShareTwitterViewController.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "ui/qt/QtBackend.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

namespace e = share_entries;

// A snapshot as the live view writes them: JPEG data of a colour ramp.
std::string writeSnapshot(test::AppRig& rig, const std::string& name) {
    // The buffer is tightly packed RGB, three bytes a pixel and 230400 in all. It sits behind a
    // shared pointer because the picture handed to the encoder refers to it through one.
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(320) * 240 * 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // The cast keeps the offset in size_t. The last pixel, x 319 and y 239, starts at
            // 76799 * 3 = 230397, so its three bytes end exactly at the buffer's end.
            uint8_t* p = bytes->data() + (size_t(y) * 320 + x) * 3;
            // Red rises from 0 at the left edge to 255 at x 319 while blue falls the other way,
            // and green rises down the rows. Neighbouring areas therefore differ in colour, which
            // the colour count in the strip test relies on.
            p[0] = uint8_t(x * 255 / 319);
            p[1] = uint8_t(y * 255 / 239);
            p[2] = uint8_t(255 - x * 255 / 319);
        }
    const std::string file = rig.dir.file(name);
    // This has to be an EXPECT: the ASSERT macros return without a value and so do not compile in
    // a function that returns a string. The stride is 320 * 3 = 960 bytes.
    EXPECT_TRUE(writeFileReplacing(file, jpegDataOf({bytes, 320, 240, 320 * 3}, 0.9)));
    return file;
}

void save(const QImage& shot, const char* name) {
    // Without the variable the tests still run all their checks and only the picture files are
    // left out.
    const char* dir = std::getenv("VQ_SCREENSHOT_DIR");
    if (!dir) return;
    EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/" + name));
}

// Requests that never answer: the post stays at its first step.
struct Silent : PostRequest {
    // Stays default-built: the request that was really sent is kept in the test's own list, not
    // here.
    UrlRequest r;
    void cancel() override {}
    const UrlRequest& request() const override { return r; }
};

TEST(SharePostShot, TheSharingWindowPostingWithItsSpinnerTurning) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::AppRig rig;
    auto& store = static_cast<ui::MemoryCredentialStore&>(*rig.services.credentials);
    // This window gets no test clock, so the Sina expiry is set a day (86400 s) after the real
    // time and the token is still valid when the post starts.
    const int64_t now = std::time(nullptr);
    // Only Sina and Twitter have entries here, which makes Sina's upload the first request of the
    // run.
    store.items = {{e::kSina, ui::SecretDictionary{{e::kSinaToken, "sina-token-shot"},
                                                   {e::kSinaExpiry, std::to_string(now + 86400)},
                                                   {e::kSinaUser, "1900000002"}}},
                   {e::kTwitterToken, "tw-token-shot"},
                   {e::kTwitterSecret, "tw-secret-shot"}};
    rig.services.defaults->setText(social_keys::kSinaApiBase, "http://127.0.0.1:9/sina/2/");
    const std::string snapshotFile = writeSnapshot(rig, "VQ0001234-2026-12-28-04-20-00.jpg");
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    auto w = std::make_shared<VQShareTwitterWindowController>();
    std::vector<UrlRequest> sent;
    // The starter keeps the request and drops the answer callbacks, so nothing can move the post
    // on. It still returns an object, as the controller expects a request it can hold and cancel.
    w->postStarter = [&](UrlRequest r, PostAnswers) {
        sent.push_back(r);
        return std::make_shared<Silent>();
    };
    w->setImagePath(ui::FileUri(snapshotFile));
    rig.loop->post([&] { w->showWindow(); });
    rig.loop->runReady();
    ASSERT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
    ui::Button* share = dynamic_cast<ui::Button*>(w->window()->findView("shareButton"));
    ASSERT_NE(share, nullptr);
    bool pressed = false;
    rig.loop->post([&] {
        // The text goes in before the click, in the same loop task, so the post starts with it in
        // place.
        w->shareTwitterLabel->setValue("The porch at dusk");
        pressed = share->performClick();
    });
    rig.loop->runReady();
    EXPECT_TRUE(pressed);
    backend->syncAll();
    vq::ui::qt::shots::settle();

    // One request and no more: the next network's step waits for an answer that does not come.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].url.find("statuses/upload.json"), std::string::npos);
    EXPECT_TRUE(w->isPosting());
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    QWidget* spinner = backend->widgetFor(*w->progressIndicator);
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, *w->window()).empty());
    const QImage shot = vq::ui::qt::shots::grab(*backend, *w->window());
    ASSERT_FALSE(shot.isNull());
    // The spinner is drawn over the snapshot: its square is not the snapshot's ramp alone.
    const QImage turning = spinner->grab().toImage();
    // Collects the distinct colours of the spinner's square; an evenly filled square would leave
    // just one in the set and fail the check.
    std::set<QRgb> colours;
    for (int y = 0; y < turning.height(); ++y)
        for (int x = 0; x < turning.width(); ++x)
            colours.insert(turning.pixel(x, y));
    EXPECT_GT(colours.size(), 1u);
    save(shot, "mac_app_share_window_posting.png");
    w->window()->performClose();
    rig.loop->runReady();
    // The controller goes before the backend that mirrors it. It also has to go before the list of
    // sent requests, which its starter holds by reference and which scope order would destroy
    // first.
    w.reset();
    backend.reset();
}

TEST(SharePostShot, StripThumbnailsShowTheirButtonsOnHover) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::AppRig rig;
    const std::string snapshotFile = writeSnapshot(rig, "VQ0001234-2026-12-28-04-21-00.jpg");
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    ui::Window window("strip", ui::Rect{300, 300, 280, 100}, 0);
    window.contentView().setColour({0.2, 0.2, 0.2, 1.0});
    VQShareTwitterViewController full, empty;
    full.setImageURL(snapshotFile);
    empty.setImageURL(std::nullopt);
    // The first thumbnail sits at x 14 and the second at 14 + 132 = 146, side by side in the 280
    // wide window.
    double x = 14;
    for (VQShareTwitterViewController* t : {&full, &empty}) {
        ui::View* v = t->view();
        ASSERT_NE(v, nullptr) << t->loadResult().failure;
        // Only the position changes; the width and height are those the loaded view came with.
        v->setFrame({x, 20, v->frame().width, v->frame().height});
        window.contentView().addSubview(std::static_pointer_cast<ui::View>(v->shared_from_this()));
        t->showImage();
        x += 132;
    }
    rig.loop->post([&] { window.makeKeyAndOrderFront(); });
    rig.loop->runReady();
    backend->syncAll();
    vq::ui::qt::shots::settle();
    for (VQShareTwitterViewController* t : {&full, &empty}) {
        EXPECT_FALSE(backend->widgetFor(*t->shareTwitterButton)->isVisible()); // not hovered yet
        bool shown = false;
        rig.loop->post([&] {
            ui::View& track = *t->trackView;
            const ui::Rect b = track.bounds();
            // The event wants screen coordinates, so the middle of the tracking view goes from
            // view to window to screen.
            rig.model.mouse(ui::EventType::MouseMoved,
                            window.convertToScreen(track.convertToWindow({b.width / 2, b.height / 2})));
            // Read at once, before the pointer moves away again below.
            shown = !t->shareTwitterButton->isHidden() && !t->openFileButton->isHidden();
            // Both thumbnails keep their buttons up for one shot, as if each were hovered.
            rig.model.mouse(ui::EventType::MouseMoved, {5, 5});
            // The pointer now stands at 5,5, outside the window at 300,300, and one pointer cannot
            // hover two thumbnails. Calling the handler directly brings this one's buttons back
            // for the shared picture.
            t->onMouseEnteredTrackView(t->trackView);
        });
        rig.loop->runReady();
        EXPECT_TRUE(shown);
    }
    backend->syncAll();
    vq::ui::qt::shots::settle();
    for (VQShareTwitterViewController* t : {&full, &empty}) {
        // Both slots show their buttons, but only the one with a snapshot has them enabled.
        const bool enabled = t == &full;
        for (ui::Button* b : {t->shareTwitterButton, t->openFileButton}) {
            auto* q = dynamic_cast<QAbstractButton*>(backend->widgetFor(*b));
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(q->isVisible());
            EXPECT_EQ(q->isEnabled(), enabled);
        }
    }
    EXPECT_EQ(empty.imageView->imageName(), kDefaultCaptureImage);
    EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, window).empty());
    const QImage shot = vq::ui::qt::shots::grab(*backend, window);
    ASSERT_FALSE(shot.isNull());
    // The snapshot is drawn in its thumbnail.
    const QImage picture = backend->widgetFor(*full.imageView)->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int xx = 0; xx < picture.width(); xx += 2)
            colours.insert(picture.pixel(xx, y));
    // Every second pixel in both directions is sampled. More than 20 different colours need the
    // ramp itself; a plain background would give far fewer.
    EXPECT_GT(colours.size(), 20u);
    save(shot, "mac_app_share_strip_hover.png");
    window.orderOut();
    rig.loop->runReady();
    // Dropped by hand while the window and both controllers still exist; scope order would destroy
    // those first, as they are declared after the backend.
    backend.reset();
}

} // namespace
} // namespace vq::app
