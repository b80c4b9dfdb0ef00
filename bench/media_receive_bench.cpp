// Video packets through filing, reordering and frame assembly, fed in-process, beside memcpy of the
// same bytes; and the cost of decrypting one packet header with the key set once.
#include "session/StreamSecurity.h"
#include "session/VideoRtpAssembler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace vq::sdk;

namespace {

constexpr std::size_t kPayload = 1400;
constexpr int kFrames = 200;
constexpr int kPacketsPerFrame = 8;

struct Packet {
    std::vector<std::uint8_t> payload;
    std::uint16_t seq;
    std::uint32_t ts;
    bool marker;
};

// The packets in arrival order: a lost packet comes back (as a resend answer) four packets later.
std::vector<Packet> makeStream(int lossPercent) {
    std::vector<Packet> inOrder;
    std::uint16_t seq = 65000; // crosses the wrap
    for (int f = 0; f < kFrames; ++f)
        for (int p = 0; p < kPacketsPerFrame; ++p) {
            Packet k{std::vector<std::uint8_t>(kPayload, static_cast<std::uint8_t>(p)), seq++,
                     static_cast<std::uint32_t>(f * 3600), p == kPacketsPerFrame - 1};
            if (p == 0) std::memcpy(k.payload.data(), "\x00\x2b\x00\x00\x00\x00\x20\x00\x00\x00\x00\x01", 12);
            inOrder.push_back(std::move(k));
        }
    std::mt19937 rng(5);
    std::vector<Packet> out;
    std::vector<std::pair<std::size_t, Packet>> late;
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        // The first packet of the stream is never lost: the receiver starts there.
        if (i > 0 && static_cast<int>(rng() % 100) < lossPercent) {
            late.emplace_back(i + 4, inOrder[i]);
        } else {
            out.push_back(inOrder[i]);
        }
        for (auto it = late.begin(); it != late.end();)
            if (it->first <= i) {
                out.push_back(it->second);
                it = late.erase(it);
            } else {
                ++it;
            }
    }
    for (auto& l : late)
        out.push_back(l.second);
    return out;
}

void BM_FileReorderAssemble(benchmark::State& state) {
    const auto stream = makeStream(static_cast<int>(state.range(0)));
    VideoRtpAssembler a;
    std::size_t frames = 0;
    for (auto _ : state) {
        a.reset();
        std::int64_t now = 0;
        for (const auto& p : stream) {
            a.filePacket(p.payload.data(), p.payload.size(), p.marker, p.seq, p.ts, now);
            a.scheduleResends(now, nullptr);
            if (a.reorderCount() > 0)
                if (auto f = a.buildFrame()) {
                    benchmark::DoNotOptimize(f->getFrameData());
                    ++frames;
                }
            ++now;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size() * kPayload));
    state.counters["frames/iter"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FileReorderAssemble)->Arg(0)->Arg(1)->Arg(5);

// Reference: the same bytes copied packet by packet into frame buffers.
void BM_MemcpySameBytes(benchmark::State& state) {
    const auto stream = makeStream(0);
    std::vector<std::uint8_t> frame(VideoFrame::kCapacity);
    for (auto _ : state) {
        std::size_t off = 0;
        for (const auto& p : stream) {
            std::memcpy(frame.data() + off, p.payload.data(), p.payload.size());
            off = p.marker ? 0 : off + p.payload.size();
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size() * kPayload));
}
BENCHMARK(BM_MemcpySameBytes);

// One packet header decrypted with the key schedule built once.
void BM_DecryptHeaderKeySetOnce(benchmark::State& state) {
    const std::uint8_t k[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    VideoHeaderKey key;
    key.on = true;
    key.encryptType = kEncryptDes;
    key.schedule = vq::crypto::DesKey(k);
    std::uint8_t in[32] = {1}, out[32];
    for (auto _ : state) {
        decryptVideoHeader(key, in, key.ivc, out, kEncryptDes);
        in[0] = out[0];
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecryptHeaderKeySetOnce);

// Reference: the same with the key schedule rebuilt for every packet.
void BM_DecryptHeaderKeyEachPacket(benchmark::State& state) {
    const std::uint8_t k[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    std::uint8_t in[32] = {1}, out[32];
    for (auto _ : state) {
        vq::crypto::DesKey key(k);
        key.ecbDecrypt(in, out, 32);
        in[0] = out[0];
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecryptHeaderKeyEachPacket);

} // namespace

BENCHMARK_MAIN();
