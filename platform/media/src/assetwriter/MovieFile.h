// The QuickTime muxer writing through a descriptor of a file created exclusively, so that an
// existing entry at the path is never opened, followed or replaced.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace vq::media {

class MovieFile {
public:
    MovieFile() = default;
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Creates the file and the muxer; false with error() set when either cannot be made.
    bool create(const std::string& path);
    // A track in the given time base; -1 when the muxer refuses it.
    int addStream(const AVCodecParameters& parameters, AVRational timeBase);
    bool writeHeader();
    // The packet's times are in its track's time base as given to addStream.
    bool writePacket(AVPacket* packet);
    // Writes the index and closes the file.
    bool finish();
    // Removes a file nothing was written to yet (only when the path still names it).
    void discard();

    const std::string& error() const { return error_; }
    bool headerWritten() const { return headerWritten_; }
    // The format keeps codec set-up data (H.264 parameter sets) apart from the packets.
    bool needsGlobalHeader() const { return format_ && (format_->oformat->flags & AVFMT_GLOBALHEADER); }

private:
    static int writeBytes(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seekTo(void* opaque, std::int64_t offset, int whence);
    bool fail(const std::string& what, int code);
    void closeFile();

    std::string path_;
    int fd_ = -1;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::vector<AVRational> timeBases_;
    bool headerWritten_ = false;
    std::string error_;
};

} // namespace vq::media
