// CDirectSoundCapture: talk start and stop, the talk thread and block processing.
#include "engine/TalkCapture.h"

#include <cstring>

#include "SoundCommon.h"
#include "com/ComApi.h"
#include "engine/ALawCodec.h"
#include "engine/DebugLog.h"
#include "engine/EngineUtil.h"
#include "engine/MediaAddresses.h"
#include "rtpcore/RtpCore.h"

using namespace engine_sound;

namespace {

// Where a block goes: the audio receive session's socket and the camera's audio address.
struct TalkTarget {
    SOCKET socket = INVALID_SOCKET;
    uint32_t ssrc = 0;
    char address[kIpTextSize] = {};
    int32_t port = 0;
};

// The four fields are copied under the record's mutex, so they belong to one state of the session.
// With no record, no audio session or no socket, the socket stays INVALID_SOCKET and
// ProcessCapturedBlock sends nothing.
TalkTarget ReadTarget(SessionStateRecord* states) {
    TalkTarget t;
    if (!states) return t;
    WaitForSingleObject(states->mutex, INFINITE);
    if (states->audioSession) t.socket = GetRTPSocketEx(static_cast<RTPSESSION>(states->audioSession));
    if (t.socket != INVALID_SOCKET) {
        t.ssrc = states->sessionId;
        CopyText(t.address, states->audioAddress);
        t.port = states->audioPort;
    }
    ReleaseMutex(states->mutex);
    return t;
}

} // namespace

CDirectSoundCapture::CDirectSoundCapture() {
    // The result is kept because only a successful CoInitialize, S_FALSE included, may be paired
    // with CoUninitialize.
    comResult_ = CoInitialize(nullptr);
}

CDirectSoundCapture::~CDirectSoundCapture() {
    // The DirectSound interfaces must be released before COM is closed.
    Destroy();
    if (SUCCEEDED(comResult_)) CoUninitialize();
}

int32_t CDirectSoundCapture::Create() {
    if (device_) return 1;
    if (FAILED(DirectSoundCaptureCreate(&deviceGuid_, &device_, nullptr)) || !device_) {
        device_ = nullptr;
        return 0;
    }
    std::memset(positions_, 0, sizeof positions_);
    format_ = VoicePcmFormat();
    return 1;
}

void CDirectSoundCapture::SetSessionStates(SessionStateRecord* states) {
    states_ = states;
}

void CDirectSoundCapture::SetClock(DWORD (*clock)(void)) {
    clock_ = clock;
}

// Both pointers are nulled, so a repeated call does nothing.
void CDirectSoundCapture::ReleaseBuffer() {
    if (notify_) {
        notify_->Release();
        notify_ = nullptr;
    }
    if (buffer_) {
        buffer_->Release();
        buffer_ = nullptr;
    }
}

HRESULT CDirectSoundCapture::EnableTalk(bool on) {
    if (on) {
        if (talkThread_) return 0;
        // A thread that outlived its stop may still be using the buffer and the event, so a new
        // start is refused until it ends.
        if (ThreadAlive(strandedThread_)) {
            LogMessage("TalkSoundProc: $$ the earlier Talk Sound thread still runs; talk not started");
            return E_FAIL;
        }
        if (strandedThread_) {
            CloseHandle(strandedThread_);
            strandedThread_ = nullptr;
        }
        // The buffer of the previous talk is kept after a stop and goes only here or in Destroy.
        ReleaseBuffer();
        if (!device_) return E_FAIL;
        // Rounded down to whole sample frames: with a block align of 2, 321 bytes would become
        // 320. The buffer is then an exact multiple of the block, so a block starting on a block
        // boundary never wraps.
        blockSize_ = kTalkBlockBytes - kTalkBlockBytes % format_.nBlockAlign;
        bufferSize_ = blockSize_ * kTalkBlocks;
        DSCBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = bufferSize_;
        desc.lpwfxFormat = &format_;
        if (FAILED(device_->CreateCaptureBuffer(&desc, &buffer_, nullptr)) || !buffer_) {
            buffer_ = nullptr;
            return E_FAIL;
        }
        readOffset_ = 0;
        // Auto-reset and shared by all notification positions; it is made once and reused by later
        // talks until Destroy closes it.
        if (!event_) event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!event_ || FAILED(buffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify_)))) {
            notify_ = nullptr;
            ReleaseBuffer();
            return E_FAIL;
        }
        // With blocks of 320 bytes the positions would be 319, 639 and so on.
        for (DWORD i = 0; i < kTalkBlocks; ++i)
            positions_[i] = {blockSize_ * (i + 1) - 1, event_}; // the last byte of each block
        if (FAILED(notify_->SetNotificationPositions(kTalkBlocks, positions_)) ||
            FAILED(buffer_->Start(DSCBSTART_LOOPING))) {
            ReleaseBuffer();
            return E_FAIL;
        }
        // Makes the first block of this talk choose a new random timestamp; the sequence number
        // runs on from the previous talk.
        timestampState_ = -1;
        timestamp_ = 0;
        // Set before the thread exists, since its loop tests the flag first and would end at once
        // on 0.
        running_ = 1;
        talkThread_ = CreateThread(nullptr, 0, TalkSoundProc, this, 0, &talkThreadId_);
        if (!talkThread_) {
            running_ = 0;
            buffer_->Stop();
            return E_FAIL;
        }
        Sleep(10);
        return 0;
    }

    // Off. The test is the running talk thread, not the buffer (which stays until the next start).
    if (!talkThread_ || !buffer_) return 0;
    // Cleared before either wake-up, so that the woken thread finds the flag down and leaves
    // without processing another block.
    running_ = 0;
    PostThreadMessageA(talkThreadId_, WM_QUIT, 0, 0);
    // A thread that had not made its queue yet misses the post; the event wakes it all the same.
    SetEvent(event_);
    bool joined = WaitForSingleObject(talkThread_, kTalkStopWaitsMs[0]) != WAIT_TIMEOUT;
    if (FAILED(buffer_->Stop())) return 0;
    for (size_t i = 1; i < sizeof kTalkStopWaitsMs / sizeof kTalkStopWaitsMs[0] && !joined; ++i)
        joined = WaitForSingleObject(talkThread_, kTalkStopWaitsMs[i]) != WAIT_TIMEOUT;
    if (joined) {
        // The thread has ended, so this call has the read offset and stream state to itself. It
        // takes one last block without sending it.
        ProcessCapturedBlock(false);
        CloseHandle(talkThread_);
    } else {
        // No thread is killed here: it ends at its next wake-up and keeps the buffer.
        LogMessage("TalkSoundProc: $$ Talk Sound thread did not end in time; left to end on its own");
        // The handle is kept so that the next start can test the thread and Destroy can wait for
        // it.
        strandedThread_ = talkThread_;
    }
    talkThread_ = nullptr;
    talkThreadId_ = 0;
    timestampState_ = -1;
    LogMessage("TalkSoundProc: $$ exit Talk Sound thread ");
    return 0;
}

