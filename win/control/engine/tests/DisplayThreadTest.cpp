// The display thread: start and stop, presentation gating (pane visits at a given tick, and the
// thread itself with the tick moved), and the display requests reaching the pane.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "PostBox/PostBox.h"
#include "SurfaceRig.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/EngineUtil.h"
#include "gdi/Recorder.h"
#include "testsupport/BmpFile.h"
#include "testsupport/TempDir.h"

using namespace vq::test;

namespace {

// The tests here only watch whether a frame leaves its list, so its content does not matter:
// ListGetCount dropping by one is what counts as shown.
const std::vector<uint8_t> kJunkFrame = {0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 7}; // no decoder takes it

// Each case queues identical frames in a fresh rig and makes one VisitPanes call on the test's own
// thread. No display thread runs, so the outcome depends on the given tick alone and not on
// timing.
TEST(DisplayGating, Table) {
    constexpr uint32_t now = 100000;
    struct Case {
        const char* what;
        int32_t ready, buffering;
        int frames;
        uint32_t completion, presentation; // of every frame
        uint32_t at;                       // tick of the visit
        int shown;
        // What VisitPanes is expected to return. It is true only in the two cases where a frame
        // was shown and others are still queued behind it.
        bool noPause;
    };
    // The two wrap cases fail under a plain comparison of ticks. Counted from the completion
    // 0xFFFFFF00, the frame due at 0xFFFFFFF0 has 240 ms to wait, and tick 5 is 261 ms on, so it
    // is shown. The frame due at tick 10 has 266 ms to wait, and 0xFFFFFFF0 is only 240 ms on, so
    // it stays.
    const Case cases[] = {
        {"buffering off: at once", 1, 0, 1, now, now + 5000, now, 1, false},
        {"buffering on: waits for its tick", 1, 1, 1, now, now + 5000, now, 0, false},
        {"buffering on: its tick has come", 1, 1, 1, now, now + 5000, now + 5000, 1, false},
        {"buffering on: both ticks 0", 1, 1, 1, 0, 0, now, 1, false},
        {"buffering on: 150 queued do not wait", 1, 1, 150, now, now + 5000, now, 1, true},
        {"buffering on: 149 queued wait", 1, 1, 149, now, now + 5000, now, 0, false},
        {"buffering off, a backlog: no pause after it", 1, 0, 3, now, now, now, 1, true},
        {"decoder not ready: nothing", 0, 0, 2, now, now, now, 0, false},
        {"across the tick's wrap", 1, 1, 1, 0xFFFFFF00u, 0xFFFFFFF0u, 5, 1, false},
        {"before the wrap, due after it", 1, 1, 1, 0xFFFFFF00u, 10, 0xFFFFFFF0u, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceRig rig;
        // An ASSERT inside a helper only leaves the helper. The wrapper makes the test stop as
        // well, instead of going on with a rig that is half built.
        ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
        rig.state().decoderReady = c.ready;
        rig.state().videoBufferingOn = c.buffering;
        for (int i = 0; i < c.frames; ++i)
            ASSERT_NO_FATAL_FAILURE(AppendFrame(rig.lists[0], kJunkFrame, c.completion, c.presentation));
        EXPECT_EQ(rig.surface->VisitPanes(c.at), c.noPause);
        // A visit takes at most one frame from a pane, however long the queue: 150 frames leave
        // 149, and a backlog of 3 leaves 2.
        EXPECT_EQ(ListGetCount(rig.lists[0]), c.frames - c.shown);
    }
}

// Only the pane count is visited, each under its own mutex and record, whatever the grid holds.
TEST(DisplayGating, OnlyThePaneCountIsVisited) {
    SurfaceRig rig(5);
    ASSERT_NO_FATAL_FAILURE(rig.Create(642, 482, 5, true));
    // Five panes are asked for but the grid holds nine windows, so a visit that went by the window
    // count would run past the five lists, mutexes and records of the rig.
    ASSERT_EQ(rig.surface->WindowCount(), 9);
    // One pane in the middle is held back, so the counts below also show that a pane that is not
    // ready does not end the visit for the pane after it.
    rig.state(3).decoderReady = 0;
    for (auto* list : rig.lists)
        ASSERT_NO_FATAL_FAILURE(AppendFrame(list, kJunkFrame, 1, 1));
    EXPECT_FALSE(rig.surface->VisitPanes(1));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ListGetCount(rig.lists[static_cast<size_t>(i)]), i == 3 ? 1 : 0) << i;
    // A frame list without any frames, and none at all, are passed over.
    FifoList* none = nullptr;
    // An array whose slot is null is accepted, while a null array pointer is refused with -1.
    ASSERT_EQ(rig.surface->SetFrameLists(&none), 0);
    EXPECT_EQ(rig.surface->SetFrameLists(nullptr), -1);
}

// Gives the test thread a PostBox queue for the length of each test. A test's local rigs are
// destroyed before TearDown runs, so their surfaces are gone by the time the queue is closed.
class DisplayThread : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LocalInitMessageQueue(), 1); }
    void TearDown() override {
        // The offset is seen by other threads too and would outlast the test, so a moved tick must
        // be put back before the next test reads the time.
        W32SetTickCountOffset(0);
        LocalUninitMessageQueue();
    }
};

