// The control's media methods in a live call, called through its dispatch interface: the real SIP
// thread and receive threads, the engine rig's sipp camera, the rig's streamer sending an
// ffmpeg-made clip as the camera's video, and the control's own panes and display thread. A
// recording asks the camera's frame rate by INFO and writes the call's frames into an AVI that
// ffprobe and libav read back; the media file name goes out in the next INVITE, where sipp checks
// it; talk leaves the call's audio session socket as A-law RTP of the captured tone, which tshark
// decodes; video playback 0 keeps the call's frames off the pane and 1 brings them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "comhost/Host.h"
#include "ctl/CtlRawCallbacks.h"
#include "engine/ALawCodec.h"
#include "engine/FifoList.h"
#include "engine/PlayerSurface.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"
#include "enginerig/EngineRig.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"
#include "rtpcore/RtpCore.h"
#include "sound/SoundSwitches.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Pcap.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "LoopbackEngine.h" // last: its socket names are macros

using ctltest::Placed;
using vq::com::host::Arg;
using vq::com::host::Result;
using vq::peers::CameraScript;
using vq::peers::SippCamera;
using vq::peers::WinCameraOptions;
using vq::peers::WinCameraStreamer;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kClipFrames = 200, kGop = 10;
constexpr int kBoundMs = 20000;
constexpr int kInfoFrameRate = 12; // the camera's INFO answer; its call answer says 25

Arg L(int32_t v) {
    return Arg::Long(v);
}
Arg T(const std::string& v) {
    return Arg::AnsiText(v.c_str());
}

