// The video receiver over loopback UDP beside bare recvmmsg loops on the same socket setup (an
// RtpOp's socket, its receive buffer as the endpoint asks for it), in the same run: the plain loop,
// and the fair one that also reads each source address and copies each payload into a frame (the
// work the receiver's behaviour requires; the figure is against it). A viewer thread takes the
// receiver's frames as the display thread does.
// - drain: senders offer more than either can take; datagrams taken from the socket per second;
// - paced: the receiver at 0.8 times the fair loop's drain rate (measured first in the same
//   benchmark) loses nothing (the system's drop count of the socket);
// The machine is shared, so drain and paced runs go in pairs, bare loop and receiver back to back
// (which one first alternates), and each figure is the median of its pairs, with the spread. The
// drain also reports the processor time the draining thread spent per datagram, bare loop's over
// receiver's (cpu_ratio): what the two cost, whatever share of the machine each thread got.
// - latency: from the send of a frame's last packet to the frame being in the viewer's hands (the
//   receiver), or to that packet's arrival (bare loop), p50 at a camera's pace.
// Sender threads take sequence numbers in blocks from one counter, since one thread cannot offer
// enough on loopback; each block arrives in order, blocks of different threads may overlap, which
// the receiver reorders.
#include "BenchRatio.h"
#include "session/TransmissionOp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vq::sdk;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPayload = 1400;
constexpr std::uint8_t kPt = 98;
constexpr int kPerFrame = 8;
constexpr unsigned kBlock = 32;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The system's count of datagrams it dropped for the socket (the last column of /proc/net/udp).
long socketDrops(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    std::ifstream f("/proc/net/udp");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> col;
        for (std::string c; in >> c;)
            col.push_back(c);
        if (col.size() >= 13 && col[9] == std::to_string(st.st_ino)) return std::stol(col[12]);
    }
    return -1;
}

// The threads of this process.
std::vector<long> threadIds() {
    std::vector<long> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.push_back(std::atol(e->d_name));
        closedir(d);
    }
    return ids;
}

// The one thread started since before was taken, or -1.
long startedThread(const std::vector<long>& before) {
    long found = -1;
    for (long id : threadIds())
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            if (found != -1) return -1;
            found = id;
        }
    return found;
}

// Processor time of a thread of this process, by the system's clock of that thread (its id in
// the clock number, as pthread_getcpuclockid makes it); -1 when it cannot be read.
std::int64_t threadCpuNs(long tid) {
    if (tid <= 0) return -1;
    const auto clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6);
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The processors the drains use: the reading thread (bare loop or receiver) on one, the same for
// both sides of every pair, since a shared machine's processors differ in speed from one to the
// next; the senders on the others.
struct Processors {
    int reader = -1;
    cpu_set_t others{};
    Processors() {
        cpu_set_t all;
        if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return;
        reader = sched_getcpu();
        if (reader < 0 || !CPU_ISSET(reader, &all)) return;
        others = all;
        CPU_CLR(reader, &others);
    }
    void holdReader(long tid) const {
        if (reader < 0 || tid <= 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(reader, &one);
        sched_setaffinity(static_cast<pid_t>(tid), sizeof one, &one);
    }
    void holdSender() const {
        if (reader >= 0) sched_setaffinity(0, sizeof others, &others);
    }
};
const Processors& processors() {
    static const Processors p;
    return p;
}

constexpr std::size_t kDatagram = 12 + kPayload;

// The header of the datagram of stream position s (its sequence number is s modulo 65536), and the
// private header of a frame's first packet, into a buffer whose payload is filled already.
void stamp(std::uint8_t* p, long s) {
    const bool last = s % kPerFrame == kPerFrame - 1;
    const auto seq = static_cast<std::uint16_t>(s);
    const auto ts = static_cast<std::uint32_t>(s / kPerFrame * 3600);
    p[0] = 0x80, p[1] = static_cast<std::uint8_t>((last ? 0x80 : 0) | kPt);
    p[2] = static_cast<std::uint8_t>(seq >> 8), p[3] = static_cast<std::uint8_t>(seq);
    p[4] = static_cast<std::uint8_t>(ts >> 24), p[5] = static_cast<std::uint8_t>(ts >> 16);
    p[6] = static_cast<std::uint8_t>(ts >> 8), p[7] = static_cast<std::uint8_t>(ts);
    const std::uint8_t head[12] = {0x00, 0x2B, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 1};
    std::memcpy(p + 12, head, s % kPerFrame == 0 ? 12 : 8);
}

// Sender threads offering a video stream of 8-packet frames to a port on 127.0.0.1, each
// datagram the size of a camera's, a frame's last one carrying its send time in its last bytes.
// Segmented: each block goes out as one send the system cuts into its datagrams (UDP GSO), so that
// a block reaches the socket in order, as a camera's stream does, and three threads offer more than
// either reader takes; otherwise each block is a sendmmsg, and the threads' datagrams interleave
// one by one at the socket.
struct Senders {
    std::uint16_t port;
    int threads;
    long total;
    double ratePps; // all threads together; 0: as fast as they can
    bool segmented = true;
    std::atomic<long> next{0}; // the next stream position to send

