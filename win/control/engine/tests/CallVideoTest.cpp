// A call's video end to end, on loopback: the SIP thread with the call handler, sipp playing the
// camera's SIP side and the rig's streamer sending an ffmpeg-made clip to the media addresses the
// call negotiated, the engine's receive threads and frame assembly behind them, and the control's
// pane records. The frames the call puts on the pane's list decode to the clip's framemd5 hashes;
// with the display thread on the pane, every frame is shown and the pane ends holding the clip's
// last picture as libavcodec and libswscale make it, put through the same blit.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <vector>

#include "AssemblyPane.h"
#include "ReferencePane.h"
#include "SourceClips.h"
#include "SurfaceRig.h"
#include "enginerig/EngineRig.h"
#include "mediaclips/MediaClips.h"

#include "CallsTestUtil.h" // last: its socket names are macros

using namespace sipt;
using vq::peers::CameraScript;
using vq::peers::Codec;
using vq::peers::EncodedFrame;
using vq::peers::SippCamera;
using vq::peers::WinCameraOptions;
using vq::peers::WinCameraStreamer;

namespace {

constexpr uint32_t kSessionId = 0x5A5A0003;
constexpr int kClipWidth = 320, kClipHeight = 240, kClipFrames = 24;
constexpr int kPaneWidth = 176, kPaneHeight = 144; // a 176 x 144 control without border
constexpr int kScaleFlags = SWS_FAST_BILINEAR;     // VDecode's scaling method
constexpr const char* kStreamPassword = "stream-pass";

// The clip of the first test: three key frames (their flags are checked too).
const vq::test::Clip& keyedClip() {
    return vq::test::clip(Codec::H264, kClipWidth, kClipHeight, kClipFrames, 8);
}
// The clip of the display test: one key frame, so that the last picture depends on every frame
// before it having been decoded in order by the pane's decoder.
const vq::test::Clip& oneGroupClip() {
    return vq::test::clip(Codec::H264, kClipWidth, kClipHeight, kClipFrames, kClipFrames);
}

// The raw video callback: the length of each frame the assembly delivered (it runs under the
// session-state mutex).
void recordLength(const uint8_t*, int32_t length, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                  void* lengths) {
    static_cast<std::vector<int32_t>*>(lengths)->push_back(length);
}

NoNatServices g_services;

class CallVideo : public testing::Test, protected CallParts {
protected:
    void SetUp() override {
        rig = std::make_unique<vq::test::SurfaceRig>();
        settings.addressServices = &g_services; // no procs given: the engine's own receive threads
        SetCallSettings(settings);
        SetSipCallHandler(&EngineCallHandler());
    }
    void TearDown() override {
        // The display thread and the call's threads end before the records they use go.
        rig->surface->StopDisplayThread();
        run.reset();
        printLogIfFailed();
        rig->surface.reset();
        records.reset(); // takes the frame list out under the rig's pane mutex
        rig.reset();
        if (media) media->stop();
        if (call.head.mutex) CloseHandle(call.head.mutex);
        SetCallSettings({});
        SetSipCallHandler(nullptr);
    }

    // The camera (sipp answering with the streamer's media addresses, and Video-Security-Info when
    // the stream has a password), the SIP thread, and the control's records of one pane that shows
    // video: the rig's pane mutex and decoder slot, the raw video callback counting frames.
    void up(const std::string& password) {
        WinCameraOptions o;
        o.sessionId = kSessionId;
        o.password = password;
        media = std::make_unique<WinCameraStreamer>(o);
        ASSERT_TRUE(media->open());
        CameraScript script;
        script.acks = 3;
        script.mediaFrom(*media, kSessionId);
        if (!password.empty()) script.security = vq::peers::videoSecurityInfo(password, "nonce7");
        ASSERT_TRUE(camera.start("engine_camera_call", script)) << camera.log();
        run = std::make_unique<SipThreadRun>(control.window);
        records = std::make_unique<ControlRecords>(control.window);
        records->session.noDisplay = 0;
        records->session.videoCallback = recordLength;
        records->session.videoCallbackArgument = &delivered;
        records->settings.paneMutexes = rig->mutexes.data();
        records->settings.paneDecoders = rig->decoders.data();
        ASSERT_TRUE(postMediaSettings(control, run->window, *records));
        call = callBlock(camera.port());
    }
    void setDecoderSize(int32_t width, int32_t height) {
        WaitForSingleObject(records->session.mutex, INFINITE);
        records->session.decoderWidth = width;
        records->session.decoderHeight = height;
        ReleaseMutex(records->session.mutex);
    }
    // The INVITE, answered; for an encrypted stream the control then sets the key of the stream
    // password (its MD5's first eight bytes), as it does when the video password is given.
    void connect(const std::string& password) {
        ASSERT_EQ(control.request(run->window, REQ_INVITE, &call.head, RPL_INVITE), SIP_RESULT_DONE) << camera.log();
        ASSERT_EQ(call.callState, CALL_CONNECTED);
        ASSERT_EQ(call.videoEncrypted, password.empty() ? 0 : 1);
        if (password.empty()) return;
        SessionStateRecord& s = records->session;
        WaitForSingleObject(s.mutex, INFINITE);
        EXPECT_EQ(s.keyReady, 0) << "no key before the control gives it";
        const auto key = vq::peers::streamKey(password);
        std::copy(key.begin(), key.end(), s.desKey);
        std::copy(key.begin(), key.end(), s.desIv);
        s.keyReady = 1;
        ReleaseMutex(s.mutex);
    }
    // The clip to the call's media addresses: the streamer sends once the video thread's traversal
    // packet reached it.
    void stream(const vq::test::Clip& clip) { media->start(media->packetiseVideo(clip.frames)); }
    size_t deliveredCount() {
        WaitForSingleObject(records->session.mutex, INFINITE);
        const size_t n = delivered.size();
        ReleaseMutex(records->session.mutex);
        return n;
    }
    // After BYE: the video thread's end took the decoder out of its slot and the list out of the pane.
    void expectPaneReleased() {
        WaitForSingleObject(rig->mutexes[0], INFINITE);
        EXPECT_EQ(rig->decoders[0], nullptr);
        EXPECT_EQ(records->frames, nullptr);
        ReleaseMutex(rig->mutexes[0]);
    }

