// The display thread's snapshot and recording steps: requests 7, 8 and 9 with their replies on
// the control window's PostBox queue, the audio list flag, and frames shown after decoding.
// Snapshots are decoded with libavcodec's mjpeg decoder (not libjpeg-turbo).
#include "engine/DisplayRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PostBox/PostBox.h"
#include "RecordingTestUtil.h"
#include "engine/EngineMessages.h"
#include "engine/SoundPlayer.h"

using namespace rectest;

namespace {

constexpr int kPaneWidth = 320, kPaneHeight = 240;
constexpr int32_t kPaneCount = 2;

FileRequestRecord fileRequest(int32_t pane, const std::string& name, int32_t rate = -1) {
    FileRequestRecord r{};
    r.paneIndex = pane;
    CopyText(r.fileName, name.c_str());
    r.reserved[0] = rate;
    r.reserved[1] = -1;
    return r;
}

class DisplayRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        LocalMessage m{};
        int32_t c = 0, f = 0;
        LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0); // this thread's queue
        window = W32CreateWindowHandle();
        ASSERT_TRUE(makeClip(dir, Codec::H264, kPaneWidth, kPaneHeight, 30, 10, clip));
        states[0] = panes[0].state;
        states[1] = panes[1].state;
        recordingMutex = CreateMutexA(nullptr, FALSE, nullptr);
        audioList = ListCreate();
        steps.SetContext({window, kPaneCount, states, {recordingMutex, &audioList}});
        clipFiles = entries(dir.path());
    }
    void TearDown() override {
        steps.OnRecordStopRequest();
        LocalFlushMessageQueue(nullptr, 0, 0, 0, 0);
        DestroyWindow(window);
        discardList(audioList);
        CloseHandle(recordingMutex);
    }

    // The reply of that code waiting on the control window (wParam), or none.
    std::vector<int32_t> replies(uint32_t code) {
        std::vector<int32_t> values;
        LocalMessage m{};
        int32_t copied = 0, full = 0;
        for (int i = 0; i < 16 && LocalPeekMessage(&m, nullptr, 0, &copied, &full, window, code, code, 0, 0,
                                                   POSTBOX_PM_REMOVE) != 0;
             ++i)
            values.push_back(static_cast<int32_t>(static_cast<intptr_t>(m.wParam)));
        return values;
    }

    // Decodes source frame i for pane p and shows it; the decoded picture.
    const std::uint8_t* show(int32_t p, std::size_t i, const std::uint8_t* rendered = nullptr, bool useDecoded = true) {
        FifoNode node;
        const int32_t r = panes[p].decode(clip.frames[i], kFirstTick + static_cast<uint32_t>(i) * 40, node);
        const std::uint8_t* picture = useDecoded ? panes[p].lastPicture : rendered;
        steps.OnFrameShown(p, &node, panes[p].decoder, r, picture, kPaneWidth, kPaneHeight);
        return panes[p].lastPicture;
    }

    TempDir dir;
    Clip clip;
    std::vector<std::string> clipFiles; // what making the clip left in the folder
    HWND window = nullptr;
    PaneRig panes[kPaneCount] = {{Codec::H264, kPaneWidth, kPaneHeight, 25},
                                 {Codec::H264, kPaneWidth, kPaneHeight, 25}};
    SessionStateRecord states[kPaneCount] = {};
    HANDLE recordingMutex = nullptr;
    FifoList* audioList = nullptr;
    DisplayRecording steps;
};

