// The live video window's commands over the real camera control in the lab's client namespace:
// the engine rig's sipp camera and the Windows camera streamer on loopback, stopped by pid. Pan
// and preset buttons reach the camera as the control's INFO bodies in the call; a recording split
// once leaves two AVI files of the stream in the capture folder and a snapshot a JPEG of the pane.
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
#include "lists/AuthVideoEncrypt.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "netlab/LabSuite.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/services/Strings.h"
#include "video/ProgramSettingsStore.h"
#include "video/ShowVideo.h"

using vq::com::host::UiThread;
using vq::peers::CameraScript;

namespace {

class App : public CWinApp {
public:
    App() : CWinApp("live video lab") { SetResources(&SkinDialogTemplates); }
};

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

std::vector<CAuthVideoEncrypt*> Prompts() {
    std::vector<CAuthVideoEncrypt*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* p = dynamic_cast<CAuthVideoEncrypt*>(CWnd::FromHandlePermanent(hwnd)))
                reinterpret_cast<std::vector<CAuthVideoEncrypt*>*>(out)->push_back(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};

class LiveVideoCommandsLab : public vq::netlab::LabSuite<> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        vq::com::RegistryTree::Instance().Open(folder.path());
        vq::test::ChildProcess regsvr;
        vq::test::ChildProcess::Options options;
        options.environment = {"XDG_DATA_HOME=" + folder.path()};
        ASSERT_TRUE(regsvr.start({VQ_REGSVR, CTL_MODULE}, options));
        ASSERT_EQ(regsvr.wait(20000), 0);
        vq::com::RegistryTree::Instance().Reload();
        UseSkinArchive(APP_PROGRAM_DIR);
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = "t" + std::to_string(id);
        SetResourceStrings(strings);
        entry.reset(NewDeviceEntry());
        ui = std::make_unique<UiThread>();
    }
    void TearDown() override {
        if (ui) {
            ui->Call([&] {
                for (CAuthVideoEncrypt* p : Prompts())
                    p->DestroyWindow();
                // The SIP thread ends with the last UnInit, before the module can go.
                if (entry && entry->videoWindow) entry->videoWindow->SendMessage(WM_CLOSE);
                CoFreeUnusedLibraries();
            });
            ui.reset();
        }
        EXPECT_FALSE(entry && entry->videoWindow) << "the window never went";
        app::Session() = app::CloudSession{};
        SetResourceStrings(nullptr);
        vq::com::RegistryTree::Instance().Open("");
        unsetenv("VQ_SIP_LOCAL_IP");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    bool Await(const std::function<bool()>& done, int boundMs) {
        for (int waited = 0; waited < boundMs; waited += 20) {
            bool ok = false;
            ui->Call([&] { ok = done(); });
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    CShowVideo* Window() const { return entry ? static_cast<CShowVideo*>(entry->videoWindow) : nullptr; }
    // Opens the window as the device windows do, on the UI thread.
    void Open(bool cloud) {
        ui->Call([&] {
            LiveVideoSetup setup;
            setup.entry = entry.get();
            setup.sipAccount = cloud ? entry->account : entry->serial;
            setup.name = entry->name;
            setup.serial = entry->serial;
            setup.cloud = cloud;
            setup.localAddress = entry->address;
            setup.localPort = entry->port;
            entry->videoOpen = 1;
            entry->videoWindow = OpenLiveVideoWindow(nullptr, setup);
        });
        ASSERT_NE(Window(), nullptr);
    }
    // The pane shows a picture other than the one it had (bounded).
    bool PaneShowsPictures(const vq::gdi::WindowPixels& before) {
        return Await(
            [&] {
                HWND pane = FirstPane(Window()->m_ctl.GetSafeHwnd());
                vq::gdi::WindowPixels now;
                return pane && vq::gdi::CopyWindowPixels(pane, &now) && now.bgr != before.bgr && Colours(now) > 64;
            },
            10000);
    }
    vq::gdi::WindowPixels PaneNow() {
        vq::gdi::WindowPixels px;
        ui->Call([&] { vq::gdi::CopyWindowPixels(FirstPane(Window()->m_ctl.GetSafeHwnd()), &px); });
        return px;
    }
    void TypeKey(const std::string& key) {
        ASSERT_TRUE(Await([] { return Prompts().size() == 1; }, 5000)) << "the key prompt did not open";
        ui->Call([&] {
            CAuthVideoEncrypt* p = Prompts()[0];
            p->Control("EdtVideoRTPKey")->SetText(key);
            p->SendMessage(WM_COMMAND, IDOK, 0);
        });
    }
    bool MakeClip() {
        const std::string clip = dir.file("clip.h264");
        return vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 15, 30, {}}) &&
               vq::peers::readFrames(clip, frames);
    }

    vq::test::TempDir folder{"vq_live_video_cmd_lab"};
    vq::test::TempDir dir;
    App app;
    std::unique_ptr<UiThread> ui;
    std::unique_ptr<DeviceEntry, EntryDeleter> entry;
    std::vector<vq::peers::EncodedFrame> frames;
};

