#pragma once
// A camera's media side as the Windows client meets it, for tests: video and audio sockets on a
// loopback address of its own; every traversal packet answered with one of the same layout, and
// port-prediction probes sent from a second socket; video with SSRC = session id, the private
// header and its frame-start bit, the first 32 bytes of each payload of 32 bytes or more DES-ECB
// encrypted with MD5(password)[0..7]; audio as ffmpeg's RTP output or packetised here with
// markers. Knobs make the answers and probes wrong in one way each.
#include "mediasender/MediaSender.h"
#include "testsupport/ChildProcess.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::peers {

// The text a camera announces as Video-Security-Info for a stream password and a nonce:
// "0x1&0x1&<nonce>&<lower-case hex MD5 of password:nonce>".
std::string videoSecurityInfo(const std::string& password, const std::string& nonce);
// The stream key: the first 8 bytes of MD5(password).
std::array<std::uint8_t, 8> streamKey(const std::string& password);

// How the camera fills its traversal answers (and, separately, its port-prediction probes).
enum class NatReply {
    Correct,        // same layout, the packet's session id and link id, version 1
    WrongLinkId,    // the link id with one character changed
    WrongSessionId, // the session id plus one
    WrongVersion,   // version word 2
    Short,          // cut to 151 bytes (payload 139)
    None,           // not sent
};

struct WinCameraOptions {
    std::string ip = "127.0.0.2"; // the camera's loopback address; the client sits on another
    std::uint32_t sessionId = 0x5A5A0001;
    std::string password; // empty: the stream is not encrypted
    // Video packetising (ssrc, desKey and the start-bit rule are set from the fields above unless
    // startBit asks for KeyFrameStart); impairments (reorderRate, seed, gapUs) apply to video.
    SenderOptions video = defaultVideo();
    std::uint8_t audioPayloadType = 8;
    NatReply answers = NatReply::Correct;
    NatReply probes = NatReply::Correct;
    int probesPerTraversal = 1; // port-prediction probes sent for each traversal packet answered
    int audioGapUs = 200;

    static SenderOptions defaultVideo() {
        SenderOptions o;
        o.payloadType = 96;
        o.startBit = StartBit::FrameStart;
        o.encryptFrom = 32;
        o.gapUs = 200;
        return o;
    }
};

class WinCameraStreamer {
public:
    explicit WinCameraStreamer(WinCameraOptions options);
    ~WinCameraStreamer();
    WinCameraStreamer(const WinCameraStreamer&) = delete;
    WinCameraStreamer& operator=(const WinCameraStreamer&) = delete;

    // Binds the video, audio and two probe sockets on options.ip, each on a free port.
    bool open();
    const std::string& ip() const { return opt_.ip; }
    std::uint16_t videoPort() const { return ports_[kVideo]; }
    std::uint16_t audioPort() const { return ports_[kAudio]; }
    std::uint16_t videoProbePort() const { return ports_[kVideoProbe]; }
    std::uint16_t audioProbePort() const { return ports_[kAudioProbe]; }

    // Video RTP datagrams of the frames: SSRC session id, the private header with the frame-start
    // bit by the options' rule, the marker on each frame's last packet, header encryption when a
    // password is set.
    std::vector<std::vector<std::uint8_t>> packetiseVideo(const std::vector<EncodedFrame>& frames) const;
    // A-law bytes cut into packets of bytesPerPacket (payload type 8, SSRC session id, timestamp
    // +1 per byte), packetsPerFrame to a frame, the marker on each frame's last packet.
    std::vector<std::vector<std::uint8_t>> packetiseAudio(const std::vector<std::uint8_t>& alaw,
                                                          std::size_t bytesPerPacket, int packetsPerFrame) const;

    // Serves the sockets until stop(): answers traversal packets on all four; sends the video once a
    // traversal packet came to the video socket (to its source), the audio likewise on the audio
    // socket. Either list may be empty.
    void start(std::vector<std::vector<std::uint8_t>> video, std::vector<std::vector<std::uint8_t>> audio = {});
    void stop();
    // Waits (bounded) until every video (audio) datagram went out.
    bool waitVideoSent(int timeoutMs) { return waitSent(kVideo, timeoutMs); }
    bool waitAudioSent(int timeoutMs) { return waitSent(kAudio, timeoutMs); }
    // The sequence numbers of the video datagrams in the order they were sent.
    std::vector<std::uint16_t> videoSendOrder() const;
    // Answers and probes carry this session id from now on (a re-INVITE's new one).
    void setSessionId(std::uint32_t sessionId) { sessionId_ = sessionId; }
    // The video impairments (dropRate, reorderRate, dupRate, seed) of the next start(); a long
    // run changes them between the batches it starts.
    void setVideoImpairment(double dropRate, double reorderRate, double dupRate, std::uint32_t seed);
    // The options the next start() plans the video with.
    SenderOptions videoOptions() const;

    // ffmpeg sends A-law RTP (payload type 8, SSRC the session id, no RTCP) of `seconds` of a
    // 440 Hz tone from the camera's address to 127.0.0.1:clientPort. ffmpeg's RTP muxer sets no
    // marker bit.
    bool startFfmpegAudio(std::uint16_t clientPort, double seconds);
    // Waits (bounded) for that ffmpeg to end; true when it ended well.
    bool waitFfmpegAudio(int timeoutMs);

    std::atomic<int> traversalPackets{0}; // well-formed version-1 traversal packets received
    std::atomic<int> answersSent{0};
    std::atomic<int> probesSent{0};
    std::atomic<int> keepAliveBytes{0};
    std::atomic<int> otherDatagrams{0};

private:
    enum { kVideo, kAudio, kVideoProbe, kAudioProbe, kSockets };
    void run();
    void serve(int socket, const std::uint8_t* data, std::size_t len, const struct sockaddr_in& from);
    void sendNext(int stream);
    bool waitSent(int stream, int timeoutMs);

    WinCameraOptions opt_;
    std::atomic<std::uint32_t> sessionId_;
    std::unique_ptr<vq::test::UdpSocket> sockets_[kSockets];
    std::uint16_t ports_[kSockets] = {};
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mu_;
    std::condition_variable sent_;
    struct Stream {
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::vector<std::vector<std::size_t>> plan;
        std::size_t next = 0;
        std::atomic<bool> haveClient{false};
        std::uint32_t clientIp = 0; // network order
        std::uint16_t clientPort = 0;
        std::atomic<bool> done{false};
    } streams_[2];
    std::vector<std::uint16_t> videoOrder_;
    vq::test::ChildProcess ffmpeg_;
};

// An A-law file (raw bytes, 8000 Hz mono) of `seconds` of the same 440 Hz tone ffmpeg streams.
bool makeAlawTone(const std::string& path, double seconds);

} // namespace vq::peers
