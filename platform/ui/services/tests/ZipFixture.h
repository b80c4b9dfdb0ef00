// Zip archives made at test time with libzip's writer.
#pragma once

#include <string>
#include <vector>

namespace vq::test {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool stored = false;    // no compression, so the bytes stand in the file as they are
    bool encrypted = false; // AES-256 with a password
};

// Writes the archive to path; false when libzip refused.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);
// The archive's bytes.
std::string ZipBytes(const std::vector<ZipEntry>& entries, const std::string& scratchPath);

} // namespace vq::test
