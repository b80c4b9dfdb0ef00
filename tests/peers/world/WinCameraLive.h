#pragma once
// A Windows-engine camera's media side for long runs: the video, audio and two probe sockets on the
// camera's own loopback address; every traversal packet answered from its socket, with a probe
// from the matching probe socket (as the engine rig's streamer does); and, once the client's
// traversal packet named where it listens, a clip's video at its frame rate and its A-law audio at
// 8,000 bytes a second, each from the start again when it ends, with sequence numbers and time
// stamps running on. The newest traversal packet names the address (a new call of the same
// client moves it). One thread; stopped when the object goes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mediasender/MediaSender.h"
#include "testsupport/Udp.h"

namespace vq::peers {

class WinCameraLive {
public:
    WinCameraLive(std::string ip, std::uint32_t sessionId) : ip_(std::move(ip)), sessionId_(sessionId) {}
    ~WinCameraLive();
    WinCameraLive(const WinCameraLive&) = delete;
    WinCameraLive& operator=(const WinCameraLive&) = delete;

    // Binds the four sockets on the address; packetises the clip (payload type 96, the engine's
    // private header) and the A-law bytes (payload type 8, 320 bytes a packet); starts serving.
    bool start(const std::vector<EncodedFrame>& frames, int fps, const std::vector<std::uint8_t>& alaw);
    const std::string& ip() const { return ip_; }
    std::uint32_t sessionId() const { return sessionId_; }
    std::uint16_t videoPort() const { return port(kVideo); }
    std::uint16_t audioPort() const { return port(kAudio); }

    std::atomic<long> framesSent{0};
    std::atomic<long> audioPacketsSent{0};
    std::atomic<int> traversalPackets{0};

private:
    enum { kVideo, kAudio, kVideoProbe, kAudioProbe, kSockets };
    struct Stream {
        std::vector<std::vector<std::uint8_t>> pass; // one pass of the datagrams
        std::size_t at = 0;                          // the next datagram of the pass
        long unit = 0;                               // frames (video) or packets (audio) sent so far
        std::uint32_t passTicks = 0;                 // the time stamp span of one pass
        std::uint16_t seq = 0;
        bool haveClient = false;
        std::uint32_t clientIp = 0; // network order
        std::uint16_t clientPort = 0;
        std::int64_t dueUs = 0;
    };
    std::uint16_t port(int s) const { return sockets_[s] ? sockets_[s]->port() : 0; }
    void run();
    void serve(int socket, const std::uint8_t* data, std::size_t len, const struct sockaddr_in& from);
    // Sends what is due of one stream; the microseconds until its next unit is due.
    std::int64_t sendDue(int stream, std::int64_t nowUs);

    std::string ip_;
    std::uint32_t sessionId_;
    int fps_ = 25;
    std::unique_ptr<vq::test::UdpSocket> sockets_[kSockets];
    Stream streams_[2];
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace vq::peers
