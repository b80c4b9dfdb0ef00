// The demo world: a cloud account with two cameras on loopback, kept running until SIGTERM or
// SIGINT. kamailio is the registrar and proxy, stund answers on 127.0.0.1 and .2, the gSOAP cloud
// service answers the account's log-in with both cameras, per camera sipp answers its calls and a
// clip streamer sends an ffmpeg-made clip (looped, sequence numbers and time stamps running on) to
// the address the client's traversal packets came from. Every peer runs in its own process group
// on free ports; once all are up the world writes its state file (KEY=value lines) for the
// script that runs the application against it.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "CloudService.h"
#include "mediasender/MediaSender.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

namespace {

volatile sig_atomic_t stopAsked = 0;
void onStop(int) {
    stopAsked = 1;
}

using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kClipFrames = 250; // ten seconds, a key frame a second
constexpr uint32_t kTimestampStep = 90000 / kFps;
constexpr int kSilenceSec = 10; // no word from the client this long: the stream pauses

struct CameraLook {
    const char* serial;
    const char* name;
    const char* account;
    const char* source;
};
constexpr CameraLook kCameras[] = {{"VQ0000001", "Hall", "cam-hall", "testsrc"},
                                   {"VQ0000002", "Yard", "cam-yard", "testsrc2"}};

// Streams one clip over and over at its frame rate to the newest client address, answering
// resend requests from the packets it sent last.
class ClipStreamer {
public:
    bool open(const std::vector<vq::peers::EncodedFrame>& frames) {
        vq::peers::SenderOptions o;
        o.payloadType = 97; // the first stream's payload type
        o.timestampStep = kTimestampStep;
        vq::peers::CameraMediaSender cutter(o);
        pass_ = cutter.packetise(frames);
        if (pass_.empty()) return false;
        socket_ = std::make_unique<vq::test::UdpSocket>("127.0.0.1");
        if (!socket_->bound()) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~ClipStreamer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return socket_ ? socket_->port() : 0; }
    std::atomic<long> framesSent{0};

private:
    static uint32_t timestampOf(const std::vector<uint8_t>& d) {
        return uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    }

