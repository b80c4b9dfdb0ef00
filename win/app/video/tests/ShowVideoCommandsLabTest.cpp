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
#include "LiveVideoLabRig.h"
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
using namespace videorig;

namespace {

class LiveVideoCommandsLab : public LiveVideoLabRig {
protected:
    LiveVideoCommandsLab() : LiveVideoLabRig("vq_live_video_cmd_lab") {}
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
    ASSERT_NO_FATAL_FAILURE(StoreCaptureFolder(media_dir));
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
