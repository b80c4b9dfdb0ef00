// The engine's frame assembly per packet, without private header, with it, and with encrypted
// headers, beside memcpy of the same payload bytes; the encrypted path also beside the header path
// plus four DES block decryptions with a prepared key (the cost the decryption should add). Each
// subject and its references run in alternate turns inside one benchmark, so they share the load.
#include "AssemblyPane.h"
#include "BenchRatio.h"
#include "crypto/Crypto.h"
#include "engine/FifoList.h"
#include "engine/VideoFrameAssembler.h"
#include "mediasender/MediaSender.h"
#include "rtpwire/RtpWire.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint8_t, 8> kKey = {0x3C, 0x00, 0xA1, 0x5E, 0x77, 0x10, 0x00, 0xD2};
constexpr int kFrames = 25;

enum Variant { kPlain, kHeader, kDes };

// A second of a 720p camera stream at about 3 Mbit/s: one key frame and P frames.
std::vector<vq::peers::EncodedFrame> frames() {
    std::vector<vq::peers::EncodedFrame> out;
    for (int i = 0; i < kFrames; ++i) {
        vq::peers::EncodedFrame f;
        f.data.assign(i == 0 ? 60000 : 14000, std::uint8_t(0x30 + i));
        const std::uint8_t start[] = {0, 0, 0, 1, std::uint8_t(i == 0 ? 0x67 : 0x41)};
        std::memcpy(f.data.data(), start, sizeof start);
        f.key = i == 0;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<Bytes> datagrams(bool privateHeader, bool encrypted) {
    vq::peers::SenderOptions o;
    o.payloadType = 96;
    o.privateHeader = privateHeader;
    o.startBit = vq::peers::StartBit::FrameStart;
    if (encrypted) o.desKey = kKey;
    o.encryptFrom = 32;
    o.maxPayload = 1400; // a camera's packets in one 1500-byte datagram
    return vq::peers::CameraMediaSender(o).packetise(frames());
}

// One pane with its list, mutex and decoder slot, and the packets of one stream made ready for it.
struct Feed : AssemblyPane {
    Feed(bool privateHeader, bool encrypted)
        : AssemblyPane(640, 480, "bench:"), pristine(datagrams(privateHeader, encrypted)), work(pristine) {
        state->assembleMode = privateHeader ? 0 : 1;
        state->videoEncrypted = encrypted ? 1 : 0;
        state->keyReady = 1;
        std::memcpy(state->desKey, kKey.data(), 8);
        std::memcpy(state->desIv, kKey.data(), 8);
        for (const auto& d : pristine)
            bytes += d.size() - vq::sdk::rtp::kRtpHeaderSize;
    }
    // Untimed: the packets as received again (decryption works in place), numbered on from the last
    // round, and the pane's list emptied as the display thread would.
    void prepare() {
        views.clear();
        for (std::size_t i = 0; i < work.size(); ++i) {
            std::memcpy(work[i].data(), pristine[i].data(), std::min<std::size_t>(work[i].size(), 12 + 32));
            const auto h = vq::sdk::rtp::parseRtpHeader(work[i].data());
            views.push_back({h.ssrc, h.payloadType, std::uint16_t(nextSeq++), h.timeStamp + round * 3600u * kFrames,
                             h.marker, work[i].data() + 12, work[i].size() - 12, work[i].size()});
        }
        ++round;
        ListClear(lists[0]);
    }
    void run() {
        for (const auto& v : views)
            assembler->AcceptPacket(v, 1000 + round);
    }

    std::vector<Bytes> pristine, work;
    std::vector<VideoPacketView> views;
    std::size_t bytes = 0;
    std::uint16_t nextSeq = 1;
    std::uint32_t round = 0;
};

double timed(const std::function<void()>& step) {
    const auto t0 = Clock::now();
    step();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

void BM_Assembly(benchmark::State& state, Variant variant) {
    // Each round frees its frames at once between the timed parts; the heap is kept, not given back
    // and faulted in again, as it is in the steady flow of a receive and a display thread.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Feed subject(variant != kPlain, variant == kDes);
    // The same packets unencrypted, for the prepared-key reference.
    std::unique_ptr<Feed> headerPath = variant == kDes ? std::make_unique<Feed>(true, false) : nullptr;
    const vq::crypto::DesKey prepared(kKey.data());
    Bytes frame(128 * 1024);
    std::uint8_t header[32];
    // The bytes a frame keeps: the payload behind the private header where the packets carry one.
    const std::size_t kept = variant == kPlain ? 0 : vq::sdk::rtp::kPrivateHeaderSize;

    auto copyBytes = [&] { // memcpy of the same payload bytes into a frame buffer
        std::size_t at = 0;
        for (const auto& v : subject.views) {
            std::memcpy(frame.data() + at, v.payload + kept, v.payloadLength - kept);
            at = v.marker ? 0 : at + v.payloadLength - kept;
        }
        benchmark::DoNotOptimize(frame.data());
    };
    // The same bytes into a new block per frame, as the frame list needs them (freed by the consumer,
    // here in the untimed part).
    std::vector<std::uint8_t*> blocks;
    auto copyIntoBlocks = [&] {
        std::uint8_t* block = nullptr;
        std::size_t at = 0, capacity = 0;
        for (const auto& v : subject.views) {
            if (!block) {
                capacity = frame.size();
                block = static_cast<std::uint8_t*>(std::malloc(capacity));
                at = 0;
            }
            std::memcpy(block + at, v.payload + kept, std::min(v.payloadLength - kept, capacity - at));
            at += v.payloadLength - kept;
            if (v.marker) {
                blocks.push_back(block);
                block = nullptr;
            }
        }
        std::free(block);
    };
    auto headerAndDes = [&] { // the header path plus four DES blocks per protected packet
        for (std::size_t i = 0; i < headerPath->views.size(); ++i) {
            const auto& v = subject.views[i];
            if (v.payloadLength >= 32) {
                std::memcpy(header, v.payload, 32);
                prepared.ecbDecrypt(header, header, 32);
                benchmark::DoNotOptimize(header);
            }
            headerPath->assembler->AcceptPacket(headerPath->views[i], 1000 + headerPath->round);
        }
    };

    double ours = 0, memcpyNs = 0, blocksNs = 0, referenceNs = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        subject.prepare();
        if (headerPath) headerPath->prepare();
        for (auto* b : blocks)
            std::free(b);
        blocks.clear();
        state.ResumeTiming();
        // Turns change order each round.
        const std::function<void()> steps[] = {
            [&] { ours += timed([&] { subject.run(); }); }, [&] { memcpyNs += timed(copyBytes); },
            [&] { blocksNs += timed(copyIntoBlocks); }, [&] { referenceNs += timed(headerAndDes); }};
        const std::size_t count = headerPath ? 4 : 3;
        for (std::size_t k = 0; k < count; ++k)
            steps[(turn + k) % count]();
        ++turn;
    }
    for (auto* b : blocks)
        std::free(b);
    const double packets = double(state.iterations()) * double(subject.views.size());
    state.counters["ns_per_packet"] = ours / packets;
    state.counters["memcpy_ns_per_packet"] = memcpyNs / packets;
    state.counters["blocks_ns_per_packet"] = blocksNs / packets;
    state.counters["speed_vs_memcpy"] = ours > 0 ? memcpyNs / ours : 0;
    state.counters["speed_vs_memcpy_blocks"] = ours > 0 ? blocksNs / ours : 0;
    if (headerPath) {
        state.counters["prepared_des_ns_per_packet"] = referenceNs / packets;
        state.counters["time_vs_prepared_des"] = referenceNs > 0 ? ours / referenceNs : 0;
    }
    const auto& s = subject.assembler->Stats();
    if (s.framesQueued == 0 || s.framesDamaged != 0) state.SkipWithError("the stream did not assemble");
    state.SetBytesProcessed(std::int64_t(double(state.iterations()) * double(subject.bytes)));
    state.SetItemsProcessed(std::int64_t(packets));
}

BENCHMARK_CAPTURE(BM_Assembly, plain, kPlain)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Assembly, header, kHeader)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Assembly, des, kDes)->MinTime(1.0);

const bool kFigures =
    vqbench::figure("assembly per packet without header, speed / memcpy of the same bytes",
                    "BM_Assembly/plain/min_time:1.000", "speed_vs_memcpy", 0.5) &&
    vqbench::figure("assembly per packet with private header, speed / memcpy", "BM_Assembly/header/min_time:1.000",
                    "speed_vs_memcpy", 0.5) &&
    vqbench::figure("assembly per packet without header, speed / memcpy into a block per frame",
                    "BM_Assembly/plain/min_time:1.000", "speed_vs_memcpy_blocks", 0.5) &&
    vqbench::figure("assembly per packet with private header, speed / memcpy into a block per frame",
                    "BM_Assembly/header/min_time:1.000", "speed_vs_memcpy_blocks", 0.5) &&
    vqbench::figure("encrypted headers, time / header path + four prepared DES blocks",
                    "BM_Assembly/des/min_time:1.000", "time_vs_prepared_des", 1.2, vqbench::Better::Lower);

} // namespace

VQ_BENCHMARK_MAIN();
