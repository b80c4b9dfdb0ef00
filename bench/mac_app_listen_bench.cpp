// Listening over ten simulated minutes of jittered packet arrival: the camera's 1,024-byte A-law
// packets go over loopback to the stream's receiver, the live view's audio thread files them into
// its audio buffer, and the output queue plays on the null device, whose clock the run moves.
// Counted on what the device played: zero buffers between the first packet and the last, beside
// the ideal clock on the same arrivals, and blocks played out of turn (again, or skipped).
#include "BenchRatio.h"
#include "app/video/VideoAudio.h"
#include "media/Audio.h"
#include "session/TransmissionOp.h"
#include "sound/AudioQueue.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kPacketMs = 128; // 1,024 A-law samples at 8,000 Hz
constexpr uint32_t kPacketBytes = 1024;
// Ten minutes; VQ_LISTEN_BENCH_MINUTES shortens the smoke run.
const uint32_t kRunMs = [] {
    const char* m = std::getenv("VQ_LISTEN_BENCH_MINUTES");
    const int minutes = m ? std::atoi(m) : 10;
    return uint32_t(std::clamp(minutes, 1, 10)) * 60 * 1000;
}();
constexpr uint32_t kStepMs = 32;   // the device clock moves by this much at a time
constexpr uint32_t kCodes = 100;   // a level per packet, in turn, so that the order of what played shows
constexpr int kWaitLimitMs = 5000; // a step that does not complete in this much real time ends the run

std::atomic<uint32_t> gNowMs{1000};
uint32_t benchClock() {
    return gNowMs.load();
}

// Packet k leaves at k * 128 ms and arrives up to jitterMs later, never before the one ahead.
std::vector<uint32_t> arrivals(uint32_t jitterMs, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> jitter(0, jitterMs);
    std::vector<uint32_t> a(kRunMs / kPacketMs);
    uint32_t last = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        last = std::max<uint32_t>(last, uint32_t(k) * kPacketMs + jitter(rng));
        a[k] = last;
    }
    return a;
}

// A packet arriving at a is on hand from the end of the step it falls in.
uint32_t onHand(uint32_t a) {
    return (a + kStepMs - 1) / kStepMs * kStepMs;
}

// The ideal clock with the listener's budget: the two buffers of zeros it starts with, each
// refilled as it ends. Packet k has slot k + 2 (from 256 ms on), filled when the buffer ahead of
// it ends, at (k + 1) * 128 ms; a packet not on hand by then leaves a zero buffer and nothing
// shifts.
int idealZeroBuffers(const std::vector<uint32_t>& a) {
    int late = 0;
    for (size_t k = 0; k < a.size(); ++k)
        late += onHand(a[k]) > onHand(uint32_t(k + 1) * kPacketMs);
    return late;
}

uint8_t codeOf(size_t k) {
    return uint8_t(0x80 + k % kCodes);
}

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

