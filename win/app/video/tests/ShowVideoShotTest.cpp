// The live video window as a person sees it, shown on an X server of its own (Xvfb) through the
// model's mirror and grabbed back: each size mode over the fake control (the mirror's layout
// matching the skin's, the window the size its mode gives), and, in the lab's client namespace, a
// LAN window over the real control showing the Windows camera streamer's pictures in its video
// panel. The pictures are written to <build>/ui-shots/LiveVideoShot/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <chrono>
#include <set>
#include <thread>

#include "ControlHomeRig.h"
#include "PictureShotRig.h"
#include "ShotCheck.h"
#include "ShowVideoRig.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "netlab/LabSuite.h"
#include "testsupport/ChildProcess.h"
#include "ui/Application.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"
#include "video/WarningPop.h"

namespace videotest {
namespace {

namespace shots = vq::ui::qt::shots;

QString ShotDir() {
    // The base folder is fixed when the tests are built. mkpath makes missing parents as well and
    // accepts a folder that is already there.
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/LiveVideoShot";
    QDir().mkpath(dir);
    return dir;
}

using videorig::ColoursIn;

// The separate name gives these tests a suite of their own, while the fixture stays that of
// VideoTest.
class LiveVideoShot : public VideoTest {};

TEST_F(LiveVideoShot, EachSizeModeOnTheXServer) {
    std::string why;
    // Without a display there is nothing to grab, so the test is skipped and not failed.
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    // The screen has to hold the largest window below, which is 1072 by 580.
    W32SetScreenSize(1280, 800);
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    // The mirror copies the W32 windows into uiApp's windows when sync is called, so each change
    // made on the W32 side needs a sync before it is looked at.
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    // Set before the first Open, because prepare runs while the control is being made. It replaces
    // the default Invite answer, which has f=1, with one that has f=2.
    host.prepare = [](vq::apptest::FakeControl& c) { c.setDefaultText(Dispid("Invite"), "s=0&f=2&q=3&b=256&v=1&a=0"); };
    // The sizes are written as sums of their parts so that a wrong one can be traced: 646 + 2 +
    // 214 is 862 wide, 856 + 2 + 214 is 1072, and 30 + 24 + 40 + 484 + 2 is 580 high. The two
    // small modes come to 326 by 276.
    const struct {
        const char *model, *button, *file;
        int width, height;
        bool right;
    } modes[] = {{"ZEP6710", "BtnEnlarge", "standard.png", 646 + 2 + 214, 30 + 24 + 40 + 484 + 2, true},
                 {"ZEP6930", "BtnEnlarge", "standard-720p.png", 856 + 2 + 214, 30 + 24 + 40 + 484 + 2, true},
                 {"ZEP6710", "BtnOriginal", "native-qvga.png", 324 + 2, 30 + 244 + 2, false},
                 {"ZEP6710", "BtnReduce", "small.png", 324 + 2, 30 + 244 + 2, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.file);
        // Each mode gets a new window, so nothing carries over from the button pressed before.
        CShowVideo& w = Open(CloudCamera(m.model, "1.2.0"), true);
        Pump();
        Click(m.button);
        mirror->sync();
        vq::ui::Window* win = mirror->windowFor(w.GetSafeHwnd());
        ASSERT_NE(win, nullptr);
        ASSERT_NE(w.m_pSurface, nullptr) << "the video panel shows the control";
        // The fake control draws nothing: its empty surface is left out of the layout's pictures.
        w.m_pSurface->setSurface(nullptr);
        // The surface is detached first and then cleared, so no old picture is left in the view.
        w.m_pSurface->clear();
        QImage shown;
        {
            // The backend lives in this block alone, so it is gone before the window it draws is
            // closed.
            vq::ui::qt::QtBackend backend(uiApp);
            // Three queues are involved: the loop, the W32 messages and Qt's events. Work in one
            // can post to another, so a few rounds are run instead of one.
            for (int i = 0; i < 5; ++i) {
                loop->runReady();
                Pump();
                QApplication::processEvents();
            }
            shots::settle(300);
            // Comparing with an empty list, and not just its size, makes a failure print the
            // mismatches themselves.
            EXPECT_EQ(shots::layoutMismatches(backend, *win), std::vector<std::string>{});
            shown = shots::grab(backend, *win);
        }
        EXPECT_EQ(shown.width(), m.width);
        EXPECT_EQ(shown.height(), m.height);
        // The panels each mode shows, and the caption band drawn (its text and buttons).
        EXPECT_GT(ColoursIn(shown, w.Control("PanelTitle")->GetPos(), 1), 4u);
        EXPECT_EQ(w.Control("PanelRightControl")->IsVisible(), m.right);
        // The height stands in for the mode: 580 is above 400 and shows the info bar, 276 is below
        // and does not.
        EXPECT_EQ(w.Control("PanelInfoBar")->IsVisible(), m.height > 400);
        EXPECT_TRUE(shown.save(ShotDir() + "/" + m.file));
        // The window deletes itself on closing, so the pointer is dropped at once, and the sync
        // lets the mirror notice that the window has gone.
        w.SendMessage(WM_CLOSE);
        Pump();
        window = nullptr;
        mirror->sync();
    }
    mirror.reset();
}

// The packet-loss pop-up placed over the right panel of a Standard window: both windows grabbed and
// put together where they stand on the screen.
TEST_F(LiveVideoShot, TheWarningPopupOverTheRightPanel) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800);
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    CShowVideo& w = Open(CloudCamera("ZEP6710", "1.2.0"), true);
    Pump();
    Click("BtnEnlarge");
    // The option has to be on before ShowLossPopup is called. The pop-up is asked for directly, so
    // no packets have to be lost.
    w.m_settings.options.enableShowWarningPop = true;
    w.ShowLossPopup(true);
    ASSERT_TRUE(w.IsLossPopupShown());
    mirror->sync();
    vq::ui::Window* win = mirror->windowFor(w.GetSafeHwnd());
    // The pop-up is a window of its own with its own mirror window, which is why it is looked up
    // and grabbed separately.
    vq::ui::Window* pop = mirror->windowFor(w.m_pLostPacketPop->GetSafeHwnd());
    ASSERT_NE(win, nullptr);
    ASSERT_NE(pop, nullptr);
    w.m_pSurface->setSurface(nullptr);
    w.m_pSurface->clear();
    QImage main, over;
    {
        vq::ui::qt::QtBackend backend(uiApp);
        for (int i = 0; i < 5; ++i) {
            loop->runReady();
            Pump();
            QApplication::processEvents();
        }
        shots::settle(300);
        // Just the pop-up's layout is compared here; the main window's layout is covered by the
        // test of the size modes.
        EXPECT_EQ(shots::layoutMismatches(backend, *pop), std::vector<std::string>{});
        main = shots::grab(backend, *win);
        over = shots::grab(backend, *pop);
    }
    RECT rw{}, rp{};
    ::GetWindowRect(w.GetSafeHwnd(), &rw);
    ::GetWindowRect(w.m_pLostPacketPop->GetSafeHwnd(), &rp);
    // The anchor is measured from the window's own corner, so the screen positions below are
    // turned into offsets from rw before they are compared.
    const RECT anchor = w.Control("HorUI3")->GetPos();
    const POINT at = app::WarningPopOrigin(anchor, {rp.right - rp.left, rp.bottom - rp.top});
    EXPECT_EQ(rp.left - rw.left, at.x);
    EXPECT_EQ(rp.top - rw.top, at.y);
    // This check does not lean on WarningPopOrigin, so a mistake in that function would still be
    // caught here.
    EXPECT_EQ(rp.bottom - rw.top, anchor.top) << "the bottom on HorUI3's top edge";
    EXPECT_EQ(over.width(), rp.right - rp.left);
    EXPECT_GT(ColoursIn(over, {0, 0, over.width(), over.height()}, 1), 4u) << "the pop-up's skin drawn";
    // The canvas is the smallest rectangle holding both windows. If the window starts at x 200 and
    // the pop-up at 180, the canvas starts at 180, the window is drawn at 20 and the pop-up at 0.
    const int left = std::min(rw.left, rp.left), top = std::min(rw.top, rp.top);
    QImage together(std::max(rw.right, rp.right) - left, std::max(rw.bottom, rp.bottom) - top, QImage::Format_RGB32);
    // A new QImage has undefined contents, so the parts that neither window covers have to be
    // filled.
    together.fill(Qt::black);
    {
        QPainter painter(&together);
        painter.drawImage(rw.left - left, rw.top - top, main);
        // Drawn second, so that it lies over the window as it does on the screen.
        painter.drawImage(rp.left - left, rp.top - top, over);
    }
    EXPECT_TRUE(together.save(ShotDir() + "/warning-pop.png"));
    w.SendMessage(WM_CLOSE);
    Pump();
    window = nullptr;
    mirror->sync();
    mirror.reset();
}

