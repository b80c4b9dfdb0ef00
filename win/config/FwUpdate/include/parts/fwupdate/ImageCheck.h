// The image checks of the two query exports and of the upload, over a file mapped read-only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fwimage/FirmwareImage.h"
#include "w32/windows.h"

namespace fwupdate {

// An old-layout image's platform, as the Ex check reports it.
constexpr const char* kOldLayoutPlatform = "ZEP6710";

// A whole file mapped read-only with shared reading. Its size is read before it is mapped, so an
// empty file is told apart from one that cannot be mapped.
class MappedFile {
public:
    enum class Status { kMapped, kCannotOpen, kSizeUnknown, kEmpty, kCannotMap };
    explicit MappedFile(const char* path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    Status status() const { return status_; }
    uint64_t size() const { return size_; }
    // Empty unless mapped.
    std::span<const uint8_t> bytes() const;

private:
    Status status_ = Status::kCannotOpen;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
    uint64_t size_ = 0;
};

// The old layout's check as QueryFirmwareUpdateFileInfo reports it: 0, -3 or -4.
int32_t checkOldLayout(std::span<const uint8_t> file, vq::fw::FirmwareInfo& info);
// Both layouts as QueryFirmwareUpdateFileInfoEx reports them: 0 (an old-layout image with the
// platform "ZEP6710"), -3, -4 or -5. The new layout needs more than its 992-byte header here.
int32_t checkEitherLayout(std::span<const uint8_t> file, vq::fw::FirmwareInfo& info);

// The file's code before any check: 0 when mapped, else -2 (cannot open or map) or -3 (empty, or
// its size cannot be read).
int32_t mappedFileCode(const MappedFile& file);

} // namespace fwupdate
