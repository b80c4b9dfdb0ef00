// The receiver's real path in process, from datagram bytes to a frame in the list the viewer
// takes from (header test, the copy into the frame, filing, reorder, assembly, header decryption,
// list push), fed in the batches the endpoint receives; beside memcpy of the same payload bytes.
// Frames of 8 and 180 packets, 0, 1 and 5 % loss (a lost packet comes back as a resend answer four
// packets later), with and without decryption; on warm datagrams (one cycle of the stream, held in
// the cache) and on cold ones (copies of the cycle filling twice the last-level cache, used in
// turn), each beside memcpy of the same warm or cold bytes. Also the header decryption alone
// beside OpenSSL's.
#include "BenchRatio.h"
#include "foundation/Clock.h"
#include "session/TransmissionOp.h"

#define OPENSSL_SUPPRESS_DEPRECATED 1
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace vq::sdk;

namespace {

constexpr std::size_t kPayload = 1400;
constexpr std::uint8_t kPt = 98;
const std::string kPassword = "bench password";

vq::crypto::Md5Digest keyMaterial() {
    return vq::crypto::md5(kPassword);
}

// One cycle of the stream in arrival order; cycle k carries sequence numbers from k times its
// packet count on, so that cycles follow each other as one endless stream.
struct Stream {
    int perFrame = 0, frames = 0;
    std::vector<std::vector<std::uint8_t>> datagrams; // arrival order
    std::vector<std::uint32_t> index;                 // position of each in the cycle
    std::uint64_t cycle = 0;

    Stream(int packetsPerFrame, int lossPercent, bool encrypted) : perFrame(packetsPerFrame) {
        // Some 200 packets a cycle: the datagrams stay in the cache as the endpoint's receive slots
        // do after the system has written them there.
        frames = packetsPerFrame >= 100 ? 1 : 24;
        const auto md5 = keyMaterial();
        const vq::crypto::DesKey key(md5.data());
        std::vector<std::vector<std::uint8_t>> inOrder;
        for (int f = 0; f < frames; ++f)
            for (int p = 0; p < perFrame; ++p) {
                std::vector<std::uint8_t> d(rtp::kRtpHeaderSize + kPayload, static_cast<std::uint8_t>(p + f));
                d[0] = 0x80;
                d[1] = static_cast<std::uint8_t>((p == perFrame - 1 ? 0x80 : 0) | kPt);
                std::uint8_t* pl = d.data() + 12;
                if (p == 0) {
                    const std::uint8_t head[12] = {0x00, 0x2B, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 1};
                    std::memcpy(pl, head, sizeof head);
                } else {
                    std::memcpy(pl, "\x00\x2B\x00\x00\x00\x00\x00\x00", 8);
                }
                if (encrypted) key.ecbEncrypt(pl, pl, 32);
                inOrder.push_back(std::move(d));
            }
        std::mt19937 rng(5);
        std::vector<std::pair<std::size_t, std::size_t>> late; // (due position, index)
        for (std::size_t i = 0; i < inOrder.size(); ++i) {
            // The first packet of a cycle is never lost: the receiver starts there.
            if (i > 0 && static_cast<int>(rng() % 100) < lossPercent)
                late.emplace_back(i + 4, i);
            else
                index.push_back(static_cast<std::uint32_t>(i));
            for (auto it = late.begin(); it != late.end();)
                if (it->first <= i) {
                    index.push_back(static_cast<std::uint32_t>(it->second));
                    it = late.erase(it);
                } else {
                    ++it;
                }
        }
        for (auto& l : late)
            index.push_back(static_cast<std::uint32_t>(l.second));
        for (std::uint32_t i : index)
            datagrams.push_back(inOrder[i]);
    }
    std::size_t packets() const { return datagrams.size(); }