// The last INFO body sipp logged holds every part (bounded).
bool LastInfoHas(const vq::peers::SippCamera& camera, const std::vector<std::string>& parts, std::string& body) {
    for (int turn = 0; turn < 200; ++turn) {
        body = camera.captured()["info_body"];
        bool all = true;
        for (const std::string& p : parts)
            all = all && body.find(p) != std::string::npos;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST_F(LiveVideoCommandsLab, PanPresetRecordingSplitAndSnapshotReachTheCameraAndTheCaptureFolder) {
    // Long enough to stream through the snapshot and the recording.
    const std::string clip = dir.file("long.h264");
    ASSERT_TRUE(vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 150, 10, {}}));
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    // Paced at 40 ms a frame, so that pictures keep coming while the commands run.
    vq::peers::WinCameraOptions o;
    size_t datagrams = 0;
    for (const auto& f : frames)
        datagrams += (f.data.size() + o.video.maxPayload - 1) / o.video.maxPayload;
    o.video.gapUs = int(40000.0 * double(frames.size()) / double(datagrams));
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::peers::SippCamera camera;
    CameraScript script;
    script.acks = 3;
    script.framesize = "320-240";
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));
    // The capture folders and a record length; no hint boxes.
    const std::string media_dir = folder.path() + "/capture";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(app::WriteFolderSettings(media_dir + "/", 10, 0));
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, name, "Yard");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6930");
    VQ_ENTRY_TEXT(*entry, firmwareVersion, "1.0.0");
    VQ_ENTRY_TEXT(*entry, hwCaps, "0xFFFFFFFF");
    entry->port = camera.port();
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    VQ_ENTRY_TEXT(entry->adminCredentials, password, "admin-pw");
    Open(false);
    ASSERT_FALSE(HasFatalFailure());
    CShowVideo* w = Window();
    int second = 0;
    ui->Call([&] {
        ASSERT_TRUE(w->IsConnected()) << camera.log();
        EXPECT_TRUE(w->m_gates.ptzEx);
        // Each name a second later than the one before.
        w->m_localTime = [&second] {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mday = 2;
            t.tm_sec = second++;
            return t;
        };
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PaneShowsPictures({})) << "the pane never showed a picture";

    std::string body;
    ui->Call([&] { w->RunCommand("BtnPanLeft"); });
    EXPECT_TRUE(LastInfoHas(camera, {"<action>left</action>", "<speed>3</speed>", "<value>3</value>"}, body))
        << body << camera.log();
    ui->Call([&] { w->RunCommand("BtnPreset2"); });
    EXPECT_TRUE(LastInfoHas(camera, {"<action>GoToPreset</action>", "<speed>3</speed>", "<value>2</value>"}, body))
        << body;

    // A snapshot of the pane: the display thread writes it with the next picture shown.
    RECT pane{};
    ui->Call([&] {
        ::GetClientRect(FirstPane(w->m_ctl.GetSafeHwnd()), &pane);
        w->RunCommand("BtnSnap");
    });

    // A recording split once: two files.
    ui->Call([&] {
        w->RunCommand("BtnRec");
        EXPECT_TRUE(w->m_bRecording);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ui->Call([&] { w->SplitRecording(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ui->Call([&] {
        w->RunCommand("BtnRecOn");
        EXPECT_FALSE(w->m_bRecording);
    });
    const std::string tagDir = media_dir + "/Capture/Yard[camera]";
    // The display thread writes the picture.
    EXPECT_TRUE(Await([&] { return vq::testmedia::entries(tagDir).size() == 3; }, 5000));
    const std::vector<std::string> files = vq::testmedia::entries(tagDir);
    std::string listed;
    for (const std::string& f : files)
        listed += f + " ";
    ASSERT_EQ(files.size(), 3u) << tagDir << ": " << listed;
    EXPECT_EQ(files[0], "pic-20260102000000.jpg");
    EXPECT_EQ(files[1], "rec-20260102000001.avi");
    EXPECT_EQ(files[2], "rec-20260102000002.avi");
    for (const std::string& avi : {files[1], files[2]}) {
        std::string out;
        ASSERT_TRUE(vq::peers::runCaptured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                            "default=noprint_wrappers=1", tagDir + "/" + avi},
                                           120000, out))
            << out;
        EXPECT_NE(out.find("codec_name=h264"), std::string::npos) << avi << ": " << out;
        EXPECT_NE(out.find("width=320"), std::string::npos) << avi << ": " << out;
        EXPECT_NE(out.find("height=240"), std::string::npos) << avi << ": " << out;
        const size_t at = out.find("nb_read_frames=");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_GT(std::atoi(out.c_str() + at + 15), 0) << avi << ": " << out;
    }
    int jw = 0, jh = 0;
    vq::testmedia::Bytes picture;
    ASSERT_TRUE(vq::testmedia::decodeJpeg(tagDir + "/" + files[0], jw, jh, picture));
    EXPECT_EQ(jw, pane.right - pane.left);
    EXPECT_EQ(jh, pane.bottom - pane.top);

    ui->Call([&] { w->OnCloseVideo(); });
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    media.stop();
}

// A relayed window at 512 kbit/s choosing 720P: one configuration MESSAGE with the width and the
// relay's bandwidth, taken by a sipp camera that checks the body.
TEST_F(LiveVideoCommandsLab, TheRelayFrameSizeChangeIsOneConfigurationMessageWithBothEntries) {
    vq::test::Sipp camera;
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6930");
    VQ_ENTRY_TEXT(*entry, firmwareVersion, "1.2.0");
    entry->port = camera.port();
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    VQ_ENTRY_TEXT(entry->adminCredentials, password, "admin-pw");
    // The camera turns the INVITE down (the window stays without a call), then takes the set message
    // on the same port.
    CameraScript refuse;
    refuse.answer = "486";
    vq::test::Sipp::Run call;
    call.extra = refuse.keyArgs();
    ASSERT_TRUE(camera.startWith("engine_camera_call", call));
    Open(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(camera.wait(20), 0) << camera.log();
    ui->Call([&] { EXPECT_FALSE(Window()->IsConnected()); });
    camera.stop();
    vq::test::Sipp::Run run;
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
    ASSERT_TRUE(camera.startWith("uas_remote_config_set", run)) << camera.log();
    CShowVideo* w = Window();
    ui->Call([&] {
        w->m_nNetMode = 1;
        w->m_nFrameSize = 1;
        w->m_nBitrate = 512;
        w->RefreshPictureControls();
        auto* sizes = dynamic_cast<DuiLib::CComboUI*>(w->Control("ComboFrameSize"));
        ASSERT_NE(sizes, nullptr);
        sizes->SelectItem(0, false);
        w->OnPictureCommand(1);
        EXPECT_EQ(w->m_nFrameSize, 0);
        EXPECT_EQ(w->m_nBitrate, 256);
        EXPECT_EQ(dynamic_cast<DuiLib::CComboUI*>(w->Control("ComboBitrate"))->GetCurSel(), 2);
    });
    ASSERT_EQ(camera.wait(10), 0) << "the camera took one well-formed set message";
    const std::string log = vq::test::readFile(camera.dir() + "/camera.log");
    EXPECT_NE(log.find("set CONFIG_VIDEO_WIDTH=1280 CONFIG_VIDEO_BANDWIDTH=256 = ="), std::string::npos) << log;
}

} // namespace
