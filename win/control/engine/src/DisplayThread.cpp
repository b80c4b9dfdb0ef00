// The display thread of a player surface: its set-up and end, the display requests, the pane visits
// with presentation gating, and decoding, rotating and rendering one frame.
#include <cstdlib>
#include <new>
#include <vector>

#include "PostBox/PostBox.h"
#include "com/ComApi.h"
#include "comwnd/ExecutionState.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/EngineUtil.h"
#include "engine/HiddenWindow.h"
#include "engine/PlayerSurface.h"
#include "media/AVIFile.h"

namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
constexpr int32_t kMinimumDecoderSide = 8; // the receive thread makes no smaller decoder
constexpr int kQueuedRequestsMax = 100000; // bound of the end's queue drain

class Locked {
public:
    explicit Locked(HANDLE mutex) : mutex_(mutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~Locked() {
        if (mutex_) ReleaseMutex(mutex_);
    }

private:
    HANDLE mutex_;
};

HANDLE stateMutex(const SessionStateRecord* state) {
    return state ? state->mutex : nullptr;
}

} // namespace

DWORD DisplayProc(LPVOID surface) {
    if (!surface) return static_cast<DWORD>(-1);
    return static_cast<DWORD>(static_cast<CCamPlayerSurface*>(surface)->runDisplayThread());
}

