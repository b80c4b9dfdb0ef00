// The player surface's pane in real windows: a test dialog hosting the control through a surface
// view on an X server (Xvfb), frames of an ffmpeg-made clip rendered by the surface, a double click
// from xdotool into full screen (the pane under the desktop window becomes a model window at the
// screen size) and Escape back; the model follows each, and both looks match their references.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "ShotCheck.h"
#include "SurfaceRig.h"
#include "foundation/Clock.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Xvfb.h"
#include "ui/Application.h"
#include "ui/controls/Controls.h"
#include "ui/controls/DesktopSurfaces.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"

using namespace vq;
using namespace vq::ui;
using vq::peers::ClipOptions;
using vq::peers::Codec;
using vq::peers::EncodedFrame;

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

std::vector<EncodedFrame> clipFrames(const ClipOptions& options) {
    vq::peers::TempDir dir;
    const std::string path = dir.file("clip.h264");
    std::vector<EncodedFrame> frames;
    if (!vq::peers::makeVideoClip(path, options) || !vq::peers::readFrames(path, frames)) frames.clear();
    return frames;
}

QImage framebufferOf(HWND hwnd) {
    vq::gdi::WindowPixels px;
    if (!vq::gdi::CopyWindowComposited(hwnd, &px)) return {};
    return QImage(px.bgr.data(), px.width, px.height, px.width * 3, QImage::Format_BGR888)
        .convertToFormat(QImage::Format_RGB32);
}

QImage partOf(const QImage& shot, View& v) {
    const Point o = v.convertToWindow({0, 0});
    const Rect b = v.bounds();
    return shot.copy(int(o.x), int(o.y), int(b.width), int(b.height)).convertToFormat(QImage::Format_RGB32);
}

std::string testName() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The Windows side's UI thread: the model's loop on the thread's W32 queue (so the control's and
// the panes' messages are served), its waits running Qt's events, and the mirror.
struct PaneRig {
    PaneRig() : loop(Loop::onW32Queue(SystemClock::instance())), app(*loop) {
        waiter.installOnW32Queue();
        backend = std::make_unique<qt::QtBackend>(app);
        desktop = std::make_unique<DesktopSurfaces>(app);
    }
    ~PaneRig() {
        desktop.reset();
        backend.reset();
        qt::QtWaiter::removeFromW32Queue();
    }
    // Runs the loop (Qt's events with it) until done() or the bound.
    bool runUntil(const std::function<bool()>& done, double sec = 10) { return loop->runUntil(done, sec); }
    void run(double sec) { loop->runForSec(sec); }
    // xdotool with the loop running meanwhile.
    int xdo(const std::vector<std::string>& args) {
        vq::test::ChildProcess p;
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!p.start(argv)) return -1;
        int code = -1;
        runUntil([&] { return (code = p.wait(0)) >= 0; }, 20);
        if (code < 0) p.stop();
        return code;
    }
    std::unique_ptr<Loop> loop;
    Application app;
    qt::QtWaiter waiter;
    std::unique_ptr<qt::QtBackend> backend;
    std::unique_ptr<DesktopSurfaces> desktop;
};

std::vector<std::string> at(Window& w, View& v) {
    const Rect b = v.bounds();
    const Point p = w.convertToScreen(v.convertToWindow({b.width / 2, b.height / 2}));
    return {std::to_string(int(p.x)), std::to_string(int(p.y))};
}