TEST_F(DisplayRecordingTest, SnapshotRequests) {
    const std::string snap = dir.file("snap.jpg");
    // Refused at once: no block, no file name, pane indexes outside the pane count.
    steps.OnSnapshotRequest(nullptr);
    const FileRequestRecord unnamed = fileRequest(0, "");
    steps.OnSnapshotRequest(&unnamed);
    for (int32_t pane : {-1, kPaneCount, 255}) {
        const FileRequestRecord r = fileRequest(pane, snap);
        steps.OnSnapshotRequest(&r);
    }
    EXPECT_EQ(replies(RPL_SNAPSHOT), (std::vector<int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_FALSE(steps.SnapshotPending());

    const FileRequestRecord first = fileRequest(1, snap);
    steps.OnSnapshotRequest(&first);
    EXPECT_TRUE(steps.SnapshotPending());
    EXPECT_TRUE(replies(RPL_SNAPSHOT).empty()); // answered when written
    const FileRequestRecord second = fileRequest(1, dir.file("other.jpg"));
    steps.OnSnapshotRequest(&second);
    EXPECT_EQ(replies(RPL_SNAPSHOT), std::vector<int32_t>{-1});

    show(0, 0); // another pane's frame
    // A frame of the pane that fails to decode leaves the snapshot pending.
    FifoNode broken{};
    Bytes garbage(64, 0x11);
    broken.data = garbage.data();
    broken.length = static_cast<int32_t>(garbage.size());
    std::uint8_t* none = nullptr;
    int32_t used = 0;
    const int32_t failed = DecodeVideoFrameEx(panes[1].decoder, garbage.data(), broken.length, &none, &used, 0);
    ASSERT_NE(failed, VDEC_OK);
    steps.OnFrameShown(1, &broken, panes[1].decoder, failed, nullptr, kPaneWidth, kPaneHeight);
    EXPECT_TRUE(steps.SnapshotPending());
    EXPECT_TRUE(replies(RPL_SNAPSHOT).empty());
    EXPECT_EQ(entries(dir.path()), clipFiles);

    const std::uint8_t* picture = show(1, 0);
    ASSERT_NE(picture, nullptr);
    const Bytes rendered(picture, picture + yuv420pSize(kPaneWidth, kPaneHeight));
    EXPECT_EQ(replies(RPL_SNAPSHOT), std::vector<int32_t>{0});
    EXPECT_FALSE(steps.SnapshotPending());
    ASSERT_NO_FATAL_FAILURE(expectJpegOf(snap, rendered, kPaneWidth, kPaneHeight));
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.jpg")));

    show(1, 1); // nothing pending: nothing written, no reply
    EXPECT_TRUE(replies(RPL_SNAPSHOT).empty());

    // The display thread's end answers a snapshot still waiting for its frame, once.
    const FileRequestRecord last = fileRequest(0, dir.file("last.jpg"));
    steps.OnSnapshotRequest(&last);
    steps.OnThreadEnd();
    steps.OnThreadEnd();
    EXPECT_EQ(replies(RPL_SNAPSHOT), std::vector<int32_t>{-1});
    EXPECT_FALSE(steps.SnapshotPending());
}

// What the pane rendered is what the snapshot holds: the decoded picture, a picture turned upside
// down in place, and one turned a quarter and scaled back to the pane size.
TEST_F(DisplayRecordingTest, SnapshotsOfRotatedPictures) {
    struct Case {
        const char* name;
        int32_t mode, angle;
    } cases[] = {{"as decoded", VDEC_ROTATE_NONE, 0},
                 {"upside down", VDEC_ROTATE_FLIP, 180},
                 {"mirrored", VDEC_ROTATE_MIRROR, 180},
                 {"quarter turn", VDEC_ROTATE_CLOCKWISE, 90},
                 {"three quarters", VDEC_ROTATE_ANTICLOCKWISE, 270}};
    std::size_t frame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FifoNode node;
        ASSERT_EQ(panes[0].decode(clip.frames[frame], kFirstTick, node), VDEC_OK);
        ++frame;
        Bytes picture(panes[0].lastPicture, panes[0].lastPicture + yuv420pSize(kPaneWidth, kPaneHeight));
        Bytes rendered = picture;
        if (c.mode != VDEC_ROTATE_NONE) {
            ASSERT_EQ(YUV420PRotate(c.mode, c.angle, 0, picture.data(), kPaneWidth, kPaneHeight), VDEC_OK);
            rendered = picture;
            if (c.angle != 180) {
                ASSERT_EQ(RescaleVideoFrame(picture.data(), kPaneHeight, kPaneWidth, VDEC_FORMAT_YUV420P,
                                            rendered.data(), kPaneWidth, kPaneHeight, VDEC_FORMAT_YUV420P),
                          VDEC_OK);
            }
        }
        const std::string snap = dir.file(std::string("snap") + std::to_string(frame) + ".jpg");
        const FileRequestRecord r = fileRequest(0, snap);
        steps.OnSnapshotRequest(&r);
        steps.OnFrameShown(0, &node, panes[0].decoder, VDEC_OK, rendered.data(), kPaneWidth, kPaneHeight);
        EXPECT_EQ(replies(RPL_SNAPSHOT), std::vector<int32_t>{0});
        ASSERT_NO_FATAL_FAILURE(expectJpegOf(snap, rendered, kPaneWidth, kPaneHeight));
    }
}

TEST_F(DisplayRecordingTest, SnapshotFailuresLeaveNoFile) {
    ASSERT_TRUE(writeFileBytes(dir.file("plain"), Bytes{'x'}));
    const std::vector<std::string> before = entries(dir.path());
    struct Case {
        const char* name;
        std::string file;
        bool rendered;
    } cases[] = {{"missing folder", dir.file("missing/snap.jpg"), true},
                 {"folder is a file", dir.file("plain/snap.jpg"), true},
                 {"nothing rendered", dir.file("snap.jpg"), false}};
    std::size_t frame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRequestRecord r = fileRequest(0, c.file);
        steps.OnSnapshotRequest(&r);
        show(0, frame++, nullptr, c.rendered);
        EXPECT_EQ(replies(RPL_SNAPSHOT), std::vector<int32_t>{-1});
        EXPECT_FALSE(steps.SnapshotPending());
        EXPECT_EQ(entries(dir.path()), before);
    }
}