int32_t CCamPlayerSurface::runDisplayThread() {
    SetThreadExecutionState(kAwake);
    DWORD awakeTick = clock_.Now();
    const HWND window = setUpPaneMutexes() ? CreateHiddenMessageWindow() : nullptr;
    if (!window) {
        releasePaneMutexes();
        loop_.store(0);
        return -1;
    }
    CoInitialize(nullptr);
    AVIFileInit();
    LocalInitMessageQueue();
    LocalFlushMessageQueue(window, 0, 0, 0, 0);
    queueWindow_.store(window);
    displayRunning_.store(1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    DWORD pause = kPassPauseMs;
    while (loop_.load()) {
        Sleep(pause);
        if (clock_.Now() - awakeTick >= kExecutionStateRenewMs) {
            SetThreadExecutionState(kAwake);
            awakeTick = clock_.Now();
        }
        MSG msg;
        if (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        takeDisplayRequest();
        keepAudioRecordingFlag();
        pause = VisitPanes(clock_.NonZeroNow()) ? 0 : kPassPauseMs;
        if (HANDLE passed = passEvent_.load()) SetEvent(passed);
    }

    endRecording();
    AVIFileExit();
    CoUninitialize();
    releasePaneMutexes();
    freeQueuedRequests();
    LocalFlushMessageQueue(window, 0, 0, 0, 0);
    queueWindow_.store(nullptr);
    DestroyWindow(window);
    displayRunning_.store(0);
    LogMessage("%s close Display thread, Current PID = %d", kLogPrefix, static_cast<int>(GetCurrentThreadId()));
    return 0;
}

// Every pane of the count gets a mutex: the control's, or one the thread makes in an empty slot
// (in an array of its own when the control gave none).
bool CCamPlayerSurface::setUpPaneMutexes() {
    HANDLE* mutexes = paneMutexes_.load();
    if (!mutexes) {
        ownMutexArray_ = static_cast<HANDLE*>(calloc(kMaxPanes, sizeof(HANDLE)));
        if (!ownMutexArray_) return false;
        HANDLE* none = nullptr;
        if (paneMutexes_.compare_exchange_strong(none, ownMutexArray_)) {
            mutexes = ownMutexArray_;
        } else { // the control gave its array meanwhile
            free(ownMutexArray_);
            ownMutexArray_ = nullptr;
            mutexes = none;
        }
    }
    const int32_t count = paneCount_ > 0 ? paneCount_ : 1;
    for (int32_t i = 0; i < count; ++i) {
        if (mutexes[i]) continue;
        mutexes[i] = CreateMutexA(nullptr, FALSE, nullptr);
        if (!mutexes[i]) return false;
        ownMutex_[i] = true;
    }
    return true;
}

void CCamPlayerSurface::releasePaneMutexes() {
    HANDLE* mutexes = paneMutexes_.load();
    for (int32_t i = 0; i < kMaxPanes && mutexes; ++i) {
        if (!ownMutex_[i]) continue;
        CloseHandle(mutexes[i]);
        mutexes[i] = nullptr;
        ownMutex_[i] = false;
    }
    if (ownMutexArray_) {
        paneMutexes_.store(nullptr);
        free(ownMutexArray_);
        ownMutexArray_ = nullptr;
    }
}

// ---- Requests -----------------------------------------------------------------------------------

void CCamPlayerSurface::takeDisplayRequest() {
    LocalMessage message;
    if (!LocalPeekMessage(&message, nullptr, 0, nullptr, nullptr, queueWindow_.load(), 0, 0, 0, 0, POSTBOX_PM_REMOVE))
        return;
    handleRequest(message.msg, message.wParam);
}

void CCamPlayerSurface::handleRequest(uint32_t code, WPARAM block) {
    void* record = reinterpret_cast<void*>(block);
    switch (code) {
    case REQ_SNAPSHOT:
        onSnapshotRequest(static_cast<FileRequestRecord*>(record));
        break;
    case REQ_RECORD_START:
        onRecordStartRequest(static_cast<FileRequestRecord*>(record));
        break;
    case REQ_RECORD_STOP:
        onRecordStopRequest();
        break;
    case REQ_DISPLAY_EXIT:
        LogMessage("%s $$ exit Display thread", kLogPrefix);
        loop_.store(0);
        break;
    case REQ_DISPLAY_TEXT:
    case REQ_DISPLAY_TEXT_AT:
        showText(code, static_cast<TextRequestRecord*>(record));
        break;
    case REQ_DISPLAY_BACKGROUND:
        showBackground(static_cast<BackgroundRequestRecord*>(record));
        break;
    default:
        break; // not a display request: its wParam is nothing of ours
    }
}

void CCamPlayerSurface::showText(uint32_t code, TextRequestRecord* block) {
    if (!block) return;
    // A pane index from the control is checked before it picks a pane or a record.
    const int32_t index = block->paneIndex;
    if (index >= 0 && index < paneCount_) {
        char text[kDisplayTextSize];
        CopyText(text, sizeof text, block->text);
        if (sessionStates_) {
            Locked lock(stateMutex(&sessionStates_[index]));
            CopyText(sessionStates_[index].overlayText, text);
        }
        Locked panes(paneArrayLock_);
        if (CDrawWnd* pane = Pane(index)) {
            if (code == REQ_DISPLAY_TEXT)
                pane->SetAlignedText(block->horizontal, block->vertical, text);
            else
                pane->SetPositionedText(block->horizontal, block->vertical, text);
            ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
            ::UpdateWindow(pane->m_hWnd);
        }
    }
    free(block);
}

// The background goes to the first pane; the block's pane index is not used.
void CCamPlayerSurface::showBackground(BackgroundRequestRecord* block) {
    if (!block) return;
    // Read before the pane array lock is taken: the window thread takes it to lay the panes out.
    HBITMAP image = LoadBackgroundBitmap(block->imageFileName);
    {
        Locked panes(paneArrayLock_);
        if (CDrawWnd* pane = Pane(0)) {
            pane->SetBackgroundImage(block->imageFileName, image);
            image = nullptr;
            ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
            ::UpdateWindow(pane->m_hWnd);
        }
    }
    if (image) DeleteObject(image);
    free(block);
}

// At the end: the blocks still queued are freed (their ownership came with the message); a waiting
// snapshot or record start is refused so that the control's call returns.
void CCamPlayerSurface::freeQueuedRequests() {
    const HWND window = queueWindow_.load();
    LocalMessage message;
    for (int i = 0; i < kQueuedRequestsMax &&
                    LocalPeekMessage(&message, nullptr, 0, nullptr, nullptr, window, 0, 0, 0, 0, POSTBOX_PM_REMOVE);
         ++i) {
        void* block = reinterpret_cast<void*>(message.wParam);
        switch (message.msg) {
        case REQ_SNAPSHOT:
            free(block);
            replyToControl(RPL_SNAPSHOT, -1);
            break;
        case REQ_RECORD_START:
            free(block);
            replyToControl(RPL_RECORD, -1);
            break;
        case REQ_DISPLAY_TEXT:
        case REQ_DISPLAY_TEXT_AT:
        case REQ_DISPLAY_BACKGROUND:
            free(block);
            break;
        default:
            break;
        }
    }
}

void CCamPlayerSurface::replyToControl(uint32_t code, int32_t result) {
    const HWND control = controlWindow_ ? controlWindow_->m_hWnd : nullptr;
    if (control)
        LocalPostMessage(control, code, static_cast<WPARAM>(static_cast<intptr_t>(result)), 0, nullptr, 0, 0, 0);
}

// ---- Pane visits --------------------------------------------------------------------------------

bool CCamPlayerSurface::VisitPanes(uint32_t now) {
    bool backlog = false;
    std::vector<ShownFrame> shown;
    {
        Locked panes(paneArrayLock_);
        for (int32_t i = 0; i < paneCount_; ++i) {
            const HANDLE mutex = paneMutex(i);
            if (!mutex || !sessionStates_) continue;
            Locked pane(mutex);
            FifoList* list = frameLists_ ? frameLists_[i] : nullptr;
            const int32_t count = ListGetCount(list);
            if (count <= 0) continue;
            int32_t ready, buffering;
            {
                Locked state(stateMutex(&sessionStates_[i]));
                ready = sessionStates_[i].decoderReady;
                buffering = sessionStates_[i].videoBufferingOn;
            }
            if (!ready) continue;
            uint32_t completion = 0, presentation = 0;
            ListPeekExtra(list, 0, &completion, &presentation);
            if (!FrameIsDue(count, buffering != 0, completion, presentation, now)) continue;
            ShownFrame frame = decodeAndRenderLocked(list, i);
            if (frame.node) shown.push_back(std::move(frame));
            if (count > 1) backlog = true;
        }
    }
    for (ShownFrame& frame : shown)
        finishShownFrame(frame);
    return backlog;
}

void CCamPlayerSurface::DecodeAndRender(FifoList* frameList, int32_t paneIndex) {
    ShownFrame frame = decodeAndRenderLocked(frameList, paneIndex);
    finishShownFrame(frame);
}

CCamPlayerSurface::ShownFrame CCamPlayerSurface::decodeAndRenderLocked(FifoList* frameList, int32_t paneIndex) {
    ShownFrame shown;
    FifoNode* node = ListPopFront(frameList);
    if (!node) return shown;
    if (!node->data || paneIndex < 0 || paneIndex >= paneCount_) {
        free(node->data);
        free(node);
        return shown;
    }
    const VDEC_HANDLE decoder = decoders_ ? decoders_[paneIndex] : nullptr;
    uint8_t* picture = nullptr;
    int32_t used = 0;
    int32_t result;
    try {
        result = DecodeVideoFrameEx(decoder, static_cast<const uint8_t*>(node->data), node->length, &picture, &used, 0);
    } catch (...) {
        result = VDEC_ERR_DECODE;
    }
    if (result != VDEC_OK || !picture) {
        LogMessage("%s video len:[%d] usedbytes:[%d]", kLogPrefix, node->length, used);
        free(node->data);
        free(node);
        return shown;
    }

    // The picture has the decoder's output size: the one in the record, which is set (with the
    // decoder-ready handshake) before the receive thread makes the decoder for it.
    int32_t mode = 0, angle = 0, width = 0, height = 0;
    if (sessionStates_) {
        SessionStateRecord& state = sessionStates_[paneIndex];
        Locked lock(stateMutex(&state));
        mode = state.rotationMode;
        angle = state.rotationAngle;
        width = state.decoderWidth;
        height = state.decoderHeight;
    }
    if (width < kMinimumDecoderSide) width = kMinimumDecoderSide;
    if (height < kMinimumDecoderSide) height = kMinimumDecoderSide;
    if (mode == VDEC_ROTATE_FLIP || mode == VDEC_ROTATE_MIRROR) angle = 180;

    const uint8_t* rendered = picture;
    uint8_t* turned = nullptr;
    if (mode >= VDEC_ROTATE_CLOCKWISE && mode <= VDEC_ROTATE_MIRROR && (angle == 90 || angle == 180 || angle == 270) &&
        YUV420PRotate(mode, angle, 0, picture, width, height) == VDEC_OK && angle != 180) {
        // A quarter turn leaves a height x width picture: scaled back into one of the pane's shape.
        turned = static_cast<uint8_t*>(malloc(static_cast<size_t>(VDecodePictureSize(width, height))));
        const bool scaled = turned && RescaleVideoFrame(picture, height, width, VDEC_FORMAT_YUV420P, turned, width,
                                                        height, VDEC_FORMAT_YUV420P) == VDEC_OK;
        rendered = scaled ? turned : nullptr;
    }
    if (rendered)
        if (CDrawWnd* pane = Pane(paneIndex)) pane->RenderFrame(rendered, width, height);
    shown.paneIndex = paneIndex;
    shown.node = node;
    shown.width = width;
    shown.height = height;
    // The decoder's state and picture are the pane's: read here, under its mutex.
    VDecodeFrameInfo info{};
    shown.keyFrame = QueryVideoFrameInfoEx(decoder, &info) == VDEC_OK && info.keyFrame != 0;
    if (rendered && recording_.SnapshotPending() && recording_.SnapshotPane() == paneIndex) {
        try {
            shown.snapshot.assign(rendered, rendered + VDecodePictureSize(width, height));
        } catch (const std::bad_alloc&) {
            shown.snapshot.clear(); // answered as a snapshot without a picture
        }
    }
    free(turned);
    return shown;
}