    void serve(int waitMs) {
        pollfd p{socket_->fd(), POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            waitMs = 0;
            uint8_t b[2048];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                recvfrom(socket_->fd(), b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0) break;
            lastHeard_ = Clock::now();
            if (n >= 24 && (b[1] & 0x7F) == 48 && std::memcmp(b + 20, "FNAT", 4) == 0) {
                const int version = b[12] << 8 | b[13];
                if (version == 1 && n == 152) {
                    client_ = from; // the newest traversal packet names where the stream goes
                    haveClient_ = true;
                } else if (version == 2 && n == 292 && haveClient_) {
                    const uint16_t seq = static_cast<uint16_t>(b[12 + 152] | b[12 + 153] << 8);
                    for (const auto& d : recent_)
                        if (vq::peers::rtpSeq(d) == seq) {
                            send(d);
                            break;
                        }
                }
            }
        }
    }
    void send(const std::vector<uint8_t>& d) {
        sendto(socket_->fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
    }

    void run() {
        uint16_t seq = 0;
        long frame = 0; // frames sent since the start, over every pass
        size_t at = 0;  // the next packet of the pass
        Clock::time_point next = Clock::now();
        while (!stop_) {
            const auto now = Clock::now();
            const bool heard = haveClient_ && now - lastHeard_ < std::chrono::seconds(kSilenceSec);
            if (!heard || now < next) {
                serve(heard ? int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1 : 50);
                if (!heard) next = Clock::now();
                continue;
            }
            // One frame: every packet of the pass with the frame's time stamp.
            const uint32_t ts = timestampOf(pass_[at]);
            while (at < pass_.size() && timestampOf(pass_[at]) == ts) {
                std::vector<uint8_t> d = pass_[at++];
                const uint32_t out = uint32_t(frame) * kTimestampStep;
                d[2] = uint8_t(seq >> 8);
                d[3] = uint8_t(seq);
                for (int i = 0; i < 4; ++i)
                    d[4 + i] = uint8_t(out >> (24 - 8 * i));
                ++seq;
                send(d);
                recent_.push_back(std::move(d));
                if (recent_.size() > 4000) recent_.pop_front();
            }
            if (at == pass_.size()) at = 0;
            ++frame;
            ++framesSent;
            next += std::chrono::microseconds(1000000 / kFps);
        }
    }

    std::vector<std::vector<uint8_t>> pass_;
    std::deque<std::vector<uint8_t>> recent_;
    std::unique_ptr<vq::test::UdpSocket> socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool haveClient_ = false;
    sockaddr_in client_{};
    Clock::time_point lastHeard_{};
};

std::string sipServer(int port) {
    return "<SipServer><Name>sip</Name><Domain>127.0.0.1</Domain><IP>127.0.0.1</IP><Port>" + std::to_string(port) +
           "</Port></SipServer>";
}

// The answer the service gives every request: success, the account's SIP and STUN servers and both
// cameras, online.
std::string worldAnswer(int sipPort, const vq::test::Stund& stund) {
    const std::string stun =
        "<StunServer><Server>" + stund.ip() + "</Server><Port>" + std::to_string(stund.port()) + "</Port></StunServer>";
    std::string a = "<WSResponse><ErrorInfo><Code>0</Code><Description>ok</Description></ErrorInfo>"
                    "<SessionID>DEMO-1</SessionID><UserConfigInfo>" +
                    sipServer(sipPort) + stun + "</UserConfigInfo><UserDeviceList>";
    for (const CameraLook& c : kCameras)
        a += std::string("<Item><EquipNo>") + c.serial + "</EquipNo><Name>" + c.name + "</Name><Account>" + c.account +
             "</Account><Online>1</Online><Platform>A2000</Platform>" + sipServer(sipPort) + stun + "</Item>";
    return a + "</UserDeviceList></WSResponse>";
}

bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "demo world: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string stateFile, clipDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--state") stateFile = argv[i + 1];
        if (k == "--clips") clipDir = argv[i + 1];
    }
    if (stateFile.empty() || clipDir.empty()) {
        std::fprintf(stderr, "usage: %s --state FILE --clips DIR\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The clips, made once per folder.
    std::vector<std::unique_ptr<ClipStreamer>> streamers;
    for (const CameraLook& c : kCameras) {
        const std::string path = clipDir + "/" + c.source + "-640x480.h264";
        if (!fileExists(path) &&
            !vq::peers::makeClip(path, vq::peers::Codec::H264, kClipFrames, kFps, {c.source, 640, 480}))
            return fail("ffmpeg could not make " + path);
        std::vector<vq::peers::EncodedFrame> frames;
        if (!vq::peers::readFrames(path, frames)) return fail("cannot read " + path);
        auto s = std::make_unique<ClipStreamer>();
        if (!s->open(frames)) return fail("no clip streamer for " + path);
        streamers.push_back(std::move(s));
    }

    vq::test::Stund stund;
    if (!stund.start()) return fail("stund did not start");
    std::vector<std::unique_ptr<vq::test::UdpSocket>> audioSinks;
    std::vector<std::unique_ptr<vq::test::Sipp>> cameras;
    for (size_t i = 0; i < std::size(kCameras); ++i) {
        audioSinks.push_back(std::make_unique<vq::test::UdpSocket>("127.0.0.1"));
        auto sipp = std::make_unique<vq::test::Sipp>();
        vq::test::Sipp::Run run;
        run.calls = 0;
        run.timeoutSec = 0;
        run.values = {{"@AUDIOPORT@", std::to_string(audioSinks.back()->port())},
                      {"@VIDEOPORT@", std::to_string(streamers[i]->port())},
                      {"@SECURITY@", "None"}};
        if (!sipp->startWith("camera_media", run)) return fail("sipp did not start: " + sipp->log());
        cameras.push_back(std::move(sipp));
    }
    vq::test::Kamailio kamailio("tests/peers/world/kamailio.cfg.in", {"@PORT1@", "@PORT2@"},
                                {{"@CAM1USER@", kCameras[0].account},
                                 {"@CAM2USER@", kCameras[1].account},
                                 {"@CAM1PORT@", std::to_string(cameras[0]->port())},
                                 {"@CAM2PORT@", std::to_string(cameras[1]->port())}});
    if (!kamailio.start()) return fail("kamailio did not start");
    vq::test::CloudService cloud;
    if (!cloud.running()) return fail("the cloud service did not start");
    cloud.setAnswer(worldAnswer(kamailio.port(0), stund));

    {
        const std::string tmp = stateFile + ".part";
        std::ofstream f(tmp);
        f << "VQ_CLOUD_ENDPOINT=" << cloud.url() << "\n"
          << "VQ_CLOUD_NAMESPACE=http://www.example.com/UserService/\n"
          << "WORLD_PIDS=\"" << stund.pid() << " " << kamailio.pid() << " " << cameras[0]->pid() << " "
          << cameras[1]->pid() << " " << cloud.pid() << "\"\n"
          << "SIP_PORT=" << kamailio.port(0) << "\nSTUN_PORT=" << stund.port() << "\n";
        if (!f) return fail("cannot write " + stateFile);
        f.close();
        if (std::rename(tmp.c_str(), stateFile.c_str()) != 0) return fail("cannot write " + stateFile);
    }
    std::printf("world: up (cloud %s, SIP 127.0.0.1:%u)\n", cloud.url().c_str(), kamailio.port(0));

    int status = 0;
    while (!stopAsked) {
        if (!kamailio.running() || !stund.running() || !cameras[0]->running() || !cameras[1]->running() ||
            !cloud.running()) {
            std::fprintf(stderr, "demo world: a peer ended by itself\n");
            status = 1;
            break;
        }
        usleep(100000);
    }
    // What the peers saw, for the person and the checks after the end.
    std::printf("world: frames sent %ld %ld\n", streamers[0]->framesSent.load(), streamers[1]->framesSent.load());
    for (const auto& l : kamailio.logLines("VQ-"))
        std::printf("kamailio: %s\n", l.c_str());
    int logins = 0, logouts = 0;
    for (const auto& r : cloud.requests()) {
        logins += r.raw.find("<TransactionName>UserLogin<") != std::string::npos;
        logouts += r.raw.find("<TransactionName>UserLogout<") != std::string::npos;
    }
    std::printf("cloud: logins %d logouts %d\n", logins, logouts);
    streamers.clear();
    return status;
}