// Serves the test thread's windows (the display thread sends the panes' paints here) until done
// holds; false when the bound ran out.
template <class Done> bool Pump(Done done, int boundMs = kBoundMs) {
    const int64_t until = vq::test::nowMs() + boundMs;
    for (;;) {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        if (done()) return true;
        if (vq::test::nowMs() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The video frames the host's typed callback got (the receive thread calls it).
std::atomic<int> g_frames{0};
void countFrame(const uint8_t*, int32_t length, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, void*) {
    if (length > 0) ++g_frames;
}

size_t colours(const vq::gdi::WindowPixels& px) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < px.bgr.size(); i += 3)
        seen.insert(px.bgr[i] | px.bgr[i + 1] << 8 | px.bgr[i + 2] << 16);
    return seen.size();
}

class CallMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clipDir = new vq::test::TempDir("ctl_call_media");
        const std::string path = clipDir->file("clip.h264");
        clip = new std::vector<vq::peers::EncodedFrame>;
        ASSERT_TRUE(vq::peers::makeVideoClip(path, {vq::peers::Codec::H264, kWidth, kHeight, kClipFrames, kGop, {}}));
        ASSERT_TRUE(vq::peers::readFrames(path, *clip));
        ASSERT_EQ(clip->size(), size_t(kClipFrames));
    }
    static void TearDownTestSuite() {
        delete clip;
        delete clipDir;
    }
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        g_frames = 0;
    }
    void TearDown() override { ctl::SetCallClock({}); }

    // The camera's answer: the clip's frame size, and the frame rate its INFO gives.
    static CameraScript Script() {
        CameraScript script;
        script.acks = 3; // the engine repeats its ACK
        script.framesize = "320-240";
        script.replyBody = "<ipcam><operation><method>get</method><name>framerate</name></operation><value>" +
                           std::to_string(kInfoFrameRate) + "</value></ipcam>";
        return script;
    }
    // The camera ready for the call with Script()'s answer, its media the streamer's (no media file:
    // the camera checks the INVITE names none), and the clip's video under way.
    static void StreamedCall(WinCameraStreamer& media, SippCamera& camera) {
        ASSERT_TRUE(media.open());
        CameraScript script = Script();
        script.mediaFrom(media, WinCameraOptions{}.sessionId);
        ASSERT_TRUE(camera.start("engine_camera_call", script));
        media.start(media.packetiseVideo(*clip));
    }
    // The streamer's video at about 25 frames a second (its gap is per datagram).
    static WinCameraOptions Paced() {
        WinCameraOptions o;
        size_t datagrams = 0;
        for (const auto& f : *clip)
            datagrams += (f.data.size() + o.video.maxPayload - 1) / o.video.maxPayload;
        o.video.gapUs = int(40000.0 * clip->size() / double(datagrams));
        return o;
    }
    // Back-to-back with the camera, Init with a 320 x 240 pane, the host's typed video callback.
    void Start(Placed& p, const SippCamera& camera) {
        ASSERT_EQ(p->SetBack2BackMode(1), 0);
        ASSERT_EQ(p->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""),
                  0);
        ASSERT_EQ(p->Init(kWidth, kHeight, 5000), 0);
        ASSERT_EQ(p->State().surface->GetDisplayState(), 1);
        // The call's sound: the player plays what the audio receive thread lists, talk has its device.
        EXPECT_TRUE(p->State().soundPlayer->Running()) << "Init started the sound player";
        vq::com::ComPtr<ICtlRawCallbacks> typed;
        ASSERT_EQ(p->QueryInterface(IID_ICtlRawCallbacks, reinterpret_cast<void**>(typed.Put())), S_OK);
        ASSERT_EQ(typed->SetVideoCallback(&countFrame, nullptr), 0);
    }
    void Invite(Placed& p, SippCamera& camera) {
        ASSERT_EQ(p->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
        ASSERT_EQ(p->State().call.callState, CALL_CONNECTED);
    }
    void End(Placed& p, SippCamera& camera) {
        EXPECT_EQ(p->Bye("camera", 5000), 0);
        EXPECT_EQ(camera.wait(20), 0) << "the scenario and its checks passed\n" << camera.log();
        EXPECT_EQ(p->UnInit(5000), 0);
    }
    int32_t Call(Placed& p, DISPID id, std::vector<Arg> args) {
        Result r;
        const HRESULT hr = vq::com::host::Invoke(static_cast<IDispatch*>(p.control.Get()), id, args, &r);
        EXPECT_EQ(hr, S_OK) << id;
        return hr == S_OK && r.value.vt == VT_I4 ? r.value.lVal : INT32_MIN;
    }
    // Waits for n more frames at the host's callback.
    static bool MoreFrames(int n) {
        const int until = g_frames + n;
        return Pump([&] { return g_frames >= until; });
    }

    static vq::test::TempDir* clipDir;
    static std::vector<vq::peers::EncodedFrame>* clip;
    ctltest::LoopbackEngineScope engine; // undone after TearDown
    vq::test::TempDir dir{"ctl_call_media"};
};

vq::test::TempDir* CallMedia::clipDir = nullptr;
std::vector<vq::peers::EncodedFrame>* CallMedia::clip = nullptr;

using ctltest::g_now;
using ctltest::movedSleep;
using ctltest::movedTick;

// ---- Recording -----------------------------------------------------------------------------------

