/*
 * Computes the CRC with tables built at compile time and uses it to accept or refuse firmware
 * images held in memory. Each check tests the length first, because the later reads at fixed
 * header offsets rely on it, and leaves the CRC over the data to the end. The forms that return an
 * ImageFault do the work and write info only after the last check has passed. The optional forms
 * wrap them, and checkImage tries the old layout before the new.
 */
#include "fwimage/FirmwareImage.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vq::fw {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slice-by-16 tables: table[0] is the byte-at-a-time table of the bitwise definition, table[k]
// advances a byte that stands k positions further back.
constexpr size_t kSlices = 16;
constexpr std::array<std::array<uint32_t, 256>, kSlices> makeTables() {
    std::array<std::array<uint32_t, 256>, kSlices> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b;
        for (int i = 0; i < 8; ++i)
            r = (r & 1) ? (r >> 1) ^ kPolynomial : r >> 1;
        t[0][b] = r;
    }
    // Each table takes the one before it a zero byte further. The lookup can hit any row of table
    // 0, so that table must be complete before this loop starts.
    for (uint32_t b = 0; b < 256; ++b)
        for (size_t k = 1; k < kSlices; ++k)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
    return t;
}
constexpr auto kTables = makeTables();

// Bytes 01 02 00 00 give 1 + 512 = 513. The top byte is widened to unsigned first, because from
// 0x80 up its shift by 24 would not fit a signed int.
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// A text field: up to its NUL, never beyond the field.
std::string fieldText(std::span<const uint8_t> file, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(file.data() + offset);
    const void* nul = std::memchr(p, 0, size);
    // Without a NUL the whole field is the text, so a completely filled field is still read within
    // its bounds.
    return std::string(p, nul ? static_cast<const char*>(nul) - p : size);
}

// Covers from up to but not including to, with the register started at 0. The result is not
// inverted; callers do that where the stored value is inverted.
uint32_t crcOver(std::span<const uint8_t> file, size_t from, size_t to) {
    return DoCRC32Calc(0, file.data() + from, to - from);
}

} // namespace

uint32_t DoCRC32Calc(uint32_t start, const uint8_t* data, size_t length) {
    if (length == 0) return 0;
    uint32_t r = start;
    const auto& t = kTables;
    while (length >= 16) {
        // The register goes into the first word only. The first of the 16 bytes has 15 more behind
        // it and so uses t[15], the last uses t[0].
        const uint32_t a = r ^ le32(data), b = le32(data + 4), c = le32(data + 8), d = le32(data + 12);
        r = t[15][a & 0xff] ^ t[14][(a >> 8) & 0xff] ^ t[13][(a >> 16) & 0xff] ^ t[12][a >> 24] ^ t[11][b & 0xff] ^
            t[10][(b >> 8) & 0xff] ^ t[9][(b >> 16) & 0xff] ^ t[8][b >> 24] ^ t[7][c & 0xff] ^ t[6][(c >> 8) & 0xff] ^
            t[5][(c >> 16) & 0xff] ^ t[4][c >> 24] ^ t[3][d & 0xff] ^ t[2][(d >> 8) & 0xff] ^ t[1][(d >> 16) & 0xff] ^
            t[0][d >> 24];
        data += 16;
        length -= 16;
    }
    // The 0 to 15 bytes left over: 20 bytes take one block and four single steps.
    while (length--)
        r = (r >> 8) ^ kTables[0][(r ^ *data++) & 0xff];
    return r;
}

ImageFault checkOldImage(std::span<const uint8_t> file, FirmwareInfo& info) {
    if (file.size() <= kOldHeaderSize) return ImageFault::kTooShort;
    // A length field of 1000 asks for a file of exactly 1480 bytes.
    if (uint64_t(file.size()) != uint64_t(kOldHeaderSize) + le32(file.data() + 348)) return ImageFault::kSizeMismatch;
    // Starts at 8 because the first eight bytes hold the two check values themselves.
    if (~crcOver(file, 8, kOldHeaderSize) != le32(file.data())) return ImageFault::kHeaderCheck;
    if (~crcOver(file, kOldHeaderSize, file.size()) != le32(file.data() + 4)) return ImageFault::kDataCheck;
    info = FirmwareInfo{};
    info.layout = Layout::kOld;
    info.model = fieldText(file, 264, 68);
    char version[48];
    // The numbers are printed as signed, so 0xFFFFFFFF shows as -1. Three of at most 11
    // characters, two dots and the NUL make 36, which fits the buffer.
    std::snprintf(version, sizeof version, "%d.%d.%d", int32_t(le32(file.data() + 332)),
                  int32_t(le32(file.data() + 336)), int32_t(le32(file.data() + 340)));
    info.version = version;
    return ImageFault::kNone;
}

ImageFault checkNewImage(std::span<const uint8_t> file, FirmwareInfo& info) {
    if (file.size() < kNewHeaderSize) return ImageFault::kTooShort;
    // Byte by byte over at most 128 bytes: "0.9" sorts before "1.0.0", "1.0.1" and "1.0.0a" after.
    if (std::strncmp(reinterpret_cast<const char*>(file.data() + 8), kNewHeaderFormatVersion, 128) > 0)
        return ImageFault::kFormatVersion;
    if (uint64_t(file.size()) != uint64_t(kNewHeaderSize) + le32(file.data() + 852)) return ImageFault::kSizeMismatch;
    // Not inverted, while the old layout wants the inverse of the CRC over the same bytes in the
    // same word. No file can pass both checks.
    if (crcOver(file, 8, 480) != le32(file.data())) return ImageFault::kHeaderCheck;
    if (le32(file.data() + 4) != 0) return ImageFault::kNewLayoutMark;
    // Runs from byte 0, so it covers the first check value too, and stops before the two check
    // words at 984 and 988.
    if (~crcOver(file, 0, 984) != le32(file.data() + 984)) return ImageFault::kSecondHeaderCheck;
    // A file of just the header has no data: the CRC is then 0, and the stored word must be
    // 0xFFFFFFFF.
    if (~crcOver(file, kNewHeaderSize, file.size()) != le32(file.data() + 988)) return ImageFault::kDataCheck;
    info = FirmwareInfo{};
    info.layout = Layout::kNew;
    // The three fields follow one another without a gap: 392 + 72 = 464, 464 + 128 = 592, and 592
    // + 260 = 852, where the data length stands.
    info.model = fieldText(file, 392, 72);
    info.version = fieldText(file, 464, 128);
    info.platform = fieldText(file, 592, 260);
    return ImageFault::kNone;
}

std::optional<FirmwareInfo> checkOldImage(std::span<const uint8_t> file) {
    FirmwareInfo info;
    if (checkOldImage(file, info) != ImageFault::kNone) return std::nullopt;
    return info;
}

std::optional<FirmwareInfo> checkNewImage(std::span<const uint8_t> file) {
    FirmwareInfo info;
    if (checkNewImage(file, info) != ImageFault::kNone) return std::nullopt;
    return info;
}

std::optional<FirmwareInfo> checkImage(std::span<const uint8_t> file) {
    if (auto old = checkOldImage(file)) return old;
    return checkNewImage(file);
}

} // namespace vq::fw
