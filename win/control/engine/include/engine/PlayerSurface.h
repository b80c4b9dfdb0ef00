// CCamPlayerSurface: the video output of one control. It lays the video panes (CDrawWnd children of
// the control window) out as a square grid, owns the one renderer they share, shows the current pane
// alone on the whole screen, and runs the display thread (DisplayProc): each pass it serves one
// display request from its queue window and shows the due frames of every pane's frame list,
// decoded with VDecode, rotated when asked.
//
// Threads: the control's window thread creates, resizes and toggles full screen; DisplayProc decodes
// and renders; the receive threads fill the frame lists and rebuild the decoders. Locks, outermost
// first: the pane array lock, a pane mutex, the pane's session-state mutex; the renderer's own
// mutexes innermost. Whoever changes a pane's decoder output size clears its decoder-ready flag in
// the same step under its pane mutex, so that a set flag means "the decoder makes pictures of the
// size in the record". The window thread waits for these locks while serving what other threads
// send it, since the display thread may be sending it a paint while it holds one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DirectDraw.h"
#include "engine/DisplayRecording.h"
#include "engine/DrawWnd.h"
#include "engine/EngineRecords.h"
#include "engine/EngineUtil.h"
#include "engine/FifoList.h"
#include "media/VDecode.h"

class CDirectSoundPlayer;

// ---- Grid layout ------------------------------------------------------------------------------
// The panes of a display: s x s windows of one size (multiples of 4), 1 pixel apart, the grid
// centred by half of each rounding remainder. Pane i sits in column i mod s and row i / s.
struct PaneGrid {
    int32_t border = 0;  // 2 in border mode, else 0
    int32_t originX = 0; // of the first pane, in the control window's client coordinates
    int32_t originY = 0;
    int32_t usableWidth = 0;
    int32_t usableHeight = 0;
    int32_t side = 1; // s
    int32_t paneWidth = 0;
    int32_t paneHeight = 0;

    int32_t WindowCount() const { return side * side; }
    RECT PaneRect(int32_t index) const;
};
// paneCount 0 to 255; sizes too small for the border give panes of size 0.
PaneGrid LayOutPanes(int32_t displayWidth, int32_t displayHeight, int32_t borderMode, int32_t paneCount);

// ---- Presentation gating ----------------------------------------------------------------------
constexpr int32_t kBacklogFrames = 150; // from this many queued frames on, none waits for its tick

// Whether the oldest of count queued frames is shown now: a backlog, buffering off, a frame without
// ticks, or its presentation tick has come (ticks compare modulo 2^32).
inline bool FrameIsDue(int32_t count, bool bufferingOn, uint32_t completionTick, uint32_t presentationTick,
                       uint32_t now) {
    if (count >= kBacklogFrames || !bufferingOn) return true;
    if (completionTick == 0 && presentationTick == 0) return true;
    return static_cast<int32_t>(now - presentationTick) >= 0;
}

class CCamPlayerSurface {
public:
    static constexpr int32_t kMaxPanes = 255;
    static constexpr DWORD kPassPauseMs = 10;
    static constexpr DWORD kExecutionStateRenewMs = 5000;
    static constexpr DWORD kDecoderHandshakeMs = 10; // after clearing decoder-ready
    static constexpr DWORD kStartPauseMs = 10;
    static constexpr DWORD kStopWaitMs = 5000; // the owner's bounded join of the display thread
    static constexpr const char* kLogPrefix = "DisplayProc-";

    CCamPlayerSurface();
    // Stops the display thread (a thread left running is waited for), destroys the pane windows,
    // releases the renderer.
    virtual ~CCamPlayerSurface();
    CCamPlayerSurface(const CCamPlayerSurface&) = delete;
    CCamPlayerSurface& operator=(const CCamPlayerSurface&) = delete;