TEST_F(CallMedia, RecordStartAsksTheFrameRateByInfoAndRecordsTheCallsFrames) {
    WinCameraStreamer media(Paced());
    SippCamera camera;
    ASSERT_NO_FATAL_FAILURE(StreamedCall(media, camera));
    Placed a;
    ASSERT_NO_FATAL_FAILURE(Start(a, camera));
    const std::string avi = dir.file("call.avi");
    EXPECT_EQ(Call(a, 10, {T(avi)}), -9) << "no call";
    ASSERT_NO_FATAL_FAILURE(Invite(a, camera));
    EXPECT_EQ(Call(a, 122, {T("camera")}), 0) << "no media file: no packet time";
    ASSERT_TRUE(MoreFrames(1)) << "the streamer's frames reach the control";

    ASSERT_EQ(Call(a, 10, {T(avi)}), 0);
    EXPECT_EQ(a->State().recording, 1);
    // The INFO went before the recording started; sipp took it and logged its body.
    std::string info;
    EXPECT_TRUE(Pump([&] {
        info = camera.captured()["info_body"];
        return !info.empty();
    })) << camera.log();
    EXPECT_NE(info.find("<method>get</method>"), std::string::npos) << info;
    EXPECT_NE(info.find("<name>framerate</name>"), std::string::npos) << info;
    ASSERT_TRUE(MoreFrames(3 * kGop)) << "frames of the call while recording";

    ctl::SetCallClock({movedTick, movedSleep});
    const DWORD before = g_now;
    EXPECT_EQ(Call(a, 11, {}), 0);
    const DWORD took = g_now - before;
    ctl::SetCallClock({});
    EXPECT_GE(took, 500u);
    EXPECT_LE(took, 520u);
    EXPECT_EQ(a->State().recording, 0);
    // The display thread took the stop before its exit (one queue, in order): the file is whole.
    End(a, camera);
    media.stop();

    std::string out;
    ASSERT_TRUE(vq::peers::runCaptured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                                        "-of", "default=noprint_wrappers=1", avi},
                                       120000, out))
        << out;
    std::map<std::string, std::string> probed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) probed[line.substr(0, eq)] = line.substr(eq + 1);
    EXPECT_EQ(probed["codec_name"], "h264");
    EXPECT_EQ(probed["width"], std::to_string(kWidth));
    EXPECT_EQ(probed["height"], std::to_string(kHeight));
    EXPECT_EQ(probed["r_frame_rate"], std::to_string(kInfoFrameRate) + "/1") << "the rate the INFO answered";
    const int recorded = std::atoi(probed["nb_read_frames"].c_str());
    EXPECT_GT(recorded, 0) << out;

    // The frames as received: the clip's, in its order, from a key frame on.
    vq::testmedia::ReadBack r;
    ASSERT_TRUE(vq::testmedia::readBack(avi, r));
    ASSERT_EQ(r.video.size(), size_t(recorded));
    size_t next = 0;
    for (size_t i = 0; i < r.video.size(); ++i) {
        while (next < clip->size() && (*clip)[next].data != r.video[i])
            ++next;
        ASSERT_LT(next, clip->size()) << "recorded frame " << i << " is no later frame of the clip";
        if (i == 0) {
            EXPECT_TRUE((*clip)[next].key) << "the recording starts at a key frame";
        }
        ++next;
    }
}

// ---- The media file in the INVITE ----------------------------------------------------------------

TEST_F(CallMedia, TheMediaFileNameSetGoesOutAsMFileInTheNextInvite) {
    const std::string name = "rec/" + std::string(119, 'm') + ".264"; // 127 characters, the most
    ASSERT_EQ(name.size(), 127u);
    CameraScript script = Script();
    script.mediaFile = name; // the camera fails the call unless a=MFile: is exactly this
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    ASSERT_NO_FATAL_FAILURE(Start(a, camera));
    EXPECT_EQ(Call(a, 121, {T("camera"), T(name)}), 0);
    EXPECT_EQ(Call(a, 121, {T("camera"), T(name + "4")}), -10) << "128 characters";
    EXPECT_EQ(Call(a, 121, {T("camera"), T("rec&1.264")}), -10);
    EXPECT_EQ(Call(a, 122, {T("camera")}), 0) << "no answer yet";
    ASSERT_NO_FATAL_FAILURE(Invite(a, camera));
    EXPECT_EQ(camera.captured()["mfile"], name);
    EXPECT_EQ(Call(a, 122, {T("camera")}), 40) << "the answer's packet time, with a media file";
    End(a, camera);
}

// ---- Talk --------------------------------------------------------------------------------------------

