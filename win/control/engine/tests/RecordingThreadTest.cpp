// Snapshot and recording through the display thread itself: requests posted to its queue window,
// frames through the pane's frame list, the camera's audio from the sound player's recording list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PostBox/PostBox.h"
#include "RecordingTestUtil.h"
#include "SurfaceRig.h"
#include "engine/EngineMessages.h"
#include "engine/SoundPlayer.h"

using namespace rectest;

namespace {

constexpr int kWidth = 176, kHeight = 144;

// The next reply of code for the control window, as a result; false when none came in the bound.
bool awaitReply(HWND control, uint32_t code, int32_t* result) {
    LocalMessage m;
    // Polls kBoundMs / 10 times with a wait of up to 10 ms between tries, so the whole wait stays
    // near the bound. When it gives up, *result keeps its earlier value.
    for (int i = 0; i < vq::test::kBoundMs / 10; ++i) {
        if (LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, control, code, code, 0, 0, POSTBOX_PM_REMOVE)) {
            *result = static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
            return true;
        }
        // The wait ends early when another thread sends a message to a window of this thread. The
        // PeekMessageA that follows lets such a message be delivered; without it the sending
        // thread would stay blocked in SendMessage. The WM_APP filter and PM_NOREMOVE leave posted
        // messages in the queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG sent;
        PeekMessageA(&sent, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
    }
    return false;
}

FileRequestRecord* fileBlock(const std::string& name, int32_t rate) {
    // The block lives on the heap because the display thread reads it after this function has
    // returned. calloc leaves the fields not set here at zero.
    auto* r = static_cast<FileRequestRecord*>(calloc(1, sizeof(FileRequestRecord)));
    CopyText(r->fileName, name.c_str());
    r->reserved[0] = rate;
    r->reserved[1] = -1;
    return r;
}

class RecordingThread : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LocalInitMessageQueue(), 1); }
    void TearDown() override { LocalUninitMessageQueue(); }
};

TEST_F(RecordingThread, SnapshotAndRecordingThroughTheDisplayThread) {
    TempDir dir;
    Clip clip;
    ASSERT_TRUE(makeClip(dir, Codec::H264, kWidth, kHeight, 30, 10, clip));
    CDirectSoundPlayer player; // outlives the surface
    FifoList* playList = nullptr;
    FifoList* recordingList = ListCreate();
    // The player receives the addresses of these local pointers, not the lists themselves, so both
    // variables must stay in place until the addresses are withdrawn at the end.
    player.SetAudioLists(&playList, &recordingList);
    {
        vq::test::SurfaceRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Create(kWidth, kHeight, 1, false));
        rig.decoders[0] = InitVDecode(VDEC_CODEC_H264, kWidth, kHeight, VDEC_FORMAT_YUV420P);
        rig.state().frameRate = 25; // no codec detected yet: the recording starts before the first frame
        ASSERT_EQ(rig.surface->SetSoundPlayer(&player), 0);
        HANDLE passed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        rig.surface->SetPassEvent(passed);
        ASSERT_EQ(rig.surface->StartDisplayThread(), 1);
        // One pass proves that the thread is running before its queue window is asked for.
        ASSERT_TRUE(vq::test::WaitPasses(passed, 1));
        const HWND queue = rig.surface->DisplayQueueWindow();
        const HWND control = rig.control.m_hWnd;
        auto post = [&](uint32_t code, void* block) {
            return LocalPostMessage(queue, code, reinterpret_cast<WPARAM>(block), 0, nullptr, 0, 0, 0) == 1;
        };

        const std::string avi = dir.file("rec.avi");
        // Starts at 1 so that the 0 expected below must have come from the reply.
        int32_t result = 1;
        ASSERT_TRUE(post(REQ_RECORD_START, fileBlock(avi, -1)));
        ASSERT_TRUE(awaitReply(control, RPL_RECORD, &result));
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
        EXPECT_EQ(ListGetFlag(recordingList) & kAudioCopyRequestBit, kAudioCopyRequestBit);

        // 20 frames with their audio, shown as they come.
        for (int i = 0; i < 20; ++i) {
            // Steps of 40 ms match the 25 frames per second set above: frame 0 is due at 1000000
            // and frame 19 at 1000760. The audio is queued before its frame so that it is already
            // there when the frame is handled.
            const uint32_t tick = kFirstTick + static_cast<uint32_t>(i) * 40;
            queueAudio(recordingList, 320, tick, static_cast<std::uint8_t>(i));
            ASSERT_NO_FATAL_FAILURE(vq::test::AppendFrame(rig.lists[0], clip.frames[i].data, tick - 300, tick));
        }
        ASSERT_TRUE(vq::test::PumpUntil([&] { return ListGetCount(rig.lists[0]) == 0; }));

        // A snapshot is written by the next frame of the pane, which is recorded too.
        const std::string snap = dir.file("snap.jpg");
        ASSERT_TRUE(post(REQ_SNAPSHOT, fileBlock(snap, -1)));
        // Two passes, because one might already have been under way when the request was posted.
        // The request has to be taken up before frame 20 arrives, or that frame could go by
        // without a snapshot.
        ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
        ASSERT_NO_FATAL_FAILURE(vq::test::AppendFrame(rig.lists[0], clip.frames[20].data, 0, 0));
        ASSERT_TRUE(awaitReply(control, RPL_SNAPSHOT, &result));
        EXPECT_EQ(result, 0);

        ASSERT_TRUE(post(REQ_RECORD_STOP, nullptr));
        // No reply is awaited for the stop, so passes of the thread show that it was handled.
        ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
        EXPECT_EQ(ListGetFlag(recordingList) & kAudioCopyRequestBit, 0);
        // The thread signals the event on its passes, so it is stopped before the handle is
        // closed.
        EXPECT_EQ(rig.surface->StopDisplayThread(), 0);
        CloseHandle(passed);

        ReadBack r;
        ASSERT_TRUE(readBack(avi, r));
        EXPECT_EQ(r.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_H264, AV_CODEC_ID_PCM_ALAW}));
        // The 20 frames of the loop plus the snapshot's frame make 21; the other 9 of the clip are
        // not sent.
        ASSERT_EQ(r.video.size(), 21u);
        for (std::size_t i = 0; i < r.video.size(); ++i) {
            // Equal bytes show that the camera's frames are stored as they came, without being
            // encoded again.
            EXPECT_EQ(r.video[i], clip.frames[i].data) << i;
            EXPECT_EQ(r.keys[i], clip.frames[i].key) << i;
        }
        EXPECT_FALSE(r.audio.empty());
        expectSilentFfmpeg(avi);
        const auto picture = probeStreams(snap, "codec_name,width,height");
        ASSERT_EQ(picture.size(), 1u);
        EXPECT_EQ(picture[0].at("codec_name"), "mjpeg");
        EXPECT_EQ(picture[0].at("width"), std::to_string(kWidth));
        EXPECT_EQ(picture[0].at("height"), std::to_string(kHeight));
    }
    // Withdraws the addresses before the list is freed, while the player still exists.
    player.SetAudioLists(nullptr, nullptr);
    discardList(recordingList);
}

} // namespace
