// The prompt as a person sees it: mirrored into a real window by the Qt backend on an X server of
// its own (Xvfb), its text drawn; the picture is written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <set>

#include "AppRig.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

TEST(PromptShot, ThePromptShowsItsTextInARealWindowAndGoesWithIt) {
    ASSERT_TRUE(ui::qt::shots::openTestDisplay());
    test::AppRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model);
    rig.loop->post([] { showPromptMessage("kIpcamOpenTermDeviceFail"); }); // one pass, mirrored at its end
    rig.loop->runReady();
    QApplication::processEvents();
    ASSERT_EQ(rig.model.orderedWindows().size(), 1u);
    ui::Window* w = rig.model.orderedWindows()[0];
    QPointer<QWidget> top = backend->widgetFor(*w);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    auto* message = dynamic_cast<QLabel*>(backend->widgetFor(*w->findView("message")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "The camera could not be opened.");
    const QImage shot = top->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(300, 80));
    // The text is drawn: the message's box holds more than one colour.
    const QImage box = message->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            colours.insert(box.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/mac_app_prompt.png"));
    }
    rig.loop->runForSec(2.26);
    QApplication::processEvents();
    EXPECT_TRUE(rig.model.windows().empty());
    // The window went in the pass that closed it, and its journal entries with it; the mirror
    // drops its widget at the next sync.
    backend->syncAll();
    EXPECT_TRUE(top.isNull()); // its window went with the model's
    backend.reset();
}

} // namespace
} // namespace vq::app
