// The camera's media side in a process of its own for the soak run: the Windows camera streamer
// sending a clip over and over at its frame rate (one frame per batch, so the network's damage
// stays inside the frame it hits), A-law audio beside each frame, sequence numbers and timestamps
// going on across the clip's repeats. It prints its ports once, then one line per second of the
// stream (into its stats file): the frames sent and the frames that went out whole (no packet dropped or sent late).
// Commands on standard input: "impair 1" / "impair 0" switch the loss, duplication and reordering
// on and off; "stall" stops the sending while the counters go on as if it did not (the faulty
// variant: a camera that goes silent without the lab knowing).
#include "SoakCamera.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mediasender/WinCamera.h"

namespace soak {
namespace {

constexpr int kBatchWaitMs = 2000;

void putWord(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b)
        d[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
}
void putSeq(std::vector<std::uint8_t>& d, std::uint16_t seq) {
    d[2] = static_cast<std::uint8_t>(seq >> 8);
    d[3] = static_cast<std::uint8_t>(seq);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int runCamera(const CameraArgs& a) {
    std::vector<vq::peers::EncodedFrame> frames;
    std::vector<std::uint8_t> alaw;
    if (!vq::peers::readFrames(a.clip, frames) || frames.empty() || !readFile(a.alaw, alaw) ||
        alaw.size() < static_cast<std::size_t>(kAudioBytesPerFrame)) {
        std::fprintf(stderr, "soak camera: cannot read the clip or the tone\n");
        return 2;
    }
    vq::peers::WinCameraOptions options;
    options.ip = a.ip;
    options.sessionId = a.sessionId;
    vq::peers::WinCameraStreamer streamer(options);
    if (!streamer.open()) {
        std::fprintf(stderr, "soak camera: cannot bind on %s\n", a.ip.c_str());
        return 2;
    }
    FILE* stats = a.stats.empty() ? stdout : std::fopen(a.stats.c_str(), "w");
    if (!stats) {
        std::fprintf(stderr, "soak camera: cannot write %s\n", a.stats.c_str());
        return 2;
    }
    std::printf("PORTS %u %u %u %u\n", streamer.videoPort(), streamer.audioPort(), streamer.videoProbePort(),
                streamer.audioProbePort());
    std::fflush(stdout);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);

    bool impaired = false, stalled = false;
    std::string command;
    std::uint16_t videoSeq = 0, audioSeq = 0;
    // The frame of the batch under way and whether it went out whole; counted once the next batch
    // replaces it (the streamer tells then what it sent).
    std::int64_t pendingFrame = -1;
    bool pendingClean = false, pendingStalled = false;
    std::int64_t second = 0;
    int sent = 0, clean = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto frameTime = std::chrono::microseconds(1000000 / kFrameRate);
    const std::int64_t frameLimit = static_cast<std::int64_t>(a.maxSeconds) * kFrameRate;
    for (std::int64_t n = 0; n <= frameLimit; ++n) {
        std::this_thread::sleep_until(start + n * frameTime);
        char buf[256];
        for (ssize_t got; (got = read(0, buf, sizeof buf)) > 0;)
            command.append(buf, static_cast<std::size_t>(got));
        for (std::size_t eol; (eol = command.find('\n')) != std::string::npos; command.erase(0, eol + 1)) {
            const std::string line = command.substr(0, eol);
            if (line == "impair 1") impaired = true;
            if (line == "impair 0") impaired = false;
            if (line == "stall") stalled = true;
        }
        // What went out of the last batch.
        if (pendingFrame >= 0) {
            // A batch under way is let finish (a busy machine can hold the sending thread past
            // the frame time): a batch cut short would be a loss the counters do not know.
            bool whole = true;
            if (!pendingStalled && !streamer.videoSendOrder().empty()) whole = streamer.waitVideoSent(kBatchWaitMs);
            const bool wentOut = pendingStalled || !streamer.videoSendOrder().empty();
            if (wentOut) {
                ++sent;
                clean += pendingClean && whole ? 1 : 0;
            }
            if ((pendingFrame + 1) % kFrameRate == 0) {
                std::fprintf(stats, "SEC %lld %d %d\n", static_cast<long long>(second), sent, clean);
                std::fflush(stats);
                ++second;
                sent = clean = 0;
            }
        }
        if (n == frameLimit) break;
        const auto& frame = frames[static_cast<std::size_t>(n) % frames.size()];
        const auto ts = static_cast<std::uint32_t>(n * kTimestampStep);
        std::vector<std::vector<std::uint8_t>> video = streamer.packetiseVideo({frame});
        std::vector<std::uint16_t> seqs;
        for (auto& d : video) {
            putSeq(d, videoSeq);
            seqs.push_back(videoSeq++);
            putWord(d, 4, ts);
            d[12 + 2] = static_cast<std::uint8_t>(n); // the private header's frame number
        }
        std::vector<std::uint8_t> slice(kAudioBytesPerFrame);
        const std::size_t from = (static_cast<std::size_t>(n) * kAudioBytesPerFrame) % (alaw.size() - slice.size());
        std::memcpy(slice.data(), alaw.data() + from, slice.size());
        std::vector<std::vector<std::uint8_t>> audio = streamer.packetiseAudio(slice, slice.size(), 1);
        for (auto& d : audio) {
            putSeq(d, audioSeq++);
            putWord(d, 4, static_cast<std::uint32_t>(n * kAudioBytesPerFrame));
        }
        if (impaired)
            streamer.setVideoImpairment(kLossRate, kReorderRate, kDuplicateRate,
                                        a.seed + static_cast<std::uint32_t>(n));
        else
            streamer.setVideoImpairment(0, 0, 0, 1);
        vq::peers::SendCounters c;
        vq::peers::sendPlan(seqs, streamer.videoOptions(), &c);
        pendingFrame = n;
        pendingClean = c.dropped == 0 && c.reordered == 0;
        if (getenv("SOAK_TRACE_FRAMES"))
            std::fprintf(stderr, "SENT %s %lld %zu %d\n", a.ip.c_str(), static_cast<long long>(n), seqs.size(),
                         pendingClean ? 1 : 0);
        pendingStalled = stalled;
        if (stalled)
            streamer.stop();
        else
            streamer.start(std::move(video), std::move(audio));
    }
    streamer.stop();
    if (stats != stdout) std::fclose(stats);
    return 0;
}

int runMacCamera(const CameraArgs& a) {
    std::vector<vq::peers::EncodedFrame> frames;
    if (!vq::peers::readFrames(a.clip, frames) || frames.empty()) {
        std::fprintf(stderr, "soak camera: cannot read the clip\n");
        return 2;
    }
    vq::peers::SenderOptions options;
    options.payloadType = kMacPayloadType;
    options.privateHeader = true;
    if (a.sessionId) options.ssrc = a.sessionId;
    vq::peers::CameraMediaSender sender(options);
    if (!sender.open(a.ip.empty() ? "127.0.0.1" : a.ip.c_str())) return 2;
    FILE* stats = std::fopen(a.stats.c_str(), "w");
    if (!stats) return 2;
    std::printf("PORTS %u\n", sender.port());
    std::fflush(stdout);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    bool impaired = false, stalled = false, pendingClean = false, pendingStalled = false;
    std::string command;
    std::uint16_t seq = 0;
    std::int64_t pendingFrame = -1, second = 0;
    int sent = 0, clean = 0, batchesBefore = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto frameTime = std::chrono::microseconds(1000000 / kFrameRate);
    const std::int64_t frameLimit = static_cast<std::int64_t>(a.maxSeconds) * kFrameRate;
    for (std::int64_t n = 0; n <= frameLimit; ++n) {
        std::this_thread::sleep_until(start + n * frameTime);
        char buf[256];
        for (ssize_t got; (got = read(0, buf, sizeof buf)) > 0;)
            command.append(buf, static_cast<std::size_t>(got));
        for (std::size_t eol; (eol = command.find('\n')) != std::string::npos; command.erase(0, eol + 1)) {
            const std::string line = command.substr(0, eol);
            if (line == "impair 1") impaired = true;
            if (line == "impair 0") impaired = false;
            if (line == "stall") stalled = true;
        }
        // The batch under way ends here; it counts when it went out whole.
        sender.stop();
        if (pendingFrame >= 0) {
            const bool wentOut = pendingStalled || sender.batchesSent.load() > batchesBefore;
            if (wentOut) {
                ++sent;
                clean += pendingClean ? 1 : 0;
            }
            if ((pendingFrame + 1) % kFrameRate == 0) {
                std::fprintf(stats, "SEC %lld %d %d\n", static_cast<long long>(second), sent, clean);
                std::fflush(stats);
                ++second;
                sent = clean = 0;
            }
        }
        if (n == frameLimit) break;
        batchesBefore = sender.batchesSent.load();
        std::vector<std::vector<std::uint8_t>> video =
            sender.packetise({frames[static_cast<std::size_t>(n) % frames.size()]});
        std::vector<std::uint16_t> seqs;
        for (auto& d : video) {
            putSeq(d, seq);
            seqs.push_back(seq++);
            putWord(d, 4, static_cast<std::uint32_t>(n * kTimestampStep));
            d[12 + 2] = static_cast<std::uint8_t>(n);
        }
        if (impaired)
            sender.setImpairment(kLossRate, kReorderRate, kDuplicateRate, a.seed + static_cast<std::uint32_t>(n));
        else
            sender.setImpairment(0, 0, 0, 1);
        vq::peers::SendCounters c;
        vq::peers::sendPlan(seqs, sender.options(), &c);
        // A dropped packet is answered when the receiver asks for it again; the frame counts as
        // delivered whole only without drops (a resend may come after the next frame's start).
        pendingFrame = n;
        pendingClean = c.dropped == 0 && c.reordered == 0;
        pendingStalled = stalled;
        if (!stalled) sender.start(std::move(video));
    }
    sender.stop();
    std::fclose(stats);
    return 0;
}

} // namespace soak