TEST_F(DisplayThread, StartsOnceEndsOnRequestAndStartsAgain) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    LogCapture log;
    ASSERT_TRUE(log.ok());
    PassEvent passed;
    CCamPlayerSurface& s = *rig.surface;
    // Set before the start, so that the first pass of the new thread can already be waited for.
    s.SetPassEvent(passed.handle);
    EXPECT_EQ(s.GetDisplayState(), 0);
    EXPECT_EQ(s.StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(passed.handle, 1));
    EXPECT_EQ(s.GetDisplayState(), 1);
    const HANDLE thread = s.DisplayThreadHandle();
    const DWORD id = s.DisplayThreadId();
    const HWND queue = s.DisplayQueueWindow();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(queue, nullptr), id);
    // A second start while the thread runs reports success but makes nothing new, which the
    // unchanged handle and id below confirm.
    EXPECT_EQ(s.StartDisplayThread(), 1);
    EXPECT_EQ(s.DisplayThreadHandle(), thread);
    EXPECT_EQ(s.DisplayThreadId(), id);

    // The exit is posted straight to the queue instead of through StopDisplayThread, so the thread
    // ends by itself and the handle read above can still be waited on and asked for its exit code.
    ASSERT_EQ(LocalPostMessage(queue, REQ_DISPLAY_EXIT, 0, 0, nullptr, 0, 0, 0), 1);
    ASSERT_EQ(WaitForSingleObject(thread, kBoundMs), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(s.GetDisplayState(), 0);
    EXPECT_EQ(s.DisplayQueueWindow(), nullptr);
    EXPECT_FALSE(IsWindow(queue));
    EXPECT_EQ(log.next("DisplayProc-"), "DisplayProc- $$ exit Display thread");
    EXPECT_EQ(log.next("DisplayProc-"), "DisplayProc- close Display thread, Current PID = " + std::to_string(id));

    EXPECT_EQ(s.StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(passed.handle, 1));
    EXPECT_EQ(s.GetDisplayState(), 1);
    EXPECT_NE(s.DisplayThreadId(), id);
    EXPECT_EQ(s.StopDisplayThread(), 0);
    EXPECT_EQ(s.GetDisplayState(), 0);
    EXPECT_EQ(s.DisplayThreadHandle(), nullptr);
    // Stopping with no thread running counts as success, so a caller may stop twice.
    EXPECT_EQ(s.StopDisplayThread(), 0);
}

