// Talk: the control captures 8000 Hz 16-bit mono PCM from the default capture device in blocks
// of 2048 bytes, encodes each block to 1024 A-law bytes and sends it to the camera's audio address
// as one RTP packet of payload type 8 from the socket of the call's audio receive session, on the
// talk thread TalkSoundProc.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EngineRecords.h"
#include "sound/dsound.h"
#include "w32/winsock2.h"

constexpr int32_t kTalkPayloadBytes = 1024;                       // A-law bytes of a packet
constexpr int32_t kTalkPacketBytes = 12 + kTalkPayloadBytes;      // 1036
constexpr DWORD kTalkBlockBytes = 2048;                           // PCM bytes of a block
constexpr DWORD kTalkBlocks = 8;                                  // notification positions
constexpr DWORD kTalkBufferBytes = kTalkBlockBytes * kTalkBlocks; // 16384
constexpr int32_t kTalkPayloadType = 8;
constexpr int32_t kTalkSendWaitMs = 30;
constexpr uint32_t kTalkClockPerMs = 8;                      // RTP timestamp units (8000 Hz) per millisecond
constexpr DWORD kTalkStopWaitsMs[4] = {500, 500, 500, 1500}; // the bounds of talk stop's join, in turn

// Builds the talk packet (version 2, payload type modulo 128, no marker, network order) and sends
// it with sendto: 0 when sent; -1 without data, for a length other than 1024, an invalid socket, an
// address that is not a dotted quad, port 0 or a port above 65535, or when sendto sent nothing; with
// a wait of 0 or more it first waits up to that long for the socket to become writable (0 when it
// did not, -1 when the wait failed).
int32_t SendRtpPacket(SOCKET s, const char* cameraAddress, int32_t port, uint32_t ssrc, int32_t payloadType,
                      int32_t waitMs, uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t length);

class CDirectSoundCapture {
public:
    CDirectSoundCapture();
    ~CDirectSoundCapture();
    CDirectSoundCapture(const CDirectSoundCapture&) = delete;
    CDirectSoundCapture& operator=(const CDirectSoundCapture&) = delete;

    // The default capture device: non-zero on success.
    int32_t Create();
    void SetSessionStates(SessionStateRecord* states);
    // On: the capture buffer, its 8 notification positions on one event, capture and the talk
    // thread (0, or E_FAIL; 0 at once while talk runs). Off: 0 at once when talk is not running;
    // else the talk thread is joined (bounded by 500, 500, 500 and 1500 ms; a thread still running
    // then is left to end on its own and keeps the buffer), capture stopped and one block
    // processed without sending. The capture buffer stays until the next start or Destroy.
    HRESULT EnableTalk(bool on);
    // Ends talk and releases the buffer, the notification and the device and closes the event:
    // 1 when a device was released, 0 when there was none.
    int32_t Destroy();

    // One block at the read offset: encoded, and sent when sending is on and the call has an audio
    // socket, address and port; the sequence number and the timestamp advance either way. 0, or
    // E_FAIL when the buffer cannot be read.
    HRESULT ProcessCapturedBlock(bool send);
    static DWORD WINAPI TalkSoundProc(LPVOID capture);

    // The clock of the timestamps (NULL: GetNonZeroTickCount).
    void SetClock(DWORD (*clock)(void));
    bool TalkRunning() const { return talkThread_ != nullptr; }
    uint16_t SequenceNumber() const { return sequence_; }
    uint32_t Timestamp() const { return timestamp_; }
    int32_t TimestampState() const { return timestampState_; }
    DWORD ReadOffset() const { return readOffset_; }
    IDirectSoundCaptureBuffer* Buffer() const { return buffer_; }

private:
    void ReleaseBuffer();

    IDirectSoundCapture* device_ = nullptr;
    IDirectSoundCaptureBuffer* buffer_ = nullptr;
    IDirectSoundNotify* notify_ = nullptr;
    GUID deviceGuid_{}; // all zero: the default device
    WAVEFORMATEX format_{};
    HANDLE event_ = nullptr;
    DSBPOSITIONNOTIFY positions_[kTalkBlocks]{};
    DWORD bufferSize_ = kTalkBufferBytes;
    DWORD readOffset_ = 0;
    DWORD blockSize_ = kTalkBlockBytes;
    HRESULT comResult_ = E_FAIL;
    DWORD talkThreadId_ = 0;
    HANDLE talkThread_ = nullptr;
    HANDLE strandedThread_ = nullptr; // a talk thread the stop could not join
    SessionStateRecord* states_ = nullptr;
    uint16_t sequence_ = 1;
    int32_t timestampState_ = -1; // -1 not started, 0 running
    uint32_t timestamp_ = 0;
    DWORD lastTick_ = 0;
    std::atomic<int32_t> running_{0};
    DWORD (*clock_)(void) = nullptr;
};
