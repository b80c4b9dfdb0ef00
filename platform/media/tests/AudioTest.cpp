// G.711 A-law against libavcodec's pcm_alaw. Decoding must agree on every code. libavcodec's
// encoder rounds near the decision levels where G.711 takes the interval a value falls in, so the
// two agree on every decoded level, and where they differ ours must follow G.711's rule.
#include "media/Audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

AVCodecContext* openCodec(bool encoder) {
    const AVCodec* c =
        encoder ? avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW) : avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    if (!c) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(c);
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx, c, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

std::vector<std::uint8_t> libavEncode(const std::vector<std::int16_t>& pcm) {
    std::vector<std::uint8_t> out;
    AVCodecContext* ctx = openCodec(true);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (ctx && frame && pkt) {
        frame->nb_samples = static_cast<int>(pcm.size());
        frame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        if (av_frame_get_buffer(frame, 0) == 0) {
            std::memcpy(frame->data[0], pcm.data(), pcm.size() * 2);
            if (avcodec_send_frame(ctx, frame) == 0)
                while (avcodec_receive_packet(ctx, pkt) == 0) {
                    out.insert(out.end(), pkt->data, pkt->data + pkt->size);
                    av_packet_unref(pkt);
                }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<std::int16_t> libavDecode(const std::vector<std::uint8_t>& codes) {
    std::vector<std::int16_t> out;
    AVCodecContext* ctx = openCodec(false);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (ctx && frame && pkt && av_new_packet(pkt, static_cast<int>(codes.size())) == 0) {
        std::memcpy(pkt->data, codes.data(), codes.size());
        if (avcodec_send_packet(ctx, pkt) == 0)
            while (avcodec_receive_frame(ctx, frame) == 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
                out.insert(out.end(), s, s + frame->nb_samples);
                av_frame_unref(frame);
            }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<std::uint8_t> allCodes() {
    std::vector<std::uint8_t> c(256);
    for (int i = 0; i < 256; ++i)
        c[i] = static_cast<std::uint8_t>(i);
    return c;
}

// G.711's rule, from the level a code decodes to: the 13-bit input (the sample shifted right by
// 3; for negative samples the ones' complement) must lie in the interval around that level, whose
// width is 2 in the first two segments and doubles with each later one.
bool followsRule(std::int16_t sample, std::uint8_t code, std::int16_t level) {
    const bool positive = sample >= 0;
    if ((level > 0) != positive) return false;
    const int segment = ((code ^ 0x55) >> 4) & 7;
    const int step = segment == 0 ? 2 : 1 << segment;
    const int low = std::abs(level) / 8 - step / 2;
    const int magnitude = positive ? sample >> 3 : (-sample - 1) >> 3;
    return magnitude >= low && magnitude < low + step;
}

// Place of a level among all levels in ascending order.
int rank(const std::vector<std::int16_t>& levels, std::int16_t level) {
    int below = 0;
    for (std::int16_t l : levels)
        below += l < level;
    return below;
}

TEST(ALaw, DecodesEveryCodeAsLibavcodec) {
    const auto codes = allCodes();
    const auto expected = libavDecode(codes);
    ASSERT_EQ(expected.size(), 256u);
    std::vector<std::int16_t> ours(256, 0x7777);
    ASSERT_EQ(ALawDecode(codes.data(), 256, ours.data()), 256);
    EXPECT_EQ(ours, expected);
}

TEST(ALaw, EncodesByG711IntervalsAndAsLibavcodecOnEveryLevel) {
    const auto levels = libavDecode(allCodes());
    ASSERT_EQ(levels.size(), 256u);
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<std::int16_t>(i - 32768);
    const auto theirs = libavEncode(all);
    ASSERT_EQ(theirs.size(), all.size());
    std::vector<std::uint8_t> ours(all.size());
    ASSERT_EQ(ALawEncode(all.data(), static_cast<std::int32_t>(all.size()), ours.data()), 65536);

    int differ = 0, theirsBreakRule = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::int16_t x = all[i];
        ASSERT_TRUE(followsRule(x, ours[i], levels[ours[i]])) << "sample " << x;
        const bool theirsOk = followsRule(x, theirs[i], levels[theirs[i]]);
        theirsBreakRule += !theirsOk;
        if (ours[i] == theirs[i]) continue;
        ++differ;
        // Where they differ, libavcodec took the neighbour level across a decision boundary.
        EXPECT_FALSE(theirsOk) << "sample " << x;
        EXPECT_EQ(std::abs(rank(levels, levels[theirs[i]]) - rank(levels, levels[ours[i]])), 1) << "sample " << x;
    }
    EXPECT_EQ(differ, theirsBreakRule);
    EXPECT_GT(differ, 0); // libavcodec does round; otherwise this test checks nothing of it
#if LIBAVCODEC_VERSION_MAJOR == 59
    // The count measured with ffmpeg 5.1: a change means one of the two coders moved.
    EXPECT_EQ(differ, 964);
#endif
    std::printf("inputs where libavcodec rounds to the nearer level: %d\n", differ);

    // Every decoded level encodes as libavcodec does, back to its own code.
    std::vector<std::uint8_t> levelCodes(256);
    ASSERT_EQ(ALawEncode(levels.data(), 256, levelCodes.data()), 256);
    const auto theirLevelCodes = libavEncode(levels);
    EXPECT_EQ(levelCodes, theirLevelCodes);
    EXPECT_EQ(levelCodes, allCodes());
}

TEST(ALaw, Arguments) {
    std::int16_t pcm[4] = {};
    std::uint8_t codes[4] = {};
    EXPECT_EQ(ALawEncode(nullptr, 4, codes), AUDIO_ERR_ARG);
    EXPECT_EQ(ALawEncode(pcm, 4, nullptr), AUDIO_ERR_ARG);
    EXPECT_EQ(ALawEncode(pcm, -1, codes), AUDIO_ERR_ARG);
    EXPECT_EQ(ALawDecode(nullptr, 4, pcm), AUDIO_ERR_ARG);
    EXPECT_EQ(ALawDecode(codes, -1, pcm), AUDIO_ERR_ARG);
    EXPECT_EQ(ALawEncode(pcm, 0, codes), 0);
    // Silence encodes to the code the recorder pads with.
    EXPECT_EQ(ALawEncode(pcm, 4, codes), 4);
    EXPECT_EQ(codes[0], 0xD5);
    EXPECT_STREQ(AudioErrorName(AUDIO_ERR_ARG), "AUDIO_ERR_ARG");
}

} // namespace
