// The video receive thread with the engine's own frame assembly, over loopback: the rig's camera
// streamer answers the traversal packet and sends an ffmpeg-made clip with the private header and
// header encryption (OpenSSL), and the frames that reach the pane's list decode, with the pane's
// decoder the assembly made, to the clip's `ffmpeg -f framemd5` hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/ReceiveThreads.h"
#include "engine/VideoFrameAssembler.h"
#include "media/VDecode.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "testsupport/Udp.h"

#include "AssemblyPane.h"
#include "testsupport/Wait.h"

#include "w32/winsock2.h" // last: its socket names are macros

using namespace vq::peers;

namespace {

constexpr uint32_t kSessionId = 0x5A5A0002;
constexpr int kBoundMs = 10000;

template <typename F> bool within(int boundMs, F done) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(boundMs), std::chrono::milliseconds(1),
                               done);
}

TEST(VideoReceiveClip, EncryptedClipOverLoopbackDecodesToTheFramemd5Hashes) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SetReceiveThreadSeams({}); // the engine's own assembly

    TempDir dir;
    const std::string path = dir.file("clip.h264");
    const ClipOptions clip{Codec::H264, 320, 240, 15, 5, {}};
    ASSERT_TRUE(makeVideoClip(path, clip));
    std::vector<EncodedFrame> frames;
    std::vector<std::string> md5s;
    ASSERT_TRUE(readFrames(path, frames));
    ASSERT_TRUE(sourceFrameMd5s(path, md5s));
    ASSERT_EQ(frames.size(), md5s.size());

    WinCameraOptions o;
    o.sessionId = kSessionId;
    o.password = "stream-pass";
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());

    // One pane as the control and the SIP thread set it up.
    SessionStateRecord state{};
    state.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    CopyText(state.cameraAccount, "camera");
    CopyText(state.linkId, "5b0c7d21@127.0.0.1");
    state.sessionId = kSessionId;
    state.videoPayloadType = 96;
    state.noVideoTimeoutMs = 10000;
    state.videoPlaybackOn = 1;
    state.videoEncrypted = 1;
    state.keyReady = 1;
    const auto key = streamKey(o.password);
    std::copy(key.begin(), key.end(), state.desKey);
    std::copy(key.begin(), key.end(), state.desIv);
    state.decoderWidth = 320;
    state.decoderHeight = 240;
    FifoList* list = ListCreate();
    HANDLE paneMutex = CreateMutexA(nullptr, FALSE, nullptr);
    VDecoder* decoder = nullptr;
    CallRecord call{};
    call.sessionState = &state;
    call.videoFrameList = &list;
    call.paneMutexes = &paneMutex;
    call.paneDecoders = &decoder;
    MediaStartRecord start{};
    start.version = 1;
    start.sessionId = kSessionId;
    start.videoPayloadType = 96;
    int32_t natReady = 0;
    start.natReady = &natReady;
    start.callRecord = &call;
    start.localVideoPort = vq::test::freeUdpPort("0.0.0.0");
    CopyText(start.cameraVideoAddress, camera.ip().c_str());
    start.cameraVideoPort = camera.videoPort();
    CopyText(state.videoAddress, camera.ip().c_str()); // the SIP thread's write of the answer
    state.videoPort = camera.videoPort();

    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, RecvVideoProc, &start, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    auto ready = [&] {
        WaitForSingleObject(state.mutex, INFINITE);
        const bool r = state.videoReady == 1;
        ReleaseMutex(state.mutex);
        return r;
    };
    ASSERT_TRUE(within(kBoundMs, ready));

    camera.start(camera.packetiseVideo(frames));
    ASSERT_TRUE(LocalPostThreadMessage(threadId, REQ_VIDEO_START, WPARAM(&start), 0, nullptr, 0, 0, 0));
    EXPECT_TRUE(camera.waitVideoSent(kBoundMs));
    const bool all = within(kBoundMs, [&] {
        WaitForSingleObject(paneMutex, INFINITE);
        const int32_t n = ListGetCount(list);
        ReleaseMutex(paneMutex);
        return n == int32_t(frames.size());
    });
    EXPECT_TRUE(all);

    // The display thread's part: the queued frames through the pane's decoder.
    WaitForSingleObject(paneMutex, INFINITE);
    EXPECT_EQ(state.decoderReady, 1);
    ASSERT_NE(decoder, nullptr);
    const auto shown = TakeAndDecodeFrames(list, decoder, 320, 240);
    ReleaseMutex(paneMutex);
    std::vector<std::string> got;
    for (const auto& s : shown)
        if (!s.picture.empty()) got.push_back(md5Hex(s.picture.data(), s.picture.size()));
    EXPECT_EQ(got, md5s);

    LocalPostThreadMessage(threadId, REQ_VIDEO_EXIT, 0, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread, kBoundMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    camera.stop();
    EXPECT_EQ(decoder, nullptr); // the assembly's end took the decoder out of its slot
    EXPECT_EQ(list, nullptr);    // and the thread's end the frame list
    CloseHandle(paneMutex);
    CloseHandle(state.mutex);
    WSACleanup();
}

} // namespace