    // Cold: the cycle in as many copies as fill twice the last-level cache, used in turn, so that
    // each cycle's datagrams come from memory as a socket's fresh receive buffers would.
    std::vector<std::vector<std::vector<std::uint8_t>>> copies;
    void makeCold() {
        long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (llc <= 0) llc = 32L << 20;
        const std::size_t perCycle = packets() * (rtp::kRtpHeaderSize + kPayload);
        const std::size_t n = (2 * static_cast<std::size_t>(llc) + perCycle - 1) / perCycle;
        copies.assign(n, datagrams);
        for (std::size_t c = 0; c < n; ++c)
            stamp(copies[c], c);
    }

    // The datagrams of the next cycle, their headers stamped. From the copies, the one used last
    // time is stamped for its next turn while it is still in the cache.
    std::vector<std::vector<std::uint8_t>>& nextCycle() {
        if (copies.empty()) {
            stamp(datagrams, cycle++);
            return datagrams;
        }
        if (cycle > 0) stamp(copies[(cycle - 1) % copies.size()], cycle - 1 + copies.size());
        return copies[cycle++ % copies.size()];
    }

    // Writes the sequence numbers and timestamps of cycle k into the headers.
    void stamp(std::vector<std::vector<std::uint8_t>>& set, std::uint64_t k) const {
        const std::uint64_t base = k * packets();
        const std::uint64_t frameBase = k * static_cast<std::uint64_t>(frames);
        for (std::size_t i = 0; i < set.size(); ++i) {
            std::uint8_t* d = set[i].data();
            const auto seq = static_cast<std::uint16_t>(base + index[i]);
            const auto ts = static_cast<std::uint32_t>((frameBase + index[i] / perFrame) * 3600);
            d[2] = static_cast<std::uint8_t>(seq >> 8), d[3] = static_cast<std::uint8_t>(seq);
            d[4] = static_cast<std::uint8_t>(ts >> 24), d[5] = static_cast<std::uint8_t>(ts >> 16);
            d[6] = static_cast<std::uint8_t>(ts >> 8), d[7] = static_cast<std::uint8_t>(ts);
        }
    }
};

void BM_ReceivePath(benchmark::State& state) {
    const int perFrame = static_cast<int>(state.range(0));
    const bool decrypt = state.range(2) != 0;
    Stream s(perFrame, static_cast<int>(state.range(1)), decrypt);
    if (state.range(3) != 0) s.makeCold();
    vq::VirtualClock clock;
    TransmissionOp rx(clock);
    rx.setVideoStreamPayloadType(kPt);
    if (decrypt) {
        const std::string salt = "5a17";
        const std::string info = "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(kPassword + ":" + salt);
        rx.setSecurityInfo(&info);
        if (!rx.authenPassword(kPassword.c_str())) state.SkipWithError("password refused");
    }
    RtpBatch batch;
    std::uint64_t frames = 0, flagged = 0;
    for (auto _ : state) {
        const auto& datagrams = s.nextCycle();
        for (std::size_t i = 0; i < s.packets(); i += RtpBatch::kMaxDatagrams) {
            batch.count = std::min(RtpBatch::kMaxDatagrams, s.packets() - i);
            for (std::size_t j = 0; j < batch.count; ++j) {
                batch.data[j] = datagrams[i + j].data();
                batch.length[j] = static_cast<std::uint32_t>(datagrams[i + j].size());
                batch.fromCamera[j] = true;
            }
            rx.handleVideoBatch(batch);
            clock.advanceMs(1);
            while (auto f = rx.getVideoFrame()) {
                ++frames;
                flagged += f->isShouldForceDecode() ? 1 : 0;
            }
        }
    }
    if (frames == 0 || flagged != 0) state.SkipWithError("frames missing or incomplete");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.packets()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.packets() * kPayload));
    state.counters["frames/iter"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["ns/packet"] = benchmark::Counter(static_cast<double>(state.iterations() * s.packets()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceivePath)
    ->ArgNames({"packets", "loss", "decrypt", "cold"})
    ->ArgsProduct({{8, 180}, {0, 1, 5}, {0, 1}, {0, 1}});

// Reference: the same payload bytes copied packet by packet into a frame buffer, with the same
// header stamping per cycle, from the same cache-resident or rotated cold copies.
void BM_MemcpySameBytes(benchmark::State& state) {
    Stream s(static_cast<int>(state.range(0)), 0, false);
    if (state.range(1) != 0) s.makeCold();
    std::vector<std::uint8_t> frame(VideoFrame::kCapacity);
    for (auto _ : state) {
        std::size_t off = 0;
        for (const auto& d : s.nextCycle()) {
            std::memcpy(frame.data() + off, d.data() + 12, kPayload);
            off = (d[1] & 0x80) ? 0 : off + kPayload;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.packets()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.packets() * kPayload));
}
BENCHMARK(BM_MemcpySameBytes)->ArgNames({"packets", "cold"})->ArgsProduct({{8, 180}, {0, 1}});

// The first 32 bytes of many payloads decrypted with the key prepared once, side by side.
void BM_DecryptHeaders(benchmark::State& state) {
    const auto md5 = keyMaterial();
    const vq::crypto::DesKey key(md5.data());
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> buf(32 * n, 7);
    std::vector<const std::uint8_t*> in;
    std::vector<std::uint8_t*> out;
    for (std::size_t i = 0; i < n; ++i) {
        in.push_back(buf.data() + 32 * i);
        out.push_back(buf.data() + 32 * i);
    }
    for (auto _ : state) {
        key.ecbDecryptMany(in.data(), out.data(), n, 32);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecryptHeaders)->ArgNames({"headers"})->Arg(1)->Arg(32);

// Reference: OpenSSL's single DES of the same headers, its schedule also set once.
void BM_OpensslDecryptHeaders(benchmark::State& state) {
    const auto md5 = keyMaterial();
    DES_cblock k;
    std::memcpy(k, md5.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    std::uint8_t buf[32] = {7};
    for (auto _ : state) {
        for (int b = 0; b < 4; ++b) {
            DES_cblock i, o;
            std::memcpy(i, buf + 8 * b, 8);
            DES_ecb_encrypt(&i, &o, &ks, DES_DECRYPT);
            std::memcpy(buf + 8 * b, o, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_OpensslDecryptHeaders);

std::string pathName(int packets, int loss, int decrypt, int cold = 0) {
    return "BM_ReceivePath/packets:" + std::to_string(packets) + "/loss:" + std::to_string(loss) +
           "/decrypt:" + std::to_string(decrypt) + "/cold:" + std::to_string(cold);
}

const bool kRatios = [] {
    for (int cold : {0, 1})
        for (int packets : {8, 180})
            for (int loss : {0, 1, 5})
                for (int decrypt : {0, 1})
                    vqbench::ratio("receive path / memcpy, " + std::to_string(packets) + "-packet frames, " +
                                       std::to_string(loss) + "% loss" + (decrypt ? ", decrypted" : "") +
                                       (cold ? ", cold" : ", warm"),
                                   pathName(packets, loss, decrypt, cold),
                                   "BM_MemcpySameBytes/packets:" + std::to_string(packets) +
                                       "/cold:" + std::to_string(cold),
                                   "bytes_per_second", decrypt ? 0.3 : 0.5);
    for (int decrypt : {0, 1})
        vqbench::ratio(std::string("packets/s of 180-packet frames / of 8-packet frames") +
                           (decrypt ? ", decrypted" : ""),
                       pathName(180, 0, decrypt), pathName(8, 0, decrypt), "items_per_second", 0.9);
    vqbench::ratio("headers/s decrypted 32 side by side / OpenSSL one by one", "BM_DecryptHeaders/headers:32",
                   "BM_OpensslDecryptHeaders", "items_per_second", 1.0);
    vqbench::ratio("headers/s decrypted one at a time / OpenSSL", "BM_DecryptHeaders/headers:1",
                   "BM_OpensslDecryptHeaders", "items_per_second", 1.0);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
