/*
 * Builds a firmware image in memory, header first and data behind it, and can write it to a file.
 * The header is filled with a pattern, then the fields are laid over it, and the checks are
 * computed last because they cover the bytes written before. Faults are put in by flipping one bit
 * of a finished check or by shifting the stated length, so the rest of the image stays consistent.
 */
#include "FirmwareImageMaker.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace vq::test {

namespace {

// Little-endian whatever the host: 1000 (0x3E8) becomes E8 03 00 00.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Cuts text longer than the field and writes no terminator; shorter text ends in NUL because the
// callers zero the field first.
void putText(std::vector<uint8_t>& b, size_t at, size_t size, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), std::min(s.size(), size));
}

uint32_t crcOf(const std::vector<uint8_t>& b, size_t from, size_t to) {
    return zlibVariantCrc(0, b.data() + from, to - from);
}

} // namespace

// zlib inverts the register on entry and on exit; the two XORs undo that, so start and result are
// the plain register.
uint32_t zlibVariantCrc(uint32_t start, const uint8_t* data, size_t length) {
    if (length == 0) return 0; // the format's definition: no bytes, register 0
    return static_cast<uint32_t>(crc32(start ^ 0xFFFFFFFFu, data, static_cast<uInt>(length))) ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> makeImage(const ImageSpec& s) {
    const size_t header = s.newLayout ? 992 : 480;
    std::vector<uint8_t> b(header, 0);
    b.insert(b.end(), s.data.begin(), s.data.end());
    // Bytes the checks cover but nobody reads: not zero, so a check over the wrong range shows.
    for (size_t i = 0; i < header; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    // Only the stated length moves: 1000 bytes with a delta of -1 are announced as 999, while the
    // data check still covers all 1000.
    const uint32_t length = static_cast<uint32_t>(static_cast<int64_t>(s.data.size()) + s.lengthDelta);
    const uint32_t dataCheck = ~crcOf(b, header, b.size()) ^ (s.badDataCheck ? 1u : 0u);
    if (s.newLayout) {
        std::memset(b.data() + 8, 0, 984 - 8); // texts are NUL-terminated within their fields
        putText(b, 8, 384, s.formatVersion);
        putText(b, 392, 72, s.model);
        putText(b, 464, 128, s.version);
        putText(b, 592, 260, s.platform);
        put32(b, 852, length);
        for (size_t i = 856; i < 984; ++i)
            b[i] = static_cast<uint8_t>(i);
        put32(b, 4, s.word4);
        put32(b, 0, crcOf(b, 8, 480) ^ (s.badHeaderCheck ? 1u : 0u));
        // Covers the words at 0 and 4, so it must come after both. A spoiled first check is
        // already included, which leaves this one matching.
        put32(b, 984, ~crcOf(b, 0, 984) ^ (s.badSecondHeaderCheck ? 1u : 0u));
        put32(b, 988, dataCheck);
    } else {
        std::memset(b.data() + 264, 0, 68);
        putText(b, 264, 68, s.model);
        int v[3] = {0, 0, 0};
        // Numbers missing from the text stay 0: "2.4" is stored as 2, 4, 0.
        std::sscanf(s.version.c_str(), "%d.%d.%d", &v[0], &v[1], &v[2]);
        for (int i = 0; i < 3; ++i)
            put32(b, 332 + 4 * i, static_cast<uint32_t>(v[i]));
        put32(b, 348, length);
        put32(b, 0, ~crcOf(b, 8, 480) ^ (s.badHeaderCheck ? 1u : 0u));
        put32(b, 4, dataCheck);
    }
    return b;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace vq::test
