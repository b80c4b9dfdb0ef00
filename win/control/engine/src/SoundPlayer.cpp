// CDirectSoundPlayer: the play thread and the ring writes it makes.
#include "engine/SoundPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SoundCommon.h"
#include "com/ComApi.h"
#include "engine/ALawCodec.h"
#include "engine/DebugLog.h"
#include "engine/EngineUtil.h"

using namespace engine_sound;

namespace {

constexpr DWORD kPlayBufferFlags =
    DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2; // 0x18300
// Wrapping by mask works only while the buffer size is a power of two.
constexpr DWORD kPositionMask = kPlayBufferBytes - 1;
constexpr int64_t kHalfBuffer = 0x3FFF;

// As long as the full buffer, because WriteSilence copies up to bufferSize_ bytes from it in one
// go. Zero is silence in signed 16-bit PCM.
const uint8_t kSilence[kPlayBufferBytes] = {};

} // namespace

CDirectSoundPlayer::CDirectSoundPlayer() {
    playMutex_ = CreateMutexA(nullptr, FALSE, nullptr);
    recordingMutex_ = CreateMutexA(nullptr, FALSE, nullptr);
    // The result is kept because only a successful CoInitialize may be balanced by CoUninitialize.
    // COM counts these per thread, so the player has to be destroyed on the thread that created
    // it.
    comResult_ = CoInitialize(nullptr);
}

CDirectSoundPlayer::~CDirectSoundPlayer() {
    Stop();
    if (strandedThread_) {
        // The object goes: a thread still using it must end first.
        LogMessage("PlayAudioProc: $$ waiting for the play Audio thread before the player goes");
        WaitForSingleObject(strandedThread_, INFINITE);
        CloseHandle(strandedThread_);
        strandedThread_ = nullptr;
        // The first Stop left the buffer to the stranded thread; with that thread gone, this one
        // releases it.
        Stop();
    }
    ReleaseDevice();
    if (playMutex_) CloseHandle(playMutex_);
    if (recordingMutex_) CloseHandle(recordingMutex_);
    if (SUCCEEDED(comResult_)) CoUninitialize();
}

int32_t CDirectSoundPlayer::Create(HWND window) {
    if (device_) return 1;
    IDirectSound8* ds = nullptr;
    if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr)) || !ds) return 0;
    if (FAILED(ds->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        ds->Release();
        return 0;
    }
    device_ = ds;
    format_ = VoicePcmFormat();
    return 1;
}

void CDirectSoundPlayer::SetSessionStates(SessionStateRecord* states) {
    states_ = states;
}

// The slots are kept, not the lists, so the owner can swap the list behind a slot. PlayPass holds
// the same mutex while it plays, so once this returns no pass still uses the old play slot.
void CDirectSoundPlayer::SetAudioLists(FifoList** playListSlot, FifoList** recordingListSlot) {
    WaitForSingleObject(playMutex_, INFINITE);
    playListSlot_ = playListSlot;
    recordingListSlot_ = recordingListSlot;
    ReleaseMutex(playMutex_);
}

FifoList** CDirectSoundPlayer::RecordingListSlot() const {
    WaitForSingleObject(playMutex_, INFINITE);
    FifoList** slot = recordingListSlot_;
    ReleaseMutex(playMutex_);
    return slot;
}

void CDirectSoundPlayer::SetClock(DWORD (*clock)(void)) {
    clock_ = clock;
}

void CDirectSoundPlayer::StartPlayback() {
    if (!device_ || thread_) return;
    // A stranded thread has to be gone before a restart: setting running_ again would keep it in
    // its loop, and two threads would write to one buffer.
    if (strandedThread_) {
        if (ThreadAlive(strandedThread_)) {
            LogMessage("PlayAudioProc: $$ the earlier play Audio thread still runs; playback not started");
            return;
        }
        CloseHandle(strandedThread_);
        strandedThread_ = nullptr;
    }
    if (!CreatePlayBuffer()) return;
    // Set before the thread exists, because its loop ends at once when it finds 0.
    running_ = 1;
    thread_ = CreateThread(nullptr, 0, PlayAudioProc, this, 0, &threadId_);
    if (!thread_) {
        running_ = 0;
        buffer_->Release();
        buffer_ = nullptr;
        return;
    }
    Sleep(10);
}