TEST_F(CallMedia, TalkLeavesTheAudioSessionsSocketAsALawUntilTalkStop) {
    vq::test::UdpSocket cameraAudio; // where the camera's answer puts its audio
    ASSERT_TRUE(cameraAudio.bound());
    CameraScript script = Script();
    script.audioIp = "127.0.0.1";
    script.audioPort = cameraAudio.port();
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    ASSERT_NO_FATAL_FAILURE(Start(a, camera));
    EXPECT_EQ(Call(a, 82, {T("")}), -9) << "no call";
    ASSERT_NO_FATAL_FAILURE(Invite(a, camera));
    // The call's audio session socket, once the audio receive thread has made it.
    SessionStateRecord& s = a->MutableState().sessionState;
    uint16_t sessionPort = 0;
    ASSERT_TRUE(Pump([&] {
        ctl::HeldMutex hold(s.mutex);
        if (!s.audioSession) return false;
        sockaddr_in local{};
        int len = sizeof local;
        if (getsockname(GetRTPSocketEx(static_cast<RTPSESSION>(s.audioSession)), reinterpret_cast<sockaddr*>(&local),
                        &len) != 0)
            return false;
        sessionPort = ntohs(local.sin_port);
        return true;
    }));

    // Talk packets (1036 bytes, payload type 8) among what comes to the camera's audio socket (the
    // audio receive thread's traversal packets come there too).
    std::vector<std::vector<uint8_t>> talk;
    auto takeTalk = [&](int timeoutMs) {
        const int64_t until = vq::test::nowMs() + timeoutMs;
        for (int64_t left = timeoutMs; left > 0; left = until - vq::test::nowMs()) {
            sockaddr_in from{};
            const auto d = cameraAudio.receive(int(left), &from);
            if (!d) return false;
            if (d->size() != size_t(kTalkPacketBytes) || (uint8_t((*d)[1]) & 0x7F) != kTalkPayloadType) continue;
            EXPECT_EQ(ntohs(from.sin_port), sessionPort) << "from the call's audio session socket";
            talk.emplace_back(d->begin(), d->end());
            return true;
        }
        return false;
    };
    constexpr size_t kPackets = 8; // about a second of talk
    // The capture device hears a tone: each packet carries the next block of it in A-law.
    constexpr double kToneHz = 1000;
    constexpr int16_t kToneAmplitude = 8000;
    vq::sound::SetCaptureSource(vq::sound::ToneSource(kToneHz, kToneAmplitude, 8000));
    ASSERT_EQ(Call(a, 82, {T("")}), 0);
    EXPECT_TRUE(a->State().talkCapture->TalkRunning());
    while (talk.size() < kPackets)
        ASSERT_TRUE(takeTalk(5000)) << "talk packet " << talk.size();
    ASSERT_EQ(Call(a, 83, {}), 0);
    EXPECT_FALSE(a->State().talkCapture->TalkRunning());
    // The talk thread is joined: what it sent before the stop is taken, nothing comes after (three
    // blocks' time).
    while (takeTalk(50)) {
    }
    const size_t sent = talk.size();
    EXPECT_FALSE(takeTalk(3 * 128)) << "talk went on after TalkStop";
    talk.resize(sent);
    End(a, camera);
    vq::sound::SetCaptureSource(nullptr);
    auto tone = vq::sound::ToneSource(kToneHz, kToneAmplitude, 8000);
    for (size_t i = 0; i < sent; ++i) {
        std::vector<int16_t> pcm(kTalkBlockBytes / 2);
        tone(reinterpret_cast<uint8_t*>(pcm.data()), kTalkBlockBytes);
        std::vector<uint8_t> alaw(kTalkPayloadBytes);
        EncodeALaw(pcm.data(), int32_t(kTalkBlockBytes), alaw.data(), kTalkPayloadBytes);
        EXPECT_TRUE(std::equal(alaw.begin(), alaw.end(), talk[i].begin() + 12)) << "block " << i;
    }

    // tshark reads them as RTP G.711 A-law of the call (its session id as SSRC), in sequence.
    const std::string pcap = dir.file("talk.pcap"), fields = dir.file("fields.txt");
    ASSERT_TRUE(vq::test::writeUdpPcap(pcap, talk, sessionPort, cameraAudio.port()));
    ASSERT_EQ(
        vq::test::ChildProcess::run({"sh", "-c",
                                     "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(cameraAudio.port()) +
                                         ",rtp -T fields -E separator=, -e udp.srcport -e rtp.version "
                                         "-e rtp.p_type -e rtp.marker -e rtp.ssrc -e rtp.seq -e _ws.col.Info > " +
                                         fields + " 2>/dev/null"},
                                    60000),
        0);
    char ssrc[16];
    snprintf(ssrc, sizeof ssrc, "0x%08x", script.sessionId);
    std::istringstream lines(vq::test::readFile(fields));
    std::string line;
    size_t n = 0;
    for (; std::getline(lines, line); ++n) {
        ASSERT_LT(n, sent);
        const uint16_t seq = uint16_t(talk[n][2] << 8 | talk[n][3]);
        if (n > 0) {
            EXPECT_EQ(seq, uint16_t((talk[n - 1][2] << 8 | talk[n - 1][3]) + 1)) << n;
        }
        const std::string expected = std::to_string(sessionPort) + ",2,8,0," + ssrc + "," + std::to_string(seq) + ",";
        EXPECT_EQ(line.substr(0, expected.size()), expected) << line;
        EXPECT_NE(line.find("PT=ITU-T G.711 PCMA"), std::string::npos) << line;
    }
    EXPECT_EQ(n, sent);
}

