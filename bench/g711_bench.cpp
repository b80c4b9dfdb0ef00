// G.711 A-law encode and decode beside libavcodec's pcm_alaw on the same samples, in the blocks
// talk and playback use (1024 samples) and in one large block.
#include "BenchRatio.h"
#include "PairTiming.h"
#include "media/Audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

AVCodecContext* openAlaw(bool encoder) {
    const AVCodec* c =
        encoder ? avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW) : avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    AVCodecContext* ctx = c ? avcodec_alloc_context3(c) : nullptr;
    if (!ctx) std::abort();
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx, c, nullptr) < 0) std::abort();
    return ctx;
}

std::vector<std::int16_t> speechLike(std::size_t n) {
    std::vector<std::int16_t> s(n);
    unsigned noise = 1;
    for (std::size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        s[i] = static_cast<std::int16_t>(9000 * std::sin(i * 0.07) + 3000 * std::sin(i * 0.31) +
                                         static_cast<int>(noise >> 20) - 2048);
    }
    return s;
}

void BM_ALawEncode(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(0));
    const auto pcm = speechLike(65536);
    std::vector<std::uint8_t> out(pcm.size());
    AVCodecContext* ctx = openAlaw(true);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    frame->nb_samples = block;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame, 0) != 0) std::abort();
    vq::bench::timeAgainst(
        state,
        [&] {
            for (std::size_t at = 0; at < pcm.size(); at += block)
                ALawEncode(pcm.data() + at, block, out.data() + at);
            benchmark::DoNotOptimize(out.data());
        },
        {{"pcm_alaw",
          [&] {
              for (std::size_t at = 0; at < pcm.size(); at += block) {
                  std::memcpy(frame->data[0], pcm.data() + at, static_cast<std::size_t>(block) * 2);
                  avcodec_send_frame(ctx, frame);
                  while (avcodec_receive_packet(ctx, pkt) == 0) {
                      std::memcpy(out.data() + at, pkt->data, static_cast<std::size_t>(pkt->size));
                      av_packet_unref(pkt);
                  }
              }
              benchmark::DoNotOptimize(out.data());
          }}},
        static_cast<double>(pcm.size()));
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_ALawEncode)->Arg(1024)->Arg(65536);

void BM_ALawDecode(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(0));
    const auto pcm = speechLike(65536);
    std::vector<std::uint8_t> codes(pcm.size());
    ALawEncode(pcm.data(), static_cast<std::int32_t>(pcm.size()), codes.data());
    std::vector<std::int16_t> out(pcm.size());
    AVCodecContext* ctx = openAlaw(false);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    vq::bench::timeAgainst(
        state,
        [&] {
            for (std::size_t at = 0; at < codes.size(); at += block)
                ALawDecode(codes.data() + at, block, out.data() + at);
            benchmark::DoNotOptimize(out.data());
        },
        {{"pcm_alaw",
          [&] {
              for (std::size_t at = 0; at < codes.size(); at += block) {
                  if (av_new_packet(pkt, block) < 0) std::abort();
                  std::memcpy(pkt->data, codes.data() + at, static_cast<std::size_t>(block));
                  avcodec_send_packet(ctx, pkt);
                  av_packet_unref(pkt);
                  while (avcodec_receive_frame(ctx, frame) == 0) {
                      std::memcpy(out.data() + at, frame->data[0], static_cast<std::size_t>(frame->nb_samples) * 2);
                      av_frame_unref(frame);
                  }
              }
              benchmark::DoNotOptimize(out.data());
          }}},
        static_cast<double>(codes.size()));
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_ALawDecode)->Arg(1024)->Arg(65536);

// Ours against pcm_alaw on the same samples: no slower than 1.5 times.
const bool kFigures = [] {
    for (const char* run : {"BM_ALawEncode/1024", "BM_ALawEncode/65536", "BM_ALawDecode/1024", "BM_ALawDecode/65536"})
        vqbench::figure(std::string(run) + ": time beside pcm_alaw's", run, "ratio_to_pcm_alaw", 1.5,
                        vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
