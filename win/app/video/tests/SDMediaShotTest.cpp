// The SD-card media window as a person sees it, shown on an X server of its own (Xvfb) through the
// model's mirror and grabbed back, over the fake control: the two alarm folders, the motion folder
// opened on two days and a day on its files, with a "More" row; the mirror's layout matching the
// skin's. The picture is written to <build>/ui-shots/SDMediaShot/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <set>

#include "PictureShotRig.h"
#include "SDMediaRig.h"
#include "ShotCheck.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"

namespace videotest {
namespace {

namespace shots = vq::ui::qt::shots;

using videorig::ColoursIn;

class SDMediaShot : public MediaTest {};

TEST_F(SDMediaShot, TheRecordingsTreeOnTheXServer) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800);
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    CSDMediaWnd& w = Open(CloudCamera());
    Answers({Answer(1, {"1&2013-9-16", "1&2013-9-17"}), Answer(0, {"0&10H.5M.3S.avi", "0&11H.20M.0S.avi"})});
    Notify("itemclick", Folder(0));
    Notify("itemclick", Folder(0)->children.at(0).get());
    ASSERT_EQ(Folder(0)->children.at(0)->children.size(), 3u);
    mirror->sync();
    // Where the screen shows all of it.
    ::SetWindowPos(w.m_hWnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    mirror->sync();
    vq::ui::Window* win = mirror->windowFor(w.GetSafeHwnd());
    ASSERT_NE(win, nullptr);
    QImage shown;
    {
        vq::ui::qt::QtBackend backend(uiApp);
        for (int i = 0; i < 5; ++i) {
            loop->runReady();
            Pump();
            QApplication::processEvents();
        }
        shots::settle(300);
        EXPECT_EQ(shots::layoutMismatches(backend, *win), std::vector<std::string>{});
        shown = shots::grab(backend, *win);
    }
    EXPECT_EQ(shown.width(), 862);
    EXPECT_EQ(shown.height(), 600);
    // The caption band and the list's rows drawn.
    EXPECT_GT(ColoursIn(shown, w.GetSkinWindow()->GetManager().FindControl("PanelTitle")->GetPos(), 1), 4u);
    EXPECT_GT(ColoursIn(shown, w.List()->GetPos(), 1), 4u);
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/SDMediaShot";
    QDir().mkpath(dir);
    EXPECT_TRUE(shown.save(dir + "/tree.png"));
    w.SendMessage(WM_CLOSE);
    Pump();
    mirror->sync();
    mirror.reset();
}

} // namespace
} // namespace videotest