// A thread that does not end in time is left running and logged; a new start waits for it.
TEST_F(DisplayThread, AStopThatTimesOutLeavesTheThreadRunning) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    PassEvent passed;
    rig.surface->SetPassEvent(passed.handle);
    ASSERT_EQ(rig.surface->StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(passed.handle, 1));
    LogCapture log;
    ASSERT_TRUE(log.ok());
    // Read before the stop, which gives up the surface's handle even when it times out; the id is
    // needed for the expected log lines.
    const DWORD id = rig.surface->DisplayThreadId();
    // The pane mutex held here keeps the thread inside a pane visit (before or after it took the exit).
    ASSERT_EQ(WaitForSingleObject(rig.mutexes[0], INFINITE), WAIT_OBJECT_0);
    // The failed stop drops the handle, yet the display state stays 1 because the thread is still
    // alive.
    EXPECT_EQ(rig.surface->StopDisplayThread(50), -1);
    EXPECT_EQ(rig.surface->DisplayThreadHandle(), nullptr);
    EXPECT_EQ(rig.surface->GetDisplayState(), 1);
    // The stopping thread and the display thread both write to the log, so the order of their
    // lines is not fixed. They are gathered in a set and compared without regard to order.
    std::set<std::string> lines = {log.next("DisplayProc-"), log.next("DisplayProc-")};
    // Must come before the new start: that start waits for the old thread, which cannot end while
    // this thread holds the pane mutex.
    ReleaseMutex(rig.mutexes[0]);
    EXPECT_EQ(rig.surface->StartDisplayThread(), 1);
    EXPECT_NE(rig.surface->DisplayThreadId(), id);
    lines.insert(log.next("DisplayProc-"));
    EXPECT_EQ(rig.surface->StopDisplayThread(), 0);
    EXPECT_EQ(lines, (std::set<std::string>{"DisplayProc- display thread " + std::to_string(id) +
                                                " did not end in 50 ms, left running",
                                            "DisplayProc- $$ exit Display thread",
                                            "DisplayProc- close Display thread, Current PID = " + std::to_string(id)}));
}

// The surface does not go before a thread left running has ended.
TEST_F(DisplayThread, TheSurfaceWaitsForAThreadLeftRunning) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    PassEvent passed;
    rig.surface->SetPassEvent(passed.handle);
    ASSERT_EQ(rig.surface->StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(passed.handle, 1));
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A Win32 mutex can be released only by the thread that owns it. The test thread will be
    // blocked in the surface's destruction, so a separate thread has to take the mutex and give it
    // back.
    std::thread holder([&] {
        WaitForSingleObject(rig.mutexes[0], INFINITE);
        SetEvent(held);
        // Bounded, so the mutex is given back in the end even if the release event is never set.
        WaitForSingleObject(release, static_cast<DWORD>(kBoundMs));
        ReleaseMutex(rig.mutexes[0]);
    });
    ASSERT_EQ(WaitForSingleObject(held, static_cast<DWORD>(kBoundMs)), WAIT_OBJECT_0);
    LogCapture log;
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(rig.surface->StopDisplayThread(20), -1);
    // The pane mutex is given back once the surface's end says it waits.
    std::string waiting;
    // Reads up to five log lines for the waiting message and then sets the event whether or not it
    // was found, so a missing message fails the comparison below instead of hanging the test.
    std::thread releaser([&] {
        for (int i = 0; i < 5 && waiting.find("waiting") == std::string::npos; ++i)
            waiting = log.next("DisplayProc-");
        SetEvent(release);
    });
    rig.surface.reset(); // waits for the thread, which still uses it
    // The join has to come before the string is read, since the releaser thread writes it without
    // a lock.
    releaser.join();
    holder.join();
    EXPECT_EQ(waiting, "DisplayProc- $$ waiting for the Display thread before the surface goes");
    CloseHandle(held);
    CloseHandle(release);
}

// Two controls in one process: a display thread each, with queue windows of the one hidden class.
TEST_F(DisplayThread, TwoSurfacesRunSideBySide) {
    SurfaceRig first, second;
    ASSERT_NO_FATAL_FAILURE(first.Create(176, 144, 1, false));
    ASSERT_NO_FATAL_FAILURE(second.Create(176, 144, 1, true));
    PassEvent firstPassed, secondPassed;
    first.surface->SetPassEvent(firstPassed.handle);
    second.surface->SetPassEvent(secondPassed.handle);
    ASSERT_EQ(first.surface->StartDisplayThread(), 1);
    ASSERT_EQ(second.surface->StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(firstPassed.handle, 1));
    ASSERT_TRUE(WaitPasses(secondPassed.handle, 1));
    EXPECT_NE(first.surface->DisplayQueueWindow(), second.surface->DisplayQueueWindow());
    EXPECT_NE(first.surface->DisplayThreadId(), second.surface->DisplayThreadId());
    for (SurfaceRig* rig : {&first, &second})
        ASSERT_NO_FATAL_FAILURE(AppendFrame(rig->lists[0], kJunkFrame, 0, 0));
    // The sum reaches 0 only when both lists are empty, so each thread must have taken the frame
    // of its own surface.
    ASSERT_TRUE(PumpUntil([&] { return ListGetCount(first.lists[0]) + ListGetCount(second.lists[0]) == 0; }));
    EXPECT_EQ(first.surface->StopDisplayThread(), 0);
    EXPECT_EQ(second.surface->GetDisplayState(), 1);
    EXPECT_EQ(second.surface->StopDisplayThread(), 0);
}

