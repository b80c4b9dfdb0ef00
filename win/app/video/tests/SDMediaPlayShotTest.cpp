// The SD-card window playing a file, shown on an X server of its own (Xvfb) through the model's
// mirror and grabbed back: the real control on loopback calls the engine rig's sipp camera back to
// back for the file and the camera streamer's pictures fill the video panel. The picture is written
// to <build>/ui-shots/SDMediaShot/playing.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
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
#include "testsupport/ChildProcess.h"
#include "ui/Application.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"
#include "video/SDMediaWnd.h"

namespace videotest {
namespace {

namespace shots = vq::ui::qt::shots;

using videorig::ColoursIn;

// The window lives on the test's own thread here, so messages are handled only when the test pumps
// them or a call does so itself.
class MediaPlayShot : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        ASSERT_NO_FATAL_FAILURE(videorig::OpenControlHome(folder.path()));
        apartment = std::make_unique<vq::com::host::Apartment>();
    }
    void TearDown() override {
        // Libraries are released while the apartment still exists, and the control home closes
        // only after both.
        CoFreeUnusedLibraries();
        apartment.reset();
        videorig::CloseControlHome();
    }
    // Members are destroyed in reverse order, so the folder is the last to go.
    vq::test::TempDir folder{"vq_sd_media_play_shot"};
    skinapp::App app;
    std::unique_ptr<vq::com::host::Apartment> apartment;
};

TEST_F(MediaPlayShot, TheVideoPanelShowsThePlayedFile) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800);
    const char* const file = "/MotionFiredEvents/2013-9-16/10H.5M.3S.avi";
    // The script is filled in before Start. The path must equal the one played later, as the end
    // of the test compares it with what the camera captured.
    videorig::ClipCall call;
    call.script.ptime = "0";
    call.script.mediaFile = file;
    ASSERT_NO_FATAL_FAILURE(call.Start({vq::peers::Codec::H264, 320, 240, 60, 15, {}}));
    vq::peers::SippCamera& camera = call.camera;

    auto loop = vq::ui::Loop::onW32Queue(vq::SystemClock::instance());
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    // The entry leads straight to the camera's loopback port, with no registrar between. Its name
    // and serial reappear in the caption as " Yard[SN0003]".
    Entry entry(NewDeviceEntry());
    VQ_ENTRY_TEXT(*entry, serial, "SN0003");
    VQ_ENTRY_TEXT(*entry, name, "Yard");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6930");
    VQ_ENTRY_TEXT(*entry, firmwareVersion, "1.2.0");
    entry->port = camera.port();
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    MediaSetup setup;
    setup.entry = entry.get();
    setup.cloud = false;
    setup.localAddress = "127.0.0.1";
    setup.localPort = camera.port();
    entry->mediaOpen = 1;
    entry->mediaWindow = OpenSDMediaWindow(nullptr, setup);
    auto* w = static_cast<CSDMediaWnd*>(entry->mediaWindow);
    ASSERT_NE(w, nullptr);
    ::SetWindowPos(w->m_hWnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    skinapp::Pump();
    ASSERT_EQ(w->PlayMediaFile(file, "09/16/13 10:05:03"), 0);
    EXPECT_TRUE(w->IsPlaying()) << camera.log();
    ASSERT_NE(w->m_pSurface, nullptr);
    // The panel's rectangle is taken once and serves both the grab and the colour count, so the
    // two look at the same area.
    const RECT video = w->Control("PanelVideo")->GetPos();
    QImage shown;
    {
        vq::ui::qt::QtBackend backend(uiApp);
        // The sync comes before the lookup so that the mirror has taken in the window opened
        // above. The backend lives only in this block and is gone before the window closes.
        mirror->sync();
        vq::ui::Window* win = mirror->windowFor(w->GetSafeHwnd());
        ASSERT_NE(win, nullptr);
        shown = videorig::GrabStreamPicture(*loop, backend, *win, *w->m_pSurface, video);
        EXPECT_EQ(shots::layoutMismatches(backend, *win), std::vector<std::string>{});
    }
    // An evenly painted panel has few colours, so more than 64 within the rectangle shows that a
    // picture arrived.
    EXPECT_GT(ColoursIn(shown, video), 64u)
        << "the video panel never showed a picture; copies " << w->m_pSurface->copies() << ", frame "
        << w->m_pSurface->frame().width << "x" << w->m_pSurface->frame().height;
    EXPECT_EQ(w->Control("TxtCaption")->GetText(), " Yard[SN0003] 09/16/13 10:05:03");
    const QString shotDir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/SDMediaShot";
    // Saving an image does not create folders, so the path is made first.
    QDir().mkpath(shotDir);
    EXPECT_TRUE(shown.save(shotDir + "/playing.png"));
    // The play is stopped before the window closes, and the pump then handles what the close left
    // queued before the entry is checked.
    w->StopPlay(0);
    w->SendMessage(WM_CLOSE);
    skinapp::Pump();
    EXPECT_EQ(entry->mediaWindow, nullptr);
    // The captured values are read after sipp has ended, and the streamer is stopped only after
    // that.
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    EXPECT_EQ(camera.captured()["mfile"], file);
    call.media.stop();
    // The mirror goes first, while the entry, the application and the loop still exist.
    mirror.reset();
}

} // namespace
} // namespace videotest
