// The lab's impaired link: run inside the gateway namespace between a camera's port (taken off its
// bridge) and a new port on the bridge, it passes every Ethernet frame from the bridge to the
// camera at once and puts the camera's IPv4 frames towards the bridge through loss, duplication,
// a delay with jitter (order kept) and reordering (a packet held back up to 20 ms behind those
// after it). The kernel's netem does this where it exists; this one also tells, per RTP frame of
// one payload type, whether the frame left the link whole and in order.
//
//   vq_netlab_impair CAMERA_IF BRIDGE_IF [--frames-pt PT --frames FILE]
//
// Commands on standard input: "set LOSS DUP REORDER DELAY_MS JITTER_MS SEED" (rates 0..1),
// "stats" (answers "STATS in out dropped duplicated reordered" on standard output); end of input
// ends it. "READY" on standard output once both ports are open. Each RTP frame of payload type PT
// the camera sent becomes a line "FRAME ssrc timestamp whole" in FILE once its marker left the
// link (or a packet of a later frame did): whole when each of its packets left in sequence right
// after the packet before it (a duplicate or a straggler of an older frame in between does not
// count against it) and the first followed its predecessor with no gap.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int openPort(const char* name) {
    const unsigned index = if_nametoindex(name);
    if (index == 0) return -1;
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (fd < 0) return -1;
    sockaddr_ll a{};
    a.sll_family = AF_PACKET;
    a.sll_protocol = htons(ETH_P_ALL);
    a.sll_ifindex = int(index);
    packet_mreq m{};
    m.mr_ifindex = int(index);
    m.mr_type = PACKET_MR_PROMISC;
    const int one = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        close(fd);
        return -1;
    }
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    return fd;
}

// A frame that came in on the port; 0 for one the port sent (where the kernel does not leave
// those out), -1 when none waits.
ssize_t receive(int fd, std::vector<uint8_t>& buf) {
    sockaddr_ll from{};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0) return -1;
    return from.sll_pkttype == PACKET_OUTGOING ? 0 : n;
}

struct Udp {
    size_t payload = 0, length = 0; // offsets into the frame: the UDP payload and its size
};
// An untagged IPv4 UDP frame: its checksum cleared (the sender's may be left to an offload that a
// frame passed on by hand never gets; IPv4 allows none) and where its payload lies.
bool udpOf(std::vector<uint8_t>& f, Udp* u) {
    if (f.size() < 14 + 20 + 8 || f[12] != 0x08 || f[13] != 0x00) return false;
    const size_t ihl = size_t(f[14] & 0x0F) * 4;
    if ((f[14] >> 4) != 4 || ihl < 20 || f[14 + 9] != 17 || f.size() < 14 + ihl + 8) return false;
    const size_t udp = 14 + ihl;
    f[udp + 6] = f[udp + 7] = 0;
    u->payload = udp + 8;
    const size_t said = (size_t(f[udp + 4]) << 8 | f[udp + 5]);
    u->length = said >= 8 && udp + said <= f.size() ? said - 8 : 0;
    return true;
}

struct Settings {
    double loss = 0, duplicate = 0, reorder = 0;
    int64_t delayUs = 0, jitterUs = 0;
};

struct Counters {
    uint64_t in = 0, out = 0, dropped = 0, duplicated = 0, reordered = 0;
};

// Per RTP stream (SSRC) of the watched payload type, on the link's output.
struct Stream {
    bool started = false, open = false, whole = false;
    uint16_t last = 0;
    uint32_t ts = 0;
};