// Without the control's pane mutexes the thread makes its own for its life.
TEST_F(DisplayThread, MakesThePaneMutexItIsNotGiven) {
    SurfaceRig rig;
    // Built by hand because this test must leave out SetPaneMutexes. Declared after the rig, the
    // surface is destroyed first, before the states and lists it points to.
    auto surface = std::make_unique<CCamPlayerSurface>();
    surface->SetSessionStates(rig.states.data());
    surface->SetFrameLists(rig.lists.data());
    ASSERT_TRUE(rig.control.CreateEx(0, nullptr, "", WS_VISIBLE, 0, 0, 176, 144, nullptr, nullptr));
    ASSERT_EQ(surface->Create(&rig.control, 176, 144, 1), 0);
    // Without this the pane would be passed over and its frame would stay queued, as the gating
    // table shows.
    rig.state().decoderReady = 1;
    PassEvent passed;
    surface->SetPassEvent(passed.handle);
    ASSERT_EQ(surface->StartDisplayThread(), 1);
    ASSERT_NO_FATAL_FAILURE(AppendFrame(rig.lists[0], kJunkFrame, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return ListGetCount(rig.lists[0]) == 0; }));
    EXPECT_EQ(surface->StopDisplayThread(), 0);
    // Given later, the control's array is taken, as none is set any more.
    EXPECT_EQ(surface->SetPaneMutexes(rig.mutexes.data()), 0);
    EXPECT_EQ(surface->SetPaneMutexes(nullptr), -1);
}

TEST_F(DisplayThread, BufferedFramesWaitForTheMovedTick) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    rig.state().videoBufferingOn = 1;
    rig.state().videoBufferingMs = 1000;
    PassEvent passed;
    rig.surface->SetPassEvent(passed.handle);
    ASSERT_EQ(rig.surface->StartDisplayThread(), 1);
    // Must not be 0: a buffered frame whose two ticks are both 0 is shown at once instead of
    // waiting.
    const uint32_t completion = GetNonZeroTickCount();
    ASSERT_NO_FATAL_FAILURE(AppendFrame(rig.lists[0], kJunkFrame, completion, completion + 600000));
    ASSERT_TRUE(WaitPasses(passed.handle, 3));
    EXPECT_EQ(ListGetCount(rig.lists[0]), 1);
    // Moves the tick on by the same 600000 ms the frame has to wait, so it falls due at once and
    // the test need not last ten minutes.
    W32SetTickCountOffset(600000);
    ASSERT_TRUE(PumpUntil([&] { return ListGetCount(rig.lists[0]) == 0; }));
    EXPECT_EQ(rig.surface->StopDisplayThread(), 0);
}

// The display thread's passes on a clock of the test's: a buffered frame waits for its
// presentation tick on that clock, whatever the system's tick does.
std::atomic<DWORD> g_displayNow{0};
// Read on the display thread while the test thread changes the value, hence the atomic behind it.
DWORD displayTick() {
    return g_displayNow.load();
}

