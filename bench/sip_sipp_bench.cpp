// What a peer sees of the SIP stack: sipp's MESSAGE scenario against our stack answering 200
// over a loopback socket at the default T1, beside sipp against sipp in the same run (the
// ratio of the two rates), and the stack's memory under that load and under a flood of new
// transactions. Rate and length come from VQ_SIPP_BENCH_RATE (requests/s, default 5000),
// VQ_SIPP_BENCH_SECONDS (default 30) and VQ_SIPP_BENCH_FLOOD_RATE (default 1000).
#include "sip/eXosip.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

#include <benchmark/benchmark.h>
#include <foundation/Clock.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// sipp's socket buffers, as large as the stack's, so a busy machine does not lose its datagrams.
constexpr const char* kSippBuffer = "1048576";

int setting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Datagrams the kernel dropped for want of room in a receive buffer, machine-wide.
uint64_t udpReceiveDrops() {
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("Udp:", 0) != 0) continue;
        std::stringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "RcvbufErrors") return std::strtoull(value.c_str(), nullptr, 10);
    }
    return 0;
}

struct Memory {
    double heapMb = 0, rssMb = 0;
};

Memory memoryNow() {
    const struct mallinfo2 mi = mallinfo2();
    Memory m;
    m.heapMb = double(mi.uordblks + mi.hblkhd) / 1e6;
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    m.rssMb = double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
    return m;
}

// Our stack on a loopback port, on a thread of its own, answering every MESSAGE 200 as the
// SDK's event thread does. It samples its memory when the given number of requests is answered.
class StackServer {
public:
    explicit StackServer(uint64_t sampleAt) : sampleAt_(sampleAt) {
        ctx_ = eXosip_malloc();
        eXosip_init(ctx_);
        eXosip_listen_addr(ctx_, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0);
        port_ = eXosip_get_local_port(ctx_);
        base_ = memoryNow();
        thread_ = std::thread([this] { run(); });
    }
    ~StackServer() {
        stop_ = true;
        thread_.join();
        eXosip_quit(ctx_);
    }
    int port() const { return port_; }
    uint64_t answered() const { return answered_.load(); }
    Memory base() const { return base_; }
    // Memory and live transactions when sampleAt requests were answered (after join only).
    Memory sampled() const { return sample_; }
    uint64_t sampledLive() const { return sampleLive_; }
    Memory peak() const { return peak_; }
    // Longest time between two returns of the event wait while requests came, ms.
    int64_t longestTurnMs() const { return longestTurnMs_; }
    eXosip_stats_t stats() {
        eXosip_stats_t s{};
        eXosip_get_stats(ctx_, &s);
        return s;
    }

private:
    void run() {
        int64_t lastPeekMs = 0, lastEventMs = 0;
        while (!stop_) {
            eXosip_event_t* e = eXosip_event_wait(ctx_, 0, 20);
            if (e) {
                const int64_t now = vq::monotonicMs();
                if (lastEventMs && now - lastEventMs > longestTurnMs_ && now - lastEventMs < 20)
                    longestTurnMs_ = now - lastEventMs;
                lastEventMs = now;
                if (e->type == EXOSIP_MESSAGE_NEW && eXosip_message_send_answer(ctx_, e->tid, 200, nullptr) == 0 &&
                    ++answered_ == sampleAt_) {
                    sample_ = memoryNow();
                    sampleLive_ = stats().live_server_transactions;
                }
                eXosip_event_free(e);
            }
            if (vq::monotonicMs() - lastPeekMs >= 1000) {
                lastPeekMs = vq::monotonicMs();
                const Memory m = memoryNow();
                if (m.heapMb > peak_.heapMb) peak_ = m;
            }
        }
    }

    eXosip_t* ctx_ = nullptr;
    int port_ = -1;
    uint64_t sampleAt_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> answered_{0};
    Memory base_, sample_, peak_;
    uint64_t sampleLive_ = 0;
    int64_t longestTurnMs_ = 0;
    std::thread thread_;
};

struct SippResult {
    bool ran = false;
    uint64_t ok = 0, failed = 0, retransmissions = 0;
    uint64_t kernelDrops = 0; // on the whole machine meanwhile
    double seconds = 0;
    double rate() const { return seconds > 0 ? double(ok) / seconds : 0; }
};