TEST(PaneShots, ADialogsPaneGoesFullScreenOnADoubleClickAndBackOnEscape) {
    std::string why;
    if (!qt::shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    if (!vq::test::ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(W32SetScreenSize(kScreenWidth, kScreenHeight));
    const auto frames = clipFrames({Codec::H264, 352, 288, 3, 3, {}});
    ASSERT_EQ(frames.size(), 3u);

    PaneRig ui;
    test::SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(352, 288, 1, false));
    auto decodeInto = [&](const EncodedFrame& frame) {
        int32_t w = 0, h = 0;
        rig.surface->GetPaneSize(&w, &h);
        if (rig.decoders[0]) UnInitVDecode(rig.decoders[0]);
        rig.decoders[0] = InitVDecode(VDEC_CODEC_H264, w, h, VDEC_FORMAT_YUV420P);
        ASSERT_NE(rig.decoders[0], nullptr);
        rig.state().decoderWidth = w;
        rig.state().decoderHeight = h;
        rig.state().decoderReady = 1;
        test::AppendFrame(rig.lists[0], frame.data, 0, 0);
        rig.surface->VisitPanes(1);
        ASSERT_EQ(ListGetCount(rig.lists[0]), 0);
    };
    ASSERT_NO_FATAL_FAILURE(decodeInto(frames[0]));
    const HWND control = rig.control.m_hWnd, pane = rig.surface->Pane(0)->m_hWnd;

    // The test dialog: a caption, the control in a surface view, a button.
    Window dialog("cameraDialog", Rect{60, 40, 400, 400}, Titled | Closable);
    dialog.setTitle("Camera");
    auto caption = std::make_shared<Label>("caption", Rect{16, 12, 300, 20});
    caption->setText("Front door");
    auto video = std::make_shared<SurfaceView>("video", Rect{24, 40, 352, 288});
    auto close = std::make_shared<Button>("close", Rect{296, 340, 80, 28});
    close->setTitle("Close");
    dialog.contentView().addSubview(caption);
    dialog.contentView().addSubview(video);
    dialog.contentView().addSubview(close);
    video->setSurface(control);
    dialog.makeKeyAndOrderFront();
    ui.app.endPass();
    ui.run(0.3);

    qt::shots::Shot s = qt::shots::takeShot(*ui.backend, dialog, testName(), "pane-dialog", VQ_UI_EXPECTED_DIR);
    EXPECT_TRUE(s.failure.empty()) << s.failure;
    EXPECT_GE(qt::shots::psnr(partOf(s.picture, *video), framebufferOf(control)), 35.0);

    // A person's double click on the pane: through Qt, the model, the surface view and the input
    // bridge to the pane, whose control goes full screen.
    const auto point = at(dialog, *video);
    ASSERT_EQ(ui.xdo({"mousemove", "--sync", point[0], point[1], "click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_TRUE(ui.runUntil([&] { return rig.surface->InFullScreen() && ui.desktop->windowFor(pane); }))
        << "toggles " << rig.control.toggles;
    EXPECT_EQ(rig.control.toggles, 1);
    EXPECT_EQ(GetParent(pane), GetDesktopWindow());
    Window* full = ui.desktop->windowFor(pane);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->frame(), (Rect{0, 0, kScreenWidth, kScreenHeight}));
    EXPECT_TRUE(full->isKey());
    // The control's Init makes the decoder again at the full-screen size; the next frame shows.
    ASSERT_NO_FATAL_FAILURE(decodeInto(frames[0]));
    ui.run(0.3);
    s = qt::shots::takeShot(*ui.backend, *full, testName(), "pane-fullscreen", VQ_UI_EXPECTED_DIR);
    EXPECT_TRUE(s.failure.empty()) << s.failure;
    EXPECT_GE(qt::shots::psnr(s.picture, framebufferOf(pane)), 35.0);

    // Escape: a key of the full-screen window, handed to the pane, which asks to go back.
    ASSERT_EQ(ui.xdo({"key", "Escape"}), 0);
    ASSERT_TRUE(ui.runUntil([&] { return !rig.surface->InFullScreen() && ui.desktop->count() == 0; }))
        << "toggles " << rig.control.toggles;
    EXPECT_EQ(rig.control.toggles, 2);
    EXPECT_EQ(GetParent(pane), control);
    EXPECT_TRUE(dialog.isVisible());
    video.reset();
    ASSERT_TRUE(W32SetScreenSize(1920, 1080));
}

} // namespace
