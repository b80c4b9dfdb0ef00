#pragma once
// Firmware image files: the CRC-32 variant and the two header layouts (480 and 992 bytes) in
// front of the image data, the checks that tell them apart and the model, version and platform
// they carry. Pure functions over bytes in memory; the Windows firmware library compiles the
// same code in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vq::fw {

// Reflected CRC-32 (polynomial 0xEDB88320) with the register started at `start` and no final
// inversion: the register after the last byte. A length of 0 gives 0.
uint32_t DoCRC32Calc(uint32_t start, const uint8_t* data, size_t length);

constexpr size_t kOldHeaderSize = 480;
constexpr size_t kNewHeaderSize = 992;
constexpr const char* kNewHeaderFormatVersion = "1.0.0";

enum class Layout { kOld, kNew };

// What a header that checks out says about its image.
struct FirmwareInfo {
    Layout layout = Layout::kOld;
    std::string model;
    std::string version;                 // old layout: "%d.%d.%d" of its three numbers
    std::optional<std::string> platform; // new layout only
};

// The old layout's check: a file longer than 480 bytes whose size, header check and data check
// agree. Sizes are compared in 64 bits, so no data length wraps into a match.
std::optional<FirmwareInfo> checkOldImage(std::span<const uint8_t> file);
// The new layout's check: at least 992 bytes, header format version not after "1.0.0", size,
// both header checks, the zero word at offset 4 and the data check.
std::optional<FirmwareInfo> checkNewImage(std::span<const uint8_t> file);
// The old layout's check, or when that fails the new one's.
std::optional<FirmwareInfo> checkImage(std::span<const uint8_t> file);

// The first check a file fails, in the order the checks run, for callers that report each with a
// code of their own.
enum class ImageFault {
    kNone,
    kTooShort,
    kFormatVersion,     // new layout: the header format version sorts after "1.0.0"
    kSizeMismatch,      // the size is not the header size plus the data length
    kHeaderCheck,       // the (first) header check
    kNewLayoutMark,     // new layout: the word at offset 4 is not 0
    kSecondHeaderCheck, // new layout
    kDataCheck,
};
// The same checks as above; info is filled when the result is kNone.
ImageFault checkOldImage(std::span<const uint8_t> file, FirmwareInfo& info);
ImageFault checkNewImage(std::span<const uint8_t> file, FirmwareInfo& info);

} // namespace vq::fw