    void run() {
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([this] { send(); });
        for (auto& t : ts)
            t.join();
    }

    void send() {
        processors().holdSender();
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        int segment = static_cast<int>(kDatagram);
        const bool gso = segmented && setsockopt(fd, SOL_UDP, UDP_SEGMENT, &segment, sizeof segment) == 0;
        std::vector<std::uint8_t> block(kBlock * kDatagram, 0x5A);
        mmsghdr msgs[kBlock];
        iovec iov[kBlock];
        for (unsigned i = 0; i < kBlock; ++i) {
            iov[i] = {block.data() + i * kDatagram, kDatagram};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const double gapNs = ratePps > 0 ? 1e9 * kBlock * threads / ratePps : 0;
        double due = static_cast<double>(nowNs());
        for (long first; (first = next.fetch_add(kBlock)) < total;) {
            const unsigned n = static_cast<unsigned>(std::min<long>(kBlock, total - first));
            for (unsigned i = 0; i < n; ++i)
                stamp(block.data() + i * kDatagram, first + i);
            if (gapNs > 0) {
                due += gapNs;
                while (static_cast<double>(nowNs()) < due) {
                }
            }
            for (unsigned i = 0; i < n; ++i)
                if ((first + i) % kPerFrame == kPerFrame - 1) {
                    const std::int64_t t = nowNs();
                    std::memcpy(block.data() + (i + 1) * kDatagram - 8, &t, 8);
                }
            if (gso) {
                iovec all{block.data(), n * kDatagram};
                msghdr m{};
                m.msg_iov = &all;
                m.msg_iovlen = 1;
                // Bounded: a send the system refuses (no buffer) is tried again a few times.
                for (int tries = 0; tries < 100 && ::sendmsg(fd, &m, 0) < 0; ++tries) {
                }
                continue;
            }
            for (unsigned sent = 0; sent < n;) {
                const int r = sendmmsg(fd, msgs + sent, n - sent, 0);
                if (r > 0) sent += static_cast<unsigned>(r);
            }
        }
        close(fd);
    }
};

// The bare reference: a recvmmsg loop on an RtpOp's socket, waiting like the endpoint does. The
// fair one also has each datagram's source address read and compared, as any reader that checks
// its sender must, and copies each payload into its place in a frame of a ring as big as the
// receiver's frame list (frames of a frame's packets), as any reader that hands out whole frames
// must: the work the behaviour requires, which the receiver's figure is measured against.
struct BareLoop {
    RtpOp op;
    bool names;
    bool copies;
    std::atomic<bool> stop{false};
    std::atomic<long> got{0};
    std::uint16_t highest = 0;
    std::atomic<long> behind{0};        // datagrams that arrived after one of a later sequence number
    std::atomic<long> strangers{0};     // with names: datagrams from another address than the camera's
    std::vector<std::int64_t> markerNs; // send-to-arrival of frames' last packets
    std::thread t;

