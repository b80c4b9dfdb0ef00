// The sound player's pass driven directly over 10 minutes of simulated ticks with jittered frame
// arrival, beside the ideal clock on the same arrivals; and talk packet intervals on the real
// clock beside the ideal 128 ms.
#include "BenchRatio.h"

#include "engine/ALawCodec.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"
#include "rtpcore/RtpCore.h"
#include "sound/SoundSwitches.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::atomic<DWORD> gNow{1000};
DWORD BenchClock() {
    return gNow.load();
}

constexpr int kFrameMs = 20;
constexpr int kFrameBytes = 160; // A-law bytes: 20 ms at 8000 Hz
constexpr int kRunMs = 10 * 60 * 1000;

// Frame k arrives at k * 20 ms plus a jitter of up to jitterMs, never before the one ahead.
std::vector<DWORD> Arrivals(int jitterMs, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(0, jitterMs);
    std::vector<DWORD> a(kRunMs / kFrameMs);
    DWORD last = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        last = std::max<DWORD>(last, DWORD(k * kFrameMs + jitter(rng)));
        a[k] = last;
    }
    return a;
}

// The ideal clock: frame k plays at a fixed slot, 20 ms apart, with the player's budget: the
// 4096 bytes (256 ms) of silence it starts with less the 2048 bytes (64 ms) it keeps ahead, less
// one pass. A frame that arrives after its slot leaves 20 ms of silence; nothing shifts.
int IdealLateFrames(const std::vector<DWORD>& arrivals) {
    const DWORD budget = 256 - 64 - kPlayPassMs;
    int late = 0;
    for (size_t k = 0; k < arrivals.size(); ++k)
        late += arrivals[k] > budget + k * kFrameMs;
    return late;
}

// A code per frame, 100 in turn, so that the order of what played shows.
uint8_t CodeOf(size_t k) {
    return uint8_t(0x80 + k % 100);
}

