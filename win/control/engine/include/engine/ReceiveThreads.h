// The RTP receive threads of a call: RecvVideoProc and RecvAudioProc, each a thin loop around one
// RtpCore session and its PostBox queue (codes 23 to 28), and the receive hooks that read the
// camera's port-prediction probes. The rules they apply are the plain classes of ReceiveRules.h.
//
// The SIP thread starts both threads with a media start record, waits for the ready flag, posts
// REQ_VIDEO_START / REQ_AUDIO_START with the record once the camera answered, REQ_*_SESSION_ID after
// a re-INVITE, and REQ_*_EXIT to end them. Shared objects (the frame list, the audio lists) are
// taken out of their slots under the slot's mutex before they are destroyed, by whichever of thread
// end and StopMediaThreads comes first (TakeSlotList); the second finds NULL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/EngineRecords.h"
#include "engine/EngineUtil.h"
#include "engine/VideoAssembly.h"
#include "rtpcore/RtpCore.h"

// Thread results.
constexpr DWORD kRecvResultOk = 0;
constexpr DWORD kRecvNoArgument = DWORD(-1);
constexpr DWORD kRecvSessionInitFailed = DWORD(-2);
constexpr DWORD kRecvSessionCreateFailed = DWORD(-3);
constexpr DWORD kRecvNoAssemblyMemory = DWORD(-4);

constexpr int32_t kVideoPacketListBound = 1536;
constexpr uint32_t kRecvWaitMs = 10;

DWORD WINAPI RecvVideoProc(LPVOID mediaStartRecord);
DWORD WINAPI RecvAudioProc(LPVOID mediaStartRecord);

// RtpCore receive hooks; argument: the pane's session-state record. -1 without packet or state or
// for a datagram that is no RTP packet, else 0.
int32_t VideoReceiveHook(RTPPACKET packet, void* sessionState);
int32_t AudioReceiveHook(RTPPACKET packet, void* sessionState);

// ---- Slots of the shared lists -------------------------------------------------------------------
enum class ReceiveSlot { kFrameList, kAudioPlayList, kAudioRecordingList };
// The slot in the call record (NULL when the record has none).
FifoList** ReceiveSlotOf(CallRecord* call, ReceiveSlot slot);
// The mutex that guards a slot: for the frame list the pane mutex (the call record's
// paneMutexes[0], which the display thread holds while it reads the list), for the audio lists the
// call's sound player's play and recording mutexes; the session-state record's where the call has
// none of them.
HANDLE ReceiveSlotMutex(CallRecord* call, ReceiveSlot slot);
// Takes the list out of its slot under the slot's mutex (the slot becomes NULL) and destroys it;
// nothing when the slot is already empty.
void TakeSlotList(CallRecord* call, ReceiveSlot slot);

// ---- Seams (tests, and the components that own the objects) --------------------------------------
struct ReceiveThreadSeams {
    // The video thread's frame assembly; empty: CreateVideoFrameAssembly. Without one (NULL) the
    // thread ends at once with kRecvNoAssemblyMemory.
    std::function<std::unique_ptr<IVideoFrameAssembly>(const VideoAssemblyContext&)> makeAssembly;
    // The pause after decoder-ready is cleared at thread end, before the frame list goes (the
    // display thread's handshake); the fuzz target runs without it.
    uint32_t decoderPauseMs = 10;
    // The clock of the threads' passes (traffic windows, traversal, the no-video watch, audio
    // presentation ticks); the system's unless given.
    EngineClock clock{};
};
// Replaces the seams; threads copy them when they start.
void SetReceiveThreadSeams(const ReceiveThreadSeams& seams);

// ---- Counters ----------------------------------------------------------------------------------------
struct ReceiveStats {
    uint64_t packets;           // taken from RtpCore
    uint64_t accepted;          // the expected payload type and session id
    uint64_t otherStream;       // dropped: another payload type or session id (uncounted traffic)
    uint64_t probes;            // type-48 camera probes that matched
    uint64_t hookProbes;        // port-prediction probes the hook accepted
    uint64_t addressMoves;      // the camera address moved by a probe
    uint64_t traversalSends;    // traversal packets sent
    uint64_t traversalFailures; // sends that failed or had no socket
    uint64_t noKeyDropped;      // audio: encrypted without key
    uint64_t framesJoined;      // audio frames joined
    uint64_t fragmentsDropped;  // audio fragments dropped by the joining bound
    uint64_t callbacks;         // raw frame callbacks made
    uint64_t queued;            // audio frames on the play list
    uint64_t playListFull;      // audio frames freed: the play list was full
    uint64_t discarded;         // audio frames freed: playback off or no display
    uint64_t recordingCopies;   // copies on the recording list
    uint64_t noVideoNotices;    // WM_CAM_EXCEPTION -3 posted
    uint64_t unusableNotices;   // WM_CAM_EXCEPTION -5 posted
    uint64_t passes;            // loop passes
};
enum class ReceiveStream { kVideo, kAudio };
// The counters of the stream of a session-state record since its thread started (they stay after the
// thread ended, until the next start). False when no thread of that stream ever ran for the record.
bool QueryReceiveStats(const SessionStateRecord* state, ReceiveStream stream, ReceiveStats* stats);
