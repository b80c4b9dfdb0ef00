#include "media/JpegSave.h"

#include "CodeNames.h"
#include "TargetFile.h"

#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kQuality = 90;
constexpr std::int32_t kMaxSide = 16384;
constexpr int kTempAttempts = 16;

// The coder and its output buffer, made once per thread (snapshots come from the display thread).
class Coder {
public:
    ~Coder() {
        tjFree(buffer_);
        if (handle_) tjDestroy(handle_);
    }
    // The JPEG bytes of the picture, in a buffer this object keeps; false when the coder failed.
    bool compress(const std::uint8_t* picture, int w, int h, unsigned char*& out, unsigned long& size) {
        if (!handle_) handle_ = tjInitCompress();
        if (!handle_) return false;
        const unsigned long need = tjBufSize(w, h, TJSAMP_420);
        if (need == static_cast<unsigned long>(-1)) return false;
        if (need > capacity_) {
            tjFree(buffer_);
            buffer_ = tjAlloc(static_cast<int>(need));
            capacity_ = buffer_ ? need : 0;
            if (!buffer_) return false;
        }
        const std::size_t luma = static_cast<std::size_t>(w) * h;
        const std::size_t chroma = static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
        const unsigned char* planes[3] = {picture, picture + luma, picture + luma + chroma};
        // The coder's own strides would pad an odd luma width to even.
        const int strides[3] = {w, (w + 1) / 2, (w + 1) / 2};
        size = capacity_;
        out = buffer_;
        return tjCompressFromYUVPlanes(handle_, planes, w, strides, h, TJSAMP_420, &out, &size, kQuality,
                                       TJFLAG_NOREALLOC) == 0;
    }

private:
    tjhandle handle_ = nullptr;
    unsigned char* buffer_ = nullptr;
    unsigned long capacity_ = 0;
};

thread_local Coder coder;
std::atomic<unsigned> tempCounter{0};

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

JPEGSAVE_API int32_t YUV420PToJpegFile(const char* fileName, const uint8_t* picture, int32_t width, int32_t height,
                                       int32_t /*flags*/) {
    if (!fileName || !*fileName || !picture || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return JPEGSAVE_ERR_ARG;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The rename would replace a link, a FIFO or a device node with the picture: only an absent
    // target or a regular file is written.
    if (!vq::media::WritableTarget(fileName)) return JPEGSAVE_ERR_OPEN;
    if (!coder.compress(picture, width, height, jpeg, size)) return JPEGSAVE_ERR_ENCODE;

    // A name of our own beside the target, so that the rename stays within one file system.
    std::string temp;
    int fd = -1;
    for (int i = 0; i < kTempAttempts && fd < 0; ++i) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(getpid()), tempCounter.fetch_add(1));
        temp = std::string(fileName) + suffix;
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, vq::media::kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return JPEGSAVE_ERR_OPEN;
    const bool written = writeAll(fd, jpeg, size);
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(temp.c_str());
        return JPEGSAVE_ERR_WRITE;
    }
    // Looked at again just before: what came to the target meanwhile is not replaced either.
    if (!vq::media::WritableTarget(fileName) || rename(temp.c_str(), fileName) != 0) {
        unlink(temp.c_str());
        return JPEGSAVE_ERR_RENAME;
    }
    return JPEGSAVE_OK;
}

JPEGSAVE_API const char* JpegSaveErrorName(int32_t code) {
    switch (code) {
        VQ_MEDIA_NAME_CASE(JPEGSAVE_OK)
        VQ_MEDIA_NAME_CASE(JPEGSAVE_ERR_ARG)
        VQ_MEDIA_NAME_CASE(JPEGSAVE_ERR_ENCODE)
        VQ_MEDIA_NAME_CASE(JPEGSAVE_ERR_OPEN)
        VQ_MEDIA_NAME_CASE(JPEGSAVE_ERR_WRITE)
        VQ_MEDIA_NAME_CASE(JPEGSAVE_ERR_RENAME)
    default:
        return "unknown";
    }
}
