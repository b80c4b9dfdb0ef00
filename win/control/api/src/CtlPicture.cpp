// The picture methods: overlay texts and the panes' background image, each a request record
// posted to the control's display thread. A posted record belongs to the display thread; one it
// never gets is freed here at once.
#include <cstdlib>
#include <memory>

#include "CtlBusy.h"
#include "CtlQORVIpcamCtrl.h"
#include "engine/EngineMessages.h"
#include "engine/PlayerSurface.h"

namespace ctl {

namespace {

// Time the display thread gets to show a text or image before the method returns.
constexpr DWORD kDisplaySettleMs = 250;
// Time the display thread gets to close a recording.
constexpr DWORD kRecordStopSettleMs = 500;
constexpr DWORD kReplyTurnMs = 10;
constexpr uint32_t kLastEngineCode = 512;
constexpr int kFlushBound = 4096;

// A tick of 0 counts as not read: the wait reads again after 10 ms.
DWORD readTick() {
    DWORD tick = GetTickCount();
    for (int i = 0; i < 100 && tick == 0; ++i) {
        Sleep(kReplyTurnMs);
        tick = GetTickCount();
    }
    return tick;
}

void flushReplies(HWND window, uint32_t code) {
    LocalMessage m;
    for (int i = 0; i < kFlushBound &&
                    LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, code, code, 0, 0, POSTBOX_PM_REMOVE);
         ++i) {
    }
}

// The oldest engine message for the window (codes 0 to 512), taken: true when it was the reply.
bool takeReply(HWND window, uint32_t code, int32_t* value) {
    LocalMessage m;
    if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, 0, kLastEngineCode, 0, 0, POSTBOX_PM_REMOVE))
        return false;
    if (m.msg != code) return false; // another request's late reply: dropped
    *value = static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
    return true;
}