TEST_F(DisplayRecordingTest, RecordRequestsAndTheAudioFlag) {
    const std::string avi = dir.file("rec.avi");
    ListSetFlag(audioList, 0x4); // a bit of the list's owner that the recorder leaves alone
    // Refused at once: no block, pane indexes outside the pane count, a file that cannot be made.
    steps.OnRecordStartRequest(nullptr);
    for (int32_t pane : {-1, kPaneCount}) {
        const FileRequestRecord r = fileRequest(pane, avi);
        steps.OnRecordStartRequest(&r);
    }
    const FileRequestRecord unopenable = fileRequest(1, dir.file("missing/rec.avi"));
    steps.OnRecordStartRequest(&unopenable);
    EXPECT_EQ(replies(RPL_RECORD), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_FALSE(steps.Recorder().IsRecording());
    steps.OnPass();
    EXPECT_EQ(ListGetFlag(audioList), 0x4);
    EXPECT_EQ(entries(dir.path()), clipFiles);

    const FileRequestRecord start = fileRequest(1, avi, 10);
    steps.OnRecordStartRequest(&start);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{0});
    ASSERT_TRUE(steps.Recorder().VideoStreamOpen());
    EXPECT_EQ(steps.Recorder().PaneIndex(), 1);
    EXPECT_EQ(steps.Recorder().FrameRate(), 10); // the request's rate
    steps.OnPass();
    EXPECT_EQ(ListGetFlag(audioList), 0x5);
    ListSetFlag(audioList, 0x4); // kept in step on every pass
    steps.OnPass();
    EXPECT_EQ(ListGetFlag(audioList), 0x5);

    const FileRequestRecord again = fileRequest(0, dir.file("again.avi"));
    steps.OnRecordStartRequest(&again);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{-1});
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.avi")));

    // Pane 1's frames are written, pane 0's are not, nor a frame that failed to decode.
    for (std::size_t i = 0; i < 20; ++i) {
        show(0, i);
        show(1, i);
    }
    FifoNode broken{};
    Bytes garbage(64, 0x11);
    broken.data = garbage.data();
    broken.length = static_cast<int32_t>(garbage.size());
    steps.OnFrameShown(1, &broken, panes[1].decoder, VDEC_ERR_DECODE, nullptr, kPaneWidth, kPaneHeight);
    EXPECT_EQ(steps.Recorder().VideoWritePosition(), 20);
    EXPECT_GT(steps.Recorder().AudioWritePosition(), 0); // silence: nothing was queued

    steps.OnRecordStopRequest();
    EXPECT_TRUE(replies(RPL_RECORD).empty());
    EXPECT_FALSE(steps.Recorder().IsRecording());
    EXPECT_EQ(ListGetFlag(audioList), 0x4);
    ListSetFlag(audioList, 0x5);
    steps.OnPass();
    EXPECT_EQ(ListGetFlag(audioList), 0x4);
    steps.OnRecordStopRequest(); // idle: nothing happens

    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.video.size(), 20u);
    std::vector<Bytes> sent;
    for (std::size_t i = 0; i < 20; ++i)
        sent.push_back(clip.frames[i].data);
    EXPECT_EQ(r.video, sent);
    expectSilentFfmpeg(avi);

    // Without a rate in the request the answer's is used; a new recording after the stop.
    const FileRequestRecord next = fileRequest(0, dir.file("next.avi"), -1);
    steps.OnRecordStartRequest(&next);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{0});
    EXPECT_EQ(steps.Recorder().FrameRate(), 25);
    steps.OnRecordStopRequest();
}