TEST_F(DisplayThread, BufferedFramesWaitForTheGivenClock) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    rig.state().videoBufferingOn = 1;
    rig.state().videoBufferingMs = 1000;
    // Lies 100 s ahead of the system's tick, so the frame is due there only after 105 s. The later
    // offset of 600 s takes the system's tick well past that, which tells the two clocks apart.
    const uint32_t completion = GetNonZeroTickCount() + 100000;
    g_displayNow = completion;
    rig.surface->SetClock(EngineClock{displayTick});
    PassEvent passed;
    rig.surface->SetPassEvent(passed.handle);
    ASSERT_EQ(rig.surface->StartDisplayThread(), 1);
    ASSERT_NO_FATAL_FAILURE(AppendFrame(rig.lists[0], kJunkFrame, completion, completion + 5000));
    ASSERT_TRUE(WaitPasses(passed.handle, 3));
    EXPECT_EQ(ListGetCount(rig.lists[0]), 1);
    W32SetTickCountOffset(600000); // the system's tick past the frame's: not the clock the passes read
    ASSERT_TRUE(WaitPasses(passed.handle, 3));
    EXPECT_EQ(ListGetCount(rig.lists[0]), 1);
    // One millisecond short of the presentation tick still waits; the frame goes when the clock
    // reads exactly completion + 5000.
    g_displayNow = completion + 4999;
    ASSERT_TRUE(WaitPasses(passed.handle, 3));
    EXPECT_EQ(ListGetCount(rig.lists[0]), 1);
    g_displayNow = completion + 5000;
    ASSERT_TRUE(PumpUntil([&] { return ListGetCount(rig.lists[0]) == 0; }));
    EXPECT_EQ(rig.surface->StopDisplayThread(), 0);
}

// A zeroed block from calloc, since the receiving side takes over a posted record and frees it. A
// test must not touch or free a block after posting it, and needs a new one for each request.
template <class T> T* block() {
    return static_cast<T*>(calloc(1, sizeof(T)));
}