// ---- The real control's pictures -----------------------------------------------------------------------------
class LiveVideoPictureShot : public vq::netlab::LabSuite<> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        // The base may skip or fail, and its return does not end this function. Going on would set
        // up the control for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) return;
        // The control's home is opened before the apartment is made, and TearDown undoes the two
        // in the opposite order.
        ASSERT_NO_FATAL_FAILURE(videorig::OpenControlHome(folder.path()));
        apartment = std::make_unique<vq::com::host::Apartment>();
    }
    void TearDown() override {
        // Unused COM libraries are released while the apartment still exists. TearDown also runs
        // after a skipped SetUp, where apartment is null and reset does nothing.
        CoFreeUnusedLibraries();
        apartment.reset();
        videorig::CloseControlHome();
    }
    vq::test::TempDir folder{"vq_live_video_shot"};
    skinapp::App app;
    std::unique_ptr<vq::com::host::Apartment> apartment;
};

TEST_F(LiveVideoPictureShot, TheVideoPanelShowsTheStreamersPicture) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800);
    videorig::ClipCall call;
    // The clip is 320 by 240 in H.264. Start may fail fatally inside the helper, and the macro
    // then ends the test here.
    ASSERT_NO_FATAL_FAILURE(call.Start({vq::peers::Codec::H264, 320, 240, 15, 60, {}}));
    vq::peers::SippCamera& camera = call.camera;

    // This fixture does not derive from VideoTest, so the test makes its own loop, entry and
    // window.
    auto loop = vq::ui::Loop::onW32Queue(vq::SystemClock::instance());
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    Entry entry(NewDeviceEntry());
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, name, "Yard");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    entry->port = camera.port();
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    LiveVideoSetup setup;
    // The setup points at the entry without owning it, so entry has to outlive the window.
    setup.entry = entry.get();
    setup.sipAccount = setup.serial = "camera";
    setup.name = "Yard";
    setup.cloud = false;
    setup.localAddress = "127.0.0.1";
    setup.localPort = camera.port();
    // The window is opened directly here and not through a rig's Open, so the test fills in both
    // of the entry's window fields itself.
    entry->videoOpen = 1;
    entry->videoWindow = OpenLiveVideoWindow(nullptr, setup);
    auto* w = static_cast<CShowVideo*>(entry->videoWindow);
    ASSERT_NE(w, nullptr);
    // Checked with no waiting in between, so the call has to be up by the time the window has been
    // opened.
    EXPECT_TRUE(w->IsConnected()) << camera.log();
    ASSERT_NE(w->m_pSurface, nullptr);
    // The panel's rectangle is used twice: to grab the picture and to count the colours inside it.
    const RECT video = w->Control("PanelVideo")->GetPos();
    QImage shown;
    {
        vq::ui::qt::QtBackend backend(uiApp);
        mirror->sync();
        vq::ui::Window* win = mirror->windowFor(w->GetSafeHwnd());
        ASSERT_NE(win, nullptr);
        // The backend has to be alive while the picture is awaited, so the grab is made inside the
        // block and just the image leaves it.
        shown = videorig::GrabStreamPicture(*loop, backend, *win, *w->m_pSurface, video);
    }
    // More than 64 colours can come from a real picture but not from a plain panel. The message
    // adds the surface's copy count and frame size, which help to tell missing frames from frames
    // that were not drawn.
    EXPECT_GT(ColoursIn(shown, video), 64u)
        << "the video panel never showed a picture; copies " << w->m_pSurface->copies() << ", surface "
        << w->m_pSurface->surface() << ", frame " << w->m_pSurface->frame().width << "x"
        << w->m_pSurface->frame().height;
    EXPECT_TRUE(shown.save(ShotDir() + "/picture.png"));
    // The call is ended before the window closes, so that sipp gets its BYE and can finish with 0
    // below. After the close w is no longer valid, so the entry is checked instead.
    w->OnCloseVideo();
    w->SendMessage(WM_CLOSE);
    skinapp::Pump();
    EXPECT_EQ(entry->videoWindow, nullptr);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    call.media.stop();
    mirror.reset();
}

} // namespace
} // namespace videotest
