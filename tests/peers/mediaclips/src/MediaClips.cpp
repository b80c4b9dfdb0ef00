/*
 * Makes clips and pictures by running ffmpeg as a separate program, and decodes frames in-process
 * with libavcodec and libswscale. The picture helpers pass raw yuv420p through files in a
 * temporary folder and read the result back before the function returns. BareDecoder keeps one
 * codec context, frame, packet and scaler for its lifetime, and each decoded picture overwrites
 * the previous one in its buffer. Everything shares the same contiguous layout, whose size
 * yuv420pSize gives.
 */
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vq::peers {

bool makeVideoClip(const std::string& path, const ClipOptions& options) {
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    std::vector<std::string> a = {"ffmpeg",       "-nostdin",
                                  "-hide_banner", "-loglevel",
                                  "error",        "-y",
                                  "-f",           "lavfi",
                                  "-i",           "testsrc=size=" + size + ":rate=25",
                                  "-frames:v",    std::to_string(options.frames),
                                  "-pix_fmt",     "yuv420p",
                                  "-g",           std::to_string(options.gop)};
    if (options.codec == Codec::H264) {
        for (const char* s : {"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline"})
            a.push_back(s);
    } else {
        for (const char* s : {"-c:v", "mpeg4", "-bf", "0"})
            a.push_back(s);
    }
    // ffmpeg lets the last of repeated options win, so extraArgs placed here override the defaults
    // above, such as the profile. The output format follows them and stays fixed, and the path
    // must come last.
    a.insert(a.end(), options.extraArgs.begin(), options.extraArgs.end());
    if (options.codec == Codec::H264) {
        for (const char* s : {"-bsf:v", "h264_mp4toannexb", "-f", "h264"})
            a.push_back(s);
    } else {
        for (const char* s : {"-f", "m4v"})
            a.push_back(s);
    }
    a.push_back(path);
    return runProgram(a, 120000);
}

bool runCaptured(const std::vector<std::string>& argv, int timeoutMs, std::string& output) {
    output.clear();
    TempDir dir;
    if (dir.path().empty()) return false;
    const std::string out = dir.file("output.txt");
    // The shell hands its pid over to the program (exec), so a time-out stops the program itself.
    std::vector<std::string> a = {"sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh", out};
    a.insert(a.end(), argv.begin(), argv.end());
    const bool ok = runProgram(a, timeoutMs);
    std::vector<std::uint8_t> bytes;
    // Read even when the program failed or timed out, so the caller can see its messages; the
    // return value depends on the program alone.
    if (readFileBytes(out, bytes)) output.assign(bytes.begin(), bytes.end());
    return ok;
}

bool ffmpegFilterPicture(const std::vector<std::uint8_t>& in, int w, int h, const std::string& filter,
                         std::vector<std::uint8_t>& out) {
    // Cleared before in is read, so in and out must be different vectors.
    out.clear();
    TempDir dir;
    const std::string src = dir.file("in.yuv"), dst = dir.file("out.yuv");
    if (dir.path().empty() || !writeFileBytes(src, in)) return false;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Raw video has no header, so the input's size and pixel format must be given. The output's
    // size is not reported: after "transpose=1" a 176x144 picture is 144x176, which the caller has
    // to know.
    return runProgram({"ffmpeg",   "-nostdin", "-hide_banner", "-loglevel", "error",    "-y",      "-f",
                       "rawvideo", "-pix_fmt", "yuv420p",      "-s",        size,       "-i",      src,
                       "-vf",      filter,     "-f",           "rawvideo",  "-pix_fmt", "yuv420p", dst},
                      60000) &&
           readFileBytes(dst, out);
}

bool makeTestPicture(int w, int h, std::vector<std::uint8_t>& out) {
    out.clear();
    TempDir dir;
    const std::string dst = dir.file("picture.yuv");
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The size check guards the rounding of odd sizes: 5x3 needs 15 + 2 * 3 * 2 = 27 bytes.
    return !dir.path().empty() &&
           runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=" + size, "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", dst},
                      60000) &&
           readFileBytes(dst, out) && out.size() == yuv420pSize(w, h);
}

// An empty file is a success with no bytes; if the file cannot be opened, out keeps its old
// content.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Flushed before the state is tested, so a write that fails only when the buffer empties is
    // reported too.
    return static_cast<bool>(o.flush());
}

std::string md5Hex(const std::uint8_t* data, std::size_t len) {
    std::uint8_t d[16];
    av_md5_sum(d, data, len);
    // Each step writes two digits and a NUL that the next step overwrites; the last NUL lands at
    // index 32, hence 33 bytes.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

std::size_t yuv420pSize(int w, int h) {
    const std::size_t cw = static_cast<std::size_t>(w + 1) / 2, ch = static_cast<std::size_t>(h + 1) / 2;
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 2 * cw * ch;
}

// A null ctx_ is the one sign of failure: ok() and decode() look at nothing else, and a failed
// open frees the context and nulls it. Thread count and low delay have to be set before the codec
// is opened. What was allocated before an early return is freed by the destructor, as the free
// functions accept null.
BareDecoder::BareDecoder(Codec codec, int outWidth, int outHeight, int swsFlags)
    : outWidth_(outWidth), outHeight_(outHeight), swsFlags_(swsFlags) {
    const AVCodec* c = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!c || !frame_ || !pkt_) return;
    ctx_ = avcodec_alloc_context3(c);
    if (!ctx_) return;
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx_, c, nullptr) < 0) avcodec_free_context(&ctx_);
    picture_.resize(yuv420pSize(outWidth, outHeight));
}

BareDecoder::~BareDecoder() {
    sws_freeContext(sws_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

bool BareDecoder::decode(const std::uint8_t* data, std::size_t len) {
    // av_new_packet adds the zeroed padding that the decoder may read past the end of the data,
    // which the caller's buffer need not have.
    if (!ctx_ || av_new_packet(pkt_, static_cast<int>(len)) < 0) return false;
    std::memcpy(pkt_->data, data, len);
    const int sent = avcodec_send_packet(ctx_, pkt_);
    av_packet_unref(pkt_);
    if (sent < 0) return false;
    bool got = false;
    // Drains the decoder until it wants more input. If several pictures come out, the last one
    // stays in picture_; if none does, the earlier picture remains and the result is false.
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        width_ = frame_->width;
        height_ = frame_->height;
        key_ = frame_->key_frame != 0;
        // The scaler is reused while size and format stay the same and replaced when the stream
        // changes them; the output size never changes, so picture_ always fits.
        sws_ = sws_getCachedContext(sws_, width_, height_, static_cast<AVPixelFormat>(frame_->format), outWidth_,
                                    outHeight_, AV_PIX_FMT_YUV420P, swsFlags_, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4];
        int strides[4];
        // Alignment 1 packs the rows without gaps: at 176x144 the strides are 176, 88, 88 and the
        // planes start at 0, 25344 and 31680.
        av_image_fill_arrays(planes, strides, picture_.data(), AV_PIX_FMT_YUV420P, outWidth_, outHeight_, 1);
        got = sws_ && sws_scale(sws_, frame_->data, frame_->linesize, 0, height_, planes, strides) > 0;
        av_frame_unref(frame_);
    }
    return got;
}

} // namespace vq::peers
