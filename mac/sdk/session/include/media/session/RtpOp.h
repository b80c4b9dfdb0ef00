#pragma once
// One UDP endpoint of a camera's media: binds a local port, sends to the camera and receives
// only what comes from the camera's address and passes the header test.
#include "rtpwire/RtpWire.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vq::sdk {

// The datagrams of one batched receive. The endpoint fills the slots' own storage; a caller that
// holds the bytes elsewhere (a test, a benchmark) may point data[] there instead.
struct RtpBatch {
    static constexpr std::size_t kMaxDatagrams = 32;

    RtpBatch();
    std::uint8_t* slot(std::size_t i) { return slots_[i]; }
    // Slot i receives into another buffer of rtp::kMaxDatagram bytes from now on (the receiver
    // kept the one it held for a packet that must wait); the caller keeps it valid.
    void setSlot(std::size_t i, std::uint8_t* buffer) { slots_[i] = buffer; }

    std::size_t count = 0;
    const std::uint8_t* data[kMaxDatagrams];
    std::uint32_t length[kMaxDatagrams]; // at most 1500: a longer datagram is cut
    bool fromCamera[kMaxDatagrams];      // its source address is the destination's (the port not compared)

private:
    std::uint8_t* slots_[kMaxDatagrams];
    std::uint8_t storage_[kMaxDatagrams][rtp::kMaxDatagram];
};

class RtpOp {
public:
    static constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;
    static constexpr int kWaitMs = 1000;    // receiveRtpPacket and receiveAudioRtpPacket
    static constexpr int kVideoWaitMs = 50; // the timestamped receive of the video thread

    RtpOp();  // init
    ~RtpOp(); // dealloc
    RtpOp(const RtpOp&) = delete;
    RtpOp& operator=(const RtpOp&) = delete;

    bool bindLocalAddress(const char* addr, std::uint16_t port);
    bool setDstAddress(const char* addr, std::uint16_t port);

    // Sequence, timestamp and SSRC are written as given: the caller passes network byte order.
    // NO when the datagram (header, CSRCs, payload) would not fit 1500 bytes or the send fails.
    bool sendRtpPacket(std::uint8_t V, std::uint8_t P, std::uint8_t X, std::uint8_t CC, std::uint8_t M, std::uint8_t PT,
                       std::uint16_t SEQ, std::uint32_t TimeStamp, std::uint32_t SSRC, const std::uint32_t* CSRCS,
                       const std::uint8_t* Data, std::uint16_t Len);
    // Sends an already built datagram (traversal packet, resend request) to the destination.
    bool sendDatagram(const std::uint8_t* data, std::size_t len);

    // The three receive operations. payload must hold rtp::kMaxPayload bytes. The Timeout
    // argument is kept for callers; the waits are fixed (1 s, 50 ms, 1 s).
    bool receiveRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType, bool* MBit,
                          std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS, std::uint8_t* CC,
                          int Timeout);
    bool receiveRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType, bool* MBit,
                          std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS, std::uint8_t* CC,
                          std::uint32_t* timeStamp, int Timeout);
    bool receiveAudioRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType,
                               bool* MBit, std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS,
                               std::uint8_t* CC, std::uint32_t* timeStamp, int Timeout);

    // Takes every datagram waiting, up to a batch, in one call; waits up to waitMs when none is
    // there. The source of the last one becomes the source of the last datagram received; the
    // caller applies the header test. Returns the count (0 after the wait).
    std::size_t receiveBatch(RtpBatch& batch, int waitMs);

    bool setPacket(); // the keep-alive byte

    // The socket's receive buffer as the system granted it (reported doubled, see socket(7)). The
    // 2 MiB are asked for with the privileged option where the process may use it, so that a low
    // system limit does not cut them; otherwise with the ordinary one.
    int receiveBufferBytes() const { return receiveBufferBytes_.load(); }

    std::string getSrcIp() const;
    std::uint16_t getSrcPort() const; // host order
    // Network byte order, as they go into the traversal packet.
    std::uint16_t getlocalPort() const;
    std::uint32_t getLocalIp() const;
    std::uint16_t getDstPort() const;
    std::uint32_t getDstIp() const;
    // The destination becomes the source of the last datagram received.
    void retargetToSource();

    void reset();

    int videoStreamPayloadType = 0; // kept for the owner
    int lastSeq = -1;
    int socketFd() const { return rtpSock.load(); }

private:
    bool receive(int waitMs, std::uint8_t* payload, std::uint32_t* bytesReceived, rtp::RtpHeader* hdr);
    int openSocket();

    // A receive thread may be waiting on the socket while the main thread resets the endpoint:
    // the new socket takes over the same descriptor number, so the number never dangles.
    std::atomic<int> rtpSock{-1};
    std::atomic<int> receiveBufferBytes_{0};
    // Local and destination address and last source are read and written from the threads that
    // share an endpoint (receive thread, audio receive and capture, main thread set-up); sends
    // build in the one send buffer. One lock for all.
    mutable std::mutex mu_;
    sockaddr_in localAddr{};
    sockaddr_in dstAddr{};
    sockaddr_in srcAddr{};
    std::uint8_t pSendBuf[rtp::kMaxDatagram];
};

} // namespace vq::sdk
