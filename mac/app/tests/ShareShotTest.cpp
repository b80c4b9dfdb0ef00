// The sharing window as a person sees it: mirrored into a real window by the Qt backend on an X
// server of its own (Xvfb), with Sina Weibo and Twitter bound (restored from the credential
// store) and Tencent Weibo and Facebook unbound; the picture is written where VQ_SCREENSHOT_DIR
// points.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>
#include <ctime>

#include "AppRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "app/image/ImageFile.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "ui/qt/QtBackend.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

namespace e = share_entries;
using Net = VQShareTwitterWindowController::Network;

// The credentials go in before the controller is made, and widgets are looked up only after the
// backend has synced and the display has settled. Asking earlier could find no widget, or one not
// yet laid out.
TEST(ShareShot, SinaAndTwitterBoundTheOthersUnboundInARealWindow) {
    // The display has to be there before the Qt backend is built. The assertion ends the test at
    // this point if it cannot be opened.
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::AppRig rig;
    // The rig's credential store is the in-memory double, so the entries can be set directly
    // without going through a log-in.
    auto& store = static_cast<ui::MemoryCredentialStore&>(*rig.services.credentials);
    // This controller keeps its own clock, as no wallClock is set on it here. The expiry is
    // therefore reckoned from real time, one day (86400 s) ahead, because a fixed date would one
    // day run out.
    const int64_t now = std::time(nullptr);
    store.items = {{e::kSina, ui::SecretDictionary{{e::kSinaToken, "sina-token-shot"},
                                                   {e::kSinaExpiry, std::to_string(now + 86400)},
                                                   {e::kSinaUser, "1900000002"}}},
                   {e::kTwitterToken, "tw-token-shot"},
                   {e::kTwitterSecret, "tw-secret-shot"}};
    // A snapshot as the live view writes them: JPEG data, here of a colour ramp.
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(320) * 240 * 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // Rows are packed at three bytes a pixel: pixel (10, 2) starts at byte (2 * 320 + 10)
            // * 3 = 1950.
            uint8_t* p = bytes->data() + (size_t(y) * 320 + x) * 3;
            // Red climbs from 0 at x = 0 to 255 at x = 319 while blue falls the other way, and
            // green climbs down the rows, so neighbouring areas differ in colour.
            p[0] = uint8_t(x * 255 / 319);
            p[1] = uint8_t(y * 255 / 239);
            p[2] = uint8_t(255 - x * 255 / 319);
        }
    // The name ends in .png while the bytes are JPEG, so the colour count further down also
    // depends on the picture being decoded in spite of its extension.
    const std::string snapshotFile = rig.dir.file("Snapshot 2026-12-28 04.20.00.png");
    ASSERT_TRUE(writeFileReplacing(snapshotFile, jpegDataOf({bytes, 320, 240, 320 * 3}, 0.9)));
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    auto w = std::make_shared<VQShareTwitterWindowController>();
    w->setImagePath(ui::FileUri(snapshotFile));
    rig.loop->post([&] { w->showWindow(); }); // one pass, mirrored at its end
    rig.loop->runReady();
    ASSERT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
    backend->syncAll();
    vq::ui::qt::shots::settle();

    QWidget* top = backend->widgetFor(*w->window());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, *w->window()).empty());
    auto* comment = dynamic_cast<QLineEdit*>(backend->widgetFor(*w->shareTwitterLabel));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->text().toStdString(), rig.services.strings->text("kIpcamShareLabel"));
    // Both arrays are indexed by the Network value, so their order must follow that enumeration:
    // Sina, Tencent, Facebook, Twitter.
    ui::Button* bind[] = {w->bindSinaWeiboButton, w->bindTXWeiboButton, w->bindFacebookButton, w->bindTwitterButton};
    ui::Button* box[] = {w->selectSinaWeiboButton, w->selectTXWeiboButton, w->selectFacebookButton,
                         w->selectTwitterButton};
    for (Net n : {Net::Sina, Net::Tencent, Net::Facebook, Net::Twitter}) {
        const bool bound = n == Net::Sina || n == Net::Twitter;
        EXPECT_EQ(w->isBound(n), bound) << n;
        auto* b = dynamic_cast<QAbstractButton*>(backend->widgetFor(*bind[n]));
        auto* s = dynamic_cast<QAbstractButton*>(backend->widgetFor(*box[n]));
        ASSERT_NE(b, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(b->text().toStdString(),
                  rig.services.strings->text(bound ? "kIpcamCancelBindLabel" : "kIpcamBindLabel"))
            << n;
        EXPECT_FALSE(b->icon().isNull()) << n;
        EXPECT_EQ(s->isChecked(), bound) << n;
        EXPECT_EQ(s->isEnabled(), bound) << n;
    }
    const QImage shot = vq::ui::qt::shots::grab(*backend, *w->window());
    EXPECT_FALSE(shot.isNull());
    // The snapshot is drawn: its area holds many colours.
    QWidget* snapshot = backend->widgetFor(*w->imageView);
    ASSERT_NE(snapshot, nullptr);
    const QImage picture = snapshot->grab().toImage();
    std::set<QRgb> colours;
    // Each third pixel in both directions is enough to count colours, and it keeps the set small.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    // A blank area would give one colour or a few; the ramp gives far more than 20 even after
    // scaling.
    EXPECT_GT(colours.size(), 20u);
    // Without the variable no file is written, and the checks above have still run.
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/mac_app_share_window.png"));
    }
    w->window()->performClose();
    rig.loop->runReady();
    // The controller goes before the backend, and both go before the rig, whose model and
    // resources the backend was built on.
    w.reset();
    backend.reset();
}

} // namespace
} // namespace vq::app
