// The real camera control end to end through the production control host, in the lab's client
// namespace (the control's engine as it ships, whose local-link probe must not leave a namespace
// of the test's own): kamailio as the registrar, the engine rig's sipp camera and the Windows
// camera streamer, all on loopback with free ports and stopped by pid.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineRegistrar.h"
#include "afx/WinApp.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"
#include "netlab/LabSuite.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "shell/SkinWindows.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

using vq::com::host::UiThread;
using vq::peers::CameraScript;

namespace {

class App : public CWinApp {
public:
    App() : CWinApp("control end to end") { SetResources(&SkinDialogTemplates); }
};

class VideoWindow : public CDialog {
public:
    VideoWindow() : CDialog(app::kShowVideoTemplate) {}
    ~VideoWindow() override {
        m_ctl.DestroyControl();
        DetachEventSinks();
    }
    CCtlQORVIpcam m_ctl;
    std::vector<std::pair<LONG, LONG>> exceptions;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, app::kShowVideoControlId, m_ctl); }
    BOOL OnExceptionNotify(LONG code, LONG status, BSTR, BSTR, BSTR, BSTR) {
        exceptions.emplace_back(code, status);
        return TRUE;
    }
    DECLARE_EVENTSINK_MAP()
};

BEGIN_EVENTSINK_MAP(VideoWindow, CDialog)
ON_EVENT(VideoWindow, app::kShowVideoControlId, 201, OnExceptionNotify,
         VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

// The control's first video pane: its first child window.
HWND FirstPane(HWND control) {
    HWND found = nullptr;
    EnumChildWindows(
        control,
        [](HWND hwnd, LPARAM out) -> BOOL {
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

size_t Colours(const vq::gdi::WindowPixels& px) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < px.bgr.size() && seen.size() < 1000; i += 3)
        seen.insert(px.bgr[i] | px.bgr[i + 1] << 8 | px.bgr[i + 2] << 16);
    return seen.size();
}

class ControlEndToEnd : public vq::netlab::LabSuite<> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        vq::com::RegistryTree::Instance().Open(folder.path());
        vq::test::ChildProcess regsvr;
        vq::test::ChildProcess::Options options;
        options.environment = {"XDG_DATA_HOME=" + folder.path()};
        ASSERT_TRUE(regsvr.start({VQ_REGSVR, CTL_MODULE}, options));
        ASSERT_EQ(regsvr.wait(20000), 0);
        vq::com::RegistryTree::Instance().Reload();
        ui = std::make_unique<UiThread>(); // made here: its threads live in the lab's namespace
    }
    void TearDown() override {
        if (ui) {
            ui->Call([&] {
                // The SIP thread ends with the last UnInit, before the module can go.
                if (window) window->m_ctl.UnInit(5000);
                window.reset();
                CoFreeUnusedLibraries();
            });
            ui.reset();
        }
        vq::com::RegistryTree::Instance().Open("");
        unsetenv("VQ_SIP_LOCAL_IP");
    }
    // Waits (bounded) on the test's thread while the UI thread serves the control.
    bool Await(const std::function<bool()>& done, int boundMs) {
        for (int waited = 0; waited < boundMs; waited += 20) {
            bool ok = false;
            ui->Call([&] { ok = done(); });
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    vq::test::TempDir folder{"vq_app_control_e2e"};
    App app;
    std::unique_ptr<UiThread> ui;
    std::unique_ptr<VideoWindow> window;
};

TEST_F(ControlEndToEnd, RegisterInviteDrawByeAndTheCamerasOwnByeReachTheWindow) {
    vq::test::TempDir dir;
    const std::string clip = dir.file("clip.h264");
    ASSERT_TRUE(vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 15, 30, {}}));
    std::vector<vq::peers::EncodedFrame> frames;
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());

    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.acks = 3;
    script.fres = "1";
    script.quality = "4";
    script.bitrate = "256";
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));

    const int kamailioPort = server.kamailio.port();
    ui->Call([&] {
        window = std::make_unique<VideoWindow>();
        ASSERT_TRUE(window->Create(app::kShowVideoTemplate, nullptr));
        CCtlQORVIpcam& c = window->m_ctl;
        ASSERT_NE(c.Site(), nullptr);
        ASSERT_EQ(c.SetDefaultConfigInfo(0, "127.0.0.1", kamailioPort, "127.0.0.1", "", "", 0, "alice", "secret-a", ""),
                  0);
        ASSERT_EQ(c.AddDeviceServiceInfo(1, "camera", "SN0001", "127.0.0.1", kamailioPort, "127.0.0.1", "", "", 0, ""),
                  0);
        ASSERT_EQ(c.Init(320, 240, 5000), 0);
    });
    ASSERT_FALSE(HasFatalFailure());
    const size_t registersBefore = server.seen().size();
    ui->Call([&] { EXPECT_EQ(window->m_ctl.Register("camera", 120, 15000), 0) << server.kamailio.log(); });
    EXPECT_GT(server.seen().size(), registersBefore) << "kamailio saw the REGISTER";

    HWND pane = nullptr;
    vq::gdi::WindowPixels before;
    ui->Call([&] {
        pane = FirstPane(window->m_ctl.GetSafeHwnd());
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &before));
        EXPECT_EQ(window->m_ctl.Invite("camera", 60, 15000), "s=0&f=1&q=4&b=256&v=1&a=1") << server.camera.log();
    });
    ASSERT_NE(pane, nullptr);
    // Bounded: the pane shows the clip's pictures once the streamer's frames are decoded.
    EXPECT_TRUE(Await(
        [&] {
            vq::gdi::WindowPixels now;
            return vq::gdi::CopyWindowPixels(pane, &now) && now.bgr != before.bgr && Colours(now) > 64;
        },
        10000))
        << "the pane never showed a picture";
    EXPECT_TRUE(media.waitVideoSent(10000));
    ui->Call([&] { EXPECT_EQ(window->m_ctl.Bye("camera", 5000), 0); });
    EXPECT_EQ(server.camera.wait(20), 0) << "sipp saw our BYE\n" << server.camera.log();
    EXPECT_GE(server.camera.receivedRequests("BYE"), 1);

    // The camera ends the next call itself: the window hears 201 (-2).
    script.hangup = "camera";
    script.hangupMs = 500;
    server.camera.stop(); // the ended run is reaped, so that the camera can run again on its port
    ASSERT_TRUE(server.camera.start("engine_camera_call", script)) << server.camera.log();
    ui->Call([&] { EXPECT_EQ(window->m_ctl.Invite("camera", 60, 15000), "s=0&f=1&q=4&b=256&v=1&a=1"); });
    EXPECT_TRUE(Await(
        [&] {
            for (const auto& e : window->exceptions)
                if (e.first == app::kExceptionCameraBye) return true;
            return false;
        },
        10000))
        << server.camera.log();
    EXPECT_EQ(server.camera.wait(20), 0) << server.camera.log();
    media.stop();
    ui->Call([&] { EXPECT_EQ(window->m_ctl.UnInit(5000), 0); });
}

} // namespace
