/*
 * Plays a camera with four UDP sockets, one for video, one for audio and a probe socket for each,
 * all served by one thread. serve() answers traversal packets, sends the probes and stores the
 * client's address for the stream; sendNext() then sends that stream's plan, one step for each
 * turn of run(). open() must succeed before start(), since run() uses all four sockets. mu_ guards
 * the client addresses and the send order; the session id and the flags are atomic, so run() can
 * look at them without the lock.
 */
#include "mediasender/WinCamera.h"

#include "OpenSslDirect.h"
#include "rtpwire/RtpWire.h"
#include "testsupport/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace vq::peers {
namespace rtp = vq::sdk::rtp;

std::string videoSecurityInfo(const std::string& password, const std::string& nonce) {
    const auto d = opensslMd5(password + ":" + nonce);
    std::string hex;
    char b[3];
    for (std::uint8_t x : d) {
        std::snprintf(b, sizeof b, "%02x", x);
        hex += b;
    }
    return "0x1&0x1&" + nonce + "&" + hex;
}

std::array<std::uint8_t, 8> streamKey(const std::string& password) {
    const auto d = opensslMd5(password);
    std::array<std::uint8_t, 8> k{};
    std::copy(d.begin(), d.begin() + 8, k.begin());
    return k;
}

// A-law takes one byte a sample, so 2 seconds make 16000 bytes.
bool makeAlawTone(const std::string& path, double seconds) {
    return runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds), "-ac", "1", "-ar",
                       "8000", "-c:a", "pcm_alaw", "-f", "alaw", path},
                      60000);
}

WinCameraStreamer::WinCameraStreamer(WinCameraOptions options) : opt_(std::move(options)), sessionId_(opt_.sessionId) {
    opt_.video.ssrc = opt_.sessionId;
    if (!opt_.password.empty()) opt_.video.desKey = streamKey(opt_.password);
    // KeyFramePackets, the default of SenderOptions, is replaced here; KeyFrameStart is left as
    // asked.
    if (opt_.video.startBit == StartBit::KeyFramePackets) opt_.video.startBit = StartBit::FrameStart;
}

WinCameraStreamer::~WinCameraStreamer() {
    stop();
}

bool WinCameraStreamer::open() {
    for (int i = 0; i < kSockets; ++i) {
        sockets_[i] = std::make_unique<vq::test::UdpSocket>(opt_.ip.c_str());
        if (!sockets_[i]->bound()) return false;
        ports_[i] = sockets_[i]->port();
    }
    return true;
}

std::vector<std::vector<std::uint8_t>>
WinCameraStreamer::packetiseVideo(const std::vector<EncodedFrame>& frames) const {
    // The temporary sender is never opened and starts no thread; it only lends its packet cutting.
    // Each call begins again at the options' firstSeq and timestamp 0.
    return CameraMediaSender(opt_.video).packetise(frames);
}

std::vector<std::vector<std::uint8_t>> WinCameraStreamer::packetiseAudio(const std::vector<std::uint8_t>& alaw,
                                                                         std::size_t bytesPerPacket,
                                                                         int packetsPerFrame) const {
    std::vector<std::vector<std::uint8_t>> out;
    if (bytesPerPacket == 0 || packetsPerFrame < 1) return out;
    std::uint16_t seq = 1;
    int inFrame = 0;
    for (std::size_t off = 0; off < alaw.size(); off += bytesPerPacket) {
        const std::size_t n = std::min(bytesPerPacket, alaw.size() - off);
        // With 400 bytes, 160 to a packet and 2 packets to a frame, the packets hold 160, 160 and
        // 80 bytes at timestamps 0, 160 and 320, and the second and third carry the marker.
        const bool last = ++inFrame == packetsPerFrame || off + n >= alaw.size();
        if (last) inFrame = 0;
        std::vector<std::uint8_t> d(12);
        d[0] = 0x80;
        d[1] = static_cast<std::uint8_t>((last ? 0x80 : 0) | opt_.audioPayloadType);
        d[2] = static_cast<std::uint8_t>(seq >> 8);
        d[3] = static_cast<std::uint8_t>(seq);
        const auto ts = static_cast<std::uint32_t>(off);
        // This is the id given at construction. setSessionId() changes the answers, the probes and
        // ffmpeg's SSRC, but not these packets.
        const std::uint32_t ssrc = opt_.sessionId;
        for (int b = 0; b < 4; ++b) {
            d[4 + b] = static_cast<std::uint8_t>(ts >> (24 - 8 * b));
            d[8 + b] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * b));
        }
        d.insert(d.end(), alaw.begin() + static_cast<std::ptrdiff_t>(off),
                 alaw.begin() + static_cast<std::ptrdiff_t>(off + n));
        out.push_back(std::move(d));
        ++seq;
    }
    return out;
}