std::string scenario(const char* name) {
    return vq::test::sourcePath(std::string("tests/peers/sipp/") + name);
}

// Reads one column of the last line of sipp's statistics file.
uint64_t column(const std::string& header, const std::string& line, const std::string& name) {
    std::vector<std::string> h, v;
    std::string x;
    for (std::stringstream hs(header); std::getline(hs, x, ';');)
        h.push_back(x);
    for (std::stringstream vs(line); std::getline(vs, x, ';');)
        v.push_back(x);
    for (size_t i = 0; i < h.size() && i < v.size(); ++i)
        if (h[i] == name) return std::strtoull(v[i].c_str(), nullptr, 10);
    return 0;
}

// sipp as caller: rate MESSAGEs a second for the given seconds to 127.0.0.1:port.
SippResult runCaller(int port, int rate, int seconds) {
    vq::test::TempDir dir("vq-sipbench");
    const std::string stats = dir.file("caller.csv");
    const int calls = rate * seconds;
    const int64_t t0 = vq::monotonicMs();
    const uint64_t drops = udpReceiveDrops();
    vq::test::ChildProcess sipp;
    vq::test::ChildProcess::Options out;
    out.output = vq::test::ChildProcess::Output::File;
    out.logPath = dir.file("caller.log");
    const std::vector<std::string> argv = {"sipp",
                                           "-sf",
                                           scenario("uac_message_load.xml"),
                                           "-i",
                                           "127.0.0.1",
                                           "-p",
                                           std::to_string(vq::test::freeUdpPort()),
                                           "-r",
                                           std::to_string(rate),
                                           "-m",
                                           std::to_string(calls),
                                           "-nostdin",
                                           "-buff_size",
                                           kSippBuffer,
                                           "-trace_stat",
                                           "-stf",
                                           stats,
                                           "-fd",
                                           "1",
                                           "-timeout",
                                           std::to_string(seconds + 60) + "s",
                                           "127.0.0.1:" + std::to_string(port)};
    SippResult r;
    if (!sipp.start(argv, out)) return r;
    const int status = sipp.wait((seconds + 90) * 1000);
    if (status != 0) {
        // What sipp said goes with the failure.
        const std::string log = sipp.output();
        std::printf("sipp ended with %d:\n%s\n", status, log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
    }
    if (status < 0) return r;
    r.seconds = double(vq::monotonicMs() - t0) / 1000.0;
    r.kernelDrops = udpReceiveDrops() - drops;
    std::ifstream in(stats);
    std::string header, line, last;
    std::getline(in, header);
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    if (last.empty()) return r;
    r.ran = true;
    r.ok = column(header, last, "SuccessfulCall(C)");
    r.failed = column(header, last, "FailedCall(C)");
    r.retransmissions = column(header, last, "Retransmissions(C)");
    return r;
}

bool gFailed = false; // the program's exit status: a run that could not measure fails

void fail(benchmark::State& st, const char* why) {
    gFailed = true;
    st.SkipWithError(why);
}

void report(benchmark::State& st, const char* who, const SippResult& r) {
    std::printf("%s: %llu answered in %.1f s = %.0f/s, %llu failed, %llu retransmissions (%llu datagrams dropped "
                "by the kernel meanwhile)\n",
                who, (unsigned long long)r.ok, r.seconds, r.rate(), (unsigned long long)r.failed,
                (unsigned long long)r.retransmissions, (unsigned long long)r.kernelDrops);
    if (!r.ran) fail(st, "sipp gave no statistics");
}

// sipp answering every MESSAGE 200 on a free loopback port until stopped.
std::unique_ptr<vq::test::ChildProcess> answeringSipp(int& port, const vq::test::TempDir& dir) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = vq::test::freeUdpPort();
        auto p = std::make_unique<vq::test::ChildProcess>();
        vq::test::ChildProcess::Options out;
        out.output = vq::test::ChildProcess::Output::File;
        out.logPath = dir.file("answering.log");
        if (p->start({"sipp", "-sf", scenario("uas_message_load.xml"), "-i", "127.0.0.1", "-p", std::to_string(port),
                      "-nostdin", "-buff_size", kSippBuffer},
                     out) &&
            p->waitUdpBound(uint16_t(port), 5000))
            return p;
    }
    return nullptr;
}