// ---- Video playback ----------------------------------------------------------------------------

TEST_F(CallMedia, VideoPlaybackOffKeepsTheCallsFramesOffThePaneAndOnBringsThemBack) {
    WinCameraStreamer media(Paced());
    SippCamera camera;
    ASSERT_NO_FATAL_FAILURE(StreamedCall(media, camera));
    Placed a;
    ASSERT_NO_FATAL_FAILURE(Start(a, camera));
    const HWND pane = a->State().surface->Pane(0)->m_hWnd;
    vq::gdi::WindowPixels blank;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &blank));
    ASSERT_NO_FATAL_FAILURE(Invite(a, camera));

    // A decoded picture differs from what the pane showed last and has many colours.
    vq::gdi::WindowPixels shown = blank;
    auto newPicture = [&] {
        vq::gdi::WindowPixels now;
        if (!vq::gdi::CopyWindowPixels(pane, &now) || now.bgr == shown.bgr || colours(now) <= 64) return false;
        shown = now;
        return true;
    };
    ASSERT_TRUE(Pump(newPicture)) << "the call's video is drawn";
    ASSERT_TRUE(Pump(newPicture)) << "and goes on";

    ASSERT_EQ(Call(a, 104, {L(0)}), 0);
    EXPECT_EQ(Call(a, 103, {}), 0);
    // Two frames on, the first one past the switch has cleared the pane's list (under the pane
    // mutex, after any picture in progress): the pane holds its last picture.
    ASSERT_TRUE(MoreFrames(2));
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &shown));
    FifoList* list = a->State().media.videoFrameList;
    ASSERT_NE(list, nullptr);
    int queued = 0;
    const int until = g_frames + 2 * kGop;
    ASSERT_TRUE(Pump([&] {
        queued += ListGetCount(list);
        return g_frames >= until;
    })) << "frames go on arriving";
    EXPECT_EQ(queued, 0) << "no frame went to the pane's list";
    vq::gdi::WindowPixels still;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &still));
    EXPECT_TRUE(still.bgr == shown.bgr) << "nothing was drawn";

    ASSERT_EQ(Call(a, 104, {L(1)}), 0);
    EXPECT_EQ(Call(a, 103, {}), 1);
    EXPECT_TRUE(Pump(newPicture)) << "drawing resumes";
    EXPECT_TRUE(Pump(newPicture));
    End(a, camera);
    media.stop();
}

} // namespace