    // On the control's window thread. Stores window and size and creates the panes; 0.
    int32_t Create(CWnd* controlWindow, int32_t width, int32_t height, uint8_t paneCount);
    // Lays out and (re-)creates the s x s pane windows and the renderer for the pane size; 1.
    int32_t CreatePanes(uint8_t paneCount);
    // -10 below 16 a side, -1 with no display, 0 for the same size (nothing touched); else leaves
    // full screen (the control keeps its new placement), lays the panes out again, re-creates the
    // renderer, stores the pane size as decoder output size, saves the control's placement; 0.
    int32_t Resize(int32_t width, int32_t height);
    // 0 enters full screen, 1 leaves it, other values are only stored; 1.
    int32_t SetWindowedMode(uint8_t mode);
    // 0, or -1 when refused (no display, no panes, already in that mode).
    int32_t EnterFullScreen();
    int32_t LeaveFullScreen();

    void SetCurrentPane(uint8_t index) { currentPane_ = index; }
    void SetBorderMode(int32_t mode) { borderMode_ = mode; }
    void SetTextColor(COLORREF colour) { textColour_ = colour; }
    // Display-running: 1 from the thread's set-up until its end.
    int32_t GetDisplayState() const { return displayRunning_.load(); }
    void GetPaneSize(int32_t* width, int32_t* height) const;

    // The control's records: one session-state record per pane, and arrays with a slot per pane.
    void SetSessionStates(SessionStateRecord* records) { sessionStates_ = records; }
    int32_t SetDecoders(VDEC_HANDLE* decoders);    // -1 for NULL, else 0
    int32_t SetFrameLists(FifoList** frameLists);  // -1 for NULL, else 0
    int32_t SetPaneMutexes(HANDLE* mutexes);       // -1 for NULL; kept only when none is set yet; 0
    int32_t SetSoundPlayer(CDirectSoundPlayer* p); // -1 for NULL or when one is set; 0

    // 1 when started now or already; -1 when no thread could be made (or an ending one would not end).
    int32_t StartDisplayThread();
    // The owner's stop: REQ_DISPLAY_EXIT, then a bounded join serving sent messages; a thread that
    // does not end in time is left running and logged (-1): a new start waits for it (bounded) and
    // the surface's end waits for it without bound. 0 when it ended or none ran.
    int32_t StopDisplayThread(DWORD timeoutMs = kStopWaitMs);
    // The display thread's queue window (PostBox address of the display requests), NULL when none.
    HWND DisplayQueueWindow() const { return queueWindow_.load(); }
    DWORD DisplayThreadId() const { return threadId_; }
    // The display thread while it is held (tests wait on it).
    HANDLE DisplayThreadHandle() const { return thread_; }

    // One pass's pane visits at the tick now (what the display thread does after its request);
    // true when a pane held more than one frame and showed one, so the next pass does not pause.
    bool VisitPanes(uint32_t now);
    // Shows the oldest frame of a pane's list (the caller holds the pane mutex), then records it
    // and takes a pending snapshot of it.
    void DecodeAndRender(FifoList* frameList, int32_t paneIndex);

    // Tests: set after every pass of the display thread.
    void SetPassEvent(HANDLE event) { passEvent_.store(event); }
    // The clock the display thread's passes read (presentation gating, the execution state's
    // renewal); the system's unless given. Set while no display thread runs.
    void SetClock(const EngineClock& clock) { clock_ = clock; }
    uint8_t PaneCount() const { return paneCount_; }
    uint8_t CurrentPane() const { return currentPane_; }
    uint8_t WindowedMode() const { return windowedMode_; }
    bool InFullScreen() const { return fullScreen_; }
    int32_t WindowCount() const { return windowCount_; }
    CDrawWnd* Pane(int32_t index) const;
    const PaneGrid& Grid() const { return grid_; }
    CDirectDraw& Renderer() { return renderer_; }
    bool SurfaceCreated() const { return surfaceCreated_; }

private:
    friend DWORD DisplayProc(LPVOID surface);

