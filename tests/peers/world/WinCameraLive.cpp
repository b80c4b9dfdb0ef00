/*
 * Plays the media side of a camera on one background thread that both answers traversal packets
 * and sends looped video and audio. start() binds the sockets and packetises the clip before it
 * launches the thread, so from then on the stream state belongs to that thread alone and needs no
 * lock. The loop in run() lets sendDue() send what is due, sleeps in poll() until the next unit or
 * datagram, and hands what arrives to serve(). Nothing goes out on a stream until serve() has
 * recorded a client for it.
 */
#include "WinCameraLive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "mediasender/WinCamera.h"
#include "rtpwire/RtpWire.h"

namespace vq::peers {
namespace rtp = vq::sdk::rtp;

namespace {

constexpr std::size_t kAudioBytesPerPacket = 320; // 40 ms at 8,000 bytes a second
constexpr std::uint32_t kVideoClock = 90000;

std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the RTP time stamp, bytes 4 to 7 in network order; d must hold at least 8 bytes.
std::uint32_t timestampOf(const std::vector<std::uint8_t>& d) {
    return std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7];
}

void setSeqAndTimestamp(std::vector<std::uint8_t>& d, std::uint16_t seq, std::uint32_t ts) {
    d[2] = std::uint8_t(seq >> 8);
    d[3] = std::uint8_t(seq);
    for (int i = 0; i < 4; ++i)
        d[4 + i] = std::uint8_t(ts >> (24 - 8 * i));
}

} // namespace

