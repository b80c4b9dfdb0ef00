// The rules of the RTP receive threads as plain classes fed packets and ticks: the traversal timer,
// traffic counting, the no-video watch, audio joining, the camera address a probe moves, and where a
// joined audio frame goes. No threads, no sockets; ticks are GetNonZeroTickCount milliseconds and
// compare modulo 2^32, so every rule keeps working across the tick's wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineRecords.h"

// ---- Defaults ----------------------------------------------------------------------------------
constexpr uint32_t kTraversalPeriodMs = 1000; // a send is due once more than 999 ms passed
constexpr int32_t kTraversalCounterMax = 9;   // the counter stops here
constexpr int32_t kProbeCountdownStart = 3;   // set by a valid port-prediction probe
constexpr uint32_t kTrafficWindowMs = 1000;
constexpr uint32_t kDefaultNoVideoTimeoutMs = 10000;
constexpr int32_t kAudioFragmentsMax = 30;
constexpr size_t kAudioFragmentBytesMax = 1500;
constexpr int32_t kAudioPlayListMax = 150;      // frames; a full list drops new ones
constexpr int32_t kAudioRecordingListMax = 149; // the list is cleared when it holds more
constexpr int32_t kTraversalPayloadType = 48;   // traversal packets and the camera's answers
constexpr int32_t kProbePayloadMinimum = 140;   // payload bytes of a type-48 probe

// ---- Traversal ---------------------------------------------------------------------------------
class TraversalTimer {
public:
    // Due on the first check after Restart, then whenever more than 999 ms passed since the last send.
    bool Due(uint32_t nowTick) const { return !sent_ || uint32_t(nowTick - lastTick_) >= kTraversalPeriodMs; }
    void Sent(uint32_t nowTick) {
        sent_ = true;
        lastTick_ = nowTick;
    }
    void Restart() { sent_ = false; }

private:
    bool sent_ = false;
    uint32_t lastTick_ = 0;
};

// After each send: the counter rises while it is at most 8, the count-down falls while above 0.
inline void StepTraversalCounters(int32_t* counter, int32_t* countdown) {
    if (*counter <= kTraversalCounterMax - 1) ++*counter;
    if (*countdown > 0) --*countdown;
}

// ---- Traffic -------------------------------------------------------------------------------------
// Folds one counting window into the figures: instant rate = bytes / seconds (rounded; 0 for an
// empty window), totals grow, average = total bytes / total seconds (rounded).
void FoldTrafficWindow(MediaTraffic* figures, uint64_t bytes, uint32_t elapsedMs);

// The thread's own counting (error correction off, and always for audio): bytes of accepted packets.
class TrafficMeter {
public:
    void Start(uint32_t nowTick) {
        windowStart_ = nowTick;
        bytes_ = 0;
    }
    void Count(size_t packetBytes) { bytes_ += packetBytes; }
    // When at least 1000 ms passed since the window's start: folds it into figures, starts the next
    // window at nowTick and returns true.
    bool CloseIfDue(uint32_t nowTick, MediaTraffic* figures);
    uint64_t WindowBytes() const { return bytes_; }

private:
    uint32_t windowStart_ = 0;
    uint64_t bytes_ = 0;
};

// ---- No-video watch --------------------------------------------------------------------------------
class NoVideoWatch {
public:
    void Start(uint32_t nowTick, uint32_t timeoutMs) {
        startTick_ = nowTick;
        timeoutMs_ = timeoutMs ? timeoutMs : kDefaultNoVideoTimeoutMs;
        keyTimerRunning_ = false;
        noVideoPosted_ = unusablePosted_ = false;
    }
    // The notice due at nowTick, each at most once: CAM_EXCEPTION_NO_VIDEO (-3) while no packet has
    // arrived for the time-out since the start; CAM_EXCEPTION_VIDEO_UNUSABLE (-5) after the time-out
    // of packets without a decodable key-frame start, the timer restarting while the stream is not
    // decodable (encrypted without key). 0 when nothing is due.
    int32_t Check(uint32_t nowTick, bool packetSeen, bool keyFrameSeen, bool decodable);

private:
    uint32_t startTick_ = 0;
    uint32_t timeoutMs_ = kDefaultNoVideoTimeoutMs;
    bool keyTimerRunning_ = false;
    uint32_t keyTimerStart_ = 0;
    bool noVideoPosted_ = false;
    bool unusablePosted_ = false;
};