void WinCameraStreamer::start(std::vector<std::vector<std::uint8_t>> video,
                              std::vector<std::vector<std::uint8_t>> audio) {
    // The old thread must be gone before its plans and datagrams are replaced. stop() also stops
    // ffmpeg_, so call startFfmpegAudio() after start(), not before.
    stop();
    {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<std::uint16_t> seqs;
        for (const auto& d : video)
            seqs.push_back(rtpSeq(d));
        streams_[kVideo].plan = sendPlan(seqs, opt_.video, nullptr);
        streams_[kVideo].datagrams = std::move(video);
        SenderOptions plain; // audio goes out in order, one datagram a step
        plain.seed = opt_.video.seed;
        seqs.clear();
        for (const auto& d : audio)
            seqs.push_back(rtpSeq(d));
        streams_[kAudio].plan = sendPlan(seqs, plain, nullptr);
        streams_[kAudio].datagrams = std::move(audio);
        for (Stream& s : streams_) {
            s.next = 0;
            // An empty plan counts as done at once, so waits return and sendNext() never indexes
            // into it. haveClient is not reset, so a second batch goes straight to the known
            // client.
            s.done = s.plan.empty();
        }
        videoOrder_.clear();
    }
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void WinCameraStreamer::setVideoImpairment(double dropRate, double reorderRate, double dupRate, std::uint32_t seed) {
    std::lock_guard<std::mutex> lk(mu_);
    opt_.video.dropRate = dropRate;
    opt_.video.reorderRate = reorderRate;
    opt_.video.dupRate = dupRate;
    opt_.video.seed = seed;
}

SenderOptions WinCameraStreamer::videoOptions() const {
    std::lock_guard<std::mutex> lk(mu_);
    return opt_.video;
}

void WinCameraStreamer::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ffmpeg_.stop();
}

bool WinCameraStreamer::waitSent(int stream, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    // The flag is tested before waiting, so a stream that has already finished returns true at
    // once.
    return sent_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return streams_[stream].done.load(); });
}

std::vector<std::uint16_t> WinCameraStreamer::videoSendOrder() const {
    std::lock_guard<std::mutex> lk(mu_);
    return videoOrder_;
}

// localaddr makes the packets leave from the camera's address. ffmpeg takes the SSRC as a signed
// 32-bit number, hence the cast: 0xFFFFFFFE is passed as -2.
bool WinCameraStreamer::startFfmpegAudio(std::uint16_t clientPort, double seconds) {
    const std::string url = "rtp://127.0.0.1:" + std::to_string(clientPort) + "?localaddr=" + opt_.ip;
    return ffmpeg_.start(
        {"ffmpeg",    "-nostdin",  "-hide_banner",
         "-loglevel", "error",     "-f",
         "lavfi",     "-i",        "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds),
         "-ac",       "1",         "-ar",
         "8000",      "-c:a",      "pcm_alaw",
         "-f",        "rtp",       "-payload_type",
         "8",         "-ssrc",     std::to_string(static_cast<std::int32_t>(sessionId_.load())),
         "-rtpflags", "skip_rtcp", url});
}

bool WinCameraStreamer::waitFfmpegAudio(int timeoutMs) {
    return ffmpeg_.wait(timeoutMs) == 0;
}

void WinCameraStreamer::run() {
    pollfd p[kSockets];
    for (int i = 0; i < kSockets; ++i)
        p[i] = {sockets_[i]->fd(), POLLIN, 0};
    while (!stop_) {
        const bool sending = (streams_[kVideo].haveClient && !streams_[kVideo].done) ||
                             (streams_[kAudio].haveClient && !streams_[kAudio].done);
        // While a stream is sending, poll() doesn't wait and the gaps in sendNext() set the pace.
        // Otherwise the 10 ms limit lets the loop notice stop().
        if (poll(p, kSockets, sending ? 0 : 10) > 0) {
            for (int i = 0; i < kSockets; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                std::uint8_t b[2048];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = recvfrom(p[i].fd, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n >= 0) serve(i, b, static_cast<std::size_t>(n), from);
            }
        }
        // One step of each stream a turn interleaves video and audio, and their gaps add up.
        for (int s : {kVideo, kAudio})
            sendNext(s);
    }
}

