// The SD-card media window over the real camera control through the production host, on loopback:
// kamailio as the registrar that relays the control's MESSAGE and INVITE, stund, and the engine
// rig's sipp camera answering the media storage listing or playing a stored file with the Windows
// camera streamer. A click on a folder fetches it and the tree shows what the camera listed; the
// request carried the folder, the first index and the filter. A played file is invited by its
// path, watched until the streamer stops, ended with BYE, and recorded into an AVI ffprobe reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "ControlHomeRig.h"
#include "EngineRegistrar.h"
#include "afx/WinApp.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "shell/CloudLogIn.h"
#include "shell/RememberedLogin.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "video/ProgramSettingsStore.h"
#include "video/SDMediaWnd.h"

using vq::com::host::UiThread;
using vq::peers::CameraScript;
using namespace videorig;

namespace {

class MediaPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        setenv("LC_ALL", "C", 1);
        ASSERT_NO_FATAL_FAILURE(videorig::OpenControlHome(folder.path()));
        entry.reset(NewDeviceEntry());
        ui = std::make_unique<UiThread>();
    }
    void TearDown() override {
        if (ui) {
            ui->Call([&] {
                // The SIP thread ends with the last UnInit, before the module can go.
                if (entry && entry->mediaWindow) entry->mediaWindow->SendMessage(WM_CLOSE);
                CoFreeUnusedLibraries();
            });
            ui.reset();
        }
        EXPECT_FALSE(entry && entry->mediaWindow) << "the window never went";
        app::Session() = app::CloudSession{};
        videorig::CloseControlHome();
    }
    CSDMediaWnd* Window() const { return entry ? static_cast<CSDMediaWnd*>(entry->mediaWindow) : nullptr; }
    // The login and the camera entry of a cloud camera behind kamailio, and the window opened on
    // the UI thread (it registers itself).
    void OpenCloud(uint16_t sipPort, const vq::test::Stund& stun) {
        UseCloudCamera(*entry, sipPort, stun);
        ui->Call([&] {
            MediaSetup setup;
            setup.entry = entry.get();
            setup.cloud = true;
            entry->mediaOpen = 1;
            entry->mediaWindow = OpenSDMediaWindow(nullptr, setup);
        });
    }
    bool Await(const std::function<bool()>& done, int boundMs) { return AwaitOnUi(*ui, done, boundMs); }

    vq::test::TempDir folder{"vq_sd_media_peer"};
    App app{"sd media peer"};
    std::unique_ptr<UiThread> ui;
    std::unique_ptr<DeviceEntry, EntryDeleter> entry;
};