    std::vector<int32_t> delivered; // under the session-state mutex
    std::unique_ptr<vq::test::SurfaceRig> rig;
};

TEST_F(CallVideo, EncryptedCallsFramesInThePanesListDecodeToTheSourcesHashes) {
    const vq::test::Clip& clip = keyedClip();
    ASSERT_EQ(clip.md5s.size(), size_t(kClipFrames));
    ASSERT_NO_FATAL_FAILURE(up(kStreamPassword));
    setDecoderSize(kClipWidth, kClipHeight); // the native size
    ASSERT_NO_FATAL_FAILURE(connect(kStreamPassword));
    stream(clip);
    ASSERT_TRUE(media->waitVideoSent(kReplyBoundMs));
    // No display thread takes them: every frame stays on the list.
    ASSERT_TRUE(eventually([&] { return ListGetCount(records->frames) == static_cast<int32_t>(clip.frames.size()); }))
        << ListGetCount(records->frames) << " frames queued";

    WaitForSingleObject(rig->mutexes[0], INFINITE);
    EXPECT_EQ(records->read(&SessionStateRecord::decoderReady), 1);
    ASSERT_NE(rig->decoders[0], nullptr);
    const auto shown = TakeAndDecodeFrames(records->frames, rig->decoders[0], kClipWidth, kClipHeight);
    ReleaseMutex(rig->mutexes[0]);
    ASSERT_EQ(shown.size(), clip.frames.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(shown[i].frame, clip.frames[i].data);
        ASSERT_FALSE(shown[i].picture.empty());
        EXPECT_EQ(vq::peers::md5Hex(shown[i].picture.data(), shown[i].picture.size()), clip.md5s[i]);
        EXPECT_EQ(shown[i].key, clip.frames[i].key ? 1 : 0);
    }

    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    expectPaneReleased();
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
}

TEST_F(CallVideo, CallShowsItsVideoInThePaneEndingWithTheSourcesLastPicture) {
    const vq::test::Clip& clip = oneGroupClip();
    ASSERT_EQ(clip.frames.size(), size_t(kClipFrames));
    ASSERT_NO_FATAL_FAILURE(up(""));
    // The surface over the call's records, its decoder output size the pane size (as Init sets it).
    CCamPlayerSurface& surface = *rig->surface;
    surface.SetSessionStates(&records->session);
    ASSERT_EQ(surface.SetFrameLists(&records->frames), 0);
    ASSERT_NO_FATAL_FAILURE(rig->Create(kPaneWidth, kPaneHeight, 1, false));
    int32_t width = 0, height = 0;
    surface.GetPaneSize(&width, &height);
    ASSERT_EQ(width, kPaneWidth);
    ASSERT_EQ(height, kPaneHeight);
    setDecoderSize(width, height);
    vq::test::PassEvent passed;
    surface.SetPassEvent(passed.handle);
    ASSERT_EQ(surface.StartDisplayThread(), 1);

    ASSERT_NO_FATAL_FAILURE(connect(""));
    stream(clip);
    // The display thread may send this thread its paints: wait serving them.
    ASSERT_TRUE(vq::test::PumpUntil([&] { return media->waitVideoSent(0); }, kReplyBoundMs));
    ASSERT_TRUE(vq::test::PumpUntil(
        [&] { return deliveredCount() == clip.frames.size() && ListGetCount(records->frames) == 0; }, kReplyBoundMs))
        << deliveredCount() << " frames delivered, " << ListGetCount(records->frames) << " left on the list";
    // The pass that took the last frame has ended.
    ASSERT_TRUE(vq::test::WaitPasses(passed.handle, 2));
    WaitForSingleObject(records->session.mutex, INFINITE);
    const std::vector<int32_t> lengths = delivered;
    ReleaseMutex(records->session.mutex);
    for (size_t i = 0; i < clip.frames.size(); ++i)
        EXPECT_EQ(lengths[i], static_cast<int32_t>(clip.frames[i].data.size())) << "frame " << i;
    EXPECT_FALSE(log.any("DisplayProc- video len")) << "a frame was taken but not decoded";

    // The source through libavcodec and sws_scale at the pane size, its last picture blitted into a
    // reference pane.
    vq::peers::BareDecoder bare(Codec::H264, width, height, kScaleFlags);
    ASSERT_TRUE(bare.ok());
    for (const EncodedFrame& f : clip.frames)
        ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
    vq::test::ReferencePane reference;
    ASSERT_TRUE(reference.Create(400, 50, width, height));
    EXPECT_EQ(vq::test::PaneHash(surface.Pane(0)->m_hWnd), reference.HashOf(bare.picture()));

    EXPECT_EQ(surface.StopDisplayThread(), 0);
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    expectPaneReleased();
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
}

} // namespace
