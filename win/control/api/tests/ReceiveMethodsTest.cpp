// The control's methods over what the video receive thread does with its session-state record: the
// rig's camera streamer sends an ffmpeg-made clip over loopback to the receive thread of the
// control's record, the host's typed callback (ICtlRawCallbacks) gets every frame with its codec,
// key flag and size, video playback 0 keeps frames off the pane's list, and the traffic getters
// answer the thread's figures.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "ctl/CtlRawCallbacks.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/ReceiveThreads.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "testsupport/Udp.h"
#include "testsupport/Wait.h"

#include "w32/winsock2.h" // last: its socket names are macros

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::com::host::Arg;
using vq::com::host::Result;
using namespace vq::peers;

namespace {

// The same id goes into the camera's options, the session state and the start record, so the
// streamer and both receive threads work on one session.
constexpr uint32_t kSessionId = 0x5A5A0044;
// Upper limit in milliseconds for each wait in the test; the waits end as soon as their condition
// holds, so a passing run does not spend this time.
constexpr int kBoundMs = 10000;
constexpr int kWidth = 320, kHeight = 240;

// Asks `done` again at 1 ms steps by the real clock until it answers true or the bound runs out,
// and returns whether it did. The predicate takes whatever lock its data needs, since other
// threads are writing meanwhile.
template <typename F> bool within(int boundMs, F done) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(boundMs), std::chrono::milliseconds(1),
                               done);
}

// Tally filled by a receive thread inside onFrame and read by the test thread, so the counters and
// the size list are touched only with `lock` held. The video and the audio callback get one tally
// each.
struct Seen {
    std::mutex lock;
    int frames = 0, keys = 0, h264 = 0;
    std::vector<std::pair<int, int>> sizes;
};

// Serves both the video and the audio registration; `argument` tells them apart, being the address
// of the Seen given when the callback was set. That object has to outlive the receive thread that
// calls here.
void onFrame(const uint8_t*, int32_t length, int32_t codec, int32_t key, int32_t width, int32_t height, int32_t,
             int32_t, uint32_t, void* argument) {
    Seen& seen = *static_cast<Seen*>(argument);
    std::lock_guard<std::mutex> hold(seen.lock);
    // An empty delivery is not counted, so `frames` stands for deliveries that carried data.
    if (length <= 0) return;
    ++seen.frames;
    // The flag and the codec number are added up as they come. With key flags of 0 and 1 the sum
    // is the number of key frames, and if each H.264 frame reports codec 1 the codec sum equals
    // the frame count.
    seen.keys += key;
    seen.h264 += codec;
    seen.sizes.emplace_back(width, height);
}

// Invokes a control method by its dispatch id, as a scripting host would, and returns its long
// result. A failed call or a result of another type gives INT32_MIN, which cannot be mistaken for
// the 0 that the callers expect.
int32_t Call(CCtlQORVIpcamCtrl* control, DISPID id, std::vector<Arg> args) {
    Result r;
    const HRESULT hr = vq::com::host::Invoke(static_cast<IDispatch*>(control), id, args, &r);
    EXPECT_EQ(hr, S_OK) << id;
    return hr == S_OK && r.value.vt == VT_I4 ? r.value.lVal : INT32_MIN;
}