void SippMessageLoad(benchmark::State& st) {
    const int rate = setting("VQ_SIPP_BENCH_RATE", 5000);
    const int seconds = setting("VQ_SIPP_BENCH_SECONDS", 30);
    const uint64_t sampleAt = std::min<uint64_t>(100000, uint64_t(rate) * seconds);
    for (auto _ : st) {
        // Reference: sipp against sipp.
        SippResult ref;
        {
            vq::test::TempDir dir("vq-sipbench");
            int port = 0;
            auto uas = answeringSipp(port, dir);
            if (!uas) {
                fail(st, "sipp as answering peer did not start");
                return;
            }
            ref = runCaller(port, rate, seconds);
        }
        report(st, "sipp against sipp", ref);
        // Our stack, answering on its thread.
        StackServer server(sampleAt);
        const SippResult ours = runCaller(server.port(), rate, seconds);
        report(st, "sipp against the stack", ours);
        const eXosip_stats_t s = server.stats();
        const double ratio = ref.rate() > 0 ? ours.rate() / ref.rate() : 0;
        const Memory base = server.base(), at = server.sampled();
        const double perTx = server.sampledLive() ? (at.heapMb - base.heapMb) * 1e6 / double(server.sampledLive()) : 0;
        std::printf("ratio (stack / sipp): %.2f\n", ratio);
        std::printf("after %llu transactions: heap %.1f MB, RSS %.1f MB (at start %.1f MB, %.1f MB), %llu live, "
                    "%.0f bytes of heap per live transaction\n",
                    (unsigned long long)sampleAt, at.heapMb, at.rssMb, base.heapMb, base.rssMb,
                    (unsigned long long)server.sampledLive(), perTx);
        std::printf("stack: %llu in, %llu out, %llu retransmissions absorbed, %llu sent again, %llu refused, longest "
                    "turn %lld ms\n",
                    s.datagrams_in, s.datagrams_out, s.retransmissions_received, s.retransmissions_sent, s.refused_503,
                    (long long)server.longestTurnMs());
        st.counters["stack_per_s"] = ours.rate();
        st.counters["sipp_per_s"] = ref.rate();
        st.counters["ratio"] = ratio;
        st.counters["failed"] = double(ours.failed);
        st.counters["retransmissions"] = double(ours.retransmissions);
        st.counters["heap_MB"] = at.heapMb;
        st.counters["rss_MB"] = at.rssMb;
        st.counters["heap_B_per_live_tx"] = perTx;
    }
}

// A flood of new transactions: every request lives 64*T1 after its answer, so the flood's rate
// times 32 s of transactions are alive at its end; the heap they hold is the stack's bound.
void SippMessageFlood(benchmark::State& st) {
    const int rate = setting("VQ_SIPP_BENCH_FLOOD_RATE", 1000);
    const int seconds = setting("VQ_SIPP_BENCH_SECONDS", 30);
    for (auto _ : st) {
        StackServer server(uint64_t(rate) * seconds);
        const SippResult r = runCaller(server.port(), rate, seconds);
        report(st, "flood", r);
        const Memory base = server.base(), end = server.sampled(), peak = server.peak();
        std::printf("flood of %d/s for %d s: heap %.1f MB at its end (%.1f MB at start, peak %.1f MB), RSS %.1f MB, "
                    "%llu live transactions\n",
                    rate, seconds, end.heapMb, base.heapMb, std::max(peak.heapMb, end.heapMb), end.rssMb,
                    (unsigned long long)server.sampledLive());
        st.counters["heap_MB"] = end.heapMb;
        st.counters["heap_peak_MB"] = std::max(peak.heapMb, end.heapMb);
        st.counters["live_tx"] = double(server.sampledLive());
        st.counters["failed"] = double(r.failed);
    }
}

} // namespace

BENCHMARK(SippMessageLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(SippMessageFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}
