/*
 * Maps a firmware file for reading and turns open, size and image faults into the exports' return
 * codes. The MappedFile constructor stops at the first step that fails and keeps it as the status,
 * which mappedFileCode translates; the layout checks then work on bytes() and pass their fault
 * through codeOf. The span points into the mapped view, so it must not outlive its MappedFile.
 */
#include "fwupdate/ImageCheck.h"

namespace fwupdate {

using vq::fw::FirmwareInfo;
using vq::fw::ImageFault;

MappedFile::MappedFile(const char* path) {
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    // Both halves: an image of 4 GiB or more is not mistaken for a small one.
    DWORD high = 0;
    // 0xFFFFFFFF is also a valid low half of a size, so only the last error tells failure apart,
    // and a stale one must be cleared first.
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        status_ = Status::kSizeUnknown;
        return;
    }
    size_ = (uint64_t(high) << 32) | low;
    if (size_ == 0) {
        status_ = Status::kEmpty;
        return;
    }
    // This matters where size_t has 32 bits: the cast in bytes() would otherwise cut the length.
    if (size_ > SIZE_MAX) {
        status_ = Status::kCannotMap;
        return;
    }
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_) view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    status_ = view_ ? Status::kMapped : Status::kCannotMap;
}

MappedFile::~MappedFile() {
    // The constructor may have stopped at any step, so each resource is tested on its own.
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

std::span<const uint8_t> MappedFile::bytes() const {
    if (!view_) return {};
    return {static_cast<const uint8_t*>(view_), static_cast<size_t>(size_)};
}

int32_t mappedFileCode(const MappedFile& file) {
    switch (file.status()) {
    case MappedFile::Status::kMapped:
        return 0;
    case MappedFile::Status::kSizeUnknown:
    case MappedFile::Status::kEmpty:
        return -3;
    case MappedFile::Status::kCannotOpen:
    case MappedFile::Status::kCannotMap:
        break;
    }
    return -2;
}

namespace {

int32_t codeOf(ImageFault fault) {
    switch (fault) {
    case ImageFault::kNone:
        return 0;
    case ImageFault::kTooShort:
    case ImageFault::kSizeMismatch:
        return -3;
    case ImageFault::kHeaderCheck:
    case ImageFault::kSecondHeaderCheck:
    case ImageFault::kDataCheck:
        return -4;
    case ImageFault::kFormatVersion:
    case ImageFault::kNewLayoutMark:
        return -5;
    }
    return -4;
}

} // namespace

int32_t checkOldLayout(std::span<const uint8_t> file, FirmwareInfo& info) {
    return codeOf(vq::fw::checkOldImage(file, info));
}

int32_t checkEitherLayout(std::span<const uint8_t> file, FirmwareInfo& info) {
    // The old layout's fault is dropped, so a file that fits neither layout reports the new
    // layout's code.
    if (checkOldLayout(file, info) == 0) {
        info.platform = kOldLayoutPlatform;
        return 0;
    }
    if (file.size() <= vq::fw::kNewHeaderSize) return -3;
    return codeOf(vq::fw::checkNewImage(file, info));
}

} // namespace fwupdate
