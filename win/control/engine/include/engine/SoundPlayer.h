// The control's audio playback: the play thread takes the camera's A-law frames from the pane's
// audio play list (filled by the audio receive thread), decodes them to 16-bit PCM and keeps a
// 0x8000-byte looping DirectSound buffer fed at least 2048 bytes ahead of the play cursor, honouring
// the frames' presentation ticks while audio buffering is on.
//
// The thread is a thin loop around PlayPass (one pass, no sleep), which tests and the benchmark
// drive directly on a clock of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EngineRecords.h"
#include "engine/FifoList.h"
#include "sound/dsound.h"

constexpr DWORD kPlayBufferBytes = 0x8000;              // about 2 s of 8000 Hz 16-bit mono
constexpr DWORD kPlayStartSilence = 4096;               // written before playing, and per underrun
constexpr DWORD kPlayLeadBytes = 2048;                  // kept ahead of the play cursor
constexpr int32_t kPlayFrameMaxALaw = 4096;             // A-law bytes of a frame that are played
constexpr int32_t kPlayBacklogFrames = 74;              // above this many frames, ticks are not waited for
constexpr DWORD kPlayPassMs = 10;                       // the thread's pause between passes
constexpr DWORD kPlayStopWaitsMs[3] = {500, 500, 1500}; // the bounds of Stop's join, in turn
constexpr DWORD kPlayLastWaitMs = 1500;                 // the last chance before the thread is left running

class CDirectSoundPlayer {
public:
    CDirectSoundPlayer();
    virtual ~CDirectSoundPlayer();
    CDirectSoundPlayer(const CDirectSoundPlayer&) = delete;
    CDirectSoundPlayer& operator=(const CDirectSoundPlayer&) = delete;

    // The default device at DSSCL_PRIORITY for the window: 1, or 0 when it cannot be had.
    int32_t Create(HWND window);
    void SetSessionStates(SessionStateRecord* states);
    // Both slots under the play mutex.
    void SetAudioLists(FifoList** playListSlot, FifoList** recordingListSlot);
    // Makes the looping buffer and starts the play thread; nothing without a device, when the
    // buffer cannot be made, while playing, or while an earlier thread that would not end still runs.
    void StartPlayback();
    // Ends the play thread (a cooperative join bounded by 500, 500, 1500 and 1500 ms; a thread
    // still running then is left to end on its own and keeps the buffer), stops and releases the
    // buffer.
    void Stop();
    void ReleaseDevice();

    // Writes length bytes at offset (restoring a lost buffer once); 1, or 0.
    int32_t WriteBuffer(DWORD offset, const void* data, DWORD length);
    // Zero bytes at the write position in chunks of at most the buffer's size, each at the same
    // position; with advance the position moves by what was written. The bytes written, -1 for a
    // length below 1.
    int32_t WriteSilence(int32_t length, bool advance);
    // Plays the list's oldest frame at the write position, with 2048 silence bytes behind it:
    // the PCM bytes written (0 when the write failed), -1 when the list is empty.
    int32_t PlayNextFrame(FifoList* playList);
    // Keeps the write position 2048 bytes ahead of the play cursor with 4096-byte silence blocks.
    void CheckUnderrun();

    // The looping buffer StartPlayback plays (flags 0x18300, 0x8000 bytes, 8000 Hz 16-bit mono):
    // true when it is there.
    bool CreatePlayBuffer();
    // The thread's first step (the buffer stopped, 4096 bytes of silence, cursor 0, volume -10000
    // then 0, looping play) and one pass of its loop.
    void PreparePlayback();
    void PlayPass();
    static DWORD WINAPI PlayAudioProc(LPVOID player);

    // The clock of the presentation ticks (NULL: GetNonZeroTickCount).
    void SetClock(DWORD (*clock)(void));
    IDirectSoundBuffer8* Buffer() const { return buffer_; }
    DWORD WritePosition() const { return writePosition_; }
    bool Running() const { return running_.load() != 0; }
    // The audio receive thread fills and destroys the play list under the play mutex, the
    // recorder and the receive thread the recording list under the recording mutex.
    HANDLE PlayMutex() const { return playMutex_; }
    HANDLE RecordingMutex() const { return recordingMutex_; }
    // The recording-list slot SetAudioLists gave last (read under the play mutex, as it is set).
    FifoList** RecordingListSlot() const;

private:
    IDirectSound8* device_ = nullptr;
    std::atomic<int32_t> running_{0};
    DWORD bufferSize_ = kPlayBufferBytes;
    IDirectSoundBuffer8* buffer_ = nullptr;
    WAVEFORMATEX format_{};
    DWORD threadId_ = 0;
    HANDLE thread_ = nullptr;
    DWORD writePosition_ = 0; // 0 to 0x7FFF
    SessionStateRecord* states_ = nullptr;
    HANDLE playMutex_ = nullptr;
    HANDLE recordingMutex_ = nullptr;
    FifoList** playListSlot_ = nullptr;
    FifoList** recordingListSlot_ = nullptr;
    HRESULT comResult_ = E_FAIL;
    DWORD (*clock_)(void) = nullptr;
    HANDLE strandedThread_ = nullptr; // a play thread Stop could not join
};