class FrameWatch {
public:
    FrameWatch(int pt, FILE* out) : pt_(pt), out_(out) {}
    void onOutput(const std::vector<uint8_t>& f, const Udp& u) {
        if (!out_ || u.length < 12) return;
        const uint8_t* r = f.data() + u.payload;
        if ((r[0] >> 6) != 2 || (r[1] & 0x7F) != pt_) return;
        const bool marker = r[1] & 0x80;
        const uint16_t seq = uint16_t(r[2] << 8 | r[3]);
        const uint32_t ts = uint32_t(r[4]) << 24 | uint32_t(r[5]) << 16 | uint32_t(r[6]) << 8 | r[7];
        const uint32_t ssrc = uint32_t(r[8]) << 24 | uint32_t(r[9]) << 16 | uint32_t(r[10]) << 8 | r[11];
        Stream& s = streams_[ssrc];
        bool gap = true;
        if (s.started) {
            const uint16_t ahead = uint16_t(seq - s.last);
            if (ahead == 0 || ahead > 32768) return; // a duplicate or a straggler: passed over by a receiver
            gap = ahead != 1;
        }
        if (!s.started || ts != s.ts) {
            if (s.open) report(ssrc, s.ts, false); // its marker never left
            s.open = true;
            s.ts = ts;
            s.whole = s.started && !gap;
        } else if (gap) {
            s.whole = false;
        }
        s.started = true;
        s.last = seq;
        if (marker && s.open) {
            report(ssrc, ts, s.whole);
            s.open = false;
        }
    }

private:
    void report(uint32_t ssrc, uint32_t ts, bool whole) {
        std::fprintf(out_, "FRAME %u %u %d\n", ssrc, ts, whole ? 1 : 0);
        std::fflush(out_);
    }
    int pt_;
    FILE* out_;
    std::map<uint32_t, Stream> streams_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vq_netlab_impair CAMERA_IF BRIDGE_IF [--frames-pt PT --frames FILE]\n");
        return 2;
    }
    int pt = -1;
    FILE* frames = nullptr;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames-pt") == 0) pt = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::fopen(argv[i + 1], "we");
    }
    const int camera = openPort(argv[1]), bridge = openPort(argv[2]);
    if (camera < 0 || bridge < 0) {
        std::fprintf(stderr, "vq_netlab_impair: cannot open %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    std::printf("READY\n");
    std::fflush(stdout);

    Settings set;
    Counters c;
    FrameWatch watch(pt, frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> unit(0, 1);
    // Frames towards the bridge by release time; the serial keeps equal times in arrival order.
    std::map<std::pair<int64_t, uint64_t>, std::vector<uint8_t>> queue;
    uint64_t serial = 0;
    int64_t lastRelease = 0;
    std::string command;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        int timeoutMs = 100;
        if (!queue.empty()) {
            const int64_t wait = queue.begin()->first.first - nowUs();
            timeoutMs = wait <= 0 ? 0 : int(wait / 1000) + 1;
            if (timeoutMs > 100) timeoutMs = 100;
        }
        pollfd p[3] = {{0, POLLIN, 0}, {camera, POLLIN, 0}, {bridge, POLLIN, 0}};
        if (poll(p, 3, timeoutMs) < 0 && errno != EINTR) return 1;
        if (p[0].revents & (POLLIN | POLLHUP)) {
            char b[512];
            const ssize_t n = read(0, b, sizeof b);
            if (n == 0) break; // the owner is gone
            if (n > 0) command.append(b, size_t(n));
            for (size_t eol; (eol = command.find('\n')) != std::string::npos; command.erase(0, eol + 1)) {
                const std::string line = command.substr(0, eol);
                double loss, dup, reorder, delayMs, jitterMs;
                unsigned seed;
                if (std::sscanf(line.c_str(), "set %lf %lf %lf %lf %lf %u", &loss, &dup, &reorder, &delayMs, &jitterMs,
                                &seed) == 6) {
                    set = {loss, dup, reorder, int64_t(delayMs * 1000), int64_t(jitterMs * 1000)};
                    random.seed(seed);
                } else if (line == "stats") {
                    std::printf("STATS %llu %llu %llu %llu %llu\n", (unsigned long long)c.in, (unsigned long long)c.out,
                                (unsigned long long)c.dropped, (unsigned long long)c.duplicated,
                                (unsigned long long)c.reordered);
                    std::fflush(stdout);
                }
            }
        }
        // From the bridge to the camera: at once (the clients' side of the link is not impaired).
        for (int k = 0; k < 256 && (p[2].revents & POLLIN); ++k) {
            const ssize_t n = receive(bridge, buf);
            if (n < 0) break;
            if (n == 0) continue;
            std::vector<uint8_t> f(buf.begin(), buf.begin() + n);
            Udp u;
            udpOf(f, &u);
            send(camera, f.data(), f.size(), 0);
        }
        for (int k = 0; k < 256 && (p[1].revents & POLLIN); ++k) {
            const ssize_t n = receive(camera, buf);
            if (n < 0) break;
            if (n == 0) continue;
            std::vector<uint8_t> f(buf.begin(), buf.begin() + n);
            Udp u;
            const bool ip = udpOf(f, &u) || (f.size() > 13 && f[12] == 0x08 && f[13] == 0x00);
            const int64_t now = nowUs();
            if (!ip) { // ARP and the like pass at once
                send(bridge, f.data(), f.size(), 0);
                continue;
            }
            ++c.in;
            if (unit(random) < set.loss) {
                ++c.dropped;
                continue;
            }
            int64_t jitter = 0;
            if (set.jitterUs > 0) jitter = int64_t((unit(random) * 2 - 1) * double(set.jitterUs));
            int64_t release = std::max(lastRelease, now + std::max<int64_t>(0, set.delayUs + jitter));
            if (set.reorder > 0 && unit(random) < set.reorder) {
                // Held back behind the packets that follow it, within 20 ms.
                release += 1000 + int64_t(unit(random) * 19000);
                ++c.reordered;
            } else {
                lastRelease = release;
            }
            const bool twice = unit(random) < set.duplicate;
            if (twice) {
                ++c.duplicated;
                queue.emplace(std::make_pair(release, serial++), f);
            }
            queue.emplace(std::make_pair(release, serial++), std::move(f));
        }
        const int64_t now = nowUs();
        while (!queue.empty() && queue.begin()->first.first <= now) {
            auto node = queue.extract(queue.begin());
            std::vector<uint8_t>& f = node.mapped();
            if (send(bridge, f.data(), f.size(), 0) == ssize_t(f.size())) ++c.out;
            Udp u;
            if (udpOf(f, &u)) watch.onOutput(f, u);
        }
    }
    if (frames) std::fclose(frames);
    close(camera);
    close(bridge);
    return 0;
}