// The flag has to be set before the join, or run() would never leave its loop. Its poll() sleeps
// 20 ms at most, so the join is short; an object that was never started has no thread to join.
WinCameraLive::~WinCameraLive() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool WinCameraLive::start(const std::vector<EncodedFrame>& frames, int fps, const std::vector<std::uint8_t>& alaw) {
    if (frames.empty() || fps < 1 || fps > 60) return false;
    fps_ = fps;
    for (auto& s : sockets_) {
        s = std::make_unique<vq::test::UdpSocket>(ip_.c_str());
        if (!s->bound()) return false;
    }
    WinCameraOptions o;
    o.ip = ip_;
    o.sessionId = sessionId_;
    // At 25 frames a second the step is 90000 / 25 = 3600 ticks; the check on fps above keeps the
    // divisor from being zero.
    o.video.timestampStep = kVideoClock / std::uint32_t(fps);
    WinCameraStreamer packetiser(o); // its packet layouts only; it binds nothing
    streams_[kVideo].pass = packetiser.packetiseVideo(frames);
    streams_[kVideo].passTicks = std::uint32_t(frames.size()) * o.video.timestampStep;
    streams_[kAudio].pass = packetiser.packetiseAudio(alaw, kAudioBytesPerPacket, 1);
    // A-law at 8,000 bytes a second has one byte a tick, so the byte count is also the pass's span
    // in ticks.
    streams_[kAudio].passTicks = std::uint32_t(alaw.size());
    if (streams_[kVideo].pass.empty()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void WinCameraLive::run() {
    pollfd p[kSockets];
    for (int i = 0; i < kSockets; ++i)
        p[i] = {sockets_[i]->fd(), POLLIN, 0};
    while (!stop_) {
        const std::int64_t now = nowUs();
        const std::int64_t waitUs = std::min(sendDue(kVideo, now), sendDue(kAudio, now));
        // Rounded up to whole milliseconds: 1 us left gives 1 ms, where rounding down would give 0
        // and spin. The cap of 20 ms bounds how late stop_ is noticed.
        const int waitMs = int(std::clamp<std::int64_t>((waitUs + 999) / 1000, 0, 20));
        if (poll(p, kSockets, waitMs) <= 0) continue;
        for (int i = 0; i < kSockets; ++i) {
            if (!(p[i].revents & POLLIN)) continue;
            for (int n = 0; n < 64; ++n) { // bounded: a flood cannot starve the sending
                std::uint8_t b[2048];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t got =
                    recvfrom(p[i].fd, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
                if (got < 0) break;
                serve(i, b, std::size_t(got), from);
            }
        }
    }
}

void WinCameraLive::serve(int socket, const std::uint8_t* data, std::size_t len, const sockaddr_in& from) {
    rtp::TraversalPacket t;
    if (len != rtp::kTraversalPacketSize || !rtp::readTraversalPacket(data, len, &t) || t.rtpVersion != 2 ||
        t.payloadType != rtp::kPayloadControl || t.version != 1 || std::string(t.magic) != "FNAT")
        return; // keep-alive bytes and anything else
    ++traversalPackets;
    const bool video = socket == kVideo || socket == kVideoProbe;
    Stream& s = streams_[video ? kVideo : kAudio];
    // Address and port stay in network order, as recvfrom() gave them, and go back into sendto()
    // unchanged.
    if (!s.haveClient || s.clientIp != from.sin_addr.s_addr || s.clientPort != from.sin_port) {
        s.clientIp = from.sin_addr.s_addr;
        s.clientPort = from.sin_port;
        // Only the first client starts the clock. A later change of address keeps the schedule,
        // sequence numbers and time stamps running.
        if (!s.haveClient) s.dueUs = nowUs();
        s.haveClient = true;
    }
    auto reply = [&](int rtpVersion, int payloadType, int fromSocket) {
        rtp::NatFields f;
        f.payloadType = std::uint8_t(payloadType & 0x7F);
        f.rtpVersion = std::uint8_t(rtpVersion);
        f.ssrcNet = htonl(sessionId_);
        f.version = 1;
        f.portNet = from.sin_port;
        f.addrNet = from.sin_addr.s_addr;
        f.linkId = t.linkId;
        std::uint8_t out[rtp::kTraversalPacketSize];
        const std::size_t n = rtp::writeTraversalPacket(out, sizeof out, f);
        sendto(sockets_[fromSocket]->fd(), out, n, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    };
    reply(2, rtp::kPayloadControl, socket);
    // The payload type is 96 + 16 = 112 for video and 8 + 16 = 24 for audio, with RTP version 1
    // where the answer above has 2.
    reply(1, (video ? 96 : 8) + 16, video ? kVideoProbe : kAudioProbe);
}

std::int64_t WinCameraLive::sendDue(int stream, std::int64_t now) {
    Stream& s = streams_[stream];
    if (!s.haveClient || s.pass.empty()) return 20000;
    const std::int64_t intervalUs = stream == kVideo ? 1000000 / fps_ : 40000;
    // Far behind (the machine stalled): start afresh rather than burst.
    if (now - s.dueUs > 1000000) s.dueUs = now;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = s.clientIp;
    to.sin_port = s.clientPort;
    while (s.dueUs <= now) {
        // One unit: every datagram of the pass with the frame's time stamp (video), or one packet.
        const std::uint32_t ts = timestampOf(s.pass[s.at]);
        const long passes = stream == kVideo ? 0 : long(s.unit / long(s.pass.size()));
        do {
            std::vector<std::uint8_t> d = s.pass[s.at++];
            // Video stamps come from the running frame count, so frame 30 at 25 fps gets 30 * 3600
            // = 108000 whatever the pass holds. Audio keeps the packet's own stamp and adds the
            // finished passes: with five packets spanning 1600 ticks, unit 7 is in pass 1, and a
            // stamp of 640 goes out as 2240. Both wrap at 32 bits.
            const std::uint32_t out = stream == kVideo ? std::uint32_t(s.unit) * (kVideoClock / std::uint32_t(fps_))
                                                       : ts + std::uint32_t(passes) * s.passTicks;
            setSeqAndTimestamp(d, s.seq++, out);
            sendto(sockets_[stream]->fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (stream == kVideo && s.at < s.pass.size() && timestampOf(s.pass[s.at]) == ts);
        if (s.at == s.pass.size()) s.at = 0;
        ++s.unit;
        ++(stream == kVideo ? framesSent : audioPacketsSent);
        s.dueUs += intervalUs;
    }
    // Always above zero, since the loop ends only once the due time has passed now.
    return s.dueUs - now;
}

} // namespace vq::peers