    // Display thread.
    int32_t runDisplayThread();
    bool setUpPaneMutexes();
    void releasePaneMutexes();
    void takeDisplayRequest();
    void handleRequest(uint32_t code, WPARAM block);
    void freeQueuedRequests();
    void showText(uint32_t code, TextRequestRecord* block);
    void showBackground(BackgroundRequestRecord* block);
    // The recorder's steps (AVI recording and JPEG snapshots, DisplayRecorder.cpp).
    void onSnapshotRequest(FileRequestRecord* block);
    void onRecordStartRequest(FileRequestRecord* block);
    void onRecordStopRequest();
    void keepAudioRecordingFlag();
    // A frame shown under the pane's locks, with what its recording and snapshot steps need once
    // the locks are let go: the file writes wait on no lock that the receive threads or the
    // control's thread take.
    struct ShownFrame {
        int32_t paneIndex = 0;
        FifoNode* node = nullptr;      // the display thread's, freed by finishShownFrame
        bool keyFrame = false;         // the decoder's key flag, asked while it was held
        std::vector<uint8_t> snapshot; // the rendered picture when a snapshot of the pane is pending
        int32_t width = 0, height = 0;
    };
    // Decodes and renders the oldest frame (the caller holds the pane mutex); node NULL when the
    // frame could not be decoded (it is freed).
    ShownFrame decodeAndRenderLocked(FifoList* frameList, int32_t paneIndex);
    // The recording and snapshot steps of a shown frame, without the pane's locks; frees its node.
    void finishShownFrame(ShownFrame& frame);
    // At the thread's end: a pending snapshot is answered -1, a running recording completed.
    void endRecording();
    // The recorder's view of the surface: reply window, pane count, records and the sound player.
    void syncRecordingContext();
    void replyToControl(uint32_t code, int32_t result);

    // Window thread.
    bool noDisplay() const;
    void destroyPanes();
    void layOutPanes(bool createWindows);
    // The renderer's surfaces at this size, recorded as the pane size unless recordPaneSize is false.
    void recreateRenderer(int32_t width, int32_t height, bool recordPaneSize = true);
    // Under the pane's mutex: the decoder output size stored and decoder-ready cleared when it changes.
    void setDecoderOutputSize(int32_t paneIndex, int32_t width, int32_t height);
    HANDLE paneMutex(int32_t paneIndex) const;
    bool joinThread(DWORD timeoutMs);
    void saveControlPlacement();
    // Leaves full screen without touching the control window's placement.
    void returnPaneToControl();

    CWnd* controlWindow_ = nullptr;
    EngineClock clock_{};
    uint16_t displayWidth_ = 0;
    uint16_t displayHeight_ = 0;
    uint8_t paneCount_ = 0;
    std::unique_ptr<CDrawWnd[]> panes_;
    int32_t windowCount_ = 0;
    uint8_t currentPane_ = 0;
    uint8_t windowedMode_ = 1;
    bool fullScreen_ = false;
    int32_t borderMode_ = 1;
    COLORREF textColour_ = 0;
    PaneGrid grid_;
    // Pane size, written under the renderer's surface mutex (the display thread reads it there).
    int32_t paneWidth_ = 0;
    int32_t paneHeight_ = 0;
    HANDLE paneArrayLock_ = nullptr;

    CDirectDraw renderer_;
    bool surfaceCreated_ = false;
    WINDOWPLACEMENT controlPlacement_{};
    HWND fullScreenPane_ = nullptr;
    LONG fullScreenPaneStyle_ = 0;

    SessionStateRecord* sessionStates_ = nullptr;
    VDEC_HANDLE* decoders_ = nullptr;
    std::atomic<HANDLE*> paneMutexes_{nullptr};
    FifoList** frameLists_ = nullptr;
    CDirectSoundPlayer* soundPlayer_ = nullptr;
    // What the display thread made itself: the array (when the control gave none) and mutexes.
    HANDLE* ownMutexArray_ = nullptr;
    bool ownMutex_[kMaxPanes] = {};

    HANDLE thread_ = nullptr;
    HANDLE strandedThread_ = nullptr; // one that did not end when stopped
    DWORD threadId_ = 0;
    std::atomic<HWND> queueWindow_{nullptr};
    std::atomic<int32_t> loop_{0}; // thread-started / loop flag
    std::atomic<int32_t> displayRunning_{0};
    std::atomic<HANDLE> passEvent_{nullptr};

    // The recorder's requests and state (DisplayRecorder.cpp), used by the display thread alone.
    DisplayRecording recording_;
};

// The display thread's procedure: 0 after an orderly end, -1 when it could not set up.
DWORD DisplayProc(LPVOID surface);
