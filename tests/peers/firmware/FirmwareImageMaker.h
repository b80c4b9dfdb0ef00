#pragma once
// Writes firmware images of both header layouts for the tests, good ones and ones with one fault
// each. Every check is computed with zlib, so our own CRC is checked against code we did not write.
#include <cstdint>
#include <string>
#include <vector>

namespace vq::test {

// The image format's CRC variant computed with zlib: crc32(s ^ ~0, data, len) ^ ~0.
uint32_t zlibVariantCrc(uint32_t start, const uint8_t* data, size_t length);

struct ImageSpec {
    bool newLayout = true;
    std::string model = "QV-CAM";
    std::string version = "2.4.1"; // new layout: the text; old layout: three numbers "a.b.c"
    std::string platform = "hi3518";
    std::string formatVersion = "1.0.0"; // new layout: the header format version text
    std::vector<uint8_t> data = std::vector<uint8_t>(1000, 0x5a);
    // One fault at a time.
    bool badHeaderCheck = false;       // the (first) header check
    bool badSecondHeaderCheck = false; // new layout
    bool badDataCheck = false;
    int64_t lengthDelta = 0; // added to the data length written in the header
    uint32_t word4 = 0;      // new layout: the word at offset 4
};

std::vector<uint8_t> makeImage(const ImageSpec& spec);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace vq::test