// The next message of code on this thread's PostBox queue from the display thread, as a result.
bool reply(HWND control, uint32_t code, int32_t* result) {
    LocalMessage m;
    // Polls in steps of up to 10 ms, so the wait is limited to about kBoundMs. On a timeout the
    // result is left unchanged.
    for (int i = 0; i < kBoundMs / 10; ++i) {
        if (LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, control, code, code, 0, 0, POSTBOX_PM_REMOVE)) {
            *result = static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG sent;
        // Looking for a message makes Windows deliver calls that other threads have sent to this
        // thread's windows, so a display thread waiting on such a call can go on. PM_NOREMOVE
        // leaves posted messages where they are.
        PeekMessageA(&sent, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
    }
    return false;
}

TEST_F(DisplayThread, RequestsReachThePane) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(176, 144, 1, false));
    PassEvent passed;
    CCamPlayerSurface& s = *rig.surface;
    s.SetPassEvent(passed.handle);
    ASSERT_EQ(s.StartDisplayThread(), 1);
    ASSERT_TRUE(WaitPasses(passed.handle, 1));
    const HWND queue = s.DisplayQueueWindow();
    const HWND pane = s.Pane(0)->m_hWnd;
    auto post = [&](uint32_t code, void* record) {
        ASSERT_EQ(LocalPostMessage(queue, code, reinterpret_cast<WPARAM>(record), 0, nullptr, 0, 0, 0), 1);
        // Two passes, because the first one reported may have begun before the request was posted.
        ASSERT_TRUE(WaitPasses(passed.handle, 2));
    };
    auto overlay = [&] {
        // The display thread writes the overlay text, so it is copied under the record's mutex and
        // compared after the release.
        WaitForSingleObject(rig.state().mutex, INFINITE);
        std::string text = rig.state().overlayText;
        ReleaseMutex(rig.state().mutex);
        return text;
    };

    // 30: aligned text (right, bottom), one repaint.
    vq::gdi::ClearRecordedText(pane);
    auto* text = block<TextRequestRecord>();
    *text = TextRequestRecord{0, 2, 2, {}};
    strcpy(text->text, "Front door");
    ASSERT_NO_FATAL_FAILURE(post(REQ_DISPLAY_TEXT, text));
    EXPECT_EQ(overlay(), "Front door");
    auto calls = vq::gdi::RecordedText(pane);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Front door");
    EXPECT_EQ(calls[0].kind, vq::gdi::TextCall::DrawText);
    EXPECT_EQ(calls[0].format, static_cast<UINT>(DT_SINGLELINE | DT_RIGHT | DT_BOTTOM));

    // 31: at a position; a text of 256 bytes without its end is cut to 255.
    vq::gdi::ClearRecordedText(pane);
    text = block<TextRequestRecord>();
    *text = TextRequestRecord{0, 0, 0, {}};
    // Fills the whole field and leaves no terminating zero, so the reader has to limit the length
    // itself: 255 characters remain, and the last byte is given up for the end.
    memset(text->text, 'g', sizeof text->text);
    ASSERT_NO_FATAL_FAILURE(post(REQ_DISPLAY_TEXT_AT, text));
    EXPECT_EQ(overlay(), std::string(255, 'g'));
    calls = vq::gdi::RecordedText(pane);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, vq::gdi::TextCall::TextOut);
    EXPECT_EQ(calls[0].text, std::string(255, 'g'));
    EXPECT_EQ(calls[0].x, 0);
    EXPECT_EQ(calls[0].y, 0);

    // A pane index past the panes is freed and ignored.
    for (int32_t index : {1, -1, 255}) {
        // There is one pane, so 1 is the first index out of range. The text of the previous
        // request must survive, and clearing the record first lets the empty list prove that
        // nothing was repainted.
        vq::gdi::ClearRecordedText(pane);
        text = block<TextRequestRecord>();
        *text = TextRequestRecord{index, 0, 0, {}};
        strcpy(text->text, "elsewhere");
        ASSERT_NO_FATAL_FAILURE(post(REQ_DISPLAY_TEXT, text));
        EXPECT_EQ(overlay(), std::string(255, 'g'));
        EXPECT_TRUE(vq::gdi::RecordedText(pane).empty());
    }

    // 32: the first pane's background, whatever the block's pane index.
    TempDir dir;
    const std::string file = dir.file("back.bmp");
    // One value for every byte makes the picture a single colour, so opposite corners of the 176
    // by 144 pane can be checked without depending on how the 8 by 6 image is scaled.
    const std::vector<uint8_t> bgr(8 * 6 * 3, 0x40);
    const auto bytes = bmpFile(8, 6, bgr);
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    auto* background = block<BackgroundRequestRecord>();
    background->paneIndex = 3;
    CopyText(background->imageFileName, file.c_str());
    ASSERT_NO_FATAL_FAILURE(post(REQ_DISPLAY_BACKGROUND, background));
    vq::gdi::WindowPixels px;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &px));
    EXPECT_EQ(px.At(0, 0), 0x404040u);
    EXPECT_EQ(px.At(175, 143), 0x404040u);

    // A snapshot without a file name and a record start whose file cannot be made are refused; the
    // control hears -1.
    int32_t result = 0;
    // The zeroed block has pane index 0, which is valid, and an empty file name, so the name alone
    // causes the refusal.
    ASSERT_NO_FATAL_FAILURE(post(REQ_SNAPSHOT, block<FileRequestRecord>()));
    ASSERT_TRUE(reply(rig.control.m_hWnd, RPL_SNAPSHOT, &result));
    EXPECT_EQ(result, -1);
    ASSERT_NO_FATAL_FAILURE(post(REQ_RECORD_START, block<FileRequestRecord>()));
    ASSERT_TRUE(reply(rig.control.m_hWnd, RPL_RECORD, &result));
    EXPECT_EQ(result, -1);

    // Requests behind the exit are freed at the end; a waiting snapshot is answered.
    ASSERT_EQ(LocalPostMessage(queue, REQ_DISPLAY_EXIT, 0, 0, nullptr, 0, 0, 0), 1);
    // Posted directly and not through the helper, which would wait for passes that no longer come
    // once the exit is taken.
    ASSERT_EQ(LocalPostMessage(queue, REQ_DISPLAY_TEXT, reinterpret_cast<WPARAM>(block<TextRequestRecord>()), 0,
                               nullptr, 0, 0, 0),
              1);
    ASSERT_EQ(LocalPostMessage(queue, REQ_SNAPSHOT, reinterpret_cast<WPARAM>(block<FileRequestRecord>()), 0, nullptr, 0,
                               0, 0),
              1);
    const HANDLE thread = s.DisplayThreadHandle();
    // Checks the handle without blocking and keeps pumping between checks, so the ending thread is
    // not held up by a call into a window of this thread.
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }));
    ASSERT_TRUE(reply(rig.control.m_hWnd, RPL_SNAPSHOT, &result));
    EXPECT_EQ(result, -1);
}

} // namespace