bool CDirectSoundPlayer::CreatePlayBuffer() {
    if (buffer_) return true;
    if (!device_) return false;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = kPlayBufferFlags;
    desc.dwBufferBytes = bufferSize_;
    desc.lpwfxFormat = &format_;
    IDirectSoundBuffer* base = nullptr;
    if (FAILED(device_->CreateSoundBuffer(&desc, &base, nullptr)) || !base) return false;
    const HRESULT hr = base->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer_));
    // The query took a reference of its own for buffer_, so the base interface is released whether
    // or not it succeeded.
    base->Release();
    if (FAILED(hr)) buffer_ = nullptr;
    return buffer_ != nullptr;
}

// Clears the flag and waits for the thread in steps. A thread that outlasts them moves to
// strandedThread_, which StartPlayback and the destructor deal with. Calling it again is harmless.
void CDirectSoundPlayer::Stop() {
    running_ = 0;
    if (thread_) {
        bool joined = false;
        for (DWORD waitMs : kPlayStopWaitsMs)
            if (WaitForSingleObject(thread_, waitMs) != WAIT_TIMEOUT) {
                joined = true;
                break;
            }
        if (!joined && WaitForSingleObject(thread_, kPlayLastWaitMs) != WAIT_TIMEOUT) joined = true;
        if (joined) {
            CloseHandle(thread_);
        } else {
            // No thread is killed here: it ends on its own at its next pass and keeps the buffer.
            LogMessage("PlayAudioProc: $$ play Audio thread did not end in time; left to end on its own");
            strandedThread_ = thread_;
        }
        thread_ = nullptr;
        threadId_ = 0;
    }
    // The buffer stays while a stranded thread runs, because that thread still writes to it and
    // stops it on its way out.
    if (buffer_ && !ThreadAlive(strandedThread_)) {
        buffer_->Stop();
        buffer_->Release();
        buffer_ = nullptr;
    }
}

void CDirectSoundPlayer::ReleaseDevice() {
    if (buffer_ && !ThreadAlive(thread_) && !ThreadAlive(strandedThread_)) {
        buffer_->Release();
        buffer_ = nullptr;
    }
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
}

int32_t CDirectSoundPlayer::WriteBuffer(DWORD offset, const void* data, DWORD length) {
    if (!buffer_ || !data || length == 0 || length > bufferSize_) return 0;
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // A range that runs past the end of the ring comes back in two parts. Writing 640 bytes from
    // 400 bytes before the end gives 400 there and 240 at the start.
    HRESULT hr = buffer_->Lock(offset, length, &part1, &bytes1, &part2, &bytes2, 0);
    if (hr == DSERR_BUFFERLOST) {
        // A lost buffer is restored and locked once more; if that fails too, the write is given
        // up.
        buffer_->Restore();
        hr = buffer_->Lock(offset, length, &part1, &bytes1, &part2, &bytes2, 0);
    }
    if (FAILED(hr)) return 0;
    std::memcpy(part1, data, bytes1);
    if (part2 && bytes2) std::memcpy(part2, static_cast<const uint8_t*>(data) + bytes1, bytes2);
    return SUCCEEDED(buffer_->Unlock(part1, bytes1, part2, bytes2)) ? 1 : 0;
}

int32_t CDirectSoundPlayer::WriteSilence(int32_t length, bool advance) {
    if (length < 1) return -1;
    int32_t written = 0;
    for (int32_t left = length; left > 0;) {
        const DWORD chunk = DWORD(std::min<int32_t>(left, int32_t(bufferSize_)));
        if (WriteBuffer(writePosition_, kSilence, chunk)) written += int32_t(chunk);
        left -= int32_t(chunk);
    }
    // Without advance the position stays where it is, so the next frame overwrites this silence.
    if (advance && written > 0) writePosition_ = (writePosition_ + DWORD(written)) & kPositionMask;
    return written;
}

