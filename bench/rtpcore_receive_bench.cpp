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
    RtpCoreReceiver ours;
    BareReceiver bare;
    compareReceivers(state, ours, bare, "ours", "bare");
}

// 0 stands for the burst.
BENCHMARK(BM_RtpCoreReceive)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Arg(0)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