int32_t CDirectSoundCapture::Destroy() {
    EnableTalk(false);
    if (strandedThread_) {
        // The buffer goes: a thread still using it must end first.
        WaitForSingleObject(strandedThread_, INFINITE);
        CloseHandle(strandedThread_);
        strandedThread_ = nullptr;
    }
    ReleaseBuffer();
    const int32_t released = device_ ? 1 : 0;
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    // Closed only after the thread has ended, because its loop waits on this handle.
    if (event_) {
        CloseHandle(event_);
        event_ = nullptr;
    }
    return released;
}

// Takes one block at readOffset_, encodes it and sends it as RTP. It has no lock of its own: the
// talk thread calls it while running, and EnableTalk only after that thread was joined.
HRESULT CDirectSoundCapture::ProcessCapturedBlock(bool send) {
    if (!buffer_) return E_FAIL;
    DWORD capturePosition = 0, readPosition = 0;
    if (FAILED(buffer_->GetCurrentPosition(&capturePosition, &readPosition))) return E_FAIL;
    void* parts[2] = {};
    DWORD bytes[2] = {};
    if (FAILED(buffer_->Lock(readOffset_, blockSize_, &parts[0], &bytes[0], &parts[1], &bytes[1], 0))) return E_FAIL;
    for (int i = 0; i < 2; ++i) {
        // Lock fills the second part only when the range wraps past the buffer's end.
        if (!parts[i] || bytes[i] == 0) continue;
        uint8_t alaw[kTalkPayloadBytes];
        const int32_t count =
            EncodeALaw(static_cast<const int16_t*>(parts[i]), int32_t(bytes[i]), alaw, kTalkPayloadBytes);
        // Read again for each part, so a changed session or address takes effect with the next
        // packet.
        const TalkTarget target = ReadTarget(states_);
        // The stream's clock and numbering advance for every block, sent or not.
        const DWORD now = TickOf(clock_);
        if (timestampState_ == -1) {
            timestampState_ = 0;
            timestamp_ = GenerateRandomWord();
        } else {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 is 32 ms.
            timestamp_ += kTalkClockPerMs * DWORD(now - lastTick_);
        }
        lastTick_ = now;
        if (sequence_ == 0) sequence_ = 1;
        const uint16_t sequence = sequence_++;
        // The send's result is not used: a packet that fails is lost and capture goes on.
        if (send && target.socket != INVALID_SOCKET && target.port != 0 && target.address[0])
            SendRtpPacket(target.socket, target.address, target.port, target.ssrc, kTalkPayloadType, kTalkSendWaitMs,
                          sequence, timestamp_, alaw, count);
        readOffset_ = (readOffset_ + bytes[i]) % bufferSize_;
    }
    buffer_->Unlock(parts[0], bytes[0], parts[1], bytes[1]);
    return 0;
}

DWORD WINAPI CDirectSoundCapture::TalkSoundProc(LPVOID argument) {
    auto* capture = static_cast<CDirectSoundCapture*>(argument);
    if (!capture) return 0;
    LogMessage("TalkSoundProc: $$ Open Talk Sound thread");
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the thread's queue
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    bool quit = false;
    while (!quit && capture->running_.load()) {
        const DWORD r = MsgWaitForMultipleObjects(1, &capture->event_, FALSE, INFINITE, QS_ALLEVENTS);
        // Tested again after the wait, because EnableTalk sets the same event to stop the thread,
        // with no block behind it.
        if (!capture->running_.load()) break;
        if (r == WAIT_OBJECT_0) {
            if (FAILED(capture->ProcessCapturedBlock(true))) break;
        } else if (r == WAIT_OBJECT_0 + 1) {
            // The queue is emptied in one go, since the wait does not wake again for messages
            // already seen but left there.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                DispatchMessageA(&msg);
            }
        } else {
            break;
        }
    }
    return 0;
}
