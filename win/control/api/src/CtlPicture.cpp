// The picture methods: snapshot, recording, overlay texts and the panes' background image, each a
// request record posted to the control's display thread. A posted record belongs to the display thread; one it
// never gets is freed here at once.
#include <sys/stat.h>

#include <cstdlib>

#include "BusyStatus.h"
#include "ControlCalls.h"
#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "ctl/CtlResult.h"
#include "engine/EngineMessages.h"
#include "engine/PlayerSurface.h"

namespace ctl {

namespace {

// Time the display thread gets to show a text or image before the method returns.
constexpr DWORD kDisplaySettleMs = 250;
// Time the display thread gets to close a recording.
constexpr DWORD kRecordStopSettleMs = 500;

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
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (xAlignment < 0 || yAlignment < 0) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    TextRequestRecord* record = newRecord<TextRequestRecord>();
    if (!record) return CTL_ERROR_MEMORY;
    record->paneIndex = state_.currentPane;
    // Modes past the last one (2) are taken for the middle.
    record->horizontal = xAlignment >= 3 ? 1 : xAlignment;
    record->vertical = yAlignment >= 3 ? 1 : yAlignment;
    CopyText(record->text, content ? content : "");
    if (!PostDisplayRequest(REQ_DISPLAY_TEXT, record)) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    CallSleep(kDisplaySettleMs);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::DisplayMessageEx(int32_t x, int32_t y, const char* content) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (x < 0 || y < 0) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    TextRequestRecord* record = newRecord<TextRequestRecord>();
    if (!record) return CTL_ERROR_MEMORY;
    record->paneIndex = state_.currentPane;
    record->horizontal = x;
    record->vertical = y;
    CopyText(record->text, content ? content : "");
    if (!PostDisplayRequest(REQ_DISPLAY_TEXT_AT, record)) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    CallSleep(kDisplaySettleMs);
    return 0;
}

// The name is kept even before Init: the panes Init makes show it. A name outside the host's
// folders is refused, and so is one naming a symlink, a FIFO, a device or a folder: the panes read
// the image once, from a regular file.
int32_t CCtlQORVIpcamCtrl::SetBackgroundImage(const char* imageName) {
    if (!imageName || !*imageName) return CTL_ERROR_ARGUMENT;
    if (!CallerPathAllowed(imageName, false)) return CTL_ERROR_ARGUMENT;
    struct stat info {};
    if (lstat(imageName, &info) == 0 && !S_ISREG(info.st_mode)) return CTL_ERROR_FAILED;
    {
        HeldMutex lock(state_.sessionState.mutex);
        CopyText(state_.sessionState.backgroundImagePath, imageName);
    }
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    if (!state_.surface || !state_.surface->GetDisplayState()) return 0;
    BackgroundRequestRecord* record = newRecord<BackgroundRequestRecord>();
    if (!record) return CTL_ERROR_MEMORY;
    record->paneIndex = state_.currentPane;
    CopyText(record->imageFileName, imageName);
    if (!PostDisplayRequest(REQ_DISPLAY_BACKGROUND, record)) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    CallSleep(kDisplaySettleMs);
    return 0;
}

// ---- Snapshot and recording ----------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::FileRequest(uint32_t code, uint32_t replyCode, const char* fileName, int32_t frameRate) {
    const bool pump = !BlockingMode();
    FileRequestRecord* record = newRecord<FileRequestRecord>();
    if (!record) return CTL_ERROR_MEMORY;
    record->paneIndex = 0;
    CopyText(record->fileName, fileName);
    record->reserved[0] = frameRate;
    record->reserved[1] = -1;
    if (!state_.surface || !state_.surface->DisplayQueueWindow()) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    FlushReplies(replyCode);
    if (!PostDisplayRequest(code, record)) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    int32_t value = 0;
    if (!WaitEngineReply(replyCode, kAnySequence, static_cast<DWORD>(state_.configTimeoutMs), pump, &value, nullptr))
        return CTL_ERROR_TIMEOUT;
    return value == 0 ? 0 : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::SnapPicture(const char* fileName) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!fileName || !*fileName || !CallerPathAllowed(fileName, false)) return CTL_ERROR_ARGUMENT;
    {
        HeldMutex lock(state_.call.head.mutex);
        if (state_.call.callState != CALL_CONNECTED) return CTL_ERROR_NO_CALL;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return FileRequest(REQ_SNAPSHOT, RPL_SNAPSHOT, fileName, -1);
}

int32_t CCtlQORVIpcamCtrl::RecordStart(const char* fileName) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!fileName || !*fileName || !CallerPathAllowed(fileName, false)) return CTL_ERROR_ARGUMENT;
    char account[kSipTextSize] = {};
    {
        HeldMutex lock(state_.call.head.mutex);
        CopyText(account, state_.call.cameraAccount);
        if (state_.call.callState != CALL_CONNECTED) return CTL_ERROR_NO_CALL;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    const int32_t rate = GetFrameRateHeld(account); // asks the camera, inside this busy status
    const int32_t result = FileRequest(REQ_RECORD_START, RPL_RECORD, fileName, rate > 0 ? rate : -1);
    if (result == 0) state_.recording = 1;
    return result;
}

int32_t CCtlQORVIpcamCtrl::RecordStop() {
    return StopRecording(true);
}

int32_t CCtlQORVIpcamCtrl::StopRecording(bool takeBusy) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this, takeBusy);
    if (takeBusy && !busy.Held()) return CTL_ERROR_BUSY;
    if (!PostDisplayRequest(REQ_RECORD_STOP, nullptr)) return CTL_ERROR_FAILED;
    state_.recording = 0;
    CallSleep(kRecordStopSettleMs);
    return 0;
}

} // namespace ctl
