/*
 * Checks media files in two ways: in process through libavformat and libavcodec, and by running
 * ffmpeg or ffprobe as child programs whose text or raw output is then parsed. Functions that
 * return bool or a list leave the verdict to the test, while the expect functions record gtest
 * failures themselves. No state is kept between calls, so they can be used in any order.
 */
#include "testmedia/MediaCheck.h"

#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace vq::testmedia {

namespace {
constexpr int kFfmpegMs = 120000; // bound of one ffmpeg run
}

// Gives the picture as packed planar 4:2:0: all luma rows, then the two chroma planes, with halves
// rounded up. A 5x3 picture yields 15 + 6 + 6 = 27 bytes. On failure w, h and picture keep their
// old values.
bool decodeJpeg(const std::string& path, int& w, int& h, Bytes& picture) {
    Bytes jpeg;
    if (!peers::readFileBytes(path, jpeg) || jpeg.empty()) return false;
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = c ? avcodec_alloc_context3(c) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Each step runs only if the ones before it succeeded, and the free calls at the end accept
    // null pointers, so every outcome shares one clean-up path.
    bool ok = ctx && pkt && frame && avcodec_open2(ctx, c, nullptr) == 0 &&
              av_new_packet(pkt, static_cast<int>(jpeg.size())) == 0;
    if (ok) {
        std::memcpy(pkt->data, jpeg.data(), jpeg.size());
        ok = avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0 &&
             (frame->format == AV_PIX_FMT_YUVJ420P || frame->format == AV_PIX_FMT_YUV420P);
    }
    if (ok) {
        w = frame->width;
        h = frame->height;
        picture.clear();
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
            // Copied row by row because linesize may exceed the visible width; the padding must
            // not reach picture.
            for (int y = 0; y < ph; ++y)
                picture.insert(picture.end(), frame->data[p] + y * frame->linesize[p],
                               frame->data[p] + y * frame->linesize[p] + pw);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

// Peak signal-to-noise ratio in dB. Equal input gives 99 in place of a division by zero; a
// difference of 1 in every byte gives about 48.1. b must be at least as long as a, whose size
// bounds the loop.
double psnr(const Bytes& a, const Bytes& b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

void expectJpegOf(const std::string& path, const Bytes& picture, int w, int h) {
    int dw = 0, dh = 0;
    Bytes decoded;
    ASSERT_TRUE(decodeJpeg(path, dw, dh, decoded)) << path;
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    // Has to stop the function here, since psnr indexes both buffers by the first one's size.
    ASSERT_EQ(decoded.size(), picture.size());
    // 30 dB allows a mean squared error of about 65, roughly 8 levels per sample, which leaves
    // room for lossy coding.
    EXPECT_GE(psnr(picture, decoded), 30.0);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Collects the packets still encoded. Results are appended to r, so pass a fresh one for each
// file.
bool readBack(const std::string& path, ReadBack& r) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    int videoIndex = -1;
    for (unsigned i = 0; ok && i < fmt->nb_streams; ++i) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        r.codecs.push_back(p->codec_id);
        r.tags.push_back(p->codec_tag);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) videoIndex = static_cast<int>(i);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            r.sampleRate = p->sample_rate;
            r.channels = p->ch_layout.nb_channels;
        }
    }
    AVPacket* pkt = av_packet_alloc();
    while (ok && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == videoIndex) {
            r.video.emplace_back(pkt->data, pkt->data + pkt->size);
            r.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        } else {
            // Takes packets of every stream but the first video one, joined without boundaries.
            r.audio.insert(r.audio.end(), pkt->data, pkt->data + pkt->size);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return ok;
}

void expectSilentFfmpeg(const std::string& path) {
    std::string out;
    EXPECT_TRUE(
        peers::runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, kFfmpegMs, out));
    EXPECT_EQ(out, "");
}

// One map per stream: the line "index=0|codec_name=h264" becomes two entries. Empty when ffprobe
// could not be run.
std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path) {
    std::string out;
    std::vector<std::map<std::string, std::string>> streams;
    if (!peers::runCaptured({"ffprobe", "-v", "error", "-show_streams", "-of", "compact=p=0", path}, kFfmpegMs, out))
        return streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream items(line);
        for (std::string item; std::getline(items, item, '|');) {
            const auto eq = item.find('=');
            // Splits at the first '=', so a value may itself contain one.
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
        if (fields.count("index")) streams.push_back(std::move(fields));
    }
    return streams;
}

// Decodes through a temporary file beside path, so that folder must be writable. Passthrough keeps
// ffmpeg from repeating or dropping frames to even out the rate.
bool decodeVideoRgb(const std::string& path, int w, int h, std::vector<Bytes>& pictures) {
    const std::string raw = path + ".rgb";
    std::string out;
    Bytes bytes;
    const bool ran = peers::runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-map", "0:v",
                                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
                                        kFfmpegMs, out) &&
                     peers::readFileBytes(raw, bytes);
    std::filesystem::remove(raw);
    const std::size_t size = static_cast<std::size_t>(w) * h * 3;
    // The output must be whole pictures: at 4x2 one takes 24 bytes, so 72 bytes give three and 70
    // are refused.
    if (!ran || size == 0 || bytes.size() % size != 0) return false;
    pictures.clear();
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pictures.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

std::vector<std::string> videoFrameMd5s(const std::string& path) {
    std::string out;
    EXPECT_TRUE(peers::runCaptured(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"}, kFfmpegMs, out));
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    // Lines starting with '#' are headers; in the others the hash is the last field, after a comma
    // and a space, hence the + 2.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 2));
    return md5s;
}

} // namespace vq::testmedia