void BM_PlayerPassJitteredArrival(benchmark::State& state) {
    const int jitterMs = int(state.range(0));
    const auto arrivals = Arrivals(jitterMs, 38);
    vq::sound::SetSoundDevice({});
    vq::sound::SetNullDeviceClock(BenchClock);
    // What played, as runs of one frame's level.
    std::vector<int16_t> levels(100);
    for (size_t i = 0; i < 100; ++i) {
        const uint8_t c = CodeOf(i);
        DecodeALaw(&c, &levels[i], 1);
    }
    // Silence counts only between two frames (not the lead before the first, not the end after
    // the last); each such stretch of silence is one underrun.
    size_t silenceSamples = 0, pendingSilence = 0, gaps = 0, playedFrames = 0, stale = 0;
    int16_t current = 0;
    vq::sound::SetPlaybackTap([&](const uint8_t* d, size_t n) {
        for (size_t i = 0; i + 1 < n; i += 2) {
            int16_t s;
            std::memcpy(&s, d + i, 2);
            if (s == 0) {
                pendingSilence += playedFrames > 0;
                current = 0;
                continue;
            }
            if (s == current) continue;
            current = s;
            if (pendingSilence) {
                silenceSamples += pendingSilence;
                pendingSilence = 0;
                ++gaps;
            }
            if (s == levels[playedFrames % 100])
                ++playedFrames;
            else
                ++stale; // a level out of turn: old audio again, or a frame skipped
        }
    });
    HWND window = W32CreateWindowHandle();
    uint64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        silenceSamples = pendingSilence = gaps = playedFrames = stale = 0;
        current = 0;
        FifoList* list = ListCreate();
        FifoList* recording = ListCreate();
        auto* player = new CDirectSoundPlayer;
        if (!player->Create(window) || !player->CreatePlayBuffer()) std::abort();
        player->SetClock(BenchClock);
        player->SetAudioLists(&list, &recording);
        const DWORD t0 = gNow.load();
        player->PreparePlayback();
        state.ResumeTiming();
        size_t next = 0;
        for (int ms = 0; ms <= kRunMs + 1000; ms += int(kPlayPassMs)) {
            gNow = t0 + DWORD(ms);
            while (next < arrivals.size() && arrivals[next] <= DWORD(ms)) {
                void* data = std::malloc(kFrameBytes);
                std::memset(data, CodeOf(next), kFrameBytes);
                ListAppendEx(list, data, kFrameBytes, gNow.load(), 0);
                ++next;
            }
            player->PlayPass();
            ++passes;
        }
        state.PauseTiming();
        player->Stop();
        delete player;
        ListClear(list);
        ListClear(recording);
        CloseHandle(list->mutex);
        CloseHandle(recording->mutex);
        std::free(list);
        std::free(recording);
        state.ResumeTiming();
    }
    DestroyWindow(window);
    vq::sound::SetPlaybackTap(nullptr);
    vq::sound::SetNullDeviceClock(nullptr);
    state.counters["frames"] = double(arrivals.size());
    state.counters["played_frames"] = double(playedFrames);
    state.counters["stale_or_skipped"] = double(stale);
    state.counters["silence_ms"] = double(silenceSamples) / 8.0;
    const int late = IdealLateFrames(arrivals);
    state.counters["ideal_silence_ms"] = late * double(kFrameMs);
    state.counters["late_frames"] = late;
    state.counters["underruns"] = double(gaps);
    // Silence only where frames came late: underruns on a trace without a late frame.
    state.counters["underruns_unexplained"] = late == 0 ? double(gaps) : 0.0;
    state.counters["passes_per_s"] = benchmark::Counter(double(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerPassJitteredArrival)->Arg(10)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Talk on the null device and the real clock: the intervals at which packets reach a loopback
// camera, beside the ideal 128 ms of a 2048-byte block at 16000 bytes/s.
void BM_TalkPacketIntervals(benchmark::State& state) {
    vq::sound::SetSoundDevice({});
    vq::sound::SetNullDeviceClock(nullptr);
    vq::sound::SetCaptureSource(vq::sound::ToneSource(1000, 8000, 8000));
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) std::abort();
    const SOCKET camera = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof at; // WinSock's forms: the engine's headers name them
    if (bind(camera, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        getsockname(camera, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        std::abort();
    RTPSESSION session = InitRTPsession();
    if (CreateRTPsession(session, 1.0 / 8000, 0) != 0) std::abort();
    SessionStateRecord* states = static_cast<SessionStateRecord*>(std::calloc(1, sizeof(SessionStateRecord)));
    states->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    states->audioSession = session;
    states->sessionId = 1;
    CopyText(states->audioAddress, "127.0.0.1");
    states->audioPort = ntohs(at.sin_port);
    const int packets = int(state.range(0));
    double meanMs = 0, worstMs = 0;
    for (auto _ : state) {
        CDirectSoundCapture capture;
        if (!capture.Create()) std::abort();
        capture.SetSessionStates(states);
        if (capture.EnableTalk(true) != 0) std::abort();
        std::vector<double> arrivals;
        char buffer[2048];
        pollfd p{camera, POLLIN, 0};
        while (int(arrivals.size()) < packets + 1 && poll(&p, 1, 2000) == 1) {
            if (recv(camera, buffer, sizeof buffer, 0) == kTalkPacketBytes)
                arrivals.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
                        .count());
        }
        capture.EnableTalk(false);
        if (int(arrivals.size()) < packets + 1) {
            state.SkipWithError("talk packets stopped coming");
            break;
        }
        meanMs = (arrivals.back() - arrivals.front()) / packets;
        worstMs = 0;
        for (size_t i = 1; i < arrivals.size(); ++i)
            worstMs = std::max(worstMs, std::fabs(arrivals[i] - arrivals[i - 1] - 128.0));
    }
    state.counters["mean_interval_ms"] = meanMs;
    state.counters["ideal_interval_ms"] = 128.0;
    state.counters["worst_deviation_ms"] = worstMs;
    UnInitRTPsession(session);
    CloseHandle(states->mutex);
    std::free(states);
    closesocket(camera);
    WSACleanup();
    vq::sound::SetCaptureSource(nullptr);
}
BENCHMARK(BM_TalkPacketIntervals)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

const bool kFigures = [] {
    for (const char* run :
         {"BM_PlayerPassJitteredArrival/10/iterations:1", "BM_PlayerPassJitteredArrival/60/iterations:1",
          "BM_PlayerPassJitteredArrival/200/iterations:1"}) {
        vqbench::figure(std::string(run) + ": stale or skipped frames", run, "stale_or_skipped", 0,
                        vqbench::Better::Lower);
        vqbench::figure(std::string(run) + ": underruns without a late frame", run, "underruns_unexplained", 0,
                        vqbench::Better::Lower);
    }
    vqbench::figure("talk: mean packet interval (ms), ideal 128", "BM_TalkPacketIntervals/16/iterations:1",
                    "mean_interval_ms", 130, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
