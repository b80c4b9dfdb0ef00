// RtpCore's receive path as the video thread uses it (10 ms waits, 0 while data flows, every
// source drained, every packet deleted) beside a bare recvmmsg loop on a socket of the same buffer
// size, on the same loopback traffic in the same run: 1400-byte payloads at 2, 8 and 32 Mbit/s and
// a 150 KB burst. Reports packets per second of each, their ratio and the packets each lost.
#include "RtpTraffic.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace rtpbench;

struct BareReceiver {
    BareReceiver() : buffers(32, std::vector<std::uint8_t>(2048)) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~BareReceiver() { close(fd); }
    int pass() {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
        int total = 0;
        for (int batch = 0; batch < 64; ++batch) {
            mmsghdr m[32];
            iovec v[32];
            sockaddr_in from[32];
            for (int i = 0; i < 32; ++i) {
                v[i] = {buffers[static_cast<std::size_t>(i)].data(), 2048};
                m[i].msg_hdr = {};
                m[i].msg_hdr.msg_name = &from[i];
                m[i].msg_hdr.msg_namelen = sizeof from[i];
                m[i].msg_hdr.msg_iov = &v[i];
                m[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(fd, m, 32, MSG_DONTWAIT, nullptr);
            if (n <= 0) break;
            total += n;
            if (n < 32) break;
        }
        return total;
    }
    int fd;
    std::uint16_t port = 0;
    std::vector<std::vector<std::uint8_t>> buffers;
};

void BM_RtpCoreReceive(benchmark::State& state) {
    const double mbits = static_cast<double>(state.range(0));
    const Traffic t = traffic(mbits);
    RtpCoreReceiver ours;
    BareReceiver bare;
    double oursPackets = 0, oursSeconds = 0, barePackets = 0, bareSeconds = 0;
    int oursLost = 0, bareLost = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == oursFirst) {
                const Result r = run(ours.port, t, [&] { return ours.pass(); });
                oursPackets += r.received;
                oursSeconds += r.seconds;
                oursLost += t.packets - r.received;
            } else {
                const Result r = run(bare.port, t, [&] { return bare.pass(); });
                barePackets += r.received;
                bareSeconds += r.seconds;
                bareLost += t.packets - r.received;
            }
        }
        oursFirst = !oursFirst;
    }
    const double oursPps = oursSeconds > 0 ? oursPackets / oursSeconds : 0;
    const double barePps = bareSeconds > 0 ? barePackets / bareSeconds : 0;
    state.counters["ours_pps"] = oursPps;
    state.counters["bare_pps"] = barePps;
    state.counters["ratio_to_bare"] = barePps > 0 ? oursPps / barePps : 0;
    state.counters["ours_lost"] = oursLost;
    state.counters["bare_lost"] = bareLost;
    state.SetLabel(mbits > 0 ? std::to_string(static_cast<int>(mbits)) + " Mbit/s" : "150 KB burst");
}

// 0 stands for the burst.
BENCHMARK(BM_RtpCoreReceive)->Arg(2)->Arg(8)->Arg(32)->Arg(0)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
