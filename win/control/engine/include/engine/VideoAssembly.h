// The hand-off between the video receive thread and the frame assembly behind it. The thread owns
// one assembly for its life: it passes every packet of the call's video payload type and session id
// in, reads the two flags its no-video checks need, and destroys the assembly at thread end (which
// releases the decoder, the DES decryptor and the held fragments through their slots' mutexes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/EngineRecords.h"

// One RTP packet as the receive thread read it from RtpCore; the bytes stay the thread's.
struct VideoPacketView {
    uint32_t sessionId; // SSRC
    uint8_t payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    bool marker;
    uint8_t* payload; // writable: decryption works in place
    size_t payloadLength;
    size_t packetLength; // whole RTP packet, for the receive thread's own traffic counting
};

// What an assembly works on: the call record with the pane's slots and the pane's session state.
struct VideoAssemblyContext {
    CallRecord* callRecord;
    SessionStateRecord* sessionState;
    int32_t paneIndex;
    const char* logPrefix; // "RecvVideoProc-<account>:"
};

class IVideoFrameAssembly {
public:
    virtual ~IVideoFrameAssembly() = default;
    // One accepted packet at the tick now (GetNonZeroTickCount). True when the packet reached the
    // fragment step (stored as a fragment or ended a damaged frame): a traversal send may follow.
    virtual bool AcceptPacket(const VideoPacketView& packet, uint32_t nowTick) = 0;
    // A packet of the stream has arrived (ends the no-video wait).
    virtual bool PacketSeen() const = 0;
    // A decodable key-frame start has been joined (ends the no-key-frame wait).
    virtual bool KeyFrameSeen() const = 0;
};

// The engine's assembly; NULL when it cannot be made.
std::unique_ptr<IVideoFrameAssembly> CreateVideoFrameAssembly(const VideoAssemblyContext& context);