// Waits for reply code on the control window for up to timeoutMs in 10 ms turns, dispatching one
// window message of the thread each turn unless pump is off, then takes one last look.
bool waitReply(HWND window, uint32_t code, DWORD timeoutMs, bool pump, int32_t* value) {
    const DWORD start = readTick();
    for (;;) {
        if (readTick() - start > timeoutMs) {
            LocalMessage m;
            if (LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, code, code, 0, 0, POSTBOX_PM_REMOVE)) {
                *value = static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
                return true;
            }
            return false;
        }
        Sleep(kReplyTurnMs);
        if (takeReply(window, code, value)) return true;
        MSG msg;
        if (pump && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

template <class T> T* newRecord() {
    return static_cast<T*>(calloc(1, sizeof(T)));
}

} // namespace

bool CCtlQORVIpcamCtrl::PostDisplayRequest(uint32_t code, void* record) {
    const HWND queue = state_.surface ? state_.surface->DisplayQueueWindow() : nullptr;
    if (!queue) return false;
    return LocalPostMessage(queue, code, reinterpret_cast<WPARAM>(record), 0, nullptr, 0, 0, 0) == 1;
}

int32_t CCtlQORVIpcamCtrl::DisplayMessage(int32_t xAlignment, int32_t yAlignment, const char* content) {
    if (!state_.initialised) return -2;
    if (xAlignment < 0 || yAlignment < 0) return -10;
    BusyStatus busy;
    if (!busy.Held()) return -5;
    TextRequestRecord* record = newRecord<TextRequestRecord>();
    if (!record) return -11;
    record->paneIndex = state_.currentPane;
    // Modes past the last one (2) are taken for the middle.
    record->horizontal = xAlignment >= 3 ? 1 : xAlignment;
    record->vertical = yAlignment >= 3 ? 1 : yAlignment;
    CopyText(record->text, content ? content : "");
    if (!PostDisplayRequest(REQ_DISPLAY_TEXT, record)) {
        free(record);
        return -1;
    }
    Sleep(kDisplaySettleMs);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::DisplayMessageEx(int32_t x, int32_t y, const char* content) {
    if (!state_.initialised) return -2;
    if (x < 0 || y < 0) return -10;
    BusyStatus busy;
    if (!busy.Held()) return -5;
    TextRequestRecord* record = newRecord<TextRequestRecord>();
    if (!record) return -11;
    record->paneIndex = state_.currentPane;
    record->horizontal = x;
    record->vertical = y;
    CopyText(record->text, content ? content : "");
    if (!PostDisplayRequest(REQ_DISPLAY_TEXT_AT, record)) {
        free(record);
        return -1;
    }
    Sleep(kDisplaySettleMs);
    return 0;
}

// The name is kept even before Init: the panes Init makes show it.
int32_t CCtlQORVIpcamCtrl::SetBackgroundImage(const char* imageName) {
    if (!imageName || !*imageName) return -10;
    {
        HeldRecord lock(state_.sessionState.mutex);
        CopyText(state_.sessionState.backgroundImagePath, imageName);
    }
    if (!state_.initialised) return -2;
    BusyStatus busy;
    if (!busy.Held()) return -5;
    if (!state_.surface || !state_.surface->GetDisplayState()) return 0;
    BackgroundRequestRecord* record = newRecord<BackgroundRequestRecord>();
    if (!record) return -11;
    record->paneIndex = state_.currentPane;
    CopyText(record->imageFileName, imageName);
    if (!PostDisplayRequest(REQ_DISPLAY_BACKGROUND, record)) {
        free(record);
        return -1;
    }
    Sleep(kDisplaySettleMs);
    return 0;
}

// ---- Snapshot and recording ----------------------------------------------------------------------

// The camera-setting methods that ask the camera for its frame rate are not built yet: the
// recording's header then takes the display thread's own figure.
int32_t CCtlQORVIpcamCtrl::CameraFrameRate(const char*) {
    return -1;
}

int32_t CCtlQORVIpcamCtrl::FileRequest(uint32_t code, uint32_t replyCode, const char* fileName, int32_t frameRate) {
    const bool pump = !ReadBlockingMode();
    FileRequestRecord* record = newRecord<FileRequestRecord>();
    if (!record) return -11;
    record->paneIndex = 0;
    CopyText(record->fileName, fileName);
    record->reserved[0] = frameRate;
    record->reserved[1] = -1;
    if (!state_.surface || !state_.surface->DisplayQueueWindow()) {
        free(record);
        return -1;
    }
    flushReplies(m_hWnd, replyCode);
    if (!PostDisplayRequest(code, record)) {
        free(record);
        return -1;
    }
    int32_t value = 0;
    if (!waitReply(m_hWnd, replyCode, static_cast<DWORD>(state_.configTimeoutMs), pump, &value)) return -8;
    return value == 0 ? 0 : -1;
}

int32_t CCtlQORVIpcamCtrl::SnapPicture(const char* fileName) {
    if (!state_.initialised) return -2;
    if (!fileName || !*fileName) return -10;
    {
        HeldRecord lock(state_.call.head.mutex);
        if (state_.call.callState != CALL_CONNECTED) return -9;
    }
    BusyStatus busy;
    if (!busy.Held()) return -5;
    return FileRequest(REQ_SNAPSHOT, RPL_SNAPSHOT, fileName, -1);
}

int32_t CCtlQORVIpcamCtrl::RecordStart(const char* fileName) {
    if (!state_.initialised) return -2;
    if (!fileName || !*fileName) return -10;
    char account[kSipTextSize] = {};
    {
        HeldRecord lock(state_.call.head.mutex);
        CopyText(account, state_.call.cameraAccount);
        if (state_.call.callState != CALL_CONNECTED) return -9;
    }
    BusyStatus busy;
    if (!busy.Held()) return -5;
    const int32_t rate = CameraFrameRate(account);
    return FileRequest(REQ_RECORD_START, RPL_RECORD, fileName, rate > 0 ? rate : -1);
}

int32_t CCtlQORVIpcamCtrl::RecordStop() {
    return StopRecording(true);
}

int32_t CCtlQORVIpcamCtrl::StopRecording(bool takeBusy) {
    if (!state_.initialised) return -2;
    std::unique_ptr<BusyStatus> busy;
    if (takeBusy) {
        busy = std::make_unique<BusyStatus>();
        if (!busy->Held()) return -5;
    }
    if (!PostDisplayRequest(REQ_RECORD_STOP, nullptr)) return -1;
    Sleep(kRecordStopSettleMs);
    return 0;
}

} // namespace ctl
