/*
 * Writes a QuickTime movie through libavformat, whose output goes to the file by way of this
 * class's own write and seek callbacks. create makes the file and the muxer, addStream is called
 * for each track, and writeHeader must come before the first writePacket. finish then writes the
 * index and closes the descriptor, while discard removes the file instead. The first error is
 * kept.
 */
#include "MovieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vq::media {

namespace {
constexpr int kIoBufferBytes = 64 * 1024;
constexpr mode_t kNewFileMode = 0666; // less the process's umask

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
} // namespace

MovieFile::~MovieFile() {
    if (format_) avformat_free_context(format_);
    // Freed through the context because libavformat may have replaced the buffer it was given;
    // avio_context_free does not release it.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    closeFile();
}

bool MovieFile::fail(const std::string& what, int code) {
    if (error_.empty()) error_ = what + ": " + avError(code);
    return false;
}

void MovieFile::closeFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool MovieFile::create(const std::string& path) {
    path_ = path;
    // O_EXCL: nothing at the path is ever opened, a symlink included.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    if (fd_ < 0) {
        error_ = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const int made = avformat_alloc_output_context2(&format_, nullptr, "mov", nullptr);
    if (made < 0 || !format_) {
        discard();
        return fail("no QuickTime muxer", made);
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    io_ = buffer
              ? avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &MovieFile::writeBytes, &MovieFile::seekTo)
              : nullptr;
    if (!io_) {
        // When no context was made the buffer still belongs to this function; av_free accepts
        // null.
        av_free(buffer);
        discard();
        return fail("no output context", AVERROR(ENOMEM));
    }
    io_->seekable = AVIO_SEEKABLE_NORMAL; // the muxer goes back to write the data atom's size
    format_->pb = io_;
    // Tells libavformat that the output context is ours, so it does not close it.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

int MovieFile::writeBytes(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<MovieFile*>(opaque);
    int done = 0;
    // write may take only part of the data or be interrupted, so the rest is tried again. A result
    // of 0 counts as a full disk, or the loop would never end.
    while (done < size) {
        const ssize_t n = write(self->fd_, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : ENOSPC);
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t MovieFile::seekTo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MovieFile*>(opaque);
    // A question about the file's size, which must not move the position.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return fstat(self->fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know.
    const off_t at = lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

int MovieFile::addStream(const AVCodecParameters& parameters, AVRational timeBase) {
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream) return -1;
    if (avcodec_parameters_copy(stream->codecpar, &parameters) < 0) return -1;
    stream->codecpar->codec_tag = 0; // the muxer's own tag for the codec
    stream->time_base = timeBase;
    // Kept because writing the header may change the stream's time base, while callers go on using
    // the one they gave.
    timeBases_.push_back(timeBase);
    return stream->index;
}

bool MovieFile::writeHeader() {
    const int r = avformat_write_header(format_, nullptr);
    if (r < 0) return fail("cannot start the movie", r);
    headerWritten_ = true;
    return true;
}

bool MovieFile::writePacket(AVPacket* packet) {
    const auto track = static_cast<std::size_t>(packet->stream_index);
    // If the muxer settled on 1/16000, a time of 33 ms becomes 528.
    av_packet_rescale_ts(packet, timeBases_[track], format_->streams[track]->time_base);
    // Orders the packets of all tracks by decoding time, holding some back as needed, and takes
    // over the packet's data.
    const int r = av_interleaved_write_frame(format_, packet);
    return r >= 0 || fail("cannot write to the movie", r);
}

bool MovieFile::finish() {
    bool ok = true;
    // A trailer may only follow a header that was written.
    if (headerWritten_) {
        const int r = av_write_trailer(format_);
        if (r < 0) ok = fail("cannot write the movie's index", r);
    }
    avio_flush(io_);
    // Catches failed writes of buffered data that no earlier call reported.
    if (io_->error < 0) ok = fail("cannot write to the movie", io_->error);
    // close can report a late write error, so its result counts too.
    if (fd_ >= 0 && close(fd_) != 0) ok = fail("cannot close the movie", AVERROR(errno));
    fd_ = -1;
    return ok;
}

void MovieFile::discard() {
    if (fd_ < 0) return;
    struct stat mine {
    }, named{};
    // Compares device and inode so that a file which has since taken this name is left alone;
    // lstat looks at a symlink itself, not at its target.
    if (fstat(fd_, &mine) == 0 && lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
        unlink(path_.c_str());
    closeFile();
}

} // namespace vq::media
