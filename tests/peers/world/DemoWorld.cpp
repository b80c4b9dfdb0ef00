// The demo world: the cloud account and cameras of a world file (WorldFile.h) on loopback, kept
// running until SIGTERM or SIGINT. kamailio is the registrar and proxy, stund answers on 127.0.0.1
// and .2, the gSOAP cloud service answers for the account in its world mode. Each camera of kind
// "mac" gets a sipp that registers it with digest and refreshes, a sipp answering its calls, and
// streamers bound to its LAN address sending an ffmpeg-made clip and an A-law tone (looped,
// sequence numbers and time stamps running on) to the address the client's traversal packets
// came from. Every peer runs in its own process group on free ports (the SIP server's first port
// can be given); once all are up the world writes its state file (KEY=value lines) for the script
// that runs the application against it. VQ_WORLD_REFRESH_MS, when set, is the cameras' refresh
// interval instead of half their registrations' expiry.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CloudService.h"
#include "WorldFile.h"
#include "WorldKit.h"
#include "mediasender/MediaSender.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kClipFrames = 250; // ten seconds, a key frame a second
constexpr uint32_t kTimestampStep = 90000 / kFps;
constexpr int kSilenceSec = 10;          // no word from the client this long: the stream pauses
constexpr int kAudioPacketSamples = 160; // 20 ms of 8000 Hz A-law
constexpr int kRegisterExpires = 60;     // a camera's registration, refreshed every half of it

// Streams one pass of packets over and over, a frame (the packets of one time stamp) every
// frameUs, to the newest client address, answering resend requests from the packets it sent
// last. A send the kernel refused (the client's port closed: an ICMP error) is counted and pauses the
// stream until the next traversal packet.
class ClipStreamer {
public:
    bool open(std::vector<std::vector<uint8_t>> pass, uint32_t timestampStep, int frameUs, const std::string& ip) {
        pass_ = std::move(pass);
        step_ = timestampStep;
        frameUs_ = frameUs;
        if (pass_.empty()) return false;
        socket_ = std::make_unique<vq::test::UdpSocket>(ip.c_str());
        if (!socket_->bound()) return false;
        const int on = 1;
        setsockopt(socket_->fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~ClipStreamer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return socket_ ? socket_->port() : 0; }
    std::atomic<long> framesSent{0};
    std::atomic<long> refused{0};    // sends the client's side refused (its port closed)
    std::atomic<long> delivered{-1}; // frames sent before the first refusal; -1: none refused
    std::atomic<long> traversal{0};  // traversal packets heard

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
            if (n <= 0) {
                drainErrors();
                break;
            }
            lastHeard_ = Clock::now();
            if (n >= 24 && (b[1] & 0x7F) == 48 && std::memcmp(b + 20, "FNAT", 4) == 0) {
                const int version = b[12] << 8 | b[13];
                if (version == 1) {
                    client_ = from; // the newest traversal packet names where the stream goes
                    haveClient_ = true;
                    ++traversal;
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
        if (sendto(socket_->fd(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_) <
                0 &&
            errno == ECONNREFUSED)
            noteRefusal();
        drainErrors();
    }
    // The client's port is closed: nothing more goes there until a traversal packet comes again.
    void noteRefusal() {
        if (refused++ == 0) delivered = framesSent.load();
        haveClient_ = false;
    }
    // The errors the kernel queued for earlier sends (IP_RECVERR): a closed port on the client.
    void drainErrors() {
        for (int i = 0; i < 64; ++i) {
            char data[64];
            char control[512];
            iovec iov{data, sizeof data};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            if (recvmsg(socket_->fd(), &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
            noteRefusal();
        }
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
                const uint32_t out = uint32_t(frame) * step_;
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
            next += std::chrono::microseconds(frameUs_);
        }
    }

    std::vector<std::vector<uint8_t>> pass_;
    uint32_t step_ = kTimestampStep;
    int frameUs_ = 1000000 / kFps;
    std::deque<std::vector<uint8_t>> recent_;
    std::unique_ptr<vq::test::UdpSocket> socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool haveClient_ = false;
    sockaddr_in client_{};
    Clock::time_point lastHeard_{};
};

// G.711 A-law of one 16-bit sample.
uint8_t alaw(int16_t pcm) {
    int v = pcm;
    uint8_t sign = 0x80;
    if (v < 0) {
        sign = 0;
        v = -v - 1;
    }
    v >>= 3; // 13 bits
    int exponent = 0;
    for (int e = v >> 5; e && exponent < 7; e >>= 1)
        ++exponent;
    const int mantissa = exponent ? (v >> exponent) & 15 : (v >> 1) & 15;
    return static_cast<uint8_t>((sign | exponent << 4 | mantissa) ^ 0x55);
}

// One second of a tone as A-law RTP packets of 20 ms (payload type 8, the marker on every
// packet: each is a frame of its own); a whole number of periods, so the loop is seamless.
std::vector<std::vector<uint8_t>> tonePass(int hz) {
    std::vector<std::vector<uint8_t>> pass;
    for (int p = 0; p < 8000 / kAudioPacketSamples; ++p) {
        std::vector<uint8_t> d(12 + kAudioPacketSamples);
        d[0] = 0x80;
        d[1] = 0x80 | 8;
        const uint32_t ts = uint32_t(p) * kAudioPacketSamples;
        for (int i = 0; i < 4; ++i) {
            d[4 + i] = uint8_t(ts >> (24 - 8 * i));
            d[8 + i] = uint8_t(0x55667788u >> (24 - 8 * i));
        }
        for (int i = 0; i < kAudioPacketSamples; ++i) {
            const double t = double(p * kAudioPacketSamples + i) / 8000.0;
            d[12 + i] = alaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * t)));
        }
        pass.push_back(std::move(d));
    }
    return pass;
}

// Empty when ip:port can be bound for UDP; otherwise why not.
std::string portTaken(const std::string& ip, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string why = ok ? "" : std::strerror(errno);
    if (fd >= 0) close(fd);
    return why;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "demo world: %s\n", why.c_str());
    return 1;
}