void BM_ListenJitteredArrival(benchmark::State& state) {
    const uint32_t jitterMs = uint32_t(state.range(0));
    const auto arrive = arrivals(jitterMs, 71);
    vq::sound::SetSoundDevice({});
    vq::sound::SetNullDeviceClock(benchClock);
    std::vector<int16_t> levels(kCodes);
    for (size_t i = 0; i < kCodes; ++i) {
        const uint8_t c = codeOf(i);
        ALawDecode(&c, 1, &levels[i]);
    }
    int16_t zeroLevel = 0;
    {
        const uint8_t z = 0;
        ALawDecode(&z, 1, &zeroLevel);
    }
    // What played: samples of a packet's level, of the zero byte, or the device's own silence.
    // Zero samples count only between two packets; a packet's samples in turn, 1,024 each.
    size_t played = 0, outOfTurn = 0, zeroSamples = 0, pendingZero = 0, runSamples = 0, shortBlocks = 0;
    int16_t current = 1;
    vq::sound::SetPlaybackTap([&](const uint8_t* d, size_t n) {
        for (size_t i = 0; i + 1 < n; i += 2) {
            int16_t s;
            std::memcpy(&s, d + i, 2);
            if (s == zeroLevel || s == 0) {
                pendingZero += played > 0;
                continue;
            }
            if (s == current && pendingZero == 0) {
                ++runSamples;
                continue;
            }
            if (played > 0 && runSamples != kPacketBytes) ++shortBlocks;
            zeroSamples += pendingZero;
            pendingZero = 0;
            current = s;
            runSamples = 1;
            if (s == levels[played % kCodes])
                ++played;
            else
                ++outOfTurn;
        }
    });

    const int camera = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in cameraAt{};
    cameraAt.sin_family = AF_INET;
    cameraAt.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cameraAtLen = sizeof cameraAt;
    if (camera < 0 || ::bind(camera, reinterpret_cast<sockaddr*>(&cameraAt), sizeof cameraAt) != 0 ||
        ::getsockname(camera, reinterpret_cast<sockaddr*>(&cameraAt), &cameraAtLen) != 0)
        std::abort();
    std::vector<uint8_t> packet(12 + kPacketBytes);
    packet[0] = 0x80;
    packet[1] = 8;
    uint64_t silentSamples = 0;
    bool stalled = false;
    for (auto _ : state) {
        state.PauseTiming();
        played = outOfTurn = zeroSamples = pendingZero = runSamples = shortBlocks = 0;
        current = 1;
        auto receiver = std::make_shared<vq::sdk::TransmissionOp>();
        // The receiver takes audio only from the camera's address.
        if (!receiver->setLocalAudioAddress("127.0.0.1", 0) ||
            !receiver->setTargetAudioAddress("127.0.0.1", ntohs(cameraAt.sin_port)))
            std::abort();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = receiver->getAudioLocalPort();
        auto path = std::make_shared<vq::app::AudioPath>();
        path->audioThreadShouldRun = true;
        path->audioThreadIsPlay = true;
        auto queue =
            vq::sound::AudioOutputQueue::create([path](vq::sound::AudioOutputQueue& q, vq::sound::AudioQueueBuffer* b) {
                vq::app::audioOutputCallback(path.get(), &q, b);
            });
        if (!queue) std::abort();
        for (int i = 0; i < vq::app::kPlayQueueBuffers; ++i) {
            vq::sound::AudioQueueBuffer* b = queue->allocateBuffer(vq::app::kAudioQueueBufferBytes);
            b->audioDataByteSize = vq::app::kAudioQueueBufferBytes;
            queue->enqueueBuffer(b);
        }
        std::thread audioThread(vq::app::audioReceiveThread, path, receiver);
        const uint32_t t0 = gNowMs.load();
        if (!queue->start()) std::abort();
        state.ResumeTiming();

        size_t next = 0;
        const uint32_t endMs = kRunMs + 2000; // what waits plays out
        for (uint32_t ms = kStepMs; ms <= endMs && !stalled; ms += kStepMs) {
            // What arrived in this step reaches the audio buffer before the clock passes it.
            size_t sent = next;
            while (sent < arrive.size() && arrive[sent] <= ms) {
                packet[2] = uint8_t(sent >> 8);
                packet[3] = uint8_t(sent);
                std::memset(packet.data() + 12, codeOf(sent), kPacketBytes);
                if (::sendto(camera, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
                    ssize_t(packet.size()))
                    std::abort();
                ++sent;
            }
            if (sent > next && !waitFor([&] { return path->packetsReceived.load() >= sent; })) stalled = true;
            next = sent;
            gNowMs = t0 + ms;
            const uint64_t due = uint64_t(ms) * vq::sound::kALawSampleRate / 1000;
            if (!waitFor([&] {
                    const auto c = queue->counts();
                    return c.bytesPlayed + c.silentSamples >= due;
                }))
                stalled = true;
        }
        state.PauseTiming();
        silentSamples = queue->counts().silentSamples;
        queue->stop();
        path->audioThreadShouldRun = false;
        audioThread.join();
        if (path->packetsDropped.load() != 0) ++outOfTurn;
        state.ResumeTiming();
    }
    ::close(camera);
    vq::sound::SetPlaybackTap(nullptr);
    vq::sound::SetNullDeviceClock(nullptr);
    if (stalled) state.SkipWithError("the audio thread or the device stopped moving");
    if (played > 0 && runSamples != kPacketBytes) ++shortBlocks;
    state.counters["packets"] = double(arrive.size());
    state.counters["played"] = double(played);
    state.counters["out_of_turn"] = double(outOfTurn);
    state.counters["part_blocks"] = double(shortBlocks);
    state.counters["zero_buffers"] = double(zeroSamples) / kPacketBytes;
    state.counters["ideal_zero_buffers"] = idealZeroBuffers(arrive);
    state.counters["device_silence_ms"] = double(silentSamples) / 8.0;
    state.counters["simulated_s_per_s"] =
        benchmark::Counter(double(kRunMs + 2000) / 1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListenJitteredArrival)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const bool kFigures = [] {
    for (const char* run : {"BM_ListenJitteredArrival/100/iterations:1/real_time",
                            "BM_ListenJitteredArrival/400/iterations:1/real_time"}) {
        vqbench::figure(std::string(run) + ": zero buffers played", run, "zero_buffers", 0, vqbench::Better::Higher);
        vqbench::figure(std::string(run) + ": zero buffers on the ideal clock", run, "ideal_zero_buffers", 0,
                        vqbench::Better::Higher);
        vqbench::figure(std::string(run) + ": blocks out of turn (played twice or skipped)", run, "out_of_turn", 0,
                        vqbench::Better::Lower);
        vqbench::figure(std::string(run) + ": blocks played other than whole and once", run, "part_blocks", 0,
                        vqbench::Better::Lower);
    }
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
