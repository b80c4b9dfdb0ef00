// The control's snapshot and recording methods through its dispatch interface, against its own
// display thread wired as Init wires it, with an ffmpeg-made clip fed into the pane's frame list as
// the video receive thread feeds it: the JPEG and the AVI are read back with ffprobe and libav.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../../engine/tests/RecordingTestUtil.h"

#include "../../engine/tests/SurfaceRig.h"
#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "comwnd/Wnd.h"
#include "engine/FifoList.h"
#include "engine/PlayerSurface.h"
#include "testsupport/BmpFile.h"
#include "testsupport/HostileFiles.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::com::host::Arg;
using vq::com::host::Result;
using namespace rectest;

namespace {

constexpr int kWidth = 176, kHeight = 144;
constexpr RECT kPlace{0, 0, kWidth, kHeight};

class Picture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr));
        control = ComPtr<CCtlQORVIpcamCtrl>(new CCtlQORVIpcamCtrl);
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent.m_hWnd, &kPlace), S_OK);
        passed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        StopFeeding();
        control->State().surface->StopDisplayThread();
        S().initialised = 0; // the test stands in for Init and UnInit
        control.Reset();
        if (list) {
            ListClear(list);
            CloseHandle(list->mutex);
            free(list);
        }
        if (decoder) UnInitVDecode(decoder);
        CloseHandle(passed);
        parent.DestroyWindow();
        LocalUninitMessageQueue();
        WSACleanup();
    }
    // The pane, its frame list and decoder and the display thread, as Init makes them.
    void StartDisplay() {
        ctl::ControlState& s = control->MutableState();
        s.controlWindow = control->m_hWnd;
        // Init makes this thread's queue: a reply posted to the control window before the first
        // look would otherwise be dropped.
        ASSERT_EQ(LocalInitMessageQueue(), 1);
        CCamPlayerSurface& surface = *s.surface;
        list = ListCreate();
        decoder = InitVDecode(VDEC_CODEC_H264, kWidth, kHeight, VDEC_FORMAT_YUV420P);
        ASSERT_NE(decoder, nullptr);
        ASSERT_EQ(surface.SetPaneMutexes(&s.media.paneMutex), 0);
        ASSERT_EQ(surface.SetFrameLists(&list), 0);
        ASSERT_EQ(surface.SetDecoders(&decoder), 0);
        ASSERT_EQ(surface.Create(control.Get(), kWidth, kHeight, 1), 0);
        int32_t w = 0, h = 0;
        surface.GetPaneSize(&w, &h);
        s.sessionState.decoderWidth = w;
        s.sessionState.decoderHeight = h;
        s.sessionState.decoderReady = 1;
        s.sessionState.frameRate = 25;
        s.sessionState.videoCodec = 1;
        surface.SetPassEvent(passed);
        ASSERT_EQ(surface.StartDisplayThread(), 1);
        ASSERT_TRUE(vq::test::WaitPasses(passed, 1));
    }
    // Frames of the clip from `from` on into the pane's list, one each 20 ms, until stopped or
    // the clip ends.
    void Feed(size_t from) {
        feeding = true;
        feeder = std::thread([this, from] {
            for (size_t i = from; i < clip.frames.size() && feeding; ++i) {
                auto* data = static_cast<uint8_t*>(calloc(clip.frames[i].data.size() + vq::test::kFramePadding, 1));
                memcpy(data, clip.frames[i].data.data(), clip.frames[i].data.size());
                ListAppendEx(list, data, static_cast<int32_t>(clip.frames[i].data.size()), 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void StopFeeding() {
        feeding = false;
        if (feeder.joinable()) feeder.join();
    }
    int32_t Call(DISPID id, std::vector<Arg> args) {
        Result r;
        const HRESULT hr = vq::com::host::Invoke(static_cast<IDispatch*>(control.Get()), id, args, &r);
        EXPECT_EQ(hr, S_OK) << id;
        return hr == S_OK && r.value.vt == VT_I4 ? r.value.lVal : INT32_MIN;
    }
    ctl::ControlState& S() { return control->MutableState(); }

    WSADATA wsa{};
    CWnd parent;
    ComPtr<CCtlQORVIpcamCtrl> control;
    HANDLE passed = nullptr;
    FifoList* list = nullptr;
    VDEC_HANDLE decoder = nullptr;
    TempDir dir;
    Clip clip;
    std::atomic<bool> feeding{false};
    std::thread feeder;
};

Arg T(const char* v) {
    return Arg::AnsiText(v);
}

// Checks in their order, without a display thread.
TEST_F(Picture, ChecksComeBeforeTheCallAndTheDisplayThread) {
    const std::string jpg = dir.file("a.jpg");
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), -2);
    EXPECT_EQ(Call(10, {T(jpg.c_str())}), -2);
    EXPECT_EQ(Call(11, {}), -2);
    S().initialised = 1;
    EXPECT_EQ(Call(12, {T("")}), -10);
    EXPECT_EQ(Call(10, {T("")}), -10); // before the call is looked at
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), -9);
    EXPECT_EQ(Call(10, {T(jpg.c_str())}), -9);
    EXPECT_EQ(Call(11, {}), -1); // no display thread
    S().call.callState = CALL_CONNECTED;
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), -1);
    EXPECT_EQ(Call(10, {T(jpg.c_str())}), -1);
}