// ---- Audio joining ---------------------------------------------------------------------------------
// Joins audio payloads into one frame at the packet with the marker. At most 30 fragments of at
// most 1500 bytes: a 31st fragment, or a longer one, drops the fragments held (counted), and joining
// restarts after the next marker.
class AudioJoiner {
public:
    enum Result { kHeld, kJoined, kDropped, kNoMemory };
    AudioJoiner() = default;
    ~AudioJoiner();
    AudioJoiner(const AudioJoiner&) = delete;
    AudioJoiner& operator=(const AudioJoiner&) = delete;

    // kJoined hands over a malloc'd frame (*frame, *length; length > 0) that the caller frees.
    Result Add(const uint8_t* payload, size_t length, bool marker, uint8_t** frame, int32_t* frameLength);
    // Frees what is held (thread end).
    void Clear();
    uint64_t FragmentsDropped() const { return fragmentsDropped_; }
    int32_t FragmentsHeld() const { return count_; }

private:
    uint8_t* buffer_ = nullptr; // kAudioFragmentsMax x kAudioFragmentBytesMax, made on first use
    size_t used_ = 0;
    int32_t count_ = 0;
    bool discarding_ = false; // after an overflow, until the next marker
    uint64_t fragmentsDropped_ = 0;
};

// ---- Camera address learning -----------------------------------------------------------------------
// The address a probe came from becomes the camera address of the stream unless it is the same
// already; the old address is kept as previous only when none is kept yet (empty text or port 0).
// The caller holds the session-state mutex. True when the address moved.
struct CameraAddressFields {
    char* address; // kIpTextSize
    uint16_t* port;
    char* previousAddress; // kIpTextSize
    uint16_t* previousPort;
};
bool MoveCameraAddress(const CameraAddressFields& fields, const char* newAddress, uint16_t newPort);
CameraAddressFields VideoAddressFields(SessionStateRecord* state);
CameraAddressFields AudioAddressFields(SessionStateRecord* state);
// Dotted text of a host-order IPv4 address into out (at least 16 bytes).
void FormatIpv4(uint32_t hostOrderIp, char* out, size_t outSize);

// ---- Audio frame routing ---------------------------------------------------------------------------
struct AudioRouteCounts {
    uint64_t queued = 0;          // appended to the play list
    uint64_t playListFull = 0;    // freed: the play list held 150 frames
    uint64_t discarded = 0;       // freed: playback off or no display (or no play list)
    uint64_t recordingCopies = 0; // copies appended to the recording list
    uint64_t recordingCleared = 0;
};
// Where one joined frame goes (the caller holds the lists' slot mutexes): with discard (playback off
// or no display) the frame is freed and the play list cleared; otherwise a copy goes to the
// recording list while its flag has bit 0 set (the list cleared first when it holds more than 149
// frames; without the bit the list is cleared), and the frame to the play list when it holds fewer
// than 150 frames, else it is freed. Entries: data, length, extra1 completion tick, extra2
// presentation tick. Takes ownership of frame.
void RouteAudioFrame(uint8_t* frame, int32_t length, uint32_t completedTick, uint32_t presentationTick,
                     FifoList* playList, FifoList* recordingList, bool discard, AudioRouteCounts* counts);

// Empties a list taken out of its slot and frees it (ListClear, its mutex closed, the record freed).
void DestroyFifoList(FifoList* list);
