/*
 * Turns ffmpeg-made clips into RTP traffic on a UDP socket, and decodes and hashes pictures for
 * comparison. Frames go from readFrames() through packetise() to start(), whose thread waits for
 * the client's address, plans the batch with sendPlan() and sends it. The same thread answers
 * resend requests out of datagrams_, between steps and then until stop(). open() has to succeed
 * before start(), and stop() before another start(), because assigning to a thread still joinable
 * ends the program. opt_ and datagrams_ have no lock, so change them only while no thread runs.
 */
#include "mediasender/MediaSender.h"

#include "OpenSslDirect.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vq::peers {

bool runProgram(const std::vector<std::string>& argv, int timeoutMs) {
    return vq::test::ChildProcess::run(argv, timeoutMs, nullptr, false) == 0;
}

// ---- clips ----

bool makeClip(const std::string& path, Codec codec, int frames, int gop) {
    return makeClip(path, codec, frames, gop, ClipLook{});
}

bool makeClip(const std::string& path, Codec codec, int frames, int gop, const ClipLook& look) {
    std::vector<std::string> a = {
        "ffmpeg",
        "-nostdin",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        look.source + "=size=" + std::to_string(look.width) + "x" + std::to_string(look.height) + ":rate=25",
        "-frames:v",
        std::to_string(frames),
        "-pix_fmt",
        "yuv420p",
        "-g",
        std::to_string(gop)};
    // Baseline H.264 has no B-frames and MPEG-4 gets none through -bf 0, so frames are stored in
    // display order. PictureDecoder::decode() counts on that when it uses one index as both pts
    // and dts.
    if (codec == Codec::H264) {
        for (const char* s : {"-c:v", "libx264", "-profile:v", "baseline", "-bsf:v", "h264_mp4toannexb", "-f", "h264"})
            a.push_back(s);
    } else {
        for (const char* s : {"-c:v", "mpeg4", "-bf", "0", "-f", "m4v"})
            a.push_back(s);
    }
    a.push_back(path);
    return runProgram(a, 60000);
}

