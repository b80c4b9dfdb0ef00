#pragma once
// A camera's media side, for tests: makes real H.264 and MPEG-4 clips with ffmpeg, cuts their
// frames into RTP packets with the camera's private video header, encrypts packet headers with
// OpenSSL, sends them over loopback with loss, reordering and duplicates, and answers resend
// requests. Also the libavcodec side of the check: decoding assembled frames and hashing pictures
// as `ffmpeg -f framemd5` does.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "testsupport/TempDir.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct sockaddr_in;

namespace vq::test {
class UdpSocket;
}

namespace vq::peers {

// A fresh folder for one test's files, removed by the destructor.
using TempDir = vq::test::TempDir;
// Runs a program (argv[0] looked up in PATH) to its end, at most timeoutMs (then it is stopped);
// true when it ended with status 0. Its complaints (stderr) show in the test's output.
bool runProgram(const std::vector<std::string>& argv, int timeoutMs);

enum class Codec { H264, Mpeg4 };

struct EncodedFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

// Makes a 176x144 yuv420p test clip of the given length: baseline H.264 in Annex B (.h264) or
// MPEG-4 part 2 (.m4v), a key frame every gop frames, no B-frames.
bool makeClip(const std::string& path, Codec codec, int frames, int gop);
// ... of another size and lavfi source ("testsrc", "testsrc2"), at 25 frames a second.
struct ClipLook {
    std::string source = "testsrc";
    int width = 176, height = 144;
};
bool makeClip(const std::string& path, Codec codec, int frames, int gop, const ClipLook& look);
// The frames of an elementary stream file, as the camera would send them: H.264 frames open with
// 00 00 00 01, MPEG-4 frames with the video object or VOP start code.
bool readFrames(const std::string& path, std::vector<EncodedFrame>& out);
// The per-frame MD5s `ffmpeg -f framemd5` gives for a file's decoded pictures, in order.
bool sourceFrameMd5s(const std::string& path, std::vector<std::string>& out);

// Decodes frames with libavcodec and hashes each picture (yuv420p planes, no padding).
class PictureDecoder {
public:
    explicit PictureDecoder(Codec codec);
    ~PictureDecoder();
    bool ok() const { return ctx_ != nullptr; }
    // index is the frame's number in the source; the picture's hash is filed under it.
    bool decode(const std::uint8_t* data, std::size_t len, std::int64_t index);
    void flush();
    // index -> md5 text of the picture decoded for it.
    const std::vector<std::pair<std::int64_t, std::string>>& pictures() const { return pictures_; }
    int errors() const { return errors_; }

private:
    void drain();
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    std::vector<std::pair<std::int64_t, std::string>> pictures_;
    int errors_ = 0;
};

// Which packets carry the frame-start bit (0x20 of private header byte 6).
enum class StartBit {
    KeyFramePackets, // every packet of a key frame (the macOS receiver's reading)
    FrameStart,      // the first packet of every frame
    KeyFrameStart,   // the first packet of a key frame only
};

struct SenderOptions {
    std::uint8_t payloadType = 98;
    bool privateHeader = true;
    StartBit startBit = StartBit::KeyFramePackets;
    std::optional<std::array<std::uint8_t, 8>> desKey; // encrypt the first 32 payload bytes
    std::size_t encryptFrom = 33;                      // of payloads at least this long
    std::size_t maxPayload = 1000;
    std::uint16_t firstSeq = 0;
    std::uint32_t ssrc = 0x11223344;
    std::uint32_t timestampStep = 3600;
    double dropRate = 0;    // first transmissions lost (answered when resent)
    double reorderRate = 0; // packet swapped with the next one
    double dupRate = 0;     // packet sent twice
    std::uint32_t seed = 1;
    bool answerResends = true;
    std::set<std::uint16_t> neverDeliver; // lost for good: neither sent nor resent
    int gapUs = 300;                      // between datagrams
};

// The order in which datagrams 0..count-1 go out under the options' impairments: each step is
// sent back to back, with the sender's gap after it. Lost packets are left out; a reordered one
// goes out after the next; a duplicate is sent twice. seqs are the datagrams' sequence numbers (for
// neverDeliver). The counters, when given, count what was done.
struct SendCounters {
    int dropped = 0;
    int duplicated = 0;
    int reordered = 0;
};
std::vector<std::vector<std::size_t>> sendPlan(const std::vector<std::uint16_t>& seqs, const SenderOptions& options,
                                               SendCounters* counters);
// The sequence number of an RTP datagram.
std::uint16_t rtpSeq(const std::vector<std::uint8_t>& datagram);

class CameraMediaSender {
public:
    explicit CameraMediaSender(SenderOptions options);
    ~CameraMediaSender();

    // The RTP datagrams of the frames, in order (frame i has timestamp i * timestampStep).
    std::vector<std::vector<std::uint8_t>> packetise(const std::vector<EncodedFrame>& frames) const;

    // Binds ip (127.0.0.1 unless told) on a free port.
    bool open(const char* ip = "127.0.0.1");
    std::uint16_t port() const { return port_; }
    // Sends the datagrams (once the client's first traversal packet told its address) and then
    // keeps answering resend requests until stop().
    void start(std::vector<std::vector<std::uint8_t>> datagrams);
    void stop();
    bool allSent() const { return allSent_.load(); }
    // The impairments (dropRate, reorderRate, dupRate, seed) of the next start(); a long run
    // changes them between the batches it starts.
    void setImpairment(double dropRate, double reorderRate, double dupRate, std::uint32_t seed);
    const SenderOptions& options() const { return opt_; }
    std::atomic<int> batchesSent{0}; // starts whose datagrams all went out

    std::atomic<int> traversalPackets{0};
    std::atomic<int> keepAliveBytes{0};
    std::atomic<int> resendRequests{0};
    std::atomic<int> resendsAnswered{0};
    std::atomic<int> dropped{0};
    std::atomic<int> duplicated{0};
    std::atomic<int> reordered{0};
    std::vector<std::uint16_t> requestedSeqs() const;

private:
    void run();
    void serveRequests(int waitMs);
    void sendTo(const std::vector<std::uint8_t>& d);

    SenderOptions opt_;
    std::unique_ptr<vq::test::UdpSocket> socket_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::vector<std::uint8_t>> datagrams_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> allSent_{false};
    bool haveClient_ = false;
    sockaddr_in* client_ = nullptr;
    mutable std::mutex mu_;
    std::vector<std::uint16_t> requested_;
};

} // namespace vq::peers