// The sound player's recording mutex and list slot, as the player has them: the camera's audio
// recorded from that list, and its copy bit following the recording.
TEST_F(DisplayRecordingTest, AudioFromTheSoundPlayer) {
    const RecordingAudioSource none = RecordingSourceOf(nullptr);
    EXPECT_EQ(none.recordingMutex, nullptr);
    EXPECT_EQ(none.recordingList, nullptr);
    CDirectSoundPlayer player;
    FifoList* playList = nullptr;
    player.SetAudioLists(&playList, &audioList);
    const RecordingAudioSource source = RecordingSourceOf(&player);
    EXPECT_EQ(source.recordingMutex, player.RecordingMutex());
    EXPECT_EQ(source.recordingList, &audioList);
    steps.SetAudioSource(source);
    const std::string avi = dir.file("rec.avi");
    const FileRequestRecord start = fileRequest(0, avi, 25);
    steps.OnRecordStartRequest(&start);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{0});
    steps.OnPass();
    EXPECT_EQ(ListGetFlag(audioList) & kAudioCopyRequestBit, kAudioCopyRequestBit);
    Bytes queued;
    for (std::size_t i = 0; i < 10; ++i) {
        queueAudio(audioList, 320, kFirstTick + static_cast<uint32_t>(i) * 40, static_cast<std::uint8_t>(i), &queued);
        show(0, i);
    }
    // One frame in step, then a silence write while none had come: later frames follow it.
    const uint32_t written = steps.Recorder().Stats().audioFramesWritten;
    EXPECT_GE(written, 5u);
    EXPECT_EQ(written + static_cast<uint32_t>(ListGetCount(audioList)), 10u);
    steps.OnRecordStopRequest();
    EXPECT_EQ(ListGetFlag(audioList) & kAudioCopyRequestBit, 0);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    Bytes cameraAudio;
    for (std::uint8_t b : r.audio)
        if (b != kAlawSilenceByte) cameraAudio.push_back(b);
    ASSERT_EQ(cameraAudio.size(), written * 320);
    EXPECT_EQ(cameraAudio, Bytes(queued.begin(), queued.begin() + static_cast<long>(cameraAudio.size())));
}

// Without a sound player the recording is made all the same, with no audio in it.
TEST_F(DisplayRecordingTest, RecordingWithoutSoundPlayer) {
    steps.SetContext({window, kPaneCount, states, {nullptr, nullptr}});
    const std::string avi = dir.file("rec.avi");
    const FileRequestRecord start = fileRequest(0, avi, 25);
    steps.OnRecordStartRequest(&start);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{0});
    steps.OnPass();
    for (std::size_t i = 0; i < 10; ++i)
        show(0, i);
    steps.OnRecordStopRequest();
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.video.size(), 10u);
    EXPECT_TRUE(r.audio.empty());
    // No session-state records: refused.
    steps.SetContext({window, kPaneCount, nullptr, {nullptr, nullptr}});
    steps.OnRecordStartRequest(&start);
    EXPECT_EQ(replies(RPL_RECORD), std::vector<int32_t>{-1});
}

} // namespace