bool readFrames(const std::string& path, std::vector<EncodedFrame>& out) {
    out.clear();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    while (ok && pkt && av_read_frame(fmt, pkt) >= 0) {
        EncodedFrame f;
        f.data.assign(pkt->data, pkt->data + pkt->size);
        f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(pkt);
        if (f.data.size() < 4) continue;
        if (f.data[0] == 0 && f.data[1] == 0 && f.data[2] == 1) {
            if (f.data[3] == 0xB0) {
                // The camera opens its first MPEG-4 frame at the video object start code.
                for (std::size_t i = 0; i + 4 <= f.data.size(); ++i)
                    if (f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 1 && f.data[i + 3] == 0x00) {
                        // Drops the headers before the video object start code, so the frame
                        // begins at 00 00 01 00. Without such a code it stays whole.
                        f.data.erase(f.data.begin(), f.data.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
            } else if (f.data[3] != 0xB6 && f.data[3] != 0x00) {
                // B6 and 00 belong to MPEG-4 frames that already open as wanted. With another
                // fourth byte the frame is taken as H.264: 00 00 01 67 becomes 00 00 00 01 67.
                f.data.insert(f.data.begin(), 0); // H.264 with a 3-byte start code: 4 bytes
            }
        }
        out.push_back(std::move(f));
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return ok && !out.empty();
}

bool sourceFrameMd5s(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    const std::string txt = path + ".framemd5";
    if (!runProgram(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-f", "framemd5", txt},
            60000))
        return false;
    std::ifstream in(txt);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A line reads like "0, 0, 0, 1, 38016, hash", where 38016 is the picture's size, 176 *
        // 144 * 3 / 2. The hash follows the last comma.
        const auto comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        out.push_back(md5);
    }
    return !out.empty();
}

// ---- decoding ----

PictureDecoder::PictureDecoder(Codec codec) {
    const AVCodec* c = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    if (!c) return;
    ctx_ = avcodec_alloc_context3(c);
    ctx_->thread_count = 1;
    // A failed open frees the context and nulls ctx_, which ok(), decode() and flush() test.
    if (avcodec_open2(ctx_, c, nullptr) < 0) avcodec_free_context(&ctx_);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
}

PictureDecoder::~PictureDecoder() {
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

// The index travels through libavcodec as the packet's timestamp, and drain() files the picture
// under it. True means that the decoder took the packet, not that a picture came out.
bool PictureDecoder::decode(const std::uint8_t* data, std::size_t len, std::int64_t index) {
    if (!ctx_) return false;
    // av_new_packet() adds the padding that libavcodec needs behind the data, so the bytes are
    // copied rather than borrowed from the caller.
    if (av_new_packet(pkt_, static_cast<int>(len)) < 0) return false;
    std::memcpy(pkt_->data, data, len);
    pkt_->pts = index;
    pkt_->dts = index;
    const int r = avcodec_send_packet(ctx_, pkt_);
    av_packet_unref(pkt_);
    if (r < 0) ++errors_;
    drain();
    return r >= 0;
}

// A null packet marks the end of the stream and makes the decoder give up the pictures it still
// holds. It takes no packets afterwards, so call this after the last decode().
void PictureDecoder::flush() {
    if (!ctx_) return;
    avcodec_send_packet(ctx_, nullptr);
    drain();
}

void PictureDecoder::drain() {
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        AVMD5* md5 = av_md5_alloc();
        av_md5_init(md5);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? (frame_->width + 1) / 2 : frame_->width;
            const int h = plane ? (frame_->height + 1) / 2 : frame_->height;
            // linesize may be wider than the picture, so rows are hashed singly to keep padding
            // out of the MD5.
            for (int y = 0; y < h; ++y)
                av_md5_update(md5, frame_->data[plane] + y * frame_->linesize[plane], w);
        }
        std::uint8_t d[16];
        av_md5_final(md5, d);
        av_free(md5);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        pictures_.emplace_back(frame_->best_effort_timestamp, hex);
        av_frame_unref(frame_);
    }
}

// ---- sender ----

namespace {} // namespace

std::uint16_t rtpSeq(const std::vector<std::uint8_t>& d) {
    return static_cast<std::uint16_t>(d[2] << 8 | d[3]);
}

// Decides each packet's fate in one pass with a generator seeded from the options, so the same
// input and seed give the same plan. With packets 0, 1, 2 and only 0 held back, the steps are {1,
// 0} and {2}; if 1 is also lost, {0} and {2}. A number is drawn just when its test is reached, so
// changing one rate also shifts later choices.
std::vector<std::vector<std::size_t>> sendPlan(const std::vector<std::uint16_t>& seqs, const SenderOptions& opt,
                                               SendCounters* counters) {
    SendCounters local;
    SendCounters& c = counters ? *counters : local;
    std::mt19937 rng(opt.seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::vector<std::size_t>> plan;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t held = kNone; // a packet that goes out after the next one
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        std::vector<std::size_t> step;
        if (opt.neverDeliver.count(seqs[i])) {
            ++c.dropped;
        } else if (u(rng) < opt.dropRate) {
            // Unless a held packet fills it, this step enters the plan empty, so a lost packet
            // still takes up its gap in time.
            ++c.dropped;
        } else if (held == kNone && u(rng) < opt.reorderRate && i + 1 < seqs.size()) {
            // At most one packet is held, and not the last, which has no successor. The continue
            // adds no step, so the swapped pair shares one.
            held = i;
            ++c.reordered;
            continue;
        } else {
            step.push_back(i);
            if (u(rng) < opt.dupRate) {
                step.push_back(i);
                ++c.duplicated;
            }
        }
        if (held != kNone) {
            step.push_back(held);
            held = kNone;
        }
        plan.push_back(std::move(step));
    }
    if (held != kNone) plan.push_back({held});
    return plan;
}

namespace {

// In the enum's order, a key frame of three packets gets three, one and one of them flagged;
// another frame of three gets none, one and none.
bool startsFrame(StartBit rule, bool key, bool first) {
    switch (rule) {
    case StartBit::KeyFramePackets:
        return key;
    case StartBit::FrameStart:
        return first;
    case StartBit::KeyFrameStart:
        return key && first;
    }
    return false;
}

} // namespace

CameraMediaSender::CameraMediaSender(SenderOptions options) : opt_(std::move(options)) {
    client_ = new sockaddr_in{};
}

CameraMediaSender::~CameraMediaSender() {
    stop();
    delete client_;
}

// maxPayload includes the private header and must be larger than it. By default room is 1000 - 8 =
// 992, so a frame of 2000 bytes is cut into 992, 992 and 16. Each call starts again at firstSeq
// and timestamp 0; an empty frame makes no packet but uses up a timestamp step.
std::vector<std::vector<std::uint8_t>> CameraMediaSender::packetise(const std::vector<EncodedFrame>& frames) const {
    std::vector<std::vector<std::uint8_t>> out;
    std::optional<DesEcbEncryptor> des;
    if (opt_.desKey) des.emplace(*opt_.desKey);
    std::uint16_t seq = opt_.firstSeq;
    const std::size_t room = opt_.maxPayload - (opt_.privateHeader ? 8 : 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        const std::uint32_t ts = static_cast<std::uint32_t>(i) * opt_.timestampStep;
        for (std::size_t off = 0; off < f.data.size(); off += room) {
            const std::size_t n = std::min(room, f.data.size() - off);
            const bool last = off + n >= f.data.size();
            std::vector<std::uint8_t> d(12);
            d[0] = 0x80;
            d[1] = static_cast<std::uint8_t>((last ? 0x80 : 0) | opt_.payloadType);
            d[2] = static_cast<std::uint8_t>(seq >> 8);
            d[3] = static_cast<std::uint8_t>(seq);
            for (int b = 0; b < 4; ++b)
                d[4 + b] = static_cast<std::uint8_t>(ts >> (24 - 8 * b));
            for (int b = 0; b < 4; ++b)
                d[8 + b] = static_cast<std::uint8_t>(opt_.ssrc >> (24 - 8 * b));
            if (opt_.privateHeader) {
                const std::uint8_t ph[8] = {0x00,
                                            0x2B,
                                            static_cast<std::uint8_t>(i),
                                            0x5A,
                                            0xA5,
                                            0x01,
                                            startsFrame(opt_.startBit, f.key, off == 0) ? std::uint8_t{0x20}
                                                                                        : std::uint8_t{0x00},
                                            0x00};
                d.insert(d.end(), ph, ph + 8);
            }
            d.insert(d.end(), f.data.begin() + static_cast<std::ptrdiff_t>(off),
                     f.data.begin() + static_cast<std::ptrdiff_t>(off + n));
            // The length counts the private header, so a tail of 16 + 8 = 24 bytes stays clear.
            // The limit of at least 32 keeps encrypt32() inside the buffer whatever encryptFrom
            // says. If the cipher fails, the whole result is empty.
            if (des && d.size() - 12 >= std::max<std::size_t>(opt_.encryptFrom, 32) && !des->encrypt32(d.data() + 12))
                return {};
            out.push_back(std::move(d));
            ++seq;
        }
    }
    return out;
}

bool CameraMediaSender::open(const char* ip) {
    socket_ = std::make_unique<vq::test::UdpSocket>(ip);
    if (!socket_->bound()) return false;
    fd_ = socket_->fd();
    port_ = socket_->port();
    return true;
}

void CameraMediaSender::start(std::vector<std::vector<std::uint8_t>> datagrams) {
    datagrams_ = std::move(datagrams);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void CameraMediaSender::setImpairment(double dropRate, double reorderRate, double dupRate, std::uint32_t seed) {
    opt_.dropRate = dropRate;
    opt_.reorderRate = reorderRate;
    opt_.dupRate = dupRate;
    opt_.seed = seed;
}

void CameraMediaSender::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::uint16_t> CameraMediaSender::requestedSeqs() const {
    std::lock_guard<std::mutex> lk(mu_);
    return requested_;
}

void CameraMediaSender::sendTo(const std::vector<std::uint8_t>& d) {
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(client_), sizeof *client_);
}

// Waits up to waitMs for a first datagram, then empties the queue without waiting. Only the
// sender's thread calls this, which is why client_ and haveClient_ need no lock.
void CameraMediaSender::serveRequests(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
        std::uint8_t b[2048];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(fd_, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0) break;
        waitMs = 0;
        if (n == 1 && b[0] == 0x40) {
            ++keepAliveBytes;
        } else if (n >= 24 && (b[1] & 0x7F) == 48 && std::memcmp(b + 20, "FNAT", 4) == 0) {
            const int version = b[12] << 8 | b[13];
            if (version == 1 && n == 152) {
                ++traversalPackets;
                *client_ = from; // the traversal packet opens the way back to the client
                // Stays set across start() calls, so a later batch goes out without waiting for a
                // new traversal packet.
                haveClient_ = true;
            } else if (version == 2 && n == 292) {
                // The wanted number is stored low byte first, unlike the one in the RTP header:
                // bytes 34 12 mean 0x1234.
                const std::uint16_t seq = static_cast<std::uint16_t>(b[12 + 152] | b[12 + 153] << 8);
                ++resendRequests;
                {
                    std::lock_guard<std::mutex> lk(mu_);
                    requested_.push_back(seq);
                }
                if (opt_.answerResends && !opt_.neverDeliver.count(seq))
                    for (const auto& d : datagrams_)
                        if (rtpSeq(d) == seq) {
                            sendTo(d);
                            ++resendsAnswered;
                            break;
                        }
            }
        }
    }
}

// Gives a client 500 rounds of 10 ms, about 5 seconds, to show itself, and ends without sending if
// none does.
void CameraMediaSender::run() {
    // Wait (bounded) for the client's first traversal packet.
    for (int i = 0; i < 500 && !haveClient_ && !stop_; ++i)
        serveRequests(10);
    if (!haveClient_) return;
    std::vector<std::uint16_t> seqs;
    for (const auto& d : datagrams_)
        seqs.push_back(rtpSeq(d));
    SendCounters c;
    const auto plan = sendPlan(seqs, opt_, &c);
    // These count the whole plan, before its first datagram leaves, and replace the previous
    // batch's numbers.
    dropped = c.dropped;
    duplicated = c.duplicated;
    reordered = c.reordered;
    for (const auto& step : plan) {
        if (stop_) break;
        for (std::size_t i : step)
            sendTo(datagrams_[i]);
        // Serving between steps answers resend requests while the batch is still going out.
        serveRequests(0);
        usleep(static_cast<useconds_t>(opt_.gapUs));
    }
    allSent_ = true;
    if (!stop_) ++batchesSent;
    while (!stop_)
        serveRequests(20);
}

} // namespace vq::peers
