// The start, About, guide and transparent windows as a person sees them: mirrored into real
// windows by the Qt backend on an X server of its own (Xvfb); the guide on its first page and half
// way through a turn, the transparent window at alpha 1 (the round logo) and 0.5 (the pentagon).
// The pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <set>

#include "AppRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "app/AppDelegate.h"
#include "app/guide/VQNewGuideWindowController.h"
#include "app/start/CustomWindow.h"
#include "app/start/VQAboutVisteloWindowController.h"
#include "app/start/VQStartWindowController.h"
#include "ui/Driver.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

namespace shots = ui::qt::shots;

// Wraps the common app rig with a Qt mirror. Tests change the model through inPass, which runs the
// work and then calls level, so a picture taken afterwards shows the finished change.
struct ShotRig {
    test::AppRig rig;
    std::unique_ptr<ui::qt::QtBackend> backend;
    // The backend gets a plain pointer to the resources, which the rig goes on owning; the rig is
    // therefore declared first and outlives the backend.
    ShotRig() { backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get()); }
    ~ShotRig() { backend.reset(); }
    // Work on the model as one pass of its loop, then the mirror brought level.
    void inPass(std::function<void()> fn) {
        // The work runs inside the runReady below, before inPass returns, so callers may capture
        // their locals by reference.
        rig.loop->post(std::move(fn));
        rig.loop->runReady();
        level();
    }
    void level() {
        // Each round runs the model's work, copies it to the widgets and lets Qt handle its
        // events. Repeating it picks up work that a later step leaves for an earlier one.
        for (int i = 0; i < 3; ++i) {
            rig.loop->runReady();
            backend->syncAll();
            QApplication::processEvents();
        }
        shots::settle();
    }
    QImage picture(ui::View& v) {
        QWidget* w = backend->widgetFor(v);
        EXPECT_NE(w, nullptr) << v.name();
        // With no widget the failure is recorded and a null image returned, so the caller's size
        // or colour check fails instead of crashing on a null pointer.
        return w ? w->grab().toImage() : QImage();
    }
    QImage window(ui::Window& w) {
        QWidget* top = backend->widgetFor(w);
        EXPECT_NE(top, nullptr) << w.name();
        if (!top) return {};
        // Checked on its own because grab paints a hidden widget too.
        EXPECT_TRUE(top->isVisible()) << w.name();
        return top->grab().toImage();
    }
};

// Compares each channel separately, limits included, and ignores alpha. With 14 allowed, a red of
// 38 accepts 24 to 52 and refuses 53.
bool near(QRgb got, int r, int g, int b, int within = 14) {
    return std::abs(qRed(got) - r) <= within && std::abs(qGreen(got) - g) <= within &&
           std::abs(qBlue(got) - b) <= within;
}