TEST_F(Picture, SnapshotAndRecordingOfTheCallsFrames) {
    ASSERT_TRUE(makeClip(dir, Codec::H264, kWidth, kHeight, 60, 10, clip));
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    S().initialised = 1;
    HWND pane = S().surface->Pane(0)->m_hWnd;
    RECT client{};
    GetClientRect(pane, &client);

    // Without a call nothing is posted: frames go on, and no picture is written.
    const std::string jpg = dir.file("snap.jpg");
    Feed(0);
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), -9);
    ASSERT_TRUE(vq::test::WaitPasses(passed, 3));

    // With the call the next frame is written as a JPEG at the pane's size.
    S().call.callState = CALL_CONNECTED;
    EXPECT_NE(access(jpg.c_str(), F_OK), 0);
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), 0);
    StopFeeding();
    ASSERT_TRUE(vq::test::PumpUntil([&] { return ListGetCount(list) == 0; }));
    const auto picture = probeStreams(jpg, "codec_name,width,height");
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_EQ(picture[0].at("codec_name"), "mjpeg");
    EXPECT_EQ(picture[0].at("width"), std::to_string(client.right));
    EXPECT_EQ(picture[0].at("height"), std::to_string(client.bottom));

    // A recording from a key frame on, stopped 500 ms after the request.
    const std::string avi = dir.file("rec.avi");
    ASSERT_EQ(Call(10, {T(avi.c_str())}), 0);
    EXPECT_EQ(S().recording, 1) << "Bye and UnInit stop what this starts";
    ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
    Feed(30);      // frame 30 is a key frame (group of 10)
    feeder.join(); // to the clip's end
    ASSERT_TRUE(vq::test::PumpUntil([&] { return ListGetCount(list) == 0; }));
    ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Call(11, {}), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(S().recording, 0);
    EXPECT_EQ(S().surface->StopDisplayThread(), 0);

    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    ASSERT_EQ(r.video.size(), 30u);
    for (size_t i = 0; i < r.video.size(); ++i)
        EXPECT_EQ(r.video[i], clip.frames[30 + i].data) << i;
    const auto streams = probeStreams(avi, "codec_name,width,height");
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[0].at("width"), std::to_string(kWidth));
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A FIFO, a device node or a symlink named as the snapshot, the recording or the background:
// refused (-1) while frames keep coming and going through the pane (the receive side and the
// display thread are not held), the FIFO never waited on, the linked file unchanged.
TEST_F(Picture, TargetsThatAreNoRegularFilesAreRefusedWhileFramesGoOn) {
    ASSERT_TRUE(makeClip(dir, Codec::H264, kWidth, kHeight, 60, 10, clip));
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    S().initialised = 1;
    S().call.callState = CALL_CONNECTED;
    vq::test::HostileFiles hostile(dir.path());
    ASSERT_TRUE(hostile.ok());
    // Stands in for the receive threads: takes the session-state mutex every few milliseconds.
    std::atomic<bool> receiving{true};
    std::atomic<int> turns{0};
    std::thread receiver([&] {
        for (int i = 0; i < 20000 && receiving; ++i) {
            WaitForSingleObject(S().sessionState.mutex, INFINITE);
            ReleaseMutex(S().sessionState.mutex);
            ++turns;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Feed(0);
    for (const auto& target : hostile.targets()) {
        const auto start = std::chrono::steady_clock::now();
        const int before = turns;
        EXPECT_EQ(Call(10, {T(target.path.c_str())}), -1) << "recording into a " << target.kind;
        EXPECT_EQ(Call(12, {T(target.path.c_str())}), -1) << "snapshot onto a " << target.kind;
        EXPECT_EQ(Call(21, {T(target.path.c_str())}), -1) << "background from a " << target.kind;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << target.kind;
        EXPECT_GT(turns - before, 0) << "the session-state mutex stayed free: " << target.kind;
        ASSERT_TRUE(vq::test::WaitPasses(passed, 2)) << "the display thread goes on";
    }
    // Should the FIFO have been opened for writing, a reader lets the open end.
    const int reader = open(hostile.fifo().c_str(), O_RDONLY | O_NONBLOCK);
    StopFeeding();
    receiving = false;
    receiver.join();
    if (reader >= 0) close(reader);
    EXPECT_TRUE(hostile.unchanged());
    EXPECT_EQ(S().recording, 0);
    EXPECT_FALSE(S().surface->Pane(0)->HasBackgroundImage());
    // The pane itself reads no FIFO: it waits on none, and keeps no image.
    EXPECT_TRUE(
        hostile.ReturnsWithoutWaiting([&] { S().surface->Pane(0)->SetBackgroundImage(hostile.fifo().c_str()); }));
    EXPECT_FALSE(S().surface->Pane(0)->HasBackgroundImage());
    // A regular BMP file is read when it is set.
    const std::string bmp = dir.file("bg.bmp");
    writeBytes(bmp, vq::test::bmpFile(4, 2, std::vector<uint8_t>(4 * 2 * 3, 0x40)));
    EXPECT_EQ(Call(21, {T(bmp.c_str())}), 0);
    ASSERT_TRUE(vq::test::WaitPasses(passed, 2));
    EXPECT_TRUE(S().surface->Pane(0)->HasBackgroundImage());
}

// With the host's folders set, a path outside them, a ".." climb out of one and a folder reached
// through a symlink are refused with -10 and nothing is written; inside, the methods work as ever.
TEST_F(Picture, HostFoldersBoundTheCallersPaths) {
    ASSERT_TRUE(makeClip(dir, Codec::H264, kWidth, kHeight, 60, 10, clip));
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    S().initialised = 1;
    S().call.callState = CALL_CONNECTED;
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string base = real, inside = base + "/inside", outside = base + "/outside";
    ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.c_str(), (inside + "/linked").c_str()), 0);
    EXPECT_EQ(control->SetCallerPathFolders({dir.file("missing")}), -10);
    ASSERT_EQ(control->SetCallerPathFolders({inside}), 0);

    const std::string bmp = outside + "/bg.bmp";
    writeBytes(bmp, vq::test::bmpFile(4, 2, std::vector<uint8_t>(4 * 2 * 3, 0x40)));
    for (const std::string& refused : {outside + "/a.jpg", inside + "/../outside/a.jpg", inside + "/linked/a.jpg",
                                       inside + "/./a.jpg", std::string("a.jpg"), inside + "/.."}) {
        EXPECT_EQ(Call(12, {T(refused.c_str())}), -10) << refused;
        EXPECT_EQ(Call(10, {T(refused.c_str())}), -10) << refused;
        EXPECT_EQ(control->SetExceptionFilter(1, "m", refused.c_str()), -10) << refused;
    }
    for (const std::string& refused : {bmp, inside + "/../outside/bg.bmp", inside + "/linked/bg.bmp"})
        EXPECT_EQ(Call(21, {T(refused.c_str())}), -10) << refused;
    for (const std::string& refused : {outside, inside + "/..", inside + "/linked", base})
        EXPECT_EQ(control->CheckDirectoryWritable(refused.c_str()), -10) << refused;
    EXPECT_EQ(std::string(S().sessionState.backgroundImagePath), "") << "a refused name is not kept";
    EXPECT_EQ(entries(outside), std::vector<std::string>{"bg.bmp"}) << "nothing written outside";

    // Inside: a snapshot, the folder check, the background, a dump path.
    Feed(0);
    const std::string jpg = inside + "/snap.jpg";
    EXPECT_EQ(Call(12, {T(jpg.c_str())}), 0);
    EXPECT_EQ(access(jpg.c_str(), F_OK), 0);
    EXPECT_EQ(control->CheckDirectoryWritable(inside.c_str()), 0);
    EXPECT_EQ(control->CheckDirectoryWritable((inside + "/").c_str()), 0);
    const std::string insideBmp = inside + "/bg.bmp";
    writeBytes(insideBmp, vq::test::bmpFile(4, 2, std::vector<uint8_t>(4 * 2 * 3, 0x40)));
    EXPECT_EQ(Call(21, {T(insideBmp.c_str())}), 0);
    EXPECT_EQ(control->SetExceptionFilter(1, "m", (inside + "/crash.txt").c_str()), 0);
    EXPECT_EQ(control->SetExceptionFilter(0, "", ""), 0);
    StopFeeding();
    EXPECT_EQ(entries(outside), std::vector<std::string>{"bg.bmp"});
    // Without folders every path is taken again.
    ASSERT_EQ(control->SetCallerPathFolders({}), 0);
    EXPECT_EQ(control->CheckDirectoryWritable(outside.c_str()), 0);
}

} // namespace