    explicit BareLoop(bool fair = false) : names(fair), copies(fair) {
        op.bindLocalAddress("127.0.0.1", 0);
        t = std::thread([this] { loop(); });
    }
    ~BareLoop() { finish(); }
    void finish() {
        stop = true;
        if (t.joinable()) t.join();
    }
    std::uint16_t port() const { return ntohs(op.getlocalPort()); }
    void loop() {
        std::vector<std::uint8_t> buf(kBlock * rtp::kMaxDatagram);
        mmsghdr msgs[kBlock];
        iovec iov[kBlock];
        sockaddr_in from[kBlock];
        for (unsigned i = 0; i < kBlock; ++i) {
            iov[i] = {buf.data() + i * rtp::kMaxDatagram, rtp::kMaxDatagram};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            if (names) msgs[i].msg_hdr.msg_name = &from[i];
        }
        const in_addr_t camera = htonl(INADDR_LOOPBACK);
        constexpr std::size_t kFrameBytes = kPerFrame * kPayload;
        std::vector<std::uint8_t> frames(copies ? TransmissionOp::kMaxQueuedFrames * kFrameBytes : 0);
        std::size_t frame = 0;
        while (!stop.load()) {
            if (names) // the system writes back each address's length
                for (unsigned i = 0; i < kBlock; ++i)
                    msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            int n = recvmmsg(op.socketFd(), msgs, kBlock, MSG_DONTWAIT, nullptr);
            if (n <= 0) {
                pollfd p{op.socketFd(), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            const std::int64_t now = nowNs();
            long late = 0, others = 0;
            for (int i = 0; i < n; ++i) {
                if (names && from[i].sin_addr.s_addr != camera) ++others;
                const std::uint8_t* d = buf.data() + i * rtp::kMaxDatagram;
                const auto seq = static_cast<std::uint16_t>(d[2] << 8 | d[3]);
                if (copies && msgs[i].msg_len > 12) {
                    // Its place in its frame by sequence number; the next frame after a marker.
                    const std::size_t n = std::min<std::size_t>(msgs[i].msg_len - 12, kPayload);
                    std::memcpy(frames.data() + frame * kFrameBytes + (seq % kPerFrame) * kPayload, d + 12, n);
                    if (d[1] & 0x80) frame = (frame + 1) % TransmissionOp::kMaxQueuedFrames;
                }
                if (got + i > 0 && static_cast<std::int16_t>(seq - highest) < 0)
                    ++late;
                else
                    highest = seq;
                if (msgs[i].msg_len == 12 + kPayload && (d[1] & 0x80)) {
                    std::int64_t sent;
                    std::memcpy(&sent, d + msgs[i].msg_len - 8, 8);
                    markerNs.push_back(now - sent);
                }
            }
            got += n;
            behind.fetch_add(late, std::memory_order_relaxed);
            strangers.fetch_add(others, std::memory_order_relaxed);
        }
    }
};

// The receiver with its thread; the camera's port is a socket that takes the probes and resend
// requests (the senders share its address, which is what the receiver checks).
// The viewer (view, on its own thread) takes the frames as the display thread does: every frame
// in the list, one after the other, then the pause of its pass (10 ms) when none is left.
struct Receiver {
    TransmissionOp rx;
    RtpOp camera;
    std::atomic<bool> stopViewer{false};
    std::atomic<long> taken{0};
    std::thread viewer;
    Receiver() {
        camera.bindLocalAddress("127.0.0.1", 0);
        rx.setLocalVideoAddress("127.0.0.1", 0);
        rx.setTargetVideoAddress("127.0.0.1", ntohs(camera.getlocalPort()));
        rx.setVideoStreamPayloadType(kPt);
        rx.startReceiveVideo();
    }
    ~Receiver() {
        stopViewer = true;
        if (viewer.joinable()) viewer.join();
        rx.endReceiveVideo();
    }
    void view() {
        processors().holdSender();
        while (!stopViewer.load()) {
            long n = 0;
            while (auto f = rx.getVideoFrame()) {
                benchmark::DoNotOptimize(f->getFrameData()[0]);
                ++n;
            }
            taken.fetch_add(n, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::uint16_t port() const { return ntohs(rx.getVideoLocalPort()); }
    int fd() { return rx.videoOp.socketFd(); }
};

// The camera's side of the resend requests: a datagram the receiver asks for again is rebuilt and
// sent to it, as a camera answers from what it sent last. (Unanswered, one drop would hold the
// receiver's walk at its gap until the give-up, every later packet waiting meanwhile.)
struct ResendingCamera {
    int fd;
    std::uint16_t receiverPort;
    const Senders& senders;
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::thread t{[this] { serve(); }};

    ~ResendingCamera() {
        stop = true;
        t.join();
    }
    void serve() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(receiverPort);
        std::vector<std::uint8_t> d(kDatagram, 0x5A);
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            std::uint8_t b[2048];
            const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
            // A resend request: control payload type, "FNAT", version 2, the number at 152.
            if (n != static_cast<ssize_t>(rtp::kResendPacketSize) || (b[1] & 0x7F) != rtp::kPayloadControl ||
                std::memcmp(b + 20, "FNAT", 4) != 0 || (b[12] << 8 | b[13]) != 2)
                continue;
            const auto seq = static_cast<std::uint16_t>(b[12 + 152] | b[12 + 153] << 8);
            // The latest stream position handed out with that number.
            const long taken = std::min(senders.next.load(), senders.total);
            const long s = taken - 1 - static_cast<long>(static_cast<std::uint16_t>(taken - 1 - seq));
            if (s < 0) continue;
            stamp(d.data(), s);
            if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++answered;
        }
    }
};

// Waits until the socket holds nothing more (bounded); returns when that was seen.
std::int64_t drained(int fd) {
    const std::int64_t end = nowNs() + 5'000'000'000;
    while (nowNs() < end) {
        int queued = 0;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0 && ioctl(fd, FIONREAD, &queued) == 0 && queued == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return nowNs();
}

constexpr long kDrainDatagrams = 150000;

// Who offers the datagrams: three segmented senders (in order within each block, more than either
// reader takes), or six sendmmsg senders whose datagrams interleave one by one (most then arrive
// behind a later one, and the receiver gives up its resends when the gaps exceed what it keeps).
struct Traffic {
    int senders;
    bool segmented;
};
constexpr Traffic kBlocks{3, true};
constexpr Traffic kInterleaved{6, false};

struct Drain {
    double rate = 0;    // datagrams taken from the socket per second
    double offered = 0; // datagrams sent per second
    long drops = 0;     // dropped by the system: the socket was full
    long behind = 0;    // taken after one of a later sequence number (bare loop)
    long strangers = 0; // from another address than the camera's (bare loop reading names)
    long resends = 0;   // resend requests the receiver sent meanwhile
    long answered = 0;  // of them, answered by the camera
    long frames = 0;    // frames the receiver built
    long taken = 0;     // of them, taken by the viewer
    int rcvbuf = 0;     // the socket's receive buffer as granted
    double cpuNs = 0;   // the draining thread's processor time per datagram taken (0: unknown)
};

enum class Reader { Bare, BareFair, Receiver };

// A socket flooded by the senders, drained by the bare loop (plain or fair) or the receiver with
// its viewer; or, with a rate, fed at that pace.
Drain drain(Reader who, Traffic traffic = kBlocks, long datagrams = kDrainDatagrams, double pacePps = 0) {
    const bool receiver = who == Reader::Receiver;
    std::unique_ptr<BareLoop> bare;
    std::unique_ptr<Receiver> real;
    int fd;
    std::uint16_t port;
    const std::vector<long> threads = threadIds();
    if (receiver) {
        real = std::make_unique<Receiver>();
        fd = real->fd(), port = real->port();
    } else {
        bare = std::make_unique<BareLoop>(who == Reader::BareFair);
        fd = bare->op.socketFd(), port = bare->port();
    }
    const long reader = startedThread(threads);
    if (real) real->viewer = std::thread([r = real.get()] { r->view(); }); // not the reader's thread
    processors().holdReader(reader);
    const long before = socketDrops(fd);
    const std::int64_t c0 = threadCpuNs(reader);
    Senders senders{port, traffic.senders, datagrams, pacePps, traffic.segmented};
    std::unique_ptr<ResendingCamera> camera;
    if (real) camera.reset(new ResendingCamera{real->camera.socketFd(), port, senders});
    const std::int64_t t0 = nowNs();
    senders.run();
    const std::int64_t sent = nowNs();
    const std::int64_t t1 = drained(fd);
    const std::int64_t c1 = threadCpuNs(reader);
    Drain d;
    if (camera) d.answered = camera->answered.load();
    d.drops = socketDrops(fd) - before;
    d.rate = static_cast<double>(datagrams - d.drops) * 1e9 / static_cast<double>(t1 - t0);
    d.offered = static_cast<double>(datagrams) * 1e9 / static_cast<double>(sent - t0);
    if (c0 >= 0 && c1 >= c0 && datagrams > d.drops)
        d.cpuNs = static_cast<double>(c1 - c0) / static_cast<double>(datagrams - d.drops);
    if (real) {
        d.resends = real->rx.stats().resendsRequested.load();
        d.frames = real->rx.stats().framesBuilt.load();
        d.taken = real->taken.load();
    } else {
        d.behind = bare->behind.load();
        d.strangers = bare->strangers.load();
    }
    d.rcvbuf = real ? static_cast<int>(real->rx.stats().receiveBufferBytes.load()) : bare->op.receiveBufferBytes();
    return d;
}

constexpr int kPairs = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// kPairs drains of each, in pairs: the ratio of each pair, its median and spread, and each side's
// median rate. Between the two sides of a pair the fair bare loop (source addresses read, each
// payload copied into a frame) drains too: the receiver beside it (ratio_fair) is the figure, the
// receiver beside the plain loop (ratio) is shown with it. A bare drain that lost nothing took all
// the senders offered: its rate is theirs, a floor of the loop's (counted as unsaturated, its ratio
// then favours the receiver). The traffic: blocks in order from three senders (the figure), or six
// senders interleaved datagram by datagram (shown beside it: the receiver's cost when most of the
// stream arrives out of order). The receiver's viewer takes its frames meanwhile.
void BM_UdpDrain(benchmark::State& state) {
    const Traffic traffic = state.range(0) != 0 ? kInterleaved : kBlocks;
    std::vector<double> ratio, bare, real, fairRate, offered, cpuRatio, bareCpu, realCpu, behind, built, taken,
        ratioFair, fairCpu;
    int unsaturated = 0, bareBuffer = 0, realBuffer = 0;
    long resends = 0, answered = 0, strangers = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            Drain b, r, fair;
            if (k % 2 == 0) {
                b = drain(Reader::Bare, traffic);
                fair = drain(Reader::BareFair, traffic);
                r = drain(Reader::Receiver, traffic);
            } else {
                r = drain(Reader::Receiver, traffic);
                fair = drain(Reader::BareFair, traffic);
                b = drain(Reader::Bare, traffic);
            }
            ratio.push_back(r.rate / std::max(b.rate, 1.0));
            ratioFair.push_back(r.rate / std::max(fair.rate, 1.0));
            fairRate.push_back(fair.rate);
            if (fair.cpuNs > 0) fairCpu.push_back(fair.cpuNs);
            strangers += fair.strangers;
            bare.push_back(b.rate);
            real.push_back(r.rate);
            offered.push_back(b.offered);
            unsaturated += b.drops == 0 ? 1 : 0;
            if (b.cpuNs > 0 && r.cpuNs > 0) {
                cpuRatio.push_back(b.cpuNs / r.cpuNs);
                bareCpu.push_back(b.cpuNs);
                realCpu.push_back(r.cpuNs);
            }
            behind.push_back(static_cast<double>(b.behind) /
                             static_cast<double>(std::max(1L, kDrainDatagrams - b.drops)));
            built.push_back(static_cast<double>(r.frames) / static_cast<double>(kDrainDatagrams / kPerFrame));
            taken.push_back(static_cast<double>(r.taken) / static_cast<double>(std::max(1L, r.frames)));
            resends += r.resends;
            answered += r.answered;
            bareBuffer = b.rcvbuf, realBuffer = r.rcvbuf;
        }
    }
    state.counters["ratio_fair"] = median(ratioFair);
    state.counters["ratio_fair_min"] = *std::min_element(ratioFair.begin(), ratioFair.end());
    state.counters["ratio_fair_max"] = *std::max_element(ratioFair.begin(), ratioFair.end());
    state.counters["ratio"] = median(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["bare/s"] = median(bare);
    state.counters["fair/s"] = median(fairRate);
    state.counters["receiver/s"] = median(real);
    state.counters["offered/s"] = median(offered);
    state.counters["bare_unsaturated"] = unsaturated;
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["bare_cpu_ns"] = median(bareCpu);
    state.counters["receiver_cpu_ns"] = median(realCpu);
    state.counters["fair_cpu_ns"] = median(fairCpu);
    state.counters["fair_strangers"] = static_cast<double>(strangers); // 0: every source was read
    // How the stream arrived (the bare loop's share of datagrams behind a later one), the share of
    // the frames sent that the receiver built, and of those the share its viewer took.
    state.counters["behind"] = median(behind);
    state.counters["frames_built"] = median(built);
    state.counters["frames_taken"] = median(taken);
    state.counters["resends"] = static_cast<double>(resends);
    state.counters["answered"] = static_cast<double>(answered);
    // The same socket setup on both sides: the buffer each was granted.
    state.counters["rcvbuf_bare"] = bareBuffer;
    state.counters["rcvbuf_receiver"] = realBuffer;
}
BENCHMARK(BM_UdpDrain)->ArgNames({"interleaved"})->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// In each pair, at 0.8 times the fair bare loop's drain rate measured right before: what the
// receiver (with its viewer) loses, and what the fair loop loses at the same pace (what the
// machine loses whoever reads), the two paced runs in alternating order. The median of the pairs,
// the worst, and the pairs in which the receiver lost nothing.
void BM_UdpPacedAtFourFifths(benchmark::State& state) {
    std::vector<double> rate, lost, lostBare;
    int clean = 0;
    long resends = 0, answered = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            const double pps = 0.8 * drain(Reader::BareFair).rate;
            const long n = static_cast<long>(pps * 0.5); // half a second of it
            Drain r, b;
            if (k % 2 == 0) {
                r = drain(Reader::Receiver, kBlocks, n, pps);
                b = drain(Reader::BareFair, kBlocks, n, pps);
            } else {
                b = drain(Reader::BareFair, kBlocks, n, pps);
                r = drain(Reader::Receiver, kBlocks, n, pps);
            }
            rate.push_back(pps);
            lost.push_back(static_cast<double>(r.drops));
            lostBare.push_back(static_cast<double>(b.drops));
            clean += r.drops == 0 ? 1 : 0;
            resends += r.resends;
            answered += r.answered;
        }
    }
    state.counters["pps"] = median(rate);
    state.counters["lost"] = median(lost);
    state.counters["lost_max"] = *std::max_element(lost.begin(), lost.end());
    state.counters["lost_bare"] = median(lostBare);
    state.counters["clean_pairs"] = clean;
    state.counters["pairs"] = static_cast<double>(lost.size());
    state.counters["resends"] = static_cast<double>(resends);
    state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_UdpPacedAtFourFifths)->Iterations(1)->UseRealTime();

// From the send of a frame's last packet to its arrival (bare) or to the frame in the viewer's
// hands (receiver), at 1000 frames a second from one sender.
void BM_UdpLatency(benchmark::State& state) {
    const bool receiver = state.range(0) != 0;
    constexpr long kFrames = 2000;
    std::vector<std::int64_t> ns;
    for (auto _ : state) {
        if (!receiver) {
            BareLoop bare;
            Senders{bare.port(), 1, kFrames * kPerFrame, 1000.0 * kPerFrame, false}.run();
            drained(bare.op.socketFd());
            bare.finish();
            ns = bare.markerNs;
        } else {
            Receiver r;
            std::atomic<bool> done{false};
            std::thread viewer([&] {
                while (!done.load()) {
                    if (auto f = r.rx.getVideoFrame()) {
                        std::int64_t sent;
                        std::memcpy(&sent, f->getFrameData() + f->frameDataLength() - 8, 8);
                        ns.push_back(nowNs() - sent);
                    } else {
                        std::this_thread::yield();
                    }
                }
            });
            Senders{r.port(), 1, kFrames * kPerFrame, 1000.0 * kPerFrame, false}.run();
            drained(r.fd());
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the last frames reach the viewer
            done = true;
            viewer.join();
        }
    }
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    state.counters["p50_us"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(ns[ns.size() * 99 / 100]) / 1000.0;
    state.counters["frames"] = static_cast<double>(ns.size());
}
BENCHMARK(BM_UdpLatency)->ArgNames({"receiver"})->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

const bool kRatios = [] {
    vqbench::figure("receiver / fair bare loop (addresses, copy into frames), drained/s (median)",
                    "BM_UdpDrain/interleaved:0/iterations:1/real_time", "ratio_fair", 0.85);
    vqbench::figure("receiver / bare recvmmsg loop, datagrams drained per second (median)",
                    "BM_UdpDrain/interleaved:0/iterations:1/real_time", "ratio", 0);
    vqbench::figure("datagrams lost by the receiver at 0.8 times the fair loop's rate (median)",
                    "BM_UdpPacedAtFourFifths/iterations:1/real_time", "lost", 0, vqbench::Better::Lower);
    vqbench::ratio("frame latency p50, receiver / bare loop's arrival of the last packet",
                   "BM_UdpLatency/receiver:1/iterations:1/real_time", "BM_UdpLatency/receiver:0/iterations:1/real_time",
                   "p50_us", 2.0, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