TEST_F(MediaPeer, TheCamerasListingOfAFolderBecomesItsRows) {
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.reply = "xml";
    script.replyBody = "<ipcam><operation><method>List</method><name>MediaStorage</name></operation>"
                       "<CODE>0</CODE><FLAGS>0</FLAGS><ENC>0</ENC>"
                       "<ITEM Type=\"1\">2013-9-16</ITEM><ITEM Type=\"1\">2013-9-17</ITEM></ipcam>";
    ASSERT_TRUE(server.camera.start("engine_camera_message", script));
    vq::test::Stund stun;
    ASSERT_TRUE(stun.start());
    OpenCloud(server.kamailio.port(), stun);
    ASSERT_NE(Window(), nullptr);
    CSDMediaWnd* w = Window();
    ui->Call([&] {
        // The window prepared and registered its control itself.
        ASSERT_EQ(w->m_nInitResult, 0);
        ASSERT_EQ(w->m_nRegisterResult, 0) << server.kamailio.log();
        MediaTreeNode* motion = w->List()->Root()->children.at(0).get();
        DuiLib::TNotifyUI click;
        click.sType = "itemclick";
        click.pSender = motion->row;
        w->GetSkinWindow()->Notify(click);
        ASSERT_EQ(motion->children.size(), 3u) << server.camera.log();
        EXPECT_TRUE(motion->expanded);
        EXPECT_EQ(motion->children[0]->path, "/MotionFiredEvents/2013-9-16");
        EXPECT_EQ(motion->children[0]->label, "09/16/13");
        EXPECT_EQ(motion->children[0]->index, -1);
        EXPECT_EQ(motion->children[1]->path, "/MotionFiredEvents/2013-9-17");
        EXPECT_TRUE(motion->children[1]->row->IsVisible());
        // The listing was not complete: the next page starts after the two.
        EXPECT_TRUE(motion->children[2]->more);
        EXPECT_EQ(motion->children[2]->index, 1);
    });
    ASSERT_EQ(server.camera.wait(10), 0) << server.camera.log();
    const std::string body = server.camera.captured()["message_body"];
    for (const char* part : {"<method>List</method>", "<name>MediaStorage</name>", "<DIR>/MotionFiredEvents</DIR>",
                             "<FNR>-1</FNR>", "<ALG>1</ALG>", "<Content>.avi</Content>", "<Sort>1</Sort>"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    ui->Call([&] { w->SendMessage(WM_CLOSE); });
    EXPECT_EQ(entry->mediaWindow, nullptr);
}

} // namespace

namespace {

TEST_F(MediaPeer, AFileIsInvitedByItsPathWatchedToItsEndAndRecorded) {
    const char* const file = "/MotionFiredEvents/2013-9-16/10H.5M.3S.avi";
    const std::string clip = folder.path() + "/clip.h264";
    std::vector<vq::peers::EncodedFrame> frames;
    ASSERT_TRUE(vq::peers::makeVideoClip(clip, {vq::peers::Codec::H264, 320, 240, 150, 15, {}}) &&
                vq::peers::readFrames(clip, frames));
    // Paced so that the stream runs for seconds: the watch sees it before the streamer stops.
    vq::peers::WinCameraOptions o;
    o.video.gapUs = 15000;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::test::Stund stun;
    ASSERT_TRUE(stun.start());
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.acks = 3;
    script.framesize = "320-240";
    script.ptime = "1";
    script.mediaFile = file;
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));
    // Recordings below a folder of the test's own, without the hint.
    const std::string mediaDir = folder.path() + "/media";
    ASSERT_NO_FATAL_FAILURE(StoreCaptureFolder(mediaDir));

    OpenCloud(server.kamailio.port(), stun);
    ASSERT_NE(Window(), nullptr);
    CSDMediaWnd* w = Window();
    ui->Call([&] {
        ASSERT_EQ(w->m_nRegisterResult, 0) << server.kamailio.log();
        ASSERT_EQ(w->PlayMediaFile(file, "09/16/13 10:05:03"), 0);
        EXPECT_TRUE(w->IsPlaying()) << server.camera.log();
        EXPECT_EQ(w->m_nPlayTime, 1);
        EXPECT_EQ(w->Control("TxtCaption")->GetText(), " Hall[SN0001] 09/16/13 10:05:03");
    });
    ASSERT_FALSE(HasFatalFailure());
    // The watch reads the traffic once the play time is over.
    EXPECT_TRUE(Await([&] { return w->m_nTraffic > 0; }, 10000)) << "the watch never saw the stream";
    ui->Call([&] { w->StartRecording(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ui->Call([&] {
        EXPECT_TRUE(w->m_bRecording);
        w->StopRecording();
    });
    const std::string recording = w->m_strRecordFile;
    // The streamer stops: the play ends by itself, with BYE and 715.
    media.stop();
    EXPECT_TRUE(Await([&] { return !w->IsPlaying(); }, 15000)) << "the play never ended";
    ui->Call([&] { EXPECT_EQ(w->m_nStopText, 715u); });
    EXPECT_EQ(server.camera.wait(20), 0) << "sipp saw our BYE\n" << server.camera.log();
    EXPECT_GE(server.camera.receivedRequests("BYE"), 1);
    std::map<std::string, std::string> seen = server.camera.captured();
    EXPECT_EQ(seen["mfile"], file);
    EXPECT_EQ(seen["video_pt"], "96");
    // The recording is an AVI with the stream's pictures.
    EXPECT_EQ(recording.rfind(mediaDir + "/Capture/Hall[SN0001]/rec-", 0), 0u) << recording;
    std::string out;
    ASSERT_TRUE(vq::peers::runCaptured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                        "default=noprint_wrappers=1", recording},
                                       120000, out))
        << out;
    EXPECT_NE(out.find("codec_name=h264"), std::string::npos) << out;
    EXPECT_NE(out.find("width=320"), std::string::npos) << out;
    const size_t at = out.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(std::atoi(out.c_str() + at + 15), 0) << out;
    ui->Call([&] { w->SendMessage(WM_CLOSE); });
    EXPECT_EQ(entry->mediaWindow, nullptr);
}

} // namespace