// Returns -1 when the list was empty, 0 when the frame could not be decoded or written, and
// otherwise the PCM bytes written, two for each A-law byte: 160 give 320.
int32_t CDirectSoundPlayer::PlayNextFrame(FifoList* playList) {
    if (buffer_) buffer_->SetVolume(0);
    FifoNode* node = ListPopFront(playList);
    if (!node) return -1;
    int32_t result = 0;
    const int32_t count = std::min(node->length, kPlayFrameMaxALaw); // a longer frame is cut
    if (node->data && count > 0) {
        int16_t pcm[kPlayFrameMaxALaw];
        if (DecodeALaw(static_cast<const uint8_t*>(node->data), pcm, count) == count &&
            WriteBuffer(writePosition_, pcm, DWORD(count) * 2)) {
            writePosition_ = (writePosition_ + DWORD(count) * 2) & kPositionMask;
            // Silence behind the frame: a late next frame plays silence, not old sound.
            WriteSilence(int32_t(kPlayLeadBytes), false);
            result = count * 2;
        }
    }
    // Popping made the node and its data the player's own, so both are freed, even when the frame
    // was not played.
    std::free(node->data);
    std::free(node);
    return result;
}

void CDirectSoundPlayer::CheckUnderrun() {
    if (!buffer_) return;
    DWORD play = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, nullptr))) return;
    int64_t cursor = play;
    // The lead is taken off the write position, so silence is added while a little sound is still
    // left, not after the cursor has run past it. The signed type lets the difference go below 0
    // before the line below corrects it.
    int64_t ahead = int64_t(writePosition_) - int64_t(kPlayLeadBytes);
    if (writePosition_ < kPlayLeadBytes) ahead += kPlayBufferBytes;
    if (std::llabs(cursor - ahead) > kHalfBuffer) { // one of them has wrapped
        // With a buffer of B bytes, a cursor at 100 and ahead at B - 200, the cursor has wrapped.
        // It becomes B + 100, which is 300 bytes past ahead, so silence is written.
        if (cursor < ahead)
            cursor += kPlayBufferBytes;
        else
            ahead += kPlayBufferBytes;
    }
    if (cursor >= ahead) WriteSilence(int32_t(kPlayStartSilence), true);
}

// Runs on the play thread before its loop. The silence is written from position 0 before Play, so
// the cursor starts behind the write position and the first frames have time to arrive.
void CDirectSoundPlayer::PreparePlayback() {
    if (!buffer_) return;
    writePosition_ = 0;
    buffer_->Stop();
    WriteSilence(int32_t(kPlayStartSilence), true);
    buffer_->SetCurrentPosition(0);
    buffer_->SetVolume(DSBVOLUME_MIN);
    buffer_->SetVolume(DSBVOLUME_MAX);
    buffer_->Play(0, 0, DSBPLAY_LOOPING);
}

void CDirectSoundPlayer::PlayPass() {
    CheckUnderrun();
    bool buffering = false;
    if (states_) {
        WaitForSingleObject(states_->mutex, INFINITE);
        // The flag is copied and the session mutex released before playMutex_ is taken, so the two
        // are not held together.
        buffering = states_->audioBufferingOn != 0;
        ReleaseMutex(states_->mutex);
    }
    WaitForSingleObject(playMutex_, INFINITE);
    FifoList* list = playListSlot_ ? *playListSlot_ : nullptr;
    const int32_t count = ListGetCount(list);
    if (count > 0) {
        // A frame is played without looking at its time when the backlog is too long, when there
        // are no session states or when buffering is off. At most one frame is played per pass.
        bool play = count > kPlayBacklogFrames || !states_ || !buffering;
        if (!play) {
            uint32_t completed = 0, presentation = 0;
            ListPeekExtra(list, 0, &completed, &presentation);
            // A frame with both stamps 0 has no time and plays at once. Otherwise the signed
            // difference decides, also across a tick wrap: at tick 1000 a frame due at 1020 gives
            // -20 and waits, and at 1020 it plays.
            play = (completed == 0 && presentation == 0) || int32_t(TickOf(clock_) - presentation) >= 0;
        }
        if (play) PlayNextFrame(list);
    }
    ReleaseMutex(playMutex_);
}

DWORD WINAPI CDirectSoundPlayer::PlayAudioProc(LPVOID argument) {
    auto* player = static_cast<CDirectSoundPlayer*>(argument);
    if (!player) return 0;
    player->PreparePlayback();
    LogMessage("PlayAudioProc: $$ open play Audio thread");
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    // The flag is read before the sleep, so one more pass can follow after Stop clears it. Stop's
    // waits have to allow for that.
    while (player->running_.load()) {
        Sleep(kPlayPassMs);
        player->PlayPass();
    }
    if (player->buffer_) player->buffer_->Stop();
    LogMessage("PlayAudioProc: $$ exit play Audio thread");
    return 0;
}