TEST(ReceiveMethods, TheTypedCallbackGetsTheStreamersFramesAndTheGettersItsTraffic) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SetReceiveThreadSeams({});
    TempDir dir;
    const std::string path = dir.file("clip.h264");
    ASSERT_TRUE(makeVideoClip(path, {Codec::H264, kWidth, kHeight, 15, 5, {}}));
    // The clip is read back so that the expected number of frames and key frames comes from what
    // the encoder really wrote, not from the clip's settings.
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(readFrames(path, frames));
    int keyFrames = 0;
    for (const EncodedFrame& f : frames)
        keyFrames += f.key ? 1 : 0;

    WinCameraOptions o;
    o.sessionId = kSessionId;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());

    ComPtr<CCtlQORVIpcamCtrl> control(new CCtlQORVIpcamCtrl);
    ctl::ControlState& s = control->MutableState();
    // Marks the control as started without calling Init; the flag is put back to 0 before the
    // control is released.
    s.initialised = 1;
    Seen seen, heard;
    {
        // The interface pointer lives for this block only. The callbacks have to stay registered
        // after it is released, because the frames arrive much later.
        ComPtr<ICtlRawCallbacks> typed;
        ASSERT_EQ(control->QueryInterface(IID_ICtlRawCallbacks, reinterpret_cast<void**>(typed.Put())), S_OK);
        ASSERT_EQ(typed->SetVideoCallback(&onFrame, &seen), 0);
        ASSERT_EQ(typed->SetAudioCallback(&onFrame, &heard), 0);
    }
    ASSERT_EQ(Call(control.Get(), 104, {Arg::Long(0)}), 0); // video playback off

    // The call's video side as the SIP thread sets it up for the control's record.
    SessionStateRecord& state = s.sessionState;
    // The record is shared with the receive threads, so its fields are written as one set under
    // its mutex.
    WaitForSingleObject(state.mutex, INFINITE);
    // This text is the account name later passed to the traffic getter, method 123.
    CopyText(state.cameraAccount, "camera");
    CopyText(state.linkId, "5b0c7d21@127.0.0.1");
    state.sessionId = kSessionId;
    // Both payload types are repeated in the start record below. In RTP, 96 is the first of the
    // dynamic types and 8 is A-law audio, which fits the bytes the camera sends.
    state.videoPayloadType = 96;
    state.audioPayloadType = 8;
    state.keyReady = 1;
    state.decoderWidth = kWidth;
    state.decoderHeight = kHeight;
    ReleaseMutex(state.mutex);
    FifoList* list = ListCreate();
    FifoList* play = ListCreate();
    FifoList* recording = ListCreate();
    VDecoder* decoder = nullptr;
    // The call record holds addresses of locals: the lists, the decoder slot and the session
    // state. They must stay valid until both receive threads have ended, which is why the threads
    // are joined before the test leaves this scope.
    CallRecord call{};
    call.sessionState = &state;
    call.videoFrameList = &list;
    // This is the control's own pane mutex, the one the test takes further down before it counts
    // the pane's list.
    call.paneMutexes = &s.media.paneMutex;
    call.paneDecoders = &decoder;
    call.audioList = &play;
    call.secondAudioList = &recording;
    // One start record serves both threads, as their thread argument and again as the WPARAM of
    // the start messages, so it must not change or go away while they run.
    MediaStartRecord start{};
    start.version = 1;
    start.sessionId = kSessionId;
    start.videoPayloadType = 96;
    start.audioPayloadType = 8;
    int32_t natReady = 0;
    start.natReady = &natReady;
    start.callRecord = &call;
    start.localVideoPort = vq::test::freeUdpPort("0.0.0.0");
    CopyText(start.cameraVideoAddress, camera.ip().c_str());
    start.cameraVideoPort = camera.videoPort();
    start.localAudioPort = vq::test::freeUdpPort("0.0.0.0");
    CopyText(start.cameraAudioAddress, camera.ip().c_str());
    start.cameraAudioPort = camera.audioPort();
    // The SIP thread's write of the answered addresses.
    WaitForSingleObject(state.mutex, INFINITE);
    CopyText(state.videoAddress, camera.ip().c_str());
    state.videoPort = camera.videoPort();
    CopyText(state.audioAddress, camera.ip().c_str());
    state.audioPort = camera.audioPort();
    ReleaseMutex(state.mutex);

    DWORD threadId = 0, audioThreadId = 0;
    // The thread id is kept besides the handle: start and exit requests are posted to the id,
    // while the join waits on the handle.
    HANDLE thread = CreateThread(nullptr, 0, RecvVideoProc, &start, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    HANDLE audioThread = CreateThread(nullptr, 0, RecvAudioProc, &start, 0, &audioThreadId);
    ASSERT_NE(audioThread, nullptr);
    // Nothing is sent or posted until both threads have set their ready flag. The flags are read
    // under the state mutex because the threads write them.
    ASSERT_TRUE(within(kBoundMs, [&] {
        WaitForSingleObject(state.mutex, INFINITE);
        const bool r = state.videoReady == 1 && state.audioReady == 1;
        ReleaseMutex(state.mutex);
        return r;
    }));
    // 20 audio frames of two packets of 160 A-law bytes.
    constexpr int kAudioFrames = 20;
    // 20 * 320 gives 6400 bytes, which packetiseAudio cuts into 40 packets of 160. Two packets
    // make one frame, so the audio callback is expected 20 times.
    const std::vector<uint8_t> alaw(kAudioFrames * 320, 0x2A);
    const std::vector<std::vector<uint8_t>> packets = camera.packetiseVideo(frames);
    // Sum of the sizes of the video packets, used below as the least the thread's byte total may
    // show.
    size_t bytes = 0;
    for (const auto& p : packets)
        bytes += p.size();
    camera.start(packets, camera.packetiseAudio(alaw, 160, 2));
    ASSERT_TRUE(LocalPostThreadMessage(threadId, REQ_VIDEO_START, WPARAM(&start), 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(LocalPostThreadMessage(audioThreadId, REQ_AUDIO_START, WPARAM(&start), 0, nullptr, 0, 0, 0));
    // Having sent the last packet does not mean the receiver has handled it, so the callback
    // counts are waited for separately.
    EXPECT_TRUE(camera.waitVideoSent(kBoundMs));
    EXPECT_TRUE(camera.waitAudioSent(kBoundMs));
    EXPECT_TRUE(within(kBoundMs, [&] {
        std::lock_guard<std::mutex> hold(heard.lock);
        return heard.frames == kAudioFrames;
    }));
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        // Checked again after the wait, so that a timeout prints how many frames did arrive.
        EXPECT_EQ(heard.frames, kAudioFrames);
    }
    EXPECT_TRUE(within(kBoundMs, [&] {
        std::lock_guard<std::mutex> hold(seen.lock);
        return seen.frames == int(frames.size());
    }));
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        EXPECT_EQ(seen.frames, int(frames.size()));
        EXPECT_EQ(seen.keys, keyFrames);
        EXPECT_EQ(seen.h264, seen.frames);
        for (const auto& size : seen.sizes)
            EXPECT_EQ(size, std::pair(kWidth, kHeight));
    }
    // Playback was switched off through method 104 before the threads started, so the frames
    // reached the callback without one being queued here. The lock keeps the count from being read
    // during a change.
    WaitForSingleObject(s.media.paneMutex, INFINITE);
    EXPECT_EQ(ListGetCount(list), 0); // playback off: nothing for the pane
    ReleaseMutex(s.media.paneMutex);

    // The traffic figures the thread keeps: what the getters answer, never negative.
    ASSERT_TRUE(within(kBoundMs, [&] {
        WaitForSingleObject(state.mutex, INFINITE);
        const bool counted = state.videoTraffic.totalBytes > 0;
        ReleaseMutex(state.mutex);
        return counted;
    }));
    // Copies the figures out under the mutex, so that the fields of one snapshot belong together
    // and can be compared without holding the lock.
    auto figures = [&] {
        WaitForSingleObject(state.mutex, INFINITE);
        const MediaTraffic f = state.videoTraffic;
        ReleaseMutex(state.mutex);
        return f;
    };
    // The thread may renew its figures between two reads: the getter answers one of them.
    for (int32_t average : {1, 0}) {
        const MediaTraffic before = figures();
        const int32_t got = Call(control.Get(), 123, {Arg::AnsiText("camera"), Arg::Long(average)});
        const MediaTraffic after = figures();
        // Works out what the getter should answer for a snapshot: the chosen rate, with a negative
        // one raised to 0.
        auto rate = [&](const MediaTraffic& f) { return std::max(average ? f.averageRate : f.instantRate, 0); };
        EXPECT_TRUE(got == rate(before) || got == rate(after)) << average << ": " << got;
        EXPECT_GE(got, 0);
        EXPECT_GE(after.totalBytes, int64_t(bytes)); // every datagram counted
    }
    // Makes sure the comparison above was not just 0 against 0.
    EXPECT_GT(figures().averageRate, 0);

    LocalPostThreadMessage(threadId, REQ_VIDEO_EXIT, 0, 0, nullptr, 0, 0, 0);
    LocalPostThreadMessage(audioThreadId, REQ_AUDIO_EXIT, 0, 0, nullptr, 0, 0, 0);
    // Both threads must be gone before their handles are closed, the lists are taken out of the
    // call record and the locals they point to go out of scope.
    ASSERT_EQ(WaitForSingleObject(thread, kBoundMs), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(audioThread, kBoundMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(audioThread);
    camera.stop();
    // Video is cleared with the clear flag at 1, audio with the flag at 0 and a null function.
    // Both ways must leave the record without a callback.
    ASSERT_EQ(Call(control.Get(), 107, {Arg::Long(1), Arg::Bytes(nullptr), Arg::Bytes(nullptr)}), 0);
    ASSERT_EQ(Call(control.Get(), 108, {Arg::Long(0), Arg::Bytes(nullptr), Arg::Bytes(nullptr)}), 0);
    EXPECT_EQ(state.videoCallback, nullptr);
    EXPECT_EQ(state.audioCallback, nullptr);
    TakeSlotList(&call, ReceiveSlot::kFrameList);
    TakeSlotList(&call, ReceiveSlot::kAudioPlayList);
    TakeSlotList(&call, ReceiveSlot::kAudioRecordingList);
    s.initialised = 0; // the test stands in for Init and UnInit
    // The control is released while WinSock is still started; the cleanup then balances the test's
    // own WSAStartup.
    control.Reset();
    WSACleanup();
}

} // namespace