void WinCameraStreamer::serve(int socket, const std::uint8_t* data, std::size_t len, const sockaddr_in& from) {
    if (len == 1 && data[0] == rtp::kKeepAliveByte) {
        ++keepAliveBytes;
        return;
    }
    rtp::TraversalPacket t;
    if (len != rtp::kTraversalPacketSize || !rtp::readTraversalPacket(data, len, &t) || t.rtpVersion != 2 ||
        t.payloadType != rtp::kPayloadControl || t.version != 1 || std::string(t.magic) != "FNAT") {
        // Resend requests land here too, since they have another length and version 2; this camera
        // doesn't answer them.
        ++otherDatagrams;
        return;
    }
    ++traversalPackets;
    const bool video = socket == kVideo || socket == kVideoProbe;
    {
        std::lock_guard<std::mutex> lk(mu_);
        Stream& s = streams_[video ? kVideo : kAudio];
        // The first traversal packet fixes the stream's client, and one that came to the probe
        // socket counts as well. haveClient is set last, after the address it stands for.
        if (!s.haveClient) {
            s.clientIp = from.sin_addr.s_addr;
            s.clientPort = from.sin_port;
            s.haveClient = true;
        }
    }
    // One packet of the traversal layout, made wrong in the way the knob says.
    auto reply = [&](NatReply form, int rtpVersion, int payloadType, int fromSocket) {
        if (form == NatReply::None) return false;
        std::string linkId = t.linkId;
        // "abc" becomes "ab#", and an empty id becomes "x".
        if (form == NatReply::WrongLinkId) linkId = linkId.empty() ? "x" : linkId.substr(0, linkId.size() - 1) + "#";
        rtp::NatFields f;
        f.payloadType = static_cast<std::uint8_t>(payloadType & 0x7F);
        f.rtpVersion = static_cast<std::uint8_t>(rtpVersion);
        f.ssrcNet = htonl(sessionId_.load() + (form == NatReply::WrongSessionId ? 1 : 0));
        f.version = form == NatReply::WrongVersion ? 2 : 1;
        f.portNet = from.sin_port;
        f.addrNet = from.sin_addr.s_addr;
        f.linkId = linkId.c_str();
        std::uint8_t out[rtp::kTraversalPacketSize];
        std::size_t n = rtp::writeTraversalPacket(out, sizeof out, f);
        // The packet is written in full and then loses its last byte, so its length alone is
        // wrong.
        if (form == NatReply::Short) n = rtp::kTraversalPacketSize - 1;
        return sendto(sockets_[fromSocket]->fd(), out, n, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from) ==
               static_cast<ssize_t>(n);
    };
    if (reply(opt_.answers, 2, rtp::kPayloadControl, socket)) ++answersSent;
    const int probeSocket = video ? kVideoProbe : kAudioProbe;
    const int configured = video ? opt_.video.payloadType : opt_.audioPayloadType;
    // Probes differ from answers on purpose: they leave from the probe socket with RTP version 1
    // and the stream's payload type plus 16, so 96 gives 112 and 8 gives 24.
    for (int i = 0; i < opt_.probesPerTraversal; ++i)
        if (reply(opt_.probes, 1, configured + 16, probeSocket)) ++probesSent;
}

void WinCameraStreamer::sendNext(int stream) {
    Stream& s = streams_[stream];
    std::vector<std::size_t> step;
    sockaddr_in to{};
    {
        // The step and address are copied under the lock, and the sending and the sleep happen
        // outside it, so callers aren't held up. The datagrams can be read without it because
        // start() replaces them only after joining this thread.
        std::lock_guard<std::mutex> lk(mu_);
        if (!s.haveClient || s.done) return;
        step = s.plan[s.next];
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = s.clientIp;
        to.sin_port = s.clientPort;
        // Numbers are noted just before sending: a duplicate appears twice, a lost packet not at
        // all.
        if (stream == kVideo)
            for (std::size_t i : step)
                videoOrder_.push_back(rtpSeq(s.datagrams[i]));
    }
    for (std::size_t i : step) {
        const auto& d = s.datagrams[i];
        sendto(sockets_[stream]->fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    usleep(static_cast<useconds_t>(stream == kVideo ? opt_.video.gapUs : opt_.audioGapUs));
    std::lock_guard<std::mutex> lk(mu_);
    // done changes under the lock, so waitSent() can't miss the signal between its test and its
    // sleep.
    if (++s.next >= s.plan.size()) {
        s.done = true;
        sent_.notify_all();
    }
}

} // namespace vq::peers
