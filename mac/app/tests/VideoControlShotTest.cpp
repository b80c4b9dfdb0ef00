// The live view after standard definition is applied, and the four preset thumbnails it wrote
// shown in a window of image views, as a person sees them through the Qt backend on the test's
// own X server; written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <set>

#include "ShotCheck.h"
#include "VideoRig.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

// The camera's answer to the INFO in flight, which the adapter ends.
void answerInfo(test::VideoRig& rig, void (sdk::TermDevice::*ok)(const sdk::Dict&)) {
    rig.camera->inInfo = false;
    ((*rig.camera).*ok)(sdk::Dict{{"userinfo", sdk::Value(rig.adapter->lastParam.value_or(sdk::Dict{}))}});
}

// How many colours the grab holds inside the rectangle (top-left origin).
size_t coloursIn(const QImage& shot, int x, int y, int w, int h) {
    std::set<QRgb> seen;
    for (int j = y; j < y + h && j < shot.height(); ++j)
        for (int i = x; i < x + w && i < shot.width(); ++i)
            seen.insert(shot.pixel(i, j));
    return seen.size();
}

TEST(VideoControlShot, StandardDefinitionAppliedAndTheFourPresetThumbnails) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    test::VideoRig rig;
    rig.camera->platform = kNoFullPanePlatform;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
    sdk::Dict size;
    size["width"] = std::string("176");
    size["height"] = std::string("144");
    rig.open(size);
    rig.sender->start(rig.sender->packetise(clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    auto& v = *rig.view;
    v.setStandardDefinition();
    answerInfo(rig, &sdk::TermDevice::onSetVisualEffectSuccess);
    EXPECT_EQ(v.configureDict().at("width"), "640");
    EXPECT_EQ(v.configureDict().at("quality"), "3");
    EXPECT_EQ(v.configureDict().at("bitrate"), "256");
    for (int64_t n = 1; n <= 4; ++n) {
        v.setReservedPosition(n);
        answerInfo(rig, &sdk::TermDevice::onSetPtzSuccess);
    }
    rig.loop->runReady();
    backend->syncAll();
    ui::qt::shots::settle();
    EXPECT_TRUE(backend->widgetFor(*v.videoPlayImageView)->isVisible());
    EXPECT_TRUE(ui::qt::shots::layoutMismatches(*backend, *rig.window).empty());
    const QImage live = ui::qt::shots::grab(*backend, *rig.window);
    EXPECT_FALSE(live.isNull());

    // The windows' preset buttons show these files; here a row of four image views does.
    const int side = 96, gap = 8;
    ui::Window presets("presets", ui::Rect{100, 500, 4 * side + 5 * gap, side + 2 * gap}, 0);
    std::vector<std::shared_ptr<ui::ImageView>> views;
    for (int64_t n = 1; n <= 4; ++n) {
        auto iv = std::make_shared<ui::ImageView>("preset" + std::to_string(n),
                                                  ui::Rect{static_cast<double>(gap + (n - 1) * (side + gap)),
                                                           static_cast<double>(gap), double(side), double(side)});
        iv->setImageFile(rig.services.folders->thumbnails() + "/VQ0001234-" + std::to_string(n) + ".png");
        presets.contentView().addSubview(iv);
        views.push_back(iv);
    }
    presets.makeKeyAndOrderFront();
    rig.loop->post([] {}); // a pass, mirrored at its end
    rig.loop->runReady();
    backend->syncAll();
    ui::qt::shots::settle();
    const QImage shot = ui::qt::shots::grab(*backend, presets);
    ASSERT_FALSE(shot.isNull());
    const double scale = double(shot.width()) / presets.contentView().frame().width;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n + 1);
        EXPECT_TRUE(backend->widgetFor(*views[n])->isVisible());
        // A decoded picture, not a flat placeholder.
        EXPECT_GT(coloursIn(shot, int((gap + n * (side + gap) + 8) * scale), int((gap + 8) * scale),
                            int((side - 16) * scale), int((side - 16) * scale)),
                  50u);
    }
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(live.save(QString::fromUtf8(dir) + "/mac_app_live_view_standard_definition.png"));
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/mac_app_live_view_preset_thumbnails.png"));
    }
    v.stopVideo();
    backend.reset();
}

} // namespace
} // namespace vq::app
