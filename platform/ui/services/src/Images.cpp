/*
 * Tells an image's type from its leading bytes and decides whether a resource name may be used as
 * a relative path. Both work on the given string alone and touch no file.
 */
#include <cstring>

#include "ui/services/Resources.h"

namespace vq::ui {

const char* ImageTypeName(ImageType type) {
    switch (type) {
    case ImageType::Unknown:
        return "unknown";
    case ImageType::Png:
        return "png";
    case ImageType::Jpeg:
        return "jpeg";
    case ImageType::Tiff:
        return "tiff";
    case ImageType::Gif:
        return "gif";
    case ImageType::Bmp:
        return "bmp";
    }
    return "?";
}

ImageType ImageTypeOf(const std::string& bytes) {
    // The length is passed along because the TIFF marks contain a NUL, where a C string comparison
    // would stop.
    auto starts = [&](const char* magic, size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageType::Png;
    if (starts("\xff\xd8\xff", 3)) return ImageType::Jpeg;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return ImageType::Tiff;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageType::Gif;
    // "BM" and a file header of 14 bytes followed by a known info-header size.
    if (starts("BM", 2) && bytes.size() >= 18) {
        // Little-endian: bytes 40, 0, 0, 0 give 40. The top byte is widened to unsigned before the
        // shift, as 24 places could otherwise reach the sign bit of int.
        uint32_t infoSize = static_cast<uint8_t>(bytes[14]) | static_cast<uint8_t>(bytes[15]) << 8 |
                            static_cast<uint8_t>(bytes[16]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(bytes[17])) << 24;
        if (infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
            infoSize == 124)
            return ImageType::Bmp;
    }
    return ImageType::Unknown;
}

bool IsSafeResourceName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Only a whole component counts: "a/../b" is refused, "a..b" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        // After the last component start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}

} // namespace vq::ui