struct Camera {
    const vq::peers::WorldEntry* entry;
    std::string ip;
    std::unique_ptr<ClipStreamer> video, audio;
    std::unique_ptr<vq::test::Sipp> answer, registrar;
};

} // namespace

int main(int argc, char** argv) {
    std::string stateFile, clipDir, worldFile = vq::test::sourcePath("tests/peers/world/demo.world");
    int sipPort = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--state") stateFile = argv[i + 1];
        if (k == "--clips") clipDir = argv[i + 1];
        if (k == "--world") worldFile = argv[i + 1];
        if (k == "--sip-port") sipPort = std::atoi(argv[i + 1]);
    }
    if (stateFile.empty() || clipDir.empty() || sipPort < 0 || sipPort > 65535) {
        std::fprintf(stderr, "usage: %s --state FILE --clips DIR [--world FILE] [--sip-port N]\n", argv[0]);
        return 2;
    }
    vq::peers::world::catchStop();

    vq::peers::World world;
    std::string why;
    if (!vq::peers::readWorld(worldFile, &world, &why)) return fail("bad world file: " + why);
    if (sipPort > 0) {
        const std::string taken = portTaken("127.0.0.1", sipPort);
        if (!taken.empty())
            return fail("the SIP port 127.0.0.1:" + std::to_string(sipPort) + " cannot be used: " + taken);
    }

    // The clips, made once per folder, and the streams, on each camera's own address.
    std::vector<Camera> cameras;
    for (const vq::peers::WorldEntry& e : world.cameras) {
        if (e.get("kind", "mac") != "mac") continue; // played by peers of their own
        Camera c{&e, e.get("lan", "127.0.0.1"), nullptr, nullptr, nullptr, nullptr};
        const std::string source = e.get("video", "testsrc");
        const std::string path = clipDir + "/" + source + "-640x480.h264";
        if (!vq::peers::world::makeOnce(path, [&](const std::string& p) {
                return vq::peers::makeClip(p, vq::peers::Codec::H264, kClipFrames, kFps, {source, 640, 480});
            }))
            return fail("ffmpeg could not make " + path);
        std::vector<vq::peers::EncodedFrame> frames;
        if (!vq::peers::readFrames(path, frames)) return fail("cannot read " + path);
        vq::peers::SenderOptions o;
        o.payloadType = 97; // the first stream's payload type
        o.timestampStep = kTimestampStep;
        c.video = std::make_unique<ClipStreamer>();
        if (!c.video->open(vq::peers::CameraMediaSender(o).packetise(frames), kTimestampStep, 1000000 / kFps, c.ip))
            return fail("no clip streamer on " + c.ip + " for " + path);
        c.audio = std::make_unique<ClipStreamer>();
        if (!c.audio->open(tonePass(std::atoi(e.get("tone", "440").c_str())), kAudioPacketSamples,
                           kAudioPacketSamples * 125, c.ip))
            return fail("no tone streamer on " + c.ip);
        cameras.push_back(std::move(c));
    }

    vq::test::Stund stund;
    if (!stund.start()) return fail("stund did not start");
    std::string users, routes;
    for (Camera& c : cameras) {
        c.answer = std::make_unique<vq::test::Sipp>("tests/peers/world");
        vq::test::Sipp::Run run;
        run.calls = 0;
        run.timeoutSec = 0;
        run.values = {{"@AUDIOPORT@", std::to_string(c.audio->port())},
                      {"@VIDEOPORT@", std::to_string(c.video->port())},
                      {"@MEDIAIP@", c.ip},
                      {"@SECURITY@", "None"}};
        if (!c.answer->startWith("camera_answer", run)) return fail("sipp did not start: " + c.answer->log());
        const std::string user = c.entry->get("sip-user");
        if (!c.entry->get("sip-password").empty())
            users += vq::peers::world::sipUserLine(user, c.entry->get("sip-password"));
        routes +=
            "    if ($rU == \"" + user + "\") { $du = \"sip:127.0.0.1:" + std::to_string(c.answer->port()) + "\"; }\n";
    }
    // The configuration with the cameras' lines (and the given SIP port) filled in.
    vq::test::TempDir runDir("vq-world");
    std::string cfg =
        vq::test::fillTemplate(vq::test::readFile(vq::test::sourcePath("tests/peers/world/kamailio.cfg.in")),
                               {{"@USERS@", users}, {"@ROUTES@", routes}});
    std::vector<std::string> portKeys = {"@PORT1@", "@PORT2@"};
    if (sipPort > 0) {
        cfg = vq::test::fillTemplate(cfg, {{"@PORT1@", std::to_string(sipPort)}});
        portKeys = {"@PORT2@"};
    }
    if (!vq::test::writeFile(runDir.file("kamailio.cfg.in"), cfg))
        return fail("cannot write the SIP server's configuration");
    vq::test::Kamailio kamailio(runDir.file("kamailio.cfg.in"), portKeys);
    if (!kamailio.start()) return fail("kamailio did not start");
    if (sipPort == 0) sipPort = kamailio.port(0);

    // Each camera registers itself with digest, again every half of its expiry.
    for (Camera& c : cameras) {
        if (c.entry->get("sip-password").empty()) continue;
        const char* refresh = std::getenv("VQ_WORLD_REFRESH_MS");
        c.registrar = vq::peers::world::startRegistration(
            sipPort, c.entry->get("sip-user"), c.entry->get("sip-password"), kRegisterExpires,
            refresh ? std::atoi(refresh) : kRegisterExpires * 1000 / 2, &why);
        if (!c.registrar) return fail("sipp did not start: " + why);
    }

    // The cloud service answers from the world, with the servers' ports filled in.
    const std::string served = runDir.file("served.world");
    if (!vq::test::writeFile(served, vq::test::fillTemplate(vq::test::readFile(worldFile),
                                                            {{"@SIP_PORT@", std::to_string(sipPort)},
                                                             {"@STUN_PORT@", std::to_string(stund.port())}})))
        return fail("cannot write " + served);
    vq::test::CloudService::Options co;
    co.worldFile = served;
    vq::test::CloudService cloud(co);
    if (!cloud.running()) return fail("the cloud service did not start");

    std::vector<pid_t> pids = {stund.pid(), kamailio.pid(), cloud.pid()};
    for (Camera& c : cameras) {
        pids.push_back(c.answer->pid());
        if (c.registrar) pids.push_back(c.registrar->pid());
    }
    std::ostringstream state;
    state << "VQ_CLOUD_ENDPOINT=" << cloud.url() << "\n"
          << "VQ_CLOUD_NAMESPACE=http://www.example.com/UserService/\n"
          << "WORLD_PIDS=\"" << vq::peers::world::pidList(pids) << "\"\nSIP_PORT=" << sipPort
          << "\nSTUN_PORT=" << stund.port() << "\n"
          << "ACCOUNT=" << world.account.get("name") << "\nPASSWORD=" << world.account.get("password") << "\n";
    if (!vq::peers::world::writeStateFile(stateFile, state.str())) return fail("cannot write " + stateFile);
    std::printf("world: up (cloud %s, SIP 127.0.0.1:%d)\n", cloud.url().c_str(), sipPort);

    int status = 0;
    while (!vq::peers::world::stopAsked()) {
        bool up = kamailio.running() && stund.running() && cloud.running();
        for (Camera& c : cameras)
            up = up && c.answer->running() && (!c.registrar || c.registrar->running());
        if (!up) {
            std::fprintf(stderr, "demo world: a peer ended by itself\n");
            for (Camera& c : cameras) {
                if (!c.answer->running()) std::fprintf(stderr, "%s\n", c.answer->log().c_str());
                if (c.registrar && !c.registrar->running()) std::fprintf(stderr, "%s\n", c.registrar->log().c_str());
            }
            status = 1;
            break;
        }
        usleep(100000);
    }
    // What the peers saw, for the person and the checks after the end.
    for (Camera& c : cameras) {
        const long tone = c.audio->framesSent.load(), delivered = c.audio->delivered.load();
        std::printf("world: %s on %s: frames sent %ld, tone packets sent %ld, %ld of them before a refusal "
                    "(refused %ld, traversal %ld)\n",
                    c.entry->get("serial").c_str(), c.ip.c_str(), c.video->framesSent.load(), tone,
                    delivered < 0 ? tone : delivered, c.audio->refused.load(), c.audio->traversal.load());
    }
    // Every request a camera's sipp got was one its scenario answers: sipp writes nothing else.
    for (Camera& c : cameras) {
        int errors = 0;
        for (const auto* sipp : {c.answer.get(), c.registrar.get()}) {
            if (!sipp) continue;
            std::istringstream lines(vq::test::readFile(sipp->dir() + "/errors.log"));
            for (std::string l; std::getline(lines, l);)
                if (!l.empty()) {
                    ++errors;
                    std::printf("sipp %s: %s\n", c.entry->get("serial").c_str(), l.c_str());
                }
        }
        std::printf("world: %s sipp errors %d\n", c.entry->get("serial").c_str(), errors);
    }
    // The world mode checks each request's session: only those it accepted count.
    vq::peers::world::printServerSummary(kamailio, cloud, [](const auto& r, const std::string& name) {
        return r.field("TransactionName") == name && r.auth == "ok";
    });
    for (Camera& c : cameras) {
        c.video.reset();
        c.audio.reset();
    }
    return status;
}
