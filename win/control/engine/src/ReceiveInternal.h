// What the two receive threads share: one receiver object per thread around its RtpCore session,
// its queue, the session-state record and the rule objects. RecvVideo.cpp and RecvAudio.cpp add
// each stream's pass and packet rules.
#pragma once

#include <memory>

#include "engine/EngineUtil.h"
#include "engine/PlayoutClock.h"
#include "engine/ReceiveRules.h"
#include "engine/ReceiveThreads.h"

namespace receive_detail {

// The session-state record's mutex for one scope (recursive for the owner).
class StateLock {
public:
    explicit StateLock(HANDLE mutex) : mutex_(mutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~StateLock() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    HANDLE mutex_;
};

ReceiveThreadSeams CurrentSeams();
// Starts the counters of a stream afresh, publishes them, adds the hook's probe counts.
void ResetStats(const SessionStateRecord* state, ReceiveStream stream);
void PublishStats(const SessionStateRecord* state, ReceiveStream stream, const ReceiveStats& stats);
void CountHookProbe(const SessionStateRecord* state, ReceiveStream stream, bool moved);

// One receive thread.
class MediaReceiver {
public:
    MediaReceiver(MediaStartRecord* start, ReceiveStream stream);
    ~MediaReceiver();
    MediaReceiver(const MediaReceiver&) = delete;
    MediaReceiver& operator=(const MediaReceiver&) = delete;

    // Session set-up, queue and ready flag: kRecvResultOk or the thread's failure result. Without
    // bindSocket the session gets no socket: datagrams are handed to it (the fuzz target).
    DWORD Open(bool bindSocket = true);
    // One pass of the loop; false once the thread must end.
    bool Pass();
    // The per-packet path (ip and port: the source's address, host order).
    void HandlePacket(RTPPACKET packet, uint32_t sourceIp, uint16_t sourcePort);
    // Thread-end clean-up.
    void Close();

    // Applies one queue message (also reached by tests and the fuzz target): false for the exit code.
    bool Apply(uint32_t code, WPARAM wParam);
    RTPSESSION Session() const { return session_; }
    const ReceiveStats& Stats() const { return stats_; }

private:
    bool video() const { return stream_ == ReceiveStream::kVideo; }
    bool TakeMessage();
    void Traffic(uint32_t nowTick);
    void SendTraversal(uint32_t nowTick);
    void CheckProbe(RTPPACKET packet, uint32_t sourceIp, uint16_t sourcePort);
    void Drain();
    void WatchVideo(uint32_t nowTick, bool decodable);
    void HandleVideo(RTPPACKET packet, uint32_t ssrc, int32_t payloadType, const uint8_t* payload,
                     int32_t payloadLength);
    void HandleAudio(RTPPACKET packet, const uint8_t* payload, int32_t payloadLength);
    void DeliverAudioFrame(uint8_t* frame, int32_t length, uint32_t rtpTimestamp, uint32_t nowTick);

    MediaStartRecord* const start_;
    const ReceiveStream stream_;
    CallRecord* call_ = nullptr;
    SessionStateRecord* state_ = nullptr;
    ReceiveThreadSeams seams_;
    RTPSESSION session_ = nullptr;
    char prefix_[kSipTextSize + 32] = {};

    bool running_ = true;
    bool started_ = false;
    bool rtpCoreCounting_ = false; // video with error correction on
    bool decodable_ = true;        // read once per pass
    bool natSignalled_ = false;
    uint32_t currentSessionId_ = 0;
    int32_t payloadType_ = -1;
    uint16_t version_ = 1;
    uint32_t waitMs_ = kRecvWaitMs;

    TraversalTimer traversal_;
    TrafficMeter meter_;
    MediaTraffic figures_ = {};
    NoVideoWatch watch_;
    std::unique_ptr<IVideoFrameAssembly> assembly_; // video: made by Open, never NULL after it
    AudioJoiner joiner_;
    PlayoutClock clock_{8000};
    AudioRouteCounts routes_;
    ReceiveStats stats_ = {};
};

} // namespace receive_detail