std::string rgb(QRgb c) {
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

// Counts the distinct colours on every second pixel both ways. A null image has no rows and gives
// 0, which fails the callers' lower limits.
size_t colours(const QImage& p) {
    std::set<QRgb> seen;
    for (int y = 0; y < p.height(); y += 2)
        for (int x = 0; x < p.width(); x += 2)
            seen.insert(p.pixel(x, y));
    return seen.size();
}

// The pages' top bands (scripts/draw-guide-images).
constexpr int kBand1[] = {38, 120, 200}, kBand2[] = {46, 160, 67};

TEST(StartGuideShot, TheStartAndAboutWindowsShowTheLogoAndTheirTexts) {
    ASSERT_TRUE(shots::openTestDisplay());
    ShotRig s;
    auto start = std::make_shared<VQStartWindowController>();
    s.inPass([&] { start->window(); }); // visible as it loads
    ASSERT_TRUE(start->loadResult().ok()) << start->loadResult().failure;
    const QImage startShot = s.window(*start->window());
    // A bare window has a handful of colours; the logo and the smoothed edges of the text bring in
    // many more.
    EXPECT_GT(colours(startShot), 20u);
    const QImage logo = s.picture(*start->window()->findView("logoView"));
    // The point lies on the logo's blue ring, the colour the transparent window is also checked
    // for at alpha 1.
    EXPECT_TRUE(near(logo.pixel(36, 10), 38, 120, 200)) << rgb(logo.pixel(36, 10));
    shots::savePicture(startShot, "mac_app_start_window.png");

    auto d = std::make_shared<AppDelegate>();
    s.inPass([&] { d->showAboutVisteloWindow(nullptr); });
    auto about = d->aboutVisteloWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_NE(about->VersionImage, nullptr);
    const QImage aboutShot = s.window(*about->window());
    EXPECT_GT(colours(aboutShot), 20u);
    const QImage version = s.picture(*about->VersionImage);
    EXPECT_TRUE(near(version.pixel(36, 10), 38, 120, 200)) << rgb(version.pixel(36, 10));
    shots::savePicture(aboutShot, "mac_app_about_window.png");
    // Closed in a pass, so the mirror follows the close while the backend still exists.
    s.inPass([&] { about->window()->performClose(); });
}

TEST(StartGuideShot, TheGuidesFirstPageAndATurnHalfWayShowBothPagesSideBySide) {
    ASSERT_TRUE(shots::openTestDisplay());
    ShotRig s;
    auto guide = std::make_shared<VQNewGuideWindowController>();
    s.inPass([&] { guide->showWindow(); });
    ASSERT_TRUE(guide->loadResult().ok()) << guide->loadResult().failure;
    const QImage first = s.window(*guide->window());
    // Colours are read from the picture view alone, so the coordinates do not depend on the title
    // bar.
    const QImage page1 = s.picture(*guide->pictureView);
    ASSERT_EQ(page1.size(), QSize(640, 480));
    // Left, middle and right of the 640 wide view: the first page must fill the whole width before
    // the turn.
    for (int x : {40, 320, 600})
        EXPECT_TRUE(near(page1.pixel(x, 30), kBand1[0], kBand1[1], kBand1[2])) << x << ": " << rgb(page1.pixel(x, 30));
    EXPECT_TRUE(near(page1.pixel(140, 300), 255, 255, 255)); // the card
    shots::savePicture(first, "mac_app_guide_page1.png");

    ui::Driver driver(s.rig.model);
    // The ASSERT leaves just the lambda; after a failed click the test goes on and the colour
    // checks below fail as well.
    s.inPass([&] { ASSERT_TRUE(driver.click("guide/mouseRightDirectionView")) << driver.lastError(); });
    s.rig.loop->runForSec(0.5);
    // Running the clock moves the model; the widgets are brought up to date here before they are
    // grabbed.
    s.level();
    const QImage mid = s.window(*guide->window());
    const QImage turning = s.picture(*guide->pictureView);
    // The first page half gone to the left, the second half in from the right.
    EXPECT_TRUE(near(turning.pixel(160, 30), kBand1[0], kBand1[1], kBand1[2])) << rgb(turning.pixel(160, 30));
    // With both pages moved 320 to the left, x = 160 shows column 480 of the first page and x =
    // 480 shows column 160 of the second.
    EXPECT_TRUE(near(turning.pixel(480, 30), kBand2[0], kBand2[1], kBand2[2])) << rgb(turning.pixel(480, 30));
    shots::savePicture(mid, "mac_app_guide_turning.png");

    s.rig.loop->runForSec(0.6);
    s.level();
    const QImage page2 = s.picture(*guide->pictureView);
    // At 1.1 seconds in all the turn is over: x = 160, still the first page's band at half way,
    // now has the second page's colour.
    EXPECT_TRUE(near(page2.pixel(160, 30), kBand2[0], kBand2[1], kBand2[2])) << rgb(page2.pixel(160, 30));
    s.inPass([&] { guide->window()->performClose(); });
}

TEST(StartGuideShot, TheTransparentWindowDrawsTheLogoAtAlphaOneAndThePentagonAtHalf) {
    ASSERT_TRUE(shots::openTestDisplay());
    ShotRig s;
    auto c = std::make_shared<VQTransparentWindowController>();
    s.inPass([&] { c->showWindow(); });
    ASSERT_TRUE(c->loadResult().ok()) << c->loadResult().failure;
    struct Step {
        double alpha;
        const char* file;
        int y; // at (36, y): the logo's blue ring or the pentagon's inner face
        int r, g, b;
    };
    for (const Step& step : {Step{1.0, "mac_app_transparent_alpha_1.png", 10, 38, 120, 200},
                             Step{0.5, "mac_app_transparent_alpha_0.5.png", 30, 240, 190, 70}}) {
        SCOPED_TRACE(step.alpha);
        // The view chooses its shape when it draws, so the new alpha needs a redraw asked for in
        // the same pass.
        s.inPass([&] {
            c->window()->setAlpha(step.alpha);
            c->shapeView->setNeedsDisplay();
        });
        QWidget* top = s.backend->widgetFor(*c->window());
        ASSERT_NE(top, nullptr);
        // Qt may keep the opacity in steps of 1/255, so 0.5 can read back as 127/255, about 0.498;
        // hence the tolerance.
        EXPECT_NEAR(top->windowOpacity(), step.alpha, 0.01);
        // A grabbed widget does not carry the window's opacity, so the same colour tolerance
        // serves at alpha 0.5 as at 1.
        const QImage shape = s.picture(*c->shapeView);
        ASSERT_EQ(shape.size(), QSize(72, 72));
        EXPECT_TRUE(near(shape.pixel(36, step.y), step.r, step.g, step.b)) << rgb(shape.pixel(36, step.y));
        // Outside the shape the window is see-through.
        EXPECT_EQ(qAlpha(top->grab().toImage().pixel(1, 1)), 0);
        shots::savePicture(s.window(*c->window()), step.file);
    }
    // The first step keeps the circle the view starts with; the change to the pentagon accounts
    // for the single reset.
    EXPECT_EQ(c->shapeView->shadowResets(), 1);
}

} // namespace
} // namespace vq::app
