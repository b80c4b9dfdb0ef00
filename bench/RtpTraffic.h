// Paced loopback RTP traffic for the receive benchmarks, and RtpCore's bare drain loop as the
// video thread drives it (10 ms waits, 0 while data flows, every source drained, every packet
// deleted): 1400-byte payloads of one source (SSRC 0x3C5A7E01, payload type 96, a marker on every
// eighth packet) at a bit rate, or a 150 KB burst; and the run that sets two receivers against
// each other on it.
#pragma once

#include "rtpcore/RtpCore.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace rtpbench {

constexpr std::uint32_t kTrafficSsrc = 0x3C5A7E01;
constexpr int kTrafficPayloadType = 96;

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPayload = 1400;
constexpr double kRunSec = 0.25;      // of paced traffic per run
constexpr int kDrainAfterMs = 300;    // a receiver gives up this long after the last send
constexpr int kBufferBytes = 4 << 20; // both receivers ask for this socket buffer

struct Traffic {
    int packets;
    std::chrono::nanoseconds gap; // 0: a burst
};

inline Traffic traffic(double mbits) {
    if (mbits <= 0) return {static_cast<int>((150 * 1024 + kPayload - 1) / kPayload), std::chrono::nanoseconds(0)};
    const double pps = mbits * 1e6 / 8 / kPayload;
    return {static_cast<int>(pps * kRunSec), std::chrono::nanoseconds(static_cast<long long>(1e9 / pps))};
}

// Sends the traffic to port as video RTP packets of one source.
inline void send(std::uint16_t port, const Traffic& t, std::atomic<bool>* done, Clock::time_point* first) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::vector<std::uint8_t> d(12 + kPayload, 0x5A);
    d[0] = 0x80;
    d[1] = 96;
    std::memcpy(&d[8], "\x3c\x5a\x7e\x01", 4);
    const auto start = Clock::now();
    *first = start;
    for (int i = 0; i < t.packets; ++i) {
        if (t.gap.count() > 0) std::this_thread::sleep_until(start + i * t.gap);
        d[2] = static_cast<std::uint8_t>(i >> 8);
        d[3] = static_cast<std::uint8_t>(i);
        d[1] = static_cast<std::uint8_t>(96 | ((i % 8 == 7) ? 0x80 : 0));
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
    done->store(true);
}

struct Result {
    int received = 0;
    double seconds = 0;
};

// Runs the sender against a receiver loop; receive() reads once (with its own wait) and returns
// how many packets it took.
template <typename Receive> Result run(std::uint16_t port, const Traffic& t, Receive&& receive) {
    std::atomic<bool> done{false};
    Clock::time_point first{};
    std::thread sender(send, port, t, &done, &first);
    Result r;
    Clock::time_point last = Clock::now(), doneAt{};
    bool sawDone = false;
    for (int pass = 0; pass < 1000000 && r.received < t.packets; ++pass) {
        const int n = receive();
        if (n > 0) {
            r.received += n;
            last = Clock::now();
        }
        if (done.load() && !sawDone) {
            sawDone = true;
            doneAt = Clock::now();
        }
        if (sawDone && Clock::now() - doneAt > std::chrono::milliseconds(kDrainAfterMs)) break;
    }
    sender.join();
    r.seconds = std::chrono::duration<double>(last - first).count();
    return r;
}

// One benchmark run of two receivers on the traffic of state.range(0) Mbit/s (0: the burst), in
// turn, the one going first swapped every iteration. Sets the counters <ours>_pps,
// <reference>_pps, ratio_to_<reference>, <ours>_lost and <reference>_lost, and the label.
template <typename Ours, typename Reference>
void compareReceivers(benchmark::State& state, Ours& ours, Reference& reference, const std::string& oursName,
                      const std::string& referenceName) {
    const double mbits = static_cast<double>(state.range(0));
    const Traffic t = traffic(mbits);
    double oursPackets = 0, oursSeconds = 0, refPackets = 0, refSeconds = 0;
    int oursLost = 0, refLost = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == oursFirst) {
                const Result r = run(ours.port, t, [&] { return ours.pass(); });
                oursPackets += r.received;
                oursSeconds += r.seconds;
                oursLost += t.packets - r.received;
            } else {
                const Result r = run(reference.port, t, [&] { return reference.pass(); });
                refPackets += r.received;
                refSeconds += r.seconds;
                refLost += t.packets - r.received;
            }
        }
        oursFirst = !oursFirst;
    }
    const double oursPps = oursSeconds > 0 ? oursPackets / oursSeconds : 0;
    const double refPps = refSeconds > 0 ? refPackets / refSeconds : 0;
    state.counters[oursName + "_pps"] = oursPps;
    state.counters[referenceName + "_pps"] = refPps;
    state.counters["ratio_to_" + referenceName] = refPps > 0 ? oursPps / refPps : 0;
    state.counters[oursName + "_lost"] = oursLost;
    state.counters[referenceName + "_lost"] = refLost;
    state.SetLabel(mbits > 0 ? std::to_string(static_cast<int>(mbits)) + " Mbit/s" : "150 KB burst");
}

struct RtpCoreReceiver {
    RtpCoreReceiver() {
        ConfigureMaxRecvPacketListInSystem(1536);
        session = InitRTPsessionEx();
        ConfigureRTPSessionOptionEx(session, 1);
        CreateRTPsession(session, 1.0 / 90000, 0);
        sockaddr_in a{};
        socklen_t l = sizeof a;
        getsockname(GetRTPSocketEx(session), reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~RtpCoreReceiver() { UnInitRTPsessionEx(session); }
    // One pass of the video thread's loop.
    int pass() {
        WaitForIncomingDataNotification(session, waitMs);
        int n = 0;
        BeginRTPDataAccess(session);
        for (int more = GotoFirstRTPSourceWithDataEx(session); more; more = GotoNextRTPSourceWithDataEx(session)) {
            waitMs = 0;
            for (RTPPACKET p = GetNextRTPPacketEx(session); p; p = GetNextRTPPacketEx(session)) {
                benchmark::DoNotOptimize(GetRTPPayloadData(p));
                benchmark::DoNotOptimize(GetRTPRecvSequenceNumber(p));
                DeleteRTPPacket(session, p);
                ++n;
            }
        }
        EndRTPDataAccess(session);
        if (n == 0) waitMs = 10;
        return n;
    }
    RTPSESSION session;
    std::uint16_t port = 0;
    std::uint32_t waitMs = 10;
};

} // namespace rtpbench
